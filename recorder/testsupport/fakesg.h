// Test helper of the recorder's suites: a fake Linux SCSI generic driver. Its devices open or
// fail as a test says; each SG_IO call is translated to the emulated Yamaha CDR100, on a
// simulated clock, unless the test's `intercept` answers it first (check conditions, residual
// counts, time-outs, busy targets, errno values). Every SG_IO header is kept as it came.
#pragma once

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "scsi/emu_config.h"
#include "scsi/emu_drive.h"
#include "scsi/sg_host.h"

namespace zelktest {

// The state behind the fake, kept by the test while the manager owns the fake itself.
struct FakeSgState {
  struct Node {
    std::string path;
    int openErrno = 0;  // nonzero: open fails with it
    int host = 0;
    int channel = 0;
    int target = 5;
    int lun = 0;
    bool generic = true;  // false: the SCSI generic ioctls fail (not an sg device)
  };

  explicit FakeSgState(const zelk::EmulatorConfig& c, std::FILE* output = nullptr)
      : config(c), log(nullptr, clock), drive(config, clock, log, output) {}

  zelk::EmulatorConfig config;
  zelk::SimulatedClock clock;
  zelk::EmuLog log;
  zelk::EmulatedCdr100 drive;
  std::vector<Node> nodes = {Node{"/dev/sg0"}};
  std::vector<int> closed;        // descriptors closed
  std::vector<sg_io_hdr_t> calls;  // every SG_IO header as submitted
  std::vector<std::uint8_t> opcodes;  // the opcode of each (the header points into the block)
  // Answers an SG_IO call before the drive does: returns true with `result` (and errno when
  // it is -1) set, or false to pass the call on.
  std::function<bool(sg_io_hdr_t&, int& result)> intercept;
};

class FakeSg final : public zelk::SgSystem {
 public:
  explicit FakeSg(FakeSgState& state) : s_(state) {}
  // Keeps the state alive as long as the manager that owns the fake.
  explicit FakeSg(std::shared_ptr<FakeSgState> state) : kept_(std::move(state)), s_(*kept_) {}

  std::vector<std::string> devices() override {
    std::vector<std::string> paths;
    for (const auto& n : s_.nodes) paths.push_back(n.path);
    return paths;
  }
  int open(const char* path, int flags) override {
    if ((flags & O_RDWR) == 0) {
      errno = EINVAL;
      return -1;
    }
    for (std::size_t i = 0; i < s_.nodes.size(); ++i) {
      if (s_.nodes[i].path != path) continue;
      if (s_.nodes[i].openErrno != 0) {
        errno = s_.nodes[i].openErrno;
        return -1;
      }
      return static_cast<int>(i) + 3;
    }
    errno = ENOENT;
    return -1;
  }
  int ioctl(int fd, unsigned long request, void* arg) override {
    const FakeSgState::Node& node = s_.nodes.at(static_cast<std::size_t>(fd - 3));
    if (!node.generic) {
      errno = ENOTTY;
      return -1;
    }
    if (request == SG_GET_VERSION_NUM) {
      *static_cast<int*>(arg) = 30536;
      return 0;
    }
    if (request == SG_GET_SCSI_ID) {
      auto* id = static_cast<sg_scsi_id*>(arg);
      id->host_no = node.host;
      id->channel = node.channel;
      id->scsi_id = node.target;
      id->lun = node.lun;
      id->scsi_type = 5;
      return 0;
    }
    if (request != SG_IO) {
      errno = EINVAL;
      return -1;
    }
    auto& io = *static_cast<sg_io_hdr_t*>(arg);
    s_.calls.push_back(io);
    s_.opcodes.push_back(io.cmd_len > 0 ? io.cmdp[0] : 0);
    int result = 0;
    if (s_.intercept && s_.intercept(io, result)) return result;
    return translate(io);
  }
  int close(int fd) override {
    s_.closed.push_back(fd);
    return 0;
  }
  zelk::Clock* clock() override { return &s_.clock; }

 private:
  // One command for the emulated drive; the call returns when it is done.
  int translate(sg_io_hdr_t& io) {
    if (io.interface_id != 'S') {
      errno = ENOSYS;
      return -1;
    }
    auto* data = static_cast<std::uint8_t*>(io.dxferp);
    const zelk::DriveAnswer a = s_.drive.execute(io.cmdp, io.cmd_len, 0, data, io.dxfer_len);
    io.status = 0;
    io.masked_status = 0;
    io.host_status = 0;
    io.driver_status = 0;
    io.sb_len_wr = 0;
    io.resid = 0;
    io.info = SG_INFO_OK;
    if (!a.completes) {
      // The kernel gives up after the call's time-out and aborts the command.
      s_.clock.advance_ms(io.timeout);
      io.host_status = 0x03;  // DID_TIME_OUT
      io.info = SG_INFO_CHECK;
      return 0;
    }
    s_.clock.advance_ms(a.durationMs);
    if (a.hostStatus != 0) {
      io.host_status = 0x07;  // DID_ERROR
      io.info = SG_INFO_CHECK;
      return 0;
    }
    io.status = a.status;
    io.masked_status = static_cast<unsigned char>((a.status >> 1) & 0x1F);
    if (a.status == zelk::kStatusCheckCondition) {
      const std::size_t n = std::min<std::size_t>(io.mx_sb_len, zelk::kEmuSenseSize);
      std::memcpy(io.sbp, a.sense, n);
      io.sb_len_wr = static_cast<unsigned char>(n);
      io.driver_status = 0x08;  // DRIVER_SENSE
    }
    if (a.status != 0) io.info = SG_INFO_CHECK;
    return 0;
  }

  std::shared_ptr<FakeSgState> kept_;
  FakeSgState& s_;
};

}  // namespace zelktest
