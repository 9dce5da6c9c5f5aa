/*
 * Maps a whole regular file with POSIX mmap and keeps the pointer, the byte count and the open
 * flag as one state. Opening first drops any earlier mapping and sets the flag only as its last
 * step, so a failed open leaves the object closed. The file descriptor is closed before open
 * returns, because a mapping outlives it.
 */
#include "image/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kwbdisc {

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      open_(std::exchange(other.open_, false)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  // On a self-move, close() would unmap the very bytes that are about to be taken over.
  if (this != &other) {
    close();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

MappedFile::~MappedFile() { close(); }

void MappedFile::close() {
  if (data_ != nullptr) munmap(const_cast<std::uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
  open_ = false;
}

int MappedFile::open(const std::string& path, std::string& error) {
  close();
  // O_NONBLOCK keeps a FIFO without a writer from blocking here, so that the regular-file test
  // below can turn it down.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    ::close(fd);
    return -1;
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  // mmap refuses a length of zero, so an empty file skips it and ends up open with a null pointer
  // and size 0.
  if (size_ > 0) {
    void* p = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      error = path + ": " + std::strerror(errno);
      ::close(fd);
      size_ = 0;
      return -1;
    }
    // The checker reads the whole image, block by block over several threads.
    madvise(p, size_, MADV_WILLNEED);
    data_ = static_cast<const std::uint8_t*>(p);
  }
  ::close(fd);
  open_ = true;
  return 0;
}

bool regular_file_exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace kwbdisc
