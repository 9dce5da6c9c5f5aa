// The host SCSI manager: the resident driver that carries commands to the bus. The manager
// interface (mgr.h) talks to it only through request blocks in the manager's own format,
// handed to one entry point (`HostManager::call`), and through completion posting.
//
// Request blocks (offsets in bytes, multi-byte fields little-endian):
//   execute (command code 2): status at 1, adapter at 2, flags at 3 (0x01 post on
//     completion, 0x08 data in, 0x10 data out, neither: no data), target ID at 8, LUN at 9, data length at 10 (4 bytes), sense length at 14,
//     data buffer address at 15, link at 19, command length at 23, host adapter status at 24,
//     target status at 25, post routine address at 26, residual count at 30 (4 bytes: bytes
//     of the data length not transferred, 0 from a manager that does not know it); the
//     command bytes from 64 and the sense bytes right after them.
//   host adapter inquiry (command code 0), 58 bytes: adapter count at 8, the adapter's own
//     SCSI ID at 9, manager identification (16 bytes) at 10, adapter identification (16) at
//     26, adapter-unique bytes (16) at 42; filled in before `call` returns.
//   abort (command code 3): adapter at 2; the block to abort.
// The address fields of the manager format are 4-byte real-mode addresses that cannot hold a
// host pointer; they stay 0 and the pointers travel beside the bytes (RequestBlock).
//
// Which manager serves the recorder is chosen at run time by the environment variable
// SCSIMGR (`open_host_manager`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/clock.h"
#include "common/console.h"

namespace zelk {

// Field offsets of the execute request block.
constexpr std::size_t kSrbCommand = 0;
constexpr std::size_t kSrbStatus = 1;
constexpr std::size_t kSrbAdapter = 2;
constexpr std::size_t kSrbFlags = 3;
constexpr std::size_t kSrbTarget = 8;
constexpr std::size_t kSrbLun = 9;
constexpr std::size_t kSrbDataLength = 10;
constexpr std::size_t kSrbSenseLength = 14;
constexpr std::size_t kSrbDataBuffer = 15;
constexpr std::size_t kSrbLink = 19;
constexpr std::size_t kSrbCdbLength = 23;
constexpr std::size_t kSrbHostStatus = 24;
constexpr std::size_t kSrbTargetStatus = 25;
constexpr std::size_t kSrbPostRoutine = 26;
constexpr std::size_t kSrbResidual = 30;
constexpr std::size_t kSrbHeaderSize = 64;
// Room for command and sense bytes after the header.
constexpr std::size_t kSrbCdbAndSense = 276;
constexpr std::size_t kSrbSize = kSrbHeaderSize + kSrbCdbAndSense;

// Field offsets of the host adapter inquiry block.
constexpr std::size_t kHaInquirySize = 58;
constexpr std::size_t kHaCount = 8;
constexpr std::size_t kHaScsiId = 9;
constexpr std::size_t kHaManagerId = 10;
constexpr std::size_t kHaAdapterId = 26;
constexpr std::size_t kHaUnique = 42;
constexpr std::size_t kHaIdentificationSize = 48;  // manager, adapter and unique bytes

// Command codes (byte 0).
constexpr std::uint8_t kSrbInquiryCommand = 0;
constexpr std::uint8_t kSrbExecuteCommand = 2;
constexpr std::uint8_t kSrbAbortCommand = 3;

// Request status (byte 1): 0 while the manager works on it.
constexpr std::uint8_t kSrbPending = 0x00;
constexpr std::uint8_t kSrbDone = 0x01;
constexpr std::uint8_t kSrbAborted = 0x02;
constexpr std::uint8_t kSrbFailed = 0x04;

constexpr std::uint8_t kSrbPostFlag = 0x01;
constexpr std::uint8_t kSrbDataIn = 0x08;
constexpr std::uint8_t kSrbDataOut = 0x10;

// Host adapter status (byte 24).
constexpr std::uint8_t kHostOk = 0x00;
constexpr std::uint8_t kHostSelectionTimeout = 0x11;
constexpr std::uint8_t kHostDataOverrun = 0x12;

// SCSI target status (byte 25).
constexpr std::uint8_t kStatusGood = 0x00;
constexpr std::uint8_t kStatusCheckCondition = 0x02;
constexpr std::uint8_t kStatusBusy = 0x08;

struct RequestBlock;
// Completion routine: the manager calls it with the block once the block's status is set.
using PostRoutine = void (*)(RequestBlock* block);

struct RequestBlock {
  std::uint8_t bytes[kSrbSize];
  std::uint8_t* data;    // execute: the data buffer (in or out by the command)
  PostRoutine post;      // execute: called when the command is done
  RequestBlock* target;  // abort: the block to abort
};

class HostManager {
 public:
  virtual ~HostManager() = default;
  // The manager's entry point. An execute block may come back still pending (status 0) and be
  // posted later; an inquiry block is filled in before the return; an abort block stops its
  // target, which is then posted (with status kSrbAborted unless it had finished).
  virtual void call(RequestBlock& block) = 0;
  // Lets pending completions in: every command that has finished by now is posted.
  virtual void service() = 0;
  // The clock the manager's devices live on, or null for the system clock.
  virtual Clock* clock() { return nullptr; }
  // Writes out whatever the manager keeps buffered (logs, files); called when it is closed.
  virtual void close() {}
};

// Answers a host adapter inquiry block: the adapter count, the adapter's own SCSI ID, the
// manager and adapter identification texts (blank-padded to 16 bytes), adapter-unique bytes
// 0, status done.
void answer_adapter_inquiry(RequestBlock& block, int adapters, int ownId, const char* manager,
                            const char* adapter);

// The manager named by the setting of SCSIMGR:
//   null or empty      none (a machine without the driver): null, silently
//   "emulator:<file>"  the emulated bus with an emulated Yamaha CDR100 configured by <file>
//   "sg", "sg:<devices>"  the drives of the Linux SCSI generic driver (sg_host.h): every
//                      /dev/sg* device, or the comma-separated devices named
// Anything else, or an emulator configuration that cannot be used, gives null after one
// message on `messages`. `inputs` are the files of the run that the emulator's output and
// log must not be (its configuration file is one, too).
std::unique_ptr<HostManager> open_host_manager(const char* setting, const Channel& messages,
                                               const std::vector<std::string>& inputs = {});

}  // namespace zelk
