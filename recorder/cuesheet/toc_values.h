// Checks of the values of a TOC file's position lines, made before a line is converted, so
// that a value no disc can hold is refused instead of wrapped (a lead-out at FF:FF:FF would
// be taken for 67:47:15, a track FF would be written as a track).
//
//   byte 1, the track      00 (lead-in), AA (lead-out), or BCD 01 to 99
//   byte 2, the index      BCD 00 to 99 (lines of tracks 01 to 99)
//   bytes 5 to 7, start    BCD minutes, seconds below 60, frames below 75 (not in the
//                          lead-in line, where byte 6 is the disc type)
#pragma once

#include <cstdint>

#include "common/console.h"

namespace zelk {

enum PositionCheck : int {
  kPositionGood = 0,
  kBadTrackNumber = 1,
  kBadIndexNumber = 2,
  kBadStartTime = 3
};

// Checks the 8-byte position line at `line`.
PositionCheck check_position_values(const std::uint8_t* line);

// Prints on `messages` the refusal of `line`, line number `number`:
//   "bad track number [%02x] in line %d\n", "bad index number [%02x] in line %d\n" or
//   "bad start time [%02x:%02x:%02x] in line %d\n".
void report_position_values(const Channel& messages, PositionCheck problem,
                            const std::uint8_t* line, int number);

}  // namespace zelk
