// Multiplexed MPEG files built by the real program from elementary streams made by Debian's
// encoders (ffmpeg, twolame, mpeg2enc), and checked with tools that know nothing of the
// builder: ffprobe and ffmpeg read the system stream back, a pack reader written from the
// ISO 11172-1 syntax checks every pack, and mplex (-f 1, Video CD) is the structural peer.
// With CI=true a missing tool fails the test instead of skipping it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "mpeg/system_stream_reader.h"
#include "tests/disc_fixture.h"
#include "tests/image_walker.h"
#include "testing/oracle_tools.h"

namespace kwbtest {
namespace {

namespace ss = kwb::system_stream;

// A raw CD sector. In the image 16 bytes of sync and header come first, then the 2332 bytes that
// `mpegOut` also holds, then 4 more: 16 + 2332 + 4 = 2352.
constexpr std::size_t kRecord = 2352;
constexpr std::size_t kOutRecord = 2332;  // an `mpegOut` record: subheader twice, user data
constexpr std::size_t kUser = 2324;

// Makes the elementary streams of the tests in `ws`; false (the failure reported) when a tool
// fails.
bool make_streams_in(const Workspace& ws) {
  if (!make_mpeg_streams(ws, 4)) return false;
  // Side by side: mpeg2enc takes the longest.
  return run_side_by_side(
      ws, {// Variable rate video with vbv_delay 0xFFFF.
           "ffmpeg -v error -y -f lavfi -i testsrc=size=352x240:rate=30000/1001:duration=2 "
           "-pix_fmt yuv420p -f yuv4mpegpipe - | mpeg2enc -f 1 -o vbr.m1v >/dev/null 2>&1",
           "ffmpeg -v error -y -f lavfi -i sine=frequency=660:sample_rate=48000:duration=3 -ac 2 "
           "a48.wav && twolame -b 224 a48.wav a48.mp2 >/dev/null 2>&1",
           "twolame -d -b 224 a44.wav ad.mp2 >/dev/null 2>&1",  // padded frames
           "ffmpeg -v error -y -i a44.wav -c:a libmp3lame -b:a 128k -id3v2_version 0 "
           "-write_xing 0 a.mp3"});
}

// The folder that holds the elementary streams of the tests, made once per test run in the
// folder CTest names in KWB_MPEG_STREAMS (once per process without it). Empty when the
// streams could not be made.
const std::string& stream_folder() {
  return shared_made_folder("KWB_MPEG_STREAMS", "mpeg-streams", make_streams_in);
}

// Copies the elementary streams of the tests into `ws` (a copy each, so that no test can
// change another's).
void make_streams(const Workspace& ws) {
  if (ws.has("v.m1v")) return;
  const std::string& from = stream_folder();
  ASSERT_FALSE(from.empty()) << "the elementary streams could not be made";
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    std::error_code ec;
    std::filesystem::copy_file(entry.path(), ws.path(entry.path().filename().string()), ec);
    ASSERT_FALSE(ec) << entry.path() << ": " << ec.message();
  }
}

struct StreamSpec {
  std::string name;
  std::string type;  // VIDEO, AUDIO
  // Pasted as it is behind BitRate, so it may hold a second number too, as in "224000.0 1".
  std::string rate;
};

// Returns the script as text. `copy` and `out` are joined straight to the words before them, so
// each needs its leading space; an empty string leaves the name out. `options` must be whole
// lines, each with its line feed. FIRST.DAT and AFTER.DAT stand on either side of AV.MPG, so that
// a wrong sector count for it would disturb a neighbour.
std::string mpeg_disc(const std::vector<StreamSpec>& streams, const std::string& options = "",
                      const std::string& copy = " av.cpy", const std::string& out = " out.mpg") {
  std::string s =
      "Disc mpg.img\n"
      "  Session ROMXA\n"
      "    LeadIn MODE1\n"
      "    EndLeadIn\n"
      "    Track MODE1\n"
      "      Volume ISO9660 mpg.tr0\n"
      "        PrimaryVolume 00:02:16\n"
      "          VolumeIdentifier \"MPEG\"\n"
      "          VolumeCreationDate 01/01/1995 00:00:00:00:0\n"
      "        EndPrimaryVolume\n"
      "      EndVolume\n"
      "      File FIRST.DAT\n"
      "        FileSource first.bin\n"
      "        EndFileSource\n"
      "      EndFile\n"
      "    EndTrack\n"
      "    Track MODE2\n"
      "      File AV.MPG" + copy + "\n"
      "        SectorRate 75\n"
      "        FileNo 1\n" + options +
      "        MpegMultiplex" + out + "\n";
  // The order of the vector is the order in the script, and so the stream number on the screen:
  // the first one is # 0.
  for (const StreamSpec& st : streams) {
    s += "          MpegStream " + st.name + " " + st.type + "\n            BitRate " + st.rate +
         "\n          EndMpegStream\n";
  }
  s +=
      "        EndMpegMultiplex\n"
      "      EndFile\n"
      "      File AFTER.DAT\n"
      "        FileSource after.bin\n"
      "        EndFileSource\n"
      "      EndFile\n"
      "    EndTrack\n"
      "    LeadOut MODE2\n"
      "      Empty 10\n"
      "    EndLeadOut\n"
      "  EndSession\n"
      "EndDisc\n";
  return s;
}

// The user data of each `mpegOut` record: the system stream.
std::string system_stream_of(const std::string& mpegOut) {
  std::string s;
  // Record k begins at k x 2332, and its user data lands at k x 2324 in the result, which is why
  // the tests find pack k at k * kUser. A partial record at the end is left out.
  for (std::size_t at = 0; at + kOutRecord <= mpegOut.size(); at += kOutRecord) {
    s += mpegOut.substr(at + 8, kUser);
  }
  return s;
}

// The pointer borrows from the string: it holds only while `s` lives unchanged. A temporary passed
// here lasts to the end of the full expression, long enough for a read_pack call in the same
// statement.
const std::uint8_t* u8(const std::string& s, std::size_t at = 0) {
  return reinterpret_cast<const std::uint8_t*>(s.data()) + at;
}

// Counts by decoding, not from header fields. The output format strips section names and keys, so
// that a bare number is left for atoi; output with no number gives 0.
int frames_of(const Workspace& ws, const std::string& file, const std::string& select) {
  const auto r = run_tool("ffprobe", {"-v", "error", "-count_frames", "-select_streams", select,
                                      "-show_entries", "stream=nb_read_frames", "-of",
                                      "default=nw=1:nk=1", file},
                          ws.dir);
  return std::atoi(r.out.c_str());
}

// Each test has one workspace, and the builds within a test share it: files of an earlier build
// are still there for the next, so a test that must prove a file was written again, or not
// written, removes or empties it first.
class MpegDisc : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_ = std::make_unique<Workspace>("mpeg-disc-" + std::string(
        ::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  // Builds the disc; returns the run.
  testutil::RunResult build(const std::string& script, const std::vector<std::string>& args = {"disc"}) {
    make_streams(*ws_);
    ws_->put("first.bin", pattern(5000, 1));
    // 7000 bytes are no whole number of sectors in either form: three Form 2 sectors hold 6972,
    // and the last 28 bytes need a fourth.
    ws_->put("after.bin", pattern(7000, 2));
    // The program gets the name without its extension: the argument "disc" stands for disc.scr.
    ws_->put("disc.scr", script);
    return ws_->kwb(args);
  }
  std::unique_ptr<Workspace> ws_;
};

TEST_F(MpegDisc, VideoAndAudioBecomeASystemStreamOnePackPerSector) {
  KWB_REQUIRE_TOOLS("ffmpeg", "ffprobe", "twolame", "mpeg2enc", "isoinfo");
  const auto r = build(mpeg_disc({{"v.m1v", "VIDEO", "1150000.0"}, {"a.mp2", "AUDIO", "224000.0"}}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string text = screen(r);
  // One string for the whole block, so the order of the lines and the blank lines between them are
  // checked as well.
  EXPECT_TRUE(contains(text,
                       "Mpeg video stream check start\n"
                       "   picture_rate = 29.97\n"
                       "   bit_rate = 1150000  [in script = 1150000]\n"
                       "Mpeg video stream check end\n"
                       "\n"
                       "Mpeg Audio stream check start\n"
                       "   layer II bitrate 224 fs 44100 mode stereo ch 2\n"
                       "Mpeg Audio stream check end\n"
                       "\n"
                       "   # 0                      v.m1v TYPE:V RATE: 1150000.000\n"
                       "   # 1                      a.mp2 TYPE:A RATE:  224000.000\n"
                       "\n"
                       "   # 0:V   # 1:A\n"))
      << text;

  // The image holds the records of mpegOut, one after the other; the File copy too.
  const std::string out = ws_->get("out.mpg");
  // Without this a cut last record would be dropped by the division below and go unnoticed.
  ASSERT_EQ(out.size() % kOutRecord, 0u);
  const std::size_t n = out.size() / kOutRecord;
  const std::string image = ws_->get("mpg.img");
  const WalkResult walk = walk_image(image);
  // front() needs a non-empty list. It is evaluated only when the expectation fails, and then
  // there is at least one error.
  EXPECT_TRUE(walk.errors.empty()) << walk.errors.front();
  const std::size_t first = image.find(out.substr(0, kOutRecord));
  ASSERT_NE(first, std::string::npos);
  // The match must lie just behind the 12 sync and 4 header bytes of a sector. This also keeps
  // `first - 16` from going below zero.
  ASSERT_EQ(first % kRecord, 16u);
  const std::size_t start = first - 16;
  for (std::size_t k = 0; k < n; ++k) {
    ASSERT_EQ(image.compare(start + k * kRecord + 16, kOutRecord, out, k * kOutRecord, kOutRecord),
              0)
        << k;
  }
  // The File copy has full 2352-byte records, so here the sync, the header and the last 4 bytes
  // are compared too, which the loop above leaves out.
  EXPECT_EQ(ws_->get("av.cpy"), image.substr(start, n * kRecord));
  // Its directory record: n x 2048 bytes; the next file follows the last sector.
  ws_->put("check.iso", user_data_volume(image, walk, 0));
  const std::string listing = run_tool("isoinfo", {"-l", "-i", "check.iso"}, ws_->dir).out;
  // The directory counts 2048 bytes a sector although these sectors carry 2324. The space behind
  // the number stops a match on the front part of a longer number.
  EXPECT_TRUE(contains(listing, std::to_string(n * 2048) + " ")) << listing;
  // No stamp file is left.
  for (const char* name : {"v1.tsf", "a2.tsf"}) EXPECT_FALSE(ws_->has(name));

  // The system stream read back by ffmpeg.
  const std::string sys = system_stream_of(out);
  ws_->put("x.mpg", sys);
  const auto probe = run_tool("ffprobe", {"-v", "error", "-show_entries", "stream=id,codec_name",
                                          "-of", "csv=p=0", "x.mpg"},
                              ws_->dir);
  // ffprobe gives the whole start code as the id: 0x1e0 is stream_id 0xE0 (video), 0x1c0 is 0xC0
  // (audio).
  EXPECT_EQ(probe.out, "mpeg1video,0x1e0\nmp2,0x1c0\n");
  EXPECT_EQ(frames_of(*ws_, "x.mpg", "v"), frames_of(*ws_, "v.m1v", "v"));
  EXPECT_EQ(frames_of(*ws_, "x.mpg", "a"), frames_of(*ws_, "a.mp2", "a"));
  // By default ffmpeg reports many stream errors and goes on with exit code 0; these two options
  // turn them into a failed run.
  EXPECT_EQ(run_tool("ffmpeg", {"-v", "error", "-err_detect", "explode", "-xerror", "-i", "x.mpg",
                                "-f", "null", "-"},
                     ws_->dir)
                .exitCode,
            0);
  // Copied, not encoded again, so the output is the packet payload itself and can be compared byte
  // for byte.
  ASSERT_EQ(run_tool("ffmpeg", {"-v", "error", "-y", "-i", "x.mpg", "-map", "0:a", "-c", "copy",
                                "-f", "mp2", "a.out"}, ws_->dir).exitCode, 0);
  EXPECT_TRUE(same_bytes(ws_->get("a.out"), ws_->get("a.mp2")));
  ASSERT_EQ(run_tool("ffmpeg", {"-v", "error", "-y", "-i", "x.mpg", "-map", "0:v", "-c", "copy",
                                "-f", "mpeg1video", "v.out"}, ws_->dir).exitCode, 0);
  // The video comes back with 32 zero bytes behind its last byte, the audio with none.
  EXPECT_TRUE(same_bytes(ws_->get("v.out"), ws_->get("v.m1v") + std::string(32, '\0')));

  // Every pack by the standard's syntax.
  const std::size_t scrStep = 90000 / 75;
  int videoEnds = 0, audioEnds = 0;
  std::vector<std::uint64_t> videoPts, audioPts;
  for (std::size_t k = 0; k < n; ++k) {
    const ss::Pack p = ss::read_pack(u8(sys, k * kUser), kUser);
    ASSERT_TRUE(p.valid) << k << ": " << p.error;
    // SCR runs at 90 kHz: a sector lasts 1200 ticks, so pack 2 has 16 + 2400 = 2416.
    EXPECT_EQ(p.scr, 16 + scrStep * k) << k;
    // mux_rate counts units of 50 bytes a second, here over whole raw sectors and not their 2324
    // user bytes: 176400 / 50 = 3528.
    EXPECT_EQ(p.muxRate, 75u * 2352 / 50);
    // The subheader is file, channel, submode, coding information, so submode is byte 2 of the
    // record.
    const std::uint8_t submode = static_cast<std::uint8_t>(out[k * kOutRecord + 2]);
    EXPECT_EQ((submode & 0x80) != 0, k + 1 == n) << k;  // EOF on the last sector only
    for (const ss::Packet& pk : p.packets) {
      if (pk.hasStd) {
        // The unit depends on the stream: 1024 bytes for video, 128 for audio. That makes buffers
        // of 46 x 1024 = 47104 and 32 x 128 = 4096 bytes.
        EXPECT_EQ(pk.stdSize, pk.streamId == 0xE0 ? 46u : 32u);
      }
      if (pk.hasPts) (pk.streamId == 0xE0 ? videoPts : audioPts).push_back(pk.pts);
    }
    // Each stream closes with its own end code, in a sector that has the end-of-record bit (0x01).
    // The video bit (0x02) tells which stream it was; a sector without it counts as audio.
    if (p.endCodes > 0) {
      EXPECT_EQ(p.endCodes, 1);
      EXPECT_NE(submode & 0x01, 0);
      ((submode & 0x02) != 0 ? videoEnds : audioEnds)++;
    }
  }
  EXPECT_EQ(videoEnds, 1);
  EXPECT_EQ(audioEnds, 1);
  // Presentation times one frame period apart: 3003 at 29.97 Hz; audio frames of
  // 1152 / 44100 s, 2351 or 2352 ticks.
  ASSERT_GT(videoPts.size(), 10u);
  // Only a multiple of 3003 is asked for, so gaps and reordered pictures pass. A time before the
  // first one fails: the unsigned difference wraps, and 2^64 is no multiple of 3003.
  for (std::uint64_t t : videoPts) EXPECT_EQ((t - videoPts[0]) % 3003, 0u) << t;
  ASSERT_GT(audioPts.size(), 10u);
  for (std::uint64_t t : audioPts) {
    // The distance in audio frames; its error from a whole number, times 2352, is roughly the
    // error in ticks. 2352 ticks give 1.00042 frames and 0.98, which passes; 2353 give 1.98, which
    // fails.
    const double frames = static_cast<double>(t - audioPts[0]) * 44100.0 / (1152.0 * 90000.0);
    EXPECT_LT(std::abs(frames - std::round(frames)) * 2352, 1.0) << t;
  }
}

TEST_F(MpegDisc, MplexIsAStructuralPeer) {
  KWB_REQUIRE_TOOLS("ffmpeg", "twolame", "mpeg2enc", "mplex");
  const auto r = build(mpeg_disc({{"v.m1v", "VIDEO", "1150000.0"}, {"a.mp2", "AUDIO", "224000.0"}}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // mplex reads the streams that build() has just made, so it has to run after it.
  ASSERT_EQ(ws_->sh("mplex -f 1 -o peer.mpg v.m1v a.mp2 >/dev/null 2>&1").exitCode, 0);
  const std::string ours = system_stream_of(ws_->get("out.mpg"));
  const std::string peer = ws_->get("peer.mpg");
  ASSERT_GE(peer.size(), 4 * kUser);
  // The two system header sectors: the same bytes but the SCR (bytes 4..8). Behind the
  // audio one's padding packet (to 2303) our sector keeps 0xFF where mplex has zeros.
  for (std::size_t k = 0; k < 2; ++k) {
    std::string a = ours.substr(k * kUser, kUser), b = peer.substr(k * kUser, kUser);
    // The SCR field is 5 bytes behind the 4-byte pack start code. It is blanked on both sides,
    // since the two multiplexers need not agree on times.
    a.replace(4, 5, 5, '\0');
    b.replace(4, 5, 5, '\0');
    if (k == 1) {
      EXPECT_EQ(a.substr(2304), std::string(20, '\xFF'));
      // Once the 0xFF tail (2304 + 20 = 2324) has been checked, it is set to the peer's zeros, so
      // that the one comparison below covers the whole sector.
      a.replace(2304, 20, 20, '\0');
    }
    EXPECT_TRUE(same_bytes(a, b)) << k;
  }
  // Audio packets: the same layout (pack header but the SCR, packet header but the PTS, 20
  // zero bytes behind the packet) for the first sectors of the stream.
  const auto audio_sectors = [](const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t at = 2 * kUser; at + kUser <= s.size() && out.size() < 5; at += kUser) {
      // The pack header takes 12 bytes (start code 4, SCR 5, mux_rate 3) and the packet's start
      // code prefix 3 more, so byte 15 is the stream id of the first packet.
      if (static_cast<std::uint8_t>(s[at + 15]) == 0xC0) out.push_back(s.substr(at, kUser));
    }
    return out;
  };
  const auto a = audio_sectors(ours), b = audio_sectors(peer);
  ASSERT_EQ(a.size(), 5u);
  ASSERT_EQ(b.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    const ss::Pack pa = ss::read_pack(u8(a[i]), kUser), pb = ss::read_pack(u8(b[i]), kUser);
    ASSERT_TRUE(pa.valid && pb.valid);
    ASSERT_EQ(pa.packets.size(), 1u);
    ASSERT_EQ(pb.packets.size(), 1u);
    EXPECT_EQ(pa.packets[0].length, pb.packets[0].length);
    EXPECT_EQ(pa.packets[0].dataOffset, pb.packets[0].dataOffset);
    EXPECT_EQ(pa.packets[0].hasStd, pb.packets[0].hasStd);
    EXPECT_EQ(pa.packets[0].stdSize, pb.packets[0].stdSize);
    EXPECT_EQ(pa.packets[0].hasPts, pb.packets[0].hasPts);
    EXPECT_EQ(pa.zeroTail, pb.zeroTail);
    // Nine bytes from just behind the SCR: mux_rate (9 to 11), packet start code with stream id
    // (12 to 15) and packet length (16 and 17).
    EXPECT_EQ(a[i].substr(9, 9), b[i].substr(9, 9));  // mux_rate and packet start
  }
}

// Every packet that starts an access unit arrives (its pack's SCR) before that unit's
// decoding time (its DTS, or its PTS where the two are one). `packs`: the packs of one
// multiplex in order.
void expect_no_unit_late(const std::vector<std::string>& packs) {
  for (std::size_t k = 0; k < packs.size(); ++k) {
    const ss::Pack p = ss::read_pack(u8(packs[k]), kUser);
    ASSERT_TRUE(p.valid) << k << ": " << p.error;
    for (const ss::Packet& pk : p.packets) {
      if (!pk.hasPts) continue;
      const std::uint64_t decoding = pk.hasDts ? pk.dts : pk.pts;
      EXPECT_LT(p.scr, decoding) << "pack " << k << " stream " << int(pk.streamId);
    }
  }
}

// The user data of the image's Form 2 sectors of file `fileNo` and channel `channel`, in disc
// order, and their LSNs.
std::vector<std::string> sectors_of(const std::string& image, const WalkResult& walk,
                                    int fileNo, int channel, std::vector<std::int32_t>* lsns) {
  std::vector<std::string> out;
  for (const Record& r : walk.records) {
    if (r.kind != RecordKind::kForm2) continue;
    if (static_cast<std::uint8_t>(image[r.offset + 16]) != fileNo ||
        static_cast<std::uint8_t>(image[r.offset + 17]) != channel) {
      continue;
    }
    out.push_back(image.substr(r.offset + 24, kUser));
    if (lsns != nullptr) lsns->push_back(r.lsn);
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) s += p;
  return s;
}

// A multiplex in a channel of a real-time file and one in an extent, read back from the image
// by their file and channel numbers: ffprobe and ffmpeg take both streams, no unit arrives
// late, and the channel's PacksOnly output is the system stream itself.
// An extent of the multiplexed file EX.MPG (file 3, audio only, with `muxCommand` as the first
// line of its MpegMultiplex when one is given) and the Form 2 file EX.DAT (file 4), unit by
// unit.
std::string multiplex_extent(const char* muxCommand = nullptr) {
  return std::string("      Extent\n"
                     "        FileInterleave 1 1\n"
                     "          File EX.MPG\n"
                     "            FileNo 3\n"
                     "            SectorRate 75\n"
                     "            MpegMultiplex\n") +
         (muxCommand != nullptr ? std::string("              ") + muxCommand + "\n"
                                : std::string()) +
         "              MpegStream a.mp2 AUDIO\n"
         "                BitRate 224000.0\n"
         "              EndMpegStream\n"
         "            EndMpegMultiplex\n"
         "          EndFile\n"
         "        EndFileInterleave\n"
         "        FileInterleave 1 1\n"
         "          File EX.DAT\n"
         "            FileNo 4\n"
         "            FileSource first.bin\n"
         "              DataType FORM2\n"
         "            EndFileSource\n"
         "          EndFile\n"
         "        EndFileInterleave\n"
         "      EndExtent\n";
}

TEST_F(MpegDisc, MultiplexesInAChannelAndInAnExtentPlayFromTheirSectors) {
  KWB_REQUIRE_TOOLS("ffmpeg", "ffprobe", "twolame", "mpeg2enc");
  std::string script = mpeg_disc({{"a.mp2", "AUDIO", "224000.0"}});
  const std::string channelFile =
      "      File CH.MPG\n"
      "        FileNo 2\n"
      "        Channel 1\n"
      "          MpegMultiplex ch.mpg\n"
      "            PacksOnly\n"
      "            MpegStream v.m1v VIDEO\n"
      "              BitRate 1150000.0\n"
      "            EndMpegStream\n"
      "            MpegStream a.mp2 AUDIO\n"
      "              BitRate 224000.0\n"
      "            EndMpegStream\n"
      "          EndMpegMultiplex\n"
      "        EndChannel\n"
      "        Channel 3\n"
      "          FileSource after.bin\n"
      "            DataType FORM2\n"
      "          EndFileSource\n"
      "        EndChannel\n"
      "      EndFile\n" +
      multiplex_extent();
  script.replace(script.find("      File AFTER.DAT\n"), 0, channelFile);
  const auto r = build(script);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string image = ws_->get("mpg.img");
  const WalkResult walk = walk_image(image);
  for (const std::string& e : walk.errors) ADD_FAILURE() << e;

  // The channel: every pack of the multiplex carries channel 1; the data channel follows.
  std::vector<std::int32_t> channelLsns;
  const std::vector<std::string> channelPacks = sectors_of(image, walk, 2, 1, &channelLsns);
  ASSERT_GT(channelPacks.size(), 100u);
  EXPECT_EQ(channelLsns.back() - channelLsns.front() + 1,
            static_cast<std::int32_t>(channelLsns.size()));
  const std::vector<std::string> data = sectors_of(image, walk, 2, 3, nullptr);
  ASSERT_EQ(data.size(), 4u);
  EXPECT_EQ(joined(data).substr(0, 7000), ws_->get("after.bin"));
  EXPECT_EQ(ws_->get("ch.mpg"), joined(channelPacks));

  // The extent: every other sector is the multiplex's, its clock follows the disc.
  std::vector<std::int32_t> extentLsns;
  const std::vector<std::string> extentPacks = sectors_of(image, walk, 3, 0, &extentLsns);
  ASSERT_GT(extentPacks.size(), 10u);
  for (std::size_t k = 1; k < extentLsns.size(); ++k) {
    ASSERT_EQ(extentLsns[k] - extentLsns[k - 1], 2) << k;
    const ss::Pack p = ss::read_pack(u8(extentPacks[k]), kUser);
    ASSERT_TRUE(p.valid) << k;
    EXPECT_EQ(p.scr, 16u + 1200u * 2 * k) << k;
  }

  for (const auto& [name, packs, streams] :
       {std::tuple{"ch.out", channelPacks, "mpeg1video,0x1e0\nmp2,0x1c0\n"},
        std::tuple{"ex.out", extentPacks, "mp2,0x1c0\n"}}) {
    SCOPED_TRACE(name);
    expect_no_unit_late(packs);
    ws_->put(name, joined(packs));
    const auto probe = run_tool("ffprobe", {"-v", "error", "-f", "mpeg", "-show_entries",
                                            "stream=id,codec_name", "-of", "csv=p=0", name},
                                ws_->dir);
    EXPECT_EQ(probe.out, streams);
    EXPECT_EQ(run_tool("ffmpeg", {"-v", "error", "-err_detect", "explode", "-xerror", "-f",
                                  "mpeg", "-i", name, "-f", "null", "-"},
                       ws_->dir)
                  .exitCode,
              0);
  }
  EXPECT_EQ(frames_of(*ws_, "ch.out", "a"), frames_of(*ws_, "a.mp2", "a"));
  EXPECT_EQ(frames_of(*ws_, "ex.out", "a"), frames_of(*ws_, "a.mp2", "a"));
}

// A Video CD multiplex inside an extent: its margins are sectors of the file's share too (30
// empty ones before the packs, 45 behind them, end-of-file on the last), the clock starts at
// the first pack and follows the disc, and the packs play. In a Channel the Video CD layout
// is refused (-70) and the build ends with exit code 1.
TEST_F(MpegDisc, VideoCdInAnExtentKeepsItsMarginsAndInAChannelIsRefused) {
  KWB_REQUIRE_TOOLS("ffmpeg", "ffprobe", "twolame", "mpeg2enc");
  const std::string extent = multiplex_extent("VideoCD");
  std::string script = mpeg_disc({{"a.mp2", "AUDIO", "224000.0"}});
  script.replace(script.find("      File AFTER.DAT\n"), 0, extent);
  const auto r = build(script);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string image = ws_->get("mpg.img");
  const WalkResult walk = walk_image(image);
  for (const std::string& e : walk.errors) ADD_FAILURE() << e;
  std::vector<std::int32_t> lsns;
  std::vector<std::string> user;
  std::vector<std::uint8_t> submodes;
  for (const Record& rec : walk.records) {
    if (rec.kind != RecordKind::kForm2 || static_cast<std::uint8_t>(image[rec.offset + 16]) != 3) {
      continue;
    }
    lsns.push_back(rec.lsn);
    user.push_back(image.substr(rec.offset + 24, kUser));
    submodes.push_back(static_cast<std::uint8_t>(image[rec.offset + 18]));
  }
  ASSERT_GT(user.size(), 75u + 10u);
  const std::string zeros(kUser, '\0');
  std::vector<std::string> packs;
  for (std::size_t k = 0; k < user.size(); ++k) {
    if (k > 0) {
      EXPECT_EQ(lsns[k] - lsns[k - 1], 2) << k;
    }
    const bool margin = k < 30 || k >= user.size() - 45;
    if (margin) {
      EXPECT_EQ(user[k], zeros) << k;
      EXPECT_EQ(submodes[k], k + 1 == user.size() ? 0xE0 : 0x60) << k;
      continue;
    }
    EXPECT_EQ(submodes[k] & 0x80, 0) << k;
    const ss::Pack p = ss::read_pack(u8(user[k]), kUser);
    ASSERT_TRUE(p.valid) << k;
    EXPECT_EQ(p.scr, 16u + 1200u * 2 * (k - 30)) << k;
    packs.push_back(user[k]);
  }
  expect_no_unit_late(packs);
  ws_->put("ex.out", joined(packs));
  EXPECT_EQ(frames_of(*ws_, "ex.out", "a"), frames_of(*ws_, "a.mp2", "a"));

  const std::string channel =
      "      File CH.MPG\n"
      "        FileNo 2\n"
      "        Channel 1\n"
      "          MpegMultiplex\n"
      "            VideoCD\n"
      "            MpegStream a.mp2 AUDIO\n"
      "              BitRate 224000.0\n"
      "            EndMpegStream\n"
      "          EndMpegMultiplex\n"
      "        EndChannel\n"
      "      EndFile\n";
  script = mpeg_disc({{"a.mp2", "AUDIO", "224000.0"}});
  script.replace(script.find("      File AFTER.DAT\n"), 0, channel);
  const auto refused = build(script);
  EXPECT_EQ(refused.exitCode, 1) << refused.out;
  EXPECT_NE(refused.out.find(
                "------:-70: VideoCD in a Channel is not supported by this build, left out: "),
            std::string::npos)
      << refused.out;
}

TEST_F(MpegDisc, PaddedAnd48kHzAudioComeBackByteForByte) {
  KWB_REQUIRE_TOOLS("ffmpeg", "ffprobe", "twolame", "mpeg2enc");
  const auto r = build(mpeg_disc({{"ad.mp2", "AUDIO", "224000.0 0"}, {"a48.mp2", "AUDIO", "224000.0 1"}}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string text = screen(r);
  EXPECT_TRUE(contains(text, "   layer II bitrate 224 fs 48000 mode stereo ch 2\n")) << text;
  ws_->put("x.mpg", system_stream_of(ws_->get("out.mpg")));
  const auto probe = run_tool("ffprobe", {"-v", "error", "-show_entries", "stream=id", "-of",
                                          "csv=p=0", "x.mpg"}, ws_->dir);
  EXPECT_EQ(probe.out, "0x1c0\n0x1c1\n");
  EXPECT_EQ(run_tool("ffmpeg", {"-v", "error", "-err_detect", "explode", "-xerror", "-i", "x.mpg",
                                "-f", "null", "-"}, ws_->dir).exitCode, 0);
  // Stream index 0 is the first stream of the script and 1 the second, so a0.out pairs with ad.mp2
  // and a1.out with a48.mp2.
  for (const char* s : {"0", "1"}) {
    ASSERT_EQ(run_tool("ffmpeg", {"-v", "error", "-y", "-i", "x.mpg", "-map", std::string("0:") + s,
                                  "-c", "copy", "-f", "mp2", std::string("a") + s + ".out"},
                       ws_->dir).exitCode, 0);
  }
  EXPECT_TRUE(same_bytes(ws_->get("a0.out"), ws_->get("ad.mp2")));
  EXPECT_TRUE(same_bytes(ws_->get("a1.out"), ws_->get("a48.mp2")));
}

TEST_F(MpegDisc, UnknownVbvDelayIsDerivedAndTheStreamPlays) {
  KWB_REQUIRE_TOOLS("ffmpeg", "twolame", "mpeg2enc");
  const auto r = build(mpeg_disc({{"vbr.m1v", "VIDEO", "1150000.0"}, {"a.mp2", "AUDIO", "224000.0"}}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // vbv_buffer_size 20 at 1152000 bit/s: 20 x 16384 x 90000 / 1152000 = 25600 ticks.
  EXPECT_TRUE(contains(screen(r), "   vbv_delay not given: 25600 derived from the buffer size\n"))
      << screen(r);
  ws_->put("x.mpg", system_stream_of(ws_->get("out.mpg")));
  EXPECT_EQ(run_tool("ffmpeg", {"-v", "error", "-err_detect", "explode", "-xerror", "-i", "x.mpg",
                                "-f", "null", "-"}, ws_->dir).exitCode, 0);
  // Packs 0 and 1 are the system header sectors; pack 2 is the first that carries stream data.
  const ss::Pack first = ss::read_pack(u8(system_stream_of(ws_->get("out.mpg")), 2 * kUser), kUser);
  ASSERT_TRUE(first.valid);
  ASSERT_FALSE(first.packets.empty());
  // DTS of the first picture: (2 streams + padding) x 1200 + the derived delay.
  EXPECT_EQ(first.packets[0].dts, 3600u + 25600u);
}

TEST_F(MpegDisc, RefusedStreamLeavesTheFileOutAndLaterFilesInPlace) {
  KWB_REQUIRE_TOOLS("ffmpeg", "twolame", "mpeg2enc", "isoinfo");
  const auto good = build(mpeg_disc({{"v.m1v", "VIDEO", "1150000.0"}, {"a.mp2", "AUDIO", "224000.0"}}));
  ASSERT_EQ(good.exitCode, 0);
  // The good build left an out.mpg. Only with it gone does its absence at the end show that the
  // refused build wrote none.
  std::remove(ws_->path("out.mpg").c_str());
  const auto r = build(mpeg_disc({{"v.m1v", "VIDEO", "1150000.0"}, {"a.mp3", "AUDIO", "128000.0"}}));
  EXPECT_EQ(r.exitCode, 1);
  const std::string text = screen(r);
  EXPECT_TRUE(contains(text, "   layer III bitrate 128 fs 44100 mode j-stereo ch 2\n"
                             "   Illegal MPEG Audio layer\n")) << text;
  EXPECT_TRUE(contains(text, "[Mux ERROR] Stream check failed (a.mp3)\n")) << text;
  EXPECT_TRUE(contains(text, "\n------: write error:MPEG Multiplex file = AV.MPG;1\n")) << text;
  // The exit code is 1, yet the session is carried through to its end: a refused stream costs its
  // own file, not the disc.
  EXPECT_TRUE(contains(text, "Session End\n"));
  EXPECT_FALSE(ws_->has("out.mpg"));
  EXPECT_FALSE(ws_->has("v1.tsf"));
  EXPECT_FALSE(ws_->has("a2.tsf"));
  // AV.MPG has no sectors: AFTER.DAT follows FIRST.DAT's track directly.
  const std::string image = ws_->get("mpg.img");
  const WalkResult walk = walk_image(image);
  ws_->put("check.iso", user_data_volume(image, walk, 0));
  const std::string listing = run_tool("isoinfo", {"-l", "-i", "check.iso"}, ws_->dir).out;
  EXPECT_TRUE(contains(listing, "AFTER.DAT;1")) << listing;
}

TEST_F(MpegDisc, PreProcessRunStillWritesTheFileCopy) {
  KWB_REQUIRE_TOOLS("ffmpeg", "twolame", "mpeg2enc");
  const auto img = build(mpeg_disc({{"v.m1v", "VIDEO", "1150000.0"}, {"a.mp2", "AUDIO", "224000.0"}}));
  ASSERT_EQ(img.exitCode, 0);
  const std::string copy = ws_->get("av.cpy");
  // Emptied after its content was saved, so that an equal copy below can only come from the /p
  // run.
  ws_->put("av.cpy", "");
  std::remove(ws_->path("out.mpg").c_str());
  const auto r = build(mpeg_disc({{"v.m1v", "VIDEO", "1150000.0"}, {"a.mp2", "AUDIO", "224000.0"}}),
                       {"disc", "/p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(same_bytes(ws_->get("av.cpy"), copy));
  EXPECT_FALSE(ws_->has("out.mpg"));  // the MPEG output file comes with the image only
}

TEST_F(MpegDisc, StampFilesNeverReplaceFilesThatWereThere) {
  KWB_REQUIRE_TOOLS("ffmpeg", "twolame", "mpeg2enc");
  make_streams(*ws_);
  // These are the names the program would take for a video stream in first place and an audio
  // stream in second, so both are occupied before it starts.
  ws_->put("v1.tsf", "mine");
  ws_->put("a2.tsf", "mine too");
  const auto r = build(mpeg_disc({{"v.m1v", "VIDEO", "1150000.0"}, {"a.mp2", "AUDIO", "224000.0"}}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ws_->get("v1.tsf"), "mine");
  EXPECT_EQ(ws_->get("a2.tsf"), "mine too");
  // The next numbers must be free as well: a stamp file that had to move on to another number is
  // not left behind.
  EXPECT_FALSE(ws_->has("v2.tsf"));
  EXPECT_FALSE(ws_->has("a3.tsf"));
}

TEST_F(MpegDisc, ChannelFileWithSectorRateIsMultiplexed) {
  KWB_REQUIRE_TOOLS("ffmpeg", "twolame", "mpeg2enc");
  std::string script = mpeg_disc({{"a.mp2", "AUDIO", "224000.0"}});
  // The multiplexed file becomes a channel file: channel 1 holds the audio multiplex,
  // channel 2 a Form 2 data source (and a second one that is not multiplexed).
  const std::string from = "        MpegMultiplex out.mpg\n";
  const std::size_t at = script.find(from);
  ASSERT_NE(at, std::string::npos);
  script.insert(at, "        Channel 1\n");
  const std::string end = "        EndMpegMultiplex\n";
  const std::size_t endAt = script.find(end) + end.size();
  script.insert(endAt,
                "        EndChannel\n"
                "        Channel 2\n"
                "          FileSource after.bin\n            BitRate 100000.0\n"
                "            DataType FORM2\n          EndFileSource\n"
                "          FileSource first.bin\n          EndFileSource\n"
                "        EndChannel\n");
  const auto r = build(script, {"disc", "/k"});  // /k: the image of the failed build stays
  EXPECT_EQ(r.exitCode, 1) << r.out;  // the second source of channel 2 is lost
  const std::string text = screen(r);
  EXPECT_TRUE(contains(text, "[Mux ERROR] Channel 2: source first.bin is not multiplexed.\n"))
      << text;
  EXPECT_TRUE(contains(text, "   # 1                  after.bin TYPE:D RATE:  100000.000\n"))
      << text;
  // Channel 2's sectors carry after.bin from their first byte, Form 2 data.
  const std::string image = ws_->get("mpg.img");
  const WalkResult walk = walk_image(image);
  EXPECT_TRUE(walk.errors.empty());
  std::string data;
  int audio = 0;
  for (const Record& rec : walk.records) {
    if (rec.size != kRecord || static_cast<std::uint8_t>(image[rec.offset + 16]) != 1) continue;
    const auto channel = static_cast<std::uint8_t>(image[rec.offset + 17]);
    if (channel == 2) {
      EXPECT_EQ(rec.submode & 0x7E, 0x28);
      data += image.substr(rec.offset + 24, kUser);
    } else if (channel == 1 && (rec.submode & 0x04) != 0) {
      ++audio;
    }
  }
  ASSERT_GE(data.size(), 7000u);
  EXPECT_TRUE(same_bytes(data.substr(0, 7000), ws_->get("after.bin")));
  EXPECT_GT(audio, 50);
}

}  // namespace
}  // namespace kwbtest

namespace kwbtest {
namespace {

// A video stream without its sequence end code (as ffmpeg writes it, or cut anywhere) ends
// with its file: one line names the cause, the multiplex carries the code behind the data,
// and readers take the stream. Cut where the encoder stopped, the multiplex is the one made
// from the same stream with the code in its file.
TEST_F(MpegDisc, VideoWithoutEndCodeEndsWithItsFile) {
  KWB_REQUIRE_TOOLS("ffmpeg", "ffprobe", "twolame", "mpeg2enc");
  const auto whole = build(mpeg_disc({{"v.m1v", "VIDEO", "1150000.0"}, {"a.mp2", "AUDIO", "224000.0"}}));
  ASSERT_EQ(whole.exitCode, 0) << whole.out;
  const std::string withCode = ws_->get("out.mpg");
  const std::string video = ws_->get("v.m1v");
  ASSERT_EQ(video.substr(video.size() - 4), std::string("\x00\x00\x01\xb7", 4));
  const std::size_t cuts[] = {video.size() - 4, video.size() * 2 / 3};
  for (const std::size_t cut : cuts) {
    SCOPED_TRACE(cut);
    const std::string stream = video.substr(0, cut);
    ws_->put("cut.m1v", stream);
    const auto r = build(mpeg_disc({{"cut.m1v", "VIDEO", "1150000.0"}, {"a.mp2", "AUDIO", "224000.0"}}));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string text = screen(r);
    EXPECT_TRUE(contains(text, "   file end. no sequence end code: the stream ends with the file, "
                               "00 00 01 B7 added.\nMpeg video stream check end\n")) << text;
    EXPECT_FALSE(contains(text, "shorter than")) << text;
    if (cut == video.size() - 4) {
      EXPECT_TRUE(same_bytes(ws_->get("out.mpg"), withCode));
    }
    ws_->put("x.mpg", system_stream_of(ws_->get("out.mpg")));
    const auto probe = run_tool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name",
                                            "-of", "csv=p=0", "x.mpg"}, ws_->dir);
    EXPECT_EQ(probe.out, "mpeg1video\nmp2\n");
    EXPECT_GT(frames_of(*ws_, "x.mpg", "v"), 0);
    // The video packets carry the file's bytes and then the end code.
    ASSERT_EQ(run_tool("ffmpeg", {"-v", "error", "-y", "-i", "x.mpg", "-map", "0:v", "-c", "copy",
                                  "-f", "mpeg1video", "v.out"}, ws_->dir).exitCode, 0);
    const std::string back = ws_->get("v.out");
    ASSERT_GE(back.size(), stream.size() + 4);
    EXPECT_TRUE(same_bytes(back.substr(0, stream.size()), stream));
    EXPECT_EQ(back.substr(stream.size(), 4), std::string("\x00\x00\x01\xb7", 4));
  }
}

// A FileSource of type MPEG_VIDEO without the end code: the file's bytes, the code, then the
// 32 zero bytes of its trailer; one line names the file, and the build succeeds.
TEST_F(MpegDisc, MpegVideoSourceWithoutEndCodeGetsTheCodeAndItsTrailer) {
  KWB_REQUIRE_TOOLS("ffmpeg", "twolame", "mpeg2enc");
  make_streams(*ws_);
  const std::string video = ws_->get("v.m1v");
  const std::string stream = video.substr(0, video.size() / 2);
  ws_->put("cut.m1v", stream);
  ws_->put("disc.scr",
           "Disc src.img\n  Session ROMXA\n    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n"
           "      Volume ISO9660 src.tr0\n        PrimaryVolume 00:02:16\n"
           "        EndPrimaryVolume\n      EndVolume\n    EndTrack\n    Track MODE2\n"
           "      File V.MPV\n        FileSource cut.m1v\n          SourceType MPEG_VIDEO\n"
           "        EndFileSource\n      EndFile\n    EndTrack\n    LeadOut MODE2\n"
           "    EndLeadOut\n  EndSession\nEndDisc\n");
  const auto r = ws_->kwb({"disc"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string text = screen(r);
  EXPECT_TRUE(contains(text, "   MPEG_VIDEO file = cut.m1v has no sequence end code: it ends with "
                             "the file, 00 00 01 B7 added\n")) << text;
  EXPECT_FALSE(contains(text, "shorter than")) << text;
  // The file's Form 1 sectors, in order from the one that starts with the stream.
  const std::string image = ws_->get("src.img");
  const std::size_t at = image.find(stream.substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(at % kRecord, 24u);
  const std::size_t total = stream.size() + 4 + 32;
  const std::size_t sectors = (total + 2047) / 2048;
  std::string data;
  for (std::size_t k = 0; k < sectors; ++k) data += image.substr(at + k * kRecord, 2048);
  EXPECT_TRUE(same_bytes(data.substr(0, stream.size()), stream));
  EXPECT_EQ(data.substr(stream.size(), 36), std::string("\x00\x00\x01\xb7", 4) + std::string(32, '\0'));
  // The next sector is no longer the file's: the last carries end-of-file.
  EXPECT_NE(image[at + (sectors - 1) * kRecord - 24 + 18] & 0x80, 0);
}

}  // namespace
}  // namespace kwbtest
