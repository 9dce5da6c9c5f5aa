// The build sequence: turns the parsed disc into the run's output files, session by session.
#pragma once

#include "console.h"
#include "disc.h"
#include "options.h"

namespace kwb {

// What the build reads of the run: console, options, file names and banner.
struct BuildEnv {
  Console& con;
  const RunOptions& options;
  RunFiles& files;  // the RTI name moves into the work directory
  const Banner& banner;
};

// Runs the whole build for the parsed disc. Returns 1 for success, 0 for failure.
int build_disc(BuildEnv& env, const Disc& disc);

}  // namespace kwb
