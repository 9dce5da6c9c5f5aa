// Test helper (never linked into the program): the file-system seam (host/file_system.h) held
// in memory, so that tests and fuzz targets read a project file, scripts and sources and write
// the run's outputs without touching the disk or the current directory. An output is an
// anonymous memory file (memfd), opened again through its /proc/self/fd name; it is kept
// until it is discarded or the file system goes, committed or not, and read back by output().
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/file_system.h"

namespace kwb {

// Files held in memory. Names match as MS-DOS names do: `\` and `/` alike, the letters A to Z
// without regard to case.
class MemoryFileSystem final : public FileSystem {
 public:
  MemoryFileSystem() = default;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;
  MemoryFileSystem(MemoryFileSystem&& other) noexcept
      : entries_(std::move(other.entries_)), outputs_(std::move(other.outputs_)) {
    other.outputs_.clear();
  }
  ~MemoryFileSystem() override {
    for (const Output& o : outputs_) ::close(o.fd);
  }

  // Adds (or replaces) the regular file `dosName` with `contents`.
  void add(const std::string& dosName, std::string contents) {
    entries_[fold_name(dosName)] = Entry{std::move(contents), FileKind::kRegular, false, dosName};
  }
  // Adds a directory: a name that exists but is not a regular file.
  void add_directory(const std::string& dosName) {
    entries_[fold_name(dosName)] = Entry{std::string(), FileKind::kDirectory, false, dosName};
  }
  // Adds a device: a name that exists but is never opened.
  void add_device(const std::string& dosName) {
    entries_[fold_name(dosName)] = Entry{std::string(), FileKind::kSpecial, false, dosName};
  }
  // Adds a file whose reads fail after delivering `contents`.
  void add_unreadable(const std::string& dosName, std::string contents) {
    entries_[fold_name(dosName)] = Entry{std::move(contents), FileKind::kRegular, true, dosName};
  }

  FileKind resolve(const std::string& dosName, std::string& found,
                   std::int64_t& size) override {
    size = -1;
    found = fold_name(dosName);
    const auto it = entries_.find(found);
    if (it == entries_.end()) {
      // A name that lies above others added is a directory.
      const auto below = entries_.lower_bound(found + "/");
      const bool implied = below != entries_.end() &&
                           below->first.compare(0, found.size() + 1, found + "/") == 0;
      return implied ? FileKind::kDirectory : FileKind::kMissing;
    }
    if (it->second.kind == FileKind::kRegular) {
      size = static_cast<std::int64_t>(it->second.contents.size());
    }
    return it->second.kind;
  }
  std::unique_ptr<InputFile> open_found(const std::string& found,
                                        std::size_t /*bufferSize*/ = 0) override {
    if (const Output* o = output_at(found)) return std::make_unique<OutputReader>(o->fd);
    const auto it = entries_.find(found);
    if (it == entries_.end() || it->second.kind != FileKind::kRegular) return nullptr;
    return std::make_unique<File>(it->second.contents, it->second.readError);
  }

  // Lists the entries directly below `found`: the files and directories added there, and
  // the directories that a deeper name implies, with the case they were added with.
  int list_found(const std::string& found, std::vector<DirectoryEntry>& entries) override {
    entries.clear();
    const std::string prefix = found + "/";
    const std::size_t depth = components(found).size();
    for (const auto& [key, entry] : entries_) {
      if (key.compare(0, prefix.size(), prefix) != 0) continue;
      const std::size_t slash = key.find('/', prefix.size());
      const std::string own = key.substr(0, slash);
      if (std::any_of(entries.begin(), entries.end(),
                      [&](const DirectoryEntry& e) { return e.found == own; })) {
        continue;
      }
      const std::vector<std::string> parts = components(entry.name);
      DirectoryEntry e;
      e.name = parts.size() > depth ? parts[depth] : own.substr(prefix.size());
      e.found = own;
      e.kind = slash == std::string::npos ? entry.kind : FileKind::kDirectory;
      entries.push_back(std::move(e));
    }
    return entries_.count(found) != 0 || !entries.empty() ? 0 : -1;
  }

  int output_name(const std::string& dosName, std::string& final) override {
    if (dosName.empty()) return -1;
    final = fold_name(dosName);
    return 0;
  }
  OutputFile create_beside(const std::string& dosName, std::size_t bufferSize,
                           PendingOutput& pending) override {
    std::string final;
    if (output_name(dosName, final) != 0) return {};
    const int fd = ::memfd_create("kwb-output", MFD_CLOEXEC);
    if (fd < 0) return {};
    const int writer = ::dup(fd);
    if (writer < 0) {
      ::close(fd);
      return {};
    }
    outputs_.push_back(Output{final, "/proc/self/fd/" + std::to_string(fd), fd});
    OutputFile f(output_from_descriptor(writer, bufferSize));
    pending = PendingOutput{outputs_.back().path, final, f.get(), false, false};
    return f;
  }
  int link_beside(const PendingOutput&, const std::string&, PendingOutput&) override {
    return -1;  // a memory file has one name
  }
  OutputFile reopen_output(const std::string& tempPath) override {
    const Output* o = output_at(tempPath);
    if (o == nullptr) return {};
    const int fd = ::dup(o->fd);
    if (fd < 0) return {};
    std::FILE* f = ::fdopen(fd, "r+b");
    if (f == nullptr) ::close(fd);
    return OutputFile(HostFile(f, nullptr));
  }
  int commit(const PendingOutput&) override { return 0; }
  void discard(const PendingOutput& pending) override {
    for (auto o = outputs_.begin(); o != outputs_.end(); ++o) {
      if (o->path != pending.tempPath) continue;
      ::close(o->fd);
      outputs_.erase(o);
      return;
    }
  }

  // The bytes of the newest output of the name `dosName`, empty when there is none.
  std::string output(const std::string& dosName) const {
    const std::string final = fold_name(dosName);
    for (auto o = outputs_.rbegin(); o != outputs_.rend(); ++o) {
      if (o->final != final) continue;
      std::string bytes;
      char buf[65536];
      for (off_t at = 0;;) {
        const ssize_t n = ::pread(o->fd, buf, sizeof buf, at);
        if (n <= 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
        at += n;
      }
      return bytes;
    }
    return {};
  }
  // True when an output of the name `dosName` was made and not discarded.
  bool has_output(const std::string& dosName) const {
    const std::string final = fold_name(dosName);
    for (const Output& o : outputs_) {
      if (o.final == final) return true;
    }
    return false;
  }

 private:
  struct Entry {
    std::string contents;
    FileKind kind = FileKind::kRegular;
    bool readError = false;
    std::string name;  // as added, its case kept
  };

  // The components of `name`, split at `/` and `\`.
  static std::vector<std::string> components(const std::string& name) {
    std::vector<std::string> parts(1);
    for (const char c : name) {
      if (c == '/' || c == '\\') {
        parts.emplace_back();
      } else {
        parts.back() += c;
      }
    }
    return parts;
  }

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

  // An output: its final name, the name it is opened again by, the memory file.
  struct Output {
    std::string final;
    std::string path;
    int fd = -1;
  };

  // An output read back through the input side.
  class OutputReader final : public InputFile {
   public:
    explicit OutputReader(int fd) : fd_(fd) {}
    std::size_t read(void* dest, std::size_t n) override {
      return read_at(next_, dest, n);
    }
    std::size_t read_at(std::int64_t pos, void* dest, std::size_t n) override {
      if (pos < 0) return 0;
      std::size_t done = 0;
      while (done < n) {
        const ssize_t got = ::pread(fd_, static_cast<char*>(dest) + done, n - done,
                                    static_cast<off_t>(pos) + static_cast<off_t>(done));
        if (got < 0) failed_ = true;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
      }
      next_ = pos + static_cast<std::int64_t>(done);
      return done;
    }
    std::int64_t size() override {
      struct stat st{};
      return ::fstat(fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
    }
    bool failed() const override { return failed_; }

   private:
    int fd_;  // owned by the file system
    std::int64_t next_ = 0;
    bool failed_ = false;
  };

  const Output* output_at(const std::string& path) const {
    for (const Output& o : outputs_) {
      if (o.path == path) return &o;
    }
    return nullptr;
  }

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
  std::vector<Output> outputs_;           // in the order of creation
};

}  // namespace kwb
