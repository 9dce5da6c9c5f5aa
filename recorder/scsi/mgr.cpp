/*
 * Carries a ScsiRequest to the host manager in one of a few fixed slots and brings the result
 * back. mgr_start fills the block of a free slot and submits it, and the post routine clears that
 * slot's busy flag. Either mgr_start itself or a later mgr_poll then sees the flag, copies the
 * result into the request and frees the slot. The ticket ties a request to its slot between the
 * two calls. mgr_open has to succeed first; until then both return SR_IOST_INT.
 */
#include "scsi/mgr.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace zelk {
namespace {

constexpr std::uint16_t kLastTicket = 9999;

using Slot = MgrSlot;
using Manager = ScsiManager;
// In a standard-layout type a pointer to the first member can be cast to the whole object, which
// post_completion depends on.
static_assert(std::is_standard_layout_v<Slot>, "the post routine finds the slot from its block");

// The post routine: touches nothing but the busy flag of the slot that holds the block.
void post_completion(RequestBlock* block) {
  // A block still marked pending has not finished, so its slot stays busy.
  if (block->bytes[kSrbStatus] == kSrbPending) return;
  reinterpret_cast<Slot*>(block)->busy = 0;
}

void init_slot(Slot& slot) {
  slot = Slot{};
  slot.block.bytes[kSrbCommand] = kSrbExecuteCommand;
  slot.block.bytes[kSrbFlags] = kSrbPostFlag;
  slot.block.post = post_completion;
}

std::uint16_t finish(ScsiRequest& request, std::uint16_t io) {
  request.ioStatus = io;
  return io;
}

// Takes the result of a finished command from its slot into the request and frees the slot.
std::uint16_t complete(Slot& slot, ScsiRequest& request) {
  slot.ticket = 0;
  const std::uint8_t* b = slot.block.bytes;
  const std::uint8_t host = b[kSrbHostStatus];
  // The host status is judged first. On a host error the block's target status is not taken over,
  // and the request keeps the 0xFF set at submission.
  if (host != kHostOk) {
    return finish(request, host == kHostSelectionTimeout
                               ? static_cast<std::uint16_t>(SR_IOST_SELTO | host)
                               : static_cast<std::uint16_t>(SR_IOST_INT | host));
  }
  request.targetStatus = b[kSrbTargetStatus];
  switch (request.targetStatus) {
    case kStatusGood: {
      // A manager that knows the residual count says how much of the data was not moved.
      const std::uint32_t residual = get_le32(b + kSrbResidual);
      // With 36 bytes requested, a residual of 4 gives 32 transferred. A residual equal to or
      // above the length gives 0 instead of wrapping round.
      request.transferred = residual < request.dataLength
                                ? static_cast<std::uint16_t>(request.dataLength - residual)
                                : 0;
      return finish(request, SR_IOST_GOOD);
    }
    case kStatusCheckCondition:
      if (request.senseLength == 0 || !request.sense) return finish(request, SR_IOST_CHKNS);
      // The sense bytes directly follow the command bytes, so their offset moves with the command
      // length. The length check in mgr_start keeps this copy inside the block.
      std::memcpy(request.sense.get(), b + kSrbHeaderSize + b[kSrbCdbLength], request.senseLength);
      request.transferred = request.senseLength;
      return finish(request, SR_IOST_CHKSV);
    default:
      return finish(request, SR_IOST_BADST);
  }
}

// Stops the command of `slot` and waits until the manager has posted it.
void abort_slot(Manager& m, Slot& slot) {
  RequestBlock abort{};
  abort.bytes[kSrbCommand] = kSrbAbortCommand;
  abort.bytes[kSrbAdapter] = static_cast<std::uint8_t>(m.adapter);
  abort.target = &slot.block;
  // The aborted command still completes through its own block. Freeing the slot before busy is
  // cleared would let a new command overwrite a block that the manager is still using.
  m.host->call(abort);
  while (slot.busy != 0) m.host->service();
  slot.ticket = 0;
}

int mgr_poll(Manager& m, ScsiRequest& request);

int mgr_start(Manager& m, ScsiRequest& request) {
  request.transferred = 0;
  request.targetStatus = 0xFF;
  if (!m.host) return finish(request, SR_IOST_INT);
  const std::size_t cdbLength =
      request.cdbLength > 0 ? static_cast<std::size_t>(request.cdbLength) : 0;
  // Command and sense bytes share one area of the block, so their sum is limited too. A negative
  // command length has become 0 and is refused here.
  if (cdbLength == 0 || cdbLength > kMaxCdbLength ||
      cdbLength + request.senseLength > kSrbCdbAndSense) {
    return finish(request, SR_IOST_REJECT);
  }
  Slot* slot = nullptr;
  for (Slot& s : m.slots) {
    if (s.ticket == 0) {
      slot = &s;
      break;
    }
  }
  if (slot == nullptr) return finish(request, SR_IOST_REJECT);

  slot->ticket = request.ticket = m.nextTicket;
  // The wrap goes to 1 and not to 0, since a ticket of 0 would mark the slot as free.
  m.nextTicket = m.nextTicket == kLastTicket ? 1 : static_cast<std::uint16_t>(m.nextTicket + 1);
  // Set before the submission, because the manager may post the block inside the call. Setting it
  // afterwards would wipe out that completion.
  slot->busy = 1;

  std::uint8_t* b = slot->block.bytes;
  std::memset(b, 0, kSrbSize);
  b[kSrbCommand] = kSrbExecuteCommand;
  b[kSrbStatus] = kSrbPending;
  b[kSrbAdapter] = static_cast<std::uint8_t>(m.adapter);
  b[kSrbFlags] = kSrbPostFlag;
  // Without data neither direction flag is set, whatever direction the request names.
  if (request.dataLength > 0 && request.direction == kDirIn) b[kSrbFlags] |= kSrbDataIn;
  if (request.dataLength > 0 && request.direction == kDirOut) b[kSrbFlags] |= kSrbDataOut;
  b[kSrbTarget] = static_cast<std::uint8_t>(request.targetId);
  b[kSrbLun] = static_cast<std::uint8_t>(request.lun);
  put_le32(b + kSrbDataLength, request.dataLength);
  b[kSrbSenseLength] = static_cast<std::uint8_t>(request.senseLength);
  b[kSrbCdbLength] = static_cast<std::uint8_t>(cdbLength);
  std::memcpy(b + kSrbHeaderSize, request.cdb, cdbLength);
  slot->block.data = request.data;
  slot->block.post = post_completion;
  slot->block.target = nullptr;

  // The time-out runs from the submission: a manager that carries the command out inside
  // the call has used some of it already.
  slot->startTime = mgr_clock(m).seconds();
  m.host->call(slot->block);
  if (slot->busy == 0) return complete(*slot, request);
  if (m.blocking) {
    // Blocking mode: the submission returns with the final status.
    int io = SR_IOST_CONT;
    while (io == SR_IOST_CONT) io = mgr_poll(m, request);
    return io;
  }
  return finish(request, SR_IOST_CONT);
}

int mgr_poll(Manager& m, ScsiRequest& request) {
  Slot* slot = nullptr;
  for (Slot& s : m.slots) {
    // The test against 0 keeps a request that was never submitted from matching a free slot.
    if (s.ticket != 0 && s.ticket == request.ticket) slot = &s;
  }
  if (slot == nullptr || !m.host) return finish(request, SR_IOST_INT);

  m.host->service();  // pending completions come in here
  if (slot->busy == 0) return complete(*slot, request);
  // Started at second 1000 with a time-out of 10, a command goes on at 1009 (elapsed 9) and is
  // aborted at 1010.
  const auto elapsed = static_cast<std::uint16_t>(mgr_clock(m).seconds() - slot->startTime);
  if (elapsed < request.timeout) return finish(request, SR_IOST_CONT);
  // No completion can arrive between this last look and the abort.
  if (slot->busy == 0) return complete(*slot, request);
  abort_slot(m, *slot);
  return finish(request, SR_IOST_TMOUT);
}

}  // namespace

ScsiManager::~ScsiManager() {
  if (host) host->close();
}

int mgr_open(ScsiManager& m, std::uint8_t* buffer) {
  if (m.host) {
    m.host->close();
    m.host.reset();
  }
  if (m.installed) {
    // The installed manager is moved out, so it serves one open; the next open reads SCSIMGR again
    // unless another one is installed.
    m.host = std::move(m.installed);
  } else {
    m.host = open_host_manager(std::getenv("SCSIMGR"), m.messages, m.inputs);
  }
  if (!m.host) return -1;

  // The inquiry borrows the block of slot 0. It has no post routine, so its answer is read
  // straight after the call, before init_slot wipes the block for later commands.
  Slot& first = m.slots[0];
  std::memset(first.block.bytes, 0, kHaInquirySize);
  first.block.bytes[kSrbCommand] = kSrbInquiryCommand;
  first.block.data = nullptr;
  first.block.post = nullptr;
  first.block.target = nullptr;
  m.host->call(first.block);
  if (buffer != nullptr) {
    std::memcpy(buffer, first.block.bytes + kHaManagerId, kHaIdentificationSize);
    buffer[kHaIdentificationSize] = '\0';
  }
  for (Slot& slot : m.slots) init_slot(slot);
  return 0;
}

int mgr_call(ScsiManager& m, int function, ScsiRequest* request) {
  switch (function) {
    case kMgrPoll:
      return request != nullptr ? mgr_poll(m, *request) : -1;
    case kMgrStart:
      return request != nullptr ? mgr_start(m, *request) : -1;
    case kMgrClose:
      if (m.host) {
        m.host->close();
        m.host.reset();
      }
      return 0;
    case kMgrSetBlocking:
      m.blocking = true;
      return 0;
    case kMgrClearBlocking:
      m.blocking = false;
      return 0;
    case kMgrSetAdapter:
      if (request == nullptr) return -1;
      // The number is kept in the manager state and goes into the block of each later submission.
      m.adapter = request->ticket;
      return 0;
    default:
      return -1;
  }
}

void mgr_install_host(ScsiManager& m, std::unique_ptr<HostManager> host) {
  m.installed = std::move(host);
}

HostManager* mgr_host(ScsiManager& m) { return m.host.get(); }

Clock& mgr_clock(ScsiManager& m) {
  Clock* clock = m.host ? m.host->clock() : nullptr;
  return clock != nullptr ? *clock : m.systemClock;
}

}  // namespace zelk
