/*
 * Queues pieces as iovecs and writes them at explicit file positions, so the descriptor's own
 * offset plays no part. add and seek call finish when the queue is full or the position jumps, and
 * drop its result because error_ keeps the first failure for later calls.
 */
#include "interchange/gather_write.h"

#include <unistd.h>

#include <cerrno>

namespace kwb {

void GatherWrite::add(const void* data, std::size_t n) {
  if (n == 0) return;
  if (count_ > 0) {
    iovec& last = pieces_[count_ - 1];
    if (static_cast<const std::uint8_t*>(last.iov_base) + last.iov_len == data) {
      last.iov_len += n;
      queued_ += n;
      return;
    }
  }
  if (count_ == kGatherPieces) finish();
  pieces_[count_++] = iovec{const_cast<void*>(data), n};
  queued_ += n;
}

void GatherWrite::seek(std::int64_t position) {
  if (position == this->position()) return;
  finish();
  start_ = position;
}

int GatherWrite::finish() {
  // Taken before start_ moves, so the position comes out the same after success or failure.
  const std::int64_t end = position();
  std::size_t first = 0;
  while (first < count_ && error_ == 0) {
    const int pieces = static_cast<int>(count_ - first);
    const ssize_t w = ::pwritev(fd_, pieces_ + first, pieces, static_cast<off_t>(start_));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write of zero bytes counts as a failure, or the loop would never end.
      error_ = w < 0 && errno != 0 ? errno : ENOSPC;
      break;
    }
    // A short write: go on behind the bytes the file took.
    start_ += w;
    // Pieces of 100 and 200 bytes with 150 taken: the first is passed, and the second goes on 50
    // bytes in with 150 left.
    std::size_t done = static_cast<std::size_t>(w);
    while (first < count_ && done >= pieces_[first].iov_len) done -= pieces_[first++].iov_len;
    if (done > 0) {
      pieces_[first].iov_base = static_cast<std::uint8_t*>(pieces_[first].iov_base) + done;
      pieces_[first].iov_len -= done;
    }
  }
  // Whatever is left after a failure is dropped; the next piece goes where these end.
  start_ = end;
  count_ = 0;
  queued_ = 0;
  return error_ != 0 ? -1 : 0;
}

int read_fully_at(int fd, std::int64_t position, void* dest, std::size_t n) {
  auto* out = static_cast<std::uint8_t*>(dest);
  while (n > 0) {
    const ssize_t r = ::pread(fd, out, n, static_cast<off_t>(position));
    if (r < 0 && errno == EINTR) continue;
    // End of file counts as failure too; dest may then be partly filled.
    if (r <= 0) return -1;
    out += r;
    n -= static_cast<std::size_t>(r);
    position += r;
  }
  return 0;
}

}  // namespace kwb
