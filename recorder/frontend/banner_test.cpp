/*
 * Compares the banner's whole text for the build constants and for short made-up values whose date
 * or time is missing.
 */
#include "frontend/banner.h"

#include <gtest/gtest.h>

#include "testsupport/capture.h"

namespace zelk {
namespace {

TEST(Banner, ThreeLinesOrTwo) {
  {
    zelktest::Capture err;
    print_banner(err.get(), kProductName, kVersion, kRelease, kYear, kHolder, kBuildDate,
                 kBuildTime);
    EXPECT_EQ(err.text(),
              "ZELKCDW Disc-At-Once Writer for Yamaha CDR100 Version 1.00 Release 1.00\n"
              "Copyright (C) 1994 the KWB Premastering Project\n"
              "Built Sep 06 1994 08:22:10\n");
  }
  // A null date, a null time and an empty date each drop the build line alone; the null date also
  // shows that its first character is not read.
  for (auto [date, time] : {std::pair<const char*, const char*>{nullptr, "08:22:10"},
                            {"Sep 06 1994", nullptr},
                            {"", "08:22:10"}}) {
    zelktest::Capture err;
    print_banner(err.get(), "P", "2", "3", "1999", "H", date, time);
    EXPECT_EQ(err.text(), "P Version 2 Release 3\nCopyright (C) 1999 H\n");
  }
}

}  // namespace
}  // namespace zelk
