#include "common/clock.h"

#include <cerrno>
#include <ctime>

namespace zelk {
namespace {

SystemClock& system_clock() {
  static SystemClock clock;
  return clock;
}

Clock*& clock_in_use() {
  static Clock* clock = nullptr;
  return clock;
}

}  // namespace

std::uint32_t SystemClock::seconds() { return static_cast<std::uint32_t>(std::time(nullptr)); }

void SystemClock::sleep(std::uint32_t seconds) {
  timespec left{static_cast<std::time_t>(seconds), 0};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

Clock& current_clock() {
  Clock* clock = clock_in_use();
  return clock != nullptr ? *clock : system_clock();
}

void set_current_clock(Clock* clock) { clock_in_use() = clock; }

std::uint32_t clock_seconds() { return current_clock().seconds(); }

void delay_seconds(std::uint32_t seconds) { current_clock().sleep(seconds); }

}  // namespace zelk
