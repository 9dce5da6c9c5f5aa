// The CDR100 driver against the emulated drive.
#include "cdr100/ycd.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/capture.h"
#include "common/clock.h"
#include "config/config.h"
#include "scsi/emu_bus.h"
#include "testsupport/emulator.h"
#include "testsupport/golden.h"
#include "scsi/mgr.h"
#include "testsupport/sectors.h"
#include "testing/testutil.h"

namespace zelk {
namespace {

using Bytes = std::vector<std::uint8_t>;
using zelktest::mask_lines;

// Runs the driver's calls against an emulated drive and checks results, printed reports, the
// emulator's log and simulated time. The fixture's start and open install an emulator from lines
// of settings, which can inject faults at a chosen command. A test then calls the driver through
// the shared `drive` and reads the outcome with report, count_in_log or ms. Recording tests keep
// the order cue sheet, write start, sectors, flush, because the emulated drive refuses commands
// out of order.
constexpr int kId = 5;
constexpr std::uint32_t kWriteFlags = 0x40024400;  // 4x, write format, writable disc needed

// Lead-in, a data track 1 (index 0 at 00:00:00, index 1 at 00:02:00), lead-out at 00:04:00.
const Bytes kSheet = {
    0x41, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,  //
    0x41, 0x01, 0x00, 0x02, 0x07, 0x00, 0x00, 0x00,  //
    0x41, 0x01, 0x01, 0x02, 0x07, 0x00, 0x02, 0x00,  //
    0x41, 0xAA, 0x01, 0x02, 0x00, 0x00, 0x04, 0x00,  //
};

// Joins the sectors `from` up to but not including `to`. Sectors 0 to 27 give 27 x 2352 = 63504
// bytes.
Bytes data_sectors(int from, int to) {
  std::string s;
  for (int f = from; f < to; ++f) s += zelktest::data_sector(f, 1);
  return Bytes(s.begin(), s.end());
}

const std::string& kIdentification = zelktest::kDefaultIdentification;

// One YcdDriver serves the whole test, even when start or open is called again. Only its SCSI
// layer is set up anew; the error state, the configuration and leadInLimit carry over from one
// case to the next.
class Driver : public ::testing::Test {
 protected:
  // Starts the emulator with `settings` (lines of its configuration).
  void start(const std::string& settings = "") {
    // Tests call start in loops, so the layer of the previous case is shut down before a new
    // emulator is installed.
    scsi_shutdown(drive.scsi);
    dir = testutil::scratch_dir("ycd");
    zelktest::install_emulator(drive.scsi, dir, settings, bus);
  }
  // Starts the emulator and opens the drive for writing.
  void open(const std::string& settings = "") {
    start(settings);
    // A failed ASSERT leaves only this helper, not the test that called it, so the test body goes
    // on after a failed open.
    ASSERT_EQ(ycd_open(drive, kId, kWriteFlags, nullptr), kId);
  }
  void TearDown() override { scsi_shutdown(drive.scsi); }

  // Prints the driver's report with the source line numbers masked as #, so that edits to the
  // driver don't break the expected texts. An `id` of -1 gives the error line alone. Calling it
  // can change the error code, as SenseDecoding shows.
  std::string report(int id = kId) {
    zelktest::Capture out;
    ycd_perror(drive, id, out.get());
    return mask_lines(out.text());
  }
  std::string log() {
    // The bus is closed before the log is read, so the tests send no further command to this
    // emulator after looking at the log.
    bus->close();
    return testutil::read_file(dir + "/emu.log");
  }
  int count_in_log(const std::string& what) {
    const std::string text = log();
    int n = 0;
    // Counts places in the text, not whole lines, so `what` may be just the beginning of a log
    // line.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      ++n;
    }
    return n;
  }
  // Time of the emulator's clock. Waits of minutes in the driver show up here and can be compared
  // to the millisecond.
  std::uint64_t ms() { return bus->simulated_clock().milliseconds(); }

  YcdDriver drive;
  std::string dir;
  EmulatedBus* bus = nullptr;
};

TEST_F(Driver, OpenIdentifiesAndConfigures) {
  start();
  zelktest::Capture err;
  EXPECT_EQ(ycd_open(drive, kId, kWriteFlags, err.get()), kId);
  EXPECT_EQ(err.text(), kIdentification + "YCD 5: 120mm WO new disc\n");
  // The speed bits 0x44 give 0x20 on page 31, and the write format flag gives 0x04 on page 32.
  EXPECT_EQ(bus->drive().page31(), 0x20);
  EXPECT_EQ(bus->drive().page32(), 0x04);
  EXPECT_EQ(ycd_error(drive).code, 0);
  // scsi_is_open answers 0 for an open ID and -1 for one that isn't, so it can't be used as a
  // truth value.
  EXPECT_EQ(scsi_is_open(drive.scsi, kId), 0);
}

// Page 31 combines speed and test mode: 0x00, 0x10 or 0x20 for single, double or quadruple, plus
// 0x01 for test mode. 0x40032200 gives 0x10 + 0x01 = 0x11. Speed bytes 0x00 and 0x33 count as
// quadruple. Page 32 is 0x04 only with the write format flag.
TEST_F(Driver, SpeedTestModeAndWriteFormat) {
  struct Case {
    std::uint32_t flags;
    std::uint8_t page31;
    std::uint8_t page32;
  } cases[] = {
      {0x40021100, 0x00, 0x04}, {0x40032200, 0x11, 0x04}, {0x40004400, 0x20, 0x00},
      {0x40010000, 0x21, 0x00}, {0x40013300, 0x21, 0x00},
  };
  for (const Case& c : cases) {
    start();
    EXPECT_EQ(ycd_open(drive, kId, c.flags, nullptr), kId) << std::hex << c.flags;
    EXPECT_EQ(bus->drive().page31(), c.page31) << std::hex << c.flags;
    EXPECT_EQ(bus->drive().page32(), c.page32) << std::hex << c.flags;
  }
}

// The form of the inquiry data changes just the printed identification; the drive is accepted in
// both cases. The bracketed line joins fields of 8, 16, 4 and 8 characters, which is why revision
// 1.04 and date 94/07/12 run together.
TEST_F(Driver, InquiryFormats) {
  start("inquiry standard\n");
  zelktest::Capture err;
  EXPECT_EQ(ycd_open(drive, kId, kWriteFlags, err.get()), kId);
  EXPECT_EQ(err.text(),
            "Target 5 lun 0: [YAMAHA  CDR100          1.0494/07/12]\n"
            "Vendor ID                      [YAMAHA  ]\n"
            "Product ID                     [CDR100          ]\n"
            "SCSI Firmware Revision Level   [1.04]\n"
            "SCSI Firmware Revision Date    [94/07/12]\n"
            "YCD 5: 120mm WO new disc\n");
  start("inquiry unknown\n");
  zelktest::Capture unknown;
  EXPECT_EQ(ycd_open(drive, kId, kWriteFlags, unknown.get()), kId);
  EXPECT_EQ(unknown.text(),
            "Target 5 lun 0: [YAMAHA  CDR100          1.0494/07/12]\n"
            "Inquiry in unknown format\n"
            "YCD 5: 120mm WO new disc\n");
}

// CDR10 is a beginning of CDR100 and CDR102 differs in the last character only, so a comparison of
// just the first characters would let one of them through.
TEST_F(Driver, RefusesOtherDrives) {
  for (const char* settings : {"product CDR102\n", "vendor SONY\n", "product CDR10\n"}) {
    start(settings);
    EXPECT_EQ(ycd_open(drive, kId, kWriteFlags, nullptr), -1) << settings;
    EXPECT_EQ(report(-1), "ERROR:3:YCD:Not Yamaha CDR100:(ycd.cpp,#)\n") << settings;
    // A refused drive must not stay open, or the next attempt would end with "Reopen".
    EXPECT_EQ(scsi_is_open(drive.scsi, kId), -1) << settings;
  }
}

TEST_F(Driver, OpenFailures) {
  // A fault line gives the command code, which of its calls fails first, the sense key and the
  // additional sense code. So "fail 15 1" hits the first MODE SELECT (error 12) and "fail 15 2"
  // the second (error 13). Flags 0x60000000 ask for a readable and a writable disc at once and are
  // refused as a bad argument.
  struct Case {
    const char* settings;
    int id;
    std::uint32_t flags;
    std::string report;
  } cases[] = {
      {"", kId, 0x60000000, "ERROR:6:YCD:Bad Argument:(ycd.cpp,#)\n"},
      {"absent yes\n", kId, kWriteFlags, "ERROR:2:YCD:Open failed:(ycd.cpp,#)\n"},
      {"", 9, kWriteFlags, "ERROR:2:YCD:Open failed:(ycd.cpp,#)\n"},
      {"fail 1a 1 4 44\n", kId, kWriteFlags, "ERROR:103:YCD:SCSI Exec:(ycd.cpp,#)\n"},
      {"fail 15 1 5 26 field 7\n", kId, kWriteFlags,
       "ERROR:12:YCD:Drive Configuration Failed:(ycd.cpp,#)\n"},
      {"fail 15 2 5 26 field 7\n", kId, kWriteFlags, "ERROR:13:YCD:Bad Write Format:(ycd.cpp,#)\n"},
      {"fail 00 2 2 04\n", kId, kWriteFlags, "ERROR:11:YCD:Not Ready:(ycd.cpp,#)\n"},
      {"fail 00 3 2 04\n", kId, kWriteFlags, "ERROR:11:YCD:Not Ready:(ycd.cpp,#)\n"},
  };
  for (const Case& c : cases) {
    start(c.settings);
    EXPECT_EQ(ycd_open(drive, c.id, c.flags, nullptr), -1) << c.settings;
    EXPECT_EQ(report(-1), c.report) << c.settings;
    // Checks the cleanup: wherever the open failed, the ID is closed afterwards.
    EXPECT_EQ(scsi_is_open(drive.scsi, kId), -1) << c.settings;
  }
  // Opening an ID twice.
  open();
  std::uint8_t medium[kYcdModeSenseSize];
  EXPECT_EQ(ycd_identify(drive, kId, medium, nullptr), -1);
  EXPECT_EQ(report(-1), "ERROR:1:YCD:Reopen:(ycd.cpp,#)\n");
  // The ID is still open here, yet the answer is "Bad Argument": the null buffer is noticed before
  // the open ID.
  EXPECT_EQ(ycd_identify(drive, kId, nullptr, nullptr), -1);
  EXPECT_EQ(report(-1), "ERROR:6:YCD:Bad Argument:(ycd.cpp,#)\n");
}

TEST_F(Driver, WithoutAManager) {
  scsi_shutdown(drive.scsi);
  const char* saved = std::getenv("SCSIMGR");
  // The value is copied because the pointer from getenv may not outlast the unsetenv below.
  const std::string keep = saved != nullptr ? saved : "";
  ::unsetenv("SCSIMGR");
  EXPECT_EQ(ycd_open(drive, kId, kWriteFlags, nullptr), -1);
  EXPECT_EQ(report(-1), "ERROR:101:YCD:SCSI Init:(ycd.cpp,#)\n");
  // Puts the variable back for later tests in the same process; if it wasn't set before, it stays
  // unset.
  if (saved != nullptr) ::setenv("SCSIMGR", keep.c_str(), 1);
}

TEST_F(Driver, MediumLineAndDiscChecks) {
  // Rows that differ in one bit show its meaning: 0x8C and 0xCC differ in 0x40, write protected. A
  // writable disc needs the WO bit 0x08 without 0x40, so 0x81 and 0xCC fail, while 0xA9 passes
  // although it already holds data. For a readable disc, the new disc 0x88 is refused but the
  // audio disc 0x8C is accepted.
  struct Case {
    int medium;
    std::uint32_t flags;
    int result;
    std::string text;
  } cases[] = {
      {0x88, kWriteFlags, kId, "YCD 5: 80mm WO new disc\n"},
      {0xA9, kWriteFlags, kId, "YCD 5: 120mm WO CD-ROM or CD-ROM/XA mode 1 disc\n"},
      {0x9E, kWriteFlags, kId, "YCD 5: 80mm Hybrid WO CD-ROM/XA mode 2 disc with audio\n"},
      {0x8B, 0x00000000, kId, "YCD 5: 80mm WO CD-I disc\n"},
      {0x8B, 0x20000000, -1,  // data type 3 alone does not make a disc readable
       "YCD 5: 80mm WO CD-I disc\n"
       "ERROR:9:YCD:Readable disc is not set in writer:(ycd.cpp,#)\n"},
      {0x81, 0x20000000, kId, "YCD 5: 80mm CD-ROM or CD-ROM/XA mode 1 disc\n"},
      {0x8C, 0x20000000, kId, "YCD 5: 80mm WO disc with audio\n"},
      {0xCC, kWriteFlags, -1,
       "YCD 5: write protected 80mm WO disc with audio\n"
       "ERROR:10:YCD:Writable disc is not set in writer:(ycd.cpp,#)\n"},
      {0x81, kWriteFlags, -1,
       "YCD 5: 80mm CD-ROM or CD-ROM/XA mode 1 disc\n"
       "ERROR:10:YCD:Writable disc is not set in writer:(ycd.cpp,#)\n"},
      {0x88, 0x20000000, -1,
       "YCD 5: 80mm WO new disc\n"
       "ERROR:9:YCD:Readable disc is not set in writer:(ycd.cpp,#)\n"},
      {0x80, 0x00000000, kId, "YCD 5: 80mm disc\n"},
  };
  for (const Case& c : cases) {
    char settings[32];
    std::snprintf(settings, sizeof settings, "medium %02x\n", c.medium);
    start(settings);
    zelktest::Capture err;
    EXPECT_EQ(ycd_open(drive, kId, c.flags, err.get()), c.result) << settings;
    std::string text = err.text();
    // The identification comes first in each case and is cut off by its length. substr throws if
    // the text is shorter than that, so missing output can't pass unnoticed.
    text = text.substr(kIdentification.size());
    if (c.result < 0) text += report(-1);
    EXPECT_EQ(text, c.text) << settings;
  }
}

TEST_F(Driver, ScsiIdFromTheConfigurationFile) {
  const std::string cnf = testutil::scratch_dir("ycd-cnf");
  // A value that isn't a number counts as missing (error 7), a number outside the valid IDs as bad
  // (error 8). That includes -1, which in the file doesn't mean "look it up" as it does in the
  // call. The line starting with # is ignored, so 5 is used and not 3.
  struct Case {
    const char* file;  // null: no file
    int result;
    std::string report;
  } cases[] = {
      {nullptr, -1, "ERROR:7:YCD:Can't get SCSI ID from config file:(ycd.cpp,#)\n"},
      {"YCD_ID x\n", -1, "ERROR:7:YCD:Can't get SCSI ID from config file:(ycd.cpp,#)\n"},
      {"YCD_ID 9\n", -1, "ERROR:8:YCD:Bad SCSI ID in config file:(ycd.cpp,#)\n"},
      {"YCD_ID -1\n", -1, "ERROR:8:YCD:Bad SCSI ID in config file:(ycd.cpp,#)\n"},
      {"# YCD_ID 3\nYCD_ID 5\n", kId, ""},
  };
  for (const Case& c : cases) {
    start();
    ::unlink((cnf + "/movan.cnf").c_str());
    if (c.file != nullptr) testutil::write_file(cnf + "/movan.cnf", c.file);
    // The path names a file in the scratch directory, and movan.cnf is found beside it.
    cnf_set_path(drive.config, (cnf + "/zelkcdw").c_str(), nullptr);
    EXPECT_EQ(ycd_open(drive, -1, kWriteFlags, nullptr), c.result) << (c.file ? c.file : "none");
    EXPECT_EQ(c.result < 0 ? report(-1) : "", c.report);
  }
}

TEST_F(Driver, FirmwareRevision) {
  // The results fit the order of plain character comparison with "1.04": in "1-04" the minus sorts
  // before the point, and in "1.0a" the letter sorts after 4.
  struct Case {
    const char* revision;
    int result;
  } cases[] = {
      {"1.03", -1}, {"1.04", 0},  {"1.05", 0},  {"1.10", 0}, {"2.00", 0},
      {"0.99", -1}, {"1-04", -1}, {"1.00", -1}, {"9.0", 0},  {"1.0a", 0},
  };
  for (const Case& c : cases) {
    start(std::string("revision ") + c.revision + "\n");
    // The open succeeds with old firmware too; a caller that cares has to ask ycd_firmware_ok
    // itself.
    ASSERT_EQ(ycd_open(drive, kId, kWriteFlags, nullptr), kId);
    EXPECT_EQ(ycd_firmware_ok(drive, kId), c.result) << c.revision;
  }
}

TEST_F(Driver, WaitReadyGivesUpAfterItsLimit) {
  // The open sends four TEST UNIT READY; from the fifth the drive is busy writing.
  open("fail 00 5 b 50 times 1000\n");
  zelktest::Capture err;
  const std::uint64_t before = ms();
  EXPECT_EQ(ycd_wait_ready(drive, kId, 180, err.get()), -1);
  EXPECT_EQ(report(-1), "ERROR:11:YCD:Not Ready:(ycd.cpp,#)\n");
  // After 60 waits of 3 seconds exactly 180 have passed, which isn't yet beyond the limit. One
  // more wait follows, giving 61 retries and 183 seconds.
  EXPECT_EQ(ms() - before, 183000u);
  std::string expected;
  for (int i = 1; i <= 61; ++i) expected += "YCD 5:Busy retry " + std::to_string(i) + "\n";
  expected += "YCD 5:Busy, failed after 61 retries\n";
  EXPECT_EQ(err.text(), expected);
}

TEST_F(Driver, WaitReadyWhileTheDriveIsBusyFor200Seconds) {
  open("fail 00 5 b 50 times 67\n");  // busy at 0, 3, ... 198 seconds
  const std::uint64_t before = ms();
  EXPECT_EQ(ycd_wait_ready(drive, kId, 600, nullptr), 0);
  // 67 busy answers cost 67 waits of 3 seconds, 201 in all; the next check finds the drive ready.
  EXPECT_EQ(ms() - before, 201000u);
  // On standard error each retry goes back to the start of its line.
  open("fail 00 5 b 50 times 2\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ycd_wait_ready(drive, kId, 600, stderr), 0);
  // Success adds no closing line, so the output ends with the carriage return of the last retry.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "YCD 5:Busy retry 1\rYCD 5:Busy retry 2\r");
}

// Only "write in progress" is waited for. NOT READY 0x04 ends the wait with error 11, although
// ycd_write_start does retry on it, and a command that hangs gives error 103.
TEST_F(Driver, WaitReadyOtherConditions) {
  open("fail 00 5 2 04\n");
  EXPECT_EQ(ycd_wait_ready(drive, kId, 180, nullptr), -1);
  EXPECT_EQ(report(-1), "ERROR:11:YCD:Not Ready:(ycd.cpp,#)\n");
  open("hang 00 5\n");
  EXPECT_EQ(ycd_wait_ready(drive, kId, 180, nullptr), -1);
  EXPECT_EQ(report(-1), "ERROR:103:YCD:SCSI Exec:(ycd.cpp,#)\n");
}

TEST_F(Driver, WriteStartRetries) {
  // Five retries make at most six attempts. With not_ready 5 the sixth attempt succeeds after 5 x
  // 10 seconds; with not_ready 6 it fails, and no further wait follows. UNIT ATTENTION 0x29 is
  // retried without waiting, while 0x28 and NOT READY 0x05 fail on the first attempt.
  struct Case {
    const char* settings;
    int result;
    int attempts;
    std::uint64_t waitMs;  // beyond the command's own time
  } cases[] = {
      {"unit_attention 2 e6\n", 0, 3, 0},     {"not_ready 2\n", 0, 3, 20000},
      {"not_ready 5\n", 0, 6, 50000},         {"not_ready 6\n", -1, 6, 50000},
      {"fail e6 1 6 29 times 6\n", -1, 6, 0}, {"fail e6 1 6 28\n", -1, 1, 0},
      {"fail e6 1 2 05\n", -1, 1, 0},
  };
  for (const Case& c : cases) {
    open(c.settings);
    ASSERT_EQ(ycd_send_cue_sheet(drive, kId, kSheet.data(), kSheet.size()), 0);
    const std::uint64_t before = ms();
    EXPECT_EQ(ycd_write_start(drive, kId, 0, nullptr, 0, 0, 0), c.result) << c.settings;
    EXPECT_EQ(count_in_log("cdb e6 00 00 00 00 00 00 00 00 00"), c.attempts) << c.settings;
    // A successful write start takes 500 ms of emulated time, a refused one none, so the rest is
    // the driver's own waiting.
    EXPECT_EQ(ms() - before, c.waitMs + (c.result == 0 ? 500 : 0)) << c.settings;
    if (c.result != 0) {
      EXPECT_EQ(ycd_error(drive).code, kYcdScsiExec);
    }
  }
}

TEST_F(Driver, WriteStartCommandBytes) {
  open();
  ASSERT_EQ(ycd_send_cue_sheet(drive, kId, kSheet.data(), kSheet.size()), 0);
  const Bytes data(8, 0x55);
  // Mode 0xC7 is split in two: AND 7 gives 07 in byte 6, AND 0xC0 gives c0 in byte 9. The count 2
  // fills bytes 7 and 8, and 2 x 4 gives the 8 data bytes.
  EXPECT_EQ(ycd_write_start(drive, kId, 0x12, data.data(), 2, 4, 0xC7), 0);
  EXPECT_EQ(count_in_log("cdb e6 00 00 00 00 12 07 00 02 c0  len 8  status 00"), 1);
}

TEST_F(Driver, WriteIsRepeatedWhileTheDriveWritesTheLeadIn) {
  open("drive_busy 3\n");
  ASSERT_EQ(ycd_send_cue_sheet(drive, kId, kSheet.data(), kSheet.size()), 0);
  ASSERT_EQ(ycd_write_start(drive, kId, 0, nullptr, 0, 0, 0), 0);
  const Bytes chunk = data_sectors(0, 27);
  EXPECT_EQ(ycd_write(drive, kId, 2352, 0, 27, chunk.data()), 0);
  // Three busy answers and the accepted command make four identical log entries; 1b is the count
  // of 27 sectors.
  EXPECT_EQ(count_in_log("cdb 2a 00 00 00 00 00 00 00 1b 00  len 63504"), 4);
  // The position moved by 27 once, so the refused attempts recorded nothing.
  EXPECT_EQ(bus->drive().position(), 27);
}

TEST_F(Driver, AWriteBusyBeyondTheLimitFails) {
  // The emulated drive answers DRIVE BUSY after 0.1 seconds: 10 answers a second.
  open("drive_busy 1000000\n");
  // A limit of 5 seconds allows about 50 busy answers at 0.1 seconds each, far fewer than the
  // setting supplies.
  drive.leadInLimit = 5;
  ASSERT_EQ(ycd_send_cue_sheet(drive, kId, kSheet.data(), kSheet.size()), 0);
  ASSERT_EQ(ycd_write_start(drive, kId, 0, nullptr, 0, 0, 0), 0);
  const Bytes chunk = data_sectors(0, 27);
  const std::uint64_t before = ms();
  EXPECT_EQ(ycd_write(drive, kId, 2352, 0, 27, chunk.data()), -1);
  EXPECT_GT(ms() - before, 5000u);
  EXPECT_LE(ms() - before, 6100u);
  // Even with the ID given there is one line only: code 4 is neither 103 nor between 100 and 199,
  // so sense data and SCSI report are left out.
  EXPECT_EQ(report(), "ERROR:4:YCD:Writer Busy:(ycd.cpp,#)\n");
  EXPECT_EQ(bus->drive().position(), 0);
  // A drive that finishes its lead-in within the limit is written to.
  open("drive_busy 49\n");
  drive.leadInLimit = 5;
  ASSERT_EQ(ycd_send_cue_sheet(drive, kId, kSheet.data(), kSheet.size()), 0);
  ASSERT_EQ(ycd_write_start(drive, kId, 0, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(ycd_write(drive, kId, 2352, 0, 27, chunk.data()), 0);
  EXPECT_EQ(bus->drive().position(), 27);
}

TEST_F(Driver, LongCommandsTimeOutAfter180Seconds) {
  // The first WRITE(10) hangs, and so does the fifth TEST UNIT READY; the open has used up four of
  // those by then.
  open("hang 2a 1\nhang 00 5\n");
  ASSERT_EQ(ycd_send_cue_sheet(drive, kId, kSheet.data(), kSheet.size()), 0);
  ASSERT_EQ(ycd_write_start(drive, kId, 0, nullptr, 0, 0, 0), 0);
  const Bytes chunk = data_sectors(0, 27);
  std::uint64_t before = ms();
  EXPECT_EQ(ycd_write(drive, kId, 2352, 0, 27, chunk.data()), -1);
  EXPECT_EQ(ms() - before, 180000u);
  // No decoded sense line appears between the driver's error and the SCSI report, since a time-out
  // leaves no sense data to decode.
  EXPECT_EQ(report(),
            "ERROR:103:YCD:SCSI Exec:(ycd.cpp,#)\n"
            "ERROR:12:SCSI:No sense data:(scsilib.cpp,#)\n"
            "SCSI ID           : [5]\n"
            "Transfer length   : [0]\n"
            "Sense data length : [18]\n"
            "Driver status     : [0400] Time out\n"
            "SCSI status       : [001e] Illegal Status\n"
            "Internal status   : io=[0400] scsi=[00ff]\n");
  // The layer's 10 seconds are back.
  before = ms();
  // Sent straight through the SCSI layer, so it runs with whatever time-out ycd_write left behind,
  // even after a failed write.
  EXPECT_EQ(test_unit_ready(drive.scsi, kId), -1);
  EXPECT_EQ(ms() - before, 10000u);
}

TEST_F(Driver, ReportOfABufferUnderRun) {
  // The first 27 sectors stay below the 30 of this setting; the second chunk, up to 54, goes past
  // it and fails.
  open("underrun 30\n");
  ASSERT_EQ(ycd_send_cue_sheet(drive, kId, kSheet.data(), kSheet.size()), 0);
  ASSERT_EQ(ycd_write_start(drive, kId, 0, nullptr, 0, 0, 0), 0);
  const Bytes chunk = data_sectors(0, 54);
  ASSERT_EQ(ycd_write(drive, kId, 2352, 0, 27, chunk.data()), 0);
  EXPECT_EQ(ycd_write(drive, kId, 2352, 0, 27, chunk.data() + 27 * 2352), -1);
  // The decoded line can be found in the dump: byte 2 holds key 03 and byte 12 holds ad. Byte 0 is
  // 70, with its top bit clear, so no information line is printed.
  EXPECT_EQ(report(),
            "ERROR:103:YCD:SCSI Exec:(ycd.cpp,#)\n"
            "YCD5:MEDIUM ERROR:Buffer Under Run\n"
            "ERROR:9:SCSI:Command failed:(scsilib.cpp,#)\n"
            "SCSI ID           : [5]\n"
            "Transfer length   : [18]\n"
            "Sense data length : [18]\n"
            "Sense Data        :\n"
            "00000000 : 70 00 03 00 00 00 00 0a  00 00 00 00 ad 00 00 00  p...............\n"
            "00000010 : 00 00                                             ..              \n"
            "Driver status     : [0200] Check condition\n"
            "SCSI status       : [0002] Abnormal condition occured\n"
            "Internal status   : io=[0200] scsi=[0002]\n");
  EXPECT_EQ(report(-1), "ERROR:103:YCD:SCSI Exec:(ycd.cpp,#)\n");
}

TEST_F(Driver, SenseDecoding) {
  // Command 35 is the SYNCHRONIZE CACHE sent by ycd_flush. The first row sets all optional fields
  // and uses a key and a code without a text; the later rows leave fields out, and their lines
  // disappear with them. Without "cdb" the field pointer refers to the parameter list.
  struct Case {
    const char* fault;
    std::string lines;
  } cases[] = {
      {"fail 35 1 7 99 fru 05 info 0xfffffffe field 258 cdb bit 3\n",
       "YCD5:Unknown sense key [7]:Unknown additional sense code[99]\n"
       "YCD5:Field Replaceable Unit failed [05]\n"
       "YCD5:FRU code:Servo board\n"
       "YCD5:FRU code:Data Buffer Manager board\n"
       "YCD5:Information Byte [ff,ff,ff,fe](-2)\n"
       "YCD5:Field in command descriptor buffer improperly set\n"
       "YCD5:Field Pointer [258]\n"
       "Bit Pointer [3]\n"},
      {"fail 35 1 4 e1 fru 88 info 1000 field 12\n",
       "YCD5:HARDWARE ERROR:Serve Adjustment Error\n"
       "YCD5:Field Replaceable Unit failed [88]\n"
       "YCD5:FRU code:Power supply\n"
       "YCD5:FRU code:Reserved 7\n"
       "YCD5:Information Byte [00,00,03,e8](1000)\n"
       "YCD5:Field in parameter list improperly set\n"
       "YCD5:Field Pointer [12]\n"},
      {"fail 35 1 d aa\n", "YCD5:VOLUME OVERFLOW:End Of Medium Reached\n"},
      {"fail 35 1 9 b8\n", "YCD5:DRIVE BUSY:Unknown additional sense code[b8]\n"},
  };
  for (const Case& c : cases) {
    open(c.fault);
    EXPECT_EQ(ycd_flush(drive, kId), -1);
    zelktest::Capture out;
    EXPECT_NE(ycd_print_sense(drive, kId, out.get()), nullptr);
    EXPECT_EQ(out.text(), c.lines) << c.fault;
    // Without a stream nothing is printed, but the sense data is still returned to callers that
    // want to inspect it.
    EXPECT_NE(ycd_print_sense(drive, kId, nullptr), nullptr);
  }
  // Sense byte 2 of 0: the report ends with the driver's line, and the code becomes 5.
  open("fail 35 1 0 00\n");
  EXPECT_EQ(ycd_flush(drive, kId), -1);
  EXPECT_EQ(report(), "ERROR:103:YCD:SCSI Exec:(ycd.cpp,#)\n");
  EXPECT_EQ(ycd_error(drive).code, kYcdNoSense);
  // The second report differs from the first: the code is now 5, set in ycd_sense.cpp, so the
  // sense data isn't decoded again.
  EXPECT_EQ(report(), "ERROR:5:YCD:No sense data:(ycd_sense.cpp,#)\n");
}

TEST_F(Driver, MisuseIsRefusedWithSense) {
  // Each function runs on a freshly opened drive, and only the result of its last call is checked;
  // the calls before it merely bring the drive into the right state.
  struct Case {
    const char* what;
    std::function<int()> misuse;
    std::string sense;
  } cases[] = {
      {"write before the write start",
       [&] {
         const Bytes chunk = data_sectors(0, 1);
         return ycd_write(drive, kId, 2352, 0, 1, chunk.data());
       },
       "YCD5:ILLEGAL REQUEST:Command Sequence Error\n"},
      {"write start before the cue sheet", [&] { return ycd_write_start(drive, kId, 0, nullptr, 0, 0, 0); },
       "YCD5:ILLEGAL REQUEST:Command Sequence Error\n"},
      {"cue sheet without transfer forms",
       [&] {
         Bytes sheet = kSheet;
         // Bytes 12 and 20 are the fifth bytes of the second and third rows of the sheet. The
         // drive reports the first one it refuses, hence field pointer 12.
         sheet[12] = sheet[20] = 0x00;
         return ycd_send_cue_sheet(drive, kId, sheet.data(), sheet.size());
       },
       "YCD5:ILLEGAL REQUEST:Invalid Field Parameter List\n"
       "YCD5:Field in parameter list improperly set\n"
       "YCD5:Field Pointer [12]\n"},
      {"cue sheet of 12 bytes", [&] { return ycd_send_cue_sheet(drive, kId, kSheet.data(), 12); },
       "YCD5:ILLEGAL REQUEST:Parameter List Length Error\n"},
      {"cue sheet twice",
       [&] {
         ycd_send_cue_sheet(drive, kId, kSheet.data(), kSheet.size());
         ycd_write_start(drive, kId, 0, nullptr, 0, 0, 0);
         return ycd_send_cue_sheet(drive, kId, kSheet.data(), kSheet.size());
       },
       "YCD5:ILLEGAL REQUEST:Command Sequence Error\n"},
      {"CD-DA block size on a data track",
       [&] {
         ycd_send_cue_sheet(drive, kId, kSheet.data(), kSheet.size());
         ycd_write_start(drive, kId, 0, nullptr, 0, 0, 0);
         const Bytes chunk(2 * 2450);
         return ycd_write(drive, kId, 2450, 0, 2, chunk.data());
       },
       "YCD5:ILLEGAL REQUEST:Block-size Conflict\n"},
      {"past the lead-out",
       [&] {
         ycd_send_cue_sheet(drive, kId, kSheet.data(), kSheet.size());
         ycd_write_start(drive, kId, 0, nullptr, 0, 0, 0);
         const Bytes chunk = data_sectors(0, 20);
         // 15 x 20 = 300 sectors fill the disc up to the lead-out at 00:04:00 (4 seconds of 75
         // sectors), so one more is too many.
         for (int i = 0; i < 15; ++i) ycd_write(drive, kId, 2352, 0, 20, chunk.data());
         return ycd_write(drive, kId, 2352, 0, 1, chunk.data());
       },
       "YCD5:ILLEGAL REQUEST:End Of User Area encountered on this Track\n"},
      {"write after the flush",
       [&] {
         ycd_send_cue_sheet(drive, kId, kSheet.data(), kSheet.size());
         ycd_write_start(drive, kId, 0, nullptr, 0, 0, 0);
         // The flush starts the closing of the disc, and a write sent during it is refused as "in
         // progress".
         ycd_flush(drive, kId);
         const Bytes chunk = data_sectors(0, 1);
         return ycd_write(drive, kId, 2352, 0, 1, chunk.data());
       },
       "YCD5:ABORTED COMMAND:Write Operation in Progress\n"},
  };
  for (const Case& c : cases) {
    open();
    EXPECT_EQ(c.misuse(), -1) << c.what;
    zelktest::Capture out;
    ycd_print_sense(drive, kId, out.get());
    EXPECT_EQ(out.text(), c.sense) << c.what;
    // The order of commands is judged by the drive, not the driver, so each misuse appears as a
    // failed SCSI command.
    EXPECT_EQ(ycd_error(drive).code, kYcdScsiExec) << c.what;
  }
}

TEST_F(Driver, LeadOutIsWaitedFor) {
  open("leadout 100\n");
  ASSERT_EQ(ycd_send_cue_sheet(drive, kId, kSheet.data(), kSheet.size()), 0);
  ASSERT_EQ(ycd_write_start(drive, kId, 0, nullptr, 0, 0, 0), 0);
  const Bytes all = data_sectors(0, 300);
  // The whole length promised in the cue sheet, 300 sectors, is written before the flush.
  for (int f = 0; f < 300; f += 20) {
    ASSERT_EQ(ycd_write(drive, kId, 2352, 0, 20, all.data() + f * 2352), 0);
  }
  ASSERT_EQ(ycd_flush(drive, kId), 0);
  const std::uint64_t before = ms();
  EXPECT_EQ(ycd_wait_ready(drive, kId, kYcdLeadOutLimit, nullptr), 0);
  // The drive is still busy at 99 seconds, so the wait ends at the next check, after 34 waits of 3
  // seconds.
  EXPECT_EQ(ms() - before, 102000u);  // retries every 3 seconds until the 100 s are over
  EXPECT_EQ(bus->drive().phase(), EmulatedCdr100::Phase::kClosed);
  bus->close();
  // The emulator's output file must equal the sent sectors byte for byte, with nothing of the
  // lead-out in it.
  EXPECT_EQ(testutil::read_file(dir + "/out.bin"), std::string(all.begin(), all.end()));
}

TEST(DriverTexts, Tables) {
  int n = 0;
  // Counts up to the null text and leaves out the closing entry. A new additional sense text means
  // changing the expected 57.
  for (const CodeText* t = kAdditionalSenseTexts; t->text != nullptr; ++t) ++n;
  EXPECT_EQ(n, 57);
  EXPECT_STREQ(code_text(kYcdErrorTexts, 4), "Writer Busy");
  EXPECT_STREQ(code_text(kYcdErrorTexts, 102), "SCSI Close");
  // For an unknown code code_text gives "Undef", while find_code_text gives null, which lets
  // ycd_print_sense print the number instead.
  EXPECT_STREQ(code_text(kYcdErrorTexts, 14), "Undef");
  EXPECT_EQ(find_code_text(kSenseKeyTexts, 0x7), nullptr);
  EXPECT_EQ(find_code_text(kSenseKeyTexts, 0xA), nullptr);
  EXPECT_STREQ(code_text(kAdditionalSenseTexts, 0x82), "Command Currently Not Vaild");
  EXPECT_EQ(find_code_text(kAdditionalSenseTexts, 0xB8), nullptr);
  EXPECT_STREQ(code_text(kFruTexts, 0x02), "Write Once Signal Processing board");
}

}  // namespace
}  // namespace zelk
