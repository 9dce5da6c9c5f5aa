/*
 * Tests the manager interface against a fake host manager, which records the submitted blocks and
 * answers as a test's lambda tells it. The fixture installs the fake, opens the manager and turns
 * blocking off, so that a test sees SR_IOST_CONT and drives the polls itself. Its tests follow
 * commands through submission, completion, time-out and refusal. The tests outside the fixture
 * cover opening with and without a manager, and how the setting string selects one.
 */
#include "scsi/mgr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "testsupport/capture.h"
#include "testsupport/fakehost.h"

namespace zelk {
namespace {

using zelktest::FakeHost;

// After the install the manager state owns the fake. The member host is a borrowed pointer, which
// must not be used once kMgrClose has destroyed the fake.
class Manager : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fake = std::make_unique<FakeHost>();
    // Taken before the move, because the unique_ptr is empty afterwards.
    host = fake.get();
    mgr_install_host(mgr, std::move(fake));
    ASSERT_EQ(mgr_open(mgr, nullptr), 0);
    // Blocking starts as true. Left on, a submission would loop until its command ends, and the
    // polling tests could not see SR_IOST_CONT.
    mgr_call(mgr, kMgrClearBlocking, nullptr);
  }
  void TearDown() override { mgr_call(mgr, kMgrClose, nullptr); }

  // A request for `id` with a TEST UNIT READY (or the given command) and no data.
  static ScsiRequest request(std::initializer_list<std::uint8_t> cdb = {0, 0, 0, 0, 0, 0}) {
    // The sense length stays 0 here, so a test that wants sense bytes has to add the buffer and
    // its length itself.
    ScsiRequest r;
    r.targetId = 5;
    r.cdbLength = static_cast<std::int16_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), r.cdb);
    return r;
  }

  ScsiManager mgr;
  FakeHost* host = nullptr;
};

TEST_F(Manager, FillsTheExecuteBlock) {
  ScsiRequest r = request({0x12, 0x00, 0x00, 0x00, 0x24, 0x00});
  std::uint8_t data[0x24] = {};
  r.data = data;
  r.dataLength = sizeof data;
  r.lun = 1;
  r.senseLength = 18;
  r.sense.reset(new std::uint8_t[18]());
  EXPECT_EQ(mgr_call(mgr, kMgrStart, &r), SR_IOST_GOOD);
  ASSERT_EQ(host->submitted.size(), 1u);
  const std::vector<std::uint8_t>& b = host->submitted[0];
  EXPECT_EQ(b[kSrbCommand], 2);
  EXPECT_EQ(b[kSrbStatus], 0);
  EXPECT_EQ(b[kSrbAdapter], 0);
  // The direction is still kDirNone, so the post flag stands alone although there is data to move.
  EXPECT_EQ(b[kSrbFlags], 0x01);
  EXPECT_EQ(b[kSrbTarget], 5);
  EXPECT_EQ(b[kSrbLun], 1);
  EXPECT_EQ(get_le32(b.data() + kSrbDataLength), 0x24u);
  EXPECT_EQ(b[kSrbSenseLength], 18);
  EXPECT_EQ(b[kSrbCdbLength], 6);
  EXPECT_EQ(b[kSrbHeaderSize], 0x12);
  EXPECT_EQ(b[kSrbHeaderSize + 4], 0x24);
  EXPECT_EQ(r.transferred, 0x24);
  EXPECT_EQ(r.targetStatus, 0);
  // The first submission of a new ScsiManager gets ticket 1; the inquiry made by mgr_open takes
  // none.
  EXPECT_EQ(r.ticket, 1);
}

TEST_F(Manager, CompletionInsideTheCallOrAtALaterPoll) {
  ScsiRequest now = request();
  EXPECT_EQ(mgr_call(mgr, kMgrStart, &now), SR_IOST_GOOD);
  // No service call was needed: mgr_start found the busy flag cleared and took the result itself.
  EXPECT_EQ(host->services, 0);

  host->answer = [](const RequestBlock&) { return FakeHost::later(); };
  ScsiRequest later = request();
  EXPECT_EQ(mgr_call(mgr, kMgrStart, &later), SR_IOST_CONT);
  EXPECT_EQ(later.ioStatus, SR_IOST_CONT);
  // 0xFF is the value mgr_start puts in before the submission; it stays until a target status
  // arrives.
  EXPECT_EQ(later.targetStatus, 0xFF);
  EXPECT_EQ(mgr_call(mgr, kMgrPoll, &later), SR_IOST_GOOD);
  EXPECT_EQ(host->services, 1);
  // The slot is free again: polling the finished command finds no ticket.
  EXPECT_EQ(mgr_call(mgr, kMgrPoll, &later), SR_IOST_INT);
}

TEST_F(Manager, SenseBytesComeFromRightAfterTheCommand) {
  // A 6-byte command with 18 sense bytes: the sense area starts at offset 70 of the block.
  std::vector<std::uint8_t> sense(18);
  // The values run from 0xA0 to 0xB1 and are all different, so a copy from a wrong offset or of a
  // wrong length shows up.
  for (std::size_t i = 0; i < sense.size(); ++i) sense[i] = static_cast<std::uint8_t>(0xA0 + i);
  host->answer = [&](const RequestBlock& b) {
    EXPECT_EQ(kSrbHeaderSize + b.bytes[kSrbCdbLength], 70u);
    return FakeHost::status(0, kStatusCheckCondition, sense);
  };
  ScsiRequest r = request();
  r.senseLength = 18;
  r.sense.reset(new std::uint8_t[18]());
  EXPECT_EQ(mgr_call(mgr, kMgrStart, &r), SR_IOST_CHKSV);
  EXPECT_EQ(r.transferred, 18);
  EXPECT_EQ(r.targetStatus, kStatusCheckCondition);
  EXPECT_EQ(std::vector<std::uint8_t>(r.sense.get(), r.sense.get() + 18), sense);
}

TEST_F(Manager, IoStatusOfEachOutcome) {
  // Each row holds the host status, the target status, the sense length and the expected io
  // status. A host error lands in the low byte, as 0x12 in 0x0612. CHECK CONDITION gives 0x0200
  // with a sense buffer and 0x0300 without one. Target statuses 0x08 and 0x18 both end as 0x0500.
  struct Case {
    std::uint8_t hostStatus;
    std::uint8_t targetStatus;
    std::uint16_t senseLength;
    int io;
  } cases[] = {
      {0x00, 0x00, 18, 0x0000}, {0x11, 0x00, 18, 0x0111}, {0x12, 0x00, 18, 0x0612},
      {0x00, 0x02, 18, 0x0200}, {0x00, 0x02, 0, 0x0300},  {0x00, 0x08, 18, 0x0500},
      {0x00, 0x18, 18, 0x0500},
  };
  for (const Case& c : cases) {
    host->answer = [&](const RequestBlock&) {
      return FakeHost::status(c.hostStatus, c.targetStatus);
    };
    ScsiRequest r = request();
    r.senseLength = c.senseLength;
    if (c.senseLength > 0) r.sense.reset(new std::uint8_t[c.senseLength]());
    EXPECT_EQ(mgr_call(mgr, kMgrStart, &r), c.io) << int{c.hostStatus} << " " << int{c.targetStatus};
    EXPECT_EQ(r.ioStatus, c.io);
    // After a host error the request still holds 0xFF as its target status, so the comparison
    // makes sense only when the host status is 0.
    if (c.hostStatus == 0) {
      EXPECT_EQ(r.targetStatus, c.targetStatus);
    }
  }
}

TEST_F(Manager, TicketsRunFromOneTo9999) {
  // The counter lives as long as the process: follow it once round.
  ScsiRequest r = request();
  ASSERT_EQ(mgr_call(mgr, kMgrStart, &r), 0);
  int previous = r.ticket;
  int wraps = 0;
  // The submission above took ticket 1. The loop's first 9998 rounds give 2 to 9999, the next one
  // wraps to 1 and the last gives 2, so exactly one wrap is seen.
  for (int n = 0; n < 10000; ++n) {
    ASSERT_EQ(mgr_call(mgr, kMgrStart, &r), 0);
    ASSERT_GE(r.ticket, 1);
    ASSERT_LE(r.ticket, 9999);
    if (previous == 9999) {
      ASSERT_EQ(r.ticket, 1);
      ++wraps;
    } else {
      ASSERT_EQ(r.ticket, previous + 1);
    }
    previous = r.ticket;
  }
  EXPECT_EQ(wraps, 1);
}

TEST_F(Manager, FourSlotsAtMost) {
  host->answer = [](const RequestBlock&) { return FakeHost::later(); };
  ScsiRequest r[5] = {request(), request(), request(), request(), request()};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(mgr_call(mgr, kMgrStart, &r[i]), SR_IOST_CONT);
  // All four slots hold a ticket, so the fifth request is refused before it reaches the fake, and
  // the count of submitted blocks stays at 4.
  EXPECT_EQ(mgr_call(mgr, kMgrStart, &r[4]), SR_IOST_REJECT);
  EXPECT_EQ(host->submitted.size(), 4u);
  // A freed slot takes the next command.
  EXPECT_EQ(mgr_call(mgr, kMgrPoll, &r[0]), SR_IOST_GOOD);
  EXPECT_EQ(mgr_call(mgr, kMgrStart, &r[4]), SR_IOST_CONT);
}

TEST_F(Manager, ACommandOutlivingItsTimeoutIsAborted) {
  host->answer = [](const RequestBlock&) { return FakeHost::never_done(); };
  ScsiRequest r = request();
  r.timeout = 10;
  EXPECT_EQ(mgr_call(mgr, kMgrStart, &r), SR_IOST_CONT);
  const std::uint32_t start = host->simulated.seconds();
  int io = SR_IOST_CONT;
  int polls = 0;
  while (io == SR_IOST_CONT) {
    io = mgr_call(mgr, kMgrPoll, &r);
    ++polls;
  }
  EXPECT_EQ(io, SR_IOST_TMOUT);
  EXPECT_EQ(host->aborts, 1);
  EXPECT_EQ(host->simulated.seconds() - start, 10u);
  // Ten polls for ten seconds: the simulated clock gains one second with each poll. Polls 1 to 9
  // see less than the time-out and return SR_IOST_CONT; the tenth sees 10, which is no longer
  // below it, and aborts.
  EXPECT_EQ(polls, 10);
  EXPECT_EQ(mgr_call(mgr, kMgrPoll, &r), SR_IOST_INT);  // the slot was freed
}

TEST_F(Manager, FunctionsAndTheAdapterNumber) {
  EXPECT_EQ(mgr_call(mgr, kMgrSetBlocking, nullptr), 0);
  EXPECT_EQ(mgr_call(mgr, kMgrClearBlocking, nullptr), 0);
  // One past the last function number, kMgrSetAdapter.
  EXPECT_EQ(mgr_call(mgr, 6, nullptr), -1);
  EXPECT_EQ(mgr_call(mgr, -1, nullptr), -1);
  EXPECT_EQ(mgr_call(mgr, kMgrStart, nullptr), -1);
  EXPECT_EQ(mgr_call(mgr, kMgrPoll, nullptr), -1);
  EXPECT_EQ(mgr_call(mgr, kMgrSetAdapter, nullptr), -1);
  ScsiRequest adapter;
  adapter.ticket = 3;  // the first 16-bit field carries the adapter number
  EXPECT_EQ(mgr_call(mgr, kMgrSetAdapter, &adapter), 0);
  ScsiRequest r = request();
  EXPECT_EQ(mgr_call(mgr, kMgrStart, &r), 0);
  // The number comes from the manager state; the request r itself carries no adapter.
  EXPECT_EQ(host->submitted.back()[kSrbAdapter], 3);
  adapter.ticket = 0;
  mgr_call(mgr, kMgrSetAdapter, &adapter);
}

TEST_F(Manager, BlockingModeWaitsForTheCommand) {
  host->answer = [](const RequestBlock&) { return FakeHost::later(); };
  mgr_call(mgr, kMgrSetBlocking, nullptr);
  ScsiRequest r = request();
  // The fake answers late, yet the start returns the final status, because mgr_start polls on its
  // own in this mode.
  EXPECT_EQ(mgr_call(mgr, kMgrStart, &r), SR_IOST_GOOD);
  mgr_call(mgr, kMgrClearBlocking, nullptr);
}

TEST_F(Manager, RefusesCommandsThatDoNotFitTheBlock) {
  ScsiRequest none = request();
  // A length of -1 is what a record without a command holds; mgr_start counts it as 0.
  none.cdbLength = -1;
  EXPECT_EQ(mgr_call(mgr, kMgrStart, &none), SR_IOST_REJECT);
  ScsiRequest big = request();
  // 300 sense bytes and 6 command bytes together exceed the area behind the block's header.
  big.senseLength = 300;
  EXPECT_EQ(mgr_call(mgr, kMgrStart, &big), SR_IOST_REJECT);
  EXPECT_TRUE(host->submitted.empty());
}

TEST(ManagerOpen, CopiesTheAdapterIdentification) {
  ScsiManager mgr;
  mgr_install_host(mgr, std::make_unique<FakeHost>());
  std::uint8_t buffer[64];
  // The fill shows how far mgr_open writes: 48 identification bytes, a NUL at index 48, and index
  // 49 must still be 0xEE.
  std::memset(buffer, 0xEE, sizeof buffer);
  ASSERT_EQ(mgr_open(mgr, buffer), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)),
            "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUV");
  EXPECT_EQ(buffer[49], 0xEE);
  mgr_call(mgr, kMgrClose, nullptr);
}

TEST(ManagerOpen, TheClockIsTheHostsWhileItIsOpen) {
  ScsiManager mgr;
  EXPECT_EQ(&mgr_clock(mgr), &mgr.systemClock);
  auto fake = std::make_unique<FakeHost>();
  FakeHost* host = fake.get();
  mgr_install_host(mgr, std::move(fake));
  ASSERT_EQ(mgr_open(mgr, nullptr), 0);
  EXPECT_EQ(&mgr_clock(mgr), &host->simulated);
  mgr_call(mgr, kMgrClose, nullptr);
  // The close destroyed the fake together with its clock, so the system clock has to be back in
  // use.
  EXPECT_EQ(&mgr_clock(mgr), &mgr.systemClock);
}

TEST(ManagerOpen, WithoutAManagerFails) {
  ScsiManager mgr;
  const char* saved = std::getenv("SCSIMGR");
  // Kept as a copy, because the pointer from getenv may no longer be valid after setenv or
  // unsetenv.
  const std::string keep = saved != nullptr ? saved : "";
  ::unsetenv("SCSIMGR");
  EXPECT_EQ(mgr_open(mgr, nullptr), -1);
  ::setenv("SCSIMGR", "", 1);
  EXPECT_EQ(mgr_open(mgr, nullptr), -1);
  if (saved != nullptr) {
    ::setenv("SCSIMGR", keep.c_str(), 1);
  } else {
    ::unsetenv("SCSIMGR");
  }
  // The command itself is acceptable, but without an open manager the start ends with SR_IOST_INT
  // before it looks at the length or takes a slot.
  ScsiRequest r;
  r.cdbLength = 6;
  EXPECT_EQ(mgr_call(mgr, kMgrStart, &r), SR_IOST_INT);
}

TEST(HostSelection, BySetting) {
  zelktest::Capture messages;
  // A null setting and an empty one both mean that no manager is chosen, which is no error and
  // prints nothing. The settings below fail with one line each.
  EXPECT_EQ(open_host_manager(nullptr, messages.get()), nullptr);
  EXPECT_EQ(open_host_manager("", messages.get()), nullptr);
  EXPECT_EQ(messages.text(), "");
  EXPECT_EQ(open_host_manager("aspi", messages.get()), nullptr);
  // A prefix without a file name is treated like an unknown name. The double colon in the expected
  // text is the setting's own colon followed by that of the message.
  EXPECT_EQ(open_host_manager("emulator:", messages.get()), nullptr);
  EXPECT_EQ(open_host_manager("emulator:/nonexistent/emu.cnf", messages.get()), nullptr);
  EXPECT_EQ(open_host_manager("sg:", messages.get()), nullptr);
  EXPECT_EQ(open_host_manager("sg:/nonexistent/sg9", messages.get()), nullptr);
  EXPECT_EQ(messages.text(),
            "SCSIMGR=aspi: unknown SCSI manager (known: emulator:<file>, sg, sg:<devices>)\n"
            "SCSIMGR=emulator:: unknown SCSI manager (known: emulator:<file>, sg, sg:<devices>)\n"
            "/nonexistent/emu.cnf: No such file or directory\n"
            "SCSIMGR=sg:: unknown SCSI manager (known: emulator:<file>, sg, sg:<devices>)\n"
            "SCSIMGR=sg: no SCSI generic device could be opened (/nonexistent/sg9: No such file "
            "or directory)\n");
}

}  // namespace
}  // namespace zelk
