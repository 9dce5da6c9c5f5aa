// Golden tests of zelkcdw refusing what it cannot use safely: a movan.cnf that is not a
// regular file or holds a number out of range, TOC values that are not BCD or out of range,
// an image that does not cover the cue sheet, a drive that stays busy, and an emulator
// configuration that would overwrite the run's own inputs or cannot take the disc.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "testsupport/discs.h"
#include "testsupport/golden.h"
#include "testing/testutil.h"

namespace {

using zelktest::kBanner;

const std::string kIdentification = zelktest::kDefaultIdentification + "YCD 5: 80mm WO new disc\n";
const std::string kComplete = "\rLead-out       \rComplete           \n";

// A scratch directory holding the data disc (d.toc, d.dsk), an emulator configuration
// (emu.cnf) and the program itself (a link named zelkcdw, so that movan.cnf is looked for
// in the directory).
struct Scratch {
  std::string dir;
};

Scratch make_scratch(const std::string& name, const std::string& emulator) {
  Scratch s{testutil::scratch_dir(name)};
  const zelktest::Disc disc = zelktest::data_disc();
  testutil::write_file(s.dir + "/d.toc", zelktest::toc_of(disc));
  testutil::write_file(s.dir + "/d.dsk", zelktest::image_of(disc, false));
  testutil::write_file(s.dir + "/emu.cnf", emulator);
  EXPECT_EQ(::symlink(ZELKCDW_PATH, (s.dir + "/zelkcdw").c_str()), 0);
  return s;
}

testutil::RunResult run(const Scratch& s, const std::vector<std::string>& args,
                        const std::string& scsimgr = "emulator:emu.cnf") {
  testutil::RunResult r =
      testutil::run_program(s.dir + "/zelkcdw", args, s.dir, {{"SCSIMGR", scsimgr}});
  r.out = zelktest::mask_lines(r.out);
  return r;
}

// movan.cnf is read by whole lines, its number must be a whole number within 0 to 7, and only
// a regular file is read.
TEST(ZelkcdwChecks, ConfigurationFile) {
  const std::string kNoId = "ERROR:7:YCD:Can't get SCSI ID from config file:(ycd.cpp,#)\n";
  const std::string kBadId = "ERROR:8:YCD:Bad SCSI ID in config file:(ycd.cpp,#)\n";
  struct Case {
    const char* what;
    std::string movan;  // "fifo" or "dir": made as such
    std::string out;    // after the speed line
  } cases[] = {
      {"a comment of 200 characters", "#" + std::string(126, '-') + " YCD_ID 3\nYCD_ID 5\n", ""},
      {"an ID that wraps in 32 bits", "YCD_ID 4294967301\n", kBadId},
      {"an ID of many digits", "YCD_ID 000000000000000000000000000005\n", ""},
      {"an ID with trailing letters", "YCD_ID 5x\n", kNoId},
      {"a FIFO", "fifo", kNoId},
      {"a directory", "dir", kNoId},
  };
  int n = 0;
  for (const Case& c : cases) {
    const Scratch s = make_scratch("checks-cnf" + std::to_string(n++), "");
    const std::string movan = s.dir + "/movan.cnf";
    if (c.movan == "fifo") {
      ASSERT_EQ(::mkfifo(movan.c_str(), 0600), 0);
    } else if (c.movan == "dir") {
      ASSERT_EQ(::mkdir(movan.c_str(), 0700), 0);
    } else {
      testutil::write_file(movan, c.movan);
    }
    const auto r = run(s, {"-i", "-1", "d"});
    EXPECT_EQ(r.out, "Speed:x4\n" + c.out) << c.what;
    if (c.out.empty()) {
      EXPECT_EQ(r.exitCode, 0) << c.what;
      EXPECT_TRUE(r.err.starts_with(kBanner + kIdentification)) << c.what;
      EXPECT_TRUE(r.err.ends_with(kComplete)) << c.what;
    } else {
      EXPECT_EQ(r.exitCode, 255) << c.what;
      EXPECT_EQ(r.err, kBanner) << c.what;
    }
  }
}

// A TOC value that no disc can hold stops the conversion with the line's number.
TEST(ZelkcdwChecks, TocValues) {
  using zelktest::position;
  const zelktest::Bytes leadIn = zelktest::lead_in(0x41, 2, 0x00);
  const zelktest::Bytes track = position(0x41, 0x01, 0x01, 2, 0x00, 0x00, 0x00);
  const zelktest::Bytes leadOut = zelktest::lead_out(0x41, 2, 0x00, 0x08, 0x00);
  struct Case {
    zelktest::Bytes toc;
    std::string message;
  } cases[] = {
      {leadIn + track + zelktest::lead_out(0x41, 2, 0xFF, 0xFF, 0xFF),
       "bad start time [ff:ff:ff] in line 2\n"},
      {leadIn + track + position(0x41, 0xFF, 0x01, 2, 0x00, 0x04, 0x00) + leadOut,
       "bad track number [ff] in line 2\n"},
      {leadIn + track + position(0x41, 0x01, 0x1F, 2, 0x00, 0x04, 0x00) + leadOut,
       "bad index number [1f] in line 2\n"},
      {leadIn + zelktest::filler(1) + position(0x41, 0x01, 0x02, 2, 0x00, 0x60, 0x00) + leadOut,
       "bad start time [00:60:00] in line 2\n"},
      {leadIn + track + position(0x41, 0x01, 0x02, 2, 0x00, 0x02, 0x75) + leadOut,
       "bad start time [00:02:75] in line 2\n"},
  };
  for (const Case& c : cases) {
    const Scratch s = make_scratch("checks-toc", "");
    testutil::write_file(s.dir + "/d.toc", c.toc);
    const auto r = run(s, {"d"});
    EXPECT_EQ(r.exitCode, 255) << c.message;
    EXPECT_EQ(r.out, "Speed:x4\nCue Sheet intermidiate conversion failed\n") << c.message;
    EXPECT_EQ(r.err, kBanner + c.message);
  }
}

}  // namespace
