// Sector locations of a session's volume structures: the volume descriptor set, the path
// tables of both volumes and every directory extent. All sizes here count 2048-byte logical
// sectors; LSNs count from LSN 0 of the session.
//
// Results: sector counts and LSNs; nothing here fails.
#pragma once

#include <cstdint>

#include "base/console.h"
#include "script/disc.h"
#include "layout/hierarchy.h"

namespace kwb {

// First LSN of the volume descriptor set (after the system area).
constexpr std::int32_t kFirstDescriptorLsn = 16;

// Sets `descriptorCount`, `descriptorSetEnd` (LSN of the terminator) and `locateStart` (the
// LSN after it) from the locations of the session's volume entries: each entry takes the
// larger of its location and the next free LSN.
void measure_descriptor_set(const Session& session, SessionLayout& layout);

// Sectors of a directory's extent for its list in primary or secondary order: records never
// cross a sector and at most 2047 bytes of a sector are used; then raised to MinLength.
std::uint32_t extent_sectors(const DirEntry& dir, bool secondary);

// The location phase, from `start` (`locateStart`): merges and sorts the hierarchy, places
// the primary path tables (L, M, then the optional L and M when flagged), the primary
// directory extents in depth-first pre-order, then, with a supplementary volume, its sorted
// hierarchy, path tables and extents. Writes every directory's location and data length into
// its records, its self and parent records and its path entries. Prints the progress marks.
// Returns `volumeStructureEnd`, the first LSN after the last extent. A duplicate identifier
// ends the run (exit code 1).
std::int32_t locate(Console& con, SessionLayout& layout, std::int32_t start);

}  // namespace kwb
