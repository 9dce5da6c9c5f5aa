// The SCSI manager interface: the thin layer between the request layer (scsilib.h) and the
// host SCSI manager (host.h). It keeps four request slots in the manager's block format,
// submits commands with completion posting, polls them without blocking, aborts a command
// that outlives its time-out, and turns the manager's completion codes into one io status
// (request.h).
//
// The manager posts a completion by calling this layer's post routine, which only clears the
// busy flag of the slot holding the block. Completions arrive while the manager is inside a
// call or its service routine, which the poll enters where pending interrupts would be let
// in; so the time-out decision (a last look at the busy flag, then the abort) cannot be
// overtaken by a completion.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/console.h"
#include "scsi/host.h"
#include "scsi/request.h"

namespace zelk {

constexpr int kMgrSlots = 4;

// One request slot: the block in the manager's format, the ticket of the request it carries
// (0: free), the busy flag that the post routine clears, the clock reading at submission.
// The block comes first, so that the post routine finds its slot from the block alone.
struct MgrSlot {
  RequestBlock block{};
  std::uint16_t ticket = 0;
  volatile std::uint16_t busy = 0;
  std::uint32_t startTime = 0;
};

// The manager interface's state of one run: the host manager in use, its request slots and
// tickets, and the clock its devices live on. The run owns it (through the request layer,
// scsilib.h) and hands it to every call; it cannot be copied, since the host manager holds
// the addresses of its slots while commands run.
struct ScsiManager {
  ScsiManager() = default;
  ScsiManager(const ScsiManager&) = delete;
  ScsiManager& operator=(const ScsiManager&) = delete;
  ~ScsiManager();

  std::unique_ptr<HostManager> host;       // in use, or null
  std::unique_ptr<HostManager> installed;  // used by the next mgr_open instead of SCSIMGR
  std::uint16_t adapter = 0;
  bool blocking = true;
  std::uint16_t nextTicket = 1;  // 1 to 9999, then 1 again
  MgrSlot slots[kMgrSlots];
  SystemClock systemClock;  // the clock while the host manager has none of its own
  // Where the layers print why SCSIMGR names no usable manager and the request layer's
  // panic (scsilib.h): the run sets its standard error channel; none prints nothing.
  Channel messages;
  // The files the run reads (TOC file, image, configuration file): a host manager that writes
  // files of its own (the emulator's output and log) refuses to write over one of them.
  std::vector<std::string> inputs;
};

// Finds and initialises the host manager (SCSIMGR, or the one given to mgr_install_host),
// puts the clock of its devices in use, and runs a host adapter inquiry for adapter 0.
// When `buffer` is given, the 48 identification bytes of the inquiry and a NUL (49 bytes)
// are copied into it. Returns 0, or -1 when no manager is available.
int mgr_open(ScsiManager& m, std::uint8_t* buffer);

// Functions of mgr_call.
enum MgrFunction : int {
  kMgrPoll = 0,         // poll the command of `request`; result its io status
  kMgrStart = 1,        // submit the command of `request`; result its io status
  kMgrClose = 2,        // release the manager; 0
  kMgrSetBlocking = 3,  // submissions wait for their command to finish; 0
  kMgrClearBlocking = 4,
  kMgrSetAdapter = 5  // adapter number = the first 16-bit field of `request`; 0
};

// One entry for everything else. Returns the io status for functions 0 and 1 (also stored in
// the request), 0 for functions 2 to 5, -1 for an unknown function or a missing request.
int mgr_call(ScsiManager& m, int function, ScsiRequest* request);

// The host manager that the next mgr_open uses instead of the one SCSIMGR names (tests).
void mgr_install_host(ScsiManager& m, std::unique_ptr<HostManager> host);

// The host manager in use, or null (tests).
HostManager* mgr_host(ScsiManager& m);

// The clock in use: the host manager's, or the system clock when it has none (or no manager
// is open). Every wait and every time-out of the recorder is measured on it.
Clock& mgr_clock(ScsiManager& m);

}  // namespace zelk
