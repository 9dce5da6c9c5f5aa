/*
 * Checks the byte rules of position lines and the texts of their refusals in two ways. A table
 * passes single lines straight to check_position_values and hands its result on to
 * report_position_values, so that the code and the message of a case are tested together. A second
 * test feeds a whole small TOC to toc_to_cue and shows that a bad line ends the conversion with
 * length 0 and one message.
 */
#include "cuesheet/toc_values.h"

#include <gtest/gtest.h>

#include <string>

#include "cuesheet/lines.h"
#include "cuesheet/toc.h"
#include "testsupport/capture.h"
#include "testsupport/tocfile.h"

namespace zelk {
namespace {

using zelktest::Bytes;

// The pointer looks into `b`, so it holds only while that object lives unchanged.
const std::uint8_t* bytes_of(const Bytes& b) {
  return reinterpret_cast<const std::uint8_t*>(b.data());
}

TEST(TocValues, PositionLines) {
  struct Case {
    Bytes line;
    PositionCheck result;
    const char* message;  // for line number 7
  } cases[] = {
      {zelktest::position(0x01, 0x01, 0x01, 0, 0x00, 0x02, 0x00), kPositionGood, ""},
      {zelktest::position(0x01, 0x99, 0x99, 0, 0x99, 0x59, 0x74), kPositionGood, ""},
      {zelktest::lead_out(0x01, 0, 0x74, 0x00, 0x00), kPositionGood, ""},
      // The lead-in line carries the disc type in its start bytes, and no index.
      {zelktest::bytes({0x01, 0x00, 0xFF, 0, 0, 0xFF, 0x10, 0xFF}), kPositionGood, ""},
      // The lead-out's index byte is not read.
      {zelktest::bytes({0x01, 0xAA, 0xFF, 0, 0, 0x04, 0x00, 0x00}), kPositionGood, ""},
      {zelktest::position(0x01, 0xFF, 0x01, 0, 0x00, 0x02, 0x00), kBadTrackNumber,
       "bad track number [ff] in line 7\n"},
      {zelktest::position(0x01, 0x1A, 0x01, 0, 0x00, 0x02, 0x00), kBadTrackNumber,
       "bad track number [1a] in line 7\n"},
      {zelktest::position(0x01, 0xA0, 0x01, 0, 0x00, 0x02, 0x00), kBadTrackNumber,
       "bad track number [a0] in line 7\n"},
      {zelktest::position(0x01, 0x01, 0x0A, 0, 0x00, 0x02, 0x00), kBadIndexNumber,
       "bad index number [0a] in line 7\n"},
      {zelktest::lead_out(0x01, 0, 0xFF, 0xFF, 0xFF), kBadStartTime,
       "bad start time [ff:ff:ff] in line 7\n"},
      {zelktest::position(0x01, 0x01, 0x01, 0, 0x00, 0x60, 0x00), kBadStartTime,
       "bad start time [00:60:00] in line 7\n"},
      {zelktest::position(0x01, 0x01, 0x01, 0, 0x00, 0x00, 0x75), kBadStartTime,
       "bad start time [00:00:75] in line 7\n"},
      {zelktest::position(0x01, 0x01, 0x01, 0, 0xA0, 0x00, 0x00), kBadStartTime,
       "bad start time [a0:00:00] in line 7\n"},
  };
  for (const Case& c : cases) {
    const PositionCheck result = check_position_values(bytes_of(c.line));
    EXPECT_EQ(result, c.result) << c.message;
    zelktest::Capture cap;
    // The result just returned, not the expected one, selects the message; for kPositionGood
    // nothing may be printed.
    report_position_values(cap.get(), result, bytes_of(c.line), 7);
    EXPECT_EQ(cap.text(), c.message);
  }
}

TEST(TocValues, TheConversionStopsAtTheLine) {
  Bytes toc = zelktest::lead_in(0x01, 0, 0) + zelktest::position(0x01, 0x01, 0x01, 0, 0, 2, 0) +
              zelktest::lead_out(0x01, 0, 0xFF, 0xFF, 0xFF);
  zelktest::Capture cap;
  EXPECT_EQ(toc_to_cue(reinterpret_cast<std::uint8_t*>(toc.data()), toc.size(), kCueBufferSize,
                       cap.get()),
            0u);
  EXPECT_EQ(cap.text(), "bad start time [ff:ff:ff] in line 2\n");
}

}  // namespace
}  // namespace zelk
