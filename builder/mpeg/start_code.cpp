#include "mpeg/start_code.h"

#include <cstring>

namespace kwb {
namespace {

// Room kept in front of a block for the bytes carried over from the last one.
constexpr std::size_t kCarry = 64;

}  // namespace

StartCodeScanner::StartCodeScanner(ByteReader& stream)
    : stream_(&stream), buffer_(std::make_unique<std::uint8_t[]>(kBlock + kCarry)) {}

int StartCodeScanner::refill(std::size_t keepFrom) {
  if (atEnd_) return 0;
  const std::size_t kept = end_ - keepFrom;  // never more than kCarry
  std::memmove(buffer_.get(), buffer_.get() + keepFrom, kept);
  base_ += static_cast<std::int64_t>(keepFrom);
  pos_ -= keepFrom;
  end_ = kept;
  const long n = stream_->read(buffer_.get() + end_, kBlock + kCarry - end_);
  if (n < 0) return -1;
  if (n == 0) {
    atEnd_ = true;
    return 0;
  }
  end_ += static_cast<std::size_t>(n);
  return 1;
}

int StartCodeScanner::next(std::int64_t& offset, std::uint8_t& code) {
  for (;;) {
    const std::uint8_t* b = buffer_.get();
    // A code needs four bytes: 00 00 01 at i, i+1, i+2 and its value at i+3.
    std::size_t from = pos_ + 2;
    while (from + 1 < end_) {
      const void* hit = std::memchr(b + from, 0x01, end_ - 1 - from);
      if (hit == nullptr) break;
      const std::size_t j = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - b);
      if (b[j - 1] == 0 && b[j - 2] == 0) {
        offset = base_ + static_cast<std::int64_t>(j - 2);
        code = b[j + 1];
        pos_ = j + 2;
        return 1;
      }
      from = j + 1;
    }
    // Keep the last three bytes: a code may begin in them.
    const std::size_t keep = end_ >= pos_ + 3 ? end_ - 3 : pos_;
    pos_ = keep;  // everything before has been searched
    const int r = refill(keep);
    if (r <= 0) return r;
  }
}

long StartCodeScanner::peek(std::uint8_t* dest, std::size_t count) {
  if (count > kCarry) count = kCarry;
  while (end_ - pos_ < count) {
    const int r = refill(pos_);
    if (r < 0) return -1;
    if (r == 0) break;
  }
  const std::size_t n = end_ - pos_ < count ? end_ - pos_ : count;
  std::memcpy(dest, buffer_.get() + pos_, n);
  return static_cast<long>(n);
}

}  // namespace kwb
