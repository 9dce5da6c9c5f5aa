/*
 * Builds small MPEG-1 video streams in memory, runs the check over them and compares the console
 * text, the stamp records and the VideoCheckInfo. Most cases go from video_stream through check()
 * into a Checked, whose stamps form a flat list of three integers per picture (offset, decoding
 * time, presentation time) closed by -1, 0, 0, so picture i starts at index 3 * i. picture_offsets
 * supplies an independent list of start codes to compare with. The scanner, picture_time and the
 * open failures are driven directly, without check().
 */
#include "mpeg/video_check.h"

#include <gtest/gtest.h>

#include "mpeg/memory_reader.h"
#include "mpeg/mpeg_testing.h"
#include "mpeg/start_code.h"
#include "testing/testutil.h"

namespace kwb {
namespace {

using namespace mpeg_testing;

using Checked = mpeg_testing::Checked<VideoCheckInfo>;

// Expects stamp number 1 again on each call, so a case can check several streams in a row. The
// defaults of 0 leave the read size unrestricted and cause no read error.
Checked check(const Bytes& stream, long scriptRate, std::size_t chunk = 0,
              std::size_t errorAfter = 0) {
  Checked c = run_check<VideoCheckInfo>(check_mpeg_video_stream, stream, scriptRate, "", chunk,
                                        errorAfter);
  EXPECT_EQ(c.stampName, "v1.tsf");
  return c;
}

// Offsets of the picture start codes of a stream.
std::vector<std::int32_t> picture_offsets(const Bytes& s) {
  std::vector<std::int32_t> out;
  // Written as i + 3 < size, the bound cannot wrap below zero for a stream shorter than four
  // bytes.
  for (std::size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0) {
      out.push_back(static_cast<std::int32_t>(i));
    }
  }
  return out;
}

TEST(VideoCheck, TimesFollowDecodingOrderAndTemporalReferenceFromTheFirstIPicture) {
  // 25 Hz; I(2) B(0) B(1) P(5) B(3) B(4) in stream order.
  const Bytes s = video_stream(3, 2875, 20, 7200, {{{2, 1}, {0, 3}, {1, 3}, {5, 2}, {3, 3}, {4, 3}}},
                               300);
  const Checked c = check(s, 1150000);
  EXPECT_EQ(c.result, 1);
  // The header's bit rate field is 2875 and counts units of 400 bit/s: 2875 * 400 = 1150000.
  EXPECT_EQ(c.console,
            "Mpeg video stream check start\n"
            "   picture_rate = 25\n"
            "   bit_rate = 1150000  [in script = 1150000]\n"
            "Mpeg video stream check end\n\n");
  const std::vector<std::int32_t> at = picture_offsets(s);
  ASSERT_EQ(at.size(), 6u);
  // One period at 25 Hz is 90000 / 25 = 3600 ticks, and decoding times count pictures in stream
  // order.
  const std::int32_t dts[] = {0, 3600, 7200, 10800, 14400, 18000};
  const std::int32_t pts[] = {10800, 3600, 7200, 21600, 14400, 18000};
  std::vector<std::int32_t> want;
  for (int i = 0; i < 6; ++i) want.insert(want.end(), {at[i], dts[i], pts[i]});
  want.insert(want.end(), {-1, 0, 0});
  EXPECT_EQ(c.stamps, want);
  EXPECT_EQ(c.info.vbvBufferSize, 20);
  EXPECT_EQ(c.info.firstVbvDelay, 7200);
  EXPECT_EQ(c.info.pictures, 6);
}

TEST(VideoCheck, BaseMovesToTheFirstIPictureOfEachGroup) {
  // 29.97 Hz, two closed groups I P P: the second group's base is picture 3.
  const Bytes s = video_stream(4, 2875, 20, 100, {{{0, 1}, {1, 2}, {2, 2}}, {{0, 1}, {1, 2}}}, 50);
  const Checked c = check(s, 1150000);
  ASSERT_EQ(c.stamps.size(), 18u);
  // The fourth picture has temporal reference 0 again, but counts from its group's base: (3 + 0 +
  // 1) * 3003 = 12012. Without the base it would fall back to 3003.
  const std::int32_t pts[] = {3003, 6006, 9009, 12012, 15015};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(c.stamps[3 * i + 1], 3003 * i);
    EXPECT_EQ(c.stamps[3 * i + 2], pts[i]);
  }
}

TEST(VideoCheck, PictureTimesOfEveryRate) {
  // Four periods of 3753.75 ticks are exactly 15015. A period rounded down before multiplying
  // would give 15012, so the division has to come last.
  EXPECT_EQ(picture_time(1, 4), 15015);
  EXPECT_EQ(picture_time(2, 3), 11250);
  EXPECT_EQ(picture_time(3, 3), 10800);
  EXPECT_EQ(picture_time(4, 3), 9009);
  EXPECT_EQ(picture_time(5, 3), 9000);
  EXPECT_EQ(picture_time(6, 3), 5400);
  // Three periods of 1501.5 ticks are 4504.5, and the fraction is dropped.
  EXPECT_EQ(picture_time(7, 3), 4504);
  EXPECT_EQ(picture_time(8, 3), 4500);
}

TEST(VideoCheck, StartCodesAcrossBlocksAndShortReadsAreFound) {
  // Bodies sized so that codes straddle the scanner's blocks; reads of 1, 7 and 4096 bytes.
  std::vector<VideoPicture> group;
  for (int i = 0; i < 40; ++i) group.push_back({i, i == 0 ? 1 : 2});
  const Bytes s = video_stream(4, 2875, 20, 100, {group}, StartCodeScanner::kBlock / 7 - 5);
  const Checked whole = check(s, 0);
  EXPECT_EQ(whole.result, 1);
  EXPECT_EQ(whole.info.pictures, 40);
  const std::vector<std::int32_t> at = picture_offsets(s);
  for (std::size_t i = 0; i < at.size(); ++i) EXPECT_EQ(whole.stamps[3 * i], at[i]);
  // The stamps must not depend on how many bytes a read returns; the unrestricted run is the
  // reference.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    EXPECT_EQ(check(s, 0, chunk).stamps, whole.stamps) << chunk;
  }
}

TEST(VideoCheck, ScannerSeesEveryCodeAtEveryBlockBoundary) {
  // A code at each offset around a block end.
  for (std::size_t at = StartCodeScanner::kBlock - 5; at <= StartCodeScanner::kBlock + 2; ++at) {
    // The filler 0xAA is neither 0 nor 1, so it cannot form or extend a start code prefix by
    // accident.
    Bytes s(StartCodeScanner::kBlock * 2, 0xAA);
    s[at] = 0;
    s[at + 1] = 0;
    s[at + 2] = 1;
    s[at + 3] = 0xB8;
    MemoryReader r(s.data(), s.size());
    StartCodeScanner scan(r);
    std::int64_t offset = 0;
    std::uint8_t code = 0;
    ASSERT_EQ(scan.next(offset, code), 1) << at;
    EXPECT_EQ(offset, static_cast<std::int64_t>(at));
    EXPECT_EQ(code, 0xB8);
    // A second call must find nothing: a code lying across the block end may not be reported once
    // for each block.
    EXPECT_EQ(scan.next(offset, code), 0);
  }
}

// Without the end code a stream ends with its file: its pictures are stamped, and the
// multiplexer is told to put the code behind it; cut inside the last picture's header, the
// pictures before it are the stream. A stream without a picture is still refused.
TEST(VideoCheck, StreamWithoutEndCodeEndsWithItsFile) {
  const Bytes s = video_stream(3, 2875, 20, 100, {{{0, 1}, {1, 2}}}, 40, true);
  const Checked c = check(s, 1150000);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.console,
            "Mpeg video stream check start\n"
            "   picture_rate = 25\n"
            "   bit_rate = 1150000  [in script = 1150000]\n"
            "   file end. no sequence end code: the stream ends with the file, 00 00 01 B7 "
            "added.\n"
            "Mpeg video stream check end\n\n");
  EXPECT_TRUE(c.info.endCodeAdded);
  EXPECT_EQ(c.info.pictures, 2);
  // Two pictures and the closing record, three integers each; index 6 is therefore where the
  // closing record starts.
  ASSERT_EQ(c.stamps.size(), 9u);
  EXPECT_EQ(c.stamps[6], -1);

  const Bytes cut = video_stream(3, 2875, 20, 100, {{{0, 1}, {1, 2}, {2, 3}}}, 40, true);
  // The last picture's start code and two bytes of its header.
  std::size_t last = cut.size();
  while (!(cut[last - 4] == 0 && cut[last - 3] == 0 && cut[last - 2] == 1 && cut[last - 1] == 0)) --last;
  // Here `last` is the index just behind the final picture start code. Two more bytes hold the
  // temporal reference and the picture type but only the beginning of vbv_delay, so the third
  // picture is not counted.
  const Checked c2 = check(Bytes(cut.begin(), cut.begin() + static_cast<long>(last) + 2), 1150000);
  EXPECT_EQ(c2.result, 1);
  EXPECT_TRUE(c2.info.endCodeAdded);
  EXPECT_EQ(c2.info.pictures, 2);

  // Twelve bytes are the start code and the fixed fields of the sequence header, with no picture
  // behind them.
  const Bytes header(s.begin(), s.begin() + 12);
  const Checked none = check(header, 1150000);
  EXPECT_EQ(none.result, 0);
  EXPECT_FALSE(none.info.endCodeAdded);
  EXPECT_NE(none.console.find("   file end. no sequence end code.\n"), std::string::npos);
}

TEST(VideoCheck, ReadErrorEndsTheCheck) {
  const Bytes s = video_stream(3, 2875, 20, 100, {{{0, 1}, {1, 2}}}, 4000);
  // The error comes after 3000 bytes, inside the 4000-byte body of the first picture. It must not
  // be taken for a file end, which would let the stream pass.
  const Checked c = check(s, 1150000, 0, 3000);
  EXPECT_EQ(c.result, 0);
  EXPECT_NE(c.console.find("   file read error.\n"), std::string::npos);
}

TEST(VideoCheck, PictureRateCodesWithoutAPeriodAreRefused) {
  // The rate field has four bits; these values lie on both sides of the range 1 to 8, with 15 as
  // its maximum.
  for (int code : {0, 9, 15}) {
    const Bytes s = video_stream(code, 2875, 20, 100, {{{0, 1}}}, 40);
    const Checked c = check(s, 1150000);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.console, "Mpeg video stream check start\n"
                         "   bit_rate = 1150000  [in script = 1150000]\n"
                         "   picture_rate code " + std::to_string(code) +
                             " has no frame period\n");
    EXPECT_EQ(c.stamps, (std::vector<std::int32_t>{-1, 0, 0}));
  }
}

// Streams outside MPEG-1 video that the multiplex cannot hold end the check with their line:
// a sequence extension (MPEG-2), a repeated sequence header of another size or rate, no
// picture before the end code. A repeated header of the same size and rate passes.
TEST(VideoCheck, StreamsOutsideMpeg1VideoAreRefused) {
  const Bytes good = video_stream(3, 2875, 20, 100, {{{0, 1}, {1, 2}}}, 40);
  const Bytes header(good.begin(), good.begin() + 12);
  const Bytes body(good.begin() + 12, good.end());
  auto with = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  Bytes otherSize = header;
  // The width is a 12-bit field whose upper eight bits are this byte: 0x140 is 320.
  otherSize[4] = 0x14;  // 320 pixels wide
  Bytes otherRate = header;
  // The low half of byte 7 is the picture rate code; the high half, the aspect ratio, is kept so
  // that only the rate differs (3 becomes 4).
  otherRate[7] = static_cast<std::uint8_t>((otherRate[7] & 0xF0) | 4);
  // The end code would stop the scan before it reached the second sequence header.
  const Bytes firstHalf(body.begin(), body.end() - 4);  // without the end code
  struct Case {
    const char* what;
    Bytes stream;
    int result;
    const char* line;
  } cases[] = {
      {"sequence extension", with(with(header, {0, 0, 1, 0xB5, 0x14, 0x8A, 0, 1, 0, 0}), body), 0,
       "   MPEG-2 video (sequence extension): MPEG-1 video only\n"},
      {"other size", with(with(header, firstHalf), with(otherSize, body)), 0,
       "   picture size or rate changed at byte "},
      {"other rate", with(with(header, firstHalf), with(otherRate, body)), 0,
       "   picture size or rate changed at byte "},
      {"no picture", with(header, {0, 0, 1, 0xB7}), 0,
       "   no picture before the sequence end code\n"},
      {"same header again", with(with(header, firstHalf), with(header, body)), 1,
       "Mpeg video stream check end\n"},
  };
  for (const Case& c : cases) {
    const Checked r = check(c.stream, 1150000);
    EXPECT_EQ(r.result, c.result) << c.what << "\n" << r.console;
    EXPECT_NE(r.console.find(c.line), std::string::npos) << c.what << "\n" << r.console;
    ASSERT_GE(r.stamps.size(), 3u) << c.what;
    EXPECT_EQ(r.stamps[r.stamps.size() - 3], -1) << c.what;  // the closing record
  }
}

TEST(VideoCheck, OpenFailurePrintsItsLine) {
  testutil::MemoryStream text;
  Console con;
  con.out = text.get();
  MemoryStore store;
  StampNamer namer;
  std::string stampName;
  EXPECT_EQ(check_mpeg_video_stream(con, store, namer, "NO.M1V", 1, stampName, nullptr), 0);
  // The stream can now be opened, so the failure moves on to the stamp file. Its name is still
  // v1.tsf: the first failed call used up no number.
  store.files["V.M1V"] = video_stream(3, 2875, 20, 100, {{{0, 1}}}, 40);
  namer.directory = "?";
  EXPECT_EQ(check_mpeg_video_stream(con, store, namer, "V.M1V", 1, stampName, nullptr), 0);
  std::fflush(con.out);
  EXPECT_EQ(text.text(),
            "Mpeg video stream check start\n"
            "   open error:mpeg video stream = NO.M1V\n"
            "Mpeg video stream check start\n"
            "   open error:mpeg audio stamp file = ?v1.tsf\n");
}

}  // namespace
}  // namespace kwb
