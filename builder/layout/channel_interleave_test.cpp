/*
 * Checks channel placement by configuring short channel lists and comparing the resulting plan,
 * rendered as a string, with a layout worked out by hand. The small builders each return a changed
 * copy of a source, so they nest inside one `configure_channels` call. `entries` only reads a
 * plan, but `walk` turns its free sectors into written filler, so a test that wants to see the
 * placement looks at `entries` first. Report text gathers in the captured console and is compared
 * whole, including the empty string when nothing may be reported.
 */
#include "layout/channel_interleave.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/interleave_fixtures.h"

namespace kwb {
namespace {

using Captured = fixtures::CapturedConsole;

// The defaults, units of one sector without gaps, give a contiguous run. No time is set, so
// placement chooses the start. The name pointer is stored as it is, which suits the string
// literals passed here.
ChannelSourceSpec src(const char* name, std::uint32_t sectors, std::uint16_t unit = 1,
                      std::uint16_t gap = 0) {
  ChannelSourceSpec s;
  s.name = name;
  s.sectorCount = sectors;
  s.unitSize = unit;
  s.gapSize = gap;
  return s;
}
// Sector 0 cannot be requested this way, because a time of 0 means not given.
ChannelSourceSpec begin_at(ChannelSourceSpec s, std::int32_t b) {
  s.beginTimeF = b;
  return s;
}
// The end is exclusive: with 10 the last sector may be 9 at most.
ChannelSourceSpec end_at(ChannelSourceSpec s, std::int32_t e) {
  s.endTimeF = e;
  return s;
}
// Only the flag is set. `endTimeF` stays 0, so no distance is added to the relative time.
ChannelSourceSpec before_previous(ChannelSourceSpec s) {
  s.endTimeFRelative = true;
  return s;
}
ChannelSourceSpec after_previous(ChannelSourceSpec s) {
  s.beginTimeFRelative = true;
  return s;
}

// `number` is only the subheader value. The digits in the expected strings come from the position
// in the list, starting at 1.
ChannelSpec channel(std::uint8_t number, std::vector<ChannelSourceSpec> sources,
                    bool reallocation = false) {
  ChannelSpec c;
  c.number = number;
  c.reallocation = reallocation;
  c.sources = std::move(sources);
  return c;
}

// The owner of every entry: its channel index, "." when free, "g" when written as filler.
std::string entries(const ChannelPlan& plan) {
  std::string s;
  for (std::uint16_t e : plan.entries) {
    if (!s.empty()) s += ' ';
    // Both free values are compared exactly, since `entry_is_free` holds for either and would hide
    // whether a sector has been walked.
    s += e == kEntryFree ? std::string(".") : e == kEntryFiller ? std::string("g")
                                                                 : std::to_string(e);
  }
  return s;
}

// Walks the whole plan: per sector "<channel>/<source>" with "<" where a source begins, ">"
// where it ends and "$" on the end of file, "-" for a filler sector.
std::string walk(ChannelPlan& plan) {
  ChannelWalk w;
  start_channel_walk(plan, w);
  ChannelSector s;
  std::string out;
  while (next_channel_sector(plan, w, s)) {
    if (!out.empty()) out += ' ';
    if (s.channel == 0) {
      out += '-';
      // A filler sector belongs to no source, so the begin, end and end of file marks are skipped.
      continue;
    }
    if (s.sourceBegins) out += '<';
    // The source number is its rank by start sector, not its place in the script.
    out += std::to_string(s.channel) + "/" + std::to_string(s.source);
    if (s.sourceEnds) out += '>';
    if (s.endOfFile) out += '$';
  }
  return out;
}

constexpr char kPattern[] = "------: Disposition pattern for Channel Interleave \n";

// With one sector per unit and a gap of one, channel 1 takes 0, 2, 4, 6 and channel 2 the odd
// sectors up to 7, so no sector is left free.
TEST(ChannelInterleave, TwoChannelsAlternate) {
  Captured c;
  ChannelPlan plan;
  ASSERT_EQ(configure_channels(c.con, {channel(0, {src("a", 4, 1, 1)}),
                                       channel(1, {src("b", 4, 1, 1)})},
                               false, plan),
            0);
  EXPECT_EQ(entries(plan), "1 2 1 2 1 2 1 2");
  EXPECT_EQ(walk(plan), "<1/0 <2/0 1/0 2/0 1/0 2/0 1/0> 2/0>$");
  EXPECT_EQ(c.stream.text(), "");
}

// Each channel repeats every 3 sectors: 0, 3, 6, 9 and 1, 4, 7, 10. That leaves 2, 5 and 8 free,
// and no gap follows the last unit.
TEST(ChannelInterleave, GapsAreFillerSectorsAndPrintAsWrittenAfterwards) {
  Captured c;
  ChannelPlan plan;
  ASSERT_EQ(configure_channels(c.con, {channel(0, {src("a", 4, 1, 2)}),
                                       channel(1, {src("b", 4, 1, 2)})},
                               false, plan),
            0);
  EXPECT_EQ(entries(plan), "1 2 . 1 2 . 1 2 . 1 2");
  print_channel_pattern(c.con, plan);
  EXPECT_EQ(c.stream.text(),
            std::string(kPattern) + "0000]001:002:DMY:001:002:DMY:001:002:DMY:001:002:\n");
  // Emptied so that the second comparison sees only the second printout.
  c.stream.clear();
  // This walk is what changes DMY to GAP, so it has to run between the two printouts.
  EXPECT_EQ(walk(plan), "<1/0 <2/0 - 1/0 2/0 - 1/0 2/0 - 1/0> 2/0>$");
  print_channel_pattern(c.con, plan);
  EXPECT_EQ(c.stream.text(),
            std::string(kPattern) + "0000]001:002:GAP:001:002:GAP:001:002:GAP:001:002:\n");
}

TEST(ChannelInterleave, PackRemovesTheFreeSectors) {
  Captured c;
  ChannelPlan plan;
  ASSERT_EQ(configure_channels(c.con, {channel(0, {src("a", 4, 1, 2)}),
                                       channel(1, {src("b", 4, 1, 2)})},
                               true, plan),
            0);
  EXPECT_EQ(entries(plan), "1 2 1 2 1 2 1 2");
  // Packing takes 3 free sectors out of 11, so the last owned sector moves from 10 to 7.
  EXPECT_EQ(plan.lastOwned, 7);
}

// Each channel starts at the first sector still free, 0, 1 and 2, and then steps by 3. The
// subheader numbers 5 to 7 do not appear in the entries.
TEST(ChannelInterleave, ThreeUntimedChannelsBeginOneAfterAnother) {
  Captured c;
  ChannelPlan plan;
  ASSERT_EQ(configure_channels(c.con,
                               {channel(5, {src("a", 2, 1, 2)}), channel(6, {src("b", 2, 1, 2)}),
                                channel(7, {src("c", 2, 1, 2)})},
                               false, plan),
            0);
  EXPECT_EQ(entries(plan), "1 2 3 1 2 3");
}

// Three units of 2 and two gaps of 2 make the span of 10, so the start is 10 - 10 = 0. When the
// channel is dropped instead, b moves up to sector 0 but keeps its index 2.
TEST(ChannelInterleave, EndTimeThatFitsStartsAtZeroOneThatDoesNotDropsOnlyItsChannel) {
  Captured c;
  ChannelPlan plan;
  // 6 sectors in units of 2 with gaps of 2: span 10.
  ASSERT_EQ(configure_channels(c.con, {channel(0, {end_at(src("a", 6, 2, 2), 10)}),
                                       channel(1, {src("b", 2, 2, 2)})},
                               false, plan),
            0);
  EXPECT_EQ(entries(plan), "1 1 2 2 1 1 . . 1 1");
  EXPECT_EQ(c.stream.text(), "");

  // 7 sectors: span 14 does not fit before 10.
  ASSERT_EQ(configure_channels(c.con, {channel(0, {end_at(src("a", 7, 2, 2), 10)}),
                                       channel(1, {src("b", 2, 2, 2)})},
                               false, plan),
            0);
  EXPECT_EQ(entries(plan), "2 2");
  EXPECT_TRUE(plan.channels[0].dropped);
  EXPECT_EQ(plan.droppedChannels, 1);
  EXPECT_EQ(c.stream.text(),
            "\n------: Over specified File or Extent Space: Channel Interleaved DOS file = a");
}

// Dropping a channel in pass 1 is not a failure of the file, so the call still returns 0. The
// three sectors before a stay in the configuration as free ones.
TEST(ChannelInterleave, ConflictInTheFirstPassDropsOnlyThatChannel) {
  Captured c;
  ChannelPlan plan;
  ASSERT_EQ(configure_channels(c.con, {channel(0, {begin_at(src("a", 1), 3)}),
                                       channel(1, {src("b", 4, 2, 0)})},
                               false, plan),
            0);
  // The second sector of b's second unit would be sector 3, which a owns: b's first unit is
  // taken back.
  EXPECT_EQ(entries(plan), ". . . 1");
  EXPECT_TRUE(plan.channels[1].dropped);
  EXPECT_EQ(c.stream.text(),
            "\n------: Overlapped Sector, check Unitsize and Gapsize: 2's sector of Channel "
            "Interleaved DOS Files= b...)\n");
}

// b fills 0 and 1, then needs only sector 2 of its second unit. Sector 3, owned by a, is therefore
// no conflict, unlike with the four sectors of the previous test.
TEST(ChannelInterleave, ShortLastUnitChecksOnlyTheSectorsItReceives) {
  Captured c;
  ChannelPlan plan;
  ASSERT_EQ(configure_channels(c.con, {channel(0, {begin_at(src("a", 1), 3)}),
                                       channel(1, {src("b", 3, 2, 0)})},
                               false, plan),
            0);
  EXPECT_EQ(entries(plan), "2 2 2 1");
  EXPECT_EQ(c.stream.text(), "");
}

// b takes 2 and 4, leaving 5 as its gap before a at 6. Dropping the second channel also takes back
// c, which is why 0 and 1 are free again.
TEST(ChannelInterleave, EndTimeRelativeEndsBeforeThePreviousSource) {
  Captured c;
  ChannelPlan plan;
  // After a timed source and after an untimed one alike.
  ASSERT_EQ(configure_channels(c.con,
                               {channel(0, {begin_at(src("a", 2), 6), before_previous(src("b", 2, 1, 1))}),
                                channel(1, {src("c", 2), before_previous(src("d", 1, 1, 2))})},
                               false, plan),
            0);
  // b (span 3, gap 1) ends a gap before a; c starts at the first free sector, d would need 3
  // sectors before it: it does not fit, and its channel is dropped.
  EXPECT_EQ(entries(plan), ". . 1 . 1 . 1 1");
  EXPECT_TRUE(plan.channels[1].dropped);
  EXPECT_EQ(c.stream.text(),
            "\n------: Over specified File or Extent Space: Channel Interleaved DOS file = d");
  EXPECT_EQ(walk(plan), "- - <1/0 - 1/0> - <1/1 1/1>$");
  // Asserted, because the lines below index into the vector.
  ASSERT_EQ(plan.channels[0].sources.size(), 2u);
  EXPECT_EQ(plan.channels[0].sources[0].source, 1u);  // b is written first
  EXPECT_EQ(plan.channels[0].sources[0].start, 2);
}

// a spans 3 sectors and ends at 5, so it owns 2 and 4. b starts after one more gap, at 6, and does
// not go back to the free sectors 0 and 1.
TEST(ChannelInterleave, UntimedSourceAfterAnEndTimeContinuesBehindIt) {
  Captured c;
  ChannelPlan plan;
  ASSERT_EQ(configure_channels(c.con, {channel(0, {end_at(src("a", 2, 1, 1), 5), src("b", 2, 1, 1)})},
                               false, plan),
            0);
  EXPECT_EQ(entries(plan), ". . 1 . 1 . 1 . 1");
  EXPECT_EQ(c.stream.text(), "");
}

// Pass 1 places a at 6 and 8 before the reallocated channel is looked at. r then steps back by
// unit plus gap, 2 sectors, so the free sector 7 is not tried.
TEST(ChannelInterleave, BackwardReallocationMovesPastOtherChannels) {
  Captured c;
  ChannelPlan plan;
  ASSERT_EQ(configure_channels(c.con, {channel(0, {begin_at(src("a", 2, 1, 1), 6)}),
                                       channel(1, {end_at(src("r", 2, 1, 1), 9)}, true)},
                               false, plan),
            0);
  // r tries 8 (a's), then 6 (a's), then takes 4 and 2.
  EXPECT_EQ(entries(plan), ". . 2 . 2 . 1 . 1");
  EXPECT_EQ(walk(plan), "- - <2/0 - 2/0> - <1/0 - 1/0>$");
}

// Three sectors ending before 4 occupy 1 to 3. Two ending before 2 reach sector 0 exactly, which
// is allowed, while three would need sector -1. In a reallocated channel that fails the whole file
// and empties the plan, where pass 1 would drop only the channel.
TEST(ChannelInterleave, BackwardShortUnitAndAWindowReachingSectorZero) {
  Captured c;
  ChannelPlan plan;
  ASSERT_EQ(configure_channels(c.con, {channel(0, {end_at(src("r", 3, 2, 0), 4)}, true)}, false,
                               plan),
            0);
  EXPECT_EQ(entries(plan), ". 1 1 1");
  ASSERT_EQ(configure_channels(c.con, {channel(0, {end_at(src("r", 2, 2, 0), 2)}, true)}, false,
                               plan),
            0);
  EXPECT_EQ(entries(plan), "1 1");
  EXPECT_EQ(c.stream.text(), "");
  EXPECT_EQ(configure_channels(c.con, {channel(0, {end_at(src("r", 3, 2, 0), 2)}, true)}, false,
                               plan),
            kErrOverSpace);
  EXPECT_TRUE(plan.entries.empty());
  EXPECT_EQ(c.stream.text(),
            "\n------: Over specified File or Extent Space: Channel Interleaved DOS file=r");
}

// The base of a relative end time carries over from one channel to the next: a takes sector 3, and
// b, the first source of its own channel, ends before it at 2.
TEST(ChannelInterleave, BackwardChainAcrossChannels) {
  Captured c;
  ChannelPlan plan;
  ASSERT_EQ(configure_channels(c.con, {channel(0, {end_at(src("a", 1), 4)}, true),
                                       channel(1, {before_previous(src("b", 1))}, true)},
                               false, plan),
            0);
  EXPECT_EQ(entries(plan), ". . 2 1");
}

// The forward chain also crosses channels, so t gets its base from s in the channel before.
TEST(ChannelInterleave, ForwardReallocationFillsTheRoomLeft) {
  Captured c;
  ChannelPlan plan;
  ASSERT_EQ(configure_channels(c.con, {channel(0, {src("a", 3, 1, 1)}),
                                       channel(1, {src("r", 2), src("s", 1)}, true),
                                       channel(2, {after_previous(src("t", 1, 1, 0))}, true)},
                               false, plan),
            0);
  // r takes the free sectors 1 and 3; s continues the chain behind r's last window (4 is a's,
  // so 5); t follows s.
  EXPECT_EQ(entries(plan), "1 2 1 2 1 2 3");
  EXPECT_EQ(walk(plan), "<1/0 <2/0 1/0 2/0> 1/0> <2/1> <3/0>$");
}

// A relocated unit moves past sectors of other channels but not past its own. Backward, a owns 2
// and 3 and b wants 3; forward, a owns 0 and 1 and b wants 1.
TEST(ChannelInterleave, RelocatedUnitMeetingItsOwnChannelFailsTheFile) {
  struct Case {
    const char* name;
    std::vector<ChannelSpec> channels;
  };
  const Case cases[] = {
      {"backward", {channel(0, {end_at(src("a", 2), 4), end_at(src("b", 1), 4)}, true)}},
      {"forward", {channel(0, {src("a", 2), begin_at(src("b", 1), 1)}, true)}},
  };
  for (const Case& k : cases) {
    Captured c;
    ChannelPlan plan;
    EXPECT_EQ(configure_channels(c.con, k.channels, false, plan), kErrChannelOverlap) << k.name;
    EXPECT_EQ(c.stream.text(),
              "\n------: Relocation Channel Overlapped to Same Channel:Channel Interleaved DOS "
              "file=b\n")
        << k.name;
  }
}

// Each file holds a single source, so there is no earlier one to measure from. The console is not
// cleared between the calls, and the final comparison covers both reports in order.
TEST(ChannelInterleave, RelativeTimesWithoutBaseFailTheFile) {
  Captured c;
  ChannelPlan plan;
  EXPECT_EQ(configure_channels(c.con, {channel(0, {before_previous(src("a", 1))}, true)}, false,
                               plan),
            kErrNoBaseEndEnd);
  EXPECT_EQ(configure_channels(c.con, {channel(0, {after_previous(src("b", 1))}, true)}, false,
                               plan),
            kErrNoBaseEndBegin);
  EXPECT_EQ(c.stream.text(),
            "\n------: Not Specifed Base End Time for EndTime{E,F}[-] ):Channel Interleaved DOS "
            "file = a\n"
            "\n------: Not Specifed Base End Time for BeginTime{E,F}[+] ):Channel Interleaved DOS "
            "file = b\n");
}

// a owns 0, 2 and 4 and b owns 1, so the mark falls on sector 4 of the first channel. Padding to 7
// adds 5 and 6 behind it without moving the mark.
TEST(ChannelInterleave, EndOfFileIsOnTheLastOwnedSectorWhicheverChannelOwnsIt) {
  Captured c;
  ChannelPlan plan;
  ASSERT_EQ(configure_channels(c.con, {channel(0, {src("a", 3, 1, 1)}),
                                       channel(1, {src("b", 1, 1, 1)})},
                               false, plan),
            0);
  EXPECT_EQ(entries(plan), "1 2 1 . 1");
  EXPECT_EQ(walk(plan), "<1/0 <2/0> 1/0 - 1/0>$");
  pad_configuration(plan, 7);
  EXPECT_EQ(walk(plan), "<1/0 <2/0> 1/0 - 1/0>$ - -");
}

// The subheader numbers 0 to 255 use the full range of a byte, while the owning index runs to 256
// and needs the wider entry.
TEST(ChannelInterleave, TwoHundredFiftySixChannels) {
  Captured c;
  std::vector<ChannelSpec> channels;
  for (int i = 0; i < 256; ++i) {
    channels.push_back(channel(static_cast<std::uint8_t>(i), {src("x", 1)}));
  }
  ChannelPlan plan;
  ASSERT_EQ(configure_channels(c.con, channels, false, plan), 0);
  ASSERT_EQ(plan.entries.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(plan.entries[static_cast<std::size_t>(i)], i + 1);
  print_channel_pattern(c.con, plan);
  const std::string text = c.stream.text();
  // At 20 entries to a line, 240 opens the thirteenth line, and entry 240 belongs to channel 241.
  EXPECT_NE(text.find("\n0240]241:"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 9), "255:256:\n");
}

// The channel is marked dropped but not counted, because `droppedChannels` covers only those left
// out by pass 1.
TEST(ChannelInterleave, ChannelsWithoutMeasurableSourcesAreLeftOut) {
  Captured c;
  ChannelPlan plan;
  ASSERT_EQ(configure_channels(c.con, {channel(0, {src("gone", 0)}), channel(1, {src("b", 2)})},
                               false, plan),
            0);
  EXPECT_EQ(entries(plan), "2 2");
  EXPECT_TRUE(plan.channels[0].dropped);
  EXPECT_EQ(plan.droppedChannels, 0);
}

// The start 0x7FFFFFFF lies far above the limit of 2^24 entries. Only a's channel loses its place,
// and b is still put at sector 0.
TEST(ChannelInterleave, ConfigurationBeyondItsLimitIsAMemoryReport) {
  Captured c;
  ChannelPlan plan;
  ASSERT_EQ(configure_channels(c.con, {channel(0, {begin_at(src("a", 1), 0x7FFFFFFF)}),
                                       channel(1, {src("b", 1)})},
                               false, plan),
            0);
  EXPECT_EQ(entries(plan), "2");
  EXPECT_EQ(c.stream.text(),
            "\n------: Less Memory for This Program: analizing Channel Interleave files = a ...\n");
}

}  // namespace
}  // namespace kwb
