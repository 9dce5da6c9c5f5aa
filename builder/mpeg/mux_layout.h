// Byte layouts of the MPEG-1 system stream (ISO 11172-1) that the multiplexer puts into
// its sectors: pack header, time stamps, STD buffer fields, system header, padding packets.
// Offsets are within the 2324 bytes of a sector's user data; fields are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/geometry.h"

namespace kwb {

constexpr std::size_t kMuxUserData = kForm2DataBytes;  // user data of a Form 2 sector
constexpr std::size_t kPackHeaderBytes = 12;

// 33-bit clock values wrap.
constexpr std::uint64_t kClockMask = (std::uint64_t{1} << 33) - 1;

// Time stamp prefixes (the four bits in front of the 33-bit value).
constexpr std::uint8_t kPrefixPts = 0x2;      // PTS alone
constexpr std::uint8_t kPrefixPtsDts = 0x3;   // PTS followed by a DTS
constexpr std::uint8_t kPrefixDts = 0x1;      // the DTS behind a PTS

// Five bytes of a 33-bit clock value with its 4-bit prefix and three marker bits (SCR, PTS,
// DTS): pppp vvv1, v15, v15 1 (bits 32..30, 29..15, 14..0).
void put_clock(std::uint8_t* dest, std::uint8_t prefix, std::uint64_t value);
// The value of five such bytes.
std::uint64_t get_clock(const std::uint8_t* src);

// Pack header at `dest`: 00 00 01 BA, the SCR (prefix 0010), mux_rate (22 bits between
// markers) in units of 50 bytes/s.
void put_pack_header(std::uint8_t* dest, std::uint64_t scr, std::uint32_t muxRate);

// Two bytes of an STD buffer field: 01, the scale bit, the 13-bit size.
void put_std_field(std::uint8_t* dest, bool scale1024, std::uint32_t size);

// A padding packet of `total` bytes (at least 7) at `dest`: 00 00 01 BE, its length
// (total - 6), 0x0F, then 0xFF.
void put_padding_packet(std::uint8_t* dest, std::size_t total);

// The 34-byte system header sector start of a video or audio stream at `dest`, then 0xFF up
// to the end of the user data. `csps`: constrained parameters.
void put_system_header_sector(std::uint8_t* dest, bool video, std::uint64_t scr,
                              std::uint32_t muxRate, std::uint8_t streamId, std::uint32_t bound,
                              bool csps);

// A whole padding sector: pack header, padding packet over the rest of the user data.
void put_padding_sector(std::uint8_t* dest, std::uint64_t scr, std::uint32_t muxRate);

// ISO 11172-1 end code 00 00 01 B9.
void put_end_code(std::uint8_t* dest);

}  // namespace kwb
