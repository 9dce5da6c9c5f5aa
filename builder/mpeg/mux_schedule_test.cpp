// The multiplexer's schedules (RATE with the buffer check of its planning run, BUFFER) and
// its Video CD conventions, on small streams built byte by byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mpeg/multiplexer.h"
#include "mpeg/mpeg_testing.h"
#include "mpeg/mux_layout.h"
#include "mpeg/stream_figures_testing.h"
#include "mpeg/system_stream_reader.h"
#include "sectors/sector_reference.h"
#include "testing/testutil.h"

namespace kwb {
namespace {

using namespace mpeg_testing;
namespace ss = system_stream;

struct Sector {
  XaSubheader sh;
  Bytes record;
  const std::uint8_t* user() const { return record.data() + 24; }
  bool pack() const { return user()[0] == 0 && user()[1] == 0 && user()[2] == 1 && user()[3] == 0xBA; }
};

class Sink : public MuxSectorSink {
 public:
  std::vector<Sector> sectors;
  int put_sector(std::int32_t, const XaSubheader& sh, const std::uint8_t* record) override {
    sectors.push_back({sh, Bytes(record, record + kSectorBytes)});
    return 0;
  }
};

struct MuxRun {
  testutil::MemoryStream text;
  Console con;
  MemoryStore store;
  StampNamer namer;
  std::unique_ptr<SectorTables> tables = std::make_unique<SectorTables>();
  MuxJob job;
  Sink sink;
  std::string planConsole, writeConsole;
  Bytes video, audio;

  MuxRun() {
    con.out = text.get();
    init_sector_tables(*tables);
    job.sectorRate = 75;
    job.fileNumber = 1;
  }
  void add(StreamType type, const Bytes& data, double rate, std::uint8_t channel = 0) {
    const std::string name = type == kStreamVideo ? "V.M1V" : "A.MP2";
    (type == kStreamVideo ? video : audio) = data;
    store.files[name] = data;
    MpegStream s;
    s.name = name;
    s.streamType = type;
    s.bitRate = rate;
    add_mpeg_stream({&con, &store, &namer}, job, s, false, 1, channel);
  }
  std::string take_console() {
    std::fflush(con.out);
    const std::string all = text.text();
    const std::string part = all.substr(taken_);
    taken_ = all.size();
    return part;
  }
  // Planning run, then the writing run; 0 when both succeed with the same count.
  int plan_and_write(std::uint32_t& count) {
    MuxEnv env{&con, &store, tables.get()};
    MuxRunParams plan;
    plan.keepStamps = true;
    std::uint32_t planned = 0;
    const int p = run_multiplex(env, job, plan, planned);
    planConsole = take_console();
    if (p != 0) return -1;
    MuxRunParams write;
    write.sink = &sink;
    write.sectorLimit = planned;
    const int w = run_multiplex(env, job, write, count);
    writeConsole = take_console();
    return w == 0 && count == planned ? 0 : -2;
  }
  Bytes system_stream() const {
    Bytes out;
    for (const Sector& s : sink.sectors) {
      if (s.pack()) out.insert(out.end(), s.user(), s.user() + kMuxUserData);
    }
    return out;
  }

 private:
  std::size_t taken_ = 0;
};

// 25 Hz video of `pictures` I and P pictures of `body` bytes (header rate 1150000 bit/s).
Bytes video_of(int pictures, std::size_t body) {
  std::vector<VideoPicture> group;
  for (int i = 0; i < pictures; ++i) group.push_back({i, i == 0 ? 1 : 2});
  return video_stream(3, 2875, 20, 0xFFFF, {group}, body);
}

// Layer II, 224 kbit/s at 48 kHz (24 ms a frame).
Bytes audio_of(int frames) { return layer2_stream(frames, 11, 1, 0); }

// RATE sends a 240 kbit/s video at its script's 1150000 bit/s: the planning run names the
// overflow of its 47104-byte buffer with the worst amount the model finds over the written
// stream, the writing run prints nothing of it, and the audio stays clean.
TEST(MuxSchedule, PlanningRunNamesTheBufferThatRateOverflows) {
  MuxRun r;
  r.add(kStreamVideo, video_of(250, 1200), 1150000);
  r.add(kStreamAudio, audio_of(417), 224000);
  std::uint32_t count = 0;
  ASSERT_EQ(r.plan_and_write(count), 0) << r.planConsole;
  const SystemStreamFigures f = system_stream_figures(r.system_stream(), r.video, r.audio);
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_GT(f.video.overflows, 0);
  EXPECT_EQ(f.audio.overflows + f.audio.underflows, 0);
  char line[160];
  std::snprintf(line, sizeof line, "   Decoder buffer #0 V: overflow at %.3f s, worst %lld bytes above 47104\n",
                f.video.firstOverflowTime / 90000.0, static_cast<long long>(f.video.worstOverflow));
  EXPECT_NE(r.planConsole.find(line), std::string::npos) << r.planConsole;
  EXPECT_EQ(r.planConsole.find("Decoder buffer #1"), std::string::npos);
  EXPECT_EQ(r.writeConsole.find("Decoder buffer"), std::string::npos);
}

// BUFFER takes the same streams, and a pair whose script rates exceed the sectors (which RATE
// refuses), and keeps both buffers without overflow or underflow; the audio's first
// presentation time is the video's; the planning run and the writing run agree.
TEST(MuxSchedule, BufferScheduleKeepsBothBuffers) {
  for (const double videoRate : {1150000.0, 1300000.0}) {
    SCOPED_TRACE(videoRate);
    MuxRun rate;
    rate.add(kStreamVideo, video_of(250, 1200), videoRate);
    rate.add(kStreamAudio, audio_of(417), 224000);
    std::uint32_t count = 0;
    if (videoRate > 1200000) {
      EXPECT_EQ(rate.plan_and_write(count), -1);
      EXPECT_NE(rate.planConsole.find("[Mux ERROR] Total-rate Exceed cdrate."), std::string::npos);
    }
    MuxRun r;
    r.job.schedule = kScheduleBuffer;
    r.add(kStreamVideo, video_of(250, 1200), videoRate);
    r.add(kStreamAudio, audio_of(417), 224000);
    ASSERT_EQ(r.plan_and_write(count), 0) << r.planConsole;
    EXPECT_EQ(r.planConsole.find("Decoder buffer"), std::string::npos) << r.planConsole;
    const SystemStreamFigures f = system_stream_figures(r.system_stream(), r.video, r.audio);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.video.overflows + f.video.underflows + f.audio.overflows + f.audio.underflows, 0);
    EXPECT_LE(f.video.peakFill, 47104);
    EXPECT_LE(f.audio.peakFill, 4096);
    // Ten seconds of pictures at 75 sectors a second, and not much more.
    EXPECT_GT(count, 750u);
    EXPECT_LT(count, 800u);
    std::uint64_t firstPts[2] = {0, 0};
    bool seen[2] = {false, false};
    for (const Sector& s : r.sink.sectors) {
      const ss::Pack p = ss::read_pack(s.user(), kMuxUserData);
      if (!s.pack()) continue;
      EXPECT_TRUE(p.valid) << p.error;
      for (const ss::Packet& k : p.packets) {
        const int i = k.streamId == 0xE0 ? 0 : k.streamId == 0xC0 ? 1 : -1;
        if (i >= 0 && k.hasPts && !seen[i]) {
          seen[i] = true;
          firstPts[i] = k.pts;
        }
      }
    }
    ASSERT_TRUE(seen[0] && seen[1]);
    EXPECT_EQ(firstPts[0], firstPts[1]);
  }
}

// VideoCD: 30 empty sectors, the packs with audio and video in channel 1 and padding with the
// file number, one end code and end-of-record, both on the last pack, 45 empty sectors with
// end-of-file on the last. The margins take no time of the system clock.
TEST(MuxSchedule, VideoCdLaysTheFileOutAsAVideoCd) {
  for (const MuxSchedule schedule : {kScheduleRate, kScheduleBuffer}) {
    SCOPED_TRACE(static_cast<int>(schedule));
    MuxRun r;
    r.job.videoCd = true;
    r.job.schedule = schedule;
    r.add(kStreamVideo, video_of(50, 1200), 1150000, 1);
    r.add(kStreamAudio, audio_of(80), 224000, 1);
    std::uint32_t count = 0;
    ASSERT_EQ(r.plan_and_write(count), 0) << r.planConsole;
    const auto& sectors = r.sink.sectors;
    ASSERT_GT(sectors.size(), 75u + 4u);
    const Bytes zeros(kMuxUserData, 0);
    const auto empty = [&](const Sector& s) {
      return std::equal(zeros.begin(), zeros.end(), s.user());
    };
    for (std::size_t k = 0; k < sectors.size(); ++k) {
      const Sector& s = sectors[k];
      const bool margin = k < 30 || k >= sectors.size() - 45;
      EXPECT_EQ(s.sh.fileNumber, 1) << k;
      if (margin) {
        EXPECT_TRUE(empty(s)) << k;
        EXPECT_EQ(s.sh.channelNumber, 0) << k;
        EXPECT_EQ(s.sh.coding, 0) << k;
        EXPECT_EQ(s.sh.submode, k + 1 == sectors.size() ? 0xE0 : 0x60) << k;
        continue;
      }
      ASSERT_TRUE(s.pack()) << k;
      const ss::Pack p = ss::read_pack(s.user(), kMuxUserData);
      EXPECT_TRUE(p.valid) << k << " " << p.error;
      const bool last = k + 1 == sectors.size() - 45;
      EXPECT_EQ(p.endCodes, last ? 1 : 0) << k;
      EXPECT_EQ((s.sh.submode & kSubmodeEor) != 0, last) << k;
      EXPECT_EQ(s.sh.submode & kSubmodeEof, 0) << k;
      if (k == 30) {
        EXPECT_EQ(get_clock(s.user() + 4), 16u);
      }
      const bool padding =
          !p.hasSystemHeader && p.packets.size() == 1 && p.packets[0].streamId == 0xBE;
      EXPECT_EQ(s.sh.channelNumber, padding ? 0 : 1) << k;
      if (padding) {
        EXPECT_EQ(s.sh.submode, 0x60) << k;
      }
    }
    // The same packs play as one stream.
    const SystemStreamFigures f = system_stream_figures(r.system_stream(), r.video, r.audio);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.video.delivered, static_cast<std::int64_t>(r.video.size() + 32));
  }
}

}  // namespace
}  // namespace kwb
