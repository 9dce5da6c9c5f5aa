/*
 * Supplies input files by MS-DOS name from two places: the host's disk and a table in memory. Both
 * hand out an InputFile, so a reader such as the project file parser works the same over either. A
 * null pointer means the name could not be opened; a read error shows only later, through
 * failed().
 */
#include "host/file_system.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace kwb {
namespace {

class HostInputFile final : public InputFile {
 public:
  explicit HostInputFile(HostFile file) : file_(std::move(file)) {}
  std::size_t read(unsigned char* dest, std::size_t n) override {
    // A count of 0 means the end or an error; failed() tells them apart.
    return std::fread(dest, 1, n, file_.get());
  }
  bool failed() const override { return std::ferror(file_.get()) != 0; }

 private:
  HostFile file_;
};

class MemoryInputFile final : public InputFile {
 public:
  MemoryInputFile(const std::string& contents, bool readError)
      : contents_(contents), readError_(readError) {}
  std::size_t read(unsigned char* dest, std::size_t n) override {
    // Ten bytes read four at a time come as 4, 4, 2 and then 0.
    const std::size_t count = std::min(n, contents_.size() - next_);
    std::memcpy(dest, contents_.data() + next_, count);
    next_ += count;
    // The error appears only once the contents are used up, so a test can have a file fail after
    // some good data.
    if (count == 0 && readError_) failed_ = true;
    return count;
  }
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

std::unique_ptr<InputFile> HostFileSystem::open_regular(const std::string& dosName) {
  std::string hostPath;
  if (resolve_existing(dosName, hostPath) != 0) return nullptr;
  struct stat st{};
  // The type is tested before opening, because opening a pipe can block. stat follows links, so a
  // link to a regular file is accepted.
  if (::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  HostFile f = open_input(dosName, true);
  if (!f) return nullptr;
  return std::make_unique<HostInputFile>(std::move(f));
}

std::unique_ptr<InputFile> HostFileSystem::open_existing(const std::string& dosName) {
  if (!file_exists(dosName)) return nullptr;
  HostFile f = open_input(dosName, true);
  if (!f) return nullptr;
  return std::make_unique<HostInputFile>(std::move(f));
}

void MemoryFileSystem::add(const std::string& dosName, std::string contents) {
  // Adding a name again replaces its entry, also when only the case differs.
  entries_[fold_name(dosName)] = Entry{std::move(contents), false, false};
}

void MemoryFileSystem::add_directory(const std::string& dosName) {
  // The entry exists but cannot be opened, like a directory on disk.
  entries_[fold_name(dosName)] = Entry{std::string(), true, false};
}

void MemoryFileSystem::add_unreadable(const std::string& dosName, std::string contents) {
  entries_[fold_name(dosName)] = Entry{std::move(contents), false, true};
}

std::unique_ptr<InputFile> MemoryFileSystem::open_regular(const std::string& dosName) {
  // find leaves the table unchanged for an unknown name, where indexing would add an entry.
  const auto it = entries_.find(fold_name(dosName));
  if (it == entries_.end() || it->second.directory) return nullptr;
  return std::make_unique<MemoryInputFile>(it->second.contents, it->second.readError);
}

std::unique_ptr<InputFile> MemoryFileSystem::open_existing(const std::string& dosName) {
  return open_regular(dosName);
}

bool HostFileSystem::names_special_file(const std::string& dosName) {
  return special_file_exists(dosName) == 1;
}

}  // namespace kwb
