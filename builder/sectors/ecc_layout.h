// Layout of the product code in a raw 2352-byte sector, shared by the implementations of
// the P and Q parity (internal to the sectors folder).
//
// The area is bytes 12..2247: 1118 words of two bytes in 26 rows of 43 words. P code
// words are the 43 columns of rows 0..23 with their parity in rows 24 and 25; Q code words
// are the 26 diagonals of rows 0..25, word i of diagonal d in row (d + i) mod 26, column i.
#pragma once

#include <cstddef>

namespace kwb::ecc_layout {

constexpr std::size_t kAreaStart = 12;
constexpr std::size_t kRowBytes = 86;
constexpr int kRows = 26;
constexpr int kColumns = 43;
constexpr std::size_t kAreaBytes = kRows * kRowBytes;  // 2236
constexpr std::size_t kPParity0 = 2076;                // rows 24 and 25 of the area
constexpr std::size_t kPParity1 = 2162;
constexpr std::size_t kQParity0 = 2248;
constexpr std::size_t kQParity1 = 2300;

}  // namespace kwb::ecc_layout
