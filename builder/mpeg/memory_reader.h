// Test helper (never linked into the program): an elementary stream in memory, read through
// the reader interface of the MPEG checks and the multiplexer by their tests, fuzz target and
// benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mpeg/stream_io.h"

namespace kwb {

// A stream in memory, read from its start; the bytes must outlive the reader.
class MemoryReader : public ByteReader {
 public:
  MemoryReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  long read(std::uint8_t* dest, std::size_t count) override {
    const std::size_t n = count < size_ - pos_ ? count : size_ - pos_;
    if (n > 0) std::memcpy(dest, data_ + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }
  int skip(std::int64_t count) override {
    const std::size_t left = size_ - pos_;
    pos_ += count < 0 ? 0 : (static_cast<std::uint64_t>(count) < left ? static_cast<std::size_t>(count) : left);
    return 0;
  }
  std::int64_t size() override { return static_cast<std::int64_t>(size_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace kwb
