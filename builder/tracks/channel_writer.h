// The channel-interleaved kind of file (tracks/file_kinds.h): a `File` of `Channel` blocks
// (without `SectorRate`) written sector by sector from its configuration
// (layout/channel_interleave.h).
//
// Making the writer measures every source, places the channels and keeps the configuration
// in the writer's contents (in memory); writing walks it, a whole file or `limit` sectors at a
// time (one unit of an extent), filler sectors making up for what the configuration no longer
// holds: an owned sector is the next sector of the current source of its channel, with the
// channel's number in the subheader and the form of that source; a free sector is a filler
// sector with channel number 0. A channel that holds an `MpegMultiplex` is one source of the
// length its planning run counts (75 sectors a second), placed as one unit, so that its run
// of sectors stays whole and an untimed channel after it begins behind it; its sectors come
// from the multiplexer's writing run, each with the file's and the channel's numbers (its
// padding sectors too), and its `MpegMultiplex` name receives its output. End of file is
// marked on the file's last data sector. Under
// `/c` the configuration is printed when the writer is made, before each run of sectors and
// when the file ends (its disposition).
//
// Units: `lsn` is a logical sector number of the session; the writers return the next free
// LSN. Failures are reported where they happen and counted in FailureCounts::lostItems.
#pragma once

#include <cstdint>
#include <memory>

#include "content/file_writer.h"
#include "script/disc.h"
#include "tracks/file_kinds.h"

namespace kwb {

// True for the files of this kind: `Channel` blocks without a `SectorRate`.
bool is_channel_interleaved_file(const File& file);

// The writer of a channel-interleaved `file` (the same at both placements), or none when
// nothing of it can be written (no channel has a source that can be measured, or the
// placement of the channels failed; reported). Prints "Configuration of Channel: <name>"
// while an image is built and `/s` is off, and the configuration under `/c`. Its sector count
// is the configuration's, raised to `MinLength` with filler sectors; its isoSize is
// sectorCount x 2048.
std::unique_ptr<FileWriter> make_channel_writer(ContentWriter& cw, const File& file,
                                                FilePlacement placement);

}  // namespace kwb
