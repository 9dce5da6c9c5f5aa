// The builder's command line: the banner, the project file and the switches that set the run
// options and file names.
//
// Results: none; what is wrong on the command line or in the project file is reported and
// left out.
#pragma once

#include <string>

#include "base/console.h"
#include "base/run_options.h"
#include "host/file_system.h"

namespace kwb {

// The banner of this build of the builder.
Banner make_banner();

// The version text of the banner: "Ver 3.32 Released at 09-Jun-1995".
const char* version_text();

// True when `name` ends in ".scr" (in any case) after its last directory separator: such a
// name is the script itself, never a project file.
bool is_script_name(const std::string& name);

// Prints the banner lines and the empty line behind them.
void print_banner(Console& con, const Banner& banner);

// Resolves the run file names from the first argument: takes it as the script when it is a
// script name (is_script_name), else reads it as a project file when it names an existing file, reporting unknown keys (and over-long tokens) with code -2, then
// derives every name still empty from `name`: its directory part, then its own name up to
// the first `.` (behind its first character) or control byte (`./rel.scr` gives
// `./rel.rti`, `releases/v1.2/disc` gives `releases/v1.2/disc.rti`). Returns 0,
// or -1 after an open error report when `name` is a device or pipe (never read as a project
// file: it could block or never end).
int resolve_run_files(Console& con, const std::string& name, RunFiles& files);
// The same, reading the project file from `fileSystem`.
int resolve_run_files(Console& con, const std::string& name, RunFiles& files,
                       FileSystem& fileSystem);

// When `name`, the first argument, begins with `-` and names no file (nor does the script
// name derived from it), prints one line on the error stream saying that switches follow the
// script name, and pointing to --help. The run goes on as before.
void warn_switch_first(Console& con, const std::string& name, const RunFiles& files,
                       FileSystem& fileSystem);

// Prints one warning line on the error stream for each argument of argv[first..argc) that
// apply_switches ignores: an unknown switch (`/z`, `--verbose`) or no switch at all.
void warn_ignored_arguments(Console& con, int argc, const char* const* argv, int first);

// Applies the switch arguments argv[first..argc) left to right to `options` (whose fields
// other than buildImage are cleared first). Arguments that are no switches are ignored.
void apply_switches(int argc, const char* const* argv, int first, RunOptions& options);

}  // namespace kwb
