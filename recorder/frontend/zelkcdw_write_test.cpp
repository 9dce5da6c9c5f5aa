// Golden tests of zelkcdw writing discs through the emulated bus (SCSIMGR=emulator:<file>):
// TOC files and images made here, the console text expected of the user's view, the disc the
// emulated drive burned compared with the image byte for byte, and every fault knob.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/discs.h"
#include "testsupport/golden.h"
#include "testing/testutil.h"

namespace {

using zelktest::Disc;

// Standard error is compared without masking, so each character of this text counts, the build
// stamp included. Several failure cases use it alone as the expected end of standard error, which
// shows that the run stopped before it identified a drive.
const std::string kBanner =
    "ZELKCDW Disc-At-Once Writer for Yamaha CDR100 Version 1.00 Release 1.00\n"
    "Copyright (C) 1994 the KWB Premastering Project\n"
    "Built Sep 06 1994 08:22:10\n";

// The disc line is added here rather than kept in the shared identification text, because one
// failure case ends after the drive is identified but before the disc is described.
const std::string kIdentification =
    zelktest::kDefaultIdentification + "YCD 5: 120mm WO new disc\n";

// The spinner after `calls` chunks: every third call writes the next mark and a backspace.
std::string spinner(int calls) {
  // The marks are used in this order and wrap after the fourth. With 23 calls n takes the values
  // 3, 6, ... 21, which gives seven marks: the four in turn, then the first three again.
  static const char kMarks[] = "-\\|/";
  std::string s;
  for (int n = 3; n <= calls; n += 3) {
    // n / 3 counts the marks from 1, so 1 is subtracted before the modulo. At n = 15 the index is
    // 4 % 4 = 0, the first mark again.
    s += kMarks[(n / 3 - 1) % 4];
    s += '\b';
  }
  return s;
}

// Chunks the write loop sends for a disc: each index in pieces of 27 data sectors of 2352
// bytes or 26 records of 2450 bytes.
int chunks_of(const Disc& d, bool subcode) {
  // The pieces are counted per index because a chunk does not run across an index boundary. A
  // short last piece counts as a full call, so 150 + 450 frames in 27s give 6 + 17 = 23 calls,
  // while 600 frames taken as one run would also give 23 but other splits would not agree.
  int calls = 0;
  for (std::size_t t = 0; t < d.tracks.size(); ++t) {
    const auto& indexes = d.tracks[t].indexes;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
      // An index ends where the next one starts. The last index of a track ends at the first index
      // of the following track, and the last one of the disc at the lead-out. Each track must
      // therefore have at least one index, or front() has nothing to return.
      const int end = i + 1 < indexes.size()    ? indexes[i + 1].start
                      : t + 1 < d.tracks.size() ? d.tracks[t + 1].indexes.front().start
                                                : d.leadOut;
      // A track of form 0 goes out in pieces of 26 even when the image has no subcode, so the
      // piece size has to be chosen per track and not once per disc.
      const int chunk = subcode || d.tracks[t].form == 0 ? 26 : 27;
      // Adding chunk - 1 rounds the division up: 450 frames give (450 + 26) / 27 = 17.
      calls += (end - indexes[i].start + chunk - 1) / chunk;
    }
  }
  return calls;
}

// Everything one run leaves behind, read back after the program has ended. Only run.out has passed
// through mask_lines; run.err is as the program wrote it.
struct Burn {
  testutil::RunResult run;
  std::string log;
  std::string output;  // what the drive burned
  std::string image;   // the disc part of the image file
};

// Writes `disc` as <dir>/d.toc and <dir>/d.<ext>, runs zelkcdw with the emulator configured
// by `settings` (after "output out.bin" and "log emu.log"), and collects the results.
Burn burn(const Disc& disc, const std::string& settings, std::vector<std::string> args = {},
          const std::string& ext = "dsk") {
  const std::string dir = testutil::scratch_dir("write");
  // The extension alone decides the layout: anything but "dsk" is built with subcode, which also
  // changes the chunk size the spinner depends on.
  const bool subcode = ext != "dsk";
  testutil::write_file(dir + "/d.toc", zelktest::toc_of(disc));
  const std::string image = zelktest::image_of(disc, subcode);
  testutil::write_file(dir + "/d." + ext, image);
  // The output and log lines come first, so the settings of a case only need to hold what differs,
  // each line with its own newline.
  testutil::write_file(dir + "/emu.cnf", "output out.bin\nlog emu.log\n" + settings);
  // The disc name goes in last, after any options. args is taken by value, so the caller's list
  // does not grow.
  args.push_back("d");
  Burn b;
  b.run = testutil::run_program(ZELKCDW_PATH, args, dir, {{"SCSIMGR", "emulator:emu.cnf"}});
  b.run.out = zelktest::mask_lines(b.run.out);
  b.log = testutil::read_file(dir + "/emu.log");
  b.output = testutil::read_file(dir + "/out.bin");
  // A subcode image carries more data ahead of the disc part, and that has to be skipped before
  // the comparison with the burned output. substr throws if the image is shorter than this offset.
  b.image = subcode ? image.substr(11392500) : image;
  return b;
}

std::string start_of_writing(const std::string& length) {
  // There is no newline at the end: the carriage return lets "Writing..." replace "Start..." on
  // the same line, and the spinner marks follow directly.
  return kBanner + kIdentification + "Total CD length is " + length + "\nStart...\rWriting...";
}

// The search resumes one character after each hit, so overlapping matches would count separately.
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// The simulated times (seconds) of the log lines that contain `what`.
std::vector<double> times_of(const std::string& log, const std::string& what) {
  std::vector<double> times;
  std::size_t line = 0;
  while (line < log.size()) {
    const std::size_t end = log.find('\n', line);
    const std::string text = log.substr(line, end - line);
    // stod reads the number at the head of the line and ignores the rest. A matching line that
    // does not begin with a number would throw.
    if (text.find(what) != std::string::npos) times.push_back(std::stod(text));
    // When the last line has no newline, find returns npos. The line is then still examined, and
    // the position moves to the end so that the loop stops.
    line = end == std::string::npos ? log.size() : end + 1;
  }
  return times;
}

// The spinner is written out by hand here, so this test also holds the expected text steady if
// spinner() or chunks_of() changes.
TEST(ZelkcdwWrite, DataDiscEndToEnd) {
  const Burn b = burn(zelktest::data_disc(), "");
  EXPECT_EQ(b.run.exitCode, 0);
  EXPECT_EQ(b.run.out, "Speed:x4\n");
  // 150 frames in 6 chunks, 450 in 17: 23 chunks.
  EXPECT_EQ(b.run.err, start_of_writing("00:08:00") +
                           "-\b\\\b|\b/\b-\b\\\b|\b"
                           "\rLead-out       \rComplete           \n");
  EXPECT_EQ(b.output.size(), 600u * 2352u);
  // The contents are compared through EXPECT_TRUE so that a mismatch does not print 1411200 bytes
  // of binary; the size check before it gives the readable hint.
  EXPECT_TRUE(b.output == b.image);
  EXPECT_NE(b.log.find("disc closed: 600 frames burned, 0 burn check findings"), std::string::npos)
      << b.log;
}

TEST(ZelkcdwWrite, EveryKindOfDiscAndImage) {
  struct Case {
    const char* what;
    Disc disc;
    const char* ext;
    const char* length;
  } cases[] = {
      {"CD-DA disc, .dsk", zelktest::audio_disc(), "dsk", "00:07:00"},
      {"mixed disc, .dsk", zelktest::mixed_disc(), "dsk", "00:10:00"},
      {"data disc, .dsc", zelktest::data_disc(), "dsc", "00:08:00"},
      {"mixed disc, .dsc", zelktest::mixed_disc(), "dsc", "00:10:00"},
      {"CD-DA disc, .emu", zelktest::audio_disc(), "emu", "00:07:00"},
  };
  // Here the spinner is computed, since the number of chunks varies with the disc and with the
  // subcode in the image.
  for (const Case& c : cases) {
    const Burn b = burn(c.disc, "", {}, c.ext);
    const bool subcode = std::string(c.ext) != "dsk";
    EXPECT_EQ(b.run.exitCode, 0) << c.what;
    EXPECT_EQ(b.run.out, "Speed:x4\n") << c.what;
    EXPECT_EQ(b.run.err, start_of_writing(c.length) + spinner(chunks_of(c.disc, subcode)) +
                             "\rLead-out       \rComplete           \n")
        << c.what;
    EXPECT_EQ(b.output.size(), b.image.size()) << c.what;
    EXPECT_TRUE(b.output == b.image) << c.what;
    EXPECT_NE(b.log.find(" frames burned, 0 burn check findings"), std::string::npos) << c.what;
  }
}

TEST(ZelkcdwWrite, SpeedAndTestMode) {
  // At double speed 600 frames take 4 seconds of writing and the lead-out 45.
  Burn b = burn(zelktest::data_disc(), "", {"-s", "2"});
  EXPECT_EQ(b.run.exitCode, 0);
  EXPECT_EQ(b.run.out, "Speed:x2\n");
  EXPECT_NE(b.log.find("write start at 2x\n"), std::string::npos);
  EXPECT_NE(b.log.find("writing the lead-out for 45000 ms\n"), std::string::npos);
  // A test run burns nothing.
  b = burn(zelktest::data_disc(), "", {"-t"});
  EXPECT_EQ(b.run.exitCode, 0);
  EXPECT_EQ(b.run.out, "Speed:x4\t[Test mode]\n");
  EXPECT_NE(b.log.find("write start at 4x, test mode\n"), std::string::npos);
  // The command sequence completes as in a real run, so the exit code is 0 and only the empty
  // output tells that nothing was burned.
  EXPECT_EQ(b.output, "");
}

TEST(ZelkcdwWrite, BurnCheckFindsBadHeaders) {
  // An image whose sectors are one frame late.
  const std::string dir = testutil::scratch_dir("write-late");
  // The steps of burn() are repeated here because the image must differ from the one that helper
  // builds from the disc.
  const Disc disc = zelktest::data_disc();
  testutil::write_file(dir + "/d.toc", zelktest::toc_of(disc));
  // One extra sector goes in front and the last one is dropped, so the file keeps its 600 sectors
  // and passes the length check. From frame 1 on, each frame n then carries the address of frame n
  // - 1.
  std::string image = zelktest::data_sector(0, 1);
  image += zelktest::image_of(disc, false).substr(0, 599u * 2352u);
  testutil::write_file(dir + "/d.dsk", image);
  testutil::write_file(dir + "/emu.cnf", "log emu.log\n");
  const auto r = testutil::run_program(ZELKCDW_PATH, {"d"}, dir, {{"SCSIMGR", "emulator:emu.cnf"}});
  EXPECT_EQ(r.exitCode, 0);  // the recorder does not look into the sectors
  const std::string log = testutil::read_file(dir + "/emu.log");
  EXPECT_NE(log.find("id 5  frame 1 (00:00:01): header address 00:00:00\n"), std::string::npos);
  EXPECT_NE(log.find("id 5  frame 599 (00:07:74): header address 00:07:73\n"), std::string::npos);
  // Frame 0 still has the right address, which leaves 599 findings out of 600 frames.
  EXPECT_NE(log.find("disc closed: 600 frames burned, 599 burn check findings"), std::string::npos);
}

// Retries that end in a complete disc.
TEST(ZelkcdwWrite, KnobsThatAreRetried) {
  // Each row pairs a knob with the log text of one refused attempt. The count must match exactly,
  // so a missing retry and a superfluous one both fail. For the lead-out of 590 seconds, polls at
  // 0, 3, ... 588 find it unfinished, which makes 588 / 3 + 1 = 197.
  struct Case {
    const char* settings;
    const char* what;  // log lines counted
    int times;
  } cases[] = {
      {"busy 3\n", "cdb 03 00 00 00 08 00  len 8  status 08", 3},
      {"busy 2 00\n", "cdb 00 00 00 00 00 00  len 0  status 08", 2},
      {"unit_attention 10\n", "sense 70 00 06 00 00 00 00 0a 00 00 00 00 29", 10},
      {"not_ready 5\n", "cdb e6 00 00 00 00 00 00 00 00 00  len 0  status 02", 5},
      {"unit_attention 2 e6\n", "cdb e6 00 00 00 00 00 00 00 00 00  len 0  status 02", 2},
      {"drive_busy 7\n", "sense 70 00 09 00 00 00 00 0a 00 00 00 00 b8", 7},
      {"leadout 590\n", "sense 70 00 0b 00 00 00 00 0a 00 00 00 00 50", 197},
  };
  for (const Case& c : cases) {
    const Burn b = burn(zelktest::data_disc(), c.settings);
    EXPECT_EQ(b.run.exitCode, 0) << c.settings;
    EXPECT_EQ(b.run.out, "Speed:x4\n") << c.settings;
    EXPECT_TRUE(b.run.err.ends_with("\rLead-out       \rComplete           \n")) << c.settings;
    EXPECT_EQ(count(b.log, c.what), c.times) << c.settings << b.log;
    // A retried command must neither lose nor repeat sectors, so the burned disc has to equal the
    // image here as well.
    EXPECT_TRUE(b.output == b.image) << c.settings;
  }
}

TEST(ZelkcdwWrite, WaitsOnTheSimulatedClock) {
  // BUSY on TEST UNIT READY: 2 seconds between attempts.
  Burn b = burn(zelktest::data_disc(), "busy 2 00\n");
  std::vector<double> ready = times_of(b.log, "cdb 00 00 00 00 00 00");
  // Opening the drive takes four successful commands, and the two BUSY answers add two more. If
  // fewer were logged, resize would pad with zeros and the comparison below would fail.
  ready.resize(6);  // those of the open; the lead-out's follow
  // The attempts at 0 and 2 are refused and the one at 4 succeeds. The remaining three follow
  // without any wait.
  EXPECT_EQ(ready, (std::vector<double>{0, 2, 4, 4, 4, 4}));
  // NOT READY on the write start: 10 seconds before each repetition.
  b = burn(zelktest::data_disc(), "not_ready 2\n");
  // Exact comparison of doubles works because the logged decimals and these literals are converted
  // to the same nearest values. The differences further down are computed, so they need a
  // tolerance.
  EXPECT_EQ(times_of(b.log, "cdb e6"), (std::vector<double>{0.2, 10.2, 20.7}));
  // The lead-out: TEST UNIT READY every 3 seconds while it is written.
  b = burn(zelktest::data_disc(), "leadout 10\n");
  const std::vector<double> lead = times_of(b.log, "cdb 00 00 00 00 00 00");
  // Four commands belong to the open and five to the lead-out: polls at 0, 3, 6 and 9 seconds find
  // it unfinished, the one at 12 finds it done. This must be an ASSERT, since the lines below
  // index up to element 8.
  ASSERT_EQ(lead.size(), 4u + 5u);
  EXPECT_NEAR(lead[5] - lead[4], 3.0, 1e-9);
  EXPECT_NEAR(lead[8] - lead[4], 12.0, 1e-9);
}

// One run that must end with an error. errTail is matched only against the end of standard error,
// so a tail that starts at "Start..." also fixes the exact number of spinner marks, while a
// shorter one leaves the earlier text open.
struct Failure {
  const char* what;
  const char* settings;
  std::vector<std::string> args;
  std::string out;      // after "Speed:x4\n"
  std::string errTail;  // the end of standard error
};

void check_failure(const Failure& f, const Disc& disc = zelktest::data_disc()) {
  const Burn b = burn(disc, f.settings, f.args);
  EXPECT_EQ(b.run.exitCode, 255) << f.what;
  // The speed line is expected in each failure, even when no drive answers, because it is printed
  // before the drive is opened.
  EXPECT_EQ(b.run.out, "Speed:x4\n" + f.out) << f.what;
  EXPECT_TRUE(b.run.err.ends_with(f.errTail)) << f.what << "\n" << b.run.err;
}

// Builds the report for a command that ended with sense data. The decoded lines stand between the
// two error headings, and the raw bytes follow as one row of 16 and one of 2, together the 18
// bytes reported as the length. The # is what mask_lines leaves in place of a source line number.
const std::string kSenseReportOf(const std::string& sense, const std::string& hex0,
                                 const std::string& hex1) {
  return "ERROR:103:YCD:SCSI Exec:(ycd.cpp,#)\n" + sense +
         "ERROR:9:SCSI:Command failed:(scsilib.cpp,#)\n"
         "SCSI ID           : [5]\n"
         "Transfer length   : [18]\n"
         "Sense data length : [18]\n"
         "Sense Data        :\n"
         "00000000 : " +
         hex0 +
         "\n"
         "00000010 : " +
         hex1 +
         "\n"
         "Driver status     : [0200] Check condition\n"
         "SCSI status       : [0002] Abnormal condition occured\n"
         "Internal status   : io=[0200] scsi=[0002]\n";
}

// Bytes 16 and 17 of the sense data, both zero. The padding matters: the program fills the row to
// the width of a full one, trailing blanks included.
const std::string kShortRow = "00 00                                             ..              ";

TEST(ZelkcdwWrite, KnobsThatEndTheRun) {
  // The expected tails show how far each run got. Another drive is refused before anything is
  // identified, but old firmware only after the disc line is printed. Six NOT READY answers to the
  // write start end the run, where five are still retried. A timed-out command has no sense data,
  // so its report is spelled out instead of built by kSenseReportOf.
  const Failure cases[] = {
      {"no device at the ID",
       "absent yes\n",
       {},
       "ERROR:2:YCD:Open failed:(ycd.cpp,#)\n"
       "ERROR:9:SCSI:Command failed:(scsilib.cpp,#)\n",
       kBanner},
      {"another ID",
       "",
       {"-i", "3"},
       "ERROR:2:YCD:Open failed:(ycd.cpp,#)\n"
       "ERROR:9:SCSI:Command failed:(scsilib.cpp,#)\n",
       kBanner},
      {"old firmware",
       "revision 1.03\n",
       {},
       "Firmware upgrade of CD recorder is needed to use this software.\n",
       "YCD 5: 120mm WO new disc\n"},
      {"another drive",
       "product CDR102\n",
       {},
       "ERROR:3:YCD:Not Yamaha CDR100:(ycd.cpp,#)\n",
       kBanner},
      {"write-protected disc",
       "medium c8\n",
       {},
       "ERROR:10:YCD:Writable disc is not set in writer:(ycd.cpp,#)\n",
       "YCD 5: write protected 80mm WO new disc\n"},
      {"write start never ready",
       "not_ready 6\n",
       {},
       kSenseReportOf("YCD5:NOT READY:Drive Not Ready\n",
                      "70 00 02 00 00 00 00 0a  00 00 00 00 04 00 00 00  p...............",
                      kShortRow),
       "Start...\rWriting..."},
      {"buffer under-run",
       "underrun 00:03:00\n",
       {},
       kSenseReportOf("YCD5:MEDIUM ERROR:Buffer Under Run\n",
                      "70 00 03 00 00 00 00 0a  00 00 00 00 ad 00 00 00  p...............",
                      kShortRow),
       "Start...\rWriting...-\b\\\b|\b"},
      {"hardware error",
       "fail 2a 3 4 44 fru 01\n",
       {},
       kSenseReportOf("YCD5:HARDWARE ERROR:Internal Controller Error\n"
                      "YCD5:Field Replaceable Unit failed [01]\n"
                      "YCD5:FRU code:Servo board\n",
                      "70 00 04 00 00 00 00 0a  00 00 00 00 44 00 01 00  p...........D...",
                      kShortRow),
       "Start...\rWriting...-\b"},
      {"flush refused",
       "fail 35 1 3 32 info 600\n",
       {},
       kSenseReportOf("YCD5:MEDIUM ERROR:Write Data Error with CU\n"
                      "YCD5:Information Byte [00,00,02,58](600)\n",
                      "f0 00 03 00 00 02 58 0a  00 00 00 00 32 00 00 00  ......X.....2...",
                      kShortRow),
       "\rLead-out       "},
      {"a WRITE(10) that never completes",
       "hang 2a 2\n",
       {},
       "ERROR:103:YCD:SCSI Exec:(ycd.cpp,#)\n"
       "ERROR:12:SCSI:No sense data:(scsilib.cpp,#)\n"
       "SCSI ID           : [5]\n"
       "Transfer length   : [0]\n"
       "Sense data length : [18]\n"
       "Driver status     : [0400] Time out\n"
       "SCSI status       : [001e] Illegal Status\n"
       "Internal status   : io=[0400] scsi=[00ff]\n",
       "Start...\rWriting..."},
      {"a lead-out beyond 600 seconds",
       "leadout 700\n",
       {},
       "ERROR:11:YCD:Not Ready:(ycd.cpp,#)\n",
       "\rLead-out       "},
      {"a disc that is not ready",
       "fail 00 2 2 04\n",
       {},
       "ERROR:11:YCD:Not Ready:(ycd.cpp,#)\n",
       zelktest::kDefaultIdentification},
  };
  for (const Failure& f : cases) check_failure(f);
}

TEST(ZelkcdwWrite, RefusedCueSheetIsDumped) {
  const Disc disc = zelktest::data_disc();
  // The lead-out at 00:08:00 is frame 600, one past the capacity of 00:07:74, frame 599. Field
  // pointer 29 is hex 1d, the byte at 0018 + 5 in the dumped cue sheet, where the lead-out address
  // begins. The tail stops at "Start..." because the run ends before "Writing..." appears.
  const Failure f{"a lead-out beyond the capacity",
                  "capacity 00:07:74\n",
                  {},
                  "ERROR:103:YCD:SCSI Exec:(ycd.cpp,#)\n"
                  "YCD5:ILLEGAL REQUEST:Invalid Field Parameter List\n"
                  "YCD5:Field in parameter list improperly set\n"
                  "YCD5:Field Pointer [29]\n"
                  "ERROR:9:SCSI:Command failed:(scsilib.cpp,#)\n"
                  "SCSI ID           : [5]\n"
                  "Transfer length   : [18]\n"
                  "Sense data length : [18]\n"
                  "Sense Data        :\n"
                  "00000000 : 70 00 05 00 00 00 00 0a  00 00 00 00 26 00 00 80  p...........&...\n"
                  "00000010 : 00 1d                                             ..              \n"
                  "Driver status     : [0200] Check condition\n"
                  "SCSI status       : [0002] Abnormal condition occured\n"
                  "Internal status   : io=[0200] scsi=[0002]\n"
                  "TOC file is\n"
                  "0000 : 41 00 00 02 00 00 00 00  :  A.......\n"
                  "0008 : 41 01 00 02 00 00 00 00  :  A.......\n"
                  "0010 : 41 01 01 02 00 00 02 00  :  A.......\n"
                  "0018 : 41 aa 01 02 00 00 08 00  :  A.......\n"
                  "Cuesheet for CDR100 is\n"
                  "0000 : 41 00 00 02 00 00 00 00  :  A.......\n"
                  "0008 : 41 01 00 02 07 00 00 00  :  A.......\n"
                  "0010 : 41 01 01 02 07 00 02 00  :  A.......\n"
                  "0018 : 41 aa 01 02 00 00 08 00  :  A.......\n",
                  "Start..."};
  check_failure(f, disc);
}

TEST(ZelkcdwWrite, WithoutAManager) {
  const std::string dir = testutil::scratch_dir("write-nomgr");
  testutil::write_file(dir + "/d.toc", zelktest::toc_of(zelktest::data_disc()));
  testutil::write_file(dir + "/d.dsk", zelktest::image_of(zelktest::data_disc(), false));
  // An empty setting, an emulator file that does not exist and a manager name that is not
  // available all end in the same message. The TOC and image are valid, so the manager is the only
  // cause left.
  for (const char* setting : {"", "emulator:missing.cnf", "aspi"}) {
    const auto r = testutil::run_program(ZELKCDW_PATH, {"d"}, dir, {{"SCSIMGR", setting}});
    EXPECT_EQ(r.exitCode, 255) << setting;
    EXPECT_EQ(zelktest::mask_lines(r.out),
              "Speed:x4\n"
              "ERROR:101:YCD:SCSI Init:(ycd.cpp,#)\n"
              "ERROR:1:SCSI:SCSI Driver Initialization failed:(scsilib.cpp,#)\n")
        << setting;
  }
  testutil::write_file(dir + "/bad.cnf", "id 5\nspeed 4\n");
  const auto r = testutil::run_program(ZELKCDW_PATH, {"d"}, dir, {{"SCSIMGR", "emulator:bad.cnf"}});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.err, kBanner + "bad.cnf:2: unknown key speed\n");
}

TEST(ZelkcdwWrite, ShortImage) {
  const std::string dir = testutil::scratch_dir("write-short");
  testutil::write_file(dir + "/d.toc", zelktest::toc_of(zelktest::data_disc()));
  // The image is cut at a sector boundary: 100 * 2352 = 235200 bytes, against the 600 * 2352 =
  // 1411200 the TOC calls for.
  testutil::write_file(dir + "/d.dsk",
                       zelktest::image_of(zelktest::data_disc(), false).substr(0, 100 * 2352));
  testutil::write_file(dir + "/emu.cnf", "");
  const auto r = testutil::run_program(ZELKCDW_PATH, {"d"}, dir, {{"SCSIMGR", "emulator:emu.cnf"}});
  EXPECT_EQ(r.exitCode, 255);
  // Refused before the cue sheet is sent, so that no disc is started.
  EXPECT_EQ(r.out,
            "Speed:x4\nError:Data file is too short for the cue sheet: d.dsk holds 235200 bytes, "
            "the cue sheet needs 1411200\n");
  // The length of the disc is the last thing written to standard error; "Start..." must not follow
  // it.
  EXPECT_TRUE(r.err.ends_with("Total CD length is 00:08:00\n")) << r.err;
}

}  // namespace
