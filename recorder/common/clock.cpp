/*
 * Reads the C library's time and sleeps with nanosleep, continuing with the time left after a
 * signal interrupts it.
 */
#include "common/clock.h"

#include <cerrno>
#include <ctime>

namespace zelk {

std::uint32_t SystemClock::seconds() { return static_cast<std::uint32_t>(std::time(nullptr)); }

void SystemClock::sleep(std::uint32_t seconds) {
  timespec left{static_cast<std::time_t>(seconds), 0};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace zelk
