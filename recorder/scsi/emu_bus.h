// The emulated SCSI bus: a host manager (host.h) with eight IDs, the adapter at ID 7 and one
// emulated Yamaha CDR100 (emu_drive.h) at the configured ID; any other ID, or the drive's
// when it is configured absent, answers with a selection time-out.
//
// Its devices live on a simulated clock. Commands that take no time (TEST UNIT READY,
// INQUIRY, REQUEST SENSE, MODE SENSE, MODE SELECT, and every refusal) are posted inside the
// submitting call; the others (cue sheet, write start, WRITE(10) at the speed of the mode
// page, SYNCHRONIZE CACHE) are posted at the first service call after their duration, to
// which the clock then advances at once. A command that never completes leaves the clock to
// advance by one second per service call, until the host aborts it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "scsi/emu_config.h"
#include "scsi/emu_drive.h"
#include "scsi/host.h"
#include "common/console.h"

namespace zelk {

class EmulatedBus final : public HostManager {
 public:
  // Opens the output and log files of `config`. Null after a message on `messages` when one
  // of them cannot be created, or is one of the run's `inputs` (or the other of the two):
  // "<file>: refused as the emulator's output: it is <input>, which the run reads".
  static std::unique_ptr<EmulatedBus> create(const EmulatorConfig& config, const Channel& messages,
                                             const std::vector<std::string>& inputs = {});
  ~EmulatedBus() override;

  void call(RequestBlock& block) override;
  void service() override;
  Clock* clock() override { return &clock_; }
  void close() override;

  EmulatedCdr100& drive() { return *drive_; }
  SimulatedClock& simulated_clock() { return clock_; }
  const EmulatorConfig& config() const { return config_; }

 private:
  struct Pending {
    RequestBlock* block;
    bool completes;
    std::uint64_t dueMs;
    DriveAnswer answer;
  };

  EmulatedBus(const EmulatorConfig& config, std::FILE* output, std::FILE* log);
  void execute(RequestBlock& block);
  void abort(RequestBlock& target);
  void post(RequestBlock& block, const DriveAnswer& answer);
  void log_outcome(const RequestBlock& block, const char* outcome);

  EmulatorConfig config_;
  SimulatedClock clock_;
  std::FILE* output_;
  // Stream buffer of output_: the burned disc goes out in blocks of this size.
  std::unique_ptr<char[]> outputBuffer_;
  std::FILE* logFile_;
  EmuLog log_;
  std::unique_ptr<EmulatedCdr100> drive_;
  std::vector<Pending> pending_;
};

}  // namespace zelk
