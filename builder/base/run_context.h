// The state of one run of the builder, in one place: its console, how it stops (temporary
// files, pending outputs, the file system of its outputs, the stop routine: base/stop.h), and the
// failures counted on the way. main owns one RunContext; library code reaches it through the
// Console it is handed (Console::run), so that no function needs a second parameter for it.
// A console of no run (Console::run empty, as unit tests use it) counts nothing, creates its
// outputs in place and ends through end_run directly.
//
// Failures that do not stop the build are reported where they happen and counted here; any
// count above zero makes the build unsuccessful (exit code 1). Memory that ran out also keeps
// every output from being put in place, since the outputs would lack what could not be kept.
#pragma once

#include "base/console.h"
#include "base/stop.h"

namespace kwb {

struct FailureCounts {
  // Side inputs of the volume structures (system area, application use, boot, partition and
  // system use files) that were missing or could not be read in full.
  long lostInputs = 0;
  // What the disc lacks although the script asks for it: sources (and `SubSource` files) that
  // do not exist or cannot be opened, content this build cannot write, subcode files and
  // `File` copies that cannot be created.
  long lostItems = 0;
  // Outputs that could not be made or made whole: the disc image, a session image file, a
  // volume structure file, the RTI file, the map page, the interchange files.
  long lostOutputs = 0;
  // Reports of memory that ran out (-90, counted by report_run_error). The build goes on past
  // some of them without what could not be kept (a REL entry, the file location table).
  long memoryShortfalls = 0;

  // True when any failure was counted.
  bool any() const {
    return lostInputs > 0 || lostItems > 0 || lostOutputs > 0 || memoryShortfalls > 0;
  }
  // The number of failures counted.
  long total() const { return lostInputs + lostItems + lostOutputs + memoryShortfalls; }
};

// The detail texts of the run's reports that name what was lost, for the closing summary of
// an unsuccessful build: each report keeps its detail until the next one, and the first
// report after which a failure was counted is kept as the first loss.
struct LossNames {
  char last[kDetailCapacity + 1] = {};
  char first[kDetailCapacity + 1] = {};
};

struct RunContext {
  RunContext() { con.run = this; }
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  Console con;
  RunStop stop;
  FailureCounts failures;
  LossNames losses;
};

// The detail of the first report that lost something, or "" when none did (see LossNames).
const char* first_loss(const RunContext& run);

// Counts one failure in the field `count` of the failure counts of the run that `con` belongs
// to (for instance &FailureCounts::lostInputs); nothing for a console of no run.
inline void count_failure(Console& con, long FailureCounts::*count) {
  if (con.run != nullptr) ++(con.run->failures.*count);
}

}  // namespace kwb
