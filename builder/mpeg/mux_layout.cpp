/*
 * Lays out fixed MPEG-1 system stream byte patterns in memory that the caller supplies. The field
 * writers build on each other: put_clock fills the SCR of a pack header, and both sector writers
 * start with a pack header and go on to a padding packet. No buffer size is passed, so a sector
 * writer needs kMuxUserData bytes at `dest`.
 */
#include "mpeg/mux_layout.h"

#include <cstring>

namespace kwb {

void put_clock(std::uint8_t* dest, std::uint8_t prefix, std::uint64_t value) {
  value &= kClockMask;
  // Shifting by 29 instead of 30 puts bits 32..30 into bits 3..1 and leaves bit 0 for the marker.
  dest[0] = static_cast<std::uint8_t>((prefix << 4) | ((value >> 29) & 0x0E) | 1);
  dest[1] = static_cast<std::uint8_t>(value >> 22);
  dest[2] = static_cast<std::uint8_t>(((value >> 14) & 0xFE) | 1);
  dest[3] = static_cast<std::uint8_t>(value >> 7);
  dest[4] = static_cast<std::uint8_t>(((value << 1) & 0xFE) | 1);
}

std::uint64_t get_clock(const std::uint8_t* src) {
  // Prefix and markers are masked or shifted out without being checked.
  return (std::uint64_t{src[0] & 0x0Eu} << 29) | (std::uint64_t{src[1]} << 22) |
         (std::uint64_t{src[2] & 0xFEu} << 14) | (std::uint64_t{src[3]} << 7) |
         (std::uint64_t{src[4]} >> 1);
}

void put_pack_header(std::uint8_t* dest, std::uint64_t scr, std::uint32_t muxRate) {
  dest[0] = 0x00;
  dest[1] = 0x00;
  dest[2] = 0x01;
  dest[3] = 0xBA;
  put_clock(dest + 4, kPrefixPts, scr);
  muxRate &= 0x3FFFFF;
  dest[9] = static_cast<std::uint8_t>(0x80 | (muxRate >> 15));
  dest[10] = static_cast<std::uint8_t>(muxRate >> 7);
  dest[11] = static_cast<std::uint8_t>(((muxRate << 1) & 0xFE) | 1);
}

void put_std_field(std::uint8_t* dest, bool scale1024, std::uint32_t size) {
  // Without the mask, bit 13 of a larger value would land on the scale bit.
  size &= 0x1FFF;
  dest[0] = static_cast<std::uint8_t>(0x40 | (scale1024 ? 0x20 : 0x00) | (size >> 8));
  dest[1] = static_cast<std::uint8_t>(size);
}

void put_padding_packet(std::uint8_t* dest, std::size_t total) {
  // The length leaves out the start code and itself; with a total below 7 the unsigned fill count
  // further down would wrap.
  const std::size_t length = total - 6;
  dest[0] = 0x00;
  dest[1] = 0x00;
  dest[2] = 0x01;
  dest[3] = 0xBE;
  dest[4] = static_cast<std::uint8_t>(length >> 8);
  dest[5] = static_cast<std::uint8_t>(length);
  dest[6] = 0x0F;
  std::memset(dest + 7, 0xFF, total - 7);
}

void put_system_header_sector(std::uint8_t* dest, bool video, std::uint64_t scr,
                              std::uint32_t muxRate, std::uint8_t streamId, std::uint32_t bound,
                              bool csps) {
  put_pack_header(dest, scr, muxRate);
  static constexpr std::uint8_t kSystemHeader[6] = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x09};
  std::memcpy(dest + 12, kSystemHeader, sizeof kSystemHeader);
  // The rate bound is the mux rate, between markers.
  const std::uint32_t rate = muxRate & 0x3FFFFF;
  dest[18] = static_cast<std::uint8_t>(0x80 | (rate >> 15));
  dest[19] = static_cast<std::uint8_t>(rate >> 7);
  dest[20] = static_cast<std::uint8_t>(((rate << 1) & 0xFE) | 1);
  // The audio bound sits above two flag bits, so 0x04 stands for one audio stream; the next byte
  // has the video bound in its low five bits.
  dest[21] = static_cast<std::uint8_t>((video ? 0x00 : 0x04) | (csps ? 1 : 0));
  dest[22] = video ? 0xE1 : 0xE0;
  dest[23] = 0xFF;
  dest[24] = streamId;
  put_std_field(dest + 25, video, bound);
  dest[25] = static_cast<std::uint8_t>(dest[25] | 0x80);  // '11' in front of a stream's bound
  // The padding packet runs to the end of a video packet or of an audio packet's 2304 bytes.
  put_padding_packet(dest + 27, video ? 2297 : 2277);
  // An audio padding packet ends at 27 + 2277 = 2304, so this also fills the 20 bytes behind it.
  std::memset(dest + 34, 0xFF, kMuxUserData - 34);
}

void put_padding_sector(std::uint8_t* dest, std::uint64_t scr, std::uint32_t muxRate) {
  put_pack_header(dest, scr, muxRate);
  put_padding_packet(dest + kPackHeaderBytes, kMuxUserData - kPackHeaderBytes);
}

void put_end_code(std::uint8_t* dest) {
  dest[0] = 0x00;
  dest[1] = 0x00;
  dest[2] = 0x01;
  dest[3] = 0xB9;
}

}  // namespace kwb
