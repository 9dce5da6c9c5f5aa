#include "common/clock.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

TEST(Clock, DelaysGoThroughTheClockInUse) {
  SimulatedClock simulated;
  set_current_clock(&simulated);
  EXPECT_EQ(clock_seconds(), 0u);
  delay_seconds(5);
  EXPECT_EQ(clock_seconds(), 5u);
  simulated.advance_ms(999);
  EXPECT_EQ(clock_seconds(), 5u);
  simulated.advance_ms(1);
  EXPECT_EQ(clock_seconds(), 6u);
  simulated.advance_to_ms(1000);  // never backward
  EXPECT_EQ(simulated.milliseconds(), 6000u);
  set_current_clock(nullptr);
  // The system clock again: a zero delay returns at once.
  const std::uint32_t before = clock_seconds();
  delay_seconds(0);
  EXPECT_LE(clock_seconds() - before, 1u);
}

}  // namespace
}  // namespace zelk
