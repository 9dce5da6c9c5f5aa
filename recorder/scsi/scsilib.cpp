#include "scsi/scsilib.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/bytes.h"
#include "common/clock.h"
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

bool no_pc_rom(std::uint16_t, std::uint16_t, std::uint8_t*, std::size_t) { return false; }

[[noreturn]] void exit_after_panic() {
  std::fflush(nullptr);
  std::exit(255);
}

struct Layer {
  bool initialised = false;
  bool exitHandlerRegistered = false;
  scsi_request records[kScsiIds];
  ErrorState error;
  RomReader romReader = no_pc_rom;
  PanicStop panicStop = exit_after_panic;
};

Layer& layer() {
  static Layer l;
  return l;
}

void clear_error() { layer().error = ErrorState{}; }

int fail(int code, int line = __builtin_LINE()) {
  layer().error = ErrorState{code, kModule, line};
  return -1;
}

bool valid_id(int id) { return id >= 0 && id < kScsiIds; }

// The checks shared by the operations on one ID: initialised (unless `needInit` is false),
// a valid ID, an open record. Returns the record, or null with the error set.
scsi_request* open_record(int id, bool needInit = true, int line = __builtin_LINE()) {
  Layer& l = layer();
  if (needInit && !l.initialised) {
    fail(kScsiNotInitialised, line);
    return nullptr;
  }
  if (!valid_id(id)) {
    fail(kScsiBadId, line);
    return nullptr;
  }
  scsi_request& r = l.records[id];
  if (r.targetId < 0) {
    fail(kScsiNotOpen, line);
    return nullptr;
  }
  return &r;
}

void close_record(scsi_request& r) {
  r.sense.reset();
  r.senseLength = 0;
  r.targetId = -1;
}

void exit_handler() { scsi_shutdown(); }

bool is_nec_machine() {
  static constexpr std::uint16_t kSegment = 0xE800;
  static constexpr std::uint16_t kOffsets[] = {0x0C37, 0x0DEE};
  for (std::uint16_t offset : kOffsets) {
    std::uint8_t text[3] = {};
    if (layer().romReader(kSegment, offset, text, sizeof text) &&
        std::memcmp(text, "NEC", 3) == 0) {
      return true;
    }
  }
  return false;
}

// The open probe met an answer that a working manager never gives.
void panic(int id, std::uint16_t io) {
  switch (io >> 8) {
    case 2:
      print(stderr, "Panic:SCSI Driver:Open:%d:SR_IOST_CHKSV\n", id);
      break;
    case 6:
      print(stderr, "Panic:SCSI Driver:Open:%d:SR_IOST_INT\n", id);
      break;
    case 8:
      print(stderr, "Panic:SCSI Driver:Open:%d:SR_IOST_CONT\n", id);
      break;
    default:
      print(stderr, "Panic:SCSI Driver:Open:%d:%x\n", id, io);
      break;
  }
  print(stderr, "Reboot the system\n");
  layer().panicStop();
}

int busy_or_fail(const scsi_request& r, int line) {
  if (r.ioStatus == SR_IOST_BADST && r.targetStatus == kStatusBusy) return -2;
  return fail(kScsiCommandFailed, line);
}

}  // namespace

int scsi_init() {
  Layer& l = layer();
  clear_error();
  if (l.initialised) return 0;
  if (is_nec_machine()) return fail(kScsiNotForThisMachine);
  std::uint8_t scratch[kScratchSize];
  if (mgr_open(scratch) != 0) return fail(kScsiInitFailed);
  if (mgr_call(kMgrClearBlocking, nullptr) != 0) return fail(kScsiNoNonBlocking);
  l.initialised = true;
  if (!l.exitHandlerRegistered) {
    std::atexit(exit_handler);
    l.exitHandlerRegistered = true;
  }
  for (scsi_request& r : l.records) close_record(r);
  return 0;
}

void scsi_shutdown() {
  Layer& l = layer();
  if (!l.initialised) return;
  mgr_call(kMgrClose, nullptr);
  for (scsi_request& r : l.records) close_record(r);
  l.initialised = false;
}

int scsi_open(int id) {
  Layer& l = layer();
  clear_error();
  if (!l.initialised) return fail(kScsiNotInitialised);
  if (!valid_id(id)) return fail(kScsiBadId);
  scsi_request& r = l.records[id];
  if (r.targetId >= 0) return fail(kScsiReopen);

  r.targetId = static_cast<std::int16_t>(id);
  r.lun = 0;
  r.timeout = kDefaultTimeout;
  static constexpr std::uint8_t kRequestSense[] = {0x03, 0x00, 0x00, 0x00, 0x08, 0x00};
  std::memcpy(r.cdb, kRequestSense, sizeof kRequestSense);
  r.cdbLength = sizeof kRequestSense;
  std::uint8_t probe[8] = {};
  r.data = probe;
  r.dataLength = sizeof probe;
  r.direction = kDirIn;
  r.sense.reset();
  r.senseLength = 0;

  for (int attempt = 0; attempt <= kOpenProbeRetries; ++attempt) {
    int io = mgr_call(kMgrStart, &r);
    while (io == SR_IOST_CONT) io = mgr_call(kMgrPoll, &r);
    const auto status = static_cast<std::uint16_t>(io);
    switch (status >> 8) {
      case 0: {
        std::uint16_t size = static_cast<std::uint16_t>(probe[7] + 8);
        if (size > kMaxSenseLength) size = kMaxSenseLength;
        r.sense.reset(new (std::nothrow) std::uint8_t[size]());
        r.data = nullptr;
        if (!r.sense) {
          close_record(r);
          return fail(kScsiNoMemory);
        }
        r.senseLength = size;
        r.cdbLength = -1;
        r.direction = kDirNone;
        r.dataLength = 0xFFFF;
        (void)test_unit_ready_retry(id);
        clear_error();
        // The open leaves no command behind: a start before any command was set fails.
        r.cdbLength = -1;
        r.data = nullptr;
        r.dataLength = 0xFFFF;
        r.direction = kDirNone;
        return 0;
      }
      case 3:
      case 5:
        continue;
      case 1:
      case 4:
      case 7:
        r.data = nullptr;
        close_record(r);
        return fail(kScsiCommandFailed);
      default:
        r.data = nullptr;
        close_record(r);
        panic(id, status);
        return fail(kScsiCommandFailed);
    }
  }
  r.data = nullptr;
  close_record(r);
  return fail(kScsiCommandFailed);
}

int scsi_close(int id) {
  clear_error();
  scsi_request* r = open_record(id);
  if (r == nullptr) return -1;
  close_record(*r);
  return 0;
}

int scsi_set_timeout(int id, int seconds) {
  scsi_request* r = open_record(id);
  if (r == nullptr) return -1;
  r->timeout = static_cast<std::uint16_t>(seconds);
  return 0;
}

int scsi_reset_timeout(int id) { return scsi_set_timeout(id, kDefaultTimeout); }

int scsi_set_lun(int id, int lun) {
  scsi_request* r = open_record(id, false);
  if (r == nullptr) return -1;
  r->lun = static_cast<std::uint16_t>(lun);
  return 0;
}

int scsi_set_cdb(int id, const std::uint8_t* cdb, int length) {
  scsi_request* r = open_record(id);
  if (r == nullptr) return -1;
  if (cdb == nullptr || length < 1 || length > kMaxCdbLength) return fail(kScsiBadArgument);
  std::memcpy(r->cdb, cdb, static_cast<std::size_t>(length));
  r->cdbLength = static_cast<std::int16_t>(length);
  return 0;
}

int scsi_start(int id, std::uint8_t* data, std::uint16_t length, int direction) {
  clear_error();
  scsi_request* r = open_record(id);
  if (r == nullptr) return -1;
  if (r->cdbLength < 0) return fail(kScsiNoCommand);
  r->data = data;
  r->dataLength = length;
  r->direction = static_cast<std::uint16_t>(direction);
  const int io = mgr_call(kMgrStart, r);
  if (io == SR_IOST_GOOD || io == SR_IOST_CONT) return 0;
  return busy_or_fail(*r, __LINE__);
}

int scsi_poll(int id) {
  clear_error();
  scsi_request* r = open_record(id);
  if (r == nullptr) return -1;
  if (r->ioStatus == SR_IOST_GOOD) return 1;
  const int io = mgr_call(kMgrPoll, r);
  if (io == SR_IOST_GOOD) return 1;
  if (io == SR_IOST_CONT) return 0;
  return busy_or_fail(*r, __LINE__);
}

int scsi_exec(int id, std::uint8_t* data, std::uint16_t length, int direction) {
  const int started = scsi_start(id, data, length, direction);
  if (started != 0) return started;
  for (;;) {
    const int polled = scsi_poll(id);
    if (polled == 1) return 0;
    if (polled != 0) return polled;
  }
}

int scsi_exec_none(int id, const std::uint8_t* cdb, int cdbLength) {
  if (scsi_set_cdb(id, cdb, cdbLength) != 0) return -1;
  return scsi_exec(id, nullptr, 0, kDirNone);
}

int scsi_exec_in(int id, const std::uint8_t* cdb, int cdbLength, std::uint8_t* data,
                 std::uint16_t length) {
  if (scsi_set_cdb(id, cdb, cdbLength) != 0) return -1;
  return scsi_exec(id, data, length, kDirIn);
}

int scsi_exec_out(int id, const std::uint8_t* cdb, int cdbLength, const std::uint8_t* data,
                  std::uint16_t length) {
  if (scsi_set_cdb(id, cdb, cdbLength) != 0) return -1;
  // Data out is only read by the manager.
  return scsi_exec(id, const_cast<std::uint8_t*>(data), length, kDirOut);
}

int scsi_is_initialised() { return layer().initialised ? 0 : -1; }

int scsi_is_open(int id) { return valid_id(id) && layer().records[id].targetId >= 0 ? 0 : -1; }

const std::uint8_t* scsi_sense(int id) {
  if (!valid_id(id)) {
    fail(kScsiBadId);
    return nullptr;
  }
  const scsi_request& r = layer().records[id];
  if ((r.ioStatus >> 8) != (SR_IOST_CHKSV >> 8) || !r.sense) {
    fail(kScsiNoSense);
    return nullptr;
  }
  return r.sense.get();
}

int scsi_sense_length(int id) { return valid_id(id) ? layer().records[id].senseLength : 0; }

int scsi_io_status(int id) { return valid_id(id) ? layer().records[id].ioStatus : -1; }

int scsi_target_status(int id) { return valid_id(id) ? layer().records[id].targetStatus : 0xFF; }

const ErrorState& scsi_error() { return layer().error; }

void print_error_line(const Channel& stream, const char* tag, const CodeText* table, int code,
                      const char* module, int line) {
  const char* text = code_text(table, static_cast<std::uint32_t>(code));
  if (module != nullptr && line != -1) {
    print(stream, "ERROR:%d:%s:%s:(%s,%d)\n", code, tag, text, module, line);
  } else {
    print(stream, "ERROR:%d:%s:%s\n", code, tag, text);
  }
}

void scsi_report(int id, const Channel& stream) {
  const ErrorState& e = layer().error;
  if (e.code == 0) return;
  print_error_line(stream, "SCSI", kScsiErrorTexts, e.code, e.module, e.line);
  if (!valid_id(id)) return;
  const scsi_request& r = layer().records[id];
  print(stream, "SCSI ID           : [%d]\n", id);
  print(stream, "Transfer length   : [%u]\n", r.transferred);
  print(stream, "Sense data length : [%u]\n", r.senseLength);
  if ((r.ioStatus >> 8) == (SR_IOST_CHKSV >> 8) && r.sense) {
    print(stream, "Sense Data        :\n");
    scsi_hexdump(stream, r.sense.get(), r.senseLength);
  }
  const unsigned driver = r.ioStatus & 0xFF00u;
  print(stream, "Driver status     : [%04x] ", driver);
  const char* driverText = find_code_text(kIoStatusTexts, driver);
  print(stream, "%s\n", driverText != nullptr ? driverText : "Illegal Status");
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
    if (n == kRow && offset >= kRow &&
        std::memcmp(data + offset, data + offset - kRow, kRow) == 0) {
      if (!starred) print(stream, "*\n");
      starred = true;
      continue;
    }
    starred = false;
    print(stream, "%08lx :", static_cast<unsigned long>(offset));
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

int test_unit_ready(int id) {
  static constexpr std::uint8_t kCdb[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  return scsi_exec_none(id, kCdb, sizeof kCdb);
}

int test_unit_ready_retry(int id) {
  for (int attempt = 1; attempt <= kReadyAttempts; ++attempt) {
    const int result = test_unit_ready(id);
    if (result == 0) return 0;
    if (attempt == kReadyAttempts) break;
    if (result == -2) {
      delay_seconds(kBusyWait);
      continue;
    }
    if ((scsi_io_status(id) >> 8) != (SR_IOST_CHKSV >> 8)) return -1;  // no sense
    const std::uint8_t* sense = scsi_sense(id);
    if (sense != nullptr && scsi_sense_length(id) > 2 &&
        (sense[2] & 0x0F) == kSenseKeyUnitAttention) {
      continue;
    }
    return -1;
  }
  return -1;
}

int inquiry(int id, std::uint8_t* buffer, int length) {
  if (buffer == nullptr || length <= 0) return 0;
  std::uint8_t cdb[6] = {0x12, 0x00, 0x00, 0x00, 0x00, 0x00};
  int n = length < 5 ? length : 5;
  cdb[4] = static_cast<std::uint8_t>(n);
  if (scsi_exec_in(id, cdb, sizeof cdb, buffer, static_cast<std::uint16_t>(n)) != 0) return 0;
  if (length <= 5) return n;
  n = buffer[4] + 5;
  if (n > length) n = length;
  cdb[4] = static_cast<std::uint8_t>(n);
  if (scsi_exec_in(id, cdb, sizeof cdb, buffer, static_cast<std::uint16_t>(n)) != 0) return 0;
  return n;
}

int write10(int id, int sectorSize, std::uint32_t lba, std::uint16_t count,
            const std::uint8_t* data) {
  std::uint8_t cdb[10] = {0x2A, 0x00};
  put_be32(cdb + 2, lba);
  put_be16(cdb + 7, count);
  const auto bytes = static_cast<std::uint16_t>(sectorSize * count);
  return scsi_exec_out(id, cdb, sizeof cdb, data, bytes);
}

void scsi_set_rom_reader(RomReader reader) {
  layer().romReader = reader != nullptr ? reader : no_pc_rom;
}

void scsi_set_panic_stop(PanicStop stop) {
  layer().panicStop = stop != nullptr ? stop : exit_after_panic;
}

}  // namespace zelk
