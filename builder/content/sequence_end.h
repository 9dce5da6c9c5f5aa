// The MPEG video sequence end code (00 00 01 B7): the code that ends an MPEG_VIDEO source.
// The file writer measures such a source up to its first end code and writes the code
// again in the source's trailer; the video stream check stops its scan at it.
//
// Results: find_sequence_end gives a byte offset, or -1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kwb {

constexpr std::uint8_t kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};

// Offset of the first whole end code in `data[0, n)`, or -1 (also when n < 4).
inline long find_sequence_end(const std::uint8_t* data, std::size_t n) {
  if (n < 4) return -1;
  for (std::size_t i = 0; i + 4 <= n; ++i) {
    if (data[i] == kSequenceEnd[0] && data[i + 1] == kSequenceEnd[1] &&
        data[i + 2] == kSequenceEnd[2] && data[i + 3] == kSequenceEnd[3]) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

}  // namespace kwb
