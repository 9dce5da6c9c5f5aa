// The directory walk's `Extent` entry: its files are measured, laid out together
// (layout/file_interleave.h) and written unit by unit in the order of the layout
// (layout/extent_run.h), each through the writer of its kind (tracks/file_kinds.h), made for
// an extent.
//
// An extent whose units would collide is reported and left out whole before any of its
// sectors is written (counted in FailureCounts::lostItems). While an entry's writer is made,
// cw.entryUnit and cw.entryGap hold its unit and gap.
//
// Units: `lsn` is a logical sector number of the session; returns the next free LSN.
#pragma once

#include <cstdint>

#include "content/file_writer.h"
#include "script/disc.h"

namespace kwb {

std::int32_t write_extent_entry(ContentWriter& cw, const Extent& extent, std::int32_t lsn);

}  // namespace kwb
