// The channel-interleaved file writer: a `File` of `Channel` blocks (without `SectorRate`)
// written sector by sector from its configuration (layout/channel_interleave.h).
//
// Making the writer measures every source, places the channels and keeps the configuration
// in the writer (in memory); writing walks it: an owned sector is the next sector of the
// current source of its channel, with the channel's number in the subheader and the form of
// that source; a free sector is a filler sector with channel number 0. End of file is marked
// on the file's last data sector.
//
// Units: `lsn` is a logical sector number of the session; the writers return the next free
// LSN. Failures are reported where they happen and counted in FailureCounts::lostItems.
#pragma once

#include <cstdint>
#include <memory>

#include "content/file_writer.h"
#include "script/disc.h"

namespace kwb {

// The writer of a channel-interleaved `file`, or none when nothing of it can be written (no
// channel has a source that can be measured, or the placement failed; reported). Prints
// "Configuration of Channel: <name>" while an image is built and `/s` is off, and the
// configuration under `/c`. Its sector count is the configuration's, raised to `MinLength`
// with filler sectors; its isoSize is sectorCount x 2048.
std::unique_ptr<FileWriter> make_channel_writer(ContentWriter& cw, const File& file);

// The writer of `file` by its kind: channel-interleaved or plain (make_file_writer).
std::unique_ptr<FileWriter> make_writer_of_kind(ContentWriter& cw, const File& file);

// Writes `limit` sectors of the file of `writer` from `lsn` (0: the rest) by its kind:
// write_channel_interleaved or write_file_contents.
std::int32_t write_contents_of_kind(ContentWriter& cw, FileWriter& writer, std::int32_t lsn,
                                    std::uint32_t limit);

// Writes `count` sectors of the file from `lsn` (0: the whole rest, with progress lines),
// filler sectors making up for what the configuration no longer holds. Under `/c` the
// configuration is printed first.
std::int32_t write_channel_interleaved(ContentWriter& cw, FileWriter& writer, std::int32_t lsn,
                                       std::uint32_t count);

// Under `/c`, when `writer` is channel-interleaved: prints its configuration.
void print_channel_disposition(ContentWriter& cw, const FileWriter& writer);

}  // namespace kwb
