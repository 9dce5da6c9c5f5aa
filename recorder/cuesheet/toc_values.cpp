/*
 * Checks the BCD fields of a position line in the order track, index, start, and puts the first
 * failure into words. The message shows the raw bytes in hex, since they may not be decimal
 * digits.
 */
#include "cuesheet/toc_values.h"

#include "common/bytes.h"
#include "cuesheet/lines.h"

namespace zelk {

PositionCheck check_position_values(const std::uint8_t* line) {
  const std::uint8_t track = line[kPosTrack];
  // The start field of a lead-in line is not an address, as its byte 6 holds the disc type.
  if (track == kLeadInTrack) return kPositionGood;
  // 0xAA is not BCD, so the lead-out skips the digit checks, but its start must still be valid.
  if (track != kLeadOutTrack) {
    if (!is_bcd(track)) return kBadTrackNumber;
    if (!is_bcd(line[kPosIndex])) return kBadIndexNumber;
  }
  return is_bcd_msf(line + kPosMsf) ? kPositionGood : kBadStartTime;
}

void report_position_values(const Channel& messages, PositionCheck problem,
                            const std::uint8_t* line, int number) {
  switch (problem) {
    case kBadTrackNumber:
      print(messages, "bad track number [%02x] in line %d\n", line[kPosTrack], number);
      return;
    case kBadIndexNumber:
      print(messages, "bad index number [%02x] in line %d\n", line[kPosIndex], number);
      return;
    case kBadStartTime:
      print(messages, "bad start time [%02x:%02x:%02x] in line %d\n", line[kPosMsf],
            line[kPosMsf + 1], line[kPosMsf + 2], number);
      return;
    case kPositionGood:
      return;
  }
}

}  // namespace zelk
