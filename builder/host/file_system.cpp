#include "host/file_system.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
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

class MemoryInputFile final : public InputFile {
 public:
  MemoryInputFile(const std::string& contents, bool readError)
      : contents_(contents), readError_(readError) {}
  std::size_t read(void* dest, std::size_t n) override {
    const std::size_t left = next_ < contents_.size() ? contents_.size() - next_ : 0;
    const std::size_t count = std::min(n, left);
    if (count > 0) std::memcpy(dest, contents_.data() + next_, count);
    next_ += count;
    if (count == 0 && readError_) failed_ = true;
    return count;
  }
  std::size_t read_at(std::int64_t pos, void* dest, std::size_t n) override {
    if (pos < 0) return 0;
    next_ = static_cast<std::size_t>(pos);
    return read(dest, n);
  }
  std::int64_t size() override { return static_cast<std::int64_t>(contents_.size()); }
  bool failed() const override { return failed_; }

 private:
  const std::string& contents_;  // owned by the file system, which outlives the read
  std::size_t next_ = 0;
  bool readError_;
  bool failed_ = false;
};

// The key of an MS-DOS name: separators as `/`, the letters a to z as A to Z.
std::string fold_name(const std::string& dosName) {
  std::string key = dosName;
  for (char& c : key) {
    if (c == '\\') c = '/';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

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

void MemoryFileSystem::add(const std::string& dosName, std::string contents) {
  entries_[fold_name(dosName)] = Entry{std::move(contents), FileKind::kRegular, false};
}

void MemoryFileSystem::add_directory(const std::string& dosName) {
  entries_[fold_name(dosName)] = Entry{std::string(), FileKind::kDirectory, false};
}

void MemoryFileSystem::add_device(const std::string& dosName) {
  entries_[fold_name(dosName)] = Entry{std::string(), FileKind::kSpecial, false};
}

void MemoryFileSystem::add_unreadable(const std::string& dosName, std::string contents) {
  entries_[fold_name(dosName)] = Entry{std::move(contents), FileKind::kRegular, true};
}

FileKind MemoryFileSystem::resolve(const std::string& dosName, std::string& found,
                                   std::int64_t& size) {
  size = -1;
  found = fold_name(dosName);
  const auto it = entries_.find(found);
  if (it == entries_.end()) return FileKind::kMissing;
  if (it->second.kind == FileKind::kRegular) {
    size = static_cast<std::int64_t>(it->second.contents.size());
  }
  return it->second.kind;
}

std::unique_ptr<InputFile> MemoryFileSystem::open_found(const std::string& found, std::size_t) {
  const auto it = entries_.find(found);
  if (it == entries_.end() || it->second.kind != FileKind::kRegular) return nullptr;
  return std::make_unique<MemoryInputFile>(it->second.contents, it->second.readError);
}

}  // namespace kwb
