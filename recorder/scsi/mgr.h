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

#include "scsi/host.h"
#include "scsi/request.h"

namespace zelk {

// Finds and initialises the host manager (SCSIMGR, or the one given to mgr_install_host),
// puts the clock of its devices in use, and runs a host adapter inquiry for adapter 0.
// When `buffer` is given, the 48 identification bytes of the inquiry and a NUL (49 bytes)
// are copied into it. Returns 0, or -1 when no manager is available.
int mgr_open(std::uint8_t* buffer);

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
int mgr_call(int function, scsi_request* request);

// The host manager that the next mgr_open uses instead of the one SCSIMGR names (tests).
void mgr_install_host(std::unique_ptr<HostManager> host);

// The host manager in use, or null (tests).
HostManager* mgr_host();

}  // namespace zelk
