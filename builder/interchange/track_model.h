// The disc as the interchange files describe it: every track of every session with its index
// points, its kind and its Q-channel control bits, placed in the interchange image (the file
// of 2352-byte records that starts at LSN 0 of the first session).
//
// Units: every position is a record number of the interchange image ("LBA"); for a disc of
// one session it equals the LSN. A session's records follow those of the session before it,
// without its 150 pregap sectors and without its lead-out sectors. Frames (MSF) are
// LBA + 150, 75 to the second. With absolute session addresses a later session lies on the
// disc behind gaps that the image leaves out (the lead-out, the next lead-in and pregap):
// its address on the disc is its LBA plus its `shift`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "layout/toc_rel.h"
#include "script/disc.h"

namespace kwb {

// Q-channel control bits (the low nibble of a TOC entry's control code).
constexpr std::uint8_t kQPreemphasis = 0x1;
constexpr std::uint8_t kQCopyPermitted = 0x2;
constexpr std::uint8_t kQData = 0x4;
constexpr std::uint8_t kQFourChannels = 0x8;

struct InterchangeTrack {
  int number = 0;                     // on the whole disc, from 1
  int session = 0;                    // from 1
  std::uint8_t trackType = 0;         // TrackType: CD-DA, MODE0, MODE1, MODE2
  std::uint8_t control = 0;           // Q-channel control bits
  std::int32_t start = 0;             // first LBA: index 0 when the track has a pregap
  std::vector<std::int32_t> indexes;  // LBAs of index 1, 2, ... in increasing order; never empty
  std::int32_t end = 0;               // LBA after the track's last sector
  std::int32_t shift = 0;             // its session's: disc address = LBA + shift
  bool has_pregap() const { return start < indexes.front(); }
};

struct InterchangeSession {
  int number = 0;                 // from 1
  DiscType discType = kDiscCdrom;
  std::uint8_t leadOutType = 0;   // TrackType of the lead-out sectors
  std::int32_t start = 0;         // LBA of the session's LSN 0
  std::int32_t leadOut = 0;       // LBA at which its lead-out would begin
  std::int32_t leadOutSectors = 0;  // lead-out sectors the disc image holds (not in the files)
  // The disc address of an LBA of the session is LBA + shift: 0 unless the session lies at
  // its absolute place behind gaps that the image leaves out.
  std::int32_t shift = 0;
  std::size_t firstTrack = 0;     // index into InterchangeDisc::tracks
  std::size_t trackCount = 0;
};

struct InterchangeDisc {
  std::string catalogNo;  // 13 digits, or empty
  std::vector<InterchangeTrack> tracks;
  std::vector<InterchangeSession> sessions;
  std::int32_t records() const { return sessions.empty() ? 0 : sessions.back().leadOut; }
  // A later session lies at its absolute place (SessionAddressing ABSOLUTE).
  bool absolute() const { return sessions.size() > 1 && sessions.back().shift != 0; }
};

// Appends a session from its TOC table as the build left it at the session's end (entries
// not yet folded), placed at LBA `start`, with `leadOutSectors` lead-out sectors in the
// disc image; the table's addressBase is where its LSN 0 lies on the disc (0: at `start`,
// the image's own place). Tracks are numbered on from the previous session's last. Returns 0, or -1
// when the disc would get more than 99 tracks (nothing is added then).
int add_session(InterchangeDisc& disc, const TocTable& toc, std::int32_t start,
                std::int32_t leadOutSectors, std::uint8_t leadOutType);

// The track that holds `lba`, or null.
const InterchangeTrack* track_at(const InterchangeDisc& disc, std::int32_t lba);

// Minutes, seconds and frames of a frame count (75 frames to the second).
struct Msf {
  int minutes = 0;
  int seconds = 0;
  int frames = 0;
};
Msf msf_of(std::int32_t frames);

}  // namespace kwb
