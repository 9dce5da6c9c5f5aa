/*
 * Tests the request layer from its public calls down to the request blocks a scripted host
 * receives, with no real bus. A test sets the host's answer function, issues a call, then checks
 * the return value, the error state, the printed report and the blocks the host recorded. The
 * fixture tests start from an initialised layer whose host behaves like a plain drive. The
 * ScsiLayerState tests build their own bare layer, because initialisation and its absence are what
 * they check. The last group needs no layer and checks text output only. Tests that need a device
 * open ID 5 first, since commands and setters are refused on a closed record.
 */
#include "scsi/scsilib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/capture.h"
#include "common/clock.h"
#include "testsupport/fakehost.h"
#include "testsupport/golden.h"
#include "scsi/mgr.h"

namespace zelk {
namespace {

using zelktest::FakeHost;
using zelktest::mask_lines;

// The command bytes follow the block header directly, so the first byte after the header is the
// opcode that the answer functions switch on.
constexpr std::uint8_t kOp(const RequestBlock& b) { return b.bytes[kSrbHeaderSize]; }

// The answer of a drive that keeps 18 bytes of sense: its REQUEST SENSE data announces ten
// more bytes.
FakeHost::Answer plain_drive(const RequestBlock& b) {
  // Byte 7 announces 10 more bytes after the first 8, so opening an ID against this drive settles
  // on a sense length of 10 + 8 = 18. Other commands get the default answer, which the tests rely
  // on as immediate success.
  if (kOp(b) == 0x03) return FakeHost::data({0x70, 0, 0, 0, 0, 0, 0, 10});
  return FakeHost::Answer{};
}

// Builds sense data that agrees with plain_drive: 18 bytes with 10 in byte 7. The key goes in byte
// 2 and the additional code in byte 12, and the rest stays zero, so that the hex dump in a report
// is fully predictable.
std::vector<std::uint8_t> sense_of(std::uint8_t key, std::uint8_t asc) {
  std::vector<std::uint8_t> s(18);
  s[0] = 0x70;
  s[2] = key;
  s[7] = 10;
  s[12] = asc;
  return s;
}

// The error line names the source line in scsilib.cpp that set the error. Masking turns that
// number into "#", so the expected texts survive edits that move code in that file.
std::string report(ScsiLayer& layer, int id) {
  zelktest::Capture out;
  scsi_report(layer, id, out.get());
  return mask_lines(out.text());
}

// Each test gets a new layer that is already initialised but has no ID open. Tests change the
// drive's behaviour by replacing host->answer, which takes effect from the next command.
class RequestLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fake = std::make_unique<FakeHost>();
    // The raw pointer has to be taken before the move below, which leaves `fake` empty. The host
    // must also be installed before scsi_init, because that call opens the manager.
    host = fake.get();
    host->answer = plain_drive;
    mgr_install_host(layer.mgr, std::move(fake));
    ASSERT_EQ(scsi_init(layer), 0);
  }
  void TearDown() override {
    scsi_shutdown(layer);
    scsi_set_panic_stop(layer, nullptr);
  }
  // The opcodes of the commands sent so far.
  std::vector<int> opcodes() const {
    std::vector<int> ops;
    for (const auto& b : host->submitted) ops.push_back(b[kSrbHeaderSize]);
    return ops;
  }

  zelk::ScsiLayer layer;
  // Borrowed: the manager in `layer` owns the host, so this pointer must not be deleted or used
  // once another host is installed.
  FakeHost* host = nullptr;
};

// Runs each operation on a layer that was never initialised. The error code is read right after
// each call, because the next failing call overwrites it.
TEST(ScsiLayerState, OperationsBeforeInitialisation) {
  zelk::ScsiLayer layer;
  struct Case {
    const char* what;
    std::function<int()> op;
    int code;
  } cases[] = {
      {"open", [&] { return scsi_open(layer, 5); }, kScsiNotInitialised},
      {"close", [&] { return scsi_close(layer, 5); }, kScsiNotInitialised},
      {"timeout", [&] { return scsi_set_timeout(layer, 5, 30); }, kScsiNotInitialised},
      {"lun", [&] { return scsi_set_lun(layer, 5, 0); }, kScsiNotOpen},  // no initialisation check
      {"start", [&] { return scsi_start(layer, 5, nullptr, 0, kDirNone); }, kScsiNotInitialised},
      {"poll", [&] { return scsi_poll(layer, 5); }, kScsiNotInitialised},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.op(), -1) << c.what;
    EXPECT_EQ(scsi_error(layer).code, c.code) << c.what;
  }
  EXPECT_EQ(scsi_is_initialised(layer), -1);
  // Sets error 3 afresh, so the report below doesn't depend on which row of the table came last.
  // With the invalid ID -1 the report is the error line alone, without the block on the request's
  // state.
  scsi_open(layer, 5);
  EXPECT_EQ(report(layer, -1), "ERROR:3:SCSI:SCSI Driver Not Initialized:(scsilib.cpp,#)\n");
}

// The machine is refused when "NEC" stands at E800:0C37 or at E800:0DEE. The other two rows are
// near misses that must pass: another text at the right place, and the right text one byte further
// on, at 0C38.
TEST(ScsiLayerState, NecMachineIsRefused) {
  zelk::ScsiLayer layer;
  struct Case {
    std::uint16_t offset;
    const char* text;
    int result;
  } cases[] = {{0x0C37, "NEC", -1}, {0x0DEE, "NEC", -1}, {0x0C37, "IBM", 0}, {0x0C38, "NEC", 0}};
  for (const Case& c : cases) {
    // A RomReader is a plain function pointer, so the lambda below can't capture the loop
    // variable. The static pointer carries the current row to it instead.
    static const Case* current;
    current = &c;
    scsi_set_rom_reader(layer, 
        [](std::uint16_t segment, std::uint16_t offset, std::uint8_t* out, std::size_t count) {
          // A read at the other address fails, as on a machine without that ROM. The second row
          // therefore also shows that a failed read at 0C37 doesn't end the test of 0DEE.
          if (segment != 0xE800 || offset != current->offset) return false;
          // The texts are four bytes long with their terminator, so a read of more than four bytes
          // would run past them.
          std::memcpy(out, current->text, count);
          return true;
        });
    mgr_install_host(layer.mgr, std::make_unique<FakeHost>());
    EXPECT_EQ(scsi_init(layer), c.result) << c.offset << c.text;
    if (c.result != 0) {
      EXPECT_EQ(scsi_error(layer).code, 999);
      // A refused layer can still report on a valid ID: the record of ID 5 was never opened, and
      // its state prints as zero lengths and zero status.
      EXPECT_EQ(report(layer, 5),
                "ERROR:999:SCSI:This program is not for this machine:(scsilib.cpp,#)\n"
                "SCSI ID           : [5]\n"
                "Transfer length   : [0]\n"
                "Sense data length : [0]\n"
                "Driver status     : [0000] Good\n"
                "SCSI status       : [0000] Command successfully completed\n"
                "Internal status   : io=[0000] scsi=[0000]\n");
      mgr_install_host(layer.mgr, nullptr);
    }
    // scsi_init returns 0 at once on an initialised layer. Without this shutdown after the third
    // row, the fourth would pass without running the machine test at all.
    scsi_shutdown(layer);
  }
  scsi_set_rom_reader(layer, nullptr);
}

TEST(ScsiLayerState, WithoutAManager) {
  zelk::ScsiLayer layer;
  mgr_install_host(layer.mgr, nullptr);
  const char* saved = std::getenv("SCSIMGR");
  // Copied because the string from getenv may not outlive a change to the environment. The
  // variable is removed so that initialisation finds no manager that way, and it is put back at
  // the end for the tests that follow.
  const std::string keep = saved != nullptr ? saved : "";
  ::unsetenv("SCSIMGR");
  EXPECT_EQ(scsi_init(layer), -1);
  EXPECT_EQ(report(layer, -1), "ERROR:1:SCSI:SCSI Driver Initialization failed:(scsilib.cpp,#)\n");
  if (saved != nullptr) ::setenv("SCSIMGR", keep.c_str(), 1);
}

// The rows depend on their order: ID 3 stays closed throughout, while the "reopen" row opens ID 5
// and leaves it open for the rows after it. The "no command" row also shows that the probe
// commands sent by opening don't count as a command set by the caller.
TEST_F(RequestLayer, ErrorsOfTheRecordOperations) {
  EXPECT_EQ(scsi_init(layer), 0);  // once initialised, at once
  struct Case {
    const char* what;
    std::function<int()> op;
    int code;
  } cases[] = {
      {"ID 8", [&] { return scsi_open(layer, 8); }, kScsiBadId},
      {"ID -1", [&] { return scsi_close(layer, -1); }, kScsiBadId},
      {"not open", [&] { return scsi_close(layer, 3); }, kScsiNotOpen},
      {"timeout, not open", [&] { return scsi_set_timeout(layer, 3, 20); }, kScsiNotOpen},
      {"cdb, not open",
       [&] {
         const std::uint8_t cdb[6] = {};
         return scsi_set_cdb(layer, 3, cdb, 6);
       },
       kScsiNotOpen},
      {"reopen", [&] { return scsi_open(layer, 5) == 0 ? scsi_open(layer, 5) : 0; }, kScsiReopen},
      {"no command", [&] { return scsi_start(layer, 5, nullptr, 0, kDirNone); }, kScsiNoCommand},
      {"long command",
       [&] {
         const std::uint8_t cdb[17] = {};
         return scsi_set_cdb(layer, 5, cdb, 17);
       },
       kScsiBadArgument},
      {"no sense", [&] { return scsi_sense(layer, 5) == nullptr ? -1 : 0; }, kScsiNoSense},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.op(), -1) << c.what;
    EXPECT_EQ(scsi_error(layer).code, c.code) << c.what;
    EXPECT_STREQ(scsi_error(layer).module, "scsilib.cpp") << c.what;
    EXPECT_GT(scsi_error(layer).line, 0) << c.what;
  }
  EXPECT_EQ(scsi_is_open(layer, 5), 0);
  EXPECT_EQ(scsi_is_open(layer, 4), -1);
  EXPECT_EQ(scsi_close(layer, 5), 0);
  // A successful close clears the error state, which until then still held the last failure.
  EXPECT_EQ(scsi_error(layer).code, 0);
  EXPECT_EQ(scsi_io_status(layer, 9), -1);
  EXPECT_EQ(scsi_target_status(layer, -1), 0xFF);
}

// Opening sends two commands. The first asks for just 8 bytes of sense, enough to reach byte 7,
// where the drive announces how much more it has; the second already runs with the sense length
// learned from it.
TEST_F(RequestLayer, OpenProbesWithRequestSense) {
  ASSERT_EQ(scsi_open(layer, 5), 0);
  // REQUEST SENSE of 8 bytes, then TEST UNIT READY.
  EXPECT_EQ(opcodes(), (std::vector<int>{0x03, 0x00}));
  const std::vector<std::uint8_t>& probe = host->submitted[0];
  EXPECT_EQ(
      std::vector<std::uint8_t>(probe.begin() + kSrbHeaderSize, probe.begin() + kSrbHeaderSize + 6),
      (std::vector<std::uint8_t>{0x03, 0x00, 0x00, 0x00, 0x08, 0x00}));
  EXPECT_EQ(get_le32(probe.data() + kSrbDataLength), 8u);
  // No room for automatic sense is requested yet, because the drive's sense length is only known
  // once this command has answered.
  EXPECT_EQ(probe[kSrbSenseLength], 0);
  EXPECT_EQ(scsi_sense_length(layer, 5), 18);  // additional sense length 10 + 8
  EXPECT_EQ(host->submitted[1][kSrbSenseLength], 18);
}

// Counts the probes one open may send. Seven refusals leave the eighth probe to succeed, and an
// eighth refusal makes the open fail. Check condition and busy are both tried again, but a
// selection time-out ends the open after a single probe.
TEST_F(RequestLayer, OpenRetriesTheProbeEightTimesInAll) {
  struct Case {
    FakeHost::Answer refusal;
    int refusals;
    int result;
    int probes;
  } cases[] = {
      {FakeHost::status(0, kStatusCheckCondition), 7, 0, 8},  // io 0x0300
      {FakeHost::status(0, kStatusCheckCondition), 8, -1, 8},
      {FakeHost::status(0, kStatusBusy), 3, 0, 4},  // io 0x0500
      {FakeHost::status(0, kStatusBusy), 20, -1, 8},
      {FakeHost::status(kHostSelectionTimeout, 0), 1, -1, 1},
  };
  for (const Case& c : cases) {
    int left = c.refusals;
    int probes = 0;
    host->answer = [&](const RequestBlock& b) {
      // Only REQUEST SENSE is counted and refused. The TEST UNIT READY that follows a good probe
      // must succeed, or it would blur the count.
      if (kOp(b) != 0x03) return FakeHost::Answer{};
      ++probes;
      if (left-- > 0) return c.refusal;
      return plain_drive(b);
    };
    EXPECT_EQ(scsi_open(layer, 5), c.result) << c.refusals;
    EXPECT_EQ(probes, c.probes) << c.refusals;
    if (c.result == 0) {
      // Without this close, the open in the next turn would fail as a reopen before sending any
      // probe.
      scsi_close(layer, 5);
    } else {
      EXPECT_EQ(scsi_error(layer).code, kScsiCommandFailed);
      EXPECT_EQ(scsi_is_open(layer, 5), -1);  // a failed open leaves the ID closed
    }
  }
}

// A drive announcing 250 more bytes would need 250 + 8 = 258, which doesn't fit the single byte
// that holds the sense length in the block. The layer stops at 255.
TEST_F(RequestLayer, SenseBufferFitsTheRequestBlock) {
  host->answer = [](const RequestBlock& b) {
    if (kOp(b) == 0x03) return FakeHost::data({0x70, 0, 0, 0, 0, 0, 0, 250});
    return FakeHost::Answer{};
  };
  ASSERT_EQ(scsi_open(layer, 5), 0);
  EXPECT_EQ(scsi_sense_length(layer, 5), 255);
}

TEST_F(RequestLayer, PanicWhenTheManagerAnswersTheImpossible) {
  host->answer = [](const RequestBlock&) { return FakeHost::status(kHostDataOverrun, 0); };
  // The message goes to the manager's channel, standard error in the program.
  layer.mgr.messages = Channel(stderr);
  // The statement runs in a child process, so its command doesn't show up in this process's
  // host->submitted. That is why the count further down is 1 and not 2. The pattern is anchored at
  // both ends, so nothing else may appear on standard error.
  EXPECT_EXIT(scsi_open(layer, 5), ::testing::ExitedWithCode(255),
              "^Panic:SCSI Driver:Open:5:SR_IOST_INT\nReboot the system\n$");
  // After the message nothing more goes to the bus.
  zelktest::Capture messages;
  layer.mgr.messages = messages.get();
  // Static because a PanicStop is a plain function pointer and its lambda can't capture. It is
  // cleared separately so that a repeated run of the test starts from false.
  static bool stopped;
  stopped = false;
  scsi_set_panic_stop(layer, [] { stopped = true; });
  // The process normally ends at a panic, but this stop returns. The open must then fail by
  // itself, with neither a second probe nor the TEST UNIT READY.
  EXPECT_EQ(scsi_open(layer, 5), -1);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(host->submitted.size(), 1u);
  EXPECT_EQ(messages.text(), "Panic:SCSI Driver:Open:5:SR_IOST_INT\nReboot the system\n");
  // `messages` is destroyed at the end of this body, while the layer lives on until the fixture is
  // torn down, so its channel must be detached first.
  layer.mgr.messages = Channel();
}

// Follows sense data from the host through to the report. The 18 bytes print as one full row and
// one of two bytes, with the additional code 0xAD visible at offset 12.
TEST_F(RequestLayer, ReportOfACheckCondition) {
  ASSERT_EQ(scsi_open(layer, 5), 0);
  host->answer = [](const RequestBlock&) {
    return FakeHost::status(0, kStatusCheckCondition, sense_of(0x03, 0xAD));
  };
  const std::uint8_t cdb[10] = {0x2A};
  std::uint8_t data[16] = {};
  EXPECT_EQ(scsi_exec_out(layer, 5, cdb, sizeof cdb, data, sizeof data), -1);
  EXPECT_EQ(scsi_io_status(layer, 5), 0x0200);
  EXPECT_EQ(scsi_target_status(layer, 5), 0x02);
  ASSERT_NE(scsi_sense(layer, 5), nullptr);
  EXPECT_EQ(scsi_sense(layer, 5)[12], 0xAD);
  EXPECT_EQ(report(layer, 5),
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
}

// The report looks up texts by reduced values and prints the full ones in its last line. An io
// status of 0x0111 is looked up as 0x0100, its high byte. A target status of 0xFF, meaning none
// was received, becomes 0xFF AND 0x1E = 0x1E, hence "Illegal Status".
TEST_F(RequestLayer, ReportOfOtherOutcomes) {
  ASSERT_EQ(scsi_open(layer, 5), 0);
  struct Case {
    FakeHost::Answer answer;
    std::string tail;
  } cases[] = {
      {FakeHost::status(kHostSelectionTimeout, 0),
       "Driver status     : [0100] Selection time out\n"
       "SCSI status       : [001e] Illegal Status\n"
       "Internal status   : io=[0111] scsi=[00ff]\n"},
      {FakeHost::status(kHostDataOverrun, 0),
       "Driver status     : [0600] Internal driver error\n"
       "SCSI status       : [001e] Illegal Status\n"
       "Internal status   : io=[0612] scsi=[00ff]\n"},
      {FakeHost::status(0, 0x18),
       "Driver status     : [0500] Bad status\n"
       "SCSI status       : [0018] Reservation conflict\n"
       "Internal status   : io=[0500] scsi=[0018]\n"},
      {FakeHost::never_done(),
       "Driver status     : [0400] Time out\n"
       "SCSI status       : [001e] Illegal Status\n"
       "Internal status   : io=[0400] scsi=[00ff]\n"},
  };
  for (const Case& c : cases) {
    host->answer = [&](const RequestBlock&) { return c.answer; };
    EXPECT_EQ(test_unit_ready(layer, 5), -1);
    EXPECT_EQ(report(layer, 5),
              "ERROR:9:SCSI:Command failed:(scsilib.cpp,#)\n"
              "SCSI ID           : [5]\n"
              "Transfer length   : [0]\n"
              "Sense data length : [18]\n" +
                  c.tail);
  }
  // A report without an error prints nothing.
  host->answer = plain_drive;
  EXPECT_EQ(test_unit_ready(layer, 5), 0);
  EXPECT_EQ(report(layer, 5), "");
}

// The host never finishes a command, so the clock must advance by exactly the record's time-out.
// The loop ends with 180 seconds in force, so the 10 measured after the reset can't be a leftover.
TEST_F(RequestLayer, TimeoutOfTheRecord) {
  ASSERT_EQ(scsi_open(layer, 5), 0);
  host->answer = [](const RequestBlock&) { return FakeHost::never_done(); };
  for (int timeout : {10, 180}) {
    ASSERT_EQ(scsi_set_timeout(layer, 5, timeout), 0);
    const std::uint32_t start = scsi_clock(layer).seconds();
    EXPECT_EQ(test_unit_ready(layer, 5), -1);
    EXPECT_EQ(scsi_io_status(layer, 5), SR_IOST_TMOUT);
    EXPECT_EQ(scsi_clock(layer).seconds() - start, static_cast<std::uint32_t>(timeout));
  }
  ASSERT_EQ(scsi_reset_timeout(layer, 5), 0);
  const std::uint32_t start = scsi_clock(layer).seconds();
  EXPECT_EQ(test_unit_ready(layer, 5), -1);
  EXPECT_EQ(scsi_clock(layer).seconds() - start, 10u);
}

TEST_F(RequestLayer, BusyTargets) {
  ASSERT_EQ(scsi_open(layer, 5), 0);
  host->answer = [](const RequestBlock&) { return FakeHost::status(0, kStatusBusy); };
  EXPECT_EQ(test_unit_ready(layer, 5), -2);
  // Busy is a result of its own and not a failure: the caller gets -2 and the error state stays
  // clear.
  EXPECT_EQ(scsi_error(layer).code, 0);
  // Busy found at a later poll.
  int n = 0;
  host->answer = [&](const RequestBlock&) {
    FakeHost::Answer a = FakeHost::status(0, kStatusBusy);
    // The first answer (n = 0) isn't ready at submission, so scsi_start returns 0 and the poll
    // finds the busy status. The second (n = 1) is ready at once, so scsi_start itself returns -2.
    a.now = n++ > 0;
    return a;
  };
  const std::uint8_t cdb[6] = {};
  ASSERT_EQ(scsi_set_cdb(layer, 5, cdb, 6), 0);
  EXPECT_EQ(scsi_start(layer, 5, nullptr, 0, kDirNone), 0);
  EXPECT_EQ(scsi_poll(layer, 5), -2);
  // The command isn't set again: the one given before the first start stays in the record and can
  // be submitted repeatedly.
  EXPECT_EQ(scsi_start(layer, 5, nullptr, 0, kDirNone), -2);
}

// Checks the number of attempts and the time spent. Three busy answers cost 3 waits of 2 seconds,
// so 6 seconds and 4 attempts. Busy throughout gives 8 attempts but only 7 waits, 14 seconds, as
// none follows the last. Unit attention is retried without waiting, and other failures end the
// call at the first attempt.
TEST_F(RequestLayer, TestUnitReadyRetries) {
  ASSERT_EQ(scsi_open(layer, 5), 0);
  struct Case {
    const char* what;
    FakeHost::Answer refusal;
    int refusals;
    int result;
    int attempts;
    std::uint32_t seconds;
  } cases[] = {
      {"busy 3 times", FakeHost::status(0, kStatusBusy), 3, 0, 4, 6},
      {"busy throughout", FakeHost::status(0, kStatusBusy), 100, -1, 8, 14},
      {"unit attention 7 times", FakeHost::status(0, 2, sense_of(0x06, 0x29)), 7, 0, 8, 0},
      {"unit attention throughout", FakeHost::status(0, 2, sense_of(0x06, 0x29)), 100, -1, 8, 0},
      {"not ready", FakeHost::status(0, 2, sense_of(0x02, 0x04)), 1, -1, 1, 0},
      {"selection time-out", FakeHost::status(kHostSelectionTimeout, 0), 1, -1, 1, 0},
  };
  for (const Case& c : cases) {
    int left = c.refusals;
    int attempts = 0;
    host->answer = [&](const RequestBlock&) {
      ++attempts;
      return left-- > 0 ? c.refusal : FakeHost::Answer{};
    };
    const std::uint32_t start = scsi_clock(layer).seconds();
    EXPECT_EQ(test_unit_ready_retry(layer, 5), c.result) << c.what;
    EXPECT_EQ(attempts, c.attempts) << c.what;
    EXPECT_EQ(scsi_clock(layer).seconds() - start, c.seconds) << c.what;
  }
}

// The second pass asks for the additional length plus 5, limited to the buffer: 0x1F gives 31 + 5
// = 36, while 0x33 gives 51 + 5 = 56, cut to 44 in a 44-byte buffer. With a buffer of 5 bytes or
// fewer there is nothing more to fetch, so one pass is all.
TEST_F(RequestLayer, InquiryInTwoPasses) {
  ASSERT_EQ(scsi_open(layer, 5), 0);
  struct Case {
    int length;
    std::uint8_t additional;
    std::vector<int> allocations;
    int result;
  } cases[] = {
      {44, 0x27, {5, 44}, 44}, {44, 0x1F, {5, 36}, 36}, {44, 0x33, {5, 44}, 44},
      {56, 0x33, {5, 56}, 56}, {5, 0x27, {5}, 5},       {3, 0x27, {3}, 3},
  };
  for (const Case& c : cases) {
    std::vector<int> allocations;
    host->answer = [&](const RequestBlock& b) {
      // Byte 4 of the command is the allocation length, so this list records how many bytes each
      // pass asked for.
      allocations.push_back(b.bytes[kSrbHeaderSize + 4]);
      std::vector<std::uint8_t> d(64, 'x');
      d[4] = c.additional;
      return FakeHost::data(d);
    };
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c.length));
    EXPECT_EQ(inquiry(layer, 5, buffer.data(), c.length), c.result)
        << c.length << " " << int{c.additional};
    EXPECT_EQ(allocations, c.allocations);
  }
  // Besides testing failure, this replaces the loop's answer function, which refers to an
  // `allocations` that no longer exists.
  host->answer = [](const RequestBlock&) { return FakeHost::status(kHostSelectionTimeout, 0); };
  std::uint8_t buffer[44];
  EXPECT_EQ(inquiry(layer, 5, buffer, 44), 0);
}

TEST_F(RequestLayer, Write10Command) {
  ASSERT_EQ(scsi_open(layer, 5), 0);
  // Sized for the larger of the two writes below, 27 sectors of 2450 bytes.
  std::vector<std::uint8_t> data(27 * 2450);
  EXPECT_EQ(write10(layer, 5, 2352, 0x01020304, 27, data.data()), 0);
  const std::vector<std::uint8_t>& b = host->submitted.back();
  EXPECT_EQ(
      std::vector<std::uint8_t>(b.begin() + kSrbHeaderSize, b.begin() + kSrbHeaderSize + 10),
      (std::vector<std::uint8_t>{0x2A, 0x00, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x1B, 0x00}));
  EXPECT_EQ(b[kSrbCdbLength], 10);
  // 27 * 2352 = 63504 still fits in 16 bits. The second write's 27 * 2450 = 66150 doesn't, and its
  // block carries 66150 - 65536 = 614.
  EXPECT_EQ(get_le32(b.data() + kSrbDataLength), 63504u);
  // The byte count is a 16-bit product.
  EXPECT_EQ(write10(layer, 5, 2450, 0, 27, data.data()), 0);
  EXPECT_EQ(get_le32(host->submitted.back().data() + kSrbDataLength), (27u * 2450u) & 0xFFFFu);
}

// The LUN is kept in the record and travels in the block header, so a setting made once applies to
// a command built later by test_unit_ready.
TEST_F(RequestLayer, LunGoesIntoTheBlock) {
  ASSERT_EQ(scsi_open(layer, 5), 0);
  ASSERT_EQ(scsi_set_lun(layer, 5, 2), 0);
  EXPECT_EQ(test_unit_ready(layer, 5), 0);
  EXPECT_EQ(host->submitted.back()[kSrbLun], 2);
}

// Covers the four shapes of the line: complete, a code without a table entry ("Undef"), no module,
// and line -1. Either of the last two drops the whole location, even though the other half of it
// is given.
TEST(ScsiReportText, ErrorLine) {
  zelktest::Capture out;
  print_error_line(out.get(), "SCSI", kScsiErrorTexts, 9, "scsilib.cpp", 120);
  print_error_line(out.get(), "SCSI", kScsiErrorTexts, 2, "scsilib.cpp", 121);
  print_error_line(out.get(), "YCD", kScsiErrorTexts, 12, nullptr, 5);
  print_error_line(out.get(), "SCSI", kScsiErrorTexts, 999, "m", -1);
  EXPECT_EQ(out.text(),
            "ERROR:9:SCSI:Command failed:(scsilib.cpp,120)\n"
            "ERROR:2:SCSI:Undef:(scsilib.cpp,121)\n"
            "ERROR:12:YCD:No sense data\n"
            "ERROR:999:SCSI:This program is not for this machine\n");
}

// The texts are compared character by character, trailing blank included, so any edit to a table
// entry has to be made here as well. Code 13 has no entry and shows the fallback.
TEST(ScsiReportText, Tables) {
  EXPECT_STREQ(code_text(kIoStatusTexts, 0x0800), "Process is continue (non block mode");
  EXPECT_STREQ(code_text(kIoStatusTexts, 0x0300), "Need request sense command");
  EXPECT_STREQ(code_text(kTargetStatusTexts, 0x14), "Intermeditate / cond met good ");
  EXPECT_STREQ(code_text(kTargetStatusTexts, 0x10), "Intermeditate good");
  EXPECT_STREQ(code_text(kScsiErrorTexts, 11), "Reset failed");
  EXPECT_STREQ(code_text(kScsiErrorTexts, 13), "Undef");
}

std::string dump(const std::vector<std::uint8_t>& data) {
  zelktest::Capture out;
  scsi_hexdump(out.get(), data.data(), data.size());
  return out.text();
}

// In 48 zero bytes the second and third rows repeat the first and shrink to one "*", with no
// closing offset. In 18 bytes the last row has only two, and a short row is printed even if it
// matches the start of the row before.
TEST(ScsiHexdump, Rows) {
  const std::string zeros =
      "00000000 : 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  ................\n";
  EXPECT_EQ(dump(std::vector<std::uint8_t>(48)), zeros + "*\n");
  EXPECT_EQ(
      dump(std::vector<std::uint8_t>(18)),
      zeros + "00000010 : 00 00                                             ..              \n");
  EXPECT_EQ(dump({}), "");
  // A run of equal rows, then a differing one, then a short last row equal to its start.
  std::vector<std::uint8_t> d(16 * 4 + 3);
  // Fills the fourth row with 0x50 to 0x5F, "P" to "_", since 0x20 + 48 = 0x50. Rows two and three
  // stay equal to the first, so the offset must jump from 0 to 0x30 across the "*".
  for (std::size_t i = 48; i < 64; ++i) d[i] = static_cast<std::uint8_t>(0x20 + i);
  EXPECT_EQ(dump(d), zeros + "*\n" +
                         "00000030 : 50 51 52 53 54 55 56 57  58 59 5a 5b 5c 5d 5e 5f  "
                         "PQRSTUVWXYZ[\\]^_\n"
                         "00000040 : 00 00 00                                          "
                         "...             \n");
  // Tests the limits of the character column: 0x20 and 0x7E print as themselves, while 0x1F and
  // 0x7F on either side of that range become dots.
  EXPECT_EQ(dump({0x41, 0x7E, 0x7F, 0x1F, 0x20}),
            "00000000 : 41 7e 7f 1f 20                                    A~.. "
            "           \n");
  zelktest::Capture out;
  // Null data with a non-zero length, and a null stream, must both print nothing instead of being
  // dereferenced.
  scsi_hexdump(out.get(), nullptr, 10);
  scsi_hexdump(nullptr, d.data(), 10);
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace zelk
