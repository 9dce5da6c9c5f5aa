/*
 * Turns the TOC entries of each session into tracks and sessions placed in the interchange image,
 * and answers which track holds an LBA. Sessions have to be added in disc order, since track
 * numbers continue from the last track and track_at searches by ascending start.
 */
#include "interchange/track_model.h"

#include <algorithm>

namespace kwb {
namespace {

constexpr int kLastTrackNumber = 99;

// Index points after the first: in increasing order, inside the track, no repeats (a
// source of no sectors gives an index at the same place as the next).
void add_index(InterchangeTrack& t, std::int32_t lba) {
  // A dropped point leaves no hole: index numbers are positions in the vector, so later points
  // move up by one.
  if (lba <= t.indexes.back() || lba >= t.end) return;
  t.indexes.push_back(lba);
}

}  // namespace

int add_session(InterchangeDisc& disc, const TocTable& toc, std::int32_t start,
                std::int32_t leadOutSectors, std::uint8_t leadOutType) {
  std::vector<TocEntry> entries = toc.entries;
  // Folding changes the list, so it works on a copy and the caller's table stays as it was.
  fold_volume_toc_entries(entries);
  int number = disc.tracks.empty() ? 0 : disc.tracks.back().number;
  // Tracks gather here and reach the disc only after the loop, so the -1 return leaves the disc
  // untouched.
  std::vector<InterchangeTrack> tracks;
  const std::int32_t shift = toc.addressBase != 0 ? toc.addressBase - start : 0;
  for (const TocEntry& e : entries) {
    InterchangeTrack t;
    t.session = static_cast<int>(disc.sessions.size()) + 1;
    t.trackType = e.trackType;
    t.control = static_cast<std::uint8_t>(e.controlCode & 0x0F);
    t.start = start + e.beginLsn;
    t.end = start + e.endLsn + 1;
    t.shift = shift;
    if (t.end <= t.start) continue;  // an entry without sectors is no track
    const std::int32_t gap = e.trackType == kTrackCdda ? e.pause : e.pregap;
    std::int32_t first = e.indexes.empty() ? e.beginLsn + gap : e.indexes.front();
    // Keeps index 1 on a sector of the track even when the gap is as long as the track or longer.
    first = std::clamp(start + first, t.start, t.end - 1);
    t.indexes.push_back(first);
    for (std::size_t i = 1; i < e.indexes.size(); ++i) add_index(t, start + e.indexes[i]);
    if (++number > kLastTrackNumber) return -1;
    t.number = number;
    tracks.push_back(std::move(t));
  }
  InterchangeSession s;
  s.number = static_cast<int>(disc.sessions.size()) + 1;
  s.discType = toc.discType;
  s.leadOutType = leadOutType;
  s.start = start;
  s.leadOut = start + toc.leadOutLsn;
  s.leadOutSectors = leadOutSectors;
  s.shift = shift;
  s.firstTrack = disc.tracks.size();
  s.trackCount = tracks.size();
  disc.tracks.insert(disc.tracks.end(), tracks.begin(), tracks.end());
  disc.sessions.push_back(s);
  return 0;
}

const InterchangeTrack* track_at(const InterchangeDisc& disc, std::int32_t lba) {
  // Finds the first track starting after the LBA; the one before it is the only candidate, and its
  // end decides.
  auto it = std::upper_bound(disc.tracks.begin(), disc.tracks.end(), lba,
                             [](std::int32_t v, const InterchangeTrack& t) { return v < t.start; });
  if (it == disc.tracks.begin()) return nullptr;
  --it;
  return lba < it->end ? &*it : nullptr;
}

Msf msf_of(std::int32_t frames) {
  if (frames < 0) frames = 0;
  // 4650 frames are 62 seconds, giving 1 minute, 2 seconds, 0 frames.
  return Msf{frames / kFramesPerMinute, frames / kFramesPerSecond % kSecondsPerMinute,
             frames % kFramesPerSecond};
}

}  // namespace kwb
