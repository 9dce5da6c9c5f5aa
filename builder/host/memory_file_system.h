// Test helper (never linked into the program): the inputs of the file-system seam
// (host/file_system.h) held in memory, so that tests and fuzz targets read a project file,
// scripts and sources without touching the disk or the current directory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
    entries_[fold_name(dosName)] = Entry{std::move(contents), FileKind::kRegular, false};
  }
  // Adds a directory: a name that exists but is not a regular file.
  void add_directory(const std::string& dosName) {
    entries_[fold_name(dosName)] = Entry{std::string(), FileKind::kDirectory, false};
  }
  // Adds a device: a name that exists but is never opened.
  void add_device(const std::string& dosName) {
    entries_[fold_name(dosName)] = Entry{std::string(), FileKind::kSpecial, false};
  }
  // Adds a file whose reads fail after delivering `contents`.
  void add_unreadable(const std::string& dosName, std::string contents) {
    entries_[fold_name(dosName)] = Entry{std::move(contents), FileKind::kRegular, true};
  }

  FileKind resolve(const std::string& dosName, std::string& found,
                   std::int64_t& size) override {
    size = -1;
    found = fold_name(dosName);
    const auto it = entries_.find(found);
    if (it == entries_.end()) return FileKind::kMissing;
    if (it->second.kind == FileKind::kRegular) {
      size = static_cast<std::int64_t>(it->second.contents.size());
    }
    return it->second.kind;
  }
  std::unique_ptr<InputFile> open_found(const std::string& found,
                                        std::size_t /*bufferSize*/ = 0) override {
    const auto it = entries_.find(found);
    if (it == entries_.end() || it->second.kind != FileKind::kRegular) return nullptr;
    return std::make_unique<File>(it->second.contents, it->second.readError);
  }

 private:
  struct Entry {
    std::string contents;
    FileKind kind = FileKind::kRegular;
    bool readError = false;
  };

  class File final : public InputFile {
   public:
    File(const std::string& contents, bool readError)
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
