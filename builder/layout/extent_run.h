// Writing a laid-out extent: the order of its sectors, its console lines and the moments at
// which its files begin and end. The sectors themselves are written by a sink (the track
// content writer), so that this order can be followed sector by sector in tests.
//
// Units: `lsn` is a logical sector number of the session; every call returns the LSN after
// the last sector written.
#pragma once

#include <cstdint>
#include <vector>

#include "base/console.h"
#include "base/run_options.h"
#include "layout/file_interleave.h"

namespace kwb {

// What writes the sectors of an extent.
class ExtentSink {
 public:
  virtual ~ExtentSink() = default;
  // The extent begins or ends (REL events).
  virtual void extent_begins() = 0;
  virtual void extent_ends() = 0;
  // One dummy sector at `lsn`, with file and channel number 0.
  virtual void dummy_sector(std::int32_t lsn) = 0;
  // The file of `group` begins at `lsn`: under `/i` the line "ISO-file < name > Begin (File
  // No.nnn)", its location is patched, its REL file begins, its trigger and EOR positions
  // become absolute.
  virtual void file_begins(const InterleaveGroup& group, std::int32_t lsn) = 0;
  // Writes the next `count` sectors of the group's file from `lsn`, with the subheader file
  // number `group.fileNo`; returns the LSN after them.
  virtual std::int32_t write_unit(const InterleaveGroup& group, std::int32_t lsn,
                                  std::uint32_t count) = 0;
  // The file of `group` has been written, up to `lsn` (exclusive): its REL file ends and its
  // writer is freed. Under `/c` it prints the file's channel disposition.
  virtual void file_ends(const InterleaveGroup& group, std::int32_t lsn) = 0;
};

// An extent as the directory walk writes it.
struct ExtentJob {
  const ExtentPlan* plan = nullptr;
  std::vector<const char*> names;  // ISO identifier of each group's file, in group order
  std::int32_t requestedLsn = 0;   // the extent's location; 0 = none
  bool imageBuilt = true;          // a disc image is built (progress lines)
};

// Writes the extent from `lsn` through `sink` and prints its lines: "Extent Begin" and
// "Extent End" under `/i`; otherwise, while an image is built and `/s` is off, the names of
// up to three of its files and "......."; the counter
// "File Interleaved File(done/length)" after each unit (not under `/s`); "...Done"; the
// disposition pattern under `/f`. A location already passed is reported as -65 and the
// extent starts at `lsn`; before a location still ahead, dummy sectors are written.
std::int32_t write_extent(Console& con, const RunOptions& options, const ExtentJob& job,
                          ExtentSink& sink, std::int32_t lsn);

}  // namespace kwb
