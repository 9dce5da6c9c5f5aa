/*
 * Answers the information arguments that can stand in place of a file name. The caller first has
 * its argument classified, then prints the text that matches the result and ends the run itself,
 * since nothing here exits or keeps state. The help text is one constant written out in full, and
 * the command line test holds its own copy, so a change of wording has to be made in both.
 */
#include "frontend/help.h"

#include <cstring>

#include "frontend/options.h"

namespace kwb {
namespace {

// One line for each switch and option; the manual page lists every one of them (a test
// keeps the two in step).
constexpr const char kHelp[] =
    "Usage: kwbpre32 <file name> [switch...]\n"
    "       kwbpre32 --help | -h | --version\n"
    "Builds a CD disc image and its RTI file from a disc description script.\n"
    "\n"
    "<file name> is one of:\n"
    "  disc.scr     the script itself (an extension .scr in any case); writes disc.rti\n"
    "  disc         no such file: the script disc.scr, the RTI file disc.rti\n"
    "  disc.prj     a project file of key and value pairs: SCR script, RTI file, TR0 file\n"
    "\n"
    "Switches (they begin with / or -, only their second character counts, in either case,\n"
    "and they apply left to right):\n"
    "  /i   print ISO 9660 information while building\n"
    "  /c   print the channel number of each channel-interleaved sector\n"
    "  /d   print the sector number and name of each source file when it is opened\n"
    "  /f   print the file number of each file-interleaved sector\n"
    "  /a   all of /i /c /d /f\n"
    "  /e   compute ECC in the disc image (the default)\n"
    "  /n   no ECC in the disc image, for a fast build (the EDC is still computed)\n"
    "  /p   no disc image: each session's volume structures go to the TR0 file\n"
    "  /s   silent: no progress counters\n"
    "  /m   also the disc map <base>.html: a page that shows where everything lies on the disc\n"
    "  /x   also the interchange files: <base>.toc .cue .bin .iso, <base>-cd.ccd .img .sub\n"
    "  /k   keep: a build that loses content still replaces the earlier outputs\n"
    "  /l   no effect (the usage line lists it; it is accepted and ignored)\n"
    "\n"
    "Options (in place of the file name):\n"
    "  -h, --help   print this help and exit\n"
    "  --version    print the program's name and version and exit\n"
    "\n"
    "Exit codes: 0 success or usage, 1 failure, 3 memory exhausted while making the REL table.\n";

}  // namespace

// The whole argument has to match, case included: `--HELP` or `--help=x` gives kNone and goes on
// to be treated as a file name. The pointer must not be null, so main asks only when argc is at
// least 2.
InfoRequest info_request(const char* firstArgument) {
  if (std::strcmp(firstArgument, "--help") == 0 || std::strcmp(firstArgument, "-h") == 0) {
    return InfoRequest::kPrintHelp;
  }
  if (std::strcmp(firstArgument, "--version") == 0) return InfoRequest::kPrintVersion;
  return InfoRequest::kNone;
}

// The text goes in as an argument of "%s", not as the format, so a percent sign added to it would
// print as it stands.
void print_help(Console& con) { print_text(con, "%s", kHelp); }

void print_version(Console& con) { print_text(con, "kwbpre32 %s\n", version_text()); }

}  // namespace kwb
