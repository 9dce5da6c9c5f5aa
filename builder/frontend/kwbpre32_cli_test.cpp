// Golden tests of the kwbpre32 program as a user runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/testutil.h"

namespace {

const std::string kBanner =
    "PreProcess for ZODIVU <ZADEROVU> Ver 3.32 Released at 09-Jun-1995\n"
    "Linux edition of the kwbpre32 disc image builder\n"
    "\n";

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

testutil::RunResult run(const std::vector<std::string>& args, const std::string& cwd = "") {
  return testutil::run_program(KWBPRE32_PATH, args, cwd);
}

TEST(Kwbpre32Cli, AloneShowsBannerAndUsage) {
  const auto r = run({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + "\n" + kUsage);
  EXPECT_EQ(r.err, "");
}

TEST(Kwbpre32Cli, HelpAddsTheInterchangeSwitch) {
  const auto r = run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            kBanner + "\n" + kUsage +
                "  /x : also write interchange files beside the disc image <base>.<ext>:\n"
                "       <base>.toc     TOC file for zelkcdw (which reads the image as <base>.dsk)\n"
                "       <base>.cue     CUE sheet over <base>.bin (2352-byte records from LSN 0)\n"
                "       <base>-cd.ccd  CloneCD image: <base>-cd.img (<base>.bin), <base>-cd.sub\n"
                "       <base>.iso     ISO 9660 volume of session 1 (2048-byte blocks)\n");
  EXPECT_EQ(r.err, "");
}

TEST(Kwbpre32Cli, NamesAreResolvedBeforeParsing) {
  const std::string dir = testutil::scratch_dir("cli-names");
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
    EXPECT_EQ(r.out.substr(0, kBanner.size() + c.head.size() + 25),
              kBanner + c.head + "Parsing Scripts\nparsing \r")
        << c.args[0];
    EXPECT_EQ(r.exitCode, 1);
  }
}

// Whole runs that end before or right after parsing: the project file rules, the names, and
// the run errors of the command line.
TEST(Kwbpre32Cli, GoldenRuns) {
  const std::string dir = testutil::scratch_dir("cli-golden");
  testutil::write_file(dir + "/s.scr", "Disc x.img\n");
  testutil::write_file(dir + "/only.prj", "RTI out.rti\n");
  testutil::write_file(dir + "/lower.prj", "scr a.scr\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int exitCode;
  } cases[] = {
      // The script named as the argument is read as a project file first.
      {{"s.scr"},
       "\n------:-2: key = Disc\n\n------:-2: key = x.img\n"
       "script file = s.scr\nrti    file = s.rti\nParsing Scripts\nparsing \rDone\n"
       "disc image file = x.img\n",
       0},
      // A first point in a directory part leaves an empty stem; unknown switches change nothing.
      {{"..\\work\\disc", "/x", "/l"},
       "script file = .scr\nrti    file = .rti\nParsing Scripts\nparsing \r"
       ".scr : Cannot open file '.scr'\n",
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
    EXPECT_EQ(r.out, kBanner + c.out) << c.args[0];
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
  }
}

}  // namespace
