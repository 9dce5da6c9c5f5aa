// A file mapped read-only into memory, for the image readers: the records of a disc image
// are read in place (no copy), from any number of threads.
//
// Results: open returns 0, or -1 with the cause in `error` (the file cannot be opened, is
// not a regular file, or cannot be mapped). An empty file maps to no bytes and succeeds.
#pragma once

#include <cstdint>
#include <string>

namespace kwbdisc {

class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  ~MappedFile();

  int open(const std::string& path, std::string& error);
  // Unmaps the file (also done by the destructor).
  void close();

  const std::uint8_t* data() const { return data_; }
  std::uint64_t size() const { return size_; }
  bool is_open() const { return open_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
  bool open_ = false;
};

// True when `path` names an existing regular file.
bool regular_file_exists(const std::string& path);

}  // namespace kwbdisc
