// Configuration of the emulated SCSI bus and its Yamaha CDR100 (SCSIMGR=emulator:<file>): a
// text file of `key value` lines; a line whose first character (after blanks) is "#" is a
// comment, blank lines are skipped. Numbers are decimal unless written with 0x; opcodes,
// sense keys, additional sense codes and FRU bytes are hexadecimal bytes, with or without
// 0x. Frames are a frame count or mm:ss:ff. Relative file names are taken from the
// directory of the configuration file.
//
//   id N               SCSI ID of the drive, 0 to 6 (default 5; the adapter is ID 7)
//   vendor TEXT        inquiry vendor identification, at most 8 characters (YAMAHA)
//   product TEXT       product identification, at most 16 (CDR100)
//   revision TEXT      product revision level, at most 4 (1.04)
//   date TEXT          firmware revision date, at most 8 (94/07/12)
//   serial N           drive serial number, 24 bits (4660)
//   inquiry FORMAT     extended inquiry answer: yamaha (the drive's own 56-byte layout),
//                      standard (standard data with the date), unknown (response format 1)
//   medium BYTE        medium type byte of MODE SENSE (0x88: a blank write-once disc)
//   capacity FRAMES    the disc's capacity; the lead-out must start within it (74:00:00)
//   output FILE        receives every sector burned, in order (none: not kept)
//   log FILE           one line per command and per finding of the burn check (none)
//                      (neither may be a file the run reads, nor the log the output:
//                      EmulatedBus::create refuses them)
//   leadout SECONDS    how long writing the lead-out takes (90 divided by the speed)
// Fault knobs:
//   unit_attention N [OP]  UNIT ATTENTION, 0x29 on the first N commands (of opcode OP)
//                          other than INQUIRY and REQUEST SENSE
//   not_ready N            NOT READY, 0x04 on the first N write starts (E6h)
//   busy N [OP]            status BUSY on the first N commands (of opcode OP)
//   drive_busy K           DRIVE BUSY, 0xB8 on the first K WRITE(10) after the write start
//                          (the data is not taken), each answered after 0.1 seconds
//   underrun FRAME         MEDIUM ERROR, 0xAD (buffer under-run) when the writing reaches
//                          FRAME; every later command fails the same way
//   fail OP N KEY ASC [fru BYTE] [info N] [field N [cdb] [bit N]] [times N]
//                          the N-th command of opcode OP (and the following ones, `times`
//                          in all) answered CHECK CONDITION with that sense
//   hang OP N              the N-th command of opcode OP never completes
//   absent yes|no          no device answers at the ID (selection time-out)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "common/console.h"

namespace zelk {

struct SenseFault {
  std::uint8_t opcode = 0;
  std::uint32_t first = 1;  // counting the commands of the opcode from 1
  std::uint32_t times = 1;
  std::uint8_t key = 0;
  std::uint8_t asc = 0;
  std::uint8_t fru = 0;
  bool infoValid = false;
  std::uint32_t info = 0;
  bool fieldValid = false;
  bool fieldInCdb = false;
  std::uint16_t field = 0;
  bool bitValid = false;
  std::uint8_t bit = 0;
};

struct HangFault {
  std::uint8_t opcode = 0;
  std::uint32_t nth = 1;
};

// A count of commands, of one opcode or (opcode -1) of any.
struct CountFault {
  std::uint32_t count = 0;
  int opcode = -1;
};

enum class InquiryFormat { kYamaha, kStandard, kUnknown };

struct EmulatorConfig {
  int id = 5;
  std::string vendor = "YAMAHA";
  std::string product = "CDR100";
  std::string revision = "1.04";
  std::string date = "94/07/12";
  std::uint32_t serial = 4660;
  InquiryFormat inquiry = InquiryFormat::kYamaha;
  std::uint8_t medium = 0x88;
  std::int32_t capacity = 74 * 4500;  // frames
  std::string output;
  std::string log;
  int leadOutSeconds = -1;  // -1: 90 seconds at single speed
  CountFault unitAttention;
  std::uint32_t notReady = 0;
  CountFault busy;
  std::uint32_t driveBusy = 0;
  std::int32_t underrun = -1;  // frame, -1 none
  std::vector<SenseFault> faults;
  std::vector<HangFault> hangs;
  bool absent = false;
};

// Reads the configuration from `text`; relative file names are joined to `directory`
// (empty: as they stand). Returns 0, or the number of the offending line (from 1) with
// `problem` describing it.
int parse_emulator_config(const std::string& text, const std::string& directory,
                          EmulatorConfig& config, std::string& problem);

// Bytes of the largest configuration file that is read.
constexpr std::size_t kEmulatorConfigLimit = std::size_t{1} << 20;

// Reads the file `path`, a regular file of at most kEmulatorConfigLimit bytes. Returns 0, or
// -1 after "<path>: <reason>" (such as "Not a regular file", "File too large") or
// "<path>:<line>: <problem>" on `messages`.
int read_emulator_config(const std::string& path, EmulatorConfig& config, const Channel& messages);

}  // namespace zelk
