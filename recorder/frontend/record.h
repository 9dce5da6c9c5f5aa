// The drive side of the write run: everything from opening the recorder to the result.
//
// The conversion (run.cpp) hands over a RecordJob; `record_disc` then
//   1. opens the recorder through the CDR100 driver with `openFlags` (identification on
//      `err`; a failure is reported on `out`: the driver's error line, then the SCSI layer's
//      when it has one),
//   2. checks the drive's firmware,
//   3. finds the lead-out of the cue sheet (`find_lead_out`) and prints the total length,
//   4. opens the image (`ImageFile::open`: a regular file only), refuses one that does not
//      hold every sector the cue sheet sends and warns of one that holds more
//      (`check_image_length`), and prints "Start...",
//   5. sends the cue sheet (on refusal, the report and both dumps on `out`),
//   6. starts the write and streams the image (`write_image` with a ChunkWriter that sends
//      WRITE(10) at address 0, and the spinner),
//   7. flushes, waits up to 600 seconds for the lead-out to be written, waits 5 seconds,
//   8. prints "Complete" when the loop reached the lead-out frame, else "Failed".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "frontend/datafile.h"
#include "cdr100/ycd.h"
#include "cuesheet/disc.h"
#include "common/console.h"

namespace zelk {

struct RecordJob {
  Channel out;  // error reports and dumps
  Channel err;  // progress and identification
  int scsiId;      // negative: from the configuration file
  std::uint32_t openFlags;
  DataFileKind kind;
  std::string imageName;
  const std::uint8_t* toc;  // the TOC file as read
  std::size_t tocLength;
  std::uint8_t* cueSheet;  // the finished CDR100 cue sheet
  std::size_t cueLength;
  const Disc* plan;  // the disc model parsed from the finished cue sheet
};

// Writes the disc through `drive` (the run's driver state). Returns 0 when the disc is
// complete, -1 on any failure (reported).
int record_disc(const RecordJob& job, YcdDriver& drive);

// Prints "TOC file is", the dump of the TOC file, "Cuesheet for CDR100 is" and the dump of
// the cue sheet.
void print_dumps(const Channel& out, const std::uint8_t* toc, std::size_t tocLength,
                 const std::uint8_t* cue, std::size_t cueLength);

}  // namespace zelk
