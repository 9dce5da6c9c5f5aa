/*
 * Tests the byte count against images built by the test helpers, and the length comparison against
 * fixed numbers. plan_of takes a helper disc through the conversions up to the finished CDR100 cue
 * sheet. It then parses that sheet again, because the plan of a write run is the model of the
 * finished sheet.
 */
#include "frontend/imagecheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cuesheet/cuesheet.h"
#include "frontend/writeloop.h"
#include "testsupport/capture.h"
#include "testsupport/discs.h"

namespace zelk {
namespace {

// The disc model that drives the write loop for `d` and an image kind.
DiscPtr plan_of(const zelktest::Disc& d, DataFileKind kind) {
  const std::string toc = zelktest::toc_of(d);
  // One buffer carries the stages in turn, so it has the full capacity and not the TOC's length.
  // The model is parsed out before the build writes over the lines it came from.
  std::vector<std::uint8_t> buffer(kCueBufferSize);
  std::copy(toc.begin(), toc.end(), buffer.begin());
  const std::size_t n = toc_to_cue(buffer.data(), toc.size(), kCueBufferSize, nullptr);
  const DiscPtr model = cue_parse(buffer.data(), n);
  const std::size_t length = cue_build_cdr100(*model, buffer.data(), kCueBufferSize, nullptr);
  EXPECT_EQ(apply_transfer_forms(buffer.data(), length, kind, nullptr), 0);
  return cue_parse(buffer.data(), length);
}

// What the loop reads is the image the test helpers make from the records' definitions.
TEST(ImageCheck, BytesReadAreTheWholeImage) {
  const zelktest::Disc discs[] = {zelktest::data_disc(), zelktest::audio_disc(),
                                  zelktest::mixed_disc()};
  for (const zelktest::Disc& d : discs) {
    EXPECT_EQ(image_bytes_read(*plan_of(d, kKindDsk), kKindDsk, nullptr),
              static_cast<std::int64_t>(zelktest::image_of(d, false).size()));
    // For these kinds the expected size includes the 11392500 skipped bytes, because the count
    // starts from them and not from 0.
    for (DataFileKind kind : {kKindDsc, kKindEmu}) {
      EXPECT_EQ(image_bytes_read(*plan_of(d, kind), kind, nullptr),
                static_cast<std::int64_t>(zelktest::image_of(d, true).size()));
    }
  }
}

TEST(ImageCheck, ShortLongAndExact) {
  // With 1000 bytes needed, 999 and 1001 are the nearest lengths on either side. 5 << 32 is
  // 21474836480, so a length cut to 32 bits would show in the message.
  struct Case {
    std::int64_t size;
    int result;
    std::string out;
  } cases[] = {
      {1000, 0, ""},
      {999, -1,
       "Error:Data file is too short for the cue sheet: d.dsk holds 999 bytes, the cue sheet "
       "needs 1000\n"},
      {0, -1,
       "Error:Data file is too short for the cue sheet: d.dsk holds 0 bytes, the cue sheet needs "
       "1000\n"},
      {1001, 0,
       "Warning:Data file is longer than the cue sheet: bytes 1000 to 1000 of d.dsk (1 bytes) are "
       "not written\n"},
      {std::int64_t{5} << 32, 0,
       "Warning:Data file is longer than the cue sheet: bytes 1000 to 21474836479 of d.dsk "
       "(21474835480 bytes) are not written\n"},
  };
  for (const Case& c : cases) {
    zelktest::Capture out;
    EXPECT_EQ(check_image_length(out.get(), "d.dsk", c.size, 1000), c.result) << c.size;
    EXPECT_EQ(out.text(), c.out) << c.size;
  }
}

TEST(ImageCheck, ModeWithoutASectorSize) {
  DiscPtr plan = plan_of(zelktest::data_disc(), kKindDsk);
  // The form is changed after parsing, since plan_of expects its own conversion to succeed. 1 lies
  // between CD-DA (0) and the data modes (2 to 5) and has no sector size.
  plan->tracks[0].indexes[0].form = 1;
  zelktest::Capture err;
  EXPECT_EQ(image_bytes_read(*plan, kKindDsk, err.get()), -1);
  EXPECT_EQ(err.text(), "Unknown data mode [01]\n");
}

}  // namespace
}  // namespace zelk
