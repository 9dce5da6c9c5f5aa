// The request record of one SCSI ID, shared by the SCSI request layer (scsilib.h), which owns
// it, and the manager interface (mgr.h), which carries its command to the bus.
#pragma once

#include <cstdint>
#include <memory>

namespace zelk {

// io status: the result code in the high byte, the host adapter status in the low byte where
// noted.
constexpr std::uint16_t SR_IOST_GOOD = 0x0000;    // target status GOOD
constexpr std::uint16_t SR_IOST_SELTO = 0x0100;   // selection time-out (low byte 0x11)
constexpr std::uint16_t SR_IOST_CHKSV = 0x0200;   // CHECK CONDITION, sense bytes copied
constexpr std::uint16_t SR_IOST_CHKNS = 0x0300;   // CHECK CONDITION, no sense buffer
constexpr std::uint16_t SR_IOST_TMOUT = 0x0400;   // aborted after its time-out
constexpr std::uint16_t SR_IOST_BADST = 0x0500;   // another target status (BUSY...)
constexpr std::uint16_t SR_IOST_INT = 0x0600;     // host adapter error (low byte) or lost ticket
constexpr std::uint16_t SR_IOST_REJECT = 0x0700;  // no free request slot: not submitted
constexpr std::uint16_t SR_IOST_CONT = 0x0800;    // still in progress

// Data directions (recorded; the command itself decides the transfer).
constexpr std::uint16_t kDirIn = 0;
constexpr std::uint16_t kDirOut = 1;
constexpr std::uint16_t kDirNone = 2;

// Longest command this layer carries, in bytes.
constexpr int kMaxCdbLength = 16;

struct ScsiRequest {
  std::uint16_t ticket = 0;    // request number given at submission
  std::int16_t targetId = -1;  // -1 while the record is not open
  std::uint16_t lun = 0;
  std::int16_t cdbLength = -1;           // -1 when no command is set
  std::uint8_t cdb[kMaxCdbLength] = {};  // the command bytes (a copy of what was set)
  std::uint16_t direction = kDirNone;
  std::uint8_t* data = nullptr;
  std::uint16_t dataLength = 0;           // bytes to transfer
  std::uint16_t timeout = 10;             // seconds before a running command is aborted
  std::uint16_t senseLength = 0;          // bytes of the sense buffer
  std::unique_ptr<std::uint8_t[]> sense;  // sense buffer, owned by the record
  std::uint16_t transferred = 0;          // bytes transferred, or sense bytes after CHECK CONDITION
  std::uint16_t ioStatus = 0;
  std::uint8_t targetStatus = 0;  // SCSI status byte of the last command
};

}  // namespace zelk
