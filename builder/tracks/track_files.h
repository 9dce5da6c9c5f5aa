// Track contents: what fills a track between its gaps. For a data track the directory walk
// writes every entry of the track's directory tree in script order, each `File` at its place
// (gap sectors in front where it must start later) through the writer of its kind
// (tracks/file_kinds.h); for a CD-DA track the sources are copied sector by sector.
//
// This layer sits above the file writer (content/file_writer.h) and is where the file
// interleaver (tracks/extent_files.h) and the kinds of file (tracks/file_kinds.h) are called
// from.
//
// Units: `lsn` is a logical sector number of the session. Every function returns the next
// free LSN; failures are reported on the way and never returned.
#pragma once

#include <cstdint>

#include "content/file_writer.h"
#include "script/disc.h"

namespace kwb {

// Writes the files of a track's directory tree from `lsn`; `lsn` itself without one.
std::int32_t write_track_files(ContentWriter& cw, const Directory* root, std::int32_t lsn);

// The steps around the contents of every `File` of a track whose `writer` is made (sector
// count and isoSize known): the requested start (a start already passed is reported, -60),
// gap sectors up to it, begin_file, the `File` copy, the whole contents (writer.contents with
// no limit), the closing progress line, end_file.
std::int32_t write_file_at(ContentWriter& cw, const File& file, FileWriter& writer,
                           std::int32_t lsn);

// Writes one `File` entry of a directory from `lsn` through the writer of its kind.
std::int32_t write_file_entry(ContentWriter& cw, const File& file, std::int32_t lsn);

// Writes the FileSource list of a CD-DA track as CD-DA sectors from `lsn`.
std::int32_t write_cdda_track_contents(ContentWriter& cw, const CddaTrack& track, int trackNumber,
                                       std::int32_t lsn);

}  // namespace kwb
