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

#include "testing/testutil.h"
#include "testsupport/discs.h"
#include "testsupport/golden.h"

namespace {

using zelktest::kBanner;

const std::string kIdentification = zelktest::kDefaultIdentification + "YCD 5: 120mm WO new disc\n";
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

// Makes `path` a FIFO when `contents` is "fifo", a directory when it is "dir", else a file
// holding `contents`.
void make_file(const std::string& path, const std::string& contents) {
  if (contents == "fifo") {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  } else if (contents == "dir") {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  } else {
    testutil::write_file(path, contents);
  }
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
    make_file(s.dir + "/movan.cnf", c.movan);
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

// The image must be a regular file holding every sector the cue sheet sends; it is checked
// before the drive receives the cue sheet, so that a refused image costs no disc.
TEST(ZelkcdwChecks, ImageBeforeTheCueSheet) {
  const zelktest::Disc disc = zelktest::data_disc();
  const std::string image = zelktest::image_of(disc, false);  // 600 sectors of 2352 bytes
  const std::string dscImage = zelktest::image_of(disc, true);
  const std::string kNeeds = "the cue sheet needs 1411200\n";
  struct Case {
    const char* what;
    const char* name;      // the image file
    std::string contents;  // "fifo" or "dir": made as such
    std::string out;       // after the speed line
    std::string err;       // after "Total CD length is 00:08:00"
  } cases[] = {
      {"one sector short", "d.dsk", image.substr(0, image.size() - 2352),
       "Error:Data file is too short for the cue sheet: d.dsk holds 1408848 bytes, " + kNeeds, ""},
      {"one byte short", "d.dsk", image.substr(0, image.size() - 1),
       "Error:Data file is too short for the cue sheet: d.dsk holds 1411199 bytes, " + kNeeds, ""},
      {"empty", "d.dsk", "",
       "Error:Data file is too short for the cue sheet: d.dsk holds 0 bytes, " + kNeeds, ""},
      {"a directory", "d.dsk", "dir", "", "d.dsk: Is a directory\n"},
      {"a FIFO", "d.dsk", "fifo", "", "d.dsk: Not a regular file\n"},
      {"a .dsc without its last record", "d.dsc", dscImage.substr(0, dscImage.size() - 2450),
       "Error:Data file is too short for the cue sheet: d.dsc holds 12860050 bytes, the cue "
       "sheet needs 12862500\n",
       ""},
      {"a .dsc of the skipped records only", "d.dsc", dscImage.substr(0, 11392500),
       "Error:Data file is too short for the cue sheet: d.dsc holds 11392500 bytes, the cue "
       "sheet needs 12862500\n",
       ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const Scratch s =
        make_scratch("checks-image" + std::to_string(n++), "output out.bin\nlog emu.log\n");
    const std::string path = s.dir + "/" + c.name;
    ::unlink((s.dir + "/d.dsk").c_str());
    make_file(path, c.contents);
    const auto r = run(s, {"d"});
    EXPECT_EQ(r.exitCode, 255) << c.what;
    EXPECT_EQ(r.out, "Speed:x4\n" + c.out) << c.what;
    EXPECT_EQ(r.err, kBanner + kIdentification + "Total CD length is 00:08:00\n" + c.err) << c.what;
    // Nothing that writes reached the drive: no cue sheet, no write start, no WRITE(10).
    const std::string log = testutil::read_file(s.dir + "/emu.log");
    EXPECT_EQ(log.find("cdb ea"), std::string::npos) << c.what;
    EXPECT_EQ(log.find("cdb e6"), std::string::npos) << c.what;
    EXPECT_EQ(log.find("cdb 2a"), std::string::npos) << c.what;
    EXPECT_EQ(testutil::read_file(s.dir + "/out.bin"), "") << c.what;
  }
}

// An image longer than the cue sheet is written up to the lead-out, with a warning that names
// the bytes left out.
TEST(ZelkcdwChecks, LongerImageIsWrittenWithAWarning) {
  const Scratch s = make_scratch("checks-longer", "output out.bin\n");
  const std::string image = zelktest::image_of(zelktest::data_disc(), false);
  testutil::write_file(s.dir + "/d.dsk", image + std::string(2357, 'x'));
  const auto r = run(s, {"d"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "Speed:x4\nWarning:Data file is longer than the cue sheet: bytes 1411200 to 1413556 of "
            "d.dsk (2357 bytes) are not written\n");
  EXPECT_TRUE(r.err.ends_with(kComplete)) << r.err;
  EXPECT_TRUE(testutil::read_file(s.dir + "/out.bin") == image);
}

// A drive that answers DRIVE BUSY (0xB8) to every WRITE(10) is given up after 600 seconds.
TEST(ZelkcdwChecks, EndlessLeadInBusy) {
  const Scratch s =
      make_scratch("checks-busy", "output out.bin\nlog emu.log\ndrive_busy 4294967295\n");
  const auto r = run(s, {"d"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.out, "Speed:x4\nERROR:4:YCD:Writer Busy:(ycd.cpp,#)\n");
  EXPECT_EQ(r.err, kBanner + kIdentification + "Total CD length is 00:08:00\nStart...\rWriting...");
  const std::string log = testutil::read_file(s.dir + "/emu.log");
  // The first WRITE(10) is answered 0.8 seconds in, each of the others 0.1 seconds later, up
  // to the first answer more than 600 seconds after it.
  const std::string busy = "len 63504  status 02  sense 70 00 09";
  std::size_t answers = 0;
  for (std::size_t at = log.find(busy); at != std::string::npos; at = log.find(busy, at + 1)) {
    ++answers;
  }
  EXPECT_EQ(answers, 6003u);
  EXPECT_NE(log.find("   601.000 id 5  cdb 2a"), std::string::npos);
  EXPECT_EQ(log.find("   601.100 id 5  cdb 2a"), std::string::npos);
  EXPECT_EQ(testutil::read_file(s.dir + "/out.bin"), "");
}

// Without a usable SCSI manager the run stops where it would open the drive.
const std::string kDriveStop =
    "Speed:x4\n"
    "ERROR:101:YCD:SCSI Init:(ycd.cpp,#)\n"
    "ERROR:1:SCSI:SCSI Driver Initialization failed:(scsilib.cpp,#)\n";

// The TOC file is a regular file; a FIFO is refused, not waited on.
TEST(ZelkcdwChecks, TocFileThatIsNotARegularFile) {
  const Scratch s = make_scratch("checks-toc-fifo", "");
  ::unlink((s.dir + "/d.toc").c_str());
  ASSERT_EQ(::mkfifo((s.dir + "/d.toc").c_str(), 0600), 0);
  const auto r = run(s, {"d"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.out, "Speed:x4\n");
  EXPECT_EQ(r.err, kBanner + "d.toc: Not a regular file\n");
}

// The emulator's configuration is a regular file of at most 1 MiB.
TEST(ZelkcdwChecks, EmulatorConfigurationFile) {
  const Scratch s = make_scratch("checks-emu", "");
  ASSERT_EQ(::mkdir((s.dir + "/dir.cnf").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo((s.dir + "/fifo.cnf").c_str(), 0600), 0);
  testutil::write_file(s.dir + "/big.cnf", std::string((1 << 20) + 1, '#'));
  testutil::write_file(s.dir + "/full.cnf", std::string(1 << 20, '#'));
  struct Case {
    std::string setting;
    std::string err;  // after the banner
  } cases[] = {
      {"emulator:/dev/zero", "/dev/zero: Not a regular file\n"},
      {"emulator:dir.cnf", "dir.cnf: Is a directory\n"},
      {"emulator:fifo.cnf", "fifo.cnf: Not a regular file\n"},
      {"emulator:big.cnf", "big.cnf: File too large\n"},
  };
  for (const Case& c : cases) {
    const auto r = run(s, {"d"}, c.setting);
    EXPECT_EQ(r.exitCode, 255) << c.setting;
    EXPECT_EQ(r.out, kDriveStop) << c.setting;
    EXPECT_EQ(r.err, kBanner + c.err) << c.setting;
  }
  const auto r = run(s, {"d"}, "emulator:full.cnf");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.err.ends_with(kComplete)) << r.err;
}

// The emulator's output and log never overwrite a file the run reads.
TEST(ZelkcdwChecks, EmulatorFilesThatAreInputs) {
  struct Case {
    std::string settings;
    std::string err;  // after the banner
  } cases[] = {
      {"output d.dsk\n",
       "d.dsk: refused as the emulator's output: it is d.dsk, which the run reads\n"},
      {"log d.toc\n", "d.toc: refused as the emulator's log: it is d.toc, which the run reads\n"},
      {"output sub/../d.toc\n",
       "sub/../d.toc: refused as the emulator's output: it is d.toc, which the run reads\n"},
      {"output link.dsk\n",
       "link.dsk: refused as the emulator's output: it is d.dsk, which the run reads\n"},
      {"log emu.cnf\n",
       "emu.cnf: refused as the emulator's log: it is emu.cnf, which the run reads\n"},
      {"output movan.cnf\n", "movan.cnf: refused as the emulator's output: it is " +
                                 std::string("@/movan.cnf") + ", which the run reads\n"},
      {"output out.bin\nlog out.bin\n",
       "out.bin: refused as the emulator's log: it is its output\n"},
  };
  for (const Case& c : cases) {
    const Scratch s = make_scratch("checks-emu-inputs", c.settings);
    ::mkdir((s.dir + "/sub").c_str(), 0700);
    ASSERT_EQ(::symlink("d.dsk", (s.dir + "/link.dsk").c_str()), 0);
    testutil::write_file(s.dir + "/movan.cnf", "YCD_ID 5\n");
    const std::string toc = testutil::read_file(s.dir + "/d.toc");
    const std::string image = testutil::read_file(s.dir + "/d.dsk");
    const auto r = run(s, {"d"});
    std::string err = c.err;
    if (const std::size_t at = err.find('@'); at != std::string::npos) err.replace(at, 1, s.dir);
    EXPECT_EQ(r.exitCode, 255) << c.settings;
    EXPECT_EQ(r.out, kDriveStop) << c.settings;
    EXPECT_EQ(r.err, kBanner + err) << c.settings;
    EXPECT_TRUE(testutil::read_file(s.dir + "/d.toc") == toc) << c.settings;
    EXPECT_TRUE(testutil::read_file(s.dir + "/d.dsk") == image) << c.settings;
    EXPECT_EQ(testutil::read_file(s.dir + "/movan.cnf"), "YCD_ID 5\n") << c.settings;
  }
}

// An output file that cannot take the disc is a drive whose disc cannot: the burn fails.
TEST(ZelkcdwChecks, EmulatorOutputThatFails) {
  const Scratch s = make_scratch("checks-emu-full", "output /dev/full\nlog emu.log\n");
  const auto r = run(s, {"d"});
  EXPECT_EQ(r.exitCode, 255);
  // The disc of 1.4 MB reaches the file when the drive's cache is flushed.
  EXPECT_EQ(r.out,
            "Speed:x4\n"
            "ERROR:103:YCD:SCSI Exec:(ycd.cpp,#)\n"
            "YCD5:MEDIUM ERROR:Write Data Error with CU\n"
            "ERROR:9:SCSI:Command failed:(scsilib.cpp,#)\n"
            "SCSI ID           : [5]\n"
            "Transfer length   : [18]\n"
            "Sense data length : [18]\n"
            "Sense Data        :\n"
            "00000000 : 70 00 03 00 00 00 00 0a  00 00 00 00 32 00 00 00  p...........2...\n"
            "00000010 : 00 00                                             ..              \n"
            "Driver status     : [0200] Check condition\n"
            "SCSI status       : [0002] Abnormal condition occured\n"
            "Internal status   : io=[0200] scsi=[0002]\n");
  EXPECT_TRUE(r.err.ends_with("\rLead-out       ")) << r.err;
  const std::string log = testutil::read_file(s.dir + "/emu.log");
  EXPECT_NE(log.find("output file: No space left on device\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("lead-out written"), std::string::npos) << log;

  // A disc larger than the output's buffer fails at a WRITE(10) already.
  const Scratch big = make_scratch("checks-emu-full-big", "output /dev/full\n");
  zelktest::Disc disc = zelktest::data_disc();
  disc.leadOut = 3000;  // 7 MB
  testutil::write_file(big.dir + "/d.toc", zelktest::toc_of(disc));
  testutil::write_file(big.dir + "/d.dsk", zelktest::image_of(disc, false));
  const auto r2 = run(big, {"d"});
  EXPECT_EQ(r2.exitCode, 255);
  EXPECT_NE(r2.out.find("YCD5:MEDIUM ERROR:Write Data Error with CU\n"), std::string::npos);
  EXPECT_EQ(r2.err.find("Lead-out"), std::string::npos) << r2.err;
}

}  // namespace
