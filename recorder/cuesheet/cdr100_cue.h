// The cue sheet that the Yamaha CDR100 receives before the first sector: 8-byte lines for the
// catalog (a pair), the lead-in, each track's ISRC (a pair) and index points, and the lead-out.
//
// Position lines: byte 0 control nibble << 4 | 1, byte 1 track (BCD; 0x00 lead-in, 0xAA
// lead-out), byte 2 index number as a binary byte (the lead-out 0x01), byte 3 CDR100 mode
// byte, byte 4 flags (the write run puts the transfer form into track lines), bytes 5 to 7
// start as BCD minutes, seconds, frames (the lead-in 00:00:00).
// Catalog pair: 0x02, digits 1 to 7; 0x02, digits 8 to 13, 0x00 (ASCII digits).
// ISRC pair: 0x03, track, characters 1 to 6; 0x03, track, characters 7 to 12 (ASCII).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cuesheet/disc.h"
#include "common/console.h"

namespace zelk {

// CDR100 mode bytes.
constexpr std::uint8_t kModeCdda = 0;

// Disc type of a CD-I disc (byte 6 of the lead-in line).
constexpr std::uint8_t kDiscTypeCdi = 0x10;

struct Cdr100Form {
  std::uint8_t mode;   // CDR100 mode byte
  std::uint8_t flags;  // flags byte
  bool accepted;       // false for a data form the CDR100 cue sheet cannot carry
};

// Mode and flags bytes of an intermediate data form code: 0x01 CD-DA (mode 0), 0x14 mode 2,
// 0x1B mode 3, 0x27 mode 4 on a CD-I disc and mode 5 otherwise. 0x0B, and any other code, is
// refused with mode 0.
Cdr100Form cdr100_data_form(std::uint8_t discType, std::uint8_t form);

// True when the disc carries a catalog line of 13 digits.
bool catalog_is_valid(const Disc& d);

// True when the track carries an ISRC of five digits or capital letters and seven digits.
bool isrc_is_valid(const Track& t);

// Writes the CDR100 cue sheet of `d` into `buffer`, which is cleared to `capacity` bytes
// first. A track whose first index is index 1 gets an index 0 line of the same start and
// form in front of it. Returns the cue sheet length in bytes; 0 when it does not fit into
// `capacity` (silently), when a track's data form is refused ("Bad data form [%02x]" on
// `messages`), or when `buffer` is null ("cuesheet: cue_build_cdr100: no cue sheet buffer"
// on `messages`).
std::size_t cue_build_cdr100(const Disc& d, std::uint8_t* buffer, std::size_t capacity,
                             const Channel& messages);

}  // namespace zelk
