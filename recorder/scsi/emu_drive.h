// The emulated Yamaha CDR100 of the emulated SCSI bus: identification, mode pages, the
// disc-at-once sequence (cue sheet EAh, write start E6h, WRITE(10), SYNCHRONIZE CACHE, then
// the lead-out), the checks a real drive makes of what it is sent, a burn check of every
// data sector, and the fault knobs of its configuration (emu_config.h).
//
// Every sector it takes is appended, in order and unchanged, to the output file: the disc it
// burned (nothing in test mode, when the laser stays off). A write of the output file that
// fails is answered MEDIUM ERROR 0x32, as a disc that cannot take the data.
//
// Misuse is answered with CHECK CONDITION and sense (fixed format, 18 bytes):
//   ILLEGAL REQUEST 0x20  unknown command
//   ILLEGAL REQUEST 0x24  a bad field in the command (field pointer into the command)
//   ILLEGAL REQUEST 0x25  LUN other than 0
//   ILLEGAL REQUEST 0x2C  command out of sequence (write start before a cue sheet, WRITE(10)
//                         before the write start, cue sheet or mode select while writing)
//   ILLEGAL REQUEST 0x26  a bad byte in a parameter list (field pointer into the list)
//   ILLEGAL REQUEST 0x1A  a parameter list of the wrong length
//   ILLEGAL REQUEST 0xA7  WRITE(10) data that is not block count times the track's block size
//   ILLEGAL REQUEST 0x63  WRITE(10) past the lead-out
//   ILLEGAL REQUEST 0xA3  a cue sheet for a disc that cannot be written
//   NOT READY 0x04        no disc loaded
//   ABORTED COMMAND 0x50  while the lead-out is being written
//   MEDIUM ERROR 0xAD     every command after a buffer under-run (the `underrun` knob)
//   MEDIUM ERROR 0x32     every command after the output file failed to take the data
// A transfer longer than the host's buffer ends with host adapter status 0x12.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/clock.h"
#include "scsi/emu_config.h"

namespace zelk {

constexpr std::size_t kEmuSenseSize = 18;

// The emulator's log: one line per command and per finding, each stamped with the simulated
// time in seconds.
class EmuLog {
 public:
  EmuLog(std::FILE* file, const SimulatedClock& clock) : file_(file), clock_(clock) {}
  bool enabled() const { return file_ != nullptr; }
  // "<time> id <id>  cdb <hex>  len <data length>  <outcome>"
  void command(int id, const std::uint8_t* cdb, std::size_t cdbLength, std::uint32_t dataLength,
               const char* outcome);
  // "<time> id <id>  <text>"
  void note(int id, const char* text);
  void flush();

 private:
  std::FILE* file_;
  const SimulatedClock& clock_;
};

struct DriveAnswer {
  bool completes = true;  // false: the command never completes (until aborted)
  std::uint8_t hostStatus = 0;
  std::uint8_t status = 0;
  std::uint8_t sense[kEmuSenseSize] = {};  // with CHECK CONDITION
  std::uint32_t durationMs = 0;            // until completion
};

class EmulatedCdr100 {
 public:
  enum class Phase { kBlank, kCueLoaded, kWriting, kLeadOut, kClosed };

  EmulatedCdr100(const EmulatorConfig& config, SimulatedClock& clock, EmuLog& log,
                 std::FILE* output);

  // Carries out one command. `data` holds `dataLength` bytes (the host's buffer).
  DriveAnswer execute(const std::uint8_t* cdb, std::size_t cdbLength, std::uint8_t lun,
                      std::uint8_t* data, std::uint32_t dataLength);

  Phase phase();
  int speed() const;  // 1, 2 or 4
  bool test_mode() const { return (page31_ & 0x01) != 0; }
  std::uint8_t page31() const { return page31_; }
  std::uint8_t page32() const { return page32_; }
  std::int32_t position() const { return position_; }
  std::int32_t lead_out() const { return leadOut_; }
  std::uint64_t frames_burned() const { return burned_; }
  std::uint32_t check_findings() const { return findings_; }

 private:
  struct CueTrack {
    std::uint8_t number;  // BCD
    std::uint8_t mode;
    std::uint8_t form;
    int blockSize;
    std::int32_t start;  // its index 0
  };
  struct Check {
    std::uint8_t key;
    std::uint8_t asc;
    int field;  // -1 none
    bool inCdb;
    int bit;  // -1 none
  };

  DriveAnswer answer_check(const Check& c);
  DriveAnswer answer_sense(const SenseFault& f);
  DriveAnswer good(std::uint32_t durationMs = 0);
  DriveAnswer give(const std::uint8_t* bytes, std::size_t n, std::size_t allocation,
                   std::uint8_t* data, std::uint32_t dataLength);

  DriveAnswer inquiry(const std::uint8_t* cdb, std::uint8_t* data, std::uint32_t dataLength);
  DriveAnswer request_sense(const std::uint8_t* cdb, std::uint8_t* data, std::uint32_t dataLength);
  DriveAnswer mode_sense(const std::uint8_t* cdb, std::uint8_t* data, std::uint32_t dataLength);
  DriveAnswer mode_select(const std::uint8_t* cdb, const std::uint8_t* data,
                          std::uint32_t dataLength);
  DriveAnswer send_cue_sheet(const std::uint8_t* cdb, const std::uint8_t* data,
                             std::uint32_t dataLength);
  DriveAnswer write_start();  // data sent with the command is taken and not used
  DriveAnswer write10(const std::uint8_t* cdb, const std::uint8_t* data, std::uint32_t dataLength);
  DriveAnswer synchronize_cache();

  // Checks a cue sheet; fills `tracks`, `leadOut` and `first` when it is good.
  bool check_cue_sheet(const std::uint8_t* s, std::size_t length, std::vector<CueTrack>& tracks,
                       std::int32_t& leadOut, Check& problem) const;
  const CueTrack& track_at(std::int32_t frame);
  // Checks and counts `count` sectors and appends them to the output file; false when the
  // output file could not take them.
  bool burn(const std::uint8_t* data, std::int32_t count);
  // The answer to a failed write of the output file: a MEDIUM ERROR, as a drive whose disc
  // cannot take the data, so that the burn fails instead of looking complete.
  DriveAnswer output_failed();
  void check_sector(const CueTrack& t, std::int32_t frame, const std::uint8_t* sector);
  void note(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const EmulatorConfig& config_;
  SimulatedClock& clock_;
  EmuLog& log_;
  std::FILE* output_;

  std::uint8_t page31_ = 0x00;  // single speed, no test mode
  std::uint8_t page32_ = 0x00;
  std::uint8_t lastSense_[kEmuSenseSize] = {};
  Phase phase_ = Phase::kBlank;
  std::vector<CueTrack> tracks_;
  std::size_t cursor_ = 0;  // track of the write position
  std::int32_t leadOut_ = 0;
  std::int32_t position_ = 0;
  std::uint64_t leadOutEndMs_ = 0;
  // Additional sense code of the MEDIUM ERROR that every command gets after a buffer
  // under-run (0xAD) or a failed write of the output file (0x32); 0 while there was none.
  std::uint8_t mediumError_ = 0;
  std::uint64_t burned_ = 0;
  std::uint32_t findings_ = 0;

  // Fault counters.
  std::uint32_t commandCount_[256] = {};
  std::uint32_t unitAttentionLeft_;
  std::uint32_t busyLeft_;
  std::uint32_t notReadyLeft_;
  std::uint32_t driveBusyLeft_ = 0;
};

}  // namespace zelk
