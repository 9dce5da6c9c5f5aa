// Byte helpers of the recorder: big-endian fields of SCSI commands and parameter lists, the
// little-endian fields of the manager's request blocks, BCD digits and the BCD
// minute-second-frame addresses of cue sheets and TOC files.
//
// All helpers work on explicit byte spans; nothing depends on the host byte order.
#pragma once

#include <cstdint>

namespace zelk {

// Frames (sectors) of a disc address: 75 to the second, 4500 to the minute.
constexpr std::int32_t kFramesPerSecond = 75;
constexpr std::int32_t kFramesPerMinute = 60 * kFramesPerSecond;

// Big-endian stores of the low 16, 24 or 32 bits of `value` at `p` (2, 3 or 4 bytes).
void put_be16(std::uint8_t* p, std::uint32_t value);
void put_be24(std::uint8_t* p, std::uint32_t value);
void put_be32(std::uint8_t* p, std::uint32_t value);

// Big-endian loads of 2, 3 or 4 bytes at `p`.
std::uint16_t get_be16(const std::uint8_t* p);
std::uint32_t get_be24(const std::uint8_t* p);
std::uint32_t get_be32(const std::uint8_t* p);

// Little-endian store and load of 32 bits at `p` (the request blocks of the SCSI manager).
inline void put_le32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline std::uint32_t get_le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// BCD byte of `value` modulo 100: tens in the high nibble, units in the low nibble.
std::uint8_t to_bcd(std::uint32_t value);

// Value of a BCD byte: high nibble times 10 plus low nibble, without a range check
// (0xFF gives 165).
std::uint32_t from_bcd(std::uint8_t bcd);

// True when both nibbles of `bcd` are decimal digits.
bool is_bcd(std::uint8_t bcd);

// True when the three bytes at `msf` are a BCD address: all BCD digits, the seconds below 60
// and the frames below 75.
bool is_bcd_msf(const std::uint8_t* msf);

// Frame count of three BCD bytes minutes, seconds, frames at `msf`.
std::int32_t msf_to_frame(const std::uint8_t* msf);

// Stores `frame` as three BCD bytes minutes, seconds, frames at `msf`; the minutes are taken
// modulo 100. A negative frame is stored as 00:00:00.
void frame_to_msf(std::int32_t frame, std::uint8_t* msf);

}  // namespace zelk
