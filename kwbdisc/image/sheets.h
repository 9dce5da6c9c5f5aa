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
};

struct SheetLayout {
  std::string fileName;  // the cue sheet's FILE name (empty for CloneCD)
  std::string catalog;   // CATALOG / [Disc] CATALOG, when given
  std::vector<SheetSession> sessions;
};

// A cue sheet over one BINARY file: FILE, TRACK nn MODE1/2352 | MODE2/2352 | AUDIO, INDEX,
// FLAGS, CATALOG, REM SESSION nn (a session of its own from there on). Other REM lines,
// PREGAP, POSTGAP, TITLE and the like are passed over.
int parse_cue_sheet(const std::string& text, SheetLayout& sheet, std::string& error);

// A CloneCD control file: [TRACK n] with MODE and INDEX k positions, the tracks' sessions
// and control bits from the [Entry n] points.
int parse_clonecd_sheet(const std::string& text, SheetLayout& sheet, std::string& error);

}  // namespace kwbdisc
