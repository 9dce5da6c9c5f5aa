// The recorder's clocks: every wait (the drive's busy and lead-out periods) and every command
// time-out is measured on the clock of the run (the SCSI manager's, mgr.h).
//
// The system clock counts the C library's seconds and sleeps for real. A simulated clock
// (used with the emulated SCSI bus) keeps milliseconds of its own and advances at once when
// the recorder waits, so that hours of recording pass in moments.
#pragma once

#include <cstdint>

namespace zelk {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since an arbitrary origin; the difference of two readings is elapsed time.
  virtual std::uint32_t seconds() = 0;
  // Waits `seconds` seconds.
  virtual void sleep(std::uint32_t seconds) = 0;
};

// time() and a real sleep.
class SystemClock final : public Clock {
 public:
  std::uint32_t seconds() override;
  void sleep(std::uint32_t seconds) override;
};

// A clock that only moves when told to: by `sleep` and by whoever simulates the devices.
class SimulatedClock final : public Clock {
 public:
  std::uint32_t seconds() override { return static_cast<std::uint32_t>(ms_ / 1000); }
  void sleep(std::uint32_t seconds) override { ms_ += std::uint64_t{seconds} * 1000; }

  std::uint64_t milliseconds() const { return ms_; }
  void advance_ms(std::uint64_t ms) { ms_ += ms; }
  // Moves forward to `ms` (never backward).
  void advance_to_ms(std::uint64_t ms) {
    if (ms > ms_) ms_ = ms;
  }

 private:
  std::uint64_t ms_ = 0;
};

}  // namespace zelk
