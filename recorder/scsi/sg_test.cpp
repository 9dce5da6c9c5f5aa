// The SCSI generic manager over a fake driver whose SG_IO calls reach the emulated CDR100.
#include "scsi/sg_host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "scsi/mgr.h"
#include "scsi/scsilib.h"
#include "testsupport/capture.h"
#include "testsupport/fakesg.h"

namespace zelk {
namespace {

using zelktest::FakeSg;
using zelktest::FakeSgState;

// Drives the SCSI generic manager from both ends: requests go in through the SCSI layer, or
// straight to the host, and come out as SG_IO calls on a fake driver. The fake records each header
// in the shared `state`, then lets `state.intercept` answer, or else passes the command to the
// emulated drive. The tests compare what the layer reports with what the driver was given. Nodes
// have to be set before the manager is opened, because that is when the devices are listed and
// placed.
constexpr int kId = 5;

// The fake inside the manager holds only a reference to `state`. `layer`, which owns the manager,
// is declared last and so destroyed first, while `state` still exists.
class SgManager : public ::testing::Test {
 protected:
  // Builds the manager over the fake's devices (or the ones named) and initialises the layer.
  int start(const std::vector<std::string>& named = {}) {
    auto host = open_sg_manager(std::make_unique<FakeSg>(state), named, messages.get());
    if (!host) return -1;
    mgr_install_host(layer.mgr, std::move(host));
    return scsi_init(layer);
  }
  // The header is a copy taken before the call was answered, so it shows the request and not the
  // outcome. The reference lasts only until the next SG_IO call, which may reallocate the vector.
  const sg_io_hdr_t& last_call() const { return state.calls.back(); }

  // By default there is one device, /dev/sg0, at host 0, channel 0, target 5, which is where `kId`
  // points.
  FakeSgState state{EmulatorConfig{}};
  zelktest::Capture messages;
  ScsiLayer layer;
};

TEST_F(SgManager, InquiryOfTheAdapters) {
  // After the path and the open errno come host, channel and target. Hosts 2, 0, 2 on channel 0
  // make two distinct pairs, so three devices give two adapters.
  state.nodes = {{"/dev/sg0", 0, 2, 0, 5}, {"/dev/sg1", 0, 0, 0, 3}, {"/dev/sg2", 0, 2, 0, 6}};
  auto host = open_sg_manager(std::make_unique<FakeSg>(state), {}, messages.get());
  ASSERT_NE(host, nullptr);
  mgr_install_host(layer.mgr, std::move(host));
  std::uint8_t id[64] = {};
  ASSERT_EQ(mgr_open(layer.mgr, id), 0);
  // Each identification is padded with blanks to 16 characters.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id)),
            "LINUX SG_IO     SCSI GENERIC    ");  // the adapter-unique bytes are 0
  RequestBlock inquiry{};
  inquiry.bytes[kSrbCommand] = kSrbInquiryCommand;
  mgr_host(layer.mgr)->call(inquiry);
  EXPECT_EQ(inquiry.bytes[kHaCount], 2);  // hosts 0 and 2
  EXPECT_EQ(inquiry.bytes[kHaScsiId], 7);
  EXPECT_EQ(messages.text(), "");
}

TEST_F(SgManager, AddressesPlaceTheDevicesAndAnUnknownTargetHasNoDevice) {
  // Host 0 is adapter 0: the drive at target 5 there answers; target 3 has no device.
  state.nodes = {{"/dev/sg0", 0, 0, 0, 5}, {"/dev/sg1", 0, 1, 0, 3}};
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(scsi_open(layer, kId), 0);
  // Counted after the successful open, so that any SG_IO call made by the two failing opens would
  // show.
  const std::size_t calls = state.calls.size();
  EXPECT_EQ(scsi_open(layer, 3), -1);  // target 3 is on adapter 1, not 0
  // The low byte is the host adapter status, here 0x11 for no device.
  EXPECT_EQ(scsi_io_status(layer, 3), 0x0111);
  EXPECT_EQ(scsi_open(layer, 2), -1);
  EXPECT_EQ(scsi_io_status(layer, 2), 0x0111);
  EXPECT_EQ(state.calls.size(), calls);  // never sent to another device
}

TEST_F(SgManager, OnlyTheNamedDevicesAreTaken) {
  state.nodes = {{"/dev/sg0", 0, 0, 0, 5}, {"/dev/sg1", 0, 0, 0, 4}};
  ASSERT_EQ(start({"/dev/sg1"}), 0);
  EXPECT_EQ(scsi_open(layer, 4), 0);
  EXPECT_EQ(scsi_open(layer, kId), -1);
  EXPECT_EQ(scsi_io_status(layer, kId), 0x0111);
}

TEST_F(SgManager, SelectionFailuresNameTheCause) {
  struct Case {
    const char* what;
    std::vector<FakeSgState::Node> nodes;
    // Empty takes every node. In the third case /dev/sg0 would open, but a named list is not
    // widened to other devices.
    std::vector<std::string> named;
    std::string message;
  } cases[] = {
      {"no device", {}, {}, "SCSIMGR=sg: no SCSI generic device (/dev/sg*): is the sg module loaded?\n"},
      {"permission denied",
       {{"/dev/sg0", ENOENT}, {"/dev/sg1", EACCES}},
       {},
       "SCSIMGR=sg: no SCSI generic device could be opened (/dev/sg0: No such file or directory, "
       "/dev/sg1: Permission denied)\n"},
      {"named device missing",
       {{"/dev/sg0"}},
       {"/dev/sg7"},
       "SCSIMGR=sg: no SCSI generic device could be opened (/dev/sg7: No such file or "
       "directory)\n"},
      {"not a generic device",
       {{"/dev/sg0", 0, 0, 0, 5, 0, false}},
       {},
       "SCSIMGR=sg: no SCSI generic device could be opened (/dev/sg0: not a SCSI generic "
       "device)\n"},
  };
  for (const Case& c : cases) {
    state.nodes = c.nodes;
    messages.clear();
    EXPECT_EQ(open_sg_manager(std::make_unique<FakeSg>(state), c.named, messages.get()), nullptr)
        << c.what;
    EXPECT_EQ(messages.text(), c.message) << c.what;
  }
  // The fake numbers descriptors from 3 by node index, so node 0 is 3. In the other cases no open
  // succeeded, leaving nothing to close.
  EXPECT_EQ(state.closed, std::vector<int>({3}));  // the device that was not generic
}

TEST_F(SgManager, EachExecuteIsOneSgIoCall) {
  ASSERT_EQ(start(), 0);
  ASSERT_EQ(scsi_open(layer, kId), 0);
  std::uint8_t data[36] = {};
  ASSERT_EQ(inquiry(layer, kId, data, sizeof data), 36);
  // `in` refers to an element of `state.calls`, so it is read before the next command adds
  // another.
  const sg_io_hdr_t& in = last_call();
  EXPECT_EQ(in.interface_id, 'S');
  EXPECT_EQ(in.dxfer_direction, SG_DXFER_FROM_DEV);
  EXPECT_EQ(in.dxfer_len, 36u);
  // The driver gets the caller's own buffer, with no copy in between.
  EXPECT_EQ(in.dxferp, data);
  EXPECT_EQ(in.cmd_len, 6);
  EXPECT_EQ(in.cmdp[0], 0x12);
  EXPECT_EQ(in.cmdp[4], 36);
  EXPECT_EQ(in.mx_sb_len, scsi_sense_length(layer, kId));
  EXPECT_EQ(in.timeout, kSgTimeoutSeconds * 1000);
  EXPECT_EQ(std::memcmp(data + 8, "YAMAHA", 6), 0);

  // Four zero header bytes, then page 0x31 with two bytes of content: 8 bytes, the length that the
  // command gives in its fifth byte.
  const std::uint8_t page31[8] = {0, 0, 0, 0, 0x31, 0x02, 0x00, 0x20};
  const std::uint8_t select[6] = {0x15, 0x10, 0, 0, 8, 0};
  ASSERT_EQ(scsi_exec_out(layer, kId, select, 6, page31, 8), 0);
  EXPECT_EQ(last_call().dxfer_direction, SG_DXFER_TO_DEV);
  EXPECT_EQ(last_call().dxfer_len, 8u);
  ASSERT_EQ(test_unit_ready(layer, kId), 0);
  EXPECT_EQ(last_call().dxfer_direction, SG_DXFER_NONE);
  EXPECT_EQ(last_call().dxfer_len, 0u);
}

TEST_F(SgManager, OutcomesOfTheDriverAsIoStatus) {
  ASSERT_EQ(start(), 0);
  ASSERT_EQ(scsi_open(layer, kId), 0);
  const int senseLength = scsi_sense_length(layer, kId);
  struct Case {
    const char* what;
    // Fills in the header, or sets errno and a result of -1; returning true keeps the command from
    // the drive.
    std::function<bool(sg_io_hdr_t&, int&)> answer;
    int result;
    int io;
    int transferred;
  } cases[] = {
      {"check condition with more sense than the buffer holds",
       [](sg_io_hdr_t& io, int&) {
         // With a check condition the transferred count is that of the sense bytes, hence
         // `senseLength` and not 36.
         io.status = 0x02;
         io.host_status = 0;
         io.sb_len_wr = io.mx_sb_len;
         std::memset(io.sbp, 0x70, io.mx_sb_len);
         static_cast<std::uint8_t*>(io.sbp)[2] = 0x05;
         return true;
       },
       -1, 0x0200, senseLength},
      {"residual count",
       [](sg_io_hdr_t& io, int&) {
         // 36 bytes requested less 30 left over gives 6 transferred.
         io.status = 0;
         io.host_status = 0;
         io.resid = 30;
         return true;
       },
       0, 0x0000, 6},
      {"busy target",
       [](sg_io_hdr_t& io, int&) {
         // Busy has its own result, -2, which sets it apart from the failures that return -1.
         io.status = 0x08;
         io.host_status = 0;
         return true;
       },
       -2, 0x0500, 0},
      {"device gone",
       [](sg_io_hdr_t&, int& r) {
         errno = ENODEV;
         r = -1;
         return true;
       },
       -1, 0x0111, 0},
      {"permission denied",
       [](sg_io_hdr_t&, int& r) {
         errno = EACCES;
         r = -1;
         return true;
       },
       -1, 0x0613, 0},
      {"host adapter error",
       [](sg_io_hdr_t& io, int&) {
         // The target status is good and the ioctl itself succeeds, so only the host status
         // reveals this failure.
         io.status = 0;
         io.host_status = 0x07;
         return true;
       },
       -1, 0x0613, 0},
  };
  for (const Case& c : cases) {
    state.intercept = c.answer;
    std::uint8_t data[36] = {};
    const std::uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
    EXPECT_EQ(scsi_exec_in(layer, kId, cdb, 6, data, 36), c.result) << c.what;
    EXPECT_EQ(scsi_io_status(layer, kId), c.io) << c.what;
    EXPECT_EQ(layer.records[kId].transferred, c.transferred) << c.what;
  }
  // With the drive answering again, a good command shows that none of the failures left the device
  // unusable.
  state.intercept = nullptr;
  EXPECT_EQ(test_unit_ready(layer, kId), 0);
}

TEST_F(SgManager, AHungCommandEndsAsTimedOut) {
  ASSERT_EQ(start(), 0);
  ASSERT_EQ(scsi_open(layer, kId), 0);
  // A time-out may arrive as a host status in a call that succeeds or as errno from one that
  // fails; both must end alike.
  for (const bool byErrno : {false, true}) {
    state.intercept = [&](sg_io_hdr_t& io, int& r) {
      // Moves the clock that the manager shares by the full 190000 ms, so the layer finds its own
      // limit passed once the call returns with the block still pending.
      state.clock.advance_ms(io.timeout);
      if (byErrno) {
        errno = ETIMEDOUT;
        r = -1;
      } else {
        io.host_status = 0x03;  // DID_TIME_OUT
      }
      return true;
    };
    const std::uint32_t before = state.clock.seconds();
    EXPECT_EQ(test_unit_ready(layer, kId), -1);
    EXPECT_EQ(scsi_io_status(layer, kId), 0x0400);
    // Exactly one time-out has elapsed: the command was not sent a second time.
    EXPECT_EQ(state.clock.seconds() - before, kSgTimeoutSeconds);
  }
  // The lambda captured the loop's `byErrno` by reference, so it must be gone before another
  // command is sent.
  state.intercept = nullptr;
  EXPECT_EQ(test_unit_ready(layer, kId), 0);  // the slot is free again
}

}  // namespace
}  // namespace zelk
