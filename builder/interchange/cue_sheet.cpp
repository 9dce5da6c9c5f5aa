/*
 * Turns the disc model into cue sheet text, session by session and track by track, with CR LF line
 * ends. Times are the model's positions without the shift that the .ccd adds, so they stay places
 * in the one image file.
 */
#include "interchange/cue_sheet.h"

#include <cstdio>

#include "interchange/text_lines.h"

namespace kwb {
namespace {

// The key carries its own indentation; 150 frames print as 00:02:00.
void add_time(std::string& out, const char* key, std::int32_t frames) {
  const Msf t = msf_of(frames);
  append_line(out, "%s %02d:%02d:%02d", key, t.minutes, t.seconds, t.frames);
}

}  // namespace

const char* cue_track_mode(std::uint8_t trackType) {
  switch (trackType) {
    case kTrackCdda:
      return "AUDIO";
    case kTrackMode1:
      return "MODE1/2352";
    default:
      return "MODE2/2352";
  }
}

std::string make_cue_sheet(const InterchangeDisc& disc, const std::string& imageFileName) {
  std::string out;
  const bool sessions = disc.sessions.size() > 1;
  if (!disc.catalogNo.empty()) append_line(out, "CATALOG %s", disc.catalogNo.c_str());
  out += "FILE \"" + imageFileName + "\" BINARY\r\n";
  for (const InterchangeSession& s : disc.sessions) {
    if (sessions) append_line(out, "REM SESSION %02d", s.number);
    if (disc.absolute() && s.number > 1) {
      // The gaps in front of the session that the file leaves out.
      add_time(out, "REM LEAD-IN", kLeadInFrames);
      add_time(out, "REM PREGAP", kPregapFrames);
    }
    for (std::size_t k = s.firstTrack; k < s.firstTrack + s.trackCount; ++k) {
      const InterchangeTrack& t = disc.tracks[k];
      append_line(out, "  TRACK %02d %s", t.number, cue_track_mode(t.trackType));
      // The outer test keeps a bare FLAGS line out when no bit is set, and a data track gets no
      // flags whatever its control bits.
      if (t.trackType == kTrackCdda && (t.control & (kQCopyPermitted | kQPreemphasis | kQFourChannels))) {
        std::string flags = "    FLAGS";
        if (t.control & kQCopyPermitted) flags += " DCP";
        if (t.control & kQPreemphasis) flags += " PRE";
        if (t.control & kQFourChannels) flags += " 4CH";
        out += flags + "\r\n";
      }
      if (t.has_pregap()) add_time(out, "    INDEX 00", t.start);
      for (std::size_t i = 0; i < t.indexes.size(); ++i) {
        char key[16];
        // The remainder holds the number to two digits, so the key is 12 characters and its end
        // fits the 16-byte buffer.
        std::snprintf(key, sizeof key, "    INDEX %02d", static_cast<int>(i + 1) % 100);
        add_time(out, key, t.indexes[i]);
      }
    }
    if (disc.absolute()) {
      // The lead-out on the disc, which the file leaves out.
      add_time(out, "REM LEAD-OUT", s.number == 1 ? kFirstLeadOutFrames : kLaterLeadOutFrames);
    } else if (sessions) {
      // Reached only when the sessions are not at absolute places; a lone session of that kind
      // gets no lead-out line.
      add_time(out, "REM LEAD-OUT", s.leadOutSectors);
    }
  }
  return out;
}

}  // namespace kwb
