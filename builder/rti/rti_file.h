// The RTI file: the builder's description of the disc it laid out, as text. Its [TOC]
// section lists the tracks of the last session with their times, index points, gaps, modes
// and control codes; its [REL] section tells for every ISO file which MS-DOS source files
// fill which logical sectors. Every line ends with a carriage return and a line feed.
//
// Results: write_rti_file returns 0, or the run error it reported (-30, -31).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/console.h"
#include "base/result.h"
#include "base/run_options.h"
#include "layout/toc_rel.h"

namespace kwb {

// A time as the RTI file prints it: the address LSN + 150 in minutes, seconds and frames.
// Minutes are capped at 80 (then the seconds are printed without the 150-frame offset).
struct RtiTime {
  int minutes = 0;
  int seconds = 0;
  int frames = 0;
};
RtiTime rti_time(std::int32_t lsn);

// Folds the volume structure entries into track 1: when the second TOC entry is track 1 it
// takes the first entry's begin LSN, index points and pregap and the first entry goes; when
// the second REL track is track 1 the first track's items go in front of its own, their ISO
// file count is added, and the single ISO files of the track are numbered 1, 2, 3, ...
void fold_volume_entries(TocRelTables& tocRel);

// Writes the RTI text of `tocRel` to `out`: the two banner lines, [TOC] and [REL]. Folds the
// volume structure entries first and raises index counts of 0 to 1 in the table.
void write_rti(std::FILE* out, const Banner& banner, TocRelTables& tocRel);

// Lower-cases `rtiName` in place (A to Z), creates the file and writes it. Returns kOk; or
// kFailed after reporting "file = %s" as an open error (-30) when the file cannot be created,
// or the same detail as a write error (-31) when writing it failed. The build sequence then
// counts the build as failed.
Status write_rti_file(Console& con, std::string& rtiName, const Banner& banner,
                      TocRelTables& tocRel);

}  // namespace kwb
