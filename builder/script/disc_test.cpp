/*
 * Checks the disc tree's records and the conversion of a time to a local date. The record tests
 * follow the rarely set fields through their states: shared defaults, a record made by the first
 * edit, and times settled at the end of a block. They also cover who owns the record in a content
 * item when the item is moved, reassigned or left empty.
 */
#include "script/disc.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>
#include <stdlib.h>
#include <time.h>

#include "testing/testutil.h"

namespace kwb {
namespace {

// TZ strings count west as positive, so "JST-9" lies nine hours east. For "IST-5:30" the offset is
// 19800 seconds; 19800 / 3600 gives 5 and 5 * 4 gives 20, while the hour still comes from the full
// offset (17:30).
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
    // tzset is handed over because localtime_r need not notice a changed TZ by itself.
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
  EXPECT_FALSE(f.extras().beginTimeS.given());
  EXPECT_EQ(f.extras().trigger.kind, TimeValue::kNotGiven);
  EXPECT_EQ(f.sysReadOwner + f.sysReadGroup + f.sysReadWorld, 3);
  EXPECT_EQ(f.sysExecuteOwner + f.sysExecuteGroup + f.sysExecuteWorld, 0);
  const FileSource s;
  EXPECT_EQ(s.extras().unitSize, 1);
  EXPECT_EQ(s.dataType, kForm1);
  EXPECT_EQ(s.sourceType, kSourceData);
  const VolumeDescriptor v;
  EXPECT_EQ(v.logicalBlockSize, 2048);
  EXPECT_EQ(v.escapeSequences, 1);
  EXPECT_EQ(v.expirationDate.year, 0);
  const MpegStream m;
  EXPECT_EQ(m.streamType, kStreamData);
}

// A disc may hold hundreds of thousands of files and sources: the records that every one of
// them needs stay small, and what few scripts set lies in records of their own.
static_assert(sizeof(File) <= 72);
static_assert(sizeof(FileSource) <= 40);
static_assert(sizeof(ContentItem) <= 16);

TEST(Records, RareFieldsAreSharedDefaultsUntilEdited) {
  File a;
  const File b;
  // Compares addresses, not values: equal ones prove that neither file has a record of its own.
  EXPECT_EQ(&a.extras(), &b.extras());
  a.edit_extras().minLength = 5;
  EXPECT_NE(&a.extras(), &b.extras());
  EXPECT_EQ(&a.edit_extras(), &a.extras());  // made once
  EXPECT_EQ(a.extras().minLength, 5);
  EXPECT_EQ(b.extras().minLength, 0);
  EXPECT_EQ(a.extras().trigger.kind, TimeValue::kNotGiven);

  FileSource s;
  const FileSource t;
  EXPECT_EQ(&s.extras(), &t.extras());
  s.edit_extras().gapSize = 3;
  EXPECT_EQ(s.extras().gapSize, 3);
  EXPECT_EQ(s.extras().unitSize, 1);
  EXPECT_EQ(t.extras().gapSize, 0);
}

// The three cases reach settled times by different paths: "shared" reads the settled defaults,
// "made before" has its own record settled by settle_times(), and "made after" relies on
// edit_extras() settling the new record because the block has already ended.
TEST(Records, SettledTimesAreGivenZeroWithOrWithoutOwnExtras) {
  struct Case {
    const char* name;
    bool editBefore;  // the record is made before the block ends
    bool editAfter;   // ... or after
  } cases[] = {{"shared", false, false}, {"made before", true, false}, {"made after", false, true}};
  for (const Case& c : cases) {
    File f;
    FileSource s;
    if (c.editBefore) {
      f.edit_extras().minLength = 1;
      s.edit_extras().subEmpty = 1;
    }
    f.settle_times();
    s.settle_times();
    if (c.editAfter) {
      f.edit_extras().minLength = 1;
      s.edit_extras().subEmpty = 1;
    }
    // The pointers are taken after the last edit, since a first edit moves extras() from the
    // shared defaults to a new record.
    for (const TimeValue* t : {&f.extras().beginTimeS, &f.extras().endTimeS,
                               &f.extras().beginTimeE, &f.extras().endTimeE,
                               &s.extras().beginTimeF, &s.extras().endTimeF}) {
      EXPECT_TRUE(t->given()) << c.name;
      EXPECT_EQ(t->value, 0) << c.name;
    }
    // FileExtras::settle_times() leaves trigger and eors out, so a reader can still tell that they
    // were not given.
    EXPECT_FALSE(f.extras().trigger.given()) << c.name;
    EXPECT_FALSE(f.extras().eors.given()) << c.name;
  }
  // A time given before the block ends is kept.
  File g;
  g.edit_extras().endTimeS = {TimeValue::kGiven, 40};
  g.settle_times();
  EXPECT_EQ(g.extras().endTimeS.value, 40);
  EXPECT_EQ(g.extras().beginTimeS.value, 0);
  EXPECT_TRUE(g.extras().beginTimeS.given());
}

TEST(Records, ContentItemOwnsOneFileOrExtent) {
  auto f = std::make_unique<File>();
  f->serial = 3;
  File* file = f.get();
  ContentItem a(std::move(f));
  EXPECT_EQ(a.kind(), ContentItem::kFile);
  EXPECT_EQ(a.file(), file);
  EXPECT_EQ(a.extent(), nullptr);

  ContentItem b(std::make_unique<Extent>());
  EXPECT_EQ(b.kind(), ContentItem::kExtent);
  EXPECT_EQ(b.file(), nullptr);
  EXPECT_NE(b.extent(), nullptr);

  ContentItem moved(std::move(a));
  EXPECT_EQ(moved.file(), file);
  // The variant still has its File alternative here, but with a null pointer; kind() therefore
  // tests the pointers and not the variant's index.
  EXPECT_EQ(a.kind(), 0);  // NOLINT: the moved-from item holds nothing
  EXPECT_EQ(a.file(), nullptr);
  moved = std::move(b);  // the file is freed (the sanitizer build checks that nothing leaks)
  EXPECT_EQ(moved.kind(), ContentItem::kExtent);

  std::vector<ContentItem> items;
  // Enough items to make the vector grow, which moves the earlier ones; the front item must still
  // own its file afterwards.
  for (int i = 0; i < 20; ++i) items.emplace_back(std::make_unique<File>());
  // A default item holds a null File pointer, the variant's first alternative, and so counts as
  // kind 0.
  items.emplace_back();
  EXPECT_EQ(items.back().kind(), 0);
  EXPECT_EQ(items.back().file(), nullptr);
  EXPECT_EQ(items.back().extent(), nullptr);
  EXPECT_NE(items.front().file(), nullptr);

  const ContentItem empty;
  EXPECT_EQ(empty.kind(), 0);
  EXPECT_EQ(empty.file(), nullptr);
}

}  // namespace
}  // namespace kwb
