// The recorder's write run: banner, command line, image file search, TOC file and its
// conversion into the CDR100 cue sheet, then the drive steps (record.h).
#pragma once

#include "common/console.h"

namespace zelk {

// The run prints on `io.out` the speed line, "Error:" messages, conversion failures, dumps and
// drive reports; on `io.err` the banner, the usage, progress, identification and conversion
// messages.
//
// Runs the recorder with its command line. Returns 0 when a disc was written, -1 otherwise
// (the process exit status 255).
int write_run(int argc, const char* const* argv, const Console& io);

}  // namespace zelk
