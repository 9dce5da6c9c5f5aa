// The build sequence: turns the parsed disc into the run's output files, session by session.
//
// Results: build_disc returns 1 for success and 0 for failure (reported on the way); a fatal
// write stops the run through stop_run with exit code 1.
#pragma once

#include <string>

#include "base/console.h"
#include "script/disc.h"
#include "sectors/edc_ecc.h"
#include "frontend/options.h"

namespace kwb {

// What the build reads of the run: console, options, file names, banner and the sector
// encoder's tables (built before the build starts).
struct BuildEnv {
  Console& con;
  const RunOptions& options;
  RunFiles& files;  // the RTI name moves into the work directory
  const Banner& banner;
  const SectorTables& tables;
  // Set by build_disc when the build ran to its end, so that every output it made is whole
  // (also when content was lost on the way and the build is unsuccessful); a build that
  // stopped early leaves it false, and its outputs must not replace what was there.
  bool outputsComplete = false;
  // Where the sources are read from; none: the host's files.
  FileSystem* inputs = nullptr;
};

// Runs the whole build for the parsed disc. Returns 1 for success, 0 for failure.
int build_disc(BuildEnv& env, const Disc& disc);

// The directory part of `path` (up to its first byte of value 0x20 or less), with its final
// separator; empty when it has none.
std::string directory_part(const std::string& path);

}  // namespace kwb
