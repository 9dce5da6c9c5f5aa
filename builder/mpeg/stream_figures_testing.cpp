/*
 * Replays a multiplexed stream against the access units of its elementary streams to get decoder
 * buffer figures. The stream checks run on an in-memory store, and the stamp files they leave
 * there become the feeds of the model. The packs are walked twice: the first pass finds where each
 * stream's time stamps begin, which fixes the shift of its unit times, and the second fills the
 * model with the shifted units. Figures are taken only after the model is finished.
 */
#include "mpeg/stream_figures_testing.h"

#include <cstdio>
#include <memory>

#include "mpeg/audio_check.h"
#include "mpeg/memory_reader.h"
#include "mpeg/mpeg_testing.h"
#include "mpeg/stamp_file.h"
#include "mpeg/video_check.h"
#include "testing/testutil.h"

namespace kwb::mpeg_testing {
namespace {

// Stamp records as access units, with a time offset set once the stream's first stamp is
// known.
class RecordFeed final : public AccessUnitFeed {
 public:
  RecordFeed(const Bytes& stamps, bool video)
      : reader_(stamps.data(), stamps.size()), stamps_(reader_), video_(video) {}
  // Reads one record ahead and holds it for next() to hand out, so looking at the first stamp does
  // not lose that unit. Repeated calls give the same record.
  bool first(StampRecord& r) {
    if (!haveFirst_) haveFirst_ = stamps_.next(first_);
    r = first_;
    return haveFirst_;
  }
  bool next(std::int64_t& start, double& time) override {
    StampRecord r;
    if (!used_ && haveFirst_) {
      r = first_;
      used_ = true;
    } else if (!stamps_.next(r)) {
      return false;
    }
    start = r.offset;
    time = static_cast<double>(video_ ? r.first : r.second) + offset;
    return true;
  }
  double offset = 0;

 private:
  MemoryReader reader_;
  StampReader stamps_;
  bool video_;
  bool haveFirst_ = false;
  bool used_ = false;
  StampRecord first_;
};

// Calls `pack` with every pack of the stream in order.
template <typename Fn>
void walk_packs(const Bytes& system, std::size_t recordBytes, std::size_t packOffset, Fn pack) {
  if (recordBytes != 0) {
    for (std::size_t at = 0; at + recordBytes <= system.size(); at += recordBytes) {
      // With records of 2332 bytes and an offset of 8, each call gets 2324 bytes. A cut record at
      // the end is left out.
      pack(system.data() + at + packOffset, recordBytes - packOffset);
    }
    return;
  }
  std::size_t at = 0;
  while (at + 4 <= system.size()) {
    const std::uint8_t* p = system.data() + at;
    if (p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA) {
      const std::size_t used = pack(p, system.size() - at);
      // A pack reported as zero bytes still moves the walk on, or the loop would not end.
      at += used > 0 ? used : 1;
    } else {
      ++at;  // bytes between packs (zeros behind the last packet)
    }
  }
}

}  // namespace

SystemStreamFigures system_stream_figures(const Bytes& system, const Bytes& video,
                                          const Bytes& audio, std::size_t recordBytes,
                                          std::size_t packOffset) {
  SystemStreamFigures out;
  testutil::MemoryStream text;
  Console con;
  con.out = text.get();
  MemoryStore store;
  store.files["V"] = video;
  store.files["A"] = audio;
  StampNamer namer;
  std::string videoStamps, audioStamps;
  VideoCheckInfo vinfo;
  AudioCheckInfo ainfo;
  // The audio check stamps the frames of the bit rate it is given: a first run finds it.
  check_mpeg_audio_stream(con, store, namer, "A", 0, audioStamps, &ainfo);
  store.remove(audioStamps);
  if (check_mpeg_video_stream(con, store, namer, "V", 0, videoStamps, &vinfo) != 1 ||
      check_mpeg_audio_stream(con, store, namer, "A", ainfo.kbitRate * 1000L, audioStamps,
                              &ainfo) != 1) {
    out.error = "a stream check failed";
    return out;
  }
  // First pass: the first time stamp of each stream.
  double firsts[256];
  // Time stamps are not negative, so -1 marks a stream that has none yet.
  for (double& f : firsts) f = -1;
  {
    DecoderBufferModel probe;
    probe.add_stream(0xE0, nullptr);
    probe.add_stream(0xC0, nullptr);
    walk_packs(system, recordBytes, packOffset, [&](const std::uint8_t* p, std::size_t n) {
      return feed_pack(probe, p, n, firsts).bytes;
    });
  }
  RecordFeed vfeed(store.files[videoStamps], true);
  RecordFeed afeed(store.files[audioStamps], false);
  StampRecord r;
  if (firsts[0xE0] < 0 || firsts[0xC0] < 0 || !vfeed.first(r)) {
    out.error = "no time stamps";
    return out;
  }
  // If the system stream starts at 9000 and the first record holds 0, the shift is 9000, and a
  // picture recorded at 3600 decodes at 12600.
  vfeed.offset = firsts[0xE0] - r.first;
  if (!afeed.first(r)) {
    out.error = "no audio stamps";
    return out;
  }
  afeed.offset = firsts[0xC0] - r.second;
  DecoderBufferModel model;
  const int v = model.add_stream(0xE0, &vfeed);
  const int a = model.add_stream(0xC0, &afeed);
  walk_packs(system, recordBytes, packOffset, [&](const std::uint8_t* p, std::size_t n) {
    const PackWalk w = feed_pack(model, p, n);
    if (w.pack) ++out.packs;
    return w.bytes;
  });
  model.finish();
  out.video = model.figures(v);
  out.audio = model.figures(a);
  out.ok = true;
  return out;
}

}  // namespace kwb::mpeg_testing
