// The builder's command line: the banner, the project file and the switches that set the run
// options and file names.
#pragma once

#include <string>

#include "base/console.h"
#include "base/run_options.h"

namespace kwb {

// The banner of this build of the builder.
Banner make_banner();

// Prints the banner lines and the empty line behind them.
void print_banner(Console& con, const Banner& banner);

// Resolves the run file names from the first argument: reads it as a project file when it
// names an existing file, reporting unknown keys (and over-long tokens) with code -2, then
// derives every name still empty from `name` up to its first `.` or control byte.
void resolve_run_files(Console& con, const std::string& name, RunFiles& files);

// Prints, after the usage text, what `--help` adds: the switch /x and its files.
void print_help_extras(Console& con);

// Applies the switch arguments argv[first..argc) left to right to `options` (whose fields
// other than buildImage are cleared first). Arguments that are no switches are ignored.
void apply_switches(int argc, const char* const* argv, int first, RunOptions& options);

}  // namespace kwb
