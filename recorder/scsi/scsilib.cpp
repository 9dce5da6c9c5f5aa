/*
 * Keeps one request record per SCSI ID and turns commands into calls of the manager interface. The
 * order is scsi_init, scsi_open for an ID, scsi_set_cdb, scsi_start, then scsi_poll until it no
 * longer returns 0; scsi_exec joins the last two. Records, manager and last error live in the
 * ScsiLayer, from which scsi_report prints what went wrong. Device commands such as inquiry and
 * write10 build their command bytes and run through the same path.
 */
#include "scsi/scsilib.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/bytes.h"
#include "scsi/mgr.h"
#include "common/console.h"

namespace zelk {

const CodeText kScsiErrorTexts[] = {
    {999, "This program is not for this machine"},
    {1, "SCSI Driver Initialization failed"},
    {3, "SCSI Driver Not Initialized"},
    {4, "Bad argument"},
    {5, "SCSI Device not Open"},
    {6, "SCSI Device Reopen"},
    {7, "No memory for SCSI Driver"},
    {8, "Command not set for SCSI Driver"},
    {9, "Command failed"},
    {10, "Bad SCSI ID number"},
    {11, "Reset failed"},
    {12, "No sense data"},
    {0, nullptr},
};

// The null text ends the table, not the code, since 0x0000 is also a real status with a text of
// its own.
const CodeText kIoStatusTexts[] = {
    {0x0000, "Good"},
    {0x0200, "Check condition"},
    {0x0500, "Bad status"},
    {0x0300, "Need request sense command"},
    {0x0400, "Time out"},
    {0x0600, "Internal driver error"},
    {0x0100, "Selection time out"},
    {0x0700, "Command rejected by driver"},
    {0x0800, "Process is continue (non block mode"},
    {0, nullptr},
};

const CodeText kTargetStatusTexts[] = {
    {0x00, "Command successfully completed"},
    {0x02, "Abnormal condition occured"},
    {0x04, "Condition met / good"},
    {0x08, "Target busy"},
    {0x10, "Intermeditate good"},
    {0x14, "Intermeditate / cond met good "},
    {0x18, "Reservation conflict"},
    {0, nullptr},
};

namespace {

constexpr char kModule[] = "scsilib.cpp";
constexpr std::size_t kScratchSize = 2048;
constexpr int kOpenProbeRetries = 7;
constexpr int kReadyAttempts = 8;
constexpr std::uint32_t kBusyWait = 2;  // seconds
constexpr std::uint8_t kSenseKeyUnitAttention = 0x06;
constexpr std::uint16_t kMaxSenseLength = 255;  // the request block's sense length is a byte

// Used when no ROM reader is set: each read fails, so the machine check finds nothing and
// scsi_init goes on.
bool no_pc_rom(std::uint16_t, std::uint16_t, std::uint8_t*, std::size_t) { return false; }

using Layer = ScsiLayer;

// The default stop after a panic: the manager is closed (what it keeps buffered is written
// out), then the process ends with exit status 255.
[[noreturn]] void exit_after_panic(Layer& l) {
  // std::exit does not destroy objects on the stack, so the layer's destructor cannot be relied on
  // to close the manager at this point.
  scsi_shutdown(l);
  std::fflush(nullptr);
  std::exit(255);
}

void clear_error(Layer& l) { l.error = ErrorState{}; }

// The default argument is evaluated where fail is called, so the stored line is the caller's. The
// constant result lets callers fail and return in one statement.
int fail(Layer& l, int code, int line = __builtin_LINE()) {
  l.error = ErrorState{code, kModule, line};
  return -1;
}

bool valid_id(int id) { return id >= 0 && id < kScsiIds; }

// The checks shared by the operations on one ID: initialised (unless `needInit` is false),
// a valid ID, an open record. Returns the record, or null with the error set.
ScsiRequest* open_record(Layer& l, int id, bool needInit = true, int line = __builtin_LINE()) {
  if (needInit && !l.initialised) {
    // The caller's line is passed on, so that the error names the operation that was refused and
    // not this helper.
    fail(l, kScsiNotInitialised, line);
    return nullptr;
  }
  if (!valid_id(id)) {
    fail(l, kScsiBadId, line);
    return nullptr;
  }
  ScsiRequest& r = l.records[id];
  if (r.targetId < 0) {
    fail(l, kScsiNotOpen, line);
    return nullptr;
  }
  return &r;
}

void close_record(ScsiRequest& r) {
  r.sense.reset();
  r.senseLength = 0;
  // The negative ID marks the record as closed. The io status and target status stay in place, so
  // scsi_report can still print them after a failed open.
  r.targetId = -1;
}

bool is_nec_machine(Layer& l) {
  const RomReader read = l.romReader != nullptr ? l.romReader : no_pc_rom;
  static constexpr std::uint16_t kSegment = 0xE800;
  static constexpr std::uint16_t kOffsets[] = {0x0C37, 0x0DEE};
  // Three bytes are read at each offset and compared with NEC. One match is enough, and a failed
  // read counts as no match.
  for (std::uint16_t offset : kOffsets) {
    std::uint8_t text[3] = {};
    if (read(kSegment, offset, text, sizeof text) &&
        std::memcmp(text, "NEC", 3) == 0) {
      return true;
    }
  }
  return false;
}

// The open probe met an answer that a working manager never gives.
void panic(Layer& l, int id, std::uint16_t io) {
  switch (io >> 8) {
    case 2:
      print(l.mgr.messages, "Panic:SCSI Driver:Open:%d:SR_IOST_CHKSV\n", id);
      break;
    case 6:
      print(l.mgr.messages, "Panic:SCSI Driver:Open:%d:SR_IOST_INT\n", id);
      break;
    case 8:
      print(l.mgr.messages, "Panic:SCSI Driver:Open:%d:SR_IOST_CONT\n", id);
      break;
    default:
      print(l.mgr.messages, "Panic:SCSI Driver:Open:%d:%x\n", id, io);
      break;
  }
  print(l.mgr.messages, "Reboot the system\n");
  // The default stop does not return. A stop routine that does return leads back into scsi_open,
  // which then reports a failed command.
  if (l.panicStop == nullptr) exit_after_panic(l);
  l.panicStop();
}

int busy_or_fail(Layer& l, const ScsiRequest& r, int line) {
  // A busy target is told apart by -2, and no error is stored for it, so that a caller can wait
  // and try again.
  if (r.ioStatus == SR_IOST_BADST && r.targetStatus == kStatusBusy) return -2;
  return fail(l, kScsiCommandFailed, line);
}

}  // namespace

ScsiLayer::~ScsiLayer() { scsi_shutdown(*this); }

int scsi_init(ScsiLayer& l) {
  clear_error(l);
  // A repeated call succeeds without touching the records, so IDs that are already open stay open.
  if (l.initialised) return 0;
  if (is_nec_machine(l)) return fail(l, kScsiNotForThisMachine);
  std::uint8_t scratch[kScratchSize];
  if (mgr_open(l.mgr, scratch) != 0) return fail(l, kScsiInitFailed);
  // In blocking mode mgr_start would wait for the end of each command, and scsi_start could not
  // return while one is running.
  if (mgr_call(l.mgr, kMgrClearBlocking, nullptr) != 0) return fail(l, kScsiNoNonBlocking);
  l.initialised = true;
  for (ScsiRequest& r : l.records) close_record(r);
  return 0;
}

void scsi_shutdown(ScsiLayer& l) {
  // Lets the destructor run after an explicit shutdown without closing the manager twice.
  if (!l.initialised) return;
  mgr_call(l.mgr, kMgrClose, nullptr);
  for (ScsiRequest& r : l.records) close_record(r);
  l.initialised = false;
}

int scsi_open(ScsiLayer& l, int id) {
  clear_error(l);
  if (!l.initialised) return fail(l, kScsiNotInitialised);
  if (!valid_id(id)) return fail(l, kScsiBadId);
  ScsiRequest& r = l.records[id];
  if (r.targetId >= 0) return fail(l, kScsiReopen);

  r.targetId = static_cast<std::int16_t>(id);
  r.lun = 0;
  r.timeout = kDefaultTimeout;
  // REQUEST SENSE for 8 bytes, just enough to reach byte 7, which holds the additional sense
  // length.
  static constexpr std::uint8_t kRequestSense[] = {0x03, 0x00, 0x00, 0x00, 0x08, 0x00};
  std::memcpy(r.cdb, kRequestSense, sizeof kRequestSense);
  r.cdbLength = sizeof kRequestSense;
  std::uint8_t probe[8] = {};
  r.data = probe;
  r.dataLength = sizeof probe;
  r.direction = kDirIn;
  // There is no sense buffer yet, since its size is what the probe finds out. A CHECK CONDITION
  // therefore comes back as SR_IOST_CHKNS, which the loop tries again.
  r.sense.reset();
  r.senseLength = 0;

  // Eight probes at most: the first one and kOpenProbeRetries repeats.
  for (int attempt = 0; attempt <= kOpenProbeRetries; ++attempt) {
    int io = mgr_call(l.mgr, kMgrStart, &r);
    while (io == SR_IOST_CONT) io = mgr_call(l.mgr, kMgrPoll, &r);
    const auto status = static_cast<std::uint16_t>(io);
    switch (status >> 8) {
      case 0: {
        // Byte 7 counts the bytes after it, so the whole length is 8 more: 10 gives 18. A count of
        // 250 would give 258 and is cut to 255.
        std::uint16_t size = static_cast<std::uint16_t>(probe[7] + 8);
        if (size > kMaxSenseLength) size = kMaxSenseLength;
        r.sense.reset(new (std::nothrow) std::uint8_t[size]());
        // The probe buffer lives in this function's frame, so the record must not keep its
        // address.
        r.data = nullptr;
        if (!r.sense) {
          close_record(r);
          return fail(l, kScsiNoMemory);
        }
        r.senseLength = size;
        r.cdbLength = -1;
        r.direction = kDirNone;
        r.dataLength = 0xFFFF;
        (void)test_unit_ready_retry(l, id);
        // A device that is not ready still counts as open: the result of the ready test is
        // dropped, and so is any error it stored.
        clear_error(l);
        // The open leaves no command behind: a start before any command was set fails.
        r.cdbLength = -1;
        r.data = nullptr;
        r.dataLength = 0xFFFF;
        r.direction = kDirNone;
        return 0;
      }
      case 3:
      case 5:
        // This continues the for loop, not the switch, so the probe is sent again.
        continue;
      case 1:
      case 4:
      case 7:
        r.data = nullptr;
        close_record(r);
        return fail(l, kScsiCommandFailed);
      // Code 6, a host adapter error or a lost ticket, ends here. Code 2 would need a sense buffer
      // that the record does not have yet, and code 8 cannot leave the poll loop above.
      default:
        r.data = nullptr;
        close_record(r);
        panic(l, id, status);
        return fail(l, kScsiCommandFailed);
    }
  }
  // Reached when each of the eight probes ended with code 3 or 5.
  r.data = nullptr;
  close_record(r);
  return fail(l, kScsiCommandFailed);
}

int scsi_close(ScsiLayer& l, int id) {
  clear_error(l);
  ScsiRequest* r = open_record(l, id);
  if (r == nullptr) return -1;
  close_record(*r);
  return 0;
}

int scsi_set_timeout(ScsiLayer& l, int id, int seconds) {
  ScsiRequest* r = open_record(l, id);
  if (r == nullptr) return -1;
  // mgr_poll reads this value at every poll, so a change also applies to a command that is already
  // running.
  r->timeout = static_cast<std::uint16_t>(seconds);
  return 0;
}

int scsi_reset_timeout(ScsiLayer& l, int id) { return scsi_set_timeout(l, id, kDefaultTimeout); }

int scsi_set_lun(ScsiLayer& l, int id, int lun) {
  // The check for initialisation is skipped here, but the record still has to be open.
  ScsiRequest* r = open_record(l, id, false);
  if (r == nullptr) return -1;
  r->lun = static_cast<std::uint16_t>(lun);
  return 0;
}

int scsi_set_cdb(ScsiLayer& l, int id, const std::uint8_t* cdb, int length) {
  ScsiRequest* r = open_record(l, id);
  if (r == nullptr) return -1;
  // The upper limit is the size of the record's command array. After a refusal the command set
  // before is still in place.
  if (cdb == nullptr || length < 1 || length > kMaxCdbLength) return fail(l, kScsiBadArgument);
  std::memcpy(r->cdb, cdb, static_cast<std::size_t>(length));
  r->cdbLength = static_cast<std::int16_t>(length);
  return 0;
}

int scsi_start(ScsiLayer& l, int id, std::uint8_t* data, std::uint16_t length, int direction) {
  clear_error(l);
  ScsiRequest* r = open_record(l, id);
  if (r == nullptr) return -1;
  // A start does not use the command up, so the same one can be started again without another
  // scsi_set_cdb.
  if (r->cdbLength < 0) return fail(l, kScsiNoCommand);
  // The pointer is stored, not the bytes, so the buffer has to stay valid until the command has
  // finished.
  r->data = data;
  r->dataLength = length;
  r->direction = static_cast<std::uint16_t>(direction);
  const int io = mgr_call(l.mgr, kMgrStart, r);
  // Finished and still running both count as started; scsi_poll tells them apart by the stored io
  // status.
  if (io == SR_IOST_GOOD || io == SR_IOST_CONT) return 0;
  return busy_or_fail(l, *r, __LINE__);
}

int scsi_poll(ScsiLayer& l, int id) {
  clear_error(l);
  ScsiRequest* r = open_record(l, id);
  if (r == nullptr) return -1;
  // A command that finished earlier has already given up its slot. Asking the manager again would
  // find no ticket and return SR_IOST_INT, so the stored status answers.
  if (r->ioStatus == SR_IOST_GOOD) return 1;
  const int io = mgr_call(l.mgr, kMgrPoll, r);
  if (io == SR_IOST_GOOD) return 1;
  if (io == SR_IOST_CONT) return 0;
  return busy_or_fail(l, *r, __LINE__);
}

int scsi_exec(ScsiLayer& l, int id, std::uint8_t* data, std::uint16_t length, int direction) {
  const int started = scsi_start(l, id, data, length, direction);
  if (started != 0) return started;
  for (;;) {
    const int polled = scsi_poll(l, id);
    if (polled == 1) return 0;
    // Passes on -1 for a failure and -2 for a busy target, as scsi_start does above.
    if (polled != 0) return polled;
  }
}

int scsi_exec_none(ScsiLayer& l, int id, const std::uint8_t* cdb, int cdbLength) {
  if (scsi_set_cdb(l, id, cdb, cdbLength) != 0) return -1;
  return scsi_exec(l, id, nullptr, 0, kDirNone);
}

int scsi_exec_in(ScsiLayer& l, int id, const std::uint8_t* cdb, int cdbLength, std::uint8_t* data,
                 std::uint16_t length) {
  if (scsi_set_cdb(l, id, cdb, cdbLength) != 0) return -1;
  return scsi_exec(l, id, data, length, kDirIn);
}

int scsi_exec_out(ScsiLayer& l, int id, const std::uint8_t* cdb, int cdbLength, const std::uint8_t* data,
                  std::uint16_t length) {
  if (scsi_set_cdb(l, id, cdb, cdbLength) != 0) return -1;
  // Data out is only read by the manager.
  return scsi_exec(l, id, const_cast<std::uint8_t*>(data), length, kDirOut);
}

// 0 means yes and -1 means no, here and in scsi_is_open, so the result must not be used as a truth
// value.
int scsi_is_initialised(const ScsiLayer& l) { return l.initialised ? 0 : -1; }

int scsi_is_open(ScsiLayer& l, int id) { return valid_id(id) && l.records[id].targetId >= 0 ? 0 : -1; }

const std::uint8_t* scsi_sense(ScsiLayer& l, int id) {
  if (!valid_id(id)) {
    fail(l, kScsiBadId);
    return nullptr;
  }
  const ScsiRequest& r = l.records[id];
  if ((r.ioStatus >> 8) != (SR_IOST_CHKSV >> 8) || !r.sense) {
    fail(l, kScsiNoSense);
    return nullptr;
  }
  // The buffer belongs to the record: the next CHECK CONDITION on this ID overwrites it, and
  // closing the record frees it.
  return r.sense.get();
}

// This is the size of the sense buffer chosen at open, not the number of bytes the device sent
// last.
int scsi_sense_length(ScsiLayer& l, int id) { return valid_id(id) ? l.records[id].senseLength : 0; }

int scsi_io_status(ScsiLayer& l, int id) { return valid_id(id) ? l.records[id].ioStatus : -1; }

int scsi_target_status(ScsiLayer& l, int id) { return valid_id(id) ? l.records[id].targetStatus : 0xFF; }

const ErrorState& scsi_error(const ScsiLayer& l) { return l.error; }

void print_error_line(const Channel& stream, const char* tag, const CodeText* table, int code,
                      const char* module, int line) {
  const char* text = code_text(table, static_cast<std::uint32_t>(code));
  if (module != nullptr && line != -1) {
    print(stream, "ERROR:%d:%s:%s:(%s,%d)\n", code, tag, text, module, line);
  } else {
    print(stream, "ERROR:%d:%s:%s\n", code, tag, text);
  }
}

void scsi_report(ScsiLayer& l, int id, const Channel& stream) {
  const ErrorState& e = l.error;
  if (e.code == 0) return;
  print_error_line(stream, "SCSI", kScsiErrorTexts, e.code, e.module, e.line);
  // With an ID out of range there is no record to describe, so the error line stands alone.
  if (!valid_id(id)) return;
  const ScsiRequest& r = l.records[id];
  print(stream, "SCSI ID           : [%d]\n", id);
  print(stream, "Transfer length   : [%u]\n", r.transferred);
  print(stream, "Sense data length : [%u]\n", r.senseLength);
  if ((r.ioStatus >> 8) == (SR_IOST_CHKSV >> 8) && r.sense) {
    print(stream, "Sense Data        :\n");
    scsi_hexdump(stream, r.sense.get(), r.senseLength);
  }
  // The low byte may carry the host status, which would spoil the lookup: 0x0111 becomes 0x0100
  // and is found as a selection time-out. The last line prints the full value.
  const unsigned driver = r.ioStatus & 0xFF00u;
  print(stream, "Driver status     : [%04x] ", driver);
  const char* driverText = find_code_text(kIoStatusTexts, driver);
  print(stream, "%s\n", driverText != nullptr ? driverText : "Illegal Status");
  // Keeps bits 1 to 4. The 0xFF of a command that got no target status becomes 0x1E, which is not
  // in the table and prints as illegal.
  const unsigned target = r.targetStatus & 0x1Eu;
  print(stream, "SCSI status       : [%04x] ", target);
  const char* targetText = find_code_text(kTargetStatusTexts, target);
  print(stream, "%s\n", targetText != nullptr ? targetText : "Illegal Status");
  print(stream, "Internal status   : io=[%04x] scsi=[%04x]\n", r.ioStatus,
               static_cast<unsigned>(r.targetStatus));
}

void scsi_hexdump(const Channel& stream, const std::uint8_t* data, std::size_t length) {
  if (!is_open(stream) || data == nullptr) return;
  constexpr std::size_t kRow = 16;
  bool starred = false;
  for (std::size_t offset = 0; offset < length; offset += kRow) {
    const std::size_t n = length - offset < kRow ? length - offset : kRow;
    // A full row equal to the one before it is left out, and a single star stands for the whole
    // run: 48 equal bytes print one row and one star. The offset test keeps the comparison from
    // reading before the data, and a short last row is printed in any case.
    if (n == kRow && offset >= kRow &&
        std::memcmp(data + offset, data + offset - kRow, kRow) == 0) {
      if (!starred) print(stream, "*\n");
      starred = true;
      continue;
    }
    starred = false;
    print(stream, "%08lx :", static_cast<unsigned long>(offset));
    // Runs over all 16 columns even for a short row, so that the text part stays aligned.
    for (std::size_t i = 0; i < kRow; ++i) {
      print_text(stream, i == 8 ? "  " : " ");
      if (i < n) {
        print(stream, "%02x", data[offset + i]);
      } else {
        print_text(stream, "  ");
      }
    }
    print_text(stream, "  ");
    for (std::size_t i = 0; i < kRow; ++i) {
      const std::uint8_t c = i < n ? data[offset + i] : ' ';
      print_char(stream, c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '.');
    }
    print_char(stream, '\n');
  }
}

int test_unit_ready(ScsiLayer& l, int id) {
  static constexpr std::uint8_t kCdb[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  return scsi_exec_none(l, id, kCdb, sizeof kCdb);
}

int test_unit_ready_retry(ScsiLayer& l, int id) {
  for (int attempt = 1; attempt <= kReadyAttempts; ++attempt) {
    const int result = test_unit_ready(l, id);
    if (result == 0) return 0;
    // Leaves before the wait, so a last busy answer costs no further delay; at most seven waits of
    // 2 seconds are made.
    if (attempt == kReadyAttempts) break;
    if (result == -2) {
      mgr_clock(l.mgr).sleep(kBusyWait);
      continue;
    }
    if ((scsi_io_status(l, id) >> 8) != (SR_IOST_CHKSV >> 8)) return -1;  // no sense
    const std::uint8_t* sense = scsi_sense(l, id);
    // The sense key is in the low four bits of byte 2, so at least 3 bytes are needed. A unit
    // attention is normally cleared once it has been reported, so the next attempt may succeed.
    if (sense != nullptr && scsi_sense_length(l, id) > 2 &&
        (sense[2] & 0x0F) == kSenseKeyUnitAttention) {
      continue;
    }
    return -1;
  }
  return -1;
}

int inquiry(ScsiLayer& l, int id, std::uint8_t* buffer, int length) {
  if (buffer == nullptr || length <= 0) return 0;
  std::uint8_t cdb[6] = {0x12, 0x00, 0x00, 0x00, 0x00, 0x00};
  // The first command fetches at most the 5 header bytes, whose byte 4 counts those that follow.
  // With 31 there and a 96-byte buffer, the second command asks for 31 + 5 = 36 bytes; a 20-byte
  // buffer would cut that to 20.
  int n = length < 5 ? length : 5;
  cdb[4] = static_cast<std::uint8_t>(n);
  if (scsi_exec_in(l, id, cdb, sizeof cdb, buffer, static_cast<std::uint16_t>(n)) != 0) return 0;
  if (length <= 5) return n;
  n = buffer[4] + 5;
  if (n > length) n = length;
  cdb[4] = static_cast<std::uint8_t>(n);
  if (scsi_exec_in(l, id, cdb, sizeof cdb, buffer, static_cast<std::uint16_t>(n)) != 0) return 0;
  return n;
}

int write10(ScsiLayer& l, int id, int sectorSize, std::uint32_t lba, std::uint16_t count,
            const std::uint8_t* data) {
  std::uint8_t cdb[10] = {0x2A, 0x00};
  // WRITE(10) takes the block address in bytes 2 to 5 and the block count in bytes 7 and 8, both
  // with the high byte first.
  put_be32(cdb + 2, lba);
  put_be16(cdb + 7, count);
  // The request's length field has 16 bits, so the caller has to keep the product within 65535: 31
  // sectors of 2048 bytes make 63488.
  const auto bytes = static_cast<std::uint16_t>(sectorSize * count);
  return scsi_exec_out(l, id, cdb, sizeof cdb, data, bytes);
}

// The reader is consulted by scsi_init while the layer is not yet initialised, so it has to be set
// before that; null brings back the default.
void scsi_set_rom_reader(ScsiLayer& l, RomReader reader) { l.romReader = reader; }

void scsi_set_panic_stop(ScsiLayer& l, PanicStop stop) { l.panicStop = stop; }

Clock& scsi_clock(ScsiLayer& l) { return mgr_clock(l.mgr); }

}  // namespace zelk
