/*
 * Checks the byte helpers against literal byte patterns and against separately written arithmetic,
 * so that a store and a load with the same mistake cannot hide each other. The BCD checks cover
 * all byte values, and the address tests concentrate on the edges of seconds, minutes and the
 * two-digit minute field.
 */
#include "common/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zelk {
namespace {

TEST(Bytes, BigEndianFieldsRoundTrip) {
  std::uint8_t b[4] = {};
  put_be16(b, 0x1234);
  EXPECT_EQ(std::vector<std::uint8_t>(b, b + 2), (std::vector<std::uint8_t>{0x12, 0x34}));
  EXPECT_EQ(get_be16(b), 0x1234);
  put_be24(b, 0xABCDEF);
  EXPECT_EQ(std::vector<std::uint8_t>(b, b + 3), (std::vector<std::uint8_t>{0xAB, 0xCD, 0xEF}));
  EXPECT_EQ(get_be24(b), 0xABCDEFu);
  put_be32(b, 0x89ABCDEF);
  EXPECT_EQ(std::vector<std::uint8_t>(b, b + 4),
            (std::vector<std::uint8_t>{0x89, 0xAB, 0xCD, 0xEF}));
  EXPECT_EQ(get_be32(b), 0x89ABCDEFu);
  // Only the low bits of a wider value are stored.
  put_be16(b, 0x12345678);
  EXPECT_EQ(get_be16(b), 0x5678);
}

TEST(Bytes, Bcd) {
  struct Case {
    std::uint32_t value;
    std::uint8_t bcd;
  } cases[] = {{0, 0x00}, {9, 0x09}, {10, 0x10}, {59, 0x59}, {99, 0x99}, {100, 0x00}, {112, 0x12}};
  for (const Case& c : cases) EXPECT_EQ(to_bcd(c.value), c.bcd) << c.value;
  EXPECT_EQ(from_bcd(0x47), 47u);
  EXPECT_EQ(from_bcd(0x0C), 12u);  // no range check
  EXPECT_EQ(from_bcd(0xFF), 165u);
}

TEST(Bytes, BcdChecks) {
  for (int v = 0; v < 256; ++v) {
    const auto b = static_cast<std::uint8_t>(v);
    EXPECT_EQ(is_bcd(b), (v >> 4) < 10 && (v & 15) < 10) << v;
  }
  // 99:59:74 is the largest valid address. The bad cases go one past a limit (second 60, frame 75)
  // or hold a nibble above 9.
  struct Case {
    std::uint8_t msf[3];
    bool good;
  } cases[] = {
      {{0x00, 0x00, 0x00}, true},  {{0x99, 0x59, 0x74}, true},  {{0x74, 0x00, 0x00}, true},
      {{0x00, 0x60, 0x00}, false}, {{0x00, 0x00, 0x75}, false}, {{0xFF, 0xFF, 0xFF}, false},
      {{0x0A, 0x00, 0x00}, false}, {{0x00, 0x5A, 0x00}, false}, {{0x00, 0x00, 0x7F}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_bcd_msf(c.msf), c.good) << int{c.msf[0]};
}

TEST(Bytes, MsfMatchesTheFrameDefinition) {
  // The counts lie on both sides of the second and minute edges; 449999 is 99:59:74, the last one
  // that survives the round trip.
  for (std::int32_t frame : {0, 1, 74, 75, 150, 4499, 4500, 18000, 449999}) {
    std::uint8_t msf[3];
    frame_to_msf(frame, msf);
    const int m = frame / 4500, s = (frame / 75) % 60, f = frame % 75;
    EXPECT_EQ(msf[0], ((m / 10) << 4) | (m % 10)) << frame;
    EXPECT_EQ(msf[1], ((s / 10) << 4) | (s % 10)) << frame;
    EXPECT_EQ(msf[2], ((f / 10) << 4) | (f % 10)) << frame;
    EXPECT_EQ(msf_to_frame(msf), frame);
  }
  const std::uint8_t fourMinutes[3] = {0x04, 0x00, 0x00};
  EXPECT_EQ(msf_to_frame(fourMinutes), 18000);
  // Nonzero start values show that the call itself writes the zeros.
  std::uint8_t msf[3] = {1, 2, 3};
  frame_to_msf(-5, msf);
  EXPECT_EQ(msf[0] | msf[1] | msf[2], 0);
  // 450075 / 4500 is 100, stored as 00, and 6001 % 60 leaves second 1.
  frame_to_msf(100 * 4500 + 75, msf);  // minutes beyond 99 wrap
  EXPECT_EQ(msf[0], 0x00);
  EXPECT_EQ(msf[1], 0x01);
}

}  // namespace
}  // namespace zelk
