#include "host/hostfs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kwb {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool path_exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_dir(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A DOS name split into the host directory it starts from and its components.
struct SplitName {
  std::string base;  // "" (current directory), "/" or a drive's host directory
  std::vector<std::string> parts;
};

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

// The entries of one host directory by their names folded to upper case, each with the
// first matching entry in byte order. A script names thousands of files of one directory,
// and reading the directory for each of them would take quadratic time; a listing is read
// again when the directory has changed since (its modification time) or misses a name.
struct Listing {
  timespec modified{};
  std::unordered_map<std::string, std::string> byFolded;
};

std::map<std::pair<dev_t, ino_t>, Listing>& listings() {
  static std::map<std::pair<dev_t, ino_t>, Listing> cache;
  return cache;
}

bool read_listing(const std::string& dir, const struct stat& st, Listing& listing) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return false;
  listing.modified = st.st_mtim;
  listing.byFolded.clear();
  while (const dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    auto [it, inserted] = listing.byFolded.emplace(folded(entry), entry);
    if (!inserted && entry < it->second) it->second = entry;
  }
  ::closedir(d);
  return true;
}

// Finds `name` in host directory `dir` without regard to case; the first match in byte
// order wins. Returns false when there is none. `reread`: read the directory's listing
// again even if it seems unchanged.
bool match_component(const std::string& dir, const std::string& name, std::string& found,
                     bool reread) {
  if (name == "." || name == "..") {
    found = name;
    return true;
  }
  struct stat st{};
  if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  Listing& listing = listings()[{st.st_dev, st.st_ino}];
  bool fresh = false;
  if (reread || listing.modified.tv_sec != st.st_mtim.tv_sec ||
      listing.modified.tv_nsec != st.st_mtim.tv_nsec || listing.byFolded.empty()) {
    if (!read_listing(dir, st, listing)) return false;
    fresh = true;
  }
  const std::string key = folded(name);
  auto it = listing.byFolded.find(key);
  if (it == listing.byFolded.end() && !fresh) {
    // Created within the same tick of the clock as the listing was read: read it again.
    if (!read_listing(dir, st, listing)) return false;
    it = listing.byFolded.find(key);
  }
  if (it == listing.byFolded.end()) return false;
  found = it->second;
  return true;
}

// Resolves the components [0, count) of `split` to an existing host path.
bool resolve_parts(const SplitName& split, std::size_t count, std::string& out) {
  std::string exact = split.base;
  for (std::size_t i = 0; i < count; ++i) exact = join(exact, split.parts[i]);
  if (count == 0) {
    out = split.base.empty() ? "." : split.base;
    return is_dir(out);
  }
  if (path_exists(exact)) {
    out = exact;
    return true;
  }
  // A listing may hold an entry removed within the same tick of the clock as it was read:
  // when the path found does not exist, every listing on the way is read again once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string path = split.base;
    bool matched = true;
    for (std::size_t i = 0; i < count && matched; ++i) {
      std::string found;
      matched = match_component(path, split.parts[i], found, attempt > 0);
      path = join(path, found);
    }
    if (matched && path_exists(path)) {
      out = path;
      return true;
    }
  }
  return false;
}

}  // namespace

void lower_case_ascii(std::string& name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

int resolve_existing(const std::string& dosName, std::string& hostPath) {
  SplitName split;
  if (dosName.empty() || !split_name(dosName, split) || split.parts.empty()) return -1;
  return resolve_parts(split, split.parts.size(), hostPath) ? 0 : -1;
}

int resolve_output(const std::string& dosName, std::string& hostPath) {
  SplitName split;
  if (dosName.empty() || !split_name(dosName, split) || split.parts.empty()) return -1;
  std::string dir;
  if (!resolve_parts(split, split.parts.size() - 1, dir)) return -1;
  std::string leaf = split.parts.back();
  lower_case_ascii(leaf);
  hostPath = (split.parts.size() == 1 && split.base.empty()) ? leaf : join(dir, leaf);
  return 0;
}

int file_exists(const std::string& dosName) {
  std::string path;
  return resolve_existing(dosName, path) == 0 && !is_dir(path) ? 1 : 0;
}

int directory_exists(const std::string& dosName) {
  std::string path;
  return resolve_existing(dosName, path) == 0 && is_dir(path) ? 1 : 0;
}

std::int64_t file_size(const std::string& dosName) {
  std::string path;
  struct stat st{};
  if (resolve_existing(dosName, path) != 0 || ::stat(path.c_str(), &st) != 0 ||
      S_ISDIR(st.st_mode)) {
    return -1;
  }
  return static_cast<std::int64_t>(st.st_size);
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

int write_at(std::FILE* f, std::int64_t pos, const void* bytes, std::size_t n) {
  if (f == nullptr || pos < 0) return -1;
  const int fd = ::fileno(f);
  // The stream's buffer holds the bytes behind what has reached the file; only when the
  // place lies there must the buffer go out first.
  const off_t written = ::lseek(fd, 0, SEEK_CUR);
  if ((written < 0 || pos + static_cast<std::int64_t>(n) > written) && std::fflush(f) != 0) {
    return -1;
  }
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

HostFile open_input(const std::string& dosName, bool text, std::size_t bufferSize) {
  std::string path;
  if (resolve_existing(dosName, path) != 0 || is_dir(path)) return {};
  return with_buffer(std::fopen(path.c_str(), text ? "r" : "rb"), bufferSize);
}

HostFile create_output(const std::string& dosName, bool text, std::size_t bufferSize) {
  std::string path;
  if (resolve_output(dosName, path) != 0 || is_dir(path)) return {};
  return with_buffer(std::fopen(path.c_str(), text ? "w+" : "w+b"), bufferSize);
}

}  // namespace kwb
