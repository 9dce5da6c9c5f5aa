#include "host/file_system.h"

#include <sys/stat.h>

#include <utility>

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

}  // namespace kwb
