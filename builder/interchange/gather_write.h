// Positioned writes of many pieces to one file descriptor: pieces that follow each other in
// the file go out as one pwritev of up to kGatherPieces pieces, so that a block of records
// costs a few system calls and no copy in this process. Pieces that lie next to each other in
// memory as well are joined into one.
//
// Units: positions and lengths in bytes. Results: 0, or -1 when the file did not take every
// byte (a refused or short write that does not go on); once failed, the writer drops the rest.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

namespace kwb {

constexpr std::size_t kGatherPieces = 1024;  // the pieces of one pwritev (the IOV_MAX of Linux)

class GatherWrite {
 public:
  // Writes to `fd` from byte `position` on.
  GatherWrite(int fd, std::int64_t position) : fd_(fd), start_(position) {}
  ~GatherWrite() { finish(); }
  GatherWrite(const GatherWrite&) = delete;
  GatherWrite& operator=(const GatherWrite&) = delete;

  // The next `n` bytes at `data` (valid until finish) follow what was added before.
  void add(const void* data, std::size_t n);
  // The next piece goes to byte `position`: what was added goes out first when it does not
  // end there. The bytes skipped keep what the file holds (a hole past its end).
  void seek(std::int64_t position);
  // Writes what was added. Returns 0 or -1 (every failure since the start).
  int finish();
  // The cause (errno) of the first failure, ENOSPC for a write that took nothing; 0 if none.
  int error() const { return error_; }
  // Where the next piece goes.
  std::int64_t position() const { return start_ + static_cast<std::int64_t>(queued_); }

 private:
  int fd_;
  std::int64_t start_;      // of the first queued piece
  std::size_t queued_ = 0;  // bytes queued
  std::size_t count_ = 0;   // pieces queued
  int error_ = 0;
  iovec pieces_[kGatherPieces];
};

// Reads `n` bytes at byte `position` of `fd` into `dest`. Returns 0, or -1 when fewer could be
// read.
int read_fully_at(int fd, std::int64_t position, void* dest, std::size_t n);

}  // namespace kwb
