// The geometry of a compact disc as the builder writes it: time units, sector and record
// sizes, the session pregap and the addressable range. Every module takes these values
// from here, so none of them can drift.
//
// Units: frames (a frame is one sector, 1/75 second of playing time), LSNs (logical sector
// numbers, 0 at the session's first sector after its pregap) and bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kwb {

// Time: a minute of 60 seconds of 75 frames.
constexpr std::int32_t kFramesPerSecond = 75;
constexpr std::int32_t kSecondsPerMinute = 60;
constexpr std::int32_t kFramesPerMinute = kSecondsPerMinute * kFramesPerSecond;  // 4500

// The two seconds in front of LSN 0 of every session (frames 00:00:00 to 00:01:74): a
// sector header's address is its LSN plus these frames.
constexpr std::int32_t kPregapFrames = 2 * kFramesPerSecond;  // 150

// A recorded disc of several sessions: behind a session's program area lies its lead-out
// (90 seconds after the first session, 30 after a later one), then the next session's
// lead-in (60 seconds) and its pregap. With absolute session addresses a later session's
// LSN 0 lies there.
constexpr std::int32_t kFirstLeadOutFrames = 90 * kFramesPerSecond;  // 6750
constexpr std::int32_t kLaterLeadOutFrames = 30 * kFramesPerSecond;  // 2250
constexpr std::int32_t kLeadInFrames = 60 * kFramesPerSecond;        // 4500

// The absolute LSN of the next session's LSN 0, behind the session whose LSN 0 lies at the
// absolute `start` and whose lead-out begins at its own LSN `leadOutLsn`; `first`: that
// session is the disc's first. Session 2 begins 11,400 sectors after session 1's lead-out.
constexpr std::int32_t next_session_start(std::int32_t start, std::int32_t leadOutLsn,
                                          bool first) {
  return start + leadOutLsn + (first ? kFirstLeadOutFrames : kLaterLeadOutFrames) +
         kLeadInFrames + kPregapFrames;
}

// Sectors the sector writers can address: LSN 0 to 364499 (minutes 0 to 80 of the LSN).
constexpr std::int64_t kDiscSectors = 81 * std::int64_t{kFramesPerMinute};

// A raw sector: data sectors (sync, header, the mode's layout) and CD-DA audio.
constexpr std::size_t kSectorBytes = 2352;
constexpr std::size_t kSyncBytes = 12;    // 00, FF x 10, 00
constexpr std::size_t kHeaderBytes = 4;   // minute, second, frame (BCD), mode
constexpr std::size_t kSubcodeBytes = 98;  // subcode of one CD-DA sector
// A CD-DA record of the disc image: the audio, then its subcode.
constexpr std::size_t kCddaRecordBytes = kSectorBytes + kSubcodeBytes;  // 2450

// User data of one sector.
constexpr std::uint32_t kUserDataBytes = 2048;   // Mode 1 and Mode 2 Form 1
constexpr std::uint32_t kForm2DataBytes = 2324;  // Mode 2 Form 2
// Mode 0, and Mode 2 without the XA forms: everything behind the header.
constexpr std::uint32_t kMode0DataBytes = kSectorBytes - kSyncBytes - kHeaderBytes;  // 2336

// The ISO 9660 logical block: the user data of one Mode 1 or Form 1 sector.
constexpr std::size_t kLogicalBlockBytes = kUserDataBytes;

}  // namespace kwb
