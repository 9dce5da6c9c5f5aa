// The sheets that lay out a file of 2352-byte records: a cue sheet and a CloneCD control
// file (.ccd). Both give sessions of tracks whose index positions are record numbers of the
// file.
//
// Results: the parsers return 0, or -1 with the cause (and its line) in `error`.
#pragma once

#include <string>
#include <vector>

#include "image/image.h"

namespace kwbdisc {

struct SheetSession {
  int number = 1;
  std::vector<Track> tracks;  // index positions are record numbers of the file
  // The disc LSN of the session's record n of the file is n + discOffset: 0 for a session
  // whose file positions are its disc positions (or that is counted from its own start),
  // the gaps in front of it that the file leaves out for a session at its disc place.
  std::int32_t discOffset = 0;
};

struct SheetLayout {
  std::string fileName;  // the cue sheet's FILE name (empty for CloneCD)
  std::string catalog;   // CATALOG / [Disc] CATALOG, when given
  std::vector<SheetSession> sessions;
  // True when the sheet places its sessions where they lie on the disc (a cue sheet's REM
  // LEAD-IN, a .ccd whose later sessions begin behind the gaps of the disc).
  bool absolute = false;
};

// A cue sheet over one BINARY file: FILE, TRACK nn MODE1/2352 | MODE2/2352 | AUDIO, INDEX,
// FLAGS, CATALOG, REM SESSION nn (a session of its own from there on). A session at its
// disc place follows the Redump convention: REM LEAD-OUT mm:ss:ff after a session's tracks
// gives its lead-out on the disc, REM LEAD-IN and REM PREGAP behind the next REM SESSION
// line the gaps in front of that session, none of them in the file. Other REM lines,
// PREGAP, POSTGAP, TITLE and the like are passed over.
int parse_cue_sheet(const std::string& text, SheetLayout& sheet, std::string& error);

// A CloneCD control file: [TRACK n] with MODE and INDEX k positions, the tracks' sessions
// and control bits from the [Entry n] points. The positions are disc addresses: the .img
// holds each session's records from its first INDEX to its lead-out (point A2), one
// session behind the other, so a later session whose first INDEX lies beyond the records
// in front of it lies at its disc place (the difference is its discOffset).
int parse_clonecd_sheet(const std::string& text, SheetLayout& sheet, std::string& error);

}  // namespace kwbdisc
