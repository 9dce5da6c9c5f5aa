// The recorder's driver for the Yamaha CDR100 (message prefix YCD): identification, the disc
// check, speed and test mode, waiting while the drive is busy, and the four steps of a
// disc-at-once recording: cue sheet (EAh), write start (E6h), the sectors (WRITE(10)) and
// closing the disc (SYNCHRONIZE CACHE), after which the drive writes the lead-out.
//
// Every command goes through the SCSI request layer (scsilib.h). Operations return 0 (or the
// SCSI ID) on success and -1 on failure with the driver's error state set; ycd_perror prints
// it with the decoded sense data and the SCSI layer's report.
//
// Time-outs: 10 seconds for short commands, 180 seconds for the cue sheet, the write start,
// WRITE(10) and SYNCHRONIZE CACHE (set before each and put back to 10 afterwards).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/codetext.h"
#include "common/console.h"
#include "config/config.h"
#include "scsi/scsilib.h"

namespace zelk {

// Driver error codes.
enum YcdError : int {
  kYcdReopen = 1,
  kYcdOpenFailed = 2,
  kYcdNotCdr100 = 3,
  kYcdWriterBusy = 4,
  kYcdNoSense = 5,
  kYcdBadArgument = 6,
  kYcdNoConfigId = 7,
  kYcdBadConfigId = 8,
  kYcdNoReadableDisc = 9,
  kYcdNoWritableDisc = 10,
  kYcdNotReady = 11,
  kYcdConfigFailed = 12,
  kYcdBadWriteFormat = 13,
  kYcdScsiInit = 101,
  kYcdScsiClose = 102,
  kYcdScsiExec = 103
};

// Open flags (bits of the word handed to ycd_open).
constexpr std::uint32_t kYcdSpeedMask = 0x0000FF00;  // 0x11 single, 0x22 double, else quadruple
constexpr std::uint32_t kYcdTestMode = 0x00010000;
constexpr std::uint32_t kYcdWriteFormat = 0x00020000;
constexpr std::uint32_t kYcdNeedReadable = 0x20000000;
constexpr std::uint32_t kYcdNeedWritable = 0x40000000;

// Bytes of the inquiry data the driver reads, of the extended inquiry, of the mode sense data.
constexpr int kYcdInquirySize = 44;
constexpr int kYcdExtendedInquirySize = 56;
constexpr int kYcdModeSenseSize = 28;

// Seconds the write run waits for the lead-out.
constexpr int kYcdLeadOutLimit = 600;

// Seconds for which ycd_write sends a WRITE(10) again that the drive answers DRIVE BUSY,
// 0xB8 (it is writing the lead-in, which takes under three minutes at single speed), counted
// from the first such answer; then the write fails with kYcdWriterBusy.
constexpr int kYcdLeadInLimit = 600;

// The state of one recorder run below the front end: the SCSI request layer (with the
// manager interface, the host manager and the clock), the driver's error state (code, module,
// line of the place that set it) and the configuration file. The run owns one and hands it
// to every driver call.
struct YcdDriver {
  ScsiLayer scsi;
  ErrorState error;
  ConfigFile config;
  int leadInLimit = kYcdLeadInLimit;  // seconds, for ycd_write
};

extern const CodeText kYcdErrorTexts[];
extern const CodeText kSenseKeyTexts[];
extern const CodeText kAdditionalSenseTexts[];
extern const CodeText kFruTexts[];

// The driver's error state.
const ErrorState& ycd_error(const YcdDriver& d);

// Identifies and configures the drive at `id` (negative: YCD_ID of the configuration file)
// with the open flags; the identification and busy reports go to `stream` (or nowhere).
// Returns the SCSI ID in use, or -1.
int ycd_open(YcdDriver& d, int id, std::uint32_t flags, const Channel& stream);

// Opens the ID, checks the inquiry data, prints the identification, waits until the drive
// is ready and reads the mode sense data (kYcdModeSenseSize bytes) into `medium`.
int ycd_identify(YcdDriver& d, int id, std::uint8_t* medium, const Channel& stream);

// 0 when the drive's firmware revision is 1.04 or later, else -1.
int ycd_firmware_ok(YcdDriver& d, int id);

// Waits while the drive reports a write in progress (ABORTED COMMAND, 0x50), every 3 seconds,
// until `limit` seconds have passed. 0 when ready, else -1.
int ycd_wait_ready(YcdDriver& d, int id, int limit, const Channel& stream);

int ycd_mode_sense(YcdDriver& d, int id, std::uint8_t* medium);
int ycd_mode_select(YcdDriver& d, int id, const std::uint8_t* list, int length);

int ycd_send_cue_sheet(YcdDriver& d, int id, const std::uint8_t* sheet, std::size_t length);
// E6h: byte 5 `b5`, byte 6 mode AND 7, bytes 7 and 8 `count`, byte 9 mode AND 0xC0; with
// data of unit x count bytes when data, count and unit are nonzero. Retries after UNIT
// ATTENTION 0x29 (at once) and NOT READY 0x04 (after 10 seconds), at most 5 times.
int ycd_write_start(YcdDriver& d, int id, std::uint8_t b5, const std::uint8_t* data, std::uint16_t count,
                    std::uint16_t unit, std::uint8_t mode);
// WRITE(10), sent again at once while the drive answers 0xB8 (writing the lead-in), for at
// most `d.leadInLimit` seconds of the run's clock; a drive still busy then fails the write
// with kYcdWriterBusy ("Writer Busy").
int ycd_write(YcdDriver& d, int id, int sectorSize, std::uint32_t lba, std::uint16_t count,
              const std::uint8_t* data);
int ycd_flush(YcdDriver& d, int id);

// The report of a failure: the driver's error line, then (for a failed SCSI command) the
// decoded sense data and the SCSI layer's report. `id` -1 prints the error line alone.
void ycd_perror(YcdDriver& d, int id, const Channel& stream);

// Prints the decoded sense data of the last command of `id`; returns the sense data, or null.
const std::uint8_t* ycd_print_sense(YcdDriver& d, int id, const Channel& stream);

}  // namespace zelk
