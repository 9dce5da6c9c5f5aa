/*
 * Compares the output of the layout writers with literal byte sequences, and checks get_clock by
 * reading back what put_clock wrote. SCR 16 and mux rate 3528 recur, so the pack header bytes of
 * one test appear again in the system header test. Sector buffers start zeroed, so a 0xFF found
 * there was stored by the writer.
 */
#include "mpeg/mux_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace kwb {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes clock_bytes(std::uint8_t prefix, std::uint64_t v) {
  Bytes b(5);
  put_clock(b.data(), prefix, v);
  return b;
}

TEST(MuxLayout, ClockFieldsHaveTheirPrefixAndMarkers) {
  // 16 = bits 14..0 only: 0010 000 1, 0x00, 0x01, 0x00, 16 << 1 | 1.
  EXPECT_EQ(clock_bytes(kPrefixPts, 16), (Bytes{0x21, 0x00, 0x01, 0x00, 0x21}));
  // 2^32 + 1 (the 33rd bit), as a DTS.
  EXPECT_EQ(clock_bytes(kPrefixDts, (std::uint64_t{1} << 32) + 1),
            (Bytes{0x19, 0x00, 0x01, 0x00, 0x03}));
  // 90000 = 0x15F90: bits 29..15 = 2, bits 14..0 = 0x5F90.
  EXPECT_EQ(clock_bytes(kPrefixPtsDts, 90000), (Bytes{0x31, 0x00, 0x05, 0xBF, 0x21}));
  // Zero and kClockMask are the ends of the range, with all value bits clear or set, so a lost bit
  // shows up.
  for (std::uint64_t v : {std::uint64_t{0}, std::uint64_t{123456789}, kClockMask}) {
    EXPECT_EQ(get_clock(clock_bytes(kPrefixPts, v).data()), v);
  }
}

TEST(MuxLayout, PackHeaderAtSeventyFiveSectorsASecond) {
  Bytes b(12);
  // 3528 = 27 * 128 + 72, so the rate bytes are 0x80, 0x1B and 72 << 1 | 1 = 0x91.
  put_pack_header(b.data(), 16, 3528);
  EXPECT_EQ(b, (Bytes{0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x21, 0x80, 0x1B, 0x91}));
}

TEST(MuxLayout, StdFieldsKeepAllThirteenBits) {
  Bytes b(2);
  put_std_field(b.data(), true, 46);
  EXPECT_EQ(b, (Bytes{0x60, 0x2E}));
  put_std_field(b.data(), false, 32);
  EXPECT_EQ(b, (Bytes{0x40, 0x20}));
  put_std_field(b.data(), true, 300);
  EXPECT_EQ(b, (Bytes{0x61, 0x2C}));
  // The largest size fills the five bits next to the scale bit, which must stay clear: 0x40 | 0x1F
  // = 0x5F.
  put_std_field(b.data(), false, 0x1FFF);
  EXPECT_EQ(b, (Bytes{0x5F, 0xFF}));
}

TEST(MuxLayout, SystemHeaderSectors) {
  Bytes v(kMuxUserData), a(kMuxUserData);
  put_system_header_sector(v.data(), true, 16, 3528, 0xE0, 46, true);
  put_system_header_sector(a.data(), false, 1216, 3528, 0xC0, 32, true);
  // The padding lengths near the end are 2297 - 6 = 0x08F3 here and 2277 - 6 = 0x08DF for audio.
  const Bytes videoStart = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x21, 0x80, 0x1B,
                            0x91, 0x00, 0x00, 0x01, 0xBB, 0x00, 0x09, 0x80, 0x1B, 0x91, 0x01,
                            0xE1, 0xFF, 0xE0, 0xE0, 0x2E, 0x00, 0x00, 0x01, 0xBE, 0x08, 0xF3,
                            0x0F};
  EXPECT_EQ(Bytes(v.begin(), v.begin() + 34), videoStart);
  // SCR 1216 = 0x4C0: bits 14..0 → 0x09, 0x81.
  const Bytes audioStart = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x09, 0x81, 0x80, 0x1B,
                            0x91, 0x00, 0x00, 0x01, 0xBB, 0x00, 0x09, 0x80, 0x1B, 0x91, 0x05,
                            0xE0, 0xFF, 0xC0, 0xC0, 0x20, 0x00, 0x00, 0x01, 0xBE, 0x08, 0xDF,
                            0x0F};
  EXPECT_EQ(Bytes(a.begin(), a.begin() + 34), audioStart);
  // For audio, indices 2304 to 2323 lie behind the padding packet, so the loop covers that extra
  // fill too.
  for (std::size_t i = 34; i < kMuxUserData; ++i) {
    ASSERT_EQ(v[i], 0xFF) << i;
    ASSERT_EQ(a[i], 0xFF) << i;
  }
}

TEST(MuxLayout, PaddingSectorFillsTheUserData) {
  Bytes b(kMuxUserData);
  put_padding_sector(b.data(), 16, 3528);
  // 2324 - 12 = 2312 bytes are left for the packet, so its length field is 2306 = 0x0902.
  EXPECT_EQ(Bytes(b.begin() + 12, b.begin() + 19), (Bytes{0x00, 0x00, 0x01, 0xBE, 0x09, 0x02, 0x0F}));
  for (std::size_t i = 19; i < kMuxUserData; ++i) ASSERT_EQ(b[i], 0xFF);
}

}  // namespace
}  // namespace kwb
