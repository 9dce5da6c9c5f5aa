#include "host/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/run_context.h"

namespace kwb {
namespace {

// A host file read through a buffer of its own on the bare descriptor: no stream, whose
// making asks the descriptor for its flags again (one system call a file), and the reads
// that ask for a buffer's worth or more go straight into the caller's memory. It knows
// where it stands so that reading on costs no repositioning (a source is read sector after
// sector).
class HostInputFile final : public InputFile {
 public:
  HostInputFile(int fd, std::size_t bufferSize)
      : fd_(fd), capacity_(bufferSize > 0 ? bufferSize : kDefaultBuffer) {}
  ~HostInputFile() override { ::close(fd_); }
  HostInputFile(const HostInputFile&) = delete;
  HostInputFile& operator=(const HostInputFile&) = delete;

  std::size_t read(void* dest, std::size_t n) override {
    auto* out = static_cast<std::uint8_t*>(dest);
    std::size_t got = take_buffered(out, n);
    while (got < n && !failed_ && !atEnd_) {
      const std::size_t rest = n - got;
      if (rest >= capacity_) {
        begin_ = end_ = 0;  // the buffer is spent and holds no bytes near the position now
        got += read_fd(out + got, rest);
        continue;
      }
      if (!buffer_) buffer_ = std::make_unique<std::uint8_t[]>(capacity_);
      begin_ = 0;
      end_ = read_fd(buffer_.get(), capacity_);
      got += take_buffered(out + got, rest);
    }
    position_ += static_cast<std::int64_t>(got);
    return got;
  }
  std::size_t read_at(std::int64_t pos, void* dest, std::size_t n) override {
    if (pos != position_) {
      if (pos < 0) return 0;
      // Within what the buffer holds the position moves there; elsewhere the file's does.
      const std::int64_t bufferStart = position_ - static_cast<std::int64_t>(begin_);
      if (pos >= bufferStart && pos <= position_ + static_cast<std::int64_t>(end_ - begin_)) {
        begin_ = static_cast<std::size_t>(pos - bufferStart);
      } else {
        if (::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0) return 0;
        begin_ = end_ = 0;
      }
      position_ = pos;
      atEnd_ = false;
    }
    return read(dest, n);
  }
  std::int64_t size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
  }
  bool failed() const override { return failed_; }

 private:
  static constexpr std::size_t kDefaultBuffer = 4096;

  // Moves up to `n` buffered bytes to `out`.
  std::size_t take_buffered(std::uint8_t* out, std::size_t n) {
    const std::size_t take = std::min(n, end_ - begin_);
    if (take > 0) std::memcpy(out, buffer_.get() + begin_, take);
    begin_ += take;
    return take;
  }
  // One read of up to `n` bytes from the descriptor; 0 at the end of the file and after a
  // failure (then failed_).
  std::size_t read_fd(std::uint8_t* out, std::size_t n) {
    for (;;) {
      const ssize_t r = ::read(fd_, out, n);
      if (r > 0) return static_cast<std::size_t>(r);
      if (r == 0) {
        atEnd_ = true;
        return 0;
      }
      if (errno == EINTR) continue;
      failed_ = true;
      return 0;
    }
  }

  int fd_;
  std::size_t capacity_;
  std::unique_ptr<std::uint8_t[]> buffer_;  // made at the first read that needs it
  std::size_t begin_ = 0;                   // the buffered bytes not yet delivered: [begin_, end_)
  std::size_t end_ = 0;
  std::int64_t position_ = 0;  // of the next byte delivered
  bool failed_ = false;
  bool atEnd_ = false;  // the last read of the descriptor met the end of the file
};

}  // namespace

std::int64_t FileSystem::measure(const std::string& dosName, std::string& found) {
  std::int64_t size = -1;
  return resolve(dosName, found, size) == FileKind::kRegular ? size : -1;
}

std::unique_ptr<InputFile> FileSystem::open_regular(const std::string& dosName,
                                                    std::size_t bufferSize) {
  std::string found;
  if (measure(dosName, found) < 0) return nullptr;
  return open_found(found, bufferSize);
}

bool FileSystem::names_special_file(const std::string& dosName) {
  std::string found;
  std::int64_t size = -1;
  return resolve(dosName, found, size) == FileKind::kSpecial;
}

int FileSystem::list_found(const std::string& /*found*/,
                           std::vector<DirectoryEntry>& entries) {
  entries.clear();
  return -1;
}

FileKind HostFileSystem::resolve(const std::string& dosName, std::string& found,
                                 std::int64_t& size) {
  FileKind kind = FileKind::kMissing;
  names_.find(dosName, found, kind, size);
  return kind;
}

std::unique_ptr<InputFile> HostFileSystem::open_found(const std::string& found,
                                                      std::size_t bufferSize) {
  // The look-up that gave `found` found a regular file: it is opened without asking again.
  // O_NONBLOCK keeps a file replaced meanwhile by a pipe from holding the run (its first
  // read then fails, as a directory's does).
  if (found.empty()) return nullptr;
  const int fd = ::open(found.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<HostInputFile>(fd, bufferSize);
}

int HostFileSystem::list_found(const std::string& found,
                               std::vector<DirectoryEntry>& entries) {
  entries.clear();
  DIR* dir = ::opendir(found.c_str());
  if (dir == nullptr) return -1;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry entry;
    entry.name = name;
    entry.found = found + (found.empty() || found.back() == '/' ? "" : "/") + name;
    struct stat st{};
    if (::lstat(entry.found.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) entry.link = true;
    if (::stat(entry.found.c_str(), &st) != 0) {
      entry.kind = FileKind::kMissing;  // a dangling link
    } else if (S_ISREG(st.st_mode)) {
      entry.kind = FileKind::kRegular;
    } else if (S_ISDIR(st.st_mode)) {
      entry.kind = FileKind::kDirectory;
    } else {
      entry.kind = FileKind::kSpecial;
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return 0;
}

int HostFileSystem::output_name(const std::string& dosName, std::string& final) {
  return names_.find_output(dosName, final);
}

OutputFile HostFileSystem::create_beside(const std::string& dosName, std::size_t bufferSize,
                                         PendingOutput& pending) {
  pending = PendingOutput{};
  std::string final;
  // A device (the null device) is written as it is: it cannot be replaced by a file. A pipe
  // or socket is no output (the output check refuses it; one made since is refused here).
  if (output_name(dosName, final) == 0 && pipe_or_socket_exists(final) == 1) {
    errno = EINVAL;
    return {};
  }
  if (special_file_exists(final) == 1) {
    HostFile f = create_output(dosName, false, bufferSize);
    if (!f) return {};
    pending = PendingOutput{final, final, f.get(), true, false};
    return OutputFile(std::move(f));
  }
  // A file without a name, which goes with the process however it ends; under a hidden
  // name where the file system makes no such files.
  int keep = -1;
  HostFile unnamed = create_unnamed_output(dosName, final, keep, bufferSize);
  if (unnamed) {
    pending = PendingOutput{"/proc/self/fd/" + std::to_string(keep), final, unnamed.get(),
                            false, false, keep};
    return OutputFile(std::move(unnamed));
  }
  if (errno != EOPNOTSUPP) return {};
  std::string temp;
  HostFile f = create_output_beside(dosName, temp, final, bufferSize);
  if (!f) return {};
  names_.forget_directory_of(final);
  pending = PendingOutput{temp, final, f.get(), false, true};
  return OutputFile(std::move(f));
}

int HostFileSystem::link_beside(const PendingOutput& of, const std::string& linkName,
                                PendingOutput& link) {
  // A second name beside the final one, made from a unique temporary name that is taken
  // over: link() does not replace, so the temporary file is made and then removed first.
  std::string temp, final;
  if (of.fd >= 0) {
    // The same file without a name under a descriptor of its own: named at the commit.
    struct stat st{};
    if (output_name(linkName, final) != 0 ||
        (::stat(final.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
      errno = EISDIR;
      return -1;
    }
    const int fd = ::fcntl(of.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return -1;
    link = PendingOutput{"/proc/self/fd/" + std::to_string(fd), final, nullptr, false, false, fd};
    return 0;
  }
  {
    HostFile placeholder = create_output_beside(linkName, temp, final, 0);
    if (!placeholder) return -1;
  }
  names_.forget_directory_of(final);
  ::unlink(temp.c_str());
  if (::link(of.tempPath.c_str(), temp.c_str()) != 0) return -1;
  link = PendingOutput{temp, final, nullptr, false, true};
  return 0;
}

OutputFile HostFileSystem::reopen_output(const std::string& tempPath) {
  return OutputFile(HostFile(std::fopen(tempPath.c_str(), "r+b"), nullptr));
}

int HostFileSystem::prepare_commit(PendingOutput& pending) {
  if (pending.fd < 0) return 0;
  std::string named;
  if (name_unnamed_output(pending.fd, pending.finalPath, named) != 0) return -1;
  ::close(pending.fd);
  pending.fd = -1;
  pending.tempPath = std::move(named);
  pending.registered = true;
  return 0;
}

int HostFileSystem::commit(const PendingOutput& pending) {
  if (pending.inPlace) return 0;
  if (pending.fd >= 0) {
    // Not readied: named here. Its descriptor goes once it is in place; on failure it stays
    // for the discard.
    PendingOutput named = pending;
    if (name_unnamed_output(pending.fd, pending.finalPath, named.tempPath) != 0) return -1;
    named.fd = -1;
    if (commit(named) == 0) {
      ::close(pending.fd);
      return 0;
    }
    const int error = errno;
    ::unlink(named.tempPath.c_str());
    errno = error;
    return -1;
  }
  // An earlier file of that name is set aside and deleted in the background at the end of
  // the commit, so that replacing an output costs no more than writing a new one, and the
  // renames follow one another with nothing between them.
  std::string aside;
  const int result = rename_setting_aside(pending.tempPath, pending.finalPath, aside);
  const int error = errno;
  names_.forget_directory_of(pending.finalPath);
  if (!aside.empty()) asides_.push_back(std::move(aside));
  errno = error;
  return result;
}

int HostFileSystem::begin_commit(const std::vector<PendingOutput>& ready) {
  // One record per directory, in that directory: the build that completes it holds that
  // directory's lock, and so no other build writes there.
  struct Dir {
    std::string path;
    std::vector<CommitRename> renames;
  };
  std::vector<Dir> dirs;
  for (const PendingOutput& p : ready) {
    if (p.inPlace || p.fd >= 0) continue;
    const std::size_t cut = p.finalPath.rfind('/');
    const std::string dir = cut == std::string::npos ? std::string() : p.finalPath.substr(0, cut + 1);
    const std::size_t tempCut = p.tempPath.rfind('/');
    const std::string tempDir =
        tempCut == std::string::npos ? std::string() : p.tempPath.substr(0, tempCut + 1);
    if (tempDir != dir) continue;  // no rename within one directory
    CommitRename r{p.tempPath.substr(tempDir.size()), p.finalPath.substr(dir.size())};
    auto d = std::find_if(dirs.begin(), dirs.end(), [&](const Dir& x) { return x.path == dir; });
    if (d == dirs.end()) d = dirs.insert(dirs.end(), Dir{dir, {}});
    d->renames.push_back(std::move(r));
  }
  int result = 0;
  int error = 0;
  for (const Dir& d : dirs) {
    std::string journal;
    if (write_commit_journal(d.path, d.renames, journal) != 0) {
      error = errno;
      result = -1;
      continue;
    }
    journals_.push_back(std::move(journal));
  }
  errno = error;
  return result;
}

void HostFileSystem::end_commit() {
  for (const std::string& journal : journals_) ::unlink(journal.c_str());
  journals_.clear();
  delete_all_in_background(asides_);
  asides_.clear();
}

void HostFileSystem::discard(const PendingOutput& pending) {
  if (pending.inPlace) return;
  if (pending.fd >= 0) {
    ::close(pending.fd);  // the file goes with its last descriptor
    return;
  }
  ::unlink(pending.tempPath.c_str());
}

FileSystem& run_file_system(Console& con, FileSystem& fallback) {
  RunStop* stop = run_stop(con);
  return stop != nullptr && stop->files != nullptr ? *stop->files : fallback;
}

}  // namespace kwb
