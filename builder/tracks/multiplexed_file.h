// Multiplexed files: a `File` with an `MpegMultiplex`, or with `Channel` blocks and a
// `SectorRate`, written by the MPEG multiplexer (mpeg/multiplexer.h) as one MPEG-1 system
// stream pack per Form 2 sector.
//
// The streams are checked and the sectors counted (planning run) when the file's turn
// comes; the file then begins like every other (location, REL file event) and the writing
// run hands each sector to the open sector outputs: the disc image, and the session image
// file and `File` copy while they are open, also when no image is built (`/p`). The REL
// table gets one unnamed source over the multiplexed sectors.
//
// Failures (reported by the multiplexer, then as run error -31 "MPEG Multiplex file = %s",
// and counted in FailureCounts::lostItems, so that the build fails at its end): when the
// planning run fails the file gets no sectors, no REL events and no location; when the
// writing run fails the sectors written stay and gap sectors fill the rest of the planned
// count, so that later files keep their places.
#pragma once

#include <cstdint>

#include "content/file_writer.h"
#include "script/disc.h"

namespace kwb {

// Writes the multiplexed `file` from `lsn`; returns the next free LSN.
std::int32_t write_multiplexed_file(ContentWriter& cw, const File& file, std::int32_t lsn);

}  // namespace kwb
