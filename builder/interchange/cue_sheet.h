// The CUE sheet over the interchange image: `CATALOG`, one `FILE ... BINARY`, and for every
// track `TRACK nn MODE1/2352`, `MODE2/2352` or `AUDIO`, its `FLAGS` (DCP, PRE, 4CH) and its
// `INDEX 00`, `INDEX 01` and further indexes at their places in the file. Every gap of the
// disc is in the file, so no `PREGAP` or `POSTGAP` is written. A disc of several sessions
// marks each with `REM SESSION nn` and the length of the lead-out that closes it with
// `REM LEAD-OUT mm:ss:ff`. Lines end with CR LF.
#pragma once

#include <string>

#include "interchange/track_model.h"

namespace kwb {

// The cue sheet text for the image file `imageFileName` (a name without directory).
std::string make_cue_sheet(const InterchangeDisc& disc, const std::string& imageFileName);

// The cue word of a track type: "AUDIO", "MODE1/2352" or "MODE2/2352" (Mode 0 sectors, which
// no cue word names, are read as Mode 2 records).
const char* cue_track_mode(std::uint8_t trackType);

}  // namespace kwb
