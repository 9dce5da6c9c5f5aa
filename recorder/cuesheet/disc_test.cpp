/*
 * Feeds hand-made cue sheet lines to `cue_parse`, and in one test plain values to `add_index`, and
 * checks the resulting disc model. `layout` flattens tracks and indexes into one list of triples,
 * so a single comparison covers order, numbers and start frames together. Starts count from
 * 00:00:00 with 4500 frames to the minute and 75 to the second, so 00:02:00 is 150.
 */
#include "cuesheet/disc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/tocfile.h"

namespace zelk {
namespace {

using zelktest::bytes;
using zelktest::Bytes;

DiscPtr parse(const Bytes& lines) {
  return cue_parse(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size());
}

// (track number, index number, start) of every index, in order; also checks that every track
// has an index.
std::vector<std::vector<int>> layout(const Disc& d) {
  std::vector<std::vector<int>> out;
  for (const Track& t : d.tracks) {
    EXPECT_FALSE(t.indexes.empty());
    for (const Index& ix : t.indexes) out.push_back({t.number, ix.number, ix.start});
  }
  return out;
}

TEST(CueParse, EmptySheetGivesAnEmptyDisc) {
  const DiscPtr d = parse("");
  ASSERT_TRUE(d);
  // 100 and 0 lie outside the BCD track range 1 to 99, so the first track read replaces both.
  EXPECT_EQ(d->firstTrack, 100);
  EXPECT_EQ(d->lastTrack, 0);
  EXPECT_EQ(d->firstSession, 1);
  EXPECT_EQ(d->lastSession, 1);
  EXPECT_EQ(d->lastSessionStart, 0u);
  EXPECT_TRUE(d->tracks.empty());
  EXPECT_EQ(d->catalogValid, 0);
  EXPECT_EQ(d->leadOutFrame, 0);
}

TEST(CueParse, LeadInLeadOutAndTrackRange) {
  const DiscPtr d = parse(zelktest::lead_in(0x41, 0x14, 0x10) +
                          zelktest::position(0x41, 0x12, 0x01, 0x14, 0x00, 0x02, 0x00) +
                          zelktest::position(0x01, 0x03, 0x01, 0x01, 0x10, 0x20, 0x30) +
                          zelktest::lead_out(0x21, 0x27, 0x74, 0x59, 0x74));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->discType, 0x10);
  EXPECT_EQ(d->a0Ctrl, 4);
  EXPECT_EQ(d->leadInForm, 0x14);
  EXPECT_EQ(d->a2Ctrl, 2);
  EXPECT_EQ(d->leadOutForm, 0x27);
  EXPECT_EQ(d->leadOutFrame, 74 * 4500 + 59 * 75 + 74);
  // The lines name track 12 before track 3, so the range must come from comparing the numbers, not
  // from the first and last line.
  EXPECT_EQ(d->firstTrack, 3);
  EXPECT_EQ(d->lastTrack, 12);
  EXPECT_EQ(layout(*d),
            (std::vector<std::vector<int>>{{3, 1, 10 * 4500 + 20 * 75 + 30}, {12, 1, 150}}));
  EXPECT_EQ(d->tracks[0].ctrl, 0);
  EXPECT_EQ(d->tracks[1].ctrl, 4);
  EXPECT_EQ(d->tracks[0].indexes[0].form, 0x01);
}

// A result of 0 has two causes: the control bytes differ, as with 0x01 and 0x41, or they share
// nibble 0, as with 0x01 twice. The differing pair is tried in both orders because the first line
// sets the value that later ones are compared with.
TEST(CueParse, SharedControlNibble) {
  struct Case {
    std::vector<int> controls;
    int a1Ctrl;
  } cases[] = {
      {{0x41, 0x41, 0x41}, 4}, {{0x01, 0x41}, 0}, {{0x41, 0x01}, 0}, {{0x21}, 2}, {{0x01, 0x01}, 0},
  };
  for (const Case& c : cases) {
    Bytes lines;
    int n = 1;
    for (int control : c.controls) lines += zelktest::position(control, n++, 1, 1, 0, 2, 0);
    const DiscPtr d = parse(lines);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->a1Ctrl, c.a1Ctrl) << c.controls.size();
  }
  // Lead-in and lead-out lines count as well.
  const DiscPtr d =
      parse(zelktest::lead_in(0x01, 1, 0) + zelktest::position(0x41, 1, 1, 1, 0, 2, 0));
  EXPECT_EQ(d->a1Ctrl, 0);
}

// When start and number disagree, a later start is enough to stop the search: index 2 at frame 150
// lands before index 1 at 375. Indexes 1, 3, 2 and tracks 3, 1, 2 both need an insert in the
// middle, not just at an end.
TEST(CueParse, TracksAndIndexesAreOrdered) {
  struct Case {
    const char* what;
    Bytes lines;
    std::vector<std::vector<int>> layout;
  } cases[] = {
      {"tracks 2 then 1",
       zelktest::position(0x01, 2, 1, 1, 0, 9, 0) + zelktest::position(0x01, 1, 1, 1, 0, 2, 0),
       {{1, 1, 150}, {2, 1, 675}}},
      {"index 1 then 0",
       zelktest::position(0x01, 1, 1, 1, 0, 2, 0) + zelktest::position(0x01, 1, 0, 1, 0, 0, 0),
       {{1, 0, 0}, {1, 1, 150}}},
      {"ascending file keeps its order",
       zelktest::position(0x01, 1, 0, 1, 0, 0, 0) + zelktest::position(0x01, 1, 1, 1, 0, 2, 0) +
           zelktest::position(0x01, 1, 2, 1, 0, 5, 0) + zelktest::position(0x01, 2, 1, 1, 0, 9, 0),
       {{1, 0, 0}, {1, 1, 150}, {1, 2, 375}, {2, 1, 675}}},
      {"a higher number goes behind even when it starts earlier",
       zelktest::position(0x01, 1, 1, 1, 0, 5, 0) + zelktest::position(0x01, 1, 2, 1, 0, 2, 0),
       {{1, 2, 150}, {1, 1, 375}}},
      {"between two indexes",
       zelktest::position(0x01, 1, 1, 1, 0, 2, 0) + zelktest::position(0x01, 1, 3, 1, 0, 9, 0) +
           zelktest::position(0x01, 1, 2, 1, 0, 5, 0),
       {{1, 1, 150}, {1, 2, 375}, {1, 3, 675}}},
      {"tracks 3, 1, 2",
       zelktest::position(0x01, 3, 1, 1, 0, 9, 0) + zelktest::position(0x01, 1, 1, 1, 0, 2, 0) +
           zelktest::position(0x01, 2, 1, 1, 0, 5, 0),
       {{1, 1, 150}, {2, 1, 375}, {3, 1, 675}}},
      {"index numbers and tracks are BCD",
       zelktest::position(0x01, 0x10, 0x12, 1, 0, 2, 0),
       {{10, 12, 150}}},
  };
  for (const Case& c : cases) {
    const DiscPtr d = parse(c.lines);
    ASSERT_TRUE(d);
    EXPECT_EQ(layout(*d), c.layout) << c.what;
  }
}

// `add_index` takes binary numbers and a bare control nibble, unlike the BCD lines. Track 5 is
// created with nibble 4, and the 0 that comes with its second index must be ignored. Track 3 is
// added later but sorts first, which puts track 5 at position 1.
TEST(AddIndex, ExistingTrackKeepsItsControlNibble) {
  DiscPtr d = parse("");
  ASSERT_EQ(add_index(*d, 4, 5, 1, 0x14, 100), 0);
  ASSERT_EQ(add_index(*d, 0, 5, 2, 0x01, 200), 0);
  ASSERT_EQ(add_index(*d, 1, 3, 1, 0x01, 50), 0);
  ASSERT_EQ(add_index(*d, 2, 9, 1, 0x01, 900), 0);
  EXPECT_EQ(layout(*d),
            (std::vector<std::vector<int>>{{3, 1, 50}, {5, 1, 100}, {5, 2, 200}, {9, 1, 900}}));
  EXPECT_EQ(d->tracks[0].ctrl, 1);
  EXPECT_EQ(d->tracks[1].ctrl, 4);
  EXPECT_EQ(d->tracks[1].indexes[1].form, 0x01);
  EXPECT_EQ(d->tracks[2].ctrl, 2);
}

TEST(CueParse, CatalogDigits) {
  const DiscPtr d = parse(zelktest::catalog({0x49, 0x01, 0x23, 0x45, 0x67, 0x89, 0x4F}));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->catalogValid, 1);
  EXPECT_STREQ(d->catalog, "4901234567894");  // the low nibble of byte 7 is not used
  const DiscPtr odd = parse(zelktest::catalog({0xA0, 0, 0, 0, 0, 0, 0}));
  // Nibble 10 becomes '0' + 10, the colon. The parser keeps it, and `catalog_is_valid` refuses
  // such a catalog later.
  EXPECT_STREQ(odd->catalog, ":000000000000");
}

TEST(CueParse, IsrcIsAttachedToAKnownTrack) {
  const Bytes isrc2 =
      bytes({0x03, 0x02, 0x00, 'J', 'P', 'A', 'B', 'C', 0, 0, 0, 0, 0x94, 0x00, 0x00, 0x1F});
  {
    const DiscPtr d = parse(zelktest::position(0x01, 2, 1, 1, 0, 2, 0) + isrc2);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->tracks[0].isrcValid, 1);
    EXPECT_STREQ(d->tracks[0].isrc, "JPABC9400001");
  }
  {
    // Before its track's lines the ISRC finds no track; its second half is a line of its own
    // (type 0 here) and the track gets no ISRC.
    const DiscPtr d = parse(isrc2 + zelktest::position(0x01, 2, 1, 1, 0, 2, 0));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->tracks[0].isrcValid, 0);
    EXPECT_EQ(layout(*d), (std::vector<std::vector<int>>{{2, 1, 150}}));
  }
  {
    // The second half of an unattached ISRC is read as a line: here a position line.
    const Bytes lines =
        bytes({0x03, 0x05, 0, 0, 0, 0, 0, 0}) + zelktest::position(0x01, 0x04, 0x01, 1, 0, 7, 0);
    // Track 5 does not exist, so the parser moves on by 8 bytes, not 16. Had it skipped the whole
    // pair, the line for track 4 at 7 * 75 = 525 would be lost.
    const DiscPtr d = parse(lines);
    EXPECT_EQ(layout(*d), (std::vector<std::vector<int>>{{4, 1, 525}}));
  }
  {
    // An ISRC cut short at the end of the sheet is stepped over.
    const DiscPtr d = parse(zelktest::position(0x01, 2, 1, 1, 0, 2, 0) + isrc2.substr(0, 8));
    // Only 8 of the 16 bytes are there, so nothing may be attached although track 2 exists.
    EXPECT_EQ(d->tracks[0].isrcValid, 0);
  }
}

// Types 15 and 7 both fall to the parser's default step of 8 bytes. The sheet ends at 31 bytes and
// the unit at offset 24 would need 32, so track 2 is not created.
TEST(CueParse, UnknownLinesAndPartialUnitsAreSteppedOver) {
  const Bytes lines = bytes({0x0F, 0x01, 0x00, 0x10, 0, 0, 0, 0}) +
                      bytes({0x07, 0x01, 0x01, 0x00, 0, 0, 2, 0}) +
                      zelktest::position(0x01, 1, 1, 1, 0, 2, 0) +
                      zelktest::position(0x01, 2, 1, 1, 0, 4, 0).substr(0, 7);
  const DiscPtr d = parse(lines);
  ASSERT_TRUE(d);
  EXPECT_EQ(layout(*d), (std::vector<std::vector<int>>{{1, 1, 150}}));
}

}  // namespace
}  // namespace zelk
