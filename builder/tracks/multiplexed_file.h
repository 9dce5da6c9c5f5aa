// The multiplexed kind of file (tracks/file_kinds.h): a `File` with an `MpegMultiplex`, or
// with `Channel` blocks and a `SectorRate`, written by the MPEG multiplexer
// (mpeg/multiplexer.h) as one MPEG-1 system stream pack per Form 2 sector.
//
// The streams are checked and the sectors counted (planning run) when the file's writer is
// made, at the file's turn; the file then begins like every other (location, REL file event)
// and its contents, written whole in a track or unit by unit in an extent, hand each sector of
// the writing run (a source of sectors, mpeg/multiplexer.h) to the open sector outputs: the
// disc image, and the session image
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
#include "mpeg/multiplexer.h"
#include "script/disc.h"
#include "tracks/file_kinds.h"

namespace kwb {

// True for the files of this kind.
bool is_multiplexed_file(const File& file);

// How the sector writer finishes a sector of a writing run with `params`: not at all, or by
// its Form (the subheader's Form 2 bit) when the run leaves the coding to it.
RecordCoding mux_record_coding(const MuxRunParams& params, const XaSubheader& subheader);

// The writer of the multiplexed `file` in a track, after its planning run: its sector count
// is the planned count raised to `MinLength`, its isoSize the planned count x 2048. None when
// the planning run fails (reported as above). Inside an extent the file is planned for its
// share of the sectors (cw.entryUnit of every cw.entryUnit + cw.entryGap), and its padding
// sectors carry its file number.
std::unique_ptr<FileWriter> make_multiplexed_writer(ContentWriter& cw, const File& file,
                                                    FilePlacement placement);

}  // namespace kwb
