// The builder's Linux-style information arguments: --help (or -h) and --version, given in
// place of the file name. They print their text and end the run with exit code 0; every
// other first argument is a file name as before.
#pragma once

#include "base/console.h"

namespace kwb {

enum class InfoRequest {
  kNone,          // the argument is a file name
  kPrintHelp,     // --help or -h: one line for each switch and option
  kPrintVersion,  // --version: the program's name and version
};

// What the first argument asks for.
InfoRequest info_request(const char* firstArgument);

// The help text: the command line, the file name forms, every switch and option.
void print_help(Console& con);

// "kwbpre32 Ver 3.32 Released at 09-Jun-1995" and a line end.
void print_version(Console& con);

}  // namespace kwb
