#include "sectors/image_pipeline.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/run_context.h"
#include "base/stop.h"
#include "sectors/sector_test_util.h"
#include "sectors/sector.h"
#include "sectors/sector_reference.h"

namespace kwb {
namespace {

using testing_sectors::BytesPayload;
using testing_sectors::Capture;
using testing_sectors::random_bytes;
using testing_sectors::tables;

// Every kind of record through the sector writers, in runs that fill several blocks, and
// with a stretch in which a session copy also takes the records (the pipeline then stands
// aside). `session` may be null.
void write_every_kind(SectorWriter& w, Capture* session) {
  std::mt19937 rng(5);
  BytesPayload payload(random_bytes(rng, 7000 * 2352));
  payload.subcode = random_bytes(rng, kSubcodeBytes);
  SectorSource source;
  source.payload = &payload;
  const std::vector<std::uint8_t> block = random_bytes(rng, 2048);

  w.context.trackMode = kTrackMode1;
  for (std::int32_t frame = 0; frame < 150; ++frame) write_pregap_sector(w, kTrackMode1, {}, frame);
  std::int32_t lsn = 0;
  for (int i = 0; i < 20; ++i) lsn = write_volume_block(w, block.data(), {}, lsn);
  for (int i = 0; i < 1500; ++i) lsn = write_mode1_sector(w, source, lsn);
  if (session != nullptr) w.outputs.sessionOut = session->get();
  for (int i = 0; i < 30; ++i) lsn = write_mode1_sector(w, source, lsn);
  w.outputs.sessionOut = nullptr;
  for (int i = 0; i < 40; ++i) lsn = write_dummy_sector(w, {}, lsn);
  for (int i = 0; i < 3; ++i) lsn = write_mode0_sector(w, lsn);

  w.context.trackMode = kTrackMode2;
  for (int i = 0; i < 10; ++i) lsn = write_volume_block(w, block.data(), {1, 2, 0x08, 0}, lsn);
  source.subheader = {1, 3, kSubmodeData, 0};
  for (int i = 0; i < 1100; ++i) lsn = write_form1_sector(w, source, lsn);
  source.sourceType = kSourceMpegVideo;
  source.subheader = {1, 4, kSubmodeVideo, 0x0F};
  for (int i = 0; i < 1100; ++i) lsn = write_form2_sector(w, source, lsn);
  for (int i = 0; i < 5; ++i) lsn = write_dummy_sector(w, {2, 0, 0x11, 0}, lsn);

  w.context.trackMode = kTrackCdda;
  source.sourceType = kSourceData;
  for (int i = 0; i < 1200; ++i) lsn = write_cdda_sector(w, source, lsn);
  for (int i = 0; i < 7; ++i) lsn = write_dummy_sector(w, {}, lsn);
}

// Notes the length and the header and subheader bytes of every record it sees.
class HeaderLog : public SectorListener {
 public:
  void on_record(const std::uint8_t* record, std::size_t length) override {
    seen.push_back(static_cast<std::uint8_t>(length >> 8));
    seen.insert(seen.end(), record + 12, record + 24);
  }
  std::vector<std::uint8_t> seen;
};

struct Written {
  std::vector<std::uint8_t> headers;  // as the listener saw them
  std::vector<std::uint8_t> image;
  std::vector<std::uint8_t> session;
  std::int64_t imagePosition = 0;
  std::size_t volumeRuns = 0;
};

// The records of write_every_kind, written at once (`encoders` 0) or through a pipeline.
Written write_with(int encoders, bool noEcc) {
  Console con;
  SectorWriter w(tables(), con);
  w.noEcc = noEcc ? 1 : 0;
  Capture image;
  Capture session;
  w.outputs.imageOut = image.get();
  w.outputs.subcodeOut = image.get();
  HeaderLog log;
  w.listener = &log;
  std::unique_ptr<ImagePipeline> pipeline;
  if (encoders > 0) {
    pipeline = std::make_unique<ImagePipeline>(tables(), image.get(), encoders);
    w.pipeline = pipeline.get();
  }
  write_every_kind(w, &session);
  drain_image_pipeline(w);
  EXPECT_FALSE(pipeline != nullptr && pipeline->pending());
  Written out;
  out.headers = log.seen;
  out.image = image.bytes();
  out.session = session.bytes();
  out.imagePosition = w.imagePosition;
  out.volumeRuns = w.volumeRuns.size();
  return out;
}

TEST(ImagePipelineTest, GivesTheBytesOfRecordsWrittenOneAtATime) {
  for (bool noEcc : {false, true}) {
    const Written direct = write_with(0, noEcc);
    ASSERT_EQ(direct.image.size(), static_cast<std::size_t>(direct.imagePosition));
    ASSERT_GT(direct.session.size(), 0u);
    for (int encoders : {1, 3}) {
      const Written piped = write_with(encoders, noEcc);
      EXPECT_EQ(piped.imagePosition, direct.imagePosition) << encoders;
      EXPECT_EQ(piped.volumeRuns, direct.volumeRuns) << encoders;
      EXPECT_EQ(piped.session, direct.session) << encoders;
      EXPECT_TRUE(piped.headers == direct.headers) << "the listener, encoders " << encoders;
      ASSERT_EQ(piped.image.size(), direct.image.size()) << encoders;
      EXPECT_TRUE(piped.image == direct.image) << "encoders " << encoders << " noEcc " << noEcc;
    }
  }
}

// A sector writer whose only output, the image, a pipeline of `encoders` encoders writes.
struct PipedWriter {
  explicit PipedWriter(int encoders)
      : w(tables(), con), pipeline(tables(), image.get(), encoders) {
    w.outputs.imageOut = image.get();
    w.pipeline = &pipeline;
  }
  Console con;
  SectorWriter w;
  Capture image;
  ImagePipeline pipeline;
};

TEST(ImagePipelineTest, RecordsCarryTheReferenceCodes) {
  PipedWriter piped(2);
  SectorWriter& w = piped.w;
  Capture& image = piped.image;
  std::mt19937 rng(11);
  BytesPayload payload(random_bytes(rng, 1100 * 2048));
  SectorSource source;
  source.payload = &payload;
  w.context.trackMode = kTrackMode1;
  for (std::int32_t lsn = 0; lsn < 1100; ++lsn) write_mode1_sector(w, source, lsn);
  drain_image_pipeline(w);
  const std::vector<std::uint8_t> bytes = image.bytes();
  ASSERT_EQ(bytes.size(), 1100u * kSectorBytes);
  for (std::size_t k = 0; k < 1100; ++k) {
    const std::vector<std::uint8_t> expected =
        ref::mode1_sector(static_cast<long>(k), payload.data.data() + k * 2048, true);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + k * kSectorBytes))
        << "sector " << k;
  }
}

// Patches after a drain land in the records; writing goes on behind them.
TEST(ImagePipelineTest, DrainedImageTakesPatchesAndMoreRecords) {
  PipedWriter piped(1);
  SectorWriter& w = piped.w;
  Capture& image = piped.image;
  w.context.trackMode = kTrackMode0;
  std::int32_t lsn = 0;
  for (int i = 0; i < 2000; ++i) lsn = write_mode0_sector(w, lsn);
  drain_image_pipeline(w);
  const std::uint8_t field[4] = {1, 2, 3, 4};
  ASSERT_EQ(write_at(image.get(), 100, field, 4), 0);
  for (int i = 0; i < 10; ++i) lsn = write_mode0_sector(w, lsn);
  drain_image_pipeline(w);
  const std::vector<std::uint8_t> bytes = image.bytes();
  ASSERT_EQ(bytes.size(), 2010u * kSectorBytes);
  EXPECT_EQ(bytes[100], 1);
  EXPECT_EQ(bytes[103], 4);
  EXPECT_EQ(bytes[2009 * kSectorBytes + 13], 0x28);  // LSN 2009: 00:28:59
  EXPECT_EQ(bytes[2009 * kSectorBytes + 14], 0x59);
}

TEST(ImagePipelineTest, EncodersFollowTheCores) {
  const int n = pipeline_encoders();
  EXPECT_GE(n, 0);
  EXPECT_LE(n, 3);
}

// The exit code with which a run stops while 100,000 records are written through a pipeline
// to `image` (and to `sink`, served, when not null), or -1 when it does not stop.
int stop_code_writing(std::FILE* image, RecordSink* sink) {
  struct Stopped {
    int exitCode;
  };
  RunContext run;
  Console& con = run.con;
  run.stop.stop = [](Console&, int exitCode) { throw Stopped{exitCode}; };
  SectorWriter w(tables(), con);
  w.outputs.imageOut = image;
  w.outputs.imageSink = sink;
  ImagePipeline pipeline(tables(), image, 1);
  w.pipeline = &pipeline;
  if (sink != nullptr) {
    EXPECT_EQ(pipeline.serve(sink), 0);
  }
  w.context.trackMode = kTrackMode1;
  try {
    std::int32_t lsn = 0;
    for (int i = 0; i < 100000; ++i) lsn = write_dummy_sector(w, {}, lsn);
    drain_image_pipeline(w);
  } catch (const Stopped& s) {
    return s.exitCode;
  }
  return -1;
}

// A write that the image does not take stops the run with exit code 1, as without pipeline.
TEST(ImagePipelineTest, FailedWriteStopsTheRun) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "/dev/full is not available";
  EXPECT_EQ(stop_code_writing(full, nullptr), 1);
  std::fclose(full);
}

// A sink of two lanes that keeps every record it is handed, per lane; a lane can be made to
// fail.
class KeepingSink : public RecordSink {
 public:
  void take_record(const std::uint8_t* record, std::size_t length) override {
    for (auto& lane : lanes_) lane.insert(lane.end(), record, record + length);
    ++single;
  }
  int lanes() const override { return 2; }
  int take_block(int lane, const RecordBlock& block) override {
    std::vector<std::uint8_t>& out = lanes_[lane];
    for (std::size_t i = 0; i < block.count; ++i) {
      const std::uint8_t* r = block.bytes + block.records[i].offset;
      out.insert(out.end(), r, r + block.records[i].length);
    }
    ++blocks[lane];
    return lane == failingLane ? -1 : 0;
  }
  std::vector<std::uint8_t> lanes_[2];
  int blocks[2] = {0, 0};
  int single = 0;
  int failingLane = -1;
};

TEST(ImagePipelineTest, ServedSinkLanesGetEveryRecordInOrder) {
  for (int encoders : {1, 3}) {
    Console con;
    SectorWriter w(tables(), con);
    Capture image;
    Capture session;
    w.outputs.imageOut = image.get();
    w.outputs.subcodeOut = image.get();
    KeepingSink sink;
    w.outputs.imageSink = &sink;
    ImagePipeline pipeline(tables(), image.get(), encoders);
    w.pipeline = &pipeline;
    ASSERT_EQ(pipeline.serve(&sink), 0);
    EXPECT_EQ(pipeline.served(), &sink);
    write_every_kind(w, &session);
    drain_image_pipeline(w);
    const std::vector<std::uint8_t> bytes = image.bytes();
    EXPECT_GT(sink.blocks[0], 2);
    EXPECT_EQ(sink.blocks[1], sink.blocks[0]);
    EXPECT_EQ(sink.single, 30);  // the records the session copy took too
    for (const auto& lane : sink.lanes_) {
      ASSERT_EQ(lane.size(), bytes.size()) << encoders;
      EXPECT_TRUE(lane == bytes) << encoders;
    }
    // Without the sink's lanes the pipeline stands aside for it.
    EXPECT_EQ(pipeline.serve(nullptr), 0);
    EXPECT_EQ(pipeline.served(), nullptr);
    for (std::int32_t lsn = 0; lsn < 5; ++lsn) write_mode0_sector(w, lsn);
    EXPECT_FALSE(pipeline.pending());
    EXPECT_EQ(sink.single, 35);
  }
}

// A lane that fails stops the run with exit code 1, as a failed write of the image does.
TEST(ImagePipelineTest, FailedLaneStopsTheRun) {
  Capture image;
  KeepingSink sink;
  sink.failingLane = 1;
  EXPECT_EQ(stop_code_writing(image.get(), &sink), 1);
  EXPECT_LT(sink.blocks[1], 100000 / static_cast<int>(kPipelineBlockRecords));
}

}  // namespace
}  // namespace kwb
