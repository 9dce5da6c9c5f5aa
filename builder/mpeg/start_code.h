// Start code search in an MPEG stream: finds each 00 00 01 xx with a byte search for the 01
// (memchr) over large blocks, so a stream is scanned at memory speed. Memory: one block,
// whatever the stream's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mpeg/stream_io.h"

namespace kwb {

class StartCodeScanner {
 public:
  // Bytes read from the stream at a time.
  static constexpr std::size_t kBlock = std::size_t{1} << 16;

  explicit StartCodeScanner(ByteReader& stream);

  // Finds the next start code at or behind the current position: 1 with `offset` (stream
  // offset of its first 00) and `code` (its fourth byte), the position then just behind it;
  // 0 at the end of the stream; -1 on a read error.
  int next(std::int64_t& offset, std::uint8_t& code);

  // Copies up to `count` (at most 64) bytes from the current position without moving it:
  // the bytes available, -1 on a read error.
  long peek(std::uint8_t* dest, std::size_t count);

 private:
  // Reads the next block behind the kept bytes (from `keepFrom` on): 1 with more bytes,
  // 0 at the end, -1 on a read error.
  int refill(std::size_t keepFrom);

  ByteReader* stream_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t pos_ = 0, end_ = 0;  // current position and end of the valid bytes
  std::int64_t base_ = 0;          // stream offset of buffer_[0]
  bool atEnd_ = false;
};

}  // namespace kwb
