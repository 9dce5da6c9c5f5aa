/*
 * Checks the interleave layout without writing a sector: entries go through layout_extent, and the
 * resulting plan is compared as a string of file numbers, as group and unit fields, or as the
 * printed pattern. The cases cover span arithmetic, the placement of untimed files, begin and end
 * times, collisions and the reports on the console. A captured console per case keeps the expected
 * texts exact, so a missing or additional report fails the test too.
 */
#include "layout/file_interleave.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/interleave_fixtures.h"

namespace kwb {
namespace {

using Captured = fixtures::CapturedConsole;
using fixtures::interleave_entry;

InterleaveEntry entry(const char* name, std::uint8_t fileNo, std::uint32_t sectors,
                      std::uint16_t unit, std::uint16_t gap) {
  return interleave_entry(name, fileNo, sectors, unit, gap);
}

// The file number of every sector, "." for a dummy sector, e.g. "1 2 . 1".
std::string sectors(const ExtentPlan& plan) {
  // Goes through extent_pattern, so that function is tested along with the layout. File number 0
  // cannot be told from a dummy sector here; the tests use numbers from 1 up.
  std::vector<std::uint8_t> pattern;
  extent_pattern(plan, pattern);
  std::string s;
  for (std::uint8_t b : pattern) {
    if (!s.empty()) s += ' ';
    s += b == 0 ? std::string(".") : std::to_string(b);
  }
  return s;
}

TEST(FileInterleaveSpan, ShortLastUnitEndsBeforeTheFullSpan) {
  std::int64_t full = 0;
  // Five sectors make 3 units: 3 * (2 + 2) - 2 = 10 in full, and the last unit lacks one sector,
  // giving 9.
  EXPECT_EQ(interleave_span(5, 2, 2, &full), 9);
  EXPECT_EQ(full, 10);
  EXPECT_EQ(interleave_span(4, 2, 2, &full), 6);
  EXPECT_EQ(full, 6);
  // No gap follows the last unit, so a single unit spans 1 sector however large its gap is: 1 * (1
  // + 999) - 999.
  EXPECT_EQ(interleave_span(1, 1, 999, &full), 1);
}

TEST(FileInterleave, TwoFilesAlternateAndThePatternPrintsEightEntries) {
  Captured c;
  ExtentPlan plan;
  ASSERT_EQ(layout_extent(c.con, {entry("A;1", 1, 4, 1, 1), entry("B;1", 2, 4, 1, 1)}, plan),
            kExtentLaidOut);
  EXPECT_EQ(plan.length, 8u);
  EXPECT_EQ(sectors(plan), "1 2 1 2 1 2 1 2");
  ASSERT_EQ(plan.groups.size(), 2u);
  EXPECT_EQ(plan.groups[0].start, 0);
  // Both files are untimed. B first tries 0, finds A starting there and moves on by A's unit of 1.
  EXPECT_EQ(plan.groups[1].start, 1);
  EXPECT_EQ(c.stream.text(), "");
  print_extent_pattern(c.con, plan);
  EXPECT_EQ(c.stream.text(),
            "------: Disposition pattern for File Interleave \n"
            "0000]001:002:001:002:001:002:001:002:\n");
}

TEST(FileInterleave, ShortLastUnitOfAFileOfFiveSectors) {
  Captured c;
  ExtentPlan plan;
  ASSERT_EQ(layout_extent(c.con, {entry("A;1", 1, 5, 2, 2), entry("B;1", 2, 4, 2, 2)}, plan),
            kExtentLaidOut);
  // A: units at 0, 4 and a last unit of one sector at 8 (span 9); B is pushed past A's first
  // unit to 2.
  EXPECT_EQ(sectors(plan), "1 1 2 2 1 1 2 2 1");
  EXPECT_EQ(plan.length, 9u);
  EXPECT_EQ(plan.groups[0].span, 9);
  ASSERT_EQ(plan.units.size(), 5u);
  EXPECT_EQ(plan.units[4].position, 8u);
  EXPECT_EQ(plan.units[4].count, 1u);
}

TEST(FileInterleave, ThreeUntimedFilesFillTheFirstSectorsOneUnitAfterAnother) {
  Captured c;
  ExtentPlan plan;
  ASSERT_EQ(layout_extent(c.con,
                          {entry("A;1", 7, 2, 2, 4), entry("B;1", 8, 2, 1, 5),
                           entry("C;1", 9, 3, 3, 3)},
                          plan),
            kExtentLaidOut);
  // B moves past A's unit of 2 to position 2; C moves from 0 to 2 to 3, past A and then B. B's
  // second unit falls on 2 + 1 + 5 = 8, leaving 6 and 7 as dummies.
  EXPECT_EQ(sectors(plan), "7 7 8 9 9 9 . . 8");
}

TEST(FileInterleave, EndTimeExactlyFittingKeepsItsStartAndOneShortIsReported) {
  struct Case {
    std::int32_t endTime;
    const char* output;
  };
  // With l = 9 an end time of 9 gives start 0 and counts as timed. With 8 the file would start at
  // -1, so it is reported and placed as untimed, which is position 0 again: the sectors match and
  // only `timed` and the report differ.
  const Case cases[] = {
      {9, ""},
      {8, "\n------: Over specified File or Extent Space: File Interleaved ISO file = A;1"},
  };
  for (const Case& k : cases) {
    Captured c;
    InterleaveEntry a = entry("A;1", 1, 5, 1, 1);  // l = 9
    a.endTimeE = k.endTime;
    ExtentPlan plan;
    ASSERT_EQ(layout_extent(c.con, {a, entry("B;1", 2, 4, 1, 1)}, plan), kExtentLaidOut);
    EXPECT_EQ(sectors(plan), "1 2 1 2 1 2 1 2 1") << k.endTime;
    EXPECT_EQ(plan.groups[0].timed, k.endTime == 9);
    EXPECT_EQ(c.stream.text(), k.output);
  }
}

TEST(FileInterleave, EndTimeLeavesRoomInFrontAndBeginTimeStartsThere) {
  Captured c;
  InterleaveEntry a = entry("A;1", 1, 2, 1, 1);  // l = 3
  a.endTimeE = 6;
  InterleaveEntry b = entry("B;1", 2, 2, 2, 0);
  b.beginTimeE = 6;
  ExtentPlan plan;
  ASSERT_EQ(layout_extent(c.con, {a, b}, plan), kExtentLaidOut);
  // A starts at 6 - 3 = 3 and takes 3 and 5. B's begin time of 6 is the first sector after A, so
  // the two touch without colliding.
  EXPECT_EQ(sectors(plan), ". . . 1 . 1 2 2");
}

TEST(FileInterleave, TimedGroupAtZeroIsNotPushedAndCollides) {
  Captured c;
  InterleaveEntry a = entry("A;1", 1, 5, 1, 1);
  // Its l is 9, so the start is 0. Because that start comes from a time, the search for a free
  // position is skipped and A stays on B's first sector.
  a.endTimeE = 9;  // starts at 0, after B was queued there
  ExtentPlan plan;
  EXPECT_EQ(layout_extent(c.con, {entry("B;1", 2, 4, 1, 1), a}, plan), kExtentOverlap);
  EXPECT_TRUE(plan.units.empty());
  // B was queued first and is placed first; the report names the file whose unit finds its sector
  // taken, not the one that holds it.
  EXPECT_EQ(c.stream.text(),
            "\n------: Overlapped Sector, check Unitsize and Gapsize: File Interleaved file=A;1\n");
}

TEST(FileInterleave, OverlapIsFoundBeforeAnythingIsWritten) {
  Captured c;
  InterleaveEntry a = entry("A;1", 1, 4, 2, 2);
  a.beginTimeE = 2;
  InterleaveEntry b = entry("B;1", 2, 4, 2, 2);
  // A's unit at 6 moves the cursor to 8, so B's unit at 7 lies behind it and B is the file named.
  b.beginTimeE = 7;  // A's second unit takes 6 and 7
  ExtentPlan plan;
  EXPECT_EQ(layout_extent(c.con, {a, b}, plan), kExtentOverlap);
  EXPECT_TRUE(plan.units.empty());
  EXPECT_EQ(c.stream.text(),
            "\n------: Overlapped Sector, check Unitsize and Gapsize: File Interleaved file=B;1\n");
}

TEST(FileInterleave, EndTimeRelativeWithoutBaseIsReportedAndPlacedAtTheStart) {
  Captured c;
  InterleaveEntry a = entry("A;1", 1, 2, 1, 1);
  a.endTimeERelative = true;
  ExtentPlan plan;
  ASSERT_EQ(layout_extent(c.con, {entry("B;1", 2, 2, 1, 1), a}, plan), kExtentLaidOut);
  // After the report the file is treated as untimed. B already starts at 0, so A moves to 1 and
  // the layout still succeeds.
  EXPECT_EQ(sectors(plan), "2 1 2 1");
  EXPECT_EQ(c.stream.text(),
            "\n------: Over specified File or Extent Space: File Interleaved ISO file = A;1");
}

TEST(FileInterleave, EntriesWithoutAFileKeepTheirLocalNumbers) {
  Captured c;
  InterleaveEntry none;  // no file, or a file that cannot be measured
  ExtentPlan plan;
  ASSERT_EQ(layout_extent(c.con, {entry("A;1", 1, 2, 1, 1), none, none, entry("D;1", 4, 2, 1, 1)},
                          plan),
            kExtentLaidOut);
  ASSERT_EQ(plan.groups.size(), 2u);
  EXPECT_EQ(plan.groups[0].localNumber, 1);
  // The number comes from the entry index, 3 + 1, not from the group's place in the plan, which is
  // 1.
  EXPECT_EQ(plan.groups[1].localNumber, 4);
  EXPECT_EQ(plan.groups[1].entry, 3u);
  EXPECT_EQ(sectors(plan), "1 4 1 4");
  // The same plan is passed again: layout_extent resets it first, so nothing from the previous
  // layout is left over.
  EXPECT_EQ(layout_extent(c.con, {none, none}, plan), kExtentEmpty);
}

TEST(FileInterleave, SizesBeyondOneByteAreAWarning) {
  Captured c;
  ExtentPlan plan;
  ASSERT_EQ(layout_extent(c.con, {entry("A;1", 1, 2, 1, 300)}, plan), kExtentLaidOut);
  // The second unit falls on 0 + 1 + 300 = 301, with 300 dummy sectors before it. The large gap
  // brings a warning but does not stop the layout.
  EXPECT_EQ(sectors(plan), std::string("1 ") + [] {
              std::string s;
              for (int i = 0; i < 300; ++i) s += ". ";
              return s;
            }() + "1");
  EXPECT_EQ(c.stream.text(),
            "\n------: Warning: UnitSize 1 or GapSize 300 of ISO file = A;1 does not fit its "
            "directory record; ISO readers that honour interleaving cannot read it\n");
}

TEST(FileInterleave, PatternLinesOfTwentyWithTheirIndex) {
  struct Case {
    std::uint32_t sectors;
    const char* tail;
  };
  // The line end after the last entry is left out when one entry stands on the last line.
  const Case cases[] = {{20, "\n"}, {21, "\n0020]001:"}, {22, "\n0020]001:001:\n"}};
  for (const Case& k : cases) {
    Captured c;
    ExtentPlan plan;
    ASSERT_EQ(layout_extent(c.con, {entry("A;1", 1, k.sectors, 1, 0)}, plan), kExtentLaidOut);
    print_extent_pattern(c.con, plan);
    std::string line = "0000]";
    for (int i = 0; i < 20; ++i) line += "001:";
    EXPECT_EQ(c.stream.text(),
              "------: Disposition pattern for File Interleave \n" + line + k.tail);
  }
}

TEST(FileInterleave, FileNumbersOfGapAndDummyPrintAsWords) {
  Captured c;
  ExtentPlan plan;
  ASSERT_EQ(layout_extent(c.con, {entry("A;1", 254, 2, 1, 1), entry("B;1", 255, 1, 1, 0)}, plan),
            kExtentLaidOut);
  print_extent_pattern(c.con, plan);
  // The words come from the file number alone: these are real file sectors, with A on 0 and 2 and
  // B on 1.
  EXPECT_EQ(c.stream.text(),
            "------: Disposition pattern for File Interleave \n0000]GAP:DMY:GAP:\n");
}

TEST(FileInterleave, ThousandFilesInterleaveUnitByUnit) {
  Captured c;
  std::vector<InterleaveEntry> entries;
  // Sized up front because the entries keep c_str() pointers into these strings; growing the
  // vector later could move them.
  std::vector<std::string> names(1000);
  for (int i = 0; i < 1000; ++i) {
    names[static_cast<std::size_t>(i)] = "F" + std::to_string(i) + ";1";
    // i % 255 + 1 stays within 1 to 255, so no file gets the 0 that stands for a dummy sector.
    // Unit 1 plus gap 999 gives a period of 1000, one sector for each file.
    entries.push_back(entry(names[static_cast<std::size_t>(i)].c_str(),
                            static_cast<std::uint8_t>(i % 255 + 1), 300, 1, 999));
  }
  ExtentPlan plan;
  ASSERT_EQ(layout_extent(c.con, entries, plan), kExtentLaidOut);
  EXPECT_EQ(plan.length, 300000u);
  ASSERT_EQ(plan.units.size(), 300000u);
  for (std::uint32_t i = 0; i < plan.units.size(); ++i) {
    // File f has its units at f, f + 1000, f + 2000 and so on, so position i belongs to group i %
    // 1000 and no dummy is left.
    ASSERT_EQ(plan.units[i].position, i);
    ASSERT_EQ(plan.units[i].group, i % 1000);
  }
}

}  // namespace
}  // namespace kwb
