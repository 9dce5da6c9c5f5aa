// The recorder's command line: zelkcdw [-s #] [-i #] [-t] [-d #] fileprefix
//
// Arguments are read one by one from the first. An argument beginning with "-" names an option
// by its second character: "s" speed and "i" SCSI ID (the next argument, decimal), "t" test
// mode, "d" debug flags (the next argument, hexadecimal). The first other argument is the file
// prefix. A value that does not start with a number, a missing value, an unknown option, a
// second prefix or no prefix at all make the command line unusable (the caller prints the
// usage).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include "common/console.h"

namespace zelk {

// Debug flags (the value of -d).
constexpr std::uint16_t kDebugKindDsc = 0x0001;        // with kDebugNoImageSearch: kind .dsc
constexpr std::uint16_t kDebugNoImageSearch = 0x0010;  // do not look for the image file
constexpr std::uint16_t kDebugDumpAndStop = 0x0100;    // print TOC and cue sheet, then stop

struct RunSettings {
  int scsiId = 5;  // negative: the CDR100 driver takes the ID from the configuration file
  int speed = 4;   // 1, 2 or 4 (checked by the write run)
  bool testMode = false;
  std::uint16_t debugFlags = 0;
  std::string prefix;  // of <prefix>.toc and the image file
};

// Reads the arguments after the program name into `settings`. Returns 0, or -1 when the
// command line is not usable.
int parse_command_line(int argc, const char* const* argv, RunSettings& settings);
// The same; on -1 `problem` receives one line (without its line end) that names what is
// wrong: the unknown option, the option without a value or with a bad one, the second
// prefix, or the missing prefix (none without any argument).
int parse_command_line(int argc, const char* const* argv, RunSettings& settings,
                       std::string& problem);

// The extensions that the prefix may carry as tab completion gives it (`mine.dsk`,
// `mine.toc`): when `prefix` ends in .toc, .dsk, .dsc or .emu and `exists` says that
// `<prefix>.toc` does not exist, the extension is cut off and true returned.
bool cut_file_extension(std::string& prefix, bool (*exists)(const std::string& name));

// The extension of the own name of `prefix` (".img"), or "" when it has none.
std::string prefix_extension(const std::string& prefix);

// Prints the usage text with the program's path `program`.
void print_usage(const Channel& stream, const char* program);

}  // namespace zelk
