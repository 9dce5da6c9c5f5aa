/*
 * Checks the finished CDR100 sheet byte for byte, along with its length, its messages and its
 * behaviour at the edge of the buffer. Most cases put intermediate lines together with the test
 * support helpers and hand them to `build`, which runs `cue_parse` and then `cue_build_cdr100`, so
 * a change in either step can fail them. The two validity checks are also called on hand-filled
 * records, because the parser stores malformed characters and leaves it to these checks to keep
 * them out of the sheet.
 */
#include "cuesheet/cdr100_cue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/capture.h"
#include "cuesheet/lines.h"
#include "testsupport/tocfile.h"

namespace zelk {
namespace {

using zelktest::bytes;
using zelktest::Bytes;

struct Built {
  std::size_t length;
  Bytes sheet;  // the whole buffer
  std::string messages;
};

// Builds the CDR100 cue sheet of the disc parsed from intermediate cue sheet lines.
Built build(const Bytes& intermediate, std::size_t capacity = kCueBufferSize) {
  const DiscPtr d =
      cue_parse(reinterpret_cast<const std::uint8_t*>(intermediate.data()), intermediate.size());
  EXPECT_TRUE(d);
  // The extra byte also keeps the vector non-empty at capacity 0, so `data()` is not null there
  // and the case cannot turn into the missing-buffer failure, which prints a message. The 0xEE
  // fill tells an uncleared byte from a zero.
  std::vector<std::uint8_t> buffer(capacity + 1, 0xEE);  // one byte beyond, never touched
  zelktest::Capture messages;
  const std::size_t n = cue_build_cdr100(*d, buffer.data(), capacity, messages.get());
  EXPECT_EQ(buffer[capacity], 0xEE);
  return {n, Bytes(buffer.begin(), buffer.end() - 1), messages.text()};
}

const Bytes kCatalogLine = zelktest::catalog({0x49, 0x01, 0x23, 0x45, 0x67, 0x89, 0x40});
const Bytes kCatalogPair = bytes({0x02, '4', '9', '0', '1', '2', '3', '4',  //
                                  0x02, '5', '6', '7', '8', '9', '4', 0x00});

TEST(CueBuildCdr100, CatalogAndOneAudioTrack) {
  const Built b = build(kCatalogLine + zelktest::lead_in(0x01, 0x01, 0x00) +
                        zelktest::position(0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00) +
                        zelktest::position(0x01, 0x01, 0x01, 0x01, 0x00, 0x02, 0x00) +
                        zelktest::lead_out(0x01, 0x01, 0x04, 0x00, 0x00));
  const Bytes expected = kCatalogPair + bytes({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                                               0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                                               0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,  //
                                               0x01, 0xAA, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00});
  EXPECT_EQ(b.length, 48u);
  EXPECT_EQ(b.sheet.substr(0, 48), expected);
  EXPECT_EQ(b.sheet.substr(48), Bytes(kCueBufferSize - 48, '\0'));  // cleared to the capacity
  EXPECT_EQ(b.messages, "");
}

// The only index given starts at 00:02:00, so the added index 0 line carries 00:02:00 too.
// Comparing exactly `length` bytes also checks the count, since any length but 32 makes the
// strings differ.
TEST(CueBuildCdr100, TrackWithoutIndexZeroGetsAZeroLengthPregap) {
  const Built b = build(zelktest::lead_in(0x01, 0x01, 0x00) +
                        zelktest::position(0x01, 0x01, 0x01, 0x01, 0x00, 0x02, 0x00) +
                        zelktest::lead_out(0x01, 0x01, 0x04, 0x00, 0x00));
  EXPECT_EQ(b.sheet.substr(0, b.length), bytes({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                                                0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,  //
                                                0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,  //
                                                0x01, 0xAA, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00}));
}

// Each case uses one form for lead-in, track and lead-out, so all three lines must show the same
// mode. Code 0x27 depends on the disc type: 0x10 gives mode 4, while 0x20 gives 5 just as 0x00
// does.
TEST(CueBuildCdr100, ModeBytes) {
  struct Case {
    int discType;
    int form;
    int mode;
  } cases[] = {{0x00, 0x01, 0}, {0x00, 0x14, 2}, {0x00, 0x1B, 3},
               {0x10, 0x27, 4}, {0x20, 0x27, 5}, {0x00, 0x27, 5}};
  for (const Case& c : cases) {
    const Built b = build(zelktest::lead_in(0x41, c.form, c.discType) +
                          zelktest::position(0x41, 0x01, 0x00, c.form, 0x00, 0x00, 0x00) +
                          zelktest::lead_out(0x41, c.form, 0x01, 0x00, 0x00));
    ASSERT_EQ(b.length, 24u);
    // The disc type steers the mode but is not copied: byte 6 of the lead-in stays 0 even for
    // 0x10.
    EXPECT_EQ(b.sheet.substr(0, 24), bytes({0x41, 0x00, 0x00, c.mode, 0x00, 0x00, 0x00, 0x00,  //
                                            0x41, 0x01, 0x00, c.mode, 0x00, 0x00, 0x00, 0x00,  //
                                            0x41, 0xAA, 0x01, c.mode, 0x00, 0x01, 0x00, 0x00}))
        << c.form << " " << c.discType;
  }
}

// The two tracks differ in their first index. With index 1 first, the refused form would also go
// into the added index 0 line, yet the message must appear once, so the build has to stop at the
// first refusal.
TEST(CueBuildCdr100, RefusedTrackFormStopsTheSheet) {
  for (const Bytes& track : {zelktest::position(0x01, 0x01, 0x00, 0x0B, 0x00, 0x00, 0x00),
                             zelktest::position(0x01, 0x01, 0x01, 0x0B, 0x00, 0x02, 0x00)}) {
    const Built b = build(zelktest::lead_in(0x01, 0x01, 0) + track +
                          zelktest::lead_out(0x01, 0x01, 0x04, 0x00, 0x00));
    EXPECT_EQ(b.length, 0u);
    EXPECT_EQ(b.messages, "Bad data form [0b]\n");
  }
  // On the lead-in and lead-out the refusal is ignored: mode 0.
  const Built b = build(zelktest::lead_in(0x01, 0x0B, 0) +
                        zelktest::position(0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00) +
                        zelktest::lead_out(0x01, 0x0B, 0x04, 0x00, 0x00));
  EXPECT_EQ(b.length, 24u);
  EXPECT_EQ(b.messages, "");
}

// Calls the builder directly because `build` always passes a buffer. The capacity is ample, so the
// 0 cannot come from a lack of room.
TEST(CueBuildCdr100, NoBufferIsAFailureOnTheMessagesChannel) {
  const Bytes sheet = zelktest::lead_in(0x01, 0x01, 0) +
                      zelktest::position(0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00) +
                      zelktest::lead_out(0x01, 0x01, 0x04, 0x00, 0x00);
  const DiscPtr d = cue_parse(reinterpret_cast<const std::uint8_t*>(sheet.data()), sheet.size());
  ASSERT_TRUE(d);
  zelktest::Capture messages;
  EXPECT_EQ(cue_build_cdr100(*d, nullptr, kCueBufferSize, messages.get()), 0u);
  EXPECT_EQ(messages.text(), "cuesheet: cue_build_cdr100: no cue sheet buffer\n");
}

TEST(CueBuildCdr100, IsrcPairAndIndexNumbers) {
  // Bytes 12 to 15 hold 9400001 as packed digits, the last low nibble being unused. The line
  // follows the position lines of track 12 because the parser attaches an ISRC only to a track it
  // already knows.
  const Bytes isrc =
      bytes({0x03, 0x12, 0x00, 'J', 'P', 'A', 'B', 'C', 0, 0, 0, 0, 0x94, 0x00, 0x00, 0x10});
  const Built b = build(zelktest::lead_in(0x01, 0x01, 0) +
                        zelktest::position(0x01, 0x12, 0x00, 0x01, 0x00, 0x00, 0x00) +
                        zelktest::position(0x01, 0x12, 0x01, 0x01, 0x00, 0x02, 0x00) +
                        zelktest::position(0x01, 0x12, 0x12, 0x01, 0x01, 0x02, 0x03) + isrc +
                        zelktest::lead_out(0x01, 0x01, 0x04, 0x00, 0x00));
  // The ISRC comes after the index lines in the input, but its pair is written in front of them,
  // split after six characters into JPABC9 and 400001. The track byte stays BCD while the index
  // byte turns binary.
  EXPECT_EQ(b.sheet.substr(0, b.length),
            bytes({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                   0x03, 0x12, 'J',  'P',  'A',  'B',  'C',  '9',   //
                   0x03, 0x12, '4',  '0',  '0',  '0',  '0',  '1',   //
                   0x01, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                   0x01, 0x12, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,  //
                   0x01, 0x12, 0x0C, 0x00, 0x00, 0x01, 0x02, 0x03,  // index 12 as 0x0C
                   0x01, 0xAA, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00}));
}

// The colon is the character right after '9', so it tests the upper edge of the digit range. It is
// also what the parser makes of a nibble of 10.
TEST(IsrcAndCatalogValidity, OnlyWellFormedOnesAreWritten) {
  Track t{};
  t.isrcValid = 1;
  struct Case {
    const char* isrc;
    bool valid;
  } cases[] = {{"JPABC9400001", true},  {"012349400001", true},  {"JPAbC9400001", false},
               {"JPABC94000A1", false}, {"JPAB:9400001", false}, {"JPABC940000:", false}};
  for (const Case& c : cases) {
    std::copy(c.isrc, c.isrc + 13, t.isrc);
    EXPECT_EQ(isrc_is_valid(t), c.valid) << c.isrc;
  }
  t.isrcValid = 0;
  std::copy("JPABC9400001", "JPABC9400001" + 13, t.isrc);
  EXPECT_FALSE(isrc_is_valid(t));

  Disc d{};
  d.catalogValid = 1;
  std::copy("4901234567894", "4901234567894" + 14, d.catalog);
  EXPECT_TRUE(catalog_is_valid(d));
  d.catalog[12] = ':';
  EXPECT_FALSE(catalog_is_valid(d));
  d.catalog[12] = '4';
  d.catalogValid = 0;
  EXPECT_FALSE(catalog_is_valid(d));

  // A catalog line with a nibble above 9 gives no catalog pair.
  const Built b = build(zelktest::catalog({0x49, 0x01, 0x23, 0x45, 0x67, 0x89, 0xA0}) +
                        zelktest::position(0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00));
  // The input has neither lead-in nor lead-out, yet both are written from the disc's default
  // fields: 8 + 8 + 8 = 24 bytes.
  EXPECT_EQ(b.length, 24u);
  EXPECT_EQ(b.sheet[0], 0x01);
}

// The capacities lie at and just below the ends of the pieces, at 16, 24, 40 and 48 bytes, so each
// piece in turn is the first one without room. The track takes 16 bytes because its missing index
// 0 line is added.
TEST(CueBuildCdr100, SheetThatDoesNotFitGivesZeroSilently) {
  const Bytes lines = kCatalogLine + zelktest::lead_in(0x01, 0x01, 0) +
                      zelktest::position(0x01, 0x01, 0x01, 0x01, 0x00, 0x02, 0x00) +
                      zelktest::lead_out(0x01, 0x01, 0x04, 0x00, 0x00);
  // Needs 16 + 8 + 16 + 8 = 48 bytes.
  for (std::size_t capacity : {0u, 8u, 15u, 16u, 23u, 24u, 39u, 40u, 47u}) {
    const Built b = build(lines, capacity);
    EXPECT_EQ(b.length, 0u) << capacity;
    EXPECT_EQ(b.messages, "") << capacity;
  }
  EXPECT_EQ(build(lines, 48).length, 48u);

  // Without a catalog a capacity of 16 holds the lead-in but not the first track.
  const Built noCatalog = build(zelktest::lead_in(0x01, 0x01, 0) +
                                    zelktest::position(0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00) +
                                    zelktest::position(0x01, 0x01, 0x01, 0x01, 0x00, 0x02, 0x00),
                                16);
  // The lead-in and the index 0 line fill the 16 bytes and index 1 finds no room. The result is 0,
  // not the length of the part that fitted.
  EXPECT_EQ(noCatalog.length, 0u);
}

}  // namespace
}  // namespace zelk
