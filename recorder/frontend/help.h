// The recorder's Linux-style information options: --help (or -h) and --version. Given where
// an option may stand, they print their text on standard output and the run ends with exit
// status 0 before the banner; every other command line is read as before.
#pragma once

#include "common/console.h"

namespace zelk {

enum class InfoRequest {
  kNone,          // a command line for a write run
  kPrintHelp,     // --help or -h (-help: options count by their second character)
  kPrintVersion,  // --version: the program's name and version
};

// The first --help, -h or --version among the arguments after the program name, reading
// them as the write run does (the argument behind -s, -i and -d is that option's value).
InfoRequest info_request(int argc, const char* const* argv);

// The help text: the command line, every option, the SCSI manager and the exit status.
void print_help(const Channel& stream);

// "zelkcdw 1.00 (release 1.00)" and a line end.
void print_version(const Channel& stream);

}  // namespace zelk
