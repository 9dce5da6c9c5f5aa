// The kinds of `File`: one table of (which files it takes, how its writer is made) from which
// the track contents and the extents choose the writer of every file. A kind is a module of
// its own with a maker and a FileContents (content/file_writer.h), and one row of the table
// in file_kinds.cpp; the writers of tracks and extents call only the FileContents of the
// writer they are given.
//
// The kinds of this build, in the order in which they are tried:
// - multiplexed: an `MpegMultiplex`, or `Channel` blocks with a `SectorRate`
//   (tracks/multiplexed_file.h);
// - channel-interleaved: `Channel` blocks without a `SectorRate` (tracks/channel_writer.h);
// - plain: every other file, its FileSource list (content/file_writer.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "content/file_writer.h"
#include "script/disc.h"

namespace kwb {

// Where a file is written: whole, in its track, or unit by unit inside an extent.
enum class FilePlacement : std::uint8_t { kTrack, kExtent };

// One kind of `File`.
struct ContentKind {
  const char* name;  // "plain", "channel-interleaved", "multiplexed"
  bool (*takes)(const File& file);
  // The writer of `file` written at `placement`, its sector count and isoSize set; or none
  // when nothing of it can be written there (reported, and counted in cw.lostItems when the
  // disc lacks what the script asks for).
  std::unique_ptr<FileWriter> (*make)(ContentWriter& cw, const File& file, FilePlacement placement);
};

// The kinds of this build; the last takes every file.
std::span<const ContentKind> file_kinds();

// The first kind of `kinds` that takes `file`, or none.
const ContentKind* file_kind_of(std::span<const ContentKind> kinds, const File& file);

// The writer of `file` at `placement`, made by its kind in file_kinds(); none as the kind's
// maker gives it.
std::unique_ptr<FileWriter> make_writer_of_kind(ContentWriter& cw, const File& file,
                                                FilePlacement placement);

}  // namespace kwb
