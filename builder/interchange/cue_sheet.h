// The CUE sheet over the interchange image: `CATALOG`, one `FILE ... BINARY`, and for every
// track `TRACK nn MODE1/2352`, `MODE2/2352` or `AUDIO`, its `FLAGS` (DCP, PRE, 4CH) and its
// `INDEX 00`, `INDEX 01` and further indexes at their places in the file. Every gap of the
// disc is in the file, so no `PREGAP` or `POSTGAP` is written. A disc of several sessions
// marks each with `REM SESSION nn` and the length of the lead-out that closes it with
// `REM LEAD-OUT mm:ss:ff`: the lead-out sectors the disc image holds. When the later sessions
// lie at their absolute places, the sheet follows the Redump convention on its one file: the
// gaps that the file leaves out are given as `REM LEAD-OUT` (the lead-out on the disc, 90
// seconds behind session 1, 30 behind a later one), then `REM LEAD-IN` and `REM PREGAP` in
// front of each later session's tracks; INDEX positions stay positions in the file. Lines end
// with CR LF.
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
