// The entry of kwbdisc: the command line, the subcommands check, list and extract, their
// help, and the exit codes.
//
// Exit codes: 0 success (check: no problem); 1 check found problems, or extract could not
// write everything; 2 a usage error; 3 the image cannot be opened or read.
#pragma once

#include <cstdio>

namespace kwbdisc {

constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;
constexpr int kExitImage = 3;

// Runs kwbdisc with `argc`/`argv` (argv[0] the program's name), printing to `out` and `err`.
int kwbdisc_main(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace kwbdisc
