// The host SCSI manager for real drives on Linux (SCSIMGR=sg or sg:<devices>): every command
// of an execute block becomes one SG_IO call of the SCSI generic driver on the device of the
// block's adapter and target.
//
// Selection. `sg` takes every /dev/sg* device that opens; `sg:/dev/sgN[,/dev/sgM...]` the ones
// named. Each device's SCSI address (SG_GET_SCSI_ID) places it: the distinct host and channel
// pairs, in order of host number and channel, are adapters 0, 1, ...; the target ID and LUN
// are the device's own. The host adapter inquiry answers with the adapter count, the
// adapter's own ID 7, manager identification "LINUX SG_IO" and adapter identification
// "SCSI GENERIC".
//
// Execute. SG_IO is synchronous: the command is carried out inside `call` and posted before
// it returns, with the host adapter status, the target status, the sense bytes (at most the
// block's sense length) and the residual count (kSrbResidual). A block for an adapter,
// target or LUN with no device ends with host adapter status 0x11 (selection time-out, "no
// device"); so does a device that has gone away (ENODEV, ENXIO). Any other refusal of the
// call (EACCES, EIO, ...) and any other host status of the kernel ends with host adapter
// status 0x13.
//
// Time-outs and abort. Every SG_IO call carries a time-out of kSgTimeoutSeconds, longer than
// the longest the CDR100 driver allows a command (180 seconds). When it expires the kernel's
// error handling aborts the command (and may reset the device); the block is then left
// pending, so that the manager interface, whose clock has run on meanwhile, aborts it as
// timed out: the abort posts it with status "aborted". An abort of a finished block does
// nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/console.h"
#include "scsi/host.h"

namespace zelk {

// Seconds of every SG_IO call before the kernel aborts it.
constexpr unsigned kSgTimeoutSeconds = 190;

// Host adapter status of a call that the SCSI generic driver refused or failed.
constexpr std::uint8_t kHostDriverError = 0x13;

// The calls of the SCSI generic driver, a seam for the tests. The results and errno are
// those of the system calls.
class SgSystem {
 public:
  virtual ~SgSystem() = default;
  // The /dev/sg* devices there are, in order of their number.
  virtual std::vector<std::string> devices() = 0;
  virtual int open(const char* path, int flags) = 0;
  virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual int close(int fd) = 0;
  // The clock the devices live on, or null for the system clock.
  virtual Clock* clock() { return nullptr; }
};

// The system's own calls.
std::unique_ptr<SgSystem> linux_sg_system();

// Opens the devices (none named: every device of `system`) and builds the manager. Null
// after one line on `messages` that names what was tried and why it failed, when no device
// exists or none could be opened and placed.
std::unique_ptr<HostManager> open_sg_manager(std::unique_ptr<SgSystem> system,
                                             const std::vector<std::string>& named,
                                             const Channel& messages);

}  // namespace zelk
