/*
 * Runs the audio check on small built streams and compares its result, console text and stamp
 * words exactly. Most cases go through check(), which runs the stream entry point, and
 * stamps_of(), which builds the expected words. The cases cover frame lengths and times, refusals
 * in the first frame, changes in later frames and trailing bytes. The last ones use the stores
 * directly, to test open failures and the choice of a stamp file name that is still free.
 */
#include "mpeg/audio_check.h"

#include <gtest/gtest.h>

#include "mpeg/mpeg_testing.h"
#include "testing/testutil.h"

namespace kwb {
namespace {

using namespace mpeg_testing;

using Checked = mpeg_testing::Checked<AudioCheckInfo>;

// Also asserts the stamp name for each stream it is given, so refused and empty streams are shown
// to get a stamp file too. A `chunk` other than 0 is used to make the reads short.
Checked check(const Bytes& stream, long scriptRate, std::size_t chunk = 0) {
  Checked c = run_check<AudioCheckInfo>(check_mpeg_audio_stream, stream, scriptRate, "D/", chunk);
  EXPECT_EQ(c.stampName, "D/a1.tsf");
  return c;
}

// Expected stamp words: a record per frame start, the stop record, the terminator.
std::vector<std::int32_t> stamps_of(const std::vector<std::pair<std::int32_t, std::int32_t>>& r) {
  // The last pair in `r` is the stop record, so a stream of n stamped frames needs n + 1 pairs.
  // Each time is written twice, and the single -1 is the terminator.
  std::vector<std::int32_t> w;
  for (const auto& [offset, time] : r) {
    w.push_back(offset);
    w.push_back(time);
    w.push_back(time);
  }
  w.push_back(-1);
  return w;
}

TEST(AudioCheck, Layer2At44100StepsBy2351Or2352AndFramesOf731Or732) {
  // 224 kbit/s at 44.1 kHz: 144000 * 224 / 44100 = 731.4: 731 bytes, 732 with padding.
  const Bytes s = layer2_stream(5, 11, 0, 2);
  // The second and fourth frames are padded, so the offsets grow by 731, 732, 731, 732 and 731.
  // The fifth time is 11755, the floor of 11755.1.
  const Checked c = check(s, 224000);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.console,
            "Mpeg Audio stream check start\n"
            "   layer II bitrate 224 fs 44100 mode stereo ch 2\n"
            "Mpeg Audio stream check end\n\n");
  // Times: floor(1152 * 90000 * n / 44100).
  EXPECT_EQ(c.stamps, stamps_of({{0, 0}, {731, 2351}, {1463, 4702}, {2194, 7053},
                                 {2926, 9404}, {3657, 11755}}));
  EXPECT_EQ(c.info.frames, 5);
}

// A stream that ends inside its first frame holds nothing to multiplex: refused, where one
// whole frame and a cut second one pass as before.
TEST(AudioCheck, AStreamWithoutOneWholeFrameIsRefused) {
  const Bytes s = layer2_stream(2, 11, 0, 0);
  // 4 bytes are a bare header and 730 are one byte less than the frame, so the two cuts mark both
  // ends of the refused range.
  for (const std::size_t cut : {std::size_t{4}, std::size_t{730}}) {
    const Checked c = check(Bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(cut)),
                            224000);
    EXPECT_EQ(c.result, 0) << cut;
    EXPECT_NE(c.console.find("   first frame cut short: " + std::to_string(cut) +
                             " of 731 bytes\n"),
              std::string::npos)
        << c.console;
  }
  // The second frame has its header and nothing more. Its skip runs past the end, but the first
  // frame was whole, so the stream passes.
  const Checked c = check(Bytes(s.begin(), s.begin() + 731 + 4), 224000);
  EXPECT_EQ(c.result, 1) << c.console;
}

TEST(AudioCheck, Layer2At48000HasFramesOf672AndSteps2160) {
  const Bytes s = layer2_stream(3, 11, 1, 1);  // padding set: no remainder, so no extra byte
  const Checked c = check(s, 224000);
  EXPECT_EQ(c.result, 1);
  // 1152 samples at 48 kHz are exactly 2160 ticks, so no rounding shows in these times.
  EXPECT_EQ(c.stamps, stamps_of({{0, 0}, {672, 2160}, {1344, 4320}, {2016, 6480}}));
}

TEST(AudioCheck, ScriptRateOtherThanTheStreamsStopsAtTheSecondFrame) {
  const Bytes s = layer2_stream(4, 10, 0, 0);  // 192 kbit/s: 626 bytes
  const Checked c = check(s, 224000);
  // The first frame is accepted and its own rate printed, because the comparison with the script
  // takes effect from the second frame.
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.console,
            "Mpeg Audio stream check start\n"
            "   layer II bitrate 192 fs 44100 mode stereo ch 2\n"
            "   Frame parameters changed in this frame\n"
            "Mpeg Audio stream check end\n\n");
  // One frame at 0, then the stop record at 626, where the refused second frame begins.
  EXPECT_EQ(c.stamps, stamps_of({{0, 0}, {626, 2351}}));
}

// Both parts have the same layer and bit rate index, and the script rate fits them, so the
// sampling frequency alone triggers the stop.
TEST(AudioCheck, ChangedParametersInALaterFrameStop) {
  Bytes s = layer2_stream(2, 11, 0, 0);
  const Bytes other = layer2_stream(1, 11, 1, 0);  // 48 kHz
  s.insert(s.end(), other.begin(), other.end());
  const Checked c = check(s, 224000);
  EXPECT_EQ(c.result, 0);
  // The 48 kHz frame begins at 1462; that offset appears as the stop record and not as a third
  // frame.
  EXPECT_EQ(c.stamps, stamps_of({{0, 0}, {731, 2351}, {1462, 4702}}));
}

// Bit rate index 9 and sampling index 0 have table values, so the parameter line comes out before
// the missing frame length refuses the stream.
TEST(AudioCheck, Layer3PrintsItsParametersAndIsRefused) {
  const Bytes s = audio_frame(3, 9, 0, 0, 1, 417);
  const Checked c = check(s, 128000);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.console,
            "Mpeg Audio stream check start\n"
            "   layer III bitrate 128 fs 44100 mode j-stereo ch 2\n"
            "   Illegal MPEG Audio layer\n"
            "Mpeg Audio stream check end\n\n");
  // No frame was stamped, so the sole record is the stop record at offset 0.
  EXPECT_EQ(c.stamps, stamps_of({{0, 0}}));
}

TEST(AudioCheck, Layer1FramesAreFourByteSlots) {
  // 384 kbit/s at 48 kHz: 12000 * 384 / 48000 = 96 slots, 384 bytes; single channel.
  EXPECT_EQ(audio_frame_length(1, 12, 1, 0), 384u);
  // Here the division leaves a fraction: 104 slots and one for padding make 420 bytes, which shows
  // that padding counts as four bytes.
  EXPECT_EQ(audio_frame_length(1, 12, 0, 1), (12000u * 384 / 44100 + 1) * 4);
  Bytes s;
  for (int i = 0; i < 3; ++i) {
    const Bytes f = audio_frame(1, 12, 1, 0, 3, 384);
    s.insert(s.end(), f.begin(), f.end());
  }
  const Checked c = check(s, 384000);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.console,
            "Mpeg Audio stream check start\n"
            "   layer I bitrate 384 fs 48000 mode single-ch ch 1\n"
            "Mpeg Audio stream check end\n\n");
  // 384 samples: 720 ticks a frame at 48 kHz.
  EXPECT_EQ(c.stamps, stamps_of({{0, 0}, {384, 720}, {768, 1440}, {1152, 2160}}));
}

TEST(AudioCheck, TrailingBytesAfterGoodFramesGiveTheWarningAndStayAcceptable) {
  Bytes s = layer2_stream(2, 11, 1, 0);
  // Five bytes are enough to fill a four-byte header read, so the walk fails on the sync test and
  // not on the end of the stream.
  s.insert(s.end(), {0x12, 0x34, 0x56, 0x78, 0x9A});
  const Checked c = check(s, 224000);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.console,
            "Mpeg Audio stream check start\n"
            "   layer II bitrate 224 fs 48000 mode stereo ch 2\n"
            "   warning:sync word cannot be located\n"
            "Mpeg Audio stream check end\n\n");
  // The stop record sits at 1344, where the good frames end, so the trailing bytes are left out of
  // the stamped range.
  EXPECT_EQ(c.stamps, stamps_of({{0, 0}, {672, 2160}, {1344, 4320}}));
}

TEST(AudioCheck, HeadersWithoutATableValueAreRefusedBeforeAnythingIsPrintedFromThem) {
  struct Case {
    Bytes stream;
    const char* line;
  };
  // Each stream must give its one line and no parameter line. That shows that the layer, bit rate
  // and sampling frequency are tested before any of them is used as a table index for printing.
  const Case cases[] = {
      {audio_frame(2, 0, 0, 0, 0, 700), "   Illegal MPEG Audio bit rate index 0\n"},
      {audio_frame(2, 15, 0, 0, 0, 700), "   Illegal MPEG Audio bit rate index 15\n"},
      {audio_frame(2, 11, 3, 0, 0, 700), "   Illegal MPEG Audio sampling frequency index 3\n"},
      {audio_frame(4, 11, 0, 0, 0, 700), "   Illegal MPEG Audio layer\n"},
      {Bytes{0x12, 0x34, 0x56, 0x78}, "   warning:sync word cannot be located\n"},
  };
  for (const Case& k : cases) {
    const Checked c = check(k.stream, 224000);
    EXPECT_EQ(c.result, 0) << k.line;
    EXPECT_EQ(c.console, std::string("Mpeg Audio stream check start\n") + k.line +
                             "Mpeg Audio stream check end\n\n");
    EXPECT_EQ(c.stamps, stamps_of({{0, 0}}));
  }
  // With no bytes there is no header to complain about: the result is 0 but no warning is printed.
  const Checked empty = check(Bytes{}, 224000);
  EXPECT_EQ(empty.result, 0);
  EXPECT_EQ(empty.console, "Mpeg Audio stream check start\nMpeg Audio stream check end\n\n");
}

// Three bytes at a time is less than one header, so the walk gives the same stamps only if the
// header is put together from several reads.
TEST(AudioCheck, ShortReadsGiveTheSameWalk) {
  const Bytes s = layer2_stream(7, 11, 0, 3);
  EXPECT_EQ(check(s, 224000, 3).stamps, check(s, 224000).stamps);
}

TEST(AudioCheck, OpenFailuresPrintTheirLinesAndLeaveNoStampFile) {
  testutil::MemoryStream text;
  Console con;
  con.out = text.get();
  MemoryStore store;
  StampNamer namer;
  std::string stampName;
  // The stream is opened first, so a missing one fails before a stamp name is chosen. The null
  // `info` must be accepted as well.
  EXPECT_EQ(check_mpeg_audio_stream(con, store, namer, "NONE.MP2", 224000, stampName, nullptr),
            0);
  store.files["A.MP2"] = layer2_stream(1, 11, 0, 0);
  // This directory makes the creation of the stamp file fail, while the stream itself opens.
  namer.directory = "?";
  EXPECT_EQ(check_mpeg_audio_stream(con, store, namer, "A.MP2", 224000, stampName, nullptr), 0);
  std::fflush(con.out);
  EXPECT_EQ(text.text(),
            "   open error:mpeg audio stream = NONE.MP2\n"
            "   open error:mpeg audio stamp file = ?a1.tsf\n");
  // Neither failure may leave a name behind, and the store must still hold just the input.
  EXPECT_EQ(stampName, "");
  EXPECT_EQ(store.files.size(), 1u);
}

// Numbers 1 and 2 are taken, so the namer moves on to 3 and the existing files keep their bytes.
TEST(AudioCheck, StampNamesTakenByFilesThatWereThereArePassedOver) {
  testutil::MemoryStream text;
  Console con;
  con.out = text.get();
  MemoryStore store;
  store.files["A.MP2"] = layer2_stream(1, 11, 0, 0);
  store.files["a1.tsf"] = Bytes{1, 2, 3};
  store.files["a2.tsf"] = Bytes{4};
  StampNamer namer;
  std::string stampName;
  EXPECT_EQ(check_mpeg_audio_stream(con, store, namer, "A.MP2", 224000, stampName, nullptr), 1);
  EXPECT_EQ(stampName, "a3.tsf");
  EXPECT_EQ(store.files["a1.tsf"], (Bytes{1, 2, 3}));
  EXPECT_EQ(store.files["a2.tsf"], (Bytes{4}));
  // The counter stays at the number that was used, not at the next free one.
  EXPECT_EQ(namer.counter, 3);
}

// The same rule on real files: an existing a1.tsf is passed over and not truncated. The new file
// is listed as temporary from its creation, and removing it through the store takes it off that
// list.
TEST(AudioCheck, HostStampFilesAreCreatedExclusively) {
  const std::string dir = testutil::scratch_dir("stamp_exclusive") + "/";
  testutil::write_file(dir + "a1.tsf", "keep");
  TempFiles temps;
  HostStreamStore store(&temps);
  StampNamer namer;
  namer.directory = dir;
  std::string name;
  std::unique_ptr<ByteWriter> out;
  ASSERT_EQ(create_stamp_file(store, namer, 'a', name, out), 0);
  EXPECT_EQ(name, dir + "a2.tsf");
  EXPECT_EQ(out->close(), 0);
  EXPECT_EQ(testutil::read_file(dir + "a1.tsf"), "keep");
  EXPECT_TRUE(testutil::file_exists(dir + "a2.tsf"));
  // Registered as a temporary file of the run until it is removed.
  EXPECT_EQ(temps.paths(), std::vector<std::string>{dir + "a2.tsf"});
  EXPECT_EQ(store.remove(name), 0);
  EXPECT_FALSE(testutil::file_exists(dir + "a2.tsf"));
  EXPECT_TRUE(temps.paths().empty());
}

}  // namespace
}  // namespace kwb
