// The script parser: reads a disc description script into the disc description tree.
//
// Results: the disc, or none when the script could not be read or holds errors (reported
// as numbered diagnostics); the process is never ended here.
#pragma once

#include <memory>
#include <string>

#include "base/console.h"
#include "host/file_system.h"
#include "script/disc.h"

namespace kwb {

// Parses the script `scriptName` (with its includes), printing numbered diagnostics on the
// console. Returns the disc, or none when any diagnostic was printed or the run had to end
// (the caller then ends the run with exit code 1).
std::unique_ptr<Disc> parse_script(const std::string& scriptName, Console& con);

// The same, reading the script and its includes from `files`.
std::unique_ptr<Disc> parse_script(const std::string& scriptName, Console& con,
                                   FileSystem& files);

}  // namespace kwb
