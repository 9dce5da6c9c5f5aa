/*
 * Checks the simulated clock's exact arithmetic and that a zero sleep on the system clock returns
 * promptly.
 */
#include "common/clock.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

TEST(Clock, SimulatedClockMovesOnlyWhenTold) {
  SimulatedClock simulated;
  Clock& clock = simulated;
  EXPECT_EQ(clock.seconds(), 0u);
  clock.sleep(5);
  EXPECT_EQ(clock.seconds(), 5u);
  // 5999 ms still reads as 5, because seconds are rounded down.
  simulated.advance_ms(999);
  EXPECT_EQ(clock.seconds(), 5u);
  simulated.advance_ms(1);
  EXPECT_EQ(clock.seconds(), 6u);
  simulated.advance_to_ms(1000);  // never backward
  EXPECT_EQ(simulated.milliseconds(), 6000u);
}

TEST(Clock, SystemClockZeroDelayReturnsAtOnce) {
  SystemClock system;
  const std::uint32_t before = system.seconds();
  system.sleep(0);
  // The second may turn between the two readings.
  EXPECT_LE(system.seconds() - before, 1u);
}

}  // namespace
}  // namespace zelk
