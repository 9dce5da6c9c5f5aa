/*
 * Answers the information options ahead of a write run: info_request scans the command line and
 * names the text wanted, and print_help and print_version print it. The scan agrees with
 * parse_command_line on which options take a value, so that a value is not mistaken for an option.
 */
#include "frontend/help.h"

#include <cstring>

#include "frontend/banner.h"

namespace zelk {
namespace {

// One line for each option; the manual page lists every one of them (a test keeps the two
// in step).
constexpr const char kHelp[] =
    "Usage: zelkcdw [-s #] [-i #] [-t] [-d #] fileprefix\n"
    "       zelkcdw --help | -h | --version\n"
    "Writes a disc image to a Yamaha CDR100 CD recorder, disc-at-once, as its TOC file says.\n"
    "\n"
    "  fileprefix   reads fileprefix.toc and the disc image fileprefix.dsk (or .dsc, .emu)\n"
    "  -s #         recording speed 1, 2 or 4 (default 4)\n"
    "  -i #         SCSI ID 0-7 of the recorder (default 5); negative: YCD_ID of movan.cnf\n"
    "  -t           test mode: the recorder simulates the write, the disc stays blank\n"
    "  -d #         debug flags in hexadecimal; 100 prints the TOC file and cue sheet and stops\n"
    "  -h, --help   print this help and exit\n"
    "  --version    print the program's name and version and exit\n"
    "\n"
    "The SCSI manager is chosen by the environment variable SCSIMGR:\n"
    "  SCSIMGR=sg[:/dev/sgN,...]        a real drive through the Linux SCSI generic driver\n"
    "  SCSIMGR=emulator:<file>          an emulated CDR100 configured by <file>\n"
    "\n"
    "Exit status: 0 when the disc was written completely, 255 otherwise.\n";

// For a lone "-" the second character is the terminating null, so the test stays inside the
// string.
bool takes_value(const char* arg) {
  return arg[0] == '-' && (arg[1] == 's' || arg[1] == 'i' || arg[1] == 'd');
}

}  // namespace

InfoRequest info_request(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // -h is read by its second character as every option is: -help is -h.
    if (std::strcmp(arg, "--help") == 0 || (arg[0] == '-' && arg[1] == 'h')) {
      return InfoRequest::kPrintHelp;
    }
    if (std::strcmp(arg, "--version") == 0) return InfoRequest::kPrintVersion;
    // Skips the value: in "-s --help" the second word belongs to -s and no help is asked for. With
    // -s as the last argument, i passes argc and the loop ends.
    if (takes_value(arg)) ++i;
  }
  return InfoRequest::kNone;
}

void print_help(const Channel& stream) { print_text(stream, kHelp); }

void print_version(const Channel& stream) {
  print(stream, "zelkcdw %s (release %s)\n", kVersion, kRelease);
}

}  // namespace zelk
