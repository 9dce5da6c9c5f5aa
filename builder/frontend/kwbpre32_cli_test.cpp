// Golden tests of the kwbpre32 program as a user runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/manpage.h"
#include "testing/oracle_tools.h"
#include "testing/testutil.h"

namespace {

// Ends with an empty line that belongs to the banner. The tests below also use its length to find
// where the output after it starts.
const std::string kBanner =
    "PreProcess for ZODIVU <ZADEROVU> Ver 3.32 Released at 09-Jun-1995\n"
    "Linux edition of the kwbpre32 disc image builder\n"
    "\n";

// Compared byte for byte, so the spelling and the spaces before some line ends are part of the
// expected output.
const std::string kUsage =
    "USAGE: ZADEROVU <file name> /i /c /d /f /a /e /n /l\n"
    "  file name: specify the file defined script file and RTI output file\n"
    "  /i : print ISO9660 information in process\n"
    "  /c : print channel No. of earch sectore \n"
    "  /d : print source DOS file information in process\n"
    "  /f : print file No. of earch sectore File Interleaved \n"
    "  /p : Not build CD-ROM disk image, for Direct DOS mode Emulation\n"
    "  /a : same as specified /i /c /f /d \n"
    "  /e : set ECC in CD-ROM disk image. (default)\n"
    "  /n : Not set ECC in CD-ROM disk image, for fast make \n"
    "  /s : Silence, Not print progress report of making\n";

// `args` leaves out the program's own name: an empty list is a run with no arguments at all. The
// tests that need files give a scratch directory as `cwd`, since the names they pass are relative.
testutil::RunResult run(const std::vector<std::string>& args, const std::string& cwd = "") {
  return testutil::run_program(KWBPRE32_PATH, args, cwd);
}

// Asking for nothing is not a failure: the usage comes with exit code 0. The line end between the
// two texts is in neither constant.
TEST(Kwbpre32Cli, AloneShowsBannerAndUsage) {
  const auto r = run({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + "\n" + kUsage);
  EXPECT_EQ(r.err, "");
}

// A second copy of the program's text, kept apart from it on purpose of comparison: an edit to the
// help shows up as a failure here until this copy is changed too.
const std::string kHelp =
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

// --help, -h and --version in place of the file name answer and exit 0, without the banner;
// anywhere else they are switches as before (second character '-' or 'h': no effect).
TEST(Kwbpre32Cli, HelpAndVersion) {
  // An empty directory, so that the run of "disc" at the end finds no script to build.
  const std::string dir = testutil::scratch_dir("cli-help");
  // The case with "/n" shows that only the first argument decides; what follows `--help` is not
  // looked at.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--help"}, kHelp},
      {{"-h"}, kHelp},
      {{"--help", "/n"}, kHelp},
      {{"--version"}, "kwbpre32 Ver 3.32 Released at 09-Jun-1995\n"},
  };
  for (const Case& c : cases) {
    const auto r = run(c.args, dir);
    EXPECT_EQ(r.exitCode, 0) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
    EXPECT_FALSE(testutil::file_exists(dir + "/--help.scr"));
  }
  // Behind a file name they remain switches that change nothing.
  const auto r = run({"disc", "--help", "-h", "--version"}, dir);
  // 22 is the length of "script file = disc.scr" (14 + 8). Reaching this line shows that the name
  // was taken as a file name and the later arguments did not bring up the help. The exit code is 1
  // because disc.scr does not exist.
  EXPECT_EQ(r.out.substr(0, kBanner.size() + 22), kBanner + "script file = disc.scr");
  EXPECT_EQ(r.exitCode, 1);
}

// The manual page lists every switch and option that --help prints, and renders cleanly.
TEST(Kwbpre32Cli, ManPageListsEveryOptionOfTheHelp) {
  // The options are taken from the printed help and must come in the order it prints them. A new
  // switch therefore needs a help line, an entry in this list and a place in the manual page.
  const auto help = run({"--help"});
  const std::vector<std::string> options = testutil::help_options(help.out);
  EXPECT_EQ(options, (std::vector<std::string>{"/i", "/c", "/d", "/f", "/a", "/e", "/n", "/p",
                                               "/s", "/m", "/x", "/k", "/l", "-h", "--help",
                                               "--version"}));
  // Stands after the comparison above, which needs no groff and so is made whether or not the tool
  // is there.
  KWB_REQUIRE_TOOLS("groff");
  EXPECT_TRUE(testutil::man_page_lists(KWB_MAN_DIR "/kwbpre32.1", options));
}

// Checks that both names are settled and printed before the parser starts, using a script that
// does not exist.
TEST(Kwbpre32Cli, NamesAreResolvedBeforeParsing) {
  const std::string dir = testutil::scratch_dir("cli-names");
  // The project file names no script, so disc.scr comes from its own base name, while out.rti is
  // taken from it. XYZ is no known key, and the word after it is then read as a key as well, which
  // gives two reports for one line. The run of plain "disc" expects disc.rti although this file
  // lies beside it: the project file counts only when it is named.
  testutil::write_file(dir + "/disc.prj", "RTI out.rti\nXYZ q\n");
  struct Case {
    std::vector<std::string> args;
    std::string head;
  } cases[] = {
      {{"disc"}, "script file = disc.scr\nrti    file = disc.rti\n"},
      {{"disc.prj", "/n"},
       "\n------:-2: key = XYZ\n\n------:-2: key = q\n"
       "script file = disc.scr\nrti    file = out.rti\n"},
  };
  for (const Case& c : cases) {
    const auto r = run(c.args, dir);
    // 25 is the length of "Parsing Scripts\n" (16) and "parsing \r" (9). The comparison stops
    // there, so the message about the missing script is left out of it.
    EXPECT_EQ(r.out.substr(0, kBanner.size() + c.head.size() + 25),
              kBanner + c.head + "Parsing Scripts\nparsing \r")
        << c.args[0];
    EXPECT_EQ(r.exitCode, 1);
  }
}

// Whole runs that end before or right after parsing: the project file rules, the names, and
// the run errors of the command line.
TEST(Kwbpre32Cli, GoldenRuns) {
  // The cases run in order in this one directory, so a later one also meets whatever an earlier
  // one left there.
  const std::string dir = testutil::scratch_dir("cli-golden");
  // The only script here, and a Disc line alone is enough for a run that ends with exit code 0.
  // The case "S.SCR" has to find this file too, though its name is written in small letters; the
  // RTI name keeps the case that was typed, S.rti.
  testutil::write_file(dir + "/s.scr", "Disc x.img\n");
  // Names an RTI file but no script, so the script falls back to only.scr, which is missing.
  testutil::write_file(dir + "/only.prj", "RTI out.rti\n");
  // Neither word is accepted as a key, so both are reported and both names fall back to the base
  // name "lower".
  testutil::write_file(dir + "/lower.prj", "scr a.scr\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int exitCode;
  } cases[] = {
      // A name ending in .scr is the script itself, in any case of its extension.
      {{"s.scr"},
       "script file = s.scr\nrti    file = s.rti\nParsing Scripts\nparsing \rDone\n"
       "disc image file = x.img\n",
       0},
      {{"S.SCR", "/s"},
       "script file = S.SCR\nrti    file = S.rti\nParsing Scripts\nparsing \rDone\n"
       "disc image file = x.img\n",
       0},
      // A point in a directory part is no extension; unknown switches change nothing.
      {{"..\\work\\disc", "/x", "/l"},
       "script file = ..\\work\\disc.scr\nrti    file = ..\\work\\disc.rti\nParsing Scripts\n"
       "parsing \r..\\work\\disc.scr : Cannot open file '..\\work\\disc.scr'\n",
       1},
      {{"only.prj", "-n"},
       "script file = only.scr\nrti    file = out.rti\nParsing Scripts\nparsing \r"
       "only.scr : Cannot open file 'only.scr'\n",
       1},
      // Keys are case-sensitive.
      {{"lower.prj"},
       "\n------:-2: key = scr\n\n------:-2: key = a.scr\n"
       "script file = lower.scr\nrti    file = lower.rti\nParsing Scripts\nparsing \r"
       "lower.scr : Cannot open file 'lower.scr'\n",
       1},
  };
  for (const Case& c : cases) {
    const auto r = run(c.args, dir);
    // Here all of standard output must match, not just its start as in the tests above. Standard
    // error is not compared.
    EXPECT_EQ(r.out, kBanner + c.out) << c.args[0];
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
  }
}

}  // namespace
