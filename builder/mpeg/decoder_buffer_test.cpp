#include "mpeg/decoder_buffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "mpeg/buffer_schedule.h"
#include "mpeg/mpeg_testing.h"
#include "mpeg/mux_layout.h"
#include "mpeg/stamp_file.h"

namespace kwb {
namespace {

using namespace mpeg_testing;

// Access units from a list of (start, decoding time).
class ListFeed : public AccessUnitFeed {
 public:
  explicit ListFeed(std::vector<std::pair<std::int64_t, double>> units) : units_(std::move(units)) {}
  bool next(std::int64_t& start, double& time) override {
    if (next_ == units_.size()) return false;
    start = units_[next_].first;
    time = units_[next_].second;
    ++next_;
    return true;
  }

 private:
  std::vector<std::pair<std::int64_t, double>> units_;
  std::size_t next_ = 0;
};

struct Delivery {
  std::int64_t bytes;
  double first, last;
};

struct ModelCase {
  const char* name;
  std::vector<std::pair<std::int64_t, double>> units;
  std::int64_t buffer;
  std::vector<Delivery> deliveries;
  std::int64_t peak;
  double leastMargin;
  long overflows;  // moments found over (0 or not)
  std::int64_t worstOverflow;
  double firstOverflow;
  long underflows;
  double worstLate, firstLate;
};

// Units of [0, 1000), [1000, 2000) and the rest; the figures worked out by hand.
TEST(DecoderBuffer, FiguresOfDeliveriesAgainstDecodingTimes) {
  const std::vector<ModelCase> cases = {
      // Both units whole long before their times: the second delivery fills 2000 bytes into
      // a buffer of 1500 before the first unit leaves at 100.
      {"early", {{0, 100}, {1000, 200}, {2000, 300}}, 1500, {{1000, 0, 0}, {1000, 50, 50}},
       2000, 100, 1, 500, 50, 0, 0, 0},
      // The second unit's last byte comes 50 ticks after its decoding time at 200; it
      // leaves then, so the buffer never holds more than 1000 bytes.
      {"late", {{0, 100}, {1000, 200}, {2000, 300}}, 1500, {{1000, 0, 0}, {1000, 250, 250}},
       1000, -50, 0, 0, 0, 1, 50, 200},
      // One byte a tick from 0: the first unit is whole at 999 and leaves at 1000 with the
      // byte of 1000 already in (1001 bytes); the second is whole at 1999, 499 late.
      {"even arrival", {{0, 1000}, {1000, 1500}, {2000, 3000}}, 1500, {{2000, 0, 1999}}, 1001,
       -499, 0, 0, 0, 1, 499, 1500},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    ListFeed feed(c.units);
    DecoderBufferModel model;
    const int s = model.add_stream(0xE0, &feed, c.buffer);
    EXPECT_EQ(model.index_of(0xE0), s);
    EXPECT_EQ(model.index_of(0xC0), -1);
    for (const Delivery& d : c.deliveries) model.deliver(s, d.bytes, d.first, d.last);
    model.finish();
    const BufferFigures& f = model.figures(s);
    EXPECT_EQ(f.peakFill, c.peak);
    EXPECT_DOUBLE_EQ(f.leastMargin, c.leastMargin);
    EXPECT_EQ(f.overflows > 0, c.overflows > 0);
    EXPECT_EQ(f.worstOverflow, c.worstOverflow);
    if (c.overflows > 0) {
      EXPECT_DOUBLE_EQ(f.firstOverflowTime, c.firstOverflow);
    }
    EXPECT_EQ(f.underflows, c.underflows);
    EXPECT_DOUBLE_EQ(f.worstUnderflow, c.worstLate);
    if (c.underflows > 0) {
      EXPECT_DOUBLE_EQ(f.firstUnderflowTime, c.firstLate);
    }
    EXPECT_EQ(f.delivered, 2000);
  }
}

// The schedule's view: what the buffer holds at a time when nothing more comes, and the
// decoding time of the first unit not yet whole.
TEST(DecoderBuffer, FillAndDeadlineLookAhead) {
  ListFeed feed({{0, 100}, {1000, 200}, {2500, 300}});
  DecoderBufferModel model;
  const int s = model.add_stream(0xC0, &feed, 4096);
  EXPECT_EQ(model.next_deadline(s), 100);
  model.deliver(s, 1500, 0, 0);
  EXPECT_EQ(model.fill_at(s, 50), 1500);
  EXPECT_EQ(model.fill_at(s, 100), 500);   // the first unit has left
  EXPECT_EQ(model.fill_at(s, 1000), 500);  // the second is not whole
  EXPECT_EQ(model.next_deadline(s), 200);
  model.deliver(s, 1000, 10, 10);
  EXPECT_EQ(model.fill_at(s, 250), 0);
  EXPECT_EQ(model.next_deadline(s), 300);  // the last unit stays open until the stream ends
  model.end_stream(s);
  EXPECT_GT(model.next_deadline(s), 1e200);
}

// A pack as the multiplexer writes it: the system header gives the buffer, the packet's
// bytes arrive one per 1 / (mux_rate x 50) s from the SCR's last byte, and the first time
// stamp is the DTS.
TEST(DecoderBuffer, PacksDeliverAtTheMuxRate) {
  Bytes pack(kMuxUserData, 0xFF);
  put_system_header_sector(pack.data(), true, 90000, 3528, 0xE0, 46, true);
  Bytes video(kMuxUserData, 0);
  put_pack_header(video.data(), 91200, 3528);
  video[12] = 0x00;
  video[13] = 0x00;
  video[14] = 0x01;
  video[15] = 0xE0;
  video[16] = 2306 >> 8;
  video[17] = 2306 & 0xFF;
  put_clock(video.data() + 18, kPrefixPtsDts, 120000);
  put_clock(video.data() + 23, kPrefixDts, 116400);
  // 2296 data bytes at 28..2323; one unit of 2296 bytes decoding at 100000.
  ListFeed feed({{0, 100000}, {2296, 200000}});
  DecoderBufferModel model;
  const int s = model.add_stream(0xE0, &feed);
  double firsts[256];
  for (double& t : firsts) t = -1;
  const PackWalk h = feed_pack(model, pack.data(), pack.size(), firsts);
  EXPECT_TRUE(h.pack);
  EXPECT_EQ(model.figures(s).bufferBytes, 46 * 1024);
  EXPECT_EQ(model.figures(s).delivered, 0);
  const PackWalk w = feed_pack(model, video.data(), video.size(), firsts);
  EXPECT_TRUE(w.pack);
  EXPECT_EQ(w.bytes, kMuxUserData);
  EXPECT_EQ(w.scr, 91200);
  EXPECT_EQ(firsts[0xE0], 116400);
  model.finish();
  const BufferFigures& f = model.figures(s);
  EXPECT_EQ(f.delivered, 2296);
  const double tick = 90000.0 / (3528.0 * 50.0);
  EXPECT_NEAR(f.leastMargin, 100000 - (91200 + (2323 - 8) * tick), 1e-6);
  // Data sectors (no pack header) are passed over.
  const Bytes data(kMuxUserData, 0x47);
  EXPECT_FALSE(feed_pack(model, data.data(), data.size()).pack);
}

// The stream whose decoder needs data first gets the sector if it has room; a stream that
// would be late gets it whatever its room; with no room anywhere the sector is padding.
TEST(BufferSchedule, SoonestNeedWithRoomWins) {
  ListFeed video({{0, 9000}, {40000, 12600}});
  ListFeed audio({{0, 5000}, {3000, 7000}});
  DecoderBufferModel model;
  const int v = model.add_stream(0xE0, &video, 47104);
  const int a = model.add_stream(0xC0, &audio, 4096);
  const ScheduleCandidate both[] = {{v, 2296}, {a, 2279}};
  EXPECT_EQ(choose_by_buffer(model, both, 2, 0, 1000), 1);  // audio decodes first
  model.deliver(a, 2279, 0, 0);
  EXPECT_EQ(choose_by_buffer(model, both, 2, 1000, 2000), 0);  // audio has no room
  model.deliver(v, 46000, 1000, 1000);
  EXPECT_EQ(choose_by_buffer(model, both, 2, 2000, 3000), -1);  // neither has
  // At 4900 audio's first unit is not whole and decodes within the packet: it is sent.
  EXPECT_EQ(choose_by_buffer(model, both, 2, 4000, 5000), 1);
}

Bytes stamp_file(const std::vector<StampRecord>& records) {
  Bytes out;
  BytesWriter w(out);
  StampWriter stamps(w);
  for (const StampRecord& r : records) stamps.put(r);
  stamps.put({-1, 0, 0});
  stamps.finish();
  return out;
}

// What a stream really needs: all its bytes by its last decoding time; the start delay that
// its pictures need at a given rate.
TEST(BufferSchedule, NeededRateAndStartDelay) {
  // Pictures of 10000, 20000 and 5000 bytes at 0, 3600 and 7200.
  const Bytes stamps = stamp_file({{12, 0, 3600}, {10000, 3600, 7200}, {30000, 7200, 10800}});
  BytesReader r1(stamps);
  // 35000 bytes by 7200 + 1800 ticks (0.1 s): 2.8 Mbit/s.
  EXPECT_NEAR(needed_rate(r1, 35000, 1800, true), 35000 * 8 / 0.1, 1e-6);
  // At 100000 bytes a second the pictures are whole at 9000, 27000 and 31500 ticks: the
  // last decides (31500 - 7200).
  BytesReader r2(stamps);
  EXPECT_EQ(needed_start_delay(r2, 35000, 100000.0), 24300);
  // Audio: presentation times; the closing record at the stream's end is no frame.
  const Bytes audio = stamp_file({{0, 0, 0}, {627, 2351, 2351}, {1254, 4702, 4702}});
  BytesReader r3(audio);
  EXPECT_NEAR(needed_rate(r3, 1254, 0, false), 1254 * 8 * 90000.0 / 2351, 1e-6);
  const Bytes none = stamp_file({});
  BytesReader r4(none);
  EXPECT_EQ(needed_rate(r4, 1000, 0, true), 0);
}

}  // namespace
}  // namespace kwb
