// Storage of directory record images: one bump-allocated block list per session layout, so
// that every record takes its own length and not the longest possible one.
//
// A `RecordImage` is a view of one image in a store; the first byte is the record length.
// An image that was never taken (a secondary image without a supplementary volume) reads
// as zero bytes.
//
// Results: take returns zeroed bytes; it throws std::bad_alloc when memory runs out, which
// the hierarchy scan reports as out of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kwb {

class RecordImage {
 public:
  RecordImage() = default;
  explicit RecordImage(std::uint8_t* bytes) : bytes_(bytes) {}

  std::uint8_t* data() { return bytes_; }
  const std::uint8_t* data() const { return bytes_ ? bytes_ : kAbsent; }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  std::uint8_t operator[](std::size_t i) const { return data()[i]; }
  bool present() const { return bytes_ != nullptr; }

 private:
  // What an image that was never taken reads as: long enough for any record offset.
  static constexpr std::uint8_t kAbsent[80] = {};
  std::uint8_t* bytes_ = nullptr;
};

class RecordStore {
 public:
  static constexpr std::size_t kBlockBytes = 64 * 1024;

  // `n` zeroed bytes (1 to kBlockBytes) that stay in place until clear().
  std::uint8_t* take(std::size_t n);
  // Frees every block; all images taken become invalid.
  void clear();

 private:
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::size_t used_ = kBlockBytes;  // bytes used of the last block
};

}  // namespace kwb
