// The builder's byte helpers: little-endian, big-endian and both-byte-order (ISO 9660)
// numbers and binary-coded decimal, written into and read from byte spans at explicit
// offsets. Every on-disc record (volume structures, sector headers, subcode, interchange
// files) is filled through these; no record is ever a packed host structure. They are
// inline and constexpr, for the per-sector code.
//
// Results: none for the writers, which cannot fail (the caller gives spans large enough);
// the readers give the number.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kwb {

constexpr void put_le16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

constexpr void put_be16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

constexpr void put_le32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

constexpr void put_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Both-byte-order 16-bit number: 4 bytes, little-endian then big-endian.
constexpr void put_both16(std::uint8_t* p, std::uint16_t v) {
  put_le16(p, v);
  put_be16(p + 2, v);
}

// Both-byte-order 32-bit number: 8 bytes, little-endian then big-endian.
constexpr void put_both32(std::uint8_t* p, std::uint32_t v) {
  put_le32(p, v);
  put_be32(p + 4, v);
}

constexpr std::uint16_t get_le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr std::uint32_t get_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint16_t get_be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

constexpr std::uint32_t get_be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// BCD of 0..99 (tens digit in the high nibble); a value outside gives 0x00.
constexpr std::uint8_t to_bcd(int value) {
  if (value < 0 || value >= 100) return 0x00;
  return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10));
}

// The number of a BCD byte: high nibble tens, low nibble units (not checked to be digits).
constexpr int from_bcd(std::uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

}  // namespace kwb
