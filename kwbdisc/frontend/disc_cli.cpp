/*
 * Turns a command line into one run of a subcommand and returns the process exit code. The
 * arguments are first gathered into one Args record, where options and operands may come in any
 * order after the subcommand. The operand count is then checked, and only after that is an image
 * opened, since the opening step reads the first operand unchecked. A script run branches off
 * before the image is opened; check works on the image alone, while list, dump and extract also
 * get one ISO volume per session. Results go to `out`, complaints to `err`.
 */
#include "frontend/disc_cli.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "check/check_run.h"
#include "dump/disc_dump.h"
#include "frontend/disc_list.h"
#include "frontend/disc_script.h"
#include "image/image.h"
#include "iso/iso_volume.h"
#include "sectors/edc_ecc.h"

namespace kwbdisc {
namespace {

constexpr const char* kVersion = "kwbdisc 3.32";

// The exit codes and defaults promised here are contracts with calling scripts, so a change in the
// option loop or in a return value below must be matched in this text.
constexpr const char* kHelp =
    "Usage: kwbdisc check [options] IMAGE\n"
    "       kwbdisc list [options] IMAGE\n"
    "       kwbdisc extract [options] IMAGE DIR\n"
    "       kwbdisc dump [options] IMAGE DIR\n"
    "       kwbdisc script [-o FILE] FOLDER\n"
    "       kwbdisc --help | -h | --version\n"
    "\n"
    "Reads a disc image: the builder's image (2352- and 2450-byte records, several sessions),\n"
    "a cue sheet with its .bin, a CloneCD .ccd with its .img and .sub, 2352-byte records, or\n"
    "an ISO image. The format is found from the file's content.\n"
    "\n"
    "Subcommands:\n"
    "  check     every sector (sync, header, subheader, EDC, ECC, Q subcode), the ISO 9660\n"
    "            volume, XA attributes; exit code 1 when it finds a problem\n"
    "  list      sessions, tracks, indexes, files and their runs of sectors\n"
    "  extract   every file into DIR, CD-DA tracks as WAV files\n"
    "  dump      DIR/disc.scr and the sources that rebuild IMAGE with kwbpre32; each thing\n"
    "            the script cannot express is named; exit code 2 when the rebuild is not\n"
    "            byte for byte IMAGE, 1 on an error\n"
    "  script    a disc description script of FOLDER's files and directories, as the\n"
    "            builder's `Import FOLDER` adds them; exit code 2 when it cannot hold some\n"
    "            (each named), 1 on an error\n"
    "\n"
    "Options:\n"
    "  --format FORMAT    read IMAGE as builder, raw, cue, clonecd or iso\n"
    "  --rti FILE         check: compare every file with its sources as the RTI file lists them;\n"
    "                     dump: the builder's RTI file of IMAGE (tracks and disc type)\n"
    "  --sources DIR      check: where the sources lie (default: the RTI file's directory)\n"
    "  -j N, --threads N  check: threads for the sectors (default: one per processor)\n"
    "  -q, --quiet        check: no progress line\n"
    "  -o FILE            script: write the script to FILE (default: standard output)\n"
    "  --json             list: JSON for scripts\n"
    "  --raw              extract: also FILE.raw with the 2352-byte records of Form 2 and\n"
    "                     real-time sectors\n"
    "  --raw=2336         extract: the same with the 2336 bytes behind each header\n"
    "  --channels         extract: also FILE.chN with the data of each channel N\n"
    "  -h, --help         print this help\n"
    "  --version          print the program's name and version\n"
    "\n"
    "Exit codes: 0 success, 1 problems found (check) or files not written (extract),\n"
    "2 usage error, 3 the image cannot be read.\n";

// Filled by the option loop and then only read. The defaults stand for options not given, and a
// repeated option overwrites the earlier value.
struct Args {
  std::string command;
  std::vector<std::string> operands;
  // kUnknown leaves the format to be found from the content, which is why the same value coming
  // from a --format name has to be rejected.
  ImageFormat format = ImageFormat::kUnknown;
  std::string rti, sources, output;
  // 0 means that no count was given; an explicit 0 is refused, so the two cannot be confused.
  unsigned threads = 0;
  bool quiet = false, json = false, channels = false;
  // Bytes kept of each raw record: 0 for no raw output, otherwise 2352 or 2336.
  int raw = 0;
};

int usage(std::FILE* err, const std::string& what) {
  std::fprintf(err, "kwbdisc: %s\nTry 'kwbdisc --help'.\n", what.c_str());
  return kExitUsage;
}

// Accepts decimal digits only, without sign or spaces. The limit of four characters keeps the
// result at 9999 or below, so the arithmetic cannot overflow. "12" gives 1, then 1 * 10 + 2 = 12.
// On failure v may hold a partial value: "1x" returns false with v at 1.
bool parse_unsigned(const std::string& s, unsigned& v) {
  if (s.empty() || s.size() > 4) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

// The caller must have made sure that an operand exists. A null `volumes` skips reading the file
// systems. On failure the message is already printed and the caller just passes on a code.
int open_for(const Args& a, DiscImage& image, std::vector<IsoVolume>* volumes, std::FILE* err) {
  OpenOptions o;
  o.format = a.format;
  std::string error;
  if (open_image(a.operands[0], o, image, error) != kOpenOk) {
    std::fprintf(err, "kwbdisc: %s\n", error.c_str());
    return kExitImage;
  }
  if (volumes != nullptr) {
    // Sized before the loop so that volume k belongs to session k; the two vectors are used side
    // by side.
    volumes->resize(image.sessions.size());
    for (std::size_t k = 0; k < image.sessions.size(); ++k) read_iso_volume(image, image.sessions[k], (*volumes)[k]);
  }
  return kExitOk;
}

}  // namespace

int kwbdisc_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
  Args a;
  if (argc < 2) {
    // A bare call shows the help on `out` like --help does, but still counts as a usage error.
    std::fputs(kHelp, out);
    return kExitUsage;
  }
  const std::string first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") {
    std::fputs(kHelp, out);
    return kExitOk;
  }
  if (first == "--version") {
    std::fprintf(out, "%s\n", kVersion);
    return kExitOk;
  }
  a.command = first;
  if (a.command != "check" && a.command != "list" && a.command != "extract" &&
      a.command != "dump" && a.command != "script") {
    return usage(err, "unknown subcommand '" + a.command + "'");
  }
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Captures i by reference, so taking a value also moves the loop past it. The next argument is
    // taken as it stands, even when it begins with a dash: `-o --json` names a file called
    // "--json".
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, out);
      return kExitOk;
    } else if (arg == "--format") {
      if (!value(v)) return usage(err, "--format needs a format");
      a.format = format_from_name(v);
      if (a.format == ImageFormat::kUnknown) return usage(err, "unknown format '" + v + "'");
    } else if (arg == "--rti" && (a.command == "check" || a.command == "dump")) {
      // Options are matched together with their subcommand. `list --rti X` therefore falls through
      // to the unknown option branch, whose message names the subcommand.
      if (!value(a.rti)) return usage(err, "--rti needs a file");
    } else if (arg == "--sources" && a.command == "check") {
      if (!value(a.sources)) return usage(err, "--sources needs a directory");
    } else if ((arg == "-j" || arg == "--threads") && a.command == "check") {
      // The order matters: the value is fetched, then parsed, and only then compared with 0.
      if (!value(v) || !parse_unsigned(v, a.threads) || a.threads == 0) {
        return usage(err, arg + " needs a number of threads from 1 to 9999");
      }
    } else if ((arg == "-q" || arg == "--quiet") && a.command == "check") {
      a.quiet = true;
    } else if (arg == "-o" && a.command == "script") {
      if (!value(a.output)) return usage(err, "-o needs a file");
    } else if (arg == "--json" && a.command == "list") {
      a.json = true;
    } else if (arg == "--channels" && a.command == "extract") {
      a.channels = true;
    } else if ((arg == "--raw" || arg == "--raw=2352") && a.command == "extract") {
      a.raw = 2352;
    } else if (arg == "--raw=2336" && a.command == "extract") {
      // A lone "-" is too short for this test and becomes an operand.
      a.raw = 2336;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage(err, "unknown option '" + arg + "' for " + a.command);
    } else {
      a.operands.push_back(arg);
    }
  }
  // Handled before the image code because its operand is a folder, not an image.
  if (a.command == "script") {
    if (a.operands.size() != 1) return usage(err, "script needs one FOLDER");
    return write_folder_script(a.operands[0], a.output, out, err);
  }
  // With want at 1, `list A B` is refused instead of ignoring B.
  const std::size_t want = a.command == "extract" || a.command == "dump" ? 2 : 1;
  if (a.operands.size() != want) {
    return usage(err, a.command + (want == 2 ? " needs IMAGE and DIR" : " needs one IMAGE"));
  }
  DiscImage image;
  if (a.command == "check") {
    if (const int rc = open_for(a, image, nullptr, err); rc != kExitOk) return rc;
    // Kept on the heap and filled before run_check, which takes the tables as input.
    auto tables = std::make_unique<kwb::SectorTables>();
    kwb::init_sector_tables(*tables);
    CheckOptions o;
    o.threads = a.threads;
    o.rtiPath = a.rti;
    o.sourceDir = a.sources;
    // A null stream turns progress off: on request, or when `err` is not a terminal, so that a
    // redirected log stays free of progress lines.
    o.progress = a.quiet || !isatty(fileno(err)) ? nullptr : err;
    CheckReport report;
    const std::size_t problems = run_check(*tables, image, o, report);
    print_check_report(out, image, report);
    return problems == 0 ? kExitOk : kExitProblems;
  }
  std::vector<IsoVolume> volumes;
  if (const int rc = open_for(a, image, &volumes, err); rc != kExitOk) {
    // dump has its own result codes, so an image that cannot be opened is reported as 1 here and
    // not as kExitImage.
    return a.command == "dump" ? kDumpError : rc;
  }
  if (a.command == "list") return print_list(out, image, volumes, a.json);
  if (a.command == "dump") {
    DumpOptions dopt;
    dopt.rtiPath = a.rti;
    // The result becomes the exit code unchanged, which makes the numbers of the kDump constants
    // part of the command line interface.
    return dump_image(image, volumes, a.operands[1], dopt, out, err);
  }
  ExtractOptions eo;
  eo.rawBytes = a.raw;
  eo.channels = a.channels;
  return extract_image(image, volumes, a.operands[1], eo, out, err) == 0 ? kExitOk : kExitProblems;
}

}  // namespace kwbdisc
