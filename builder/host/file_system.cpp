#include "host/file_system.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/run_context.h"

namespace kwb {
namespace {

// A host file read through its stream, which knows where it stands so that reading on costs
// no repositioning (a source is read sector after sector).
class HostInputFile final : public InputFile {
 public:
  explicit HostInputFile(HostFile file) : file_(std::move(file)) {}
  std::size_t read(void* dest, std::size_t n) override {
    const std::size_t got = std::fread(dest, 1, n, file_.get());
    position_ += static_cast<std::int64_t>(got);
    return got;
  }
  std::size_t read_at(std::int64_t pos, void* dest, std::size_t n) override {
    if (pos != position_) {
      if (pos < 0 || ::fseeko(file_.get(), static_cast<off_t>(pos), SEEK_SET) != 0) return 0;
      position_ = pos;
    }
    return read(dest, n);
  }
  std::int64_t size() override {
    struct stat st{};
    if (::fstat(::fileno(file_.get()), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
  }
  bool failed() const override { return std::ferror(file_.get()) != 0; }

 private:
  HostFile file_;
  std::int64_t position_ = 0;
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
  HostFile f = open_measured_input(found, bufferSize);
  if (!f) return nullptr;
  return std::make_unique<HostInputFile>(std::move(f));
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

int HostFileSystem::commit(const PendingOutput& pending) {
  if (pending.inPlace) return 0;
  // An earlier file of that name is set aside and deleted in the background, so that
  // replacing an output costs no more than writing a new one.
  const int result = rename_replacing(pending.tempPath, pending.finalPath);
  const int error = errno;
  names_.forget_directory_of(pending.finalPath);
  errno = error;
  return result;
}

void HostFileSystem::discard(const PendingOutput& pending) {
  if (!pending.inPlace) ::unlink(pending.tempPath.c_str());
}

FileSystem& run_file_system(Console& con, FileSystem& fallback) {
  RunStop* stop = run_stop(con);
  return stop != nullptr && stop->files != nullptr ? *stop->files : fallback;
}

}  // namespace kwb
