#include "host/hostfs.h"

#include <dirent.h>
#include <linux/magic.h>
#include <stdio.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace kwb {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_dir(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// A DOS name split into the host directory it starts from and its components.
struct HostNames::SplitName {
  std::string base;  // "" (current directory), "/" or a drive's host directory
  std::vector<std::string> parts;
};

namespace {

using SplitName = HostNames::SplitName;

// Splits `dosName`; returns false when it names a drive without a mapping.
bool split_name(const std::string& dosName, SplitName& out) {
  std::size_t pos = 0;
  out.base.clear();
  out.parts.clear();
  if (dosName.size() >= 2 && dosName[1] == ':' &&
      ((dosName[0] >= 'A' && dosName[0] <= 'Z') || (dosName[0] >= 'a' && dosName[0] <= 'z'))) {
    std::string var = "KWB_DRIVE_";
    var += fold(dosName[0]);
    const char* dir = std::getenv(var.c_str());
    if (dir == nullptr || *dir == '\0') return false;
    out.base = dir;
    pos = 2;
  } else if (!dosName.empty() && is_separator(dosName[0])) {
    out.base.assign(1, '/');
  }
  std::string part;
  for (; pos <= dosName.size(); ++pos) {
    if (pos == dosName.size() || is_separator(dosName[pos])) {
      if (!part.empty()) out.parts.push_back(part);
      part.clear();
    } else {
      part += dosName[pos];
    }
  }
  return true;
}

std::string join(const std::string& dir, const std::string& name) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path.append(dir);
  if (!dir.empty() && dir.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

std::string folded(const std::string& name) {
  std::string f = name;
  for (char& c : f) c = fold(c);
  return f;
}

const std::string& listing_key(const std::string& dir) {
  static const std::string kCurrent = ".";
  return dir.empty() ? kCurrent : dir;
}

}  // namespace

// The entries of one host directory by their names folded to upper case, each with the
// first matching entry in byte order. A script names thousands of files of one directory,
// and reading the directory (or even asking for its status) for each of them would cost a
// system call per name; a listing is read again only when it misses a name or gives a path
// that no longer exists, and when a file is created in it through the same names.
// An entry as the directory gives it: its name, inode number and type (DT_ of dirent.h).
struct HostNames::ListedEntry {
  std::string name;
  std::uint64_t inode = 0;
  unsigned char type = DT_UNKNOWN;
};

struct HostNames::Listing {
  std::unordered_map<std::string, ListedEntry> byFolded;
  // The entries whose folded name another entry shares: only for them may the exact name
  // differ from the first match.
  std::unordered_set<std::string> shared;
};

struct HostNames::Listings {
  std::unordered_map<std::string, Listing> byDirectory;
};

HostNames::HostNames(bool keepListings)
    : listings_(std::make_unique<Listings>()), keep_(keepListings) {}
HostNames::~HostNames() = default;

namespace {

// True when the file system of the open directory `d` gives each entry the inode number
// and type that the entry's status has (not so on every file system: an overlay, FUSE).
bool entries_match_status(DIR* d) {
  struct statfs fs{};
  if (::fstatfs(::dirfd(d), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case BTRFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

bool read_listing(const std::string& dir, HostNames::Listing& listing) {
  DIR* d = ::opendir(listing_key(dir).c_str());
  if (d == nullptr) return false;
  // Where the entries may differ from the status, none tells its type (see input_id_among).
  const bool typed = entries_match_status(d);
  listing.byFolded.clear();
  listing.shared.clear();
  while (const dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    HostNames::ListedEntry info{entry, static_cast<std::uint64_t>(e->d_ino),
                                typed ? e->d_type : static_cast<unsigned char>(DT_UNKNOWN)};
    auto [it, inserted] = listing.byFolded.emplace(folded(entry), info);
    if (inserted) continue;
    listing.shared.insert(it->second.name);
    listing.shared.insert(entry);
    if (entry < it->second.name) it->second = std::move(info);
  }
  ::closedir(d);
  return true;
}

}  // namespace

void HostNames::forget_directory_of(const std::string& hostPath) {
  const std::size_t cut = hostPath.rfind('/');
  const std::string dir =
      cut == std::string::npos ? std::string() : hostPath.substr(0, cut == 0 ? 1 : cut);
  listings_->byDirectory.erase(listing_key(dir));
}

// Finds `name` in host directory `dir` without regard to case; the first match in byte
// order wins. Returns false when there is none. `reread`: read the directory's listing
// again even if it is known. `exactToo` is cleared when `name` itself is known not to be
// an entry.
bool HostNames::match_component(const std::string& dir, const std::string& name,
                                std::string& found, bool reread, bool& exactToo,
                                const ListedEntry** entry) {
  if (name == "." || name == "..") {
    found = name;
    return true;
  }
  auto& listings = listings_->byDirectory;
  auto [slot, created] = listings.try_emplace(listing_key(dir));
  Listing& listing = slot->second;
  bool fresh = false;
  if (created || reread) {
    if (!read_listing(dir, listing)) {
      listings.erase(slot);
      return false;
    }
    fresh = true;
  }
  const std::string key = folded(name);
  auto it = listing.byFolded.find(key);
  if (it == listing.byFolded.end() && !fresh) {
    // Created since the listing was read: read it again.
    if (!read_listing(dir, listing)) {
      listings.erase(slot);
      return false;
    }
    it = listing.byFolded.find(key);
  }
  if (it == listing.byFolded.end()) return false;
  found = it->second.name;
  if (entry != nullptr) *entry = &it->second;
  if (found != name && listing.shared.count(name) == 0) exactToo = false;
  return true;
}

// Resolves the components [0, count) of `split` to an existing host path; `st` receives
// its status. The exact path wins when it exists, else each component's first match.
bool HostNames::resolve_parts(const SplitName& split, std::size_t count, std::string& out,
                              struct stat& st) {
  if (count == 0) {
    out = split.base.empty() ? "." : split.base;
    return ::stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  std::string exact = split.base;
  for (std::size_t i = 0; i < count; ++i) exact = join(exact, split.parts[i]);
  // Look-ups that keep no listings ask for the exact path first: it wins when it exists,
  // and a listing read for one name would be read for nothing.
  if (!keep_ && ::stat(exact.c_str(), &st) == 0) {
    out = exact;
    return true;
  }
  // A listing may hold an entry removed since it was read: when the path found does not
  // exist, every listing on the way is read again once, and the exact path is tried.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string path = split.base;
    bool matched = true;
    // While the matched directories are those of the exact path, the listings tell whether
    // the exact path can exist; once they part, only asking can tell.
    bool exactToo = true;
    bool sameDirs = true;
    for (std::size_t i = 0; i < count && matched; ++i) {
      std::string found;
      bool exactHere = true;
      matched = match_component(path, split.parts[i], found, attempt > 0, exactHere);
      if (sameDirs && !exactHere) exactToo = false;
      if (found != split.parts[i]) sameDirs = false;
      path = join(path, found);
    }
    if ((!matched || exactToo || attempt > 0) && exact != path &&
        ::stat(exact.c_str(), &st) == 0) {
      out = exact;
      return true;
    }
    if (matched && ::stat(path.c_str(), &st) == 0) {
      out = path;
      return true;
    }
  }
  return false;
}

bool HostNames::resolve_name(const std::string& dosName, std::string& hostPath,
                             struct stat& st) {
  SplitName split;
  if (dosName.empty() || !split_name(dosName, split) || split.parts.empty()) return false;
  return resolve_parts(split, split.parts.size(), hostPath, st);
}

namespace {

FileKind kind_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return FileKind::kRegular;
  if (S_ISDIR(st.st_mode)) return FileKind::kDirectory;
  return FileKind::kSpecial;
}

}  // namespace

void lower_case_ascii(std::string& name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

void lower_case_file_name(std::string& dosName) {
  const std::size_t cut = dosName.find_last_of("\\/:");
  const std::size_t own = cut == std::string::npos ? 0 : cut + 1;
  for (std::size_t i = own; i < dosName.size(); ++i) {
    char& c = dosName[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

void spell_output_name(std::string& dosName) {
  lower_case_file_name(dosName);
  std::size_t pos = 0;
  if (dosName.size() >= 2 && dosName[1] == ':') pos = 2;
  HostNames names(false);
  std::string hostPath;
  FileKind kind = FileKind::kMissing;
  std::int64_t size = -1;
  while (pos < dosName.size()) {
    if (is_separator(dosName[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < dosName.size() && !is_separator(dosName[end])) ++end;
    if (end == dosName.size()) break;  // the file's own name
    if (names.find(dosName.substr(0, end), hostPath, kind, size) != 0 ||
        kind != FileKind::kDirectory) {
      break;  // this directory and those below it stay as written
    }
    const std::size_t slash = hostPath.find_last_of('/');
    const std::string spelt = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    if (spelt.size() == end - pos && folded(spelt) == folded(dosName.substr(pos, end - pos))) {
      dosName.replace(pos, end - pos, spelt);
    }
    pos = end;
  }
}

int HostNames::find(const std::string& dosName, std::string& hostPath, FileKind& kind,
                    std::int64_t& size) {
  struct stat st{};
  kind = FileKind::kMissing;
  size = -1;
  if (!resolve_name(dosName, hostPath, st)) return -1;
  kind = kind_of(st);
  if (kind == FileKind::kRegular) size = static_cast<std::int64_t>(st.st_size);
  return 0;
}

int HostNames::find_output(const std::string& dosName, std::string& hostPath) {
  SplitName split;
  if (dosName.empty() || !split_name(dosName, split) || split.parts.empty()) return -1;
  std::string dir;
  struct stat st{};
  if (!resolve_parts(split, split.parts.size() - 1, dir, st) || !S_ISDIR(st.st_mode)) return -1;
  std::string leaf = split.parts.back();
  lower_case_ascii(leaf);
  hostPath = (split.parts.size() == 1 && split.base.empty()) ? leaf : join(dir, leaf);
  return 0;
}

int HostNames::input_id(const std::string& dosName, HostFileId& id) {
  std::string path;
  struct stat st{};
  if (!resolve_name(dosName, path, st)) return -1;
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return 1;
  id = HostFileId{};
  id.exists = true;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  return 0;
}

bool HostNames::listed_apart(const std::string& dosName,
                             const std::vector<std::uint64_t>& inodes) {
  SplitName split;
  if (!keep_ || dosName.empty() || !split_name(dosName, split) || split.parts.empty()) {
    return false;
  }
  // The components matched as resolve_parts matches them on its first attempt; the path it
  // then gives is the one the listings found, unless the exact path may exist beside it.
  std::string exact = split.base;
  for (const std::string& part : split.parts) exact = join(exact, part);
  std::string path = split.base;
  bool exactToo = true;
  bool sameDirs = true;
  const ListedEntry* entry = nullptr;
  for (const std::string& part : split.parts) {
    std::string found;
    bool exactHere = true;
    if (!match_component(path, part, found, false, exactHere, &entry)) return false;
    if (sameDirs && !exactHere) exactToo = false;
    if (found != part) sameDirs = false;
    path = join(path, found);
  }
  if (entry == nullptr || (exactToo && exact != path)) return false;
  // A regular file whose inode is none of `inodes`: not one of those files, whatever its
  // device. A symbolic link, or an entry whose type the listing does not tell, is asked.
  return entry->type == DT_REG && !std::binary_search(inodes.begin(), inodes.end(), entry->inode);
}

int HostNames::input_id_among(const std::string& dosName, const std::vector<std::uint64_t>& inodes,
                              HostFileId& id) {
  if (listed_apart(dosName, inodes)) return 1;
  return input_id(dosName, id);
}

namespace {

// The kind of `dosName`, looked up by names that keep nothing.
FileKind kind_of_name(const std::string& dosName, std::string& hostPath, std::int64_t& size) {
  HostNames names(false);
  FileKind kind = FileKind::kMissing;
  names.find(dosName, hostPath, kind, size);
  return kind;
}

FileKind kind_of_name(const std::string& dosName) {
  std::string path;
  std::int64_t size = -1;
  return kind_of_name(dosName, path, size);
}

}  // namespace

int resolve_existing(const std::string& dosName, std::string& hostPath) {
  std::int64_t size = -1;
  return kind_of_name(dosName, hostPath, size) != FileKind::kMissing ? 0 : -1;
}

int resolve_output(const std::string& dosName, std::string& hostPath) {
  HostNames names(false);
  return names.find_output(dosName, hostPath);
}

int file_exists(const std::string& dosName) {
  const FileKind kind = kind_of_name(dosName);
  return kind != FileKind::kMissing && kind != FileKind::kDirectory ? 1 : 0;
}

int directory_exists(const std::string& dosName) {
  return kind_of_name(dosName) == FileKind::kDirectory ? 1 : 0;
}

std::int64_t file_size(const std::string& dosName) {
  std::string path;
  return measure_input(dosName, path);
}

int special_file_exists(const std::string& dosName) {
  return kind_of_name(dosName) == FileKind::kSpecial ? 1 : 0;
}

int pipe_or_socket_exists(const std::string& dosName) {
  std::string path;
  std::int64_t size = -1;
  if (kind_of_name(dosName, path, size) != FileKind::kSpecial) return 0;
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) ? 1 : 0;
}

std::int64_t measure_input(const std::string& dosName, std::string& hostPath) {
  std::int64_t size = -1;
  kind_of_name(dosName, hostPath, size);
  return size;
}

HostFile::HostFile(HostFile&& other) noexcept
    : file_(other.file_), buffer_(std::move(other.buffer_)) {
  other.file_ = nullptr;
}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    close();
    file_ = other.file_;
    buffer_ = std::move(other.buffer_);
    other.file_ = nullptr;
  }
  return *this;
}

HostFile::~HostFile() { close(); }

int HostFile::close() {
  int rc = 0;
  if (file_ != nullptr) {
    rc = std::fclose(file_) == 0 ? 0 : -1;
    file_ = nullptr;
  }
  buffer_.reset();
  return rc;
}

namespace {

HostFile with_buffer(std::FILE* f, std::size_t bufferSize) {
  if (f == nullptr) return {};
  std::unique_ptr<char[]> buffer;
  if (bufferSize > 0) {
    buffer = std::make_unique<char[]>(bufferSize);
    std::setvbuf(f, buffer.get(), _IOFBF, bufferSize);
  }
  return HostFile(f, std::move(buffer));
}

}  // namespace

namespace {

// The stream's buffer holds the bytes behind what has reached the file; only when a place
// up to `end` lies there must the buffer go out first.
int flush_up_to(std::FILE* f, std::int64_t end) {
  const off_t written = ::lseek(::fileno(f), 0, SEEK_CUR);
  if ((written < 0 || end > written) && std::fflush(f) != 0) return -1;
  return 0;
}

int pwrite_all(int fd, const void* bytes, std::size_t n, std::int64_t pos) {
  const char* data = static_cast<const char*>(bytes);
  std::size_t done = 0;
  while (done < n) {
    const off_t at = static_cast<off_t>(pos + static_cast<std::int64_t>(done));
    const ssize_t w = ::pwrite(fd, data + done, n - done, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return -1;
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

int pread_all(int fd, void* bytes, std::size_t n, std::int64_t pos) {
  char* data = static_cast<char*>(bytes);
  std::size_t done = 0;
  while (done < n) {
    const off_t at = static_cast<off_t>(pos + static_cast<std::int64_t>(done));
    const ssize_t r = ::pread(fd, data + done, n - done, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    done += static_cast<std::size_t>(r);
  }
  return 0;
}

// Items of write_all_at go out together while their span stays within this many bytes.
constexpr std::int64_t kPatchSpan = 64 * 1024;

}  // namespace

int write_at(std::FILE* f, std::int64_t pos, const void* bytes, std::size_t n) {
  if (f == nullptr || pos < 0) return -1;
  if (flush_up_to(f, pos + static_cast<std::int64_t>(n)) != 0) return -1;
  return pwrite_all(::fileno(f), bytes, n, pos);
}

int write_all_at(std::FILE* f, const PlacedBytes* items, std::size_t count) {
  if (f == nullptr) return -1;
  if (count == 0) return 0;
  std::int64_t end = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (items[i].position < 0 || items[i].length > sizeof items[i].bytes) return -1;
    end = std::max(end, items[i].position + items[i].length);
  }
  if (flush_up_to(f, end) != 0) return -1;
  const int fd = ::fileno(f);
  std::vector<std::uint8_t> span;
  for (std::size_t i = 0; i < count;) {
    const std::int64_t start = items[i].position;
    std::int64_t spanEnd = start + items[i].length;
    std::size_t j = i + 1;
    while (j < count && items[j].position >= spanEnd &&
           items[j].position + items[j].length - start <= kPatchSpan) {
      spanEnd = items[j].position + items[j].length;
      ++j;
    }
    if (j == i + 1) {
      if (pwrite_all(fd, items[i].bytes, items[i].length, start) != 0) return -1;
    } else {
      span.resize(static_cast<std::size_t>(spanEnd - start));
      if (pread_all(fd, span.data(), span.size(), start) != 0) return -1;
      for (std::size_t k = i; k < j; ++k) {
        std::memcpy(span.data() + (items[k].position - start), items[k].bytes, items[k].length);
      }
      if (pwrite_all(fd, span.data(), span.size(), start) != 0) return -1;
    }
    i = j;
  }
  return 0;
}

namespace {

// Opens the regular file at `path` for reading. A pipe or device is opened without waiting
// (O_NONBLOCK) and then refused by its status, so that no open or read blocks.
std::FILE* open_regular_file(const std::string& path, const char* mode) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  // O_NONBLOCK, there only so that opening a pipe cannot hang, changes nothing for the reads
  // of a regular file, so it stays: two calls a file fewer.
  std::FILE* f = ::fdopen(fd, mode);
  if (f == nullptr) ::close(fd);
  return f;
}

// The absolute form of `path` with its directory part free of links and dots.
std::string absolute_path(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  const std::string dir = cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
  const std::string leaf = cut == std::string::npos ? path : path.substr(cut + 1);
  char* real = ::realpath(dir.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out(real);
  std::free(real);
  if (out.empty() || out.back() != '/') out += '/';
  return out + leaf;
}

void id_of(const std::string& path, HostFileId& id) {
  struct stat st{};
  id = HostFileId{};
  if (::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
  } else {
    id.path = absolute_path(path);
  }
}

// Permissions of a new file: 0666 less the process's mask.
mode_t new_file_mode() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// Permissions of a file that replaces the file `old`: its permission bits when the running
// user owns it, else those of a new file. Set-user-ID, set-group-ID and sticky bits never
// carry over: the new file belongs to whoever runs the build, so they would lend its rights
// to the bytes of the build's inputs.
mode_t replacing_mode(const struct stat& old) {
  return old.st_uid == ::geteuid() ? static_cast<mode_t>(old.st_mode & 0777) : new_file_mode();
}

}  // namespace

HostFile open_input(const std::string& dosName, bool text, std::size_t bufferSize) {
  std::string path;
  std::int64_t size = -1;
  const FileKind kind = kind_of_name(dosName, path, size);
  if (kind == FileKind::kMissing || kind == FileKind::kDirectory) return {};
  return with_buffer(open_regular_file(path, text ? "r" : "rb"), bufferSize);
}

HostFile open_measured_input(const std::string& hostPath, std::size_t bufferSize) {
  if (hostPath.empty()) return {};
  return with_buffer(open_regular_file(hostPath, "rb"), bufferSize);
}

HostFile create_output_beside(const std::string& dosName, std::string& tempPath,
                              std::string& finalPath, std::size_t bufferSize) {
  if (resolve_output(dosName, finalPath) != 0 || is_dir(finalPath)) {
    errno = EISDIR;
    return {};
  }
  const std::size_t cut = finalPath.rfind('/');
  const std::string dir = cut == std::string::npos ? std::string() : finalPath.substr(0, cut + 1);
  const std::string leaf = cut == std::string::npos ? finalPath : finalPath.substr(cut + 1);
  std::string pattern = dir + ".kwb-" + leaf + "-XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st{};
  ::fchmod(fd, ::stat(finalPath.c_str(), &st) == 0 ? replacing_mode(st) : new_file_mode());
  tempPath = pattern;
  HostFile f = output_from_descriptor(fd, bufferSize);
  if (!f) ::unlink(tempPath.c_str());
  return f;
}

namespace {

// The directory part of the host path `path` (with its separator; empty for a bare name).
std::string directory_of(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Six letters or digits, new for every call (as mkostemp's), for a name of a file's own.
std::string unique_suffix() {
  static const char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    struct timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t v = static_cast<std::uint64_t>(now.tv_nsec) ^
                      (static_cast<std::uint64_t>(::getpid()) << 32);
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(v);
      v = v * 6364136223846793005u + 1442695040888963407u;
    }
  }
  std::string out;
  for (const unsigned char b : bytes) out += kChars[b % (sizeof kChars - 1)];
  return out;
}

// True when `name` is one of the hidden temporaries that outputs are written under,
// ".kwb-<name>-XXXXXX".
bool is_output_temporary(const std::string& name) {
  if (name.size() < 13 || name.compare(0, 5, ".kwb-") != 0) return false;
  if (name[name.size() - 7] != '-') return false;
  for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

HostFile create_unnamed_output(const std::string& dosName, std::string& finalPath, int& keep,
                               std::size_t bufferSize) {
  keep = -1;
  if (resolve_output(dosName, finalPath) != 0 || is_dir(finalPath)) {
    errno = EISDIR;
    return {};
  }
  const std::string dir = directory_of(finalPath);
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without unnamed files says so in one of these ways (a kernel without
    // them takes the flag as O_DIRECTORY).
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) errno = EOPNOTSUPP;
    return {};
  }
  // The commit names the file through its descriptor's path, which needs /proc.
  if (::access(descriptor_path(fd).c_str(), F_OK) != 0) {
    ::close(fd);
    errno = EOPNOTSUPP;
    return {};
  }
  struct stat st{};
  ::fchmod(fd, ::stat(finalPath.c_str(), &st) == 0 ? replacing_mode(st) : new_file_mode());
  const int writer = ::dup(fd);
  if (writer < 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return {};
  }
  HostFile f = output_from_descriptor(writer, bufferSize);
  if (!f) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return f;
  }
  keep = fd;
  return f;
}

int name_unnamed_output(int fd, const std::string& finalPath, std::string& tempPath) {
  const std::string dir = directory_of(finalPath);
  const std::string leaf = finalPath.substr(dir.size());
  const std::string from = descriptor_path(fd);
  for (int n = 0; n < 100; ++n) {
    std::string name = dir + ".kwb-" + leaf + "-" + unique_suffix();
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      tempPath = std::move(name);
      return 0;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

HostFile output_from_descriptor(int fd, std::size_t bufferSize) {
  std::FILE* f = ::fdopen(fd, "w+b");
  if (f == nullptr) {
    ::close(fd);
    return {};
  }
  return with_buffer(f, bufferSize);
}

int input_id(const std::string& dosName, HostFileId& id) {
  HostNames names(false);
  return names.input_id(dosName, id);
}

int output_id(const std::string& dosName, HostFileId& id) {
  std::string path;
  if (resolve_output(dosName, path) != 0) return -1;
  id_of(path, id);
  return 0;
}

bool same_host_file(const HostFileId& a, const HostFileId& b) {
  if (a.exists != b.exists) return false;
  if (a.exists) return a.device == b.device && a.inode == b.inode;
  return a.path == b.path;
}

namespace {

HostFile create_at(const std::string& path, bool text, std::size_t bufferSize) {
  return with_buffer(std::fopen(path.c_str(), text ? "w+" : "w+b"), bufferSize);
}

// Deletes the files `paths` in one process of its own that outlives this one (a grandchild,
// so that no child is left to wait for); at once when no process can be made.
void delete_all_in_background_here(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::fork() == 0) {
      for (const std::string& path : paths) ::unlink(path.c_str());
    }
    ::_exit(0);
  }
  if (child < 0) {
    for (const std::string& path : paths) ::unlink(path.c_str());
    return;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

void delete_in_background(const std::string& path) {
  delete_all_in_background_here(std::vector<std::string>{path});
}

// Moves the regular file at `path` (not a symbolic link; one link unless `anyLinks`) to a
// hidden name beside it, `aside`. Returns true when `path` is free then; false leaves
// everything as it was.
bool move_aside(const std::string& path, std::string& aside, struct stat& old,
                bool anyLinks = false) {
  if (::lstat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode) ||
      (old.st_nlink != 1 && !anyLinks)) {
    return false;
  }
  const std::size_t cut = path.rfind('/');
  const std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  const std::string leaf = cut == std::string::npos ? path : path.substr(cut + 1);
  for (int n = 0; n < 100; ++n) {
    aside = dir + ".kwb-old-" + std::to_string(::getpid()) + "-" + std::to_string(n) + "-" + leaf;
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

HostFile create_output(const std::string& dosName, bool text, std::size_t bufferSize) {
  std::string path;
  if (resolve_output(dosName, path) != 0 || is_dir(path)) return {};
  return create_at(path, text, bufferSize);
}

int rename_setting_aside(const std::string& fromHostPath, const std::string& toHostPath,
                         std::string& aside) {
  struct stat old{};
  aside.clear();
  // A rename takes only this name from a file of several names (the record file of /x and
  // its second name) either way; set aside first, it is no rename over a file, which the file
  // system may answer by writing the new file out at once.
  const bool moved = move_aside(toHostPath, aside, old, true);
  if (std::rename(fromHostPath.c_str(), toHostPath.c_str()) != 0) {
    const int error = errno;
    if (moved) std::rename(aside.c_str(), toHostPath.c_str());  // the earlier file stays
    aside.clear();
    errno = error;
    return -1;
  }
  if (!moved) aside.clear();
  return 0;
}

int rename_replacing(const std::string& fromHostPath, const std::string& toHostPath) {
  std::string aside;
  if (rename_setting_aside(fromHostPath, toHostPath, aside) != 0) return -1;
  if (!aside.empty()) delete_in_background(aside);
  return 0;
}

void delete_all_in_background(const std::vector<std::string>& paths) {
  delete_all_in_background_here(paths);
}

namespace {

// The commit record: a header line, then each rename as the hidden name and the final name,
// each ended by a NUL byte (a file name holds any byte but NUL and '/'), then the closing line.
// A record without its closing line was being written when its build ended: that build had
// not begun its renames.
constexpr char kJournalHeader[] = "kwbpre32 commit\n";
constexpr char kJournalEnd[] = "end\n";
constexpr char kJournalSuffix[] = ".journal";

// True when `name` is a commit record's name, ".kwb-commit-XXXXXX.journal".
bool is_commit_journal(const std::string& name) {
  const std::size_t suffix = sizeof kJournalSuffix - 1;
  return name.size() > 12 + suffix && name.compare(0, 12, ".kwb-commit-") == 0 &&
         name.compare(name.size() - suffix, suffix, kJournalSuffix) == 0;
}

// Writes all `n` bytes to `fd`: 0 or -1.
int write_all(int fd, const char* bytes, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return -1;
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

// The renames of the commit record `bytes`; false when it is incomplete or no such record.
bool parse_journal(const std::string& bytes, std::vector<CommitRename>& renames) {
  const std::size_t header = sizeof kJournalHeader - 1;
  if (bytes.compare(0, header, kJournalHeader) != 0) return false;
  std::size_t at = header;
  for (;;) {
    if (bytes.compare(at, std::string::npos, kJournalEnd) == 0) return true;
    const std::size_t hiddenEnd = bytes.find('\0', at);
    if (hiddenEnd == std::string::npos) return false;
    const std::size_t finalEnd = bytes.find('\0', hiddenEnd + 1);
    if (finalEnd == std::string::npos) return false;
    CommitRename r{bytes.substr(at, hiddenEnd - at),
                   bytes.substr(hiddenEnd + 1, finalEnd - hiddenEnd - 1)};
    // Names in the record's own directory only, the hidden one an output's temporary.
    if (!is_output_temporary(r.hidden) || r.final.empty() || r.final == "." ||
        r.final == ".." || r.final.find('/') != std::string::npos ||
        r.hidden.find('/') != std::string::npos) {
      return false;
    }
    renames.push_back(std::move(r));
    at = finalEnd + 1;
  }
}

// Completes the commit record `name` in the directory `base` (with its separator, or empty):
// every hidden file it names that is still there takes its final name; the record goes.
void complete_journal(const std::string& base, const std::string& name,
                      std::vector<std::string>& completed) {
  const std::string path = base + name;
  std::string bytes;
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    char chunk[4096];
    for (;;) {
      const ssize_t r = ::read(fd, chunk, sizeof chunk);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      bytes.append(chunk, static_cast<std::size_t>(r));
    }
    ::close(fd);
  }
  std::vector<CommitRename> renames;
  if (parse_journal(bytes, renames)) {
    for (const CommitRename& r : renames) {
      struct stat st{};
      const std::string from = base + r.hidden;
      if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // moved already
      if (std::rename(from.c_str(), (base + r.final).c_str()) == 0) completed.push_back(r.final);
    }
  }
  ::unlink(path.c_str());
}

}  // namespace

int write_commit_journal(const std::string& dir, const std::vector<CommitRename>& renames,
                         std::string& journalPath) {
  journalPath.clear();
  std::string bytes = kJournalHeader;
  for (const CommitRename& r : renames) {
    bytes += r.hidden;
    bytes += '\0';
    bytes += r.final;
    bytes += '\0';
  }
  bytes += kJournalEnd;
  std::string base = dir;
  if (!base.empty() && base.back() != '/') base += '/';
  for (int n = 0; n < 100; ++n) {
    std::string path = base + ".kwb-commit-" + unique_suffix() + kJournalSuffix;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // Not flushed to the disk: the record is for a build that dies (killed, out of memory),
    // whose writes the next build reads from the kernel's cache all the same; against a loss
    // of power it would promise what the outputs, never flushed themselves, cannot keep, and
    // the flush costs up to a tenth of a build.
    if (write_all(fd, bytes.data(), bytes.size()) != 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(path.c_str());
      errno = error;
      return -1;
    }
    ::close(fd);
    journalPath = std::move(path);
    return 0;
  }
  errno = EEXIST;
  return -1;
}

HostFile create_replacing_output(const std::string& dosName, std::size_t bufferSize) {
  std::string path;
  if (resolve_output(dosName, path) != 0 || is_dir(path)) return {};
  struct stat old{};
  std::string aside;
  const bool replaced = move_aside(path, aside, old);
  HostFile f = create_at(path, false, bufferSize);
  if (!replaced) return f;
  if (!f) {
    std::rename(aside.c_str(), path.c_str());  // nothing new: the earlier file stays
    return f;
  }
  delete_in_background(aside);
  // The new file keeps the permission bits of the one it replaces (as replacing_mode says).
  ::fchmod(::fileno(f.get()), replacing_mode(old));
  return f;
}

int sweep_left_outputs(const std::string& dir, SweptFiles& swept) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return -1;
  std::string base = dir;
  if (!base.empty() && base.back() != '/') base += '/';
  std::vector<std::string> temporaries, setAside, journals;
  while (const struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (is_commit_journal(name)) {
      journals.push_back(name);
    } else if (name.compare(0, 9, ".kwb-old-") == 0) {
      setAside.push_back(name);
    } else if (is_output_temporary(name)) {
      temporaries.push_back(name);
    }
  }
  ::closedir(d);
  // The commits that their builds began first: what a record names is no leftover.
  std::sort(journals.begin(), journals.end());
  for (const std::string& name : journals) complete_journal(base, name, swept.completed);
  std::sort(temporaries.begin(), temporaries.end());
  for (const std::string& name : temporaries) {
    const std::string path = base + name;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(path.c_str()) != 0) continue;
    swept.names.push_back(name);
    swept.bytes += static_cast<std::int64_t>(st.st_size);
  }
  for (const std::string& name : setAside) {
    const std::string path = base + name;
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) delete_in_background(path);
  }
  return 0;
}

}  // namespace kwb
