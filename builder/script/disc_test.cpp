#include "script/disc.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "testing/testutil.h"

namespace kwb {
namespace {

TEST(LocalDatetime, OffsetIsWholeHoursTowardZeroTimesFour) {
  struct Case {
    const char* tz;
    int offset;
    int hour;
  } cases[] = {
      {"UTC0", 0, 12},
      {"JST-9", 36, 21},
      {"IST-5:30", 20, 17},     // +5:30 keeps 5 hours
      {"NST3:30", -12, 8},      // -3:30 keeps -3 hours
      {"EST5", -20, 7},
  };
  const std::time_t noon = 803131200;  // 1995-06-14 12:00:00 UTC
  for (const Case& c : cases) {
    testutil::ScopedEnv zone("TZ", c.tz, tzset);
    const DateTime d = local_datetime(noon);
    EXPECT_EQ(d.gmtOffset, c.offset) << c.tz;
    EXPECT_EQ(d.hour, c.hour) << c.tz;
    EXPECT_EQ(d.hundredths, 0);
  }
  testutil::ScopedEnv zone("TZ", "UTC0", tzset);
  const DateTime d = local_datetime(noon);
  EXPECT_EQ(d.year, 1995);
  EXPECT_EQ(d.month, 6);
  EXPECT_EQ(d.day, 14);
  EXPECT_EQ(d.minute, 0);
  EXPECT_EQ(d.second, 0);
}

TEST(Records, DefaultsAreThoseOfAFreshBlock) {
  const File f;
  EXPECT_FALSE(f.beginTimeS.given());
  EXPECT_EQ(f.trigger.kind, TimeValue::kNotGiven);
  EXPECT_EQ(f.sysReadOwner + f.sysReadGroup + f.sysReadWorld, 3);
  EXPECT_EQ(f.sysExecuteOwner + f.sysExecuteGroup + f.sysExecuteWorld, 0);
  const FileSource s;
  EXPECT_EQ(s.unitSize, 1);
  EXPECT_EQ(s.dataType, kForm1);
  EXPECT_EQ(s.sourceType, kSourceData);
  const VolumeDescriptor v;
  EXPECT_EQ(v.logicalBlockSize, 2048);
  EXPECT_EQ(v.escapeSequences, 1);
  EXPECT_EQ(v.expirationDate.year, 0);
  const MpegStream m;
  EXPECT_EQ(m.streamType, kStreamData);
}

}  // namespace
}  // namespace kwb
