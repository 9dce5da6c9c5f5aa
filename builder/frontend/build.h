// The build sequence: turns the parsed disc into the run's output files, session by session.
//
// Results: build_disc returns a BuildResult; every failure is reported on the way and counted
// in the run's failure counts (base/run_context.h). A fatal write stops the run through
// stop_run with exit code 1. The phases of the build return a Status (base/result.h).
#pragma once

#include <string>
#include <vector>

#include "base/run_context.h"
#include "layout/build_observer.h"
#include "script/disc.h"
#include "sectors/edc_ecc.h"
#include "frontend/options.h"

namespace kwb {

// What the build reads of the run: the run (console, outputs, failure counts), options, file
// names, banner and the sector encoder's tables (built before the build starts).
struct BuildEnv {
  RunContext& run;
  const RunOptions& options;
  RunFiles& files;  // the RTI name moves into the work directory
  const Banner& banner;
  const SectorTables& tables;
  // Where the sources are read from; none: the host's files.
  FileSystem* inputs = nullptr;
  // Observers that follow the build besides the disc map and the interchange files (a test's,
  // a tool's), notified after them.
  std::vector<BuildObserver*> observers = {};
};

// How a build ended.
enum class BuildResult {
  // Every output is whole and nothing was lost.
  kSuccess,
  // The build ran to its end, so every output it made is whole, but something was lost on
  // the way (content, a side input, an output): the build is unsuccessful.
  kFailed,
  // The build stopped early, or memory ran out on the way: its outputs are not whole and must
  // not replace what was there.
  kIncomplete,
};

// Runs the whole build for the parsed disc.
BuildResult build_disc(BuildEnv& env, const Disc& disc);

// The directory part of `path` (up to its first byte of value 0x20 or less), with its final
// separator; empty when it has none.
std::string directory_part(const std::string& path);

}  // namespace kwb
