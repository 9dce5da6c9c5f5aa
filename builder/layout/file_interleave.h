// File interleave layout: where the units of an extent's files fall.
//
// An `Extent` places several ISO files into one run of sectors. Each file is cut into units of
// `UnitSize` sectors; consecutive units of one file lie `GapSize` sectors apart, and the gaps
// are filled by the units of the other files or by dummy sectors. The layout is computed in
// full before any sector of the extent is written: the start of every file, the position of
// every unit in writing order, the extent's length, and whether two units collide. An extent
// whose units collide is not written at all, so no directory record can point into sectors
// that were never written.
//
// Units: positions, lengths and spans count sectors from the extent's first sector; times are
// frame counts used as sector counts. Nothing here touches a file.
#pragma once

#include <cstdint>
#include <vector>

#include "base/console.h"

namespace kwb {

// One `FileInterleave` entry as the layout sees it.
struct InterleaveEntry {
  bool present = false;          // the entry has a file whose content can be written
  std::uint16_t unitSize = 1;    // sectors per unit (0 counts as 1)
  std::uint16_t gapSize = 0;     // sectors between two units of the file
  std::uint32_t sectorCount = 0;  // sectors of the file, MinLength included (0: not present)
  std::int32_t beginTimeE = 0;   // start in the extent; 0 = not given
  std::int32_t endTimeE = 0;     // the sector after the file's last unit; 0 = not given
  bool endTimeERelative = false;  // `EndTimeE -`
  std::uint8_t fileNo = 0;       // subheader file number of its sectors
  const char* name = "";         // ISO identifier, for the reports
};

// One group: the file of an entry that is present.
struct InterleaveGroup {
  std::uint32_t entry = 0;        // index of its entry
  std::uint16_t localNumber = 0;  // entry index + 1: entries without a file keep their number
  std::uint8_t fileNo = 0;
  std::uint16_t unitSize = 1;
  std::uint16_t gapSize = 0;
  std::uint32_t sectorCount = 0;
  std::int64_t start = 0;  // position of its first sector
  std::int64_t span = 0;   // from its first sector to the sector after its last data sector
  bool timed = false;      // its start came from a time that fits
};

// One unit in writing order: `count` sectors of group `group` from `position`.
struct ExtentUnit {
  std::uint32_t position = 0;
  std::uint32_t group = 0;
  std::uint32_t count = 0;
};

struct ExtentPlan {
  std::vector<InterleaveGroup> groups;  // in entry order
  std::vector<ExtentUnit> units;        // ascending positions, never overlapping
  std::uint32_t length = 0;             // sectors of the extent
};

// Result codes of layout_extent.
enum ExtentLayoutResult : int {
  kExtentLaidOut = 0,
  kExtentEmpty = 1,       // no entry has a file: nothing to write
  kExtentOverlap = 2,     // two units fall on one sector; reported (-60), write nothing
  kExtentTooLong = 3,     // the extent does not fit the sector numbers; reported (-61)
};

// Largest extent in sectors: every position must stay a valid LSN.
constexpr std::int64_t kMaxExtentSectors = 0x3FFFFFFF;

// Lays out `entries` (in script order) into `plan`. Reports -61 "File Interleaved ISO file =
// %s" for a time that does not fit (the file is then placed like a file without times and the
// layout goes on), -60 "File Interleaved file=%s" naming the file whose unit falls on a
// sector already taken, and a warning for a unit or gap size the directory record's one-byte
// fields cannot hold. Returns an ExtentLayoutResult.
int layout_extent(Console& con, const std::vector<InterleaveEntry>& entries, ExtentPlan& plan);

// Span of a file of `sectors` sectors in units of `unit` spaced by `gap`: from its first
// sector to the sector after its last data sector. `full` receives l, the same distance when
// the last unit is full.
std::int64_t interleave_span(std::uint32_t sectors, std::uint32_t unit, std::uint32_t gap,
                             std::int64_t* full);

// What the sectors of an extent laid out from `entries` must at least reach: an extent holds
// every sector of its files, each unit on a sector of its own, and a file spans its units
// however they are placed. `reach` receives, for the first entry (in script order) whose
// sectors cannot all lie within `room` sectors from the extent's first, the sectors from
// that first sector to the last one it needs (the files' sectors counted up to it, or its
// own span, whichever is more). Returns the index of that entry, or -1 when every entry fits.
// Reads only the entries: cheap, for a check before the layout takes memory.
int first_entry_past(const std::vector<InterleaveEntry>& entries, std::int64_t room,
                     std::int64_t& reach);

// The file number of every sector of the laid-out extent (0 for a dummy sector), `length`
// bytes in `out`.
void extent_pattern(const ExtentPlan& plan, std::vector<std::uint8_t>& out);

// Prints the disposition pattern "------: Disposition pattern for File Interleave \n" and
// one "%03d:" per sector (254 as "GAP:", 255 as "DMY:"), 20 to a line, each line opened by
// "%04d]" with the index of its first sector. It is printed from the plan: no per-sector
// memory is needed.
void print_extent_pattern(Console& con, const ExtentPlan& plan);

}  // namespace kwb
