/*
 * Runs small TOC files through toc_to_cue and checks the returned length, the converted bytes and
 * the exact message text. The convert helper gathers all three into one Converted value, so that a
 * test can check that a failure reports itself once and a success stays silent. ISRC decoding is
 * compared with a packer and a character rule written out here, separately from the code under
 * test.
 */
#include "cuesheet/toc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/capture.h"
#include "cuesheet/lines.h"
#include "testsupport/tocfile.h"

namespace zelk {
namespace {

using zelktest::bytes;
using zelktest::Bytes;

struct Converted {
  std::size_t result;
  Bytes output;  // the result bytes at the start of the buffer
  std::string messages;
};

// The conversion works in place, so the file is copied into a buffer of its own, exactly as long
// as the file. The capacity is passed separately and can be set below the file length to provoke
// the size errors.
Converted convert(const Bytes& toc, std::size_t capacity = kCueBufferSize) {
  std::vector<std::uint8_t> buffer(toc.begin(), toc.end());
  zelktest::Capture messages;
  const std::size_t n = toc_to_cue(buffer.data(), buffer.size(), capacity, messages.get());
  // Only the result bytes are kept, so the output is empty after a failure.
  return {n, Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n)),
          messages.text()};
}

// Bytes 4 to 7 of an ISRC line holding five 6-bit codes, packed bit by bit from the top.
std::vector<int> pack_codes_bitwise(const int (&codes)[5]) {
  std::uint32_t word = 0;
  int used = 0;
  for (int code : codes) {
    for (int bit = 5; bit >= 0; --bit) {
      // The top bit of the first code goes to bit 31. Five codes use 30 bits, which leaves bits 1
      // and 0 at zero.
      word |= static_cast<std::uint32_t>((code >> bit) & 1) << (31 - used);
      ++used;
    }
  }
  return {static_cast<int>(word >> 24), static_cast<int>((word >> 16) & 0xFF),
          static_cast<int>((word >> 8) & 0xFF), static_cast<int>(word & 0xFF)};
}

TEST(TocToCue, RefusedFilesNameTheirLine) {
  struct Case {
    const char* what;
    Bytes toc;
    std::size_t capacity;
    std::string message;
  } cases[] = {
      {"12 bytes", Bytes(12, '\1'), kCueBufferSize, "Cue sheet size error\n"},
      {"data form 5", zelktest::lead_in(0x01, 0, 0) + zelktest::position(0x01, 1, 1, 5, 0, 0, 0),
       kCueBufferSize, "unknown data form in line 1\n"},
      {"ISRC as the last 8 bytes",
       zelktest::filler(2) + zelktest::position(0x01, 1, 1, 0, 0, 2, 0) +
           bytes({0x03, 0x01, 0, 0, 0, 0, 0, 0}),
       kCueBufferSize, "ISRC length error in line 3\n"},
      {"disc info of 0x0C bytes", bytes({0x0F, 0, 0x00, 0x0C, 0, 0, 0, 0}) + zelktest::filler(1),
       kCueBufferSize, "Disc Info error in line 0\n"},
      {"disc info of 0 bytes", zelktest::filler(1) + bytes({0x0F, 0, 0, 0, 0, 0, 0, 0}),
       kCueBufferSize, "Disc Info error in line 1\n"},
      {"disc info past the end", zelktest::filler(3) + bytes({0x0F, 0, 0x10, 0x08, 0, 0, 0, 0}),
       kCueBufferSize, "Disc Info length error in line 3\n"},
      {"line type 4", zelktest::filler(1) + bytes({0x04, 0, 0, 0, 0, 0, 0, 0}), kCueBufferSize,
       "unknown line type in line 1\n"},
      {"line type 14", bytes({0x4E, 1, 1, 0, 0, 0, 0, 0}), kCueBufferSize,
       "unknown line type in line 0\n"},
      {"position line beyond the capacity",
       zelktest::position(0x01, 1, 1, 0, 0, 0, 0) + zelktest::position(0x01, 1, 2, 0, 0, 9, 0), 15,
       "Cue sheet too large\n"},
      {"catalog beyond the capacity", zelktest::catalog({0, 0, 0, 0, 0, 0, 0}), 7,
       "Cue sheet too large\n"},
      {"ISRC beyond the capacity", zelktest::isrc(1, {0, 0, 0, 0}, {0, 0, 0, 0}), 8,
       "Cue sheet too large\n"},
      {"disc info beyond the capacity", bytes({0x0F, 0, 0x10, 0, 0, 0, 0, 0}) + zelktest::filler(1),
       15, "Cue sheet too large\n"},
  };
  for (const Case& c : cases) {
    const Converted r = convert(c.toc, c.capacity);
    EXPECT_EQ(r.result, 0u) << c.what;
    // The whole text is compared, so a second message would fail as well.
    EXPECT_EQ(r.messages, c.message) << c.what;
  }
}

// A result of 0 stands for failure and for nothing to carry over alike; only the absence of a
// message tells a caller which one it was.
TEST(TocToCue, FilesWithNothingToCarryGiveZeroSilently) {
  for (const Bytes& toc : {Bytes(), zelktest::filler(3)}) {
    const Converted r = convert(toc);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.messages, "");
  }
}

// The five track lines go through forms 0 to 4 in turn. The second half of the disc information
// starts with byte 5, which would be refused as an unknown type if it were read as a line, so the
// block has to be carried as one piece of 16 bytes.
TEST(TocToCue, CarriesLinesInFileOrderWithIntermediateCodes) {
  const Bytes toc = zelktest::catalog({0x49, 0x01, 0x23, 0x45, 0x67, 0x89, 0x40}) +
                    zelktest::filler(1) + zelktest::lead_in(0x41, 2, 0x10) +
                    zelktest::position(0x41, 0x01, 0x01, 0, 0x00, 0x02, 0x00) +
                    zelktest::position(0x01, 0x02, 0x01, 1, 0x01, 0x00, 0x00) +
                    zelktest::position(0x01, 0x03, 0x01, 2, 0x02, 0x00, 0x00) +
                    zelktest::position(0x01, 0x04, 0x01, 3, 0x03, 0x00, 0x00) +
                    zelktest::position(0x01, 0x05, 0x01, 4, 0x04, 0x00, 0x00) +
                    bytes({0x0F, 0xEE, 0x00, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) +
                    zelktest::lead_out(0x01, 0, 0x05, 0x00, 0x00);
  const Converted r = convert(toc);
  // Differs from the input in two ways: the filler line is gone, and byte 3 of each position line
  // holds the intermediate code. The lead-in goes from form 2 to 0x14, and its disc type 0x10 in
  // byte 6 stays.
  const Bytes expected = bytes({0x02, 0x49, 0x01, 0x23, 0x45, 0x67, 0x89, 0x40,  // catalog
                                0x41, 0x00, 0x00, 0x14, 0x00, 0x00, 0x10, 0x00,  // lead-in
                                0x41, 0x01, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00,  // form 0
                                0x01, 0x02, 0x01, 0x0B, 0x00, 0x01, 0x00, 0x00,  // form 1
                                0x01, 0x03, 0x01, 0x14, 0x00, 0x02, 0x00, 0x00,  // form 2
                                0x01, 0x04, 0x01, 0x1B, 0x00, 0x03, 0x00, 0x00,  // form 3
                                0x01, 0x05, 0x01, 0x27, 0x00, 0x04, 0x00, 0x00,  // form 4
                                0x0F, 0xEE, 0x00, 0x10, 1,    2,    3,    4,     // disc info
                                5,    6,    7,    8,    9,    10,   11,   12,
                                0x01, 0xAA, 0x01, 0x01, 0x00, 0x05, 0x00, 0x00});  // lead-out
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(r.result, expected.size());
  EXPECT_EQ(r.output, expected);
}

TEST(TocToCue, DecodesIsrcCharacters) {
  // Codes 17 to 21 (A to E) packed into bytes 4 to 7.
  EXPECT_EQ(pack_codes_bitwise({17, 18, 19, 20, 21}), (std::vector<int>{0x45, 0x24, 0xD4, 0x54}));
  const Converted r = convert(zelktest::isrc(0x07, {0x45, 0x24, 0xD4, 0x54}, {0x94, 0, 0, 0x10}));
  EXPECT_EQ(r.output,
            bytes({0x03, 0x07, 0x00, 'A', 'B', 'C', 'D', 'E', 0, 0, 0, 0, 0x94, 0, 0, 0x10}));
  EXPECT_EQ(r.messages, "");

  // Every code in every position, against the character definition.
  for (int code = 0; code < 64; ++code) {
    // As `code` runs from 0 to 63, the offsets modulo 64 bring each value once to each of the five
    // positions. The five codes of one file always differ from each other.
    const int codes[5] = {code, (code + 13) % 64, (code + 29) % 64, (code + 42) % 64,
                          (code + 51) % 64};
    const std::vector<int> p = pack_codes_bitwise(codes);
    const Converted c = convert(zelktest::isrc(1, {p[0], p[1], p[2], p[3]}, {0, 0, 0, 0}));
    // Fatal, because the loop below indexes bytes 3 to 7 of the output, which is empty after a
    // failed conversion.
    ASSERT_EQ(c.output.size(), 16u);
    for (int j = 0; j < 5; ++j) {
      const int k = codes[j];
      const char want = k <= 9                 ? static_cast<char>('0' + k)
                        : (k >= 17 && k <= 42) ? static_cast<char>('A' + k - 17)
                                               : '0';
      EXPECT_EQ(c.output[static_cast<std::size_t>(3 + j)], want) << code << " " << j;
    }
  }
}

}  // namespace
}  // namespace zelk
