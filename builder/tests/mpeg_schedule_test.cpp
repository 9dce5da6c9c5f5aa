// The multiplex schedules and the Video CD conventions, built by the real program from
// streams of Debian's encoders (ffmpeg, mpeg2enc, twolame) and held against tools that know
// nothing of the builder: mplex -f 1 (the sector count of a Video CD multiplex), ffmpeg and
// ffprobe (the stream plays, the start times), vcdimager (the sectors of a Video CD's MPEG
// file), vcdxrip and vcd-info (the disc reads back). The decoder-buffer model runs over our
// system stream and mplex's alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "mpeg/stream_figures_testing.h"
#include "tests/disc_fixture.h"
#include "testing/oracle_tools.h"

namespace kwbtest {
namespace {

constexpr std::size_t kRecord = 2352;
constexpr std::size_t kOutRecord = 2332;
constexpr std::size_t kUser = 2324;

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Makes the elementary streams in `ws`: eight seconds at 25 pictures a second of an ffmpeg
// Video CD stream (1150 kbit/s), an ffmpeg stream of 400 kbit/s, a mpeg2enc -f 1 stream (its
// header says 1152000 bit/s, it needs about 750 kbit/s), and twolame audio at 224 kbit/s.
// ffmpeg's elementary streams end without the sequence end code: it is added. False (the
// failure reported) when a tool fails.
bool make_streams_in(const Workspace& w) {
  const std::string src = "-f lavfi -i testsrc=size=352x288:rate=25:duration=8";
  // Side by side: mpeg2enc takes seconds, the others a fraction of that.
  const std::vector<std::string> commands = {
      "ffmpeg -v error -y " + src +
          " -c:v mpeg1video -b:v 1150k -minrate 1150k -maxrate 1150k -bufsize 327680"
          " -f mpeg1video ff.m1v",
      "ffmpeg -v error -y " + src +
          " -c:v mpeg1video -b:v 400k -minrate 400k -maxrate 400k -bufsize 327680"
          " -f mpeg1video ff400.m1v",
      "ffmpeg -v error -y " + src + " -pix_fmt yuv420p -f yuv4mpegpipe - 2>/dev/null |"
          " mpeg2enc -f 1 -o m2e.m1v >/dev/null 2>&1",
      "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=8 -ac 2 "
      "a44.wav && twolame -b 224 a44.wav a.mp2 >/dev/null 2>&1",
  };
  if (!run_side_by_side(w, commands)) return false;
  for (const char* name : {"ff.m1v", "ff400.m1v"}) {
    w.put(name, w.get(name) + std::string("\x00\x00\x01\xb7", 4));
  }
  return true;
}

// The folder of the streams, made once per test run in the folder CTest names in
// KWB_MPEG_SCHEDULE_STREAMS (once per process without it); empty when they could not be
// made.
const std::string& stream_folder() {
  return shared_made_folder("KWB_MPEG_SCHEDULE_STREAMS", "mpeg-schedule-streams",
                            make_streams_in);
}

std::string disc(const std::string& video, const std::string& rate,
                 const std::string& commands) {
  return "Disc av.img\n"
         "  Session ROMXA\n"
         "    LeadIn MODE1\n"
         "    EndLeadIn\n"
         "    Track MODE1\n"
         "      Volume ISO9660 av.tr0\n"
         "        PrimaryVolume 00:02:16\n"
         "          SystemIdentifier \"CD-RTOS CD-BRIDGE\"\n"
         "          VolumeIdentifier \"SCHEDULE\"\n"
         "        EndPrimaryVolume\n"
         "      EndVolume\n"
         "    EndTrack\n"
         "    Track MODE2\n"
         "      Pregap 150\n"
         "      File AVSEQ01.DAT\n"
         "        SectorRate 75\n"
         "        FileNo 1\n"
         "        MpegMultiplex out.mpg\n" +
         commands +
         "          MpegStream " + video + " VIDEO\n"
         "            BitRate " + rate + "\n"
         "          EndMpegStream\n"
         "          MpegStream a.mp2 AUDIO\n"
         "            BitRate 224000.0\n"
         "          EndMpegStream\n"
         "        EndMpegMultiplex\n"
         "      EndFile\n"
         "    EndTrack\n"
         "    LeadOut MODE2\n"
         "    EndLeadOut\n"
         "  EndSession\n"
         "EndDisc\n";
}

// The packs of the `mpegOut` records (every sector that holds a pack), as a plain stream.
std::string packs_of(const std::string& mpegOut) {
  std::string s;
  for (std::size_t at = 0; at + kOutRecord <= mpegOut.size(); at += kOutRecord) {
    if (mpegOut.compare(at + 8, 4, std::string("\x00\x00\x01\xba", 4)) == 0) {
      s += mpegOut.substr(at + 8, kUser);
    }
  }
  return s;
}

double start_time(const Workspace& ws, const std::string& file, const std::string& select) {
  const auto r = run_tool("ffprobe", {"-v", "error", "-select_streams", select, "-show_entries",
                                      "stream=start_time", "-of", "default=nw=1:nk=1", file},
                          ws.dir);
  return std::atof(r.out.c_str());
}

class MpegSchedule : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_ = std::make_unique<Workspace>("mpeg-schedule-" + std::string(
        ::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  testutil::RunResult build(const std::string& script) {
    const std::string& from = stream_folder();
    EXPECT_FALSE(from.empty()) << "the elementary streams could not be made";
    for (const char* name : {"ff.m1v", "ff400.m1v", "m2e.m1v", "a.mp2"}) {
      const std::string file = from + "/" + name;
      if (!from.empty() && testutil::file_exists(file)) ws_->put(name, testutil::read_file(file));
    }
    ws_->put("disc.scr", script);
    return ws_->kwb({"disc"});
  }
  std::unique_ptr<Workspace> ws_;
};

struct Pair {
  const char* video;
  const char* rate;  // the script's BitRate: the stream header's
};

// The BUFFER schedule keeps both decoder buffers of ffmpeg's and mpeg2enc's Video CD streams
// (the mpeg2enc pair at the 1152000 bit/s of its header, which RATE refuses) free of overflow
// and underflow by the buffer model, as mplex -f 1 does, in a sector count within 2% of
// mplex's; the stream plays and its audio starts with its first picture.
TEST_F(MpegSchedule, BufferScheduleKeepsTheDecoderBuffersInAboutMplexsSectors) {
  KWB_REQUIRE_TOOLS("ffmpeg", "ffprobe", "twolame", "mpeg2enc", "mplex");
  for (const Pair& p : {Pair{"ff.m1v", "1150000.0"}, Pair{"ff400.m1v", "400000.0"},
                        Pair{"m2e.m1v", "1152000.0"}}) {
    SCOPED_TRACE(p.video);
    const auto r = build(disc(p.video, p.rate, "          Schedule BUFFER\n"));
    ASSERT_EQ(r.exitCode, 0) << screen(r);
    EXPECT_FALSE(contains(r.out, "Decoder buffer")) << r.out;
    const std::string ours = packs_of(ws_->get("out.mpg"));
    ws_->put("ours.mpg", ours);
    const Bytes video = bytes_of(ws_->get(p.video)), audio = bytes_of(ws_->get("a.mp2"));
    const auto f = kwb::mpeg_testing::system_stream_figures(bytes_of(ours), video, audio);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.video.overflows + f.video.underflows, 0) << f.video.worstOverflow;
    EXPECT_EQ(f.audio.overflows + f.audio.underflows, 0) << f.audio.worstUnderflow;
    EXPECT_LE(f.video.peakFill, f.video.bufferBytes);
    EXPECT_GE(f.audio.leastMargin, 0);

    ASSERT_EQ(ws_->sh(std::string("mplex -f 1 -o peer.mpg ") + p.video + " a.mp2 >/dev/null 2>&1")
                  .exitCode, 0);
    const std::string peer = ws_->get("peer.mpg");
    const auto g = kwb::mpeg_testing::system_stream_figures(bytes_of(peer), video, audio);
    ASSERT_TRUE(g.ok) << g.error;
    EXPECT_EQ(g.video.overflows + g.video.underflows + g.audio.overflows + g.audio.underflows, 0)
        << "the model finds fault with mplex";
    const double ratio = static_cast<double>(f.packs) / static_cast<double>(g.packs);
    EXPECT_NEAR(ratio, 1.0, 0.02) << f.packs << " packs against mplex's " << g.packs;

    EXPECT_EQ(run_tool("ffmpeg", {"-v", "error", "-err_detect", "explode", "-xerror", "-i",
                                  "ours.mpg", "-f", "null", "-"},
                       ws_->dir).exitCode, 0);
    EXPECT_NEAR(start_time(*ws_, "ours.mpg", "a:0"), start_time(*ws_, "ours.mpg", "v:0"), 0.0005);
  }
}

// The RATE schedule stays as it was, and its planning run names the buffer it overflows: the
// mpeg2enc stream sent at 1150000 bit/s fills the video buffer far beyond its 47104 bytes.
// The line agrees with the model run over the written stream; at the header's 1152000 bit/s
// the pair is refused.
TEST_F(MpegSchedule, RateScheduleReportsTheBufferItOverflows) {
  KWB_REQUIRE_TOOLS("ffmpeg", "twolame", "mpeg2enc");
  auto r = build(disc("m2e.m1v", "1150000.0", ""));
  ASSERT_EQ(r.exitCode, 0) << screen(r);
  const auto f = kwb::mpeg_testing::system_stream_figures(
      bytes_of(packs_of(ws_->get("out.mpg"))), bytes_of(ws_->get("m2e.m1v")),
      bytes_of(ws_->get("a.mp2")));
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_GT(f.video.overflows, 0);
  const std::string line = "   Decoder buffer #0 V: overflow at ";
  ASSERT_TRUE(contains(r.out, line)) << r.out;
  const std::string worst = ", worst " + std::to_string(f.video.worstOverflow) +
                            " bytes above 47104\n";
  EXPECT_TRUE(contains(r.out, worst)) << r.out;
  EXPECT_FALSE(contains(r.out, "Decoder buffer #1")) << r.out;

  r = build(disc("m2e.m1v", "1152000.0", ""));
  EXPECT_TRUE(contains(r.out, "[Mux ERROR] Total-rate Exceed cdrate.")) << r.out;
}

// Sector by sector, with its subheaders, the Video CD file is the file vcdimager -t vcd2
// makes of the same packs (30 empty sectors, the packs with audio and video in channel 1,
// padding in channel 0 with the file number, end-of-record on the end pack, 45 empty sectors,
// end-of-file on the last); vcdxrip rips the packs back from that disc, vcd-info reads it
// without a warning, and the file's XA attributes are Form 2 without the interleaved bit.
TEST_F(MpegSchedule, VideoCdFileIsTheFileVcdimagerWritesOfTheSamePacks) {
  KWB_REQUIRE_TOOLS("ffmpeg", "twolame", "vcdimager", "vcdxrip", "vcd-info");
  const auto r = build(disc("ff.m1v", "1150000.0", "          Schedule BUFFER\n          VideoCD\n"));
  ASSERT_EQ(r.exitCode, 0) << screen(r);
  const std::string image = ws_->get("av.img");
  // Our file: from the first Mode 2 sector of file 1 to the sector with end-of-file.
  std::vector<std::string> ours;
  std::string packs;
  for (std::size_t at = 0; at + kRecord <= image.size(); at += kRecord) {
    const auto file = static_cast<std::uint8_t>(image[at + 16]);
    if (image[at + 15] != 2 || file != 1) continue;
    ours.push_back(image.substr(at + 16, kRecord - 16));
    if (image.compare(at + 24, 4, std::string("\x00\x00\x01\xba", 4)) == 0) {
      packs += image.substr(at + 24, kUser);
    }
    if ((static_cast<std::uint8_t>(image[at + 18]) & 0x80) != 0) break;
  }
  ASSERT_GT(ours.size(), 75u);
  ws_->put("packs.mpg", packs);
  ASSERT_EQ(ws_->sh("vcdimager -t vcd2 -c vcd.cue -b vcd.bin packs.mpg >/dev/null 2>&1").exitCode, 0);
  const std::string theirs = ws_->get("vcd.bin");
  // vcdimager's MPEG file: its first sector is the first of file number 1.
  std::size_t first = 0;
  for (std::size_t at = 0; at + kRecord <= theirs.size(); at += kRecord) {
    if (theirs[at + 15] == 2 && theirs[at + 16] == 1) {
      first = at;
      break;
    }
  }
  ASSERT_GT(first, 0u);
  ASSERT_GE(theirs.size(), first + ours.size() * kRecord);
  std::size_t differ = 0;
  for (std::size_t k = 0; k < ours.size(); ++k) {
    if (theirs.compare(first + k * kRecord + 16, kRecord - 16, ours[k]) != 0) ++differ;
  }
  EXPECT_EQ(differ, 0u) << "of " << ours.size() << " sectors";
  EXPECT_EQ(ours.front().substr(0, 4), std::string("\x01\x00\x60\x00", 4));
  EXPECT_EQ(ours.back().substr(0, 4), std::string("\x01\x00\xe0\x00", 4));
  EXPECT_EQ(ours[30].substr(0, 4), std::string("\x01\x01\x62\x0f", 4));

  const auto rip = ws_->sh("vcdxrip -p --cue-file=vcd.cue >/dev/null 2>&1");
  ASSERT_EQ(rip.exitCode, 0) << rip.err;
  EXPECT_TRUE(ws_->get("avseq01.mpg") == packs) << "vcdxrip gives other bytes than the packs";
  const auto info = ws_->sh("vcd-info --cue-file vcd.cue 2>&1");
  EXPECT_EQ(info.exitCode, 0) << info.out;
  EXPECT_FALSE(contains(info.out, "arning")) << info.out;

  // The file's XA attributes in our own volume: Form 2 (0x1000) without 0x2000.
  const std::size_t rec = image.find("AVSEQ01.DAT;1");
  ASSERT_NE(rec, std::string::npos);
  // The system use field follows the identifier (13 bytes, odd: no padding byte): owner
  // (4), attributes (2, big-endian), 'X' 'A', file number.
  const std::size_t su = rec + 13;
  const unsigned attributes = (static_cast<std::uint8_t>(image[su + 4]) << 8) |
                              static_cast<std::uint8_t>(image[su + 5]);
  EXPECT_EQ(image.substr(su + 6, 2), "XA");
  EXPECT_EQ(attributes & 0x3800u, 0x1000u) << std::hex << attributes;
  EXPECT_EQ(static_cast<std::uint8_t>(image[su + 8]), 1);
}

}  // namespace
}  // namespace kwbtest
