// Test helper (never linked into the program): the inputs of the file-system seam
// (host/file_system.h) held in memory, so that tests and fuzz targets read a project file
// and scripts without touching the disk or the current directory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "host/file_system.h"

namespace kwb {

// Files held in memory. Names match as MS-DOS names do: `\` and `/` alike, the letters A to Z
// without regard to case.
class MemoryFileSystem final : public FileSystem {
 public:
  // Adds (or replaces) the regular file `dosName` with `contents`.
  void add(const std::string& dosName, std::string contents) {
    entries_[fold_name(dosName)] = Entry{std::move(contents), false, false};
  }
  // Adds a directory: a name that exists but is not a regular file.
  void add_directory(const std::string& dosName) {
    entries_[fold_name(dosName)] = Entry{std::string(), true, false};
  }
  // Adds a file whose reads fail after delivering `contents`.
  void add_unreadable(const std::string& dosName, std::string contents) {
    entries_[fold_name(dosName)] = Entry{std::move(contents), false, true};
  }
  std::unique_ptr<InputFile> open_regular(const std::string& dosName) override {
    const auto it = entries_.find(fold_name(dosName));
    if (it == entries_.end() || it->second.directory) return nullptr;
    return std::make_unique<File>(it->second.contents, it->second.readError);
  }
  // Every file here is regular.
  std::unique_ptr<InputFile> open_existing(const std::string& dosName) override {
    return open_regular(dosName);
  }

 private:
  struct Entry {
    std::string contents;
    bool directory = false;
    bool readError = false;
  };

  class File final : public InputFile {
   public:
    File(const std::string& contents, bool readError) : contents_(contents), readError_(readError) {}
    std::size_t read(unsigned char* dest, std::size_t n) override {
      const std::size_t count = std::min(n, contents_.size() - next_);
      std::memcpy(dest, contents_.data() + next_, count);
      next_ += count;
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
  static std::string fold_name(const std::string& dosName) {
    std::string key = dosName;
    for (char& c : key) {
      if (c == '\\') c = '/';
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
  }

  std::map<std::string, Entry> entries_;  // by folded name
};

}  // namespace kwb
