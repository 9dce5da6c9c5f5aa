/*
 * Builds the text of a .ccd in memory from the finished disc model; nothing is written to disk
 * here. make_ccd walks the sessions once and collects their TOC points as Entry values, since the
 * [Disc] section must state their count before the first is printed. It then prints the header
 * sections, the entries and the tracks in that order. Each position taken from the model has the
 * shift of its session or track added on the way out.
 */
#include "interchange/clonecd.h"

#include "base/geometry.h"
#include "interchange/text_lines.h"
#include "interchange/toc_file.h"

namespace kwb {
namespace {

// The last address a disc may use and the start of its first lead-in: what B0 and C0 tell
// of a recordable disc of 80 minutes.
constexpr std::int32_t kDiscOuterFrame = 79 * kFramesPerMinute + 59 * kFramesPerSecond + 74;
constexpr std::int32_t kFirstLeadInFrame = 97 * kFramesPerMinute + 26 * kFramesPerSecond + 66;

// The P fields are kept apart from plba because for A0 and A1 they carry numbers, not a time.
// aFrames counts from 150 frames before LBA 0, so its default of 0 prints as 00:00:00 with
// ALBA=-150.
struct Entry {
  int session = 0;
  int point = 0;
  int adr = 1;
  int control = 0;
  std::int32_t aFrames = 0;  // A address, frames
  int pMin = 0, pSec = 0, pFrame = 0;
  std::int32_t plba = 0;
};

// Takes an LBA and adds the 150 frames itself: LBA 0 gives P 00:02:00 and PLBA 0.
Entry point_at(int session, int point, int control, std::int32_t lba) {
  const Msf p = msf_of(lba + kPregapFrames);
  return Entry{session, point, 1, control, 0, p.minutes, p.seconds, p.frames, lba};
}

// An entry whose P field holds values, not an address (A0, A1).
Entry point_values(int session, int point, int control, int pMin, int pSec) {
  // PLBA is worked out as if the values were a time: first track 1 with disc type 0 gives (1 * 60
  // + 0) * 75 - 150 = 4350.
  return Entry{session, point, 1, control, 0, pMin, pSec, 0,
               (pMin * kSecondsPerMinute + pSec) * kFramesPerSecond - kPregapFrames};
}

void put_entry(std::string& out, int n, const Entry& e) {
  const Msf a = msf_of(e.aFrames);
  append_line(out, "[Entry %d]", n);
  append_line(out, "Session=%d", e.session);
  append_line(out, "Point=0x%02x", e.point);
  append_line(out, "ADR=0x%02x", e.adr);
  append_line(out, "Control=0x%02x", e.control);
  append_line(out, "TrackNo=0");
  append_line(out, "AMin=%d", a.minutes);
  append_line(out, "ASec=%d", a.seconds);
  append_line(out, "AFrame=%d", a.frames);
  append_line(out, "ALBA=%d", e.aFrames - kPregapFrames);
  append_line(out, "Zero=0");
  append_line(out, "PMin=%d", e.pMin);
  append_line(out, "PSec=%d", e.pSec);
  append_line(out, "PFrame=%d", e.pFrame);
  append_line(out, "PLBA=%d", e.plba);
}

int ccd_mode(std::uint8_t trackType) {
  switch (trackType) {
    case kTrackCdda:
      return 0;
    case kTrackMode1:
      return 1;
    default:
      return 2;
  }
}

}  // namespace

std::string make_ccd(const InterchangeDisc& disc) {
  std::vector<Entry> entries;
  for (std::size_t k = 0; k < disc.sessions.size(); ++k) {
    const InterchangeSession& s = disc.sessions[k];
    // A session without tracks has no first or last track to read, so it adds no points, yet it
    // still counts in Sessions= and gets its [Session n] section below.
    if (s.trackCount == 0) continue;
    const InterchangeTrack& first = disc.tracks[s.firstTrack];
    const InterchangeTrack& last = disc.tracks[s.firstTrack + s.trackCount - 1];
    entries.push_back(point_values(s.number, 0xA0, first.control, first.number,
                                   session_disc_type(disc, s)));
    entries.push_back(point_values(s.number, 0xA1, last.control, last.number, 0));
    entries.push_back(point_at(s.number, 0xA2, last.control, s.leadOut + s.shift));
    for (std::size_t i = s.firstTrack; i < s.firstTrack + s.trackCount; ++i) {
      const InterchangeTrack& t = disc.tracks[i];
      // The track's point is its INDEX 1, not the start of its pregap; indexes must not be empty.
      entries.push_back(point_at(s.number, t.number, t.control, t.indexes.front() + t.shift));
    }
    if (k + 1 < disc.sessions.size()) {
      // B0: where the next session's program area begins, and the end of the disc.
      const InterchangeSession& next = disc.sessions[k + 1];
      // The constant already includes the 150 frames that point_at adds, so they come off first: P
      // reads 79:59:74 and PLBA 359849.
      Entry b0 = point_at(s.number, 0xB0, 0, kDiscOuterFrame - kPregapFrames);
      b0.adr = 5;
      b0.aFrames = next.start + next.shift + kPregapFrames;
      entries.push_back(b0);
      Entry c0 = point_at(s.number, 0xC0, 0, kFirstLeadInFrame - kPregapFrames);
      c0.adr = 5;
      entries.push_back(c0);
    }
  }

  std::string out;
  append_line(out, "[CloneCD]");
  append_line(out, "Version=3");
  append_line(out, "[Disc]");
  append_line(out, "TocEntries=%d", static_cast<int>(entries.size()));
  append_line(out, "Sessions=%d", static_cast<int>(disc.sessions.size()));
  append_line(out, "DataTracksScrambled=0");
  append_line(out, "CDTextLength=0");
  if (!disc.catalogNo.empty()) append_line(out, "CATALOG=%s", disc.catalogNo.c_str());
  for (const InterchangeSession& s : disc.sessions) {
    // The mode comes from the session's first track; the count is tested first so that an empty
    // session never indexes tracks.
    const int mode = s.trackCount > 0 ? ccd_mode(disc.tracks[s.firstTrack].trackType) : 0;
    append_line(out, "[Session %d]", s.number);
    append_line(out, "PreGapMode=%d", mode);
    append_line(out, "PreGapSubC=0");
  }
  // Entries are numbered from 0 through the whole disc, not anew for each session.
  for (std::size_t n = 0; n < entries.size(); ++n) put_entry(out, static_cast<int>(n), entries[n]);
  for (const InterchangeTrack& t : disc.tracks) {
    append_line(out, "[TRACK %d]", t.number);
    append_line(out, "MODE=%d", ccd_mode(t.trackType));
    if (t.has_pregap()) append_line(out, "INDEX 0=%d", t.start + t.shift);
    for (std::size_t i = 0; i < t.indexes.size(); ++i) {
      // The vector starts at INDEX 1, so element 0 prints as INDEX 1.
      append_line(out, "INDEX %d=%d", static_cast<int>(i) + 1, t.indexes[i] + t.shift);
    }
  }
  return out;
}

}  // namespace kwb
