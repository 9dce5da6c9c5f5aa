// The multiplexed kind of file (tracks/file_kinds.h): a `File` with an `MpegMultiplex`, or
// with `Channel` blocks and a `SectorRate`, written by the MPEG multiplexer
// (mpeg/multiplexer.h) as one MPEG-1 system stream pack per Form 2 sector.
//
// The streams are checked and the sectors counted (planning run) when the file's writer is
// made, at the file's turn; the file then begins like every other (location, REL file event)
// and its contents, written whole, hand each sector of the writing run to the open sector
// outputs: the disc image, and the session image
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

#include <memory>

#include "content/file_writer.h"
#include "script/disc.h"
#include "tracks/file_kinds.h"

namespace kwb {

// True for the files of this kind.
bool is_multiplexed_file(const File& file);

// The writer of the multiplexed `file` in a track, after its planning run: its sector count
// is the planned count raised to `MinLength`, its isoSize the planned count x 2048. None when
// the planning run fails (reported as above), and inside an extent, where the file cannot be
// written unit by unit: reported as run error -70 "MpegMultiplex in a FileInterleave is not
// supported by this build, left out: <name>" and counted in ContentWriter::lostItems.
std::unique_ptr<FileWriter> make_multiplexed_writer(ContentWriter& cw, const File& file,
                                                    FilePlacement placement);

}  // namespace kwb
