// The recorder's SCSI library: one request record per SCSI ID 0 to 7, commands carried out
// through the manager interface (mgr.h) without blocking it and with a per-ID time-out, the
// automatic sense data of the last command, an error state (code, module, line) and a full
// report of it, and the device-independent commands the CDR100 driver uses.
//
// Results: 0 success, -1 failure (error state set), -2 target busy (status BUSY).
// The error state is cleared when scsi_init, scsi_open, scsi_close, scsi_start (and so
// scsi_exec) or scsi_poll start; setters and queries only set it when they fail, so that a
// failed command's error stays for the report while its caller tidies up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/clock.h"
#include "common/codetext.h"
#include "scsi/mgr.h"
#include "scsi/request.h"
#include "common/console.h"

namespace zelk {

// Error codes of this layer.
enum ScsiError : int {
  kScsiNotForThisMachine = 999,
  kScsiInitFailed = 1,
  kScsiNoNonBlocking = 2,
  kScsiNotInitialised = 3,
  kScsiBadArgument = 4,
  kScsiNotOpen = 5,
  kScsiReopen = 6,
  kScsiNoMemory = 7,
  kScsiNoCommand = 8,
  kScsiCommandFailed = 9,
  kScsiBadId = 10,
  kScsiResetFailed = 11,
  kScsiNoSense = 12
};

constexpr int kScsiIds = 8;
constexpr std::uint16_t kDefaultTimeout = 10;  // seconds

struct ErrorState {
  int code = 0;
  const char* module = nullptr;
  int line = -1;
};

// The machine test reads the PC's ROM: `count` bytes at segment:offset into `out`. A reader
// returns false when the machine has no such ROM. This platform has none; tests may install
// another reader.
using RomReader = bool (*)(std::uint16_t segment, std::uint16_t offset, std::uint8_t* out,
                           std::size_t count);

// After a panic message (on the manager's messages channel, mgr.h) the recorder stops: by
// default the manager is closed and the process ends with exit status 255 (-1), sending
// nothing more to the bus. Tests may install another stop.
using PanicStop = void (*)();

// The request layer's state of one run: the manager interface below it (with the host
// manager and the clock), one request record per SCSI ID, the error state. The run owns it
// and hands it to every call; when it goes, the layer is shut down (scsi_shutdown).
struct ScsiLayer {
  ScsiLayer() = default;
  ScsiLayer(const ScsiLayer&) = delete;
  ScsiLayer& operator=(const ScsiLayer&) = delete;
  ~ScsiLayer();

  ScsiManager mgr;
  bool initialised = false;
  ScsiRequest records[kScsiIds];
  ErrorState error;
  RomReader romReader = nullptr;  // null: this platform's (no PC ROM)
  PanicStop panicStop = nullptr;  // null: close the manager and end the process
};

// Text tables of the reports: error codes, io status (high byte, low byte 0), target status
// (status AND 0x1E).
extern const CodeText kScsiErrorTexts[];
extern const CodeText kIoStatusTexts[];
extern const CodeText kTargetStatusTexts[];

// Initialises the layer once (later calls return 0 at once): the machine test, the manager
// (mgr_open), non-blocking mode, all records closed.
int scsi_init(ScsiLayer& l);
// Closes the manager interface and every record (also when the layer goes).
void scsi_shutdown(ScsiLayer& l);

int scsi_open(ScsiLayer& l, int id);
int scsi_close(ScsiLayer& l, int id);

int scsi_set_timeout(ScsiLayer& l, int id, int seconds);
int scsi_reset_timeout(ScsiLayer& l, int id);  // back to 10 seconds
int scsi_set_lun(ScsiLayer& l, int id, int lun);
// Sets the command of `id`: `length` bytes (1 to 16) copied from `cdb`.
int scsi_set_cdb(ScsiLayer& l, int id, const std::uint8_t* cdb, int length);

// Submits the command that was set, with `length` bytes of data at `data` in `direction`.
// 0 when submitted (or already finished), -2 busy, -1 failure.
int scsi_start(ScsiLayer& l, int id, std::uint8_t* data, std::uint16_t length, int direction);
// 1 finished, 0 still running, -2 busy, -1 failure.
int scsi_poll(ScsiLayer& l, int id);
// Start, then poll until finished: 0, -2 or -1.
int scsi_exec(ScsiLayer& l, int id, std::uint8_t* data, std::uint16_t length, int direction);
// Set the command, then run it: no data, data in, data out.
int scsi_exec_none(ScsiLayer& l, int id, const std::uint8_t* cdb, int cdbLength);
int scsi_exec_in(ScsiLayer& l, int id, const std::uint8_t* cdb, int cdbLength, std::uint8_t* data,
                 std::uint16_t length);
int scsi_exec_out(ScsiLayer& l, int id, const std::uint8_t* cdb, int cdbLength, const std::uint8_t* data,
                  std::uint16_t length);

// 0 when initialised / open, else -1.
int scsi_is_initialised(const ScsiLayer& l);
int scsi_is_open(ScsiLayer& l, int id);

// The sense buffer after a CHECK CONDITION with sense (io status high byte 2), else null
// (error 12). Its length is scsi_sense_length(id).
const std::uint8_t* scsi_sense(ScsiLayer& l, int id);
int scsi_sense_length(ScsiLayer& l, int id);
// The io status, or -1; the target status, or 0xFF.
int scsi_io_status(ScsiLayer& l, int id);
int scsi_target_status(ScsiLayer& l, int id);

const ErrorState& scsi_error(const ScsiLayer& l);

// Prints the error line and the state of the request of `id`; nothing when the error code
// is 0.
void scsi_report(ScsiLayer& l, int id, const Channel& stream);

// "ERROR:%d:%s:%s:(%s,%d)\n" (code, tag, text, module, line), or "ERROR:%d:%s:%s\n" without
// a module or with line -1. The text is the code's entry in `table`, or "Undef".
void print_error_line(const Channel& stream, const char* tag, const CodeText* table, int code,
                      const char* module, int line);

// Rows of 16 bytes: offset, bytes in hex (an extra blank before the ninth), characters. A
// full row equal to the one before is left out; a run of such rows shows as one "*" line.
void scsi_hexdump(const Channel& stream, const std::uint8_t* data, std::size_t length);

// TEST UNIT READY.
int test_unit_ready(ScsiLayer& l, int id);
// Up to 8 attempts: after BUSY wait 2 seconds, after UNIT ATTENTION try again at once; 0 or -1.
int test_unit_ready_retry(ScsiLayer& l, int id);
// Two-pass INQUIRY into `buffer` of `length` bytes: 5 bytes, then as many as the additional
// length announces (at most `length`). Returns the bytes of the last pass, 0 on failure.
int inquiry(ScsiLayer& l, int id, std::uint8_t* buffer, int length);
// WRITE(10) of `count` sectors of `sectorSize` bytes at `lba` (a 16-bit byte count).
int write10(ScsiLayer& l, int id, int sectorSize, std::uint32_t lba, std::uint16_t count,
            const std::uint8_t* data);

// Installs a ROM reader or panic stop (null: the default again).
void scsi_set_rom_reader(ScsiLayer& l, RomReader reader);
void scsi_set_panic_stop(ScsiLayer& l, PanicStop stop);

// The clock of the layer's manager (mgr_clock).
Clock& scsi_clock(ScsiLayer& l);

}  // namespace zelk
