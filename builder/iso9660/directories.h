// The path tables and directory extents of a session's volumes, written at the locations of
// the location phase, and the patch sites of every file record.
//
// Each writer takes the LSN of the next sector to write and returns the LSN after its last
// sector. A sector that cannot be written reports run error -31 and ends the run with exit
// code 1.
#pragma once

#include <cstdint>

#include "base/console.h"
#include "layout/hierarchy.h"
#include "base/run_options.h"
#include "iso9660/patches.h"
#include "iso9660/volume_output.h"

namespace kwb {

enum class PathTableType : std::uint8_t { kL, kM };

// Path table record, byte offsets (numbers little-endian in a type L table, big-endian in a
// type M table).
constexpr std::size_t kPtIdentifierLength = 0;
constexpr std::size_t kPtExtAttrLength = 1;
constexpr std::size_t kPtLocation = 2;      // 4 bytes
constexpr std::size_t kPtParentNumber = 6;  // 2 bytes
constexpr std::size_t kPtIdentifier = 8;

// Gives the directories of `list` the numbers of their positions in the path table: level
// by level, the root 1, then each level ordered by new parent number and identifier and
// numbered after the level above. Reorders `list` to that order. Running it again changes
// nothing.
void renumber_path_list(Console& con, PathList& list);

// One path table of `list` from `lsn`; renumbers the list first when `renumber` is set.
// Records run across sector boundaries; the last sector is zero-filled.
std::int32_t write_path_table(Console& con, const RunOptions& options, PathList& list,
                              PathTableType type, VolumeOutput& out, std::int32_t lsn,
                              bool renumber);

// Makes the file location tables in `table` and writes the primary directory extents from
// the merged root, in depth-first pre-order, each from its assigned LSN (zero sectors before
// it) to its assigned size (zero sectors after its records).
std::int32_t write_directories(Console& con, const RunOptions& options, VolumeOutput& out,
                               std::int32_t lsn, const SessionLayout& layout,
                               VolumePatchTable& table);

// The supplementary volume's directory extents from `secondaryRoot`, in secondary order.
std::int32_t write_secondary_directories(Console& con, const RunOptions& options,
                                         VolumeOutput& out, std::int32_t lsn,
                                         const SessionLayout& layout, VolumePatchTable& table);

}  // namespace kwb
