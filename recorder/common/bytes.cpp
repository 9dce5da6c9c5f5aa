/*
 * Builds and reads multi-byte fields by shifting single bytes, and packs decimal values into BCD
 * nibbles. The address functions rest on the BCD ones: frame_to_msf splits a count and encodes
 * each part, and msf_to_frame decodes the parts without checking them, which is what is_bcd_msf is
 * for.
 */
#include "common/bytes.h"

namespace zelk {

void put_be16(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value >> 8);
  p[1] = static_cast<std::uint8_t>(value);
}

void put_be24(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value >> 16);
  p[1] = static_cast<std::uint8_t>(value >> 8);
  p[2] = static_cast<std::uint8_t>(value);
}

void put_be32(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value >> 24);
  p[1] = static_cast<std::uint8_t>(value >> 16);
  p[2] = static_cast<std::uint8_t>(value >> 8);
  p[3] = static_cast<std::uint8_t>(value);
}

std::uint16_t get_be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t get_be24(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

std::uint32_t get_be32(const std::uint8_t* p) {
  // Each byte is widened before its shift, since 0x89 << 24 would overflow a promoted signed int.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

std::uint8_t to_bcd(std::uint32_t value) {
  const std::uint32_t v = value % 100;
  return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10));
}

std::uint32_t from_bcd(std::uint8_t bcd) { return (bcd >> 4) * 10u + (bcd & 0x0Fu); }

bool is_bcd(std::uint8_t bcd) { return (bcd >> 4) <= 9 && (bcd & 0x0F) <= 9; }

bool is_bcd_msf(const std::uint8_t* msf) {
  // Digits are checked first because from_bcd accepts any nibble: 0x4A would decode to 50 and pass
  // as seconds.
  return is_bcd(msf[0]) && is_bcd(msf[1]) && is_bcd(msf[2]) && from_bcd(msf[1]) < 60 &&
         from_bcd(msf[2]) < 75;
}

std::int32_t msf_to_frame(const std::uint8_t* msf) {
  return static_cast<std::int32_t>(from_bcd(msf[0])) * kFramesPerMinute +
         static_cast<std::int32_t>(from_bcd(msf[1])) * kFramesPerSecond +
         static_cast<std::int32_t>(from_bcd(msf[2]));
}

void frame_to_msf(std::int32_t frame, std::uint8_t* msf) {
  const std::uint32_t f = frame < 0 ? 0u : static_cast<std::uint32_t>(frame);
  // Frame 4575 gives 4575 / 4500 = 1, 61 % 60 = 1 and 4575 % 75 = 0, stored as 01 01 00.
  msf[0] = to_bcd(f / kFramesPerMinute);
  msf[1] = to_bcd((f / kFramesPerSecond) % 60);
  msf[2] = to_bcd(f % kFramesPerSecond);
}

}  // namespace zelk
