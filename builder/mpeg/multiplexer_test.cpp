/*
 * Runs the multiplexer on small streams held in memory and checks the sectors it makes. Fixture
 * bundles console, store, job and sink; its add() sends a stream through the real stream check,
 * which leaves stamp files in the store, and plan_and_write() does the planning and writing runs
 * in that order. The collected sectors are then parsed back with the system stream reader or
 * compared with reference sectors, so expectations rest on a second implementation. Stream lengths
 * are mostly chosen to hit the borders at which a last packet changes its form.
 */
#include "mpeg/multiplexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "mpeg/mpeg_testing.h"
#include "mpeg/mux_layout.h"
#include "mpeg/system_stream_reader.h"
#include "mpeg/video_check.h"
#include "sectors/sector_reference.h"
#include "testing/testutil.h"

namespace kwb {
namespace {

using namespace mpeg_testing;
namespace ss = system_stream;

// A sector as the sink got it.
struct Sector {
  std::int32_t lsn = 0;
  XaSubheader sh;
  Bytes record;
  // User data begins behind 16 bytes of sync and header and 8 of subheader.
  const std::uint8_t* user() const { return record.data() + 24; }
};

// Keeps a copy of each record, since the multiplexer builds the next sector in the same buffer.
class CollectSink : public MuxSectorSink {
 public:
  std::vector<Sector> sectors;
  // Number of sectors taken before the sink refuses; the default is never reached.
  std::size_t failAt = SIZE_MAX;
  int put_sector(std::int32_t lsn, const XaSubheader& sh, const std::uint8_t* record) override {
    if (sectors.size() == failAt) return -1;
    sectors.push_back({lsn, sh, Bytes(record, record + kSectorBytes)});
    return 0;
  }
};

// Everything a run needs, at 75 sectors a second unless a test changes it. `con` prints into
// `text`, and env() and prep() hand out pointers to members, so a Fixture has to outlive the runs
// made with it.
struct Fixture {
  testutil::MemoryStream text;
  Console con;
  MemoryStore store;
  StampNamer namer;
  std::unique_ptr<SectorTables> tables = std::make_unique<SectorTables>();
  MuxJob job;
  CollectSink sink;

  Fixture() {
    con.out = text.get();
    init_sector_tables(*tables);
    job.sectorRate = 75;
  }
  MuxPrepare prep() { return {&con, &store, &namer}; }
  MuxEnv env() { return {&con, &store, tables.get()}; }
  void add(StreamType type, const std::string& name, const Bytes& data, double rate,
           int number = 0, bool flush = false, DataType form = kForm2) {
    // The bytes must be in the store first, because the check inside add_mpeg_stream() reads them
    // from there.
    store.files[name] = data;
    MpegStream s;
    s.name = name;
    s.streamType = type;
    s.bitRate = rate;
    // The stream number travels in this field; it picks the id within the audio or video range.
    s.bitRateArgument = static_cast<std::uint8_t>(number);
    s.mpegFlush = flush ? 1 : 0;
    s.dataType = form;
    add_mpeg_stream(prep(), job, s, false, 1, 0);
  }
  std::string console() {
    // The stream is buffered, so without the flush the text could lack the last messages.
    std::fflush(con.out);
    return text.text();
  }
  // Planning run (stamps kept), then the writing run into the sink. Returns the result of
  // the writing run; the planned count goes to `planned`.
  int plan_and_write(std::uint32_t& planned, std::uint32_t& written, std::int32_t first = 0,
                     const std::string& out = "") {
    MuxRunParams plan;
    plan.keepStamps = true;
    // -2 keeps a failed planning run apart from the -1 of a failed writing run. The planning run
    // starts at LSN 0 whatever `first` is, so an address limit near `first` shows up in the
    // writing run.
    if (run_multiplex(env(), job, plan, planned) != 0) return -2;
    MuxRunParams write;
    write.firstLsn = first;
    write.sink = &sink;
    // The planned count becomes a hard limit: a writing run that needs one sector more fails.
    write.sectorLimit = planned;
    write.outName = out;
    return run_multiplex(env(), job, write, written);
  }
};

// Elementary stream bytes of `id` carried by the sectors, in order.
Bytes payload_of(const std::vector<Sector>& sectors, std::uint8_t id) {
  Bytes out;
  for (const Sector& s : sectors) {
    // Expects packs, so it suits audio and video ids; sectors of data streams hold no pack and are
    // compared as raw bytes elsewhere.
    const ss::Pack p = ss::read_pack(s.user(), kMuxUserData);
    for (const ss::Packet& k : p.packets) {
      if (k.streamId == id) out.insert(out.end(), s.user() + k.dataOffset,
                                       s.user() + k.dataOffset + k.dataBytes);
    }
  }
  return out;
}

Bytes with_zeros(Bytes b, std::size_t n) {
  b.insert(b.end(), n, 0);
  return b;
}

// A 25 Hz video stream of `pictures` I and P pictures of `body` bytes.
Bytes test_video(int pictures, std::size_t body, int vbvDelay = 0) {
  std::vector<VideoPicture> group;
  // The temporal references follow the coded order, so no picture is reordered and each is shown
  // one picture time after it is decoded.
  for (int i = 0; i < pictures; ++i) group.push_back({i, i == 0 ? 1 : 2});
  // The bit rate field counts units of 400 bit/s: 2875 x 400 = 1150000, the rate the tests pass
  // for their video streams.
  return video_stream(3, 2875, 20, vbvDelay, {group}, body);
}

// Checks the derived rates by hand-worked numbers. Video and audio together leave 1952.6 of
// 1394400 bit/s, so padding gets about one sector in 714 rounds. 2048 bit/s of Form 1 data cost a
// full 2324, and setting submode 0x20, the Form 2 bit, takes the surcharge away.
TEST(Multiplexer, RatesAtSeventyFiveSectorsASecond) {
  const MuxRates r = mux_rates(75);
  EXPECT_EQ(r.muxRate, 3528u);
  EXPECT_EQ(r.scrStep, 1200u);
  EXPECT_EQ(r.cdRate, 1394400.0);
  MuxStream v;
  v.type = kMuxVideo;
  v.bitRate = 1150000;
  MuxStream a;
  a.type = kMuxAudio;
  a.bitRate = 224000;
  EXPECT_NEAR(effective_rate(v), 1164024.4, 0.1);
  EXPECT_NEAR(effective_rate(a), 228423.0, 0.1);
  EXPECT_NEAR(r.cdRate - effective_rate(v) - effective_rate(a), 1952.6, 0.1);
  MuxStream d;
  d.type = kMuxData;
  d.bitRate = 2048;
  EXPECT_EQ(effective_rate(d), 2324.0);
  d.subheader.submode = 0x20;
  EXPECT_EQ(effective_rate(d), 2048.0);
}

// The main end-to-end test: layout, subheaders, flags, payload and time stamps of a two-stream
// job. It starts at LSN 1000 to show that the clock counts from the first sector of the run and
// not from the address.
TEST(Multiplexer, VideoAndAudioMakeAValidSystemStreamOnePackPerSector) {
  Fixture f;
  const Bytes video = test_video(30, 3000);
  // 100 frames of 672 bytes, 24 ms each, which is 224000 bit/s.
  const Bytes audio = layer2_stream(100, 11, 1, 0);
  f.add(kStreamVideo, "V.M1V", video, 1150000);
  f.add(kStreamAudio, "A.MP2", audio, 224000);
  std::uint32_t planned = 0, written = 0;
  ASSERT_EQ(f.plan_and_write(planned, written, 1000), 0) << f.console();
  ASSERT_EQ(planned, written);
  const auto& sectors = f.sink.sectors;
  ASSERT_EQ(sectors.size(), written);

  int videoEnds = 0, audioEnds = 0;
  for (std::size_t k = 0; k < sectors.size(); ++k) {
    const Sector& s = sectors[k];
    ASSERT_EQ(s.lsn, 1000 + static_cast<std::int32_t>(k));
    // Every byte of the sector as an independent encoder makes it.
    ASSERT_EQ(ref::form2_sector_from_body(s.lsn, s.record.data() + 16, 2332), s.record) << k;
    const ss::Pack p = ss::read_pack(s.user(), kMuxUserData);
    ASSERT_TRUE(p.valid) << k << ": " << p.error;
    // The clock starts at 16 and moves 1200 ticks a sector, whatever kind of sector it is.
    EXPECT_EQ(p.scr, 16 + 1200 * k);
    EXPECT_EQ(p.muxRate, 3528u);
    // EOF (0x80) must be on the last sector and on no other.
    EXPECT_EQ((s.sh.submode & 0x80) != 0, k + 1 == sectors.size()) << k;
    const bool eor = (s.sh.submode & 0x01) != 0;
    if (p.endCodes > 0) {
      ASSERT_EQ(p.endCodes, 1);
      // Video (0x02) has the end code in the last 4 of 2324 bytes, audio at 2300, before its 20
      // zero bytes.
      EXPECT_EQ(p.endCodeOffset, s.sh.submode & 0x02 ? 2320u : 2300u);
      EXPECT_TRUE(eor);
      (s.sh.submode & 0x02 ? videoEnds : audioEnds)++;
    } else {
      EXPECT_FALSE(eor) << k;
    }
    if (p.hasSystemHeader) {
      // The system header sector is filled up with FF for audio and with 00 for video.
      EXPECT_EQ(p.tailByte, s.sh.submode & 0x04 ? 0xFF : 0x00);
    } else if (!p.packets.empty() && p.packets[0].streamId == 0xBE) {
      // The mask drops just EOF, so this also proves that padding never carries EOR.
      EXPECT_EQ(s.sh.submode & 0x7F, 0x60);
      EXPECT_EQ(s.sh.fileNumber, 0);
    } else if (!p.hasSystemHeader) {
      ASSERT_FALSE(p.packets.empty());
      const ss::Packet& k0 = p.packets[0];
      if (k0.streamId == 0xE0) {
        // The mask drops EOF and EOR, which the last sectors of a stream may have; what is left is
        // real time, Form 2 and the video or audio bit.
        EXPECT_EQ(s.sh.submode & 0x7E, 0x62);
        EXPECT_EQ(s.sh.coding, 0x0F);
      } else {
        EXPECT_EQ(k0.streamId, 0xC0);
        EXPECT_EQ(s.sh.submode & 0x7E, 0x64);
        EXPECT_EQ(s.sh.coding, 0x7F);
        // 2324 - 2304: the audio packet and whatever follows it stop at 2304.
        EXPECT_EQ(p.zeroTail, 20u);
      }
      EXPECT_EQ(s.sh.fileNumber, 1);
    }
  }
  EXPECT_EQ(videoEnds, 1);
  EXPECT_EQ(audioEnds, 1);

  // The first two sectors: the system headers, video first.
  const ss::Pack v0 = ss::read_pack(sectors[0].user(), kMuxUserData);
  const ss::Pack a0 = ss::read_pack(sectors[1].user(), kMuxUserData);
  ASSERT_TRUE(v0.hasSystemHeader && a0.hasSystemHeader);
  EXPECT_EQ(v0.system.rateBound, 3528u);
  EXPECT_EQ(v0.system.streamId, 0xE0);
  EXPECT_EQ(v0.system.videoBound, 1);
  EXPECT_EQ(v0.system.audioBound, 0);
  EXPECT_TRUE(v0.system.stdScale);
  EXPECT_EQ(v0.system.stdSize, 46u);  // (20 * 2048 + 2324) / 1024 = 42, raised to 46
  EXPECT_TRUE(v0.system.csps);
  EXPECT_EQ(a0.system.streamId, 0xC0);
  EXPECT_EQ(a0.system.audioBound, 1);
  EXPECT_FALSE(a0.system.stdScale);
  EXPECT_EQ(a0.system.stdSize, 32u);
  EXPECT_EQ(sectors[0].sh.submode, 0x62);
  EXPECT_EQ(sectors[1].sh.submode, 0x64);

  // The streams come back out: audio byte for byte, video followed by its zero tail.
  EXPECT_EQ(payload_of(sectors, 0xC0), audio);
  EXPECT_EQ(payload_of(sectors, 0xE0), with_zeros(video, 32));

  // Time stamps: the stream's times plus (2 streams + padding) x 1200, audio 3003 later.
  std::size_t videoAt = 0, audioAt = 0;
  const auto pictures = [&] {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i + 3 < video.size(); ++i) {
      // A picture start code is 00 00 01 00. The filler never contains a start code, so each hit
      // is a real picture.
      if (video[i] == 0 && video[i + 1] == 0 && video[i + 2] == 1 && video[i + 3] == 0) at.push_back(i);
    }
    return at;
  }();
  bool firstVideo = true;
  for (const Sector& s : sectors) {
    const ss::Pack p = ss::read_pack(s.user(), kMuxUserData);
    for (const ss::Packet& k : p.packets) {
      if (k.streamId == 0xE0) {
        // The STD field is in every video packet but those with PTS and DTS (ten header
        // bytes), except the first, which has all three.
        EXPECT_EQ(k.hasStd, firstVideo || !k.hasDts);
        if (k.hasStd) {
          EXPECT_TRUE(k.stdScale);
          EXPECT_EQ(k.stdSize, 46u);
        }
        const std::size_t end = videoAt + k.dataBytes;
        // The first picture that begins inside this packet; its times are the ones the packet must
        // have.
        const auto first = std::find_if(pictures.begin(), pictures.end(),
                                        [&](std::size_t o) { return o >= videoAt && o < end; });
        if (firstVideo) {
          EXPECT_TRUE(k.hasPts && k.hasDts);
          EXPECT_EQ(k.pts, 3600u + 3600);  // picture 0: I with temporal reference 0
          EXPECT_EQ(k.dts, 3600u);
          firstVideo = false;
        } else if (first != pictures.end() && *first < video.size()) {
          // Picture `i` is decoded `i` picture times of 3600 ticks (25 Hz) after the base of 3600,
          // and shown one picture time later. Picture 2 has DTS 10800 and PTS 14400.
          const std::int64_t i = first - pictures.begin();
          EXPECT_TRUE(k.hasPts);
          EXPECT_EQ(k.pts, static_cast<std::uint64_t>(3600 + 3600 * (i + 1)));
          EXPECT_EQ(k.hasDts, true);
          EXPECT_EQ(k.dts, static_cast<std::uint64_t>(3600 + 3600 * i));
        } else {
          EXPECT_FALSE(k.hasPts);
        }
        videoAt = end;
      } else if (k.streamId == 0xC0) {
        const std::size_t end = audioAt + k.dataBytes;
        // Rounds up to the first frame that starts in the packet. For the second packet, at 2279,
        // that is frame 4 at byte 2688, with PTS 3600 + 3003 + 4 x 2160 = 15243. A frame lasts
        // 2160 ticks: 1152 samples at 48 kHz.
        const std::size_t frame = (audioAt + 671) / 672;
        if (frame * 672 < end && frame * 672 < audio.size()) {
          ASSERT_TRUE(k.hasPts) << audioAt;
          EXPECT_EQ(k.pts, 3600 + 3003 + 2160 * frame);
        } else {
          EXPECT_FALSE(k.hasPts);
        }
        EXPECT_TRUE(k.hasStd);
        EXPECT_EQ(k.stdSize, 32u);
        audioAt = end;
      }
    }
  }
  // The stamp files are gone after the writing run.
  for (const auto& [name, bytes] : f.store.files) EXPECT_EQ(name.find(".tsf"), std::string::npos);
}

// Pins the exact text of a run, once with and once without the progress line.
TEST(Multiplexer, ConsoleOfARunGolden) {
  Fixture f;
  Bytes data(3000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  // Exactly the full CD rate, so padding has a share of 0 and each round makes one sector: 2324
  // bytes, then 676.
  f.add(kStreamData, "D.DAT", data, 1394400);
  std::uint32_t count = 0;
  MuxRunParams plan;
  ASSERT_EQ(run_multiplex(f.env(), f.job, plan, count), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(f.console(),
            "   # 0                      D.DAT TYPE:D RATE: 1394400.000\n"
            "\n"
            "   # 0:D\n"
            "\r       1\r     End\n");
  // A silent console drops the progress line but keeps the stream list.
  f.con.silent = true;
  f.text.clear();
  MuxRunParams write;
  write.sink = &f.sink;
  ASSERT_EQ(run_multiplex(f.env(), f.job, write, count), 0);
  EXPECT_EQ(f.console(),
            "   # 0                      D.DAT TYPE:D RATE: 1394400.000\n\n   # 0:D\n\n");
  ASSERT_EQ(f.sink.sectors.size(), 2u);
  // Data sectors: raw stream bytes from offset 0, zeros behind, EOR and EOF on the last.
  EXPECT_EQ(f.sink.sectors[0].sh.submode, 0x28);
  // EOF, then the Form 2 and data bits, then EOR.
  EXPECT_EQ(f.sink.sectors[1].sh.submode, 0x80 | 0x28 | 0x01);
  Bytes got(f.sink.sectors[0].user(), f.sink.sectors[0].user() + 2324);
  got.insert(got.end(), f.sink.sectors[1].user(), f.sink.sectors[1].user() + 2324);
  EXPECT_EQ(got, with_zeros(data, 2 * 2324 - 3000));
}

// 5000 bytes fill three Form 1 sectors of 2048 with 1144 zeros behind. The reference sector is
// built from the body alone, so a wrong EDC or ECC would show.
TEST(Multiplexer, Form1DataSectorsCarryTheirEcc) {
  Fixture f;
  const Bytes data(5000, 0x5A);
  f.add(kStreamData, "D.DAT", data, 100000, 0, false, kForm1);
  std::uint32_t planned = 0, written = 0;
  ASSERT_EQ(f.plan_and_write(planned, written), 0);
  Bytes got;
  for (const Sector& s : f.sink.sectors) {
    // At 100000 bit/s most slots are padding; those sectors lack the data bit and are passed over.
    if ((s.sh.submode & 0x08) == 0) continue;
    EXPECT_EQ(ref::form1_sector_from_body(s.lsn, s.record.data() + 16, true), s.record);
    got.insert(got.end(), s.user(), s.user() + 2048);
  }
  EXPECT_EQ(got, with_zeros(data, 3 * 2048 - 5000));
}

// The delay of the first picture must move all time stamps by the same ticks, and hold the audio
// sectors back for the matching number of rounds.
TEST(Multiplexer, VbvDelayDelaysTheAudioAndMovesEveryTimeStamp) {
  for (int delay : {0, 7200}) {
    Fixture f;
    f.add(kStreamVideo, "V.M1V", test_video(10, 3000, delay), 1150000);
    f.add(kStreamAudio, "A.MP2", layer2_stream(20, 11, 1, 0), 224000);
    std::uint32_t planned = 0, written = 0;
    ASSERT_EQ(f.plan_and_write(planned, written), 0);
    int videoBefore = 0;
    std::uint64_t firstAudioPts = 0, firstVideoDts = 0;
    for (const Sector& s : f.sink.sectors) {
      const ss::Pack p = ss::read_pack(s.user(), kMuxUserData);
      // System header sectors come before the schedule and would spoil the count of video sectors.
      // Padding sectors get past this test but match neither id below.
      if (p.hasSystemHeader || p.packets.empty()) continue;
      if (p.packets[0].streamId == 0xE0) {
        if (videoBefore == 0) firstVideoDts = p.packets[0].dts;
        ++videoBefore;
      }
      if (p.packets[0].streamId == 0xC0) {
        firstAudioPts = p.packets[0].pts;
        // The first audio packet settles all three expectations.
        break;
      }
    }
    // Without a delay the audio follows the first video sector; 7200 ticks at 75 sectors a
    // second hold it back 6 rounds: it starts in round 7, in which the video (1164024 of
    // the 1394400 bit/s) has no turn, after the video sectors of rounds 1 to 6.
    EXPECT_EQ(videoBefore, delay == 0 ? 1 : 6);
    EXPECT_EQ(firstVideoDts, static_cast<std::uint64_t>(3600 + delay));
    EXPECT_EQ(firstAudioPts, static_cast<std::uint64_t>(3600 + 3003 + delay));
  }
}

TEST(Multiplexer, UnknownVbvDelayIsDerivedFromTheBufferFillTime) {
  Fixture f;
  // 0xFFFF in the picture header means that no delay is given.
  f.add(kStreamVideo, "V.M1V", test_video(3, 3000, 0xFFFF), 1150000);
  std::uint32_t count = 0;
  MuxRunParams plan;
  ASSERT_EQ(run_multiplex(f.env(), f.job, plan, count), 0);
  // 20 x 16384 x 90000 / 1150000 = 25644.5.
  std::string text = f.console();
  EXPECT_NE(text.find("   vbv_delay not given: 25644 derived from the buffer size\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("   vbv_delay not given: 25644 derived from the buffer size\n"),
            std::string::npos);
}

// Length of a video stream of one picture with `total` bytes in all.
Bytes video_of_length(std::size_t total) {
  // The headers and the end code take 32 bytes, the filler the rest. `total` must not be below 32,
  // as the subtraction is unsigned and would wrap.
  return video_stream(3, 2875, 20, 0, {{{0, 1}}}, total - 32);
}

// Walks the border at which a video packet can still hold its ending. Padding (7) and end code (4)
// need 11 bytes, so 2296 - 11 = 2285 is the largest payload that ends in place.
TEST(Multiplexer, LastVideoSectorTakesPaddingOrZerosByTheRoomLeft) {
  struct Case {
    std::size_t lastData;   // data (stream and zero tail) of the final full-size sector
    bool zeroFilled;        // no room for padding and end code: one more sector ends it
  };
  const Case cases[] = {{100, false}, {2285, false}, {2286, true}, {2291, true},
                        {2292, true}, {2296, true}};
  for (const Case& c : cases) {
    Fixture f;
    // Two full packets come first, of 2294 and 2296 bytes. The multiplexer adds 32 zeros itself,
    // so the stream is made 32 bytes shorter for the third to hold `lastData`.
    const Bytes video = video_of_length(2294 + 2296 + c.lastData - 32);
    f.add(kStreamVideo, "V.M1V", video, 1150000);
    std::uint32_t planned = 0, written = 0;
    ASSERT_EQ(f.plan_and_write(planned, written), 0) << c.lastData;
    std::vector<ss::Packet> packets;
    for (const Sector& s : f.sink.sectors) {
      const ss::Pack p = ss::read_pack(s.user(), kMuxUserData);
      ASSERT_TRUE(p.valid) << c.lastData << ": " << p.error;
      if (!p.packets.empty() && p.packets[0].streamId == 0xE0) packets.push_back(p.packets[0]);
    }
    ASSERT_EQ(packets.size(), c.zeroFilled ? 4u : 3u) << c.lastData;
    EXPECT_EQ(packets[0].length, 2306u);
    EXPECT_EQ(packets[2].length, c.zeroFilled ? 2306u : c.lastData + 10) << c.lastData;
    if (c.zeroFilled) {
      // The extra packet has nothing left to carry: 10 header bytes and no payload.
      EXPECT_EQ(packets[3].length, 10u);
    }
    const Bytes out = payload_of(f.sink.sectors, 0xE0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(video.size())), video);
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(video.size()), out.end(),
                            [](std::uint8_t b) { return b == 0; }));
    // A zero-filled packet counts its filling as payload. With 2286 bytes there are 10 zeros more,
    // so 42 follow the stream.
    EXPECT_EQ(out.size() - video.size(), c.zeroFilled ? 32 + 2296 - c.lastData : 32u);
    EXPECT_EQ(f.sink.sectors.back().sh.submode, 0x80 | 0x62 | 0x01);
  }
}

// A single packet then has both the long first header and the ending: the stream and its zero
// tail, a padding packet and the end code.
TEST(Multiplexer, FirstVideoSectorMayAlsoBeTheLast) {
  Fixture f;
  const Bytes video = video_of_length(100);
  f.add(kStreamVideo, "V.M1V", video, 1150000);
  std::uint32_t planned = 0, written = 0;
  ASSERT_EQ(f.plan_and_write(planned, written), 0);
  // The system header sector and the one video sector; the run stops before the round could add
  // padding.
  ASSERT_EQ(written, 2u);
  const ss::Pack p = ss::read_pack(f.sink.sectors[1].user(), kMuxUserData);
  ASSERT_TRUE(p.valid) << p.error;
  ASSERT_EQ(p.packets.size(), 2u);
  EXPECT_EQ(p.packets[0].length, 12u + 132);  // STD, PTS and DTS, then stream and zero tail
  EXPECT_TRUE(p.packets[0].hasPts && p.packets[0].hasDts);
  EXPECT_EQ(p.packets[1].streamId, 0xBE);
  EXPECT_EQ(p.endCodes, 1);
  EXPECT_EQ(payload_of(f.sink.sectors, 0xE0), with_zeros(video, 32));
}

TEST(Multiplexer, FlushPutsTheRunOutBeforeTheSequenceEndCode) {
  // The second packet ends at stream byte 4590. Lengths 4589 and 4590 put 01 B7 inside it, the
  // latter flush with its end; 4591 splits the pair between two packets; 5589 puts it inside the
  // third.
  for (std::size_t extra : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
    Fixture f;
    // Lengths that put the final 01 B7 at the end of a sector or across two.
    const Bytes video = video_of_length(2294 + 2296 - 1 + extra);
    f.add(kStreamVideo, "V.M1V", video, 1150000, 0, true);
    std::uint32_t planned = 0, written = 0;
    ASSERT_EQ(f.plan_and_write(planned, written), 0);
    for (const Sector& s : f.sink.sectors) {
      const ss::Pack p = ss::read_pack(s.user(), kMuxUserData);
      ASSERT_TRUE(p.valid) << extra << ": " << p.error;
    }
    // The stream with its final 01 B7 zeroed, 16384 bytes of run-out ending 01 B7 (so that
    // the sequence end code follows them), the zero tail.
    Bytes want = video;
    want[want.size() - 2] = 0;
    want[want.size() - 1] = 0;
    want.insert(want.end(), 16384, 0);
    want[want.size() - 2] = 0x01;
    want[want.size() - 1] = 0xB7;
    want = with_zeros(want, 32);
    Bytes got = payload_of(f.sink.sectors, 0xE0);
    // The last packets may add zeros if the tail leaves no room for the ending, so the shorter
    // side is filled up with zeros. A run-out that is cut short still differs, because it closes
    // with 01 B7.
    want.resize(std::max(want.size(), got.size()), 0);
    got.resize(want.size(), 0);
    // Finds the first difference, so that a failure prints an offset and not thousands of bytes.
    const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
    EXPECT_TRUE(diff.first == got.end()) << extra << " at " << (diff.first - got.begin())
                                         << " of " << video.size();
  }
}

// One case for each way an audio stream can end: an empty packet after a full one, stuffing with
// the end a turn later, stuffing right up to the end code, and a padding packet.
TEST(Multiplexer, AudioEndsByTheBytesOfItsLastSector) {
  struct Case {
    std::size_t last;       // bytes of the final sector (0: the stream fills whole sectors)
    std::size_t lengths[2]; // packet lengths of the last one or two audio packets
    std::size_t stuffing;   // stuffing of the last packet with data: 4 bytes of a packet
                            // without PTS, and the bytes it is moved by
  };
  const Case cases[] = {{0, {2286, 7}, 0}, {2277, {2286, 7}, 4 + 2}, {2270, {2282, 0}, 4 + 5},
                        {1000, {1007, 0}, 4}};
  for (const Case& c : cases) {
    Fixture f;
    // Frames, then bytes that are no frame header, up to the length wanted.
    Bytes audio = layer2_stream(6, 11, 1, 0);
    // Six frames make 4032 bytes and two packets hold 4558, so no frame starts in the third
    // packet. It has no PTS, which is why its stuffing begins at 4 bytes.
    audio.resize(2 * 2279 + c.last, 0x00);
    f.add(kStreamAudio, "A.MP2", audio, 224000);
    std::uint32_t planned = 0, written = 0;
    ASSERT_EQ(f.plan_and_write(planned, written), 0) << c.last;
    std::vector<ss::Packet> packets;
    for (const Sector& s : f.sink.sectors) {
      const ss::Pack p = ss::read_pack(s.user(), kMuxUserData);
      ASSERT_TRUE(p.valid) << c.last << ": " << p.error;
      if (!p.packets.empty() && p.packets[0].streamId == 0xC0) packets.push_back(p.packets[0]);
    }
    // Two full packets and the last one make three. With 2277 bytes left the end needs a packet of
    // its own, the fourth; with 0 left that empty packet is already the third.
    const std::size_t n = c.lengths[1] == 0 ? 3 : (c.last == 0 ? 3 : 4);
    ASSERT_EQ(packets.size(), n) << c.last;
    if (c.lengths[1] == 0) {
      EXPECT_EQ(packets[n - 1].length, c.lengths[0]);
      EXPECT_EQ(packets[n - 1].stuffing, c.stuffing);
    } else {
      EXPECT_EQ(packets[n - 2].length, c.lengths[0]);
      EXPECT_EQ(packets[n - 2].stuffing, c.stuffing);
      EXPECT_EQ(packets[n - 1].length, c.lengths[1]);
    }
    // The packets hold the stream and nothing else: audio gets no zero tail, and stuffing stays in
    // the header.
    EXPECT_EQ(payload_of(f.sink.sectors, 0xC0), audio) << c.last;
    EXPECT_EQ(f.sink.sectors.back().sh.submode, 0x80 | 0x64 | 0x01);
  }
}

// The range leaves out the 16 bytes of sync and header and the last 4 of the sector. The file is
// compared with what the sink received, padding and system headers included.
TEST(Multiplexer, MpegOutGetsBytes16To2347OfEverySector) {
  Fixture f;
  f.add(kStreamVideo, "V.M1V", test_video(4, 2000), 1150000);
  f.add(kStreamAudio, "A.MP2", layer2_stream(10, 11, 1, 0), 224000);
  std::uint32_t planned = 0, written = 0;
  ASSERT_EQ(f.plan_and_write(planned, written, 0, "OUT.MPG"), 0);
  Bytes want;
  for (const Sector& s : f.sink.sectors) want.insert(want.end(), s.record.begin() + 16, s.record.begin() + 2348);
  EXPECT_EQ(f.store.files["OUT.MPG"], want);
}

// Each job breaks one rule and goes straight to a writing run with an output name, so that the
// clean-up of output and stamp files is covered too.
TEST(Multiplexer, RefusedJobsPrintTheirMessageAndLeaveNoFiles) {
  struct Case {
    const char* message;
    void (*setup)(Fixture&);
  };
  const Case cases[] = {
      {"[Mux ERROR] SectorRate must be above 0.\n", [](Fixture& f) { f.job.sectorRate = 0; }},
      {"[Mux ERROR] Too many files to Mux.\n",
       [](Fixture& f) {
         // Eleven streams, one above the limit.
         for (int i = 0; i < 11; ++i) f.add(kStreamData, "D" + std::to_string(i), Bytes(10), 1000);
       }},
      {"[Mux ERROR] Bit rate must be above 0 (D)\n",
       [](Fixture& f) { f.add(kStreamData, "D", Bytes(10), 0); }},
      {"[Mux ERROR] Stream number 32 can't be used (A2)\n",
       [](Fixture& f) {
         // The check itself accepts the stream; 32 added to C0 would run into the video ids at E0.
         f.add(kStreamAudio, "A2", layer2_stream(3, 11, 1, 0), 224000, 32);
       }},
      {"[Mux ERROR] Stream number 16 can't be used (V)\n",
       [](Fixture& f) { f.add(kStreamVideo, "V", test_video(2, 100), 1150000, 16); }},
      {"[Mux ERROR] Stream number 3 can't be used (A2)\n",
       [](Fixture& f) {
         // A number is free again for the other type, but not for a second stream of the same one.
         f.add(kStreamAudio, "A1", layer2_stream(3, 11, 1, 0), 224000, 3);
         f.add(kStreamAudio, "A2", layer2_stream(3, 11, 1, 0), 224000, 3);
       }},
      {"[Mux ERROR] Stream check failed (A)\n",
       [](Fixture& f) { f.add(kStreamAudio, "A", audio_frame(3, 9, 0, 0, 0, 417), 128000); }},
      {"[Mux ERROR] Total-rate Exceed cdrate.\n",
       [](Fixture& f) {
         // Scaled to sectors the two need 1164024 + 261055 = 1425079 bit/s, more than the 1394400
         // there are.
         f.add(kStreamVideo, "V", test_video(2, 100), 1150000);
         f.add(kStreamAudio, "A", layer2_stream(3, 12, 1, 0), 256000);
       }},
      {"[Mux ERROR] File Can't Open (D)\n",
       [](Fixture& f) {
         f.add(kStreamData, "D", Bytes(10), 1000);
         // Removed after add(), so the job is complete and the failure comes from opening the file
         // in the run.
         f.store.files.erase("D");
       }},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.setup(f);
    // Starts at 99 to prove that a failed run sets the count as well.
    std::uint32_t planned = 99, written = 99;
    MuxRunParams write;
    write.sink = &f.sink;
    write.outName = "OUT.MPG";
    EXPECT_EQ(run_multiplex(f.env(), f.job, write, written), -1) << c.message;
    EXPECT_EQ(written, 0u);
    (void)planned;
    EXPECT_NE(f.console().find(c.message), std::string::npos) << c.message << f.console();
    EXPECT_TRUE(f.sink.sectors.empty());
    for (const auto& [name, bytes] : f.store.files) {
      EXPECT_EQ(name.find(".tsf"), std::string::npos) << c.message;
      EXPECT_NE(name, "OUT.MPG") << c.message;
    }
  }
}

// Three ways a run breaks off after some sectors are made; those already handed over stay with the
// sink.
TEST(Multiplexer, WritingStopsAtTheEightyMinuteLimitAndAtThePlannedCount) {
  {
    Fixture f;
    f.add(kStreamData, "D", Bytes(20 * 2324), 500000);
    std::uint32_t planned = 0, written = 0;
    // 81 x 4500 = 364500 is the first address refused, so starting 5 below it lets exactly 5
    // sectors through.
    EXPECT_EQ(f.plan_and_write(planned, written, 81 * 4500 - 5), -1);
    EXPECT_EQ(f.sink.sectors.size(), 5u);
    EXPECT_NE(f.console().find("[Mux ERROR] Sector address beyond 80 minutes (LSN 364500).\n"),
              std::string::npos);
  }
  {
    Fixture f;
    f.add(kStreamData, "D", Bytes(20 * 2324), 500000);
    std::uint32_t count = 0;
    MuxRunParams write;
    write.sink = &f.sink;
    // The stream alone needs 20 sectors, so the eleventh one trips the limit.
    write.sectorLimit = 10;
    write.outName = "OUT.MPG";
    EXPECT_EQ(run_multiplex(f.env(), f.job, write, count), -1);
    EXPECT_EQ(f.sink.sectors.size(), 10u);
    EXPECT_NE(f.console().find("[Mux ERROR] More sectors than planned (10).\n"), std::string::npos);
    EXPECT_FALSE(f.store.has("OUT.MPG"));
  }
  {
    Fixture f;
    f.add(kStreamData, "D", Bytes(20 * 2324), 500000);
    // Sectors 0 to 2 are taken and the fourth call fails, at LSN 3.
    f.sink.failAt = 3;
    std::uint32_t planned = 0, written = 0;
    EXPECT_EQ(f.plan_and_write(planned, written), -1);
    EXPECT_NE(f.console().find("[Mux ERROR] Sector can't be written (LSN 3).\n"), std::string::npos);
  }
}

// The sink gets a sector before the output file does. When the file fails on the first one, the
// count must say 1, so that the caller knows what the sink holds.
TEST(Multiplexer, FailedMpegOutCountsTheSectorTheSinkHas) {
  Fixture f;
  f.add(kStreamData, "D", Bytes(20 * 2324), 500000);
  f.store.failingWrites.push_back("OUT.MPG");
  std::uint32_t planned = 0, written = 0;
  EXPECT_EQ(f.plan_and_write(planned, written, 0, "OUT.MPG"), -1);
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(f.sink.sectors.size(), 1u);
  EXPECT_NE(f.console().find("[Mux ERROR] File Can't Write (OUT.MPG)\n"), std::string::npos);
  EXPECT_FALSE(f.store.has("OUT.MPG"));
}

// Video that comes in through a channel is laid out as raw data, without packs, yet still gets the
// run-out and the zero tail. Its run-out consists of 01 bytes where packed video has 00.
TEST(Multiplexer, DataStreamsOfAnMpegVideoChannelGetTheirTail) {
  Fixture f;
  FileSource src;
  src.name = "V.MPV";
  src.sourceType = kSourceMpegVideo;
  src.dataType = kForm2;
  src.edit_extras().bitRate = 1000000;
  src.mpegFlush = 1;
  const Bytes video = test_video(2, 1000);
  f.store.files["V.MPV"] = video;
  add_channel_source(f.prep(), f.job, src, 3, 2);
  ASSERT_EQ(f.job.streams.size(), 1u);
  // Form 2 and video, without the real-time bit.
  EXPECT_EQ(f.job.streams[0].subheader.submode, 0x22);
  std::uint32_t planned = 0, written = 0;
  ASSERT_EQ(f.plan_and_write(planned, written), 0);
  Bytes got;
  for (const Sector& s : f.sink.sectors) {
    // Padding sectors carry channel number 0 and drop out here.
    if (s.sh.channelNumber != 2) continue;
    EXPECT_EQ(s.sh.fileNumber, 3);
    got.insert(got.end(), s.user(), s.user() + 2324);
  }
  // The stream without its final 01 B7, a run-out of 0x01 bytes ending 01 B7, 32 zeros.
  Bytes want(video.begin(), video.end() - 2);
  want.insert(want.end(), {0, 0});
  want.insert(want.end(), 16382, 0x01);
  want.insert(want.end(), {0x01, 0xB7});
  want = with_zeros(want, 32);
  // The last sector is filled up with zeros, so more may come back than is compared.
  ASSERT_GE(got.size(), want.size());
  EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(want.size())), want);
  EXPECT_NE(f.console().find("\nAppend 16word zero [32]  ret["), std::string::npos);
}

// The number in the name is the stream's place in the job counted from 1. The data stream takes
// place 2 without getting a file, so the audio is a3 and not a2.
TEST(Multiplexer, StampFilesAreNumberedByTheStreamsPlaces) {
  Fixture f;
  f.add(kStreamVideo, "V", test_video(2, 100), 1150000);
  f.add(kStreamData, "D", Bytes(10), 1000);
  f.add(kStreamAudio, "A", layer2_stream(3, 11, 1, 0), 224000);
  ASSERT_EQ(f.job.streams.size(), 3u);
  EXPECT_EQ(f.job.streams[0].stampName, "v1.tsf");
  EXPECT_EQ(f.job.streams[1].stampName, "");
  EXPECT_EQ(f.job.streams[2].stampName, "a3.tsf");
  EXPECT_TRUE(f.store.has("v1.tsf") && f.store.has("a3.tsf"));
}

// A channel can list several sources, but the job takes its first one. The other is not dropped
// silently: it is named on the console and counted in `lostSources`.
TEST(Multiplexer, FurtherSourcesOfAChannelAreReportedAndCounted) {
  Fixture f;
  File file;
  file.edit_extras().sectorRate = 75;
  file.fileNo = 1;
  auto ch = std::make_unique<Channel>();
  ch->number = 1;
  for (const char* name : {"ONE.DAT", "TWO.DAT"}) {
    auto s = std::make_unique<FileSource>();
    s->name = name;
    s->edit_extras().bitRate = 10000;
    f.store.files[name] = Bytes(100);
    ch->sources.push_back(std::move(s));
  }
  file.edit_extras().channels.push_back(std::move(ch));
  // A job of its own, as build_mux_job() fills it from the file description and not through add().
  MuxJob job;
  build_mux_job(f.prep(), file, job);
  EXPECT_EQ(job.streams.size(), 1u);
  EXPECT_EQ(job.lostSources, 1);
  EXPECT_EQ(f.console(), "[Mux ERROR] Channel 1: source TWO.DAT is not multiplexed.\n");
}

}  // namespace
}  // namespace kwb
