/*
 * Reads an RTI text in one pass, line by line, where the meaning of a key depends on the section
 * and on the block opened last. In [TOC], a Tno line opens the track that later keys fill; in
 * [REL], LocalFNo opens a file and DosFile opens a run inside it. The order of lines therefore
 * matters, and keys the parser doesn't know are mostly passed over. On failure the result keeps
 * whatever was read before the bad line.
 */
#include "image/rti_file.h"

namespace kwbdisc {
namespace {

std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> out;
  std::string w;
  for (char c : line) {
    if (c == ' ' || c == '\t' || c == '\r') {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

// Takes plain decimal digits only, with no sign or blank. The limit of 19 digits rules out
// overflow, since 9999999999999999999 still fits in 64 unsigned bits.
bool to_number(const std::string& s, std::uint64_t& v) {
  if (s.empty() || s.size() > 19) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// Leaves `v` as it was on failure. A minus sign is refused, so the results lie in 0..2147483647.
bool to_int(const std::string& s, std::int32_t& v) {
  std::uint64_t u = 0;
  if (!to_number(s, u) || u > 0x7FFFFFFF) return false;
  v = static_cast<std::int32_t>(u);
  return true;
}

}  // namespace

// Wants exactly two digits in each field. 00:02:00 gives (0 * 60 + 2) * 75 + 0 - 150 = 0, and
// 00:00:00 gives -150, so a negative LSN is a valid result and only the return value tells
// failure.
bool rti_time_lsn(const std::string& text, std::int32_t& lsn) {
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
  std::int32_t m = 0, s = 0, f = 0;
  if (!to_int(text.substr(0, 2), m) || !to_int(text.substr(3, 2), s) ||
      !to_int(text.substr(6, 2), f) || s > 59 || f > 74) {
    return false;
  }
  lsn = (m * 60 + s) * 75 + f - kPregapSectors;
  return true;
}

int parse_rti(const std::string& text, RtiDisc& rti, std::string& error) {
  rti = RtiDisc();
  enum { kNone, kToc, kRel } section = kNone;
  std::size_t lineNo = 0;
  std::size_t start = 0;
  int relTrack = 0;
  bool nextInterleaved = false;
  // Points at the last element of rti.tracks, and is null before the first Tno and after EndTrack.
  // Adding a track can move the vector's storage, so it must be set again after each push_back.
  Track* track = nullptr;
  bool afterMode = false;
  auto fail = [&](const std::string& what) {
    error = what + " (line " + std::to_string(lineNo) + ")";
    return -1;
  };
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline is still read: `start` then becomes text.size() + 1, which
    // ends the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    const std::vector<std::string> w = split_words(line);
    if (w.empty() || w[0][0] == ';') continue;
    const std::string& key = w[0];
    if (key == "[TOC]") {
      section = kToc;
      continue;
    }
    if (key == "[REL]") {
      section = kRel;
      continue;
    }
    if (section == kToc) {
      if (key == "CatalogNo") {
        if (w.size() > 1) rti.catalog = w[1];
      } else if (key == "DiscType") {
        if (w.size() > 1) rti.discType = w[1];
      } else if (key == "Tno") {
        Track t;
        if (w.size() < 2 || !to_int(w[1], t.number)) return fail("bad Tno");
        rti.tracks.push_back(t);
        track = &rti.tracks.back();
        afterMode = false;
      } else if (key == "EndTrack") {
        track = nullptr;
      } else if (key == "LeadOut") {
        if (w.size() < 2 || !rti_time_lsn(w[1], rti.leadOutLsn)) return fail("bad LeadOut");
      } else if (track != nullptr) {
        std::int32_t v = 0;
        // This holds for unknown keys too: inside an open track, a key without a value fails the
        // parse.
        if (w.size() < 2) return fail("a value is missing");
        if (key == "ControlCode") {
          if (!to_int(w[1], v)) return fail("bad ControlCode");
          track->control = v;
        } else if (key == "BeginTime") {
          if (!rti_time_lsn(w[1], track->firstLsn)) return fail("bad BeginTime");
        } else if (key == "Index") {
          if (!rti_time_lsn(w[1], v)) return fail("bad Index");
          const int number = static_cast<int>(track->indexes.size()) + 1;
          // A first index later than the track's start means a pregap, which becomes index 0. With
          // BeginTime 00:02:00 and Index 00:04:00, index 0 lies at LSN 0 and index 1 at LSN 150.
          // BeginTime has to come before Index for this comparison to work.
          if (track->indexes.empty() && v > track->firstLsn) {
            track->indexes.push_back(TrackIndex{0, track->firstLsn});
          }
          track->indexes.push_back(TrackIndex{number, v});
        } else if (key == "EndTime") {
          if (!rti_time_lsn(w[1], track->lastLsn)) return fail("bad EndTime");
        } else if (key == "Mode") {
          if (!to_int(w[1], v)) return fail("bad Mode");
          track->mode = v;
          afterMode = true;
        }
        (void)afterMode;
      }
      continue;
    }
    if (section != kRel) continue;
    if (key == "CdImageFile") {
      if (w.size() > 1) rti.imageFile = w[1];
    } else if (key == "Tno") {
      // The track number stays in force for each LocalFNo that follows, until the next Tno.
      if (w.size() < 2 || !to_int(w[1], relTrack)) return fail("bad Tno");
    } else if (key == "LocalFNo") {
      RtiIsoFile f;
      f.track = relTrack;
      if (w.size() < 2 || !to_int(w[1], f.localNumber)) return fail("bad LocalFNo");
      f.interleaved = nextInterleaved;
      rti.files.push_back(f);
    } else if (key == "Interleave") {
      nextInterleaved = true;
      // Interleave may come before a LocalFNo or just after it. A file that has neither a name nor
      // a run yet has only just been opened, so it is marked here; the files after it get the mark
      // through nextInterleaved until EndInterleave.
      if (!rti.files.empty() && rti.files.back().runs.empty() && rti.files.back().isoFile.empty()) {
        rti.files.back().interleaved = true;
      }
    } else if (key == "EndInterleave") {
      nextInterleaved = false;
    } else if (rti.files.empty()) {
      // Without an open file the remaining keys have nothing to fill, so they are skipped rather
      // than refused.
      continue;
    } else {
      RtiIsoFile& f = rti.files.back();
      std::int32_t v = 0;
      if (key == "IsoFile") {
        if (w.size() > 1) f.isoFile = w[1];
      } else if (key == "UnitSize") {
        if (w.size() < 2 || !to_int(w[1], v)) return fail("bad UnitSize");
        f.unitSize = v;
        f.interleaved = true;
      } else if (key == "GapSize") {
        if (w.size() < 2 || !to_int(w[1], v)) return fail("bad GapSize");
        f.gapSize = v;
      } else if (key == "DosFile") {
        RtiRun r;
        if (w.size() > 1) r.dosFile = w[1];
        f.runs.push_back(r);
      } else if (!f.runs.empty()) {
        // These keys describe the latest DosFile; before the first one of a file they are ignored.
        RtiRun& r = f.runs.back();
        if (key == "DosLength") {
          if (w.size() < 3 || !to_number(w[1], r.length) || !to_number(w[2], r.offset)) {
            return fail("bad DosLength");
          }
        } else if (key == "StLsn") {
          if (w.size() < 2 || !to_int(w[1], r.firstLsn)) return fail("bad StLsn");
        } else if (key == "EndLsn") {
          if (w.size() < 2 || !to_int(w[1], r.lastLsn)) return fail("bad EndLsn");
        } else if (key == "Smci") {
          std::uint64_t u = 0;
          // The four bytes come as one decimal number, which must fit in 32 bits. 2048, for
          // example, is submode 8 with the other three bytes zero.
          if (w.size() < 2 || !to_number(w[1], u) || u > 0xFFFFFFFFu) return fail("bad Smci");
          r.hasSmci = true;
          r.smci = static_cast<std::uint32_t>(u);
        } else if (key == "ChnlIntlv") {
          std::int32_t unit = 0, gap = 0;
          if (w.size() < 3 || !to_int(w[1], unit) || !to_int(w[2], gap)) return fail("bad ChnlIntlv");
          r.channelInterleaved = true;
          r.unitSize = unit;
          r.gapSize = gap;
        }
      }
    }
  }
  // Either section alone is enough; a text with neither, even an empty one, is refused.
  if (section == kNone) {
    error = "no [TOC] or [REL] section: not an RTI file";
    return -1;
  }
  return 0;
}

}  // namespace kwbdisc
