// Golden tests of the kwbpre32 program as a user runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil.h"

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

}  // namespace
