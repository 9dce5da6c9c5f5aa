// Golden tests of the zelkcdw program as a user runs it: TOC files and images made here,
// expected console text and cue sheet bytes written out by hand.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/discs.h"
#include "testsupport/golden.h"
#include "testing/manpage.h"
#include "testing/oracle_tools.h"
#include "testing/testutil.h"
#include "testsupport/tocfile.h"

namespace {

using zelktest::bytes;
using zelktest::Bytes;

// Goes to standard error ahead of other messages there, also when the command line is refused;
// only the help and version runs leave it out. It is compared byte for byte, so a change of the
// program's banner must be made here too.
const std::string kBanner =
    "ZELKCDW Disc-At-Once Writer for Yamaha CDR100 Version 1.00 Release 1.00\n"
    "Copyright (C) 1994 the KWB Premastering Project\n"
    "Built Sep 06 1994 08:22:10\n";

// The first line repeats the path the program was started with, so it is put together from
// ZELKCDW_PATH. This short text does not mention -d, which the --help text does.
std::string usage() {
  return std::string("Usage : ") + ZELKCDW_PATH +
         " [-s #] [-i #] [-t] fileprefix\n"
         "\tfileprefix for *.toc and *.dsk\n"
         "\t\t-s #\tSpeed 1, 2, 4 (default is 4)\n"
         "\t\t-i #\tSCSI ID 0-7 (default is 5)\n"
         "\t\t-t\tTest mode\n";
}

// Without a SCSI manager the run stops where it would open the drive.
const std::string kDriveStop =
    "ERROR:101:YCD:SCSI Init:(ycd.cpp,#)\n"
    "ERROR:1:SCSI:SCSI Driver Initialization failed:(scsilib.cpp,#)\n";

// Runs the program with SCSIMGR set as given (empty: no manager); the source lines in error
// lines are masked.
testutil::RunResult run(const std::vector<std::string>& args, const std::string& cwd,
                        const std::string& scsimgr = "") {
  testutil::RunResult r = testutil::run_program(ZELKCDW_PATH, args, cwd, {{"SCSIMGR", scsimgr}});
  // The masked error lines appear on standard output; standard error is compared as it is.
  r.out = zelktest::mask_lines(r.out);
  return r;
}

// A small valid TOC: one CD-DA track of two seconds behind a two-second pregap.
const Bytes kSimpleToc = zelktest::lead_in(0x01, 0, 0x00) +
                         zelktest::position(0x01, 0x01, 0x00, 0, 0x00, 0x00, 0x00) +
                         zelktest::position(0x01, 0x01, 0x01, 0, 0x00, 0x02, 0x00) +
                         zelktest::lead_out(0x01, 0, 0x00, 0x04, 0x00);

TEST(ZelkcdwCli, UnusableCommandLinesPrintTheUsage) {
  const std::string dir = testutil::scratch_dir("cli-usage");
  testutil::write_file(dir + "/d.toc", kSimpleToc);
  testutil::write_file(dir + "/d.dsk", "");
  // The usage follows one line that names what is wrong (none without any argument).
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, ""},
      {{"-t"}, "zelkcdw: no file prefix\n"},
      {{"d", "-i"}, "zelkcdw: option -i needs a value\n"},
      {{"d", "e"}, "zelkcdw: a second file prefix e (after d): one is read\n"},
      {{"-x", "d"}, "zelkcdw: unknown option -x\n"},
      {{"-", "d"}, "zelkcdw: unknown option -\n"},
      {{"-s", "x", "d"}, "zelkcdw: option -s needs a decimal number, not x\n"},
      {{"-d", "g", "d"}, "zelkcdw: option -d needs a hexadecimal number, not g\n"},
      {{"-s", "-i", "3", "d"}, "zelkcdw: option -s needs a decimal number, not -i\n"},
  };
  for (const auto& [args, problem] : cases) {
    const auto r = run(args, dir);
    EXPECT_EQ(r.exitCode, 255) << args.size();
    EXPECT_EQ(r.out, "") << args.size();
    EXPECT_EQ(r.err, kBanner + problem + usage()) << args.size();
  }
}

// The whole --help text. A new option has to be added here, in the option list of the manual page
// test, and in the manual page itself, or one of these tests fails.
const std::string kHelp =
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

// --help, -h and --version print on standard output and exit 0, without the banner and
// without reading any file; the value of -s, -i and -d is no option.
TEST(ZelkcdwCli, HelpAndVersion) {
  const std::string dir = testutil::scratch_dir("cli-help");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--help"}, kHelp},
      {{"-h"}, kHelp},
      {{"-help"}, kHelp},
      {{"-t", "-s", "2", "d", "--help"}, kHelp},
      {{"--version"}, "zelkcdw 1.00 (release 1.00)\n"},
      {{"d", "--version", "-h"}, "zelkcdw 1.00 (release 1.00)\n"},
  };
  for (const Case& c : cases) {
    const auto r = run(c.args, dir);
    EXPECT_EQ(r.exitCode, 0) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
  }
  // As the value of an option the text is the value (here no number: the usage).
  const auto r = run({"-s", "--help", "d"}, dir);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.err, kBanner + "zelkcdw: option -s needs a decimal number, not --help\n" + usage());
}

// The manual page lists every option that --help prints, and renders cleanly.
TEST(ZelkcdwCli, ManPageListsEveryOptionOfTheHelp) {
  const std::string dir = testutil::scratch_dir("cli-man");
  const std::vector<std::string> options = testutil::help_options(run({"--help"}, dir).out);
  // The options are expected in the order in which the help text lists them. Checking the list
  // first keeps an empty or incomplete extraction from passing the manual page check below.
  EXPECT_EQ(options, (std::vector<std::string>{"-s", "-i", "-t", "-d", "-h", "--help",
                                               "--version"}));
  // Only the manual page check depends on groff, so the comparison above runs without it.
  KWB_REQUIRE_TOOLS("groff");
  EXPECT_TRUE(testutil::man_page_lists(KWB_MAN_DIR "/zelkcdw.1", options));
}

// The speed line comes before the drive is opened, so it can be tested without a SCSI manager, and
// each run ends with 255. With "-i -1" the ID is looked up in movan.cnf, which the directory
// lacks; that error comes before the SCSI manager is started. A bad speed prints its error in
// place of the speed line, and "-4" is taken as a value, not as an option.
TEST(ZelkcdwCli, SpeedAndTestModeLines) {
  const std::string dir = testutil::scratch_dir("cli-speed");
  testutil::write_file(dir + "/d.toc", kSimpleToc);
  testutil::write_file(dir + "/d.dsk", "");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"d"}, "Speed:x4\n" + kDriveStop},
      {{"-s", "1", "d"}, "Speed:x1\n" + kDriveStop},
      {{"-s", "2", "-t", "d"}, "Speed:x2\t[Test mode]\n" + kDriveStop},
      {{"d", "-t", "-s", "4", "-i", "2"}, "Speed:x4\t[Test mode]\n" + kDriveStop},
      {{"-i", "-1", "d"}, "Speed:x4\nERROR:7:YCD:Can't get SCSI ID from config file:(ycd.cpp,#)\n"},
      {{"-s", "3", "d"}, "Error:Bad speed value 3\n"},
      {{"-s", "0", "-t", "d"}, "Error:Bad speed value 0\n"},
      {{"-s", "-4", "d"}, "Error:Bad speed value -4\n"},
  };
  for (const Case& c : cases) {
    const auto r = run(c.args, dir);
    EXPECT_EQ(r.exitCode, 255) << c.out;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, kBanner);
  }
  // A bad speed stops the run before any file is looked at.
  const std::string empty = testutil::scratch_dir("cli-speed-empty");
  // The directory is empty and the prefix names nothing, yet no file error appears beside the
  // speed error.
  const auto r = run({"-s", "3", "none"}, empty);
  EXPECT_EQ(r.out, "Error:Bad speed value 3\n");
  EXPECT_EQ(r.err, kBanner);
}

// The SCSI generic manager without a device it can use ends like no manager at all, after one
// line that names the cause.
TEST(ZelkcdwCli, ScsiGenericManagerWithoutADevice) {
  const std::string dir = testutil::scratch_dir("cli-sg");
  testutil::write_file(dir + "/d.toc", kSimpleToc);
  testutil::write_file(dir + "/d.dsk", "");
  // Whether the machine has a node such as /dev/sg0 decides if the plain "sg" case can be
  // predicted at all.
  bool anyDevice = false;
  for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
    const std::string name = entry.path().filename().string();
    // The length test comes first because name[2] is read; the digit keeps names that merely begin
    // with "sg" from counting as devices.
    if (name.size() > 2 && name.starts_with("sg") && std::isdigit(name[2]) != 0) anyDevice = true;
  }
  // The first case names a path inside the scratch directory, which exists on no machine, so its
  // outcome does not depend on the hardware. The second lets the program search /dev itself.
  struct Case {
    std::string setting;
    std::string line;
  } cases[] = {
      {"sg:" + dir + "/sg9",
       "SCSIMGR=sg: no SCSI generic device could be opened (" + dir +
           "/sg9: No such file or directory)\n"},
      {"sg", "SCSIMGR=sg: no SCSI generic device (/dev/sg*): is the sg module loaded?\n"},
  };
  for (const Case& c : cases) {
    // With a device present the run could go on to a real drive, so this case is left out.
    if (c.setting == "sg" && anyDevice) continue;  // this machine has SCSI generic devices
    const auto r = run({"d"}, dir, c.setting);
    EXPECT_EQ(r.exitCode, 255) << c.setting;
    EXPECT_EQ(r.out, "Speed:x4\n" + kDriveStop) << c.setting;
    EXPECT_EQ(r.err, kBanner + c.line) << c.setting;
  }
}

// The prefix as tab completion gives it: the TOC file or the image itself names the prefix;
// the builder's image under its own name gets a line saying how the recorder reads it; with
// SCSIMGR unset a line names the managers after the drive's stop.
TEST(ZelkcdwCli, NamesAsTabCompletionGivesThem) {
  const std::string dir = testutil::scratch_dir("cli-tab-names");
  testutil::write_file(dir + "/mine.toc", kSimpleToc);
  testutil::write_file(dir + "/mine.dsk", std::string(2450, '\0'));
  testutil::write_file(dir + "/mine.img", std::string(2450, '\0'));
  for (const char* arg : {"mine.dsk", "mine.toc"}) {
    const auto r = run({arg}, dir);
    EXPECT_EQ(r.exitCode, 255) << arg;
    EXPECT_EQ(r.out, "Speed:x4\n" + kDriveStop) << arg;
    EXPECT_EQ(r.err, kBanner + "zelkcdw: " + arg + " read as the file prefix mine\n") << arg;
  }
  // A prefix whose TOC file exists as it is named keeps its extension.
  testutil::write_file(dir + "/old.dsk.toc", kSimpleToc);
  testutil::write_file(dir + "/old.dsk.dsk", std::string(2450, '\0'));
  const auto kept = run({"old.dsk"}, dir);
  EXPECT_EQ(kept.out, "Speed:x4\n" + kDriveStop);
  EXPECT_EQ(kept.err, kBanner);

  const auto img = run({"mine.img"}, dir);
  EXPECT_EQ(img.exitCode, 255);
  EXPECT_EQ(img.out,
            "Speed:x4\nError:Can't open data file\n"
            "Looked for mine.img.dsk, mine.img.dsc and mine.img.emu: none exists\n"
            "zelkcdw reads the image of a prefix as <prefix>.dsk, .dsc or .emu, beside "
            "<prefix>.toc: for the image mine.img that kwbpre32 /x wrote with mine.toc, "
            "ln -s mine.img mine.dsk and run zelkcdw mine\n");
  EXPECT_EQ(img.err, kBanner);

  testutil::RunResult unset =
      testutil::run_program("/usr/bin/env", {"-u", "SCSIMGR", ZELKCDW_PATH, "mine"}, dir);
  EXPECT_EQ(unset.exitCode, 255);
  EXPECT_EQ(zelktest::mask_lines(unset.out),
            "Speed:x4\n" + kDriveStop +
                "SCSIMGR is not set: SCSIMGR=sg (or sg:/dev/sgN,...) writes to a real drive, "
                "SCSIMGR=emulator:<file> to the emulated CDR100 (zelkcdw --help)\n");
}

TEST(ZelkcdwCli, ImageFileSearch) {
  struct Case {
    const char* what;
    // Pairs of file name extension and length in bytes; an empty list creates no image.
    std::vector<std::pair<std::string, std::size_t>> images;
    std::vector<std::string> extraArgs;
    std::string out;
  } cases[] = {
      {"dsk of any length", {{"dsk", 2451}}, {}, kDriveStop},
      {"dsc of 2450 bytes", {{"dsc", 2450}}, {}, kDriveStop},
      {"dsc of 2451 bytes", {{"dsc", 2451}}, {}, "Error:Bad data file length\n"},
      {"emu of 4900 bytes", {{"emu", 4900}}, {}, kDriveStop},
      {"emu of 2449 bytes", {{"emu", 2449}}, {}, "Error:Bad data file length\n"},
      {"dsk wins over a bad dsc", {{"dsk", 1}, {"dsc", 1}}, {}, kDriveStop},
      {"no image", {}, {}, "Error:Can't open data file\nLooked for d.dsk, d.dsc and d.emu: none exists\n"},
      {"no image, not looked for", {}, {"-d", "10"}, kDriveStop},
      {"bad dsc, not looked for", {{"dsc", 1}}, {"-d", "11"}, kDriveStop},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = testutil::scratch_dir("cli-image" + std::to_string(n++));
    testutil::write_file(dir + "/d.toc", kSimpleToc);
    for (const auto& [ext, size] : c.images) {
      // The contents do not matter, since these runs end before any sector is read.
      testutil::write_file(dir + "/d." + ext, std::string(size, '\0'));
    }
    std::vector<std::string> args = c.extraArgs;
    args.push_back("d");
    const auto r = run(args, dir);
    EXPECT_EQ(r.exitCode, 255) << c.what;
    EXPECT_EQ(r.out, "Speed:x4\n" + c.out) << c.what;
    EXPECT_EQ(r.err, kBanner) << c.what;
  }
  // Without an image the TOC file is not even opened; the files looked for carry the prefix
  // as given.
  const std::string dir = testutil::scratch_dir("cli-image-none");
  const auto r = run({"d"}, dir);
  EXPECT_EQ(r.out, "Speed:x4\nError:Can't open data file\n"
                   "Looked for d.dsk, d.dsc and d.emu: none exists\n");
  EXPECT_EQ(r.err, kBanner);
  // The prefix contains a directory and a dot. The extension is appended to it whole: ".Disc" is
  // not taken for an extension and replaced.
  const auto sub = run({"out/My.Disc"}, dir);
  EXPECT_EQ(sub.out, "Speed:x4\nError:Can't open data file\n"
                     "Looked for out/My.Disc.dsk, out/My.Disc.dsc and out/My.Disc.emu: none exists\n");
  EXPECT_EQ(r.err, kBanner);
}

// The blocks share one directory and build on each other: the first needs d.toc to be absent, and
// the later ones write it. The empty d.dsk is enough to get past the image search.
TEST(ZelkcdwCli, TocFileReading) {
  const std::string dir = testutil::scratch_dir("cli-toc");
  testutil::write_file(dir + "/d.dsk", "");
  {
    const auto r = run({"d"}, dir);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "Speed:x4\n");
    EXPECT_EQ(r.err, kBanner + "d.toc: No such file or directory\n");
  }
  {
    // kSimpleToc has 4 lines of 8 bytes, and the filler brings it to 8128 lines, or 65024 bytes.
    // The extra "x" makes it one byte too many.
    testutil::write_file(dir + "/d.toc", kSimpleToc + zelktest::filler(65024 / 8 - 4) + "x");
    const auto r = run({"d"}, dir);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "Speed:x4\nCue Sheet too large\n");
    EXPECT_EQ(r.err, kBanner);
  }
  {
    const Bytes full = kSimpleToc + zelktest::filler(65024 / 8 - 4);
    // Guards the boundary case: if kSimpleToc gained a line, the file would no longer be exactly
    // as large as the limit and the test would lose its point.
    ASSERT_EQ(full.size(), 65024u);
    testutil::write_file(dir + "/d.toc", full);
    const auto r = run({"d"}, dir);
    EXPECT_EQ(r.exitCode, 255);
    // A file of exactly 65024 bytes is read and converted. The filler lines are skipped, so the
    // resulting cue sheet stays small.
    EXPECT_EQ(r.out, "Speed:x4\n" + kDriveStop);
    EXPECT_EQ(r.err, kBanner);
  }
  {
    ::mkdir((dir + "/e.toc").c_str(), 0755);
    // The image exists, so the run gets as far as the TOC file, which is a directory here.
    testutil::write_file(dir + "/e.dsk", "");
    const auto r = run({"e"}, dir);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "Speed:x4\n");
    EXPECT_EQ(r.err, kBanner + "e.toc: Is a directory\n");
  }
}

TEST(ZelkcdwCli, ConversionFailures) {
  const std::string kIntermediate = "Cue Sheet intermidiate conversion failed\n";
  const std::string kConversion = "Cue Sheet conversion failed\n";
  // 8128 index lines of one track: with the lead-in and lead-out lines that the CDR100 cue
  // sheet always has, 16 bytes more than the buffer holds.
  Bytes tooManyIndexes;
  // The lines alone take 8128 * 8 = 65024 bytes, which the TOC reader still accepts. The failure
  // therefore comes from the second stage, where the two added lines raise the total to 65040.
  for (int i = 0; i < 8128; ++i) {
    tooManyIndexes += zelktest::position(0x01, 0x01, 0x02, 0, 0x00, 0x02, 0x00);
  }
  // An empty `err` means that the stage's own line is the only report. An ISRC takes two lines, so
  // one at the very end lacks its second half. The disc info length is in bytes 2 and 3: 0x000C is
  // no whole number of lines, 0 is refused as well, and 0x0010 needs a second line that is not
  // there. Data form 1 on a track passes the first stage and fails in the second.
  struct Case {
    const char* what;
    Bytes toc;
    std::string err;
    std::string out;
  } cases[] = {
      {"12 bytes", Bytes(12, '\x01'), "Cue sheet size error\n", kIntermediate},
      {"empty file", "", "", kIntermediate},
      {"only type 0 lines", zelktest::filler(4), "", kIntermediate},
      {"data form 5",
       zelktest::lead_in(0x01, 0, 0) + zelktest::position(0x01, 0x01, 0x01, 5, 0, 2, 0),
       "unknown data form in line 1\n", kIntermediate},
      {"ISRC as the last line", kSimpleToc + bytes({0x03, 0x01, 0, 0, 0, 0, 0, 0}),
       "ISRC length error in line 4\n", kIntermediate},
      {"disc info of 12 bytes", kSimpleToc + bytes({0x0F, 0, 0x00, 0x0C, 0, 0, 0, 0}),
       "Disc Info error in line 4\n", kIntermediate},
      {"disc info of 0 bytes", kSimpleToc + bytes({0x0F, 0, 0x00, 0x00, 0, 0, 0, 0}),
       "Disc Info error in line 4\n", kIntermediate},
      {"disc info past the end", kSimpleToc + bytes({0x0F, 0, 0x00, 0x10, 0, 0, 0, 0}),
       "Disc Info length error in line 4\n", kIntermediate},
      {"line type 9", bytes({0x09, 0, 0, 0, 0, 0, 0, 0}) + kSimpleToc,
       "unknown line type in line 0\n", kIntermediate},
      {"data form 1 on a track",
       zelktest::lead_in(0x01, 0, 0) + zelktest::position(0x01, 0x01, 0x01, 1, 0, 2, 0) +
           zelktest::lead_out(0x01, 0, 0, 4, 0),
       "Bad data form [0b]\n", kConversion},
      {"cue sheet beyond the buffer", tooManyIndexes, "", kConversion},
  };
  // The same scratch name serves all cases, and both files are written anew for each.
  for (const Case& c : cases) {
    const std::string dir = testutil::scratch_dir("cli-conversion");
    testutil::write_file(dir + "/d.dsk", "");
    testutil::write_file(dir + "/d.toc", c.toc);
    const auto r = run({"d"}, dir);
    EXPECT_EQ(r.exitCode, 255) << c.what;
    EXPECT_EQ(r.out, "Speed:x4\n" + c.out) << c.what;
    EXPECT_EQ(r.err, kBanner + c.err) << c.what;
  }
}

// A mixed disc: catalog, a data track without index 0, a CD-DA track with an ISRC and its
// indexes out of order in the file, a pre-emphasis CD-DA track whose ISRC has a bad digit, a
// skipped line and a disc information block.
const Bytes kMixedToc = bytes({
    0x02, 0x49, 0x01, 0x23, 0x45, 0x67, 0x89, 0x40,  // catalog 4901234567894
    0x41, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,  // lead-in, data form 2, disc type 0
    0x41, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00,  // track 1 index 1 at 00:00:00
    0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00,  // track 2 index 1 at 00:05:00
    0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00,  // track 2 index 0 at 00:03:00
    0x01, 0x02, 0x02, 0x00, 0x00, 0x00, 0x07, 0x10,  // track 2 index 2 at 00:07:10
    0x03, 0x02, 0x00, 0x00, 0x6A, 0x04, 0x52, 0x4C,  // ISRC of track 2: J P A B C
    0x00, 0x00, 0x00, 0x00, 0x94, 0x00, 0x00, 0x10,  //   9400001
    0x10, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,  // type 0: skipped
    0x11, 0x03, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,  // track 3 index 0 at 00:10:00
    0x11, 0x03, 0x01, 0x00, 0x00, 0x00, 0x12, 0x00,  // track 3 index 1 at 00:12:00
    0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // ISRC of track 3: 0 0 0 0 0
    0x00, 0x00, 0x00, 0x00, 0x12, 0x3A, 0x45, 0x60,  //   123:456 (not a digit)
    0x0F, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00,  // disc information, 16 bytes
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x01, 0xAA, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00,  // lead-out at 00:20:00
});

// The dump shows the file as read, 8 bytes a line with the offset in hexadecimal, so the skipped
// type 0 line and the disc information still appear. Bytes without a printable character are shown
// as dots. The 16 lines end with offset 0x78.
const std::string kMixedTocDump =
    "TOC file is\n"
    "0000 : 02 49 01 23 45 67 89 40  :  .I.#Eg.@\n"
    "0008 : 41 00 00 02 00 00 00 00  :  A.......\n"
    "0010 : 41 01 01 02 00 00 00 00  :  A.......\n"
    "0018 : 01 02 01 00 00 00 05 00  :  ........\n"
    "0020 : 01 02 00 00 00 00 03 00  :  ........\n"
    "0028 : 01 02 02 00 00 00 07 10  :  ........\n"
    "0030 : 03 02 00 00 6a 04 52 4c  :  ....j.RL\n"
    "0038 : 00 00 00 00 94 00 00 10  :  ........\n"
    "0040 : 10 11 22 33 44 55 66 77  :  ..\"3DUfw\n"
    "0048 : 11 03 00 00 00 00 10 00  :  ........\n"
    "0050 : 11 03 01 00 00 00 12 00  :  ........\n"
    "0058 : 03 03 00 00 00 00 00 00  :  ........\n"
    "0060 : 00 00 00 00 12 3a 45 60  :  .....:E`\n"
    "0068 : 0f 00 00 10 00 00 00 00  :  ........\n"
    "0070 : 00 00 00 00 00 00 00 00  :  ........\n"
    "0078 : 01 aa 01 00 00 00 20 00  :  ...... .\n";

// Shows what the conversion changes. The catalog digits become text, 7 on the first line and 6 on
// the second. Track 1 gains an index 0 at the time of its index 1, and the indexes of track 2 are
// put in order. Its ISRC moves ahead of its position lines, while the ISRC of track 3 is dropped
// for its bad digit. The type 0 line and the disc information do not appear.
TEST(ZelkcdwCli, MixedDiscDumps) {
  const std::string dir = testutil::scratch_dir("cli-mixed");
  testutil::write_file(dir + "/mixed.toc", kMixedToc);
  testutil::write_file(dir + "/mixed.dsk", "");
  const auto r = run({"-d", "100", "mixed"}, dir);
  // A dump ends the run before anything is written to a disc, which counts as not successful.
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.err, kBanner);
  // The ISRC letters are packed in 6 bits each, offset by 0x30: 0x6A04524C begins with 011010,
  // which is 0x1A, and 0x1A + 0x30 = 0x4A is "J". The seven digits follow in BCD as 94 00 00 1.
  // Byte 4 is the transfer form: 07 for the data track and b0 for CD-DA, while the lead-in and
  // lead-out keep 00.
  EXPECT_EQ(r.out, "Speed:x4\n" + kMixedTocDump +
                       "Cuesheet for CDR100 is\n"
                       "0000 : 02 34 39 30 31 32 33 34  :  .4901234\n"
                       "0008 : 02 35 36 37 38 39 34 00  :  .567894.\n"
                       "0010 : 41 00 00 02 00 00 00 00  :  A.......\n"
                       "0018 : 41 01 00 02 07 00 00 00  :  A.......\n"
                       "0020 : 41 01 01 02 07 00 00 00  :  A.......\n"
                       "0028 : 03 02 4a 50 41 42 43 39  :  ..JPABC9\n"
                       "0030 : 03 02 34 30 30 30 30 31  :  ..400001\n"
                       "0038 : 01 02 00 00 b0 00 03 00  :  ........\n"
                       "0040 : 01 02 01 00 b0 00 05 00  :  ........\n"
                       "0048 : 01 02 02 00 b0 00 07 10  :  ........\n"
                       "0050 : 11 03 00 00 b0 00 10 00  :  ........\n"
                       "0058 : 11 03 01 00 b0 00 12 00  :  ........\n"
                       "0060 : 01 aa 01 00 00 00 20 00  :  ...... .\n");
}

// Apart from the transfer forms, the cue sheet is the same as for the .dsk image: 97 replaces 07
// and 90 replaces b0.
TEST(ZelkcdwCli, MixedDiscDumpsForADscImage) {
  // Not looking for the image, kind .dsc: every record carries subcode.
  const std::string dir = testutil::scratch_dir("cli-mixed-dsc");
  testutil::write_file(dir + "/mixed.toc", kMixedToc);
  // The flags combine 0x100 for the dumps, 0x10 for no image search and 0x01 for the .dsc kind. No
  // image file is created, so the kind can come only from the flags. The value is accepted with a
  // 0x prefix and behind the file prefix.
  const auto r = run({"mixed", "-d", "0x111"}, dir);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.err, kBanner);
  EXPECT_EQ(r.out, "Speed:x4\n" + kMixedTocDump +
                       "Cuesheet for CDR100 is\n"
                       "0000 : 02 34 39 30 31 32 33 34  :  .4901234\n"
                       "0008 : 02 35 36 37 38 39 34 00  :  .567894.\n"
                       "0010 : 41 00 00 02 00 00 00 00  :  A.......\n"
                       "0018 : 41 01 00 02 97 00 00 00  :  A.......\n"
                       "0020 : 41 01 01 02 97 00 00 00  :  A.......\n"
                       "0028 : 03 02 4a 50 41 42 43 39  :  ..JPABC9\n"
                       "0030 : 03 02 34 30 30 30 30 31  :  ..400001\n"
                       "0038 : 01 02 00 00 90 00 03 00  :  ........\n"
                       "0040 : 01 02 01 00 90 00 05 00  :  ........\n"
                       "0048 : 01 02 02 00 90 00 07 10  :  ........\n"
                       "0050 : 11 03 00 00 90 00 10 00  :  ........\n"
                       "0058 : 11 03 01 00 90 00 12 00  :  ........\n"
                       "0060 : 01 aa 01 00 00 00 20 00  :  ...... .\n");
}

// The transfer form is chosen for each line and not for each track: index 0 has mode 4 and gets
// 07, while index 1 of the same track has mode 3 and gets 05. The disc type 0x10 in byte 6 of the
// lead-in is used in the conversion but is 00 in the cue sheet.
TEST(ZelkcdwCli, DumpOfACdiDisc) {
  // Data form 4 on a CD-I disc (disc type 0x10) gives mode 4, transfer form 0x07.
  const std::string dir = testutil::scratch_dir("cli-cdi");
  testutil::write_file(dir + "/cdi.toc", bytes({0x41, 0x00, 0x00, 0x04, 0x00, 0x00, 0x10, 0x00,  //
                                                0x41, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,  //
                                                0x41, 0x01, 0x01, 0x03, 0x00, 0x00, 0x02, 0x00,  //
                                                0x41, 0xAA, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00}));
  // Without the 0x01 flag the skipped search leaves the .dsk kind, as the forms 07 and 05 show; a
  // .dsc image would get forms such as 97.
  const auto r = run({"-d", "110", "cdi"}, dir);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.out,
            "Speed:x4\n"
            "TOC file is\n"
            "0000 : 41 00 00 04 00 00 10 00  :  A.......\n"
            "0008 : 41 01 00 04 00 00 00 00  :  A.......\n"
            "0010 : 41 01 01 03 00 00 02 00  :  A.......\n"
            "0018 : 41 aa 01 04 00 01 00 00  :  A.......\n"
            "Cuesheet for CDR100 is\n"
            "0000 : 41 00 00 04 00 00 00 00  :  A.......\n"
            "0008 : 41 01 00 04 07 00 00 00  :  A.......\n"
            "0010 : 41 01 01 03 05 00 02 00  :  A.......\n"
            "0018 : 41 aa 01 04 00 01 00 00  :  A.......\n");
}

}  // namespace
