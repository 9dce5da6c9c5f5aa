// libFuzzer target over the stream checks and both runs of the multiplexer. The input is
// split in two: the first part follows a video sequence header and is closed by the sequence
// end code, the second is an audio stream as it stands. Both are checked, then multiplexed
// at 75 sectors a second (planning run, then a writing run into a sink that drops the
// sectors), so that every layout path meets arbitrary stream and stamp contents. Files live
// in memory; nothing is written to disk.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "mpeg/memory_reader.h"
#include "mpeg/multiplexer.h"
#include "mpeg/mux_job.h"
#include "mpeg/stream_io.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class Writer : public kwb::ByteWriter {
 public:
  explicit Writer(Bytes& b) : b_(b) {}
  int write(const std::uint8_t* data, std::size_t count) override {
    b_.insert(b_.end(), data, data + count);
    return 0;
  }
  int close() override { return 0; }

 private:
  Bytes& b_;
};

class Store : public kwb::StreamStore {
 public:
  std::map<std::string, Bytes> files;
  std::unique_ptr<kwb::ByteReader> open(const std::string& name) override {
    auto it = files.find(name);
    if (it == files.end()) return nullptr;
    return std::make_unique<kwb::MemoryReader>(it->second.data(), it->second.size());
  }
  kwb::CreateResult create(const std::string& name, bool exclusive,
                           std::unique_ptr<kwb::ByteWriter>& out) override {
    if (exclusive && files.count(name) != 0) return kwb::kCreateTaken;
    Bytes& b = files[name];
    b.clear();
    out = std::make_unique<Writer>(b);
    return kwb::kCreated;
  }
  int remove(const std::string& name) override { return files.erase(name) != 0 ? 0 : -1; }
};

class DropSink : public kwb::MuxSectorSink {
 public:
  int put_sector(std::int32_t, const kwb::XaSubheader&, const std::uint8_t*) override {
    return 0;
  }
};

const kwb::SectorTables& tables() {
  static const auto* t = [] {
    auto* made = new kwb::SectorTables;
    kwb::init_sector_tables(*made);
    return made;
  }();
  return *t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t half = size / 2;
  Store store;
  Bytes video = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x14, 0x02, 0xCE, 0xE0, 0xA0};
  video.insert(video.end(), data, data + half);
  video.insert(video.end(), {0x00, 0x00, 0x01, 0xB7});
  store.files["V"] = video;
  store.files["A"] = Bytes(data + half, data + size);
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) std::abort();
  kwb::Console con;
  con.out = sink;
  kwb::StampNamer namer;
  kwb::MuxJob job;
  job.sectorRate = 75;
  // Both schedules, with and without the Video CD layout, by the input's length.
  job.schedule = size % 3 == 0 ? kwb::kScheduleBuffer : kwb::kScheduleRate;
  job.videoCd = size % 5 == 0;
  job.fileNumber = 1;
  const kwb::MuxPrepare prep{&con, &store, &namer};
  for (const auto& [name, type] : {std::pair{"V", kwb::kStreamVideo}, {"A", kwb::kStreamAudio}}) {
    kwb::MpegStream s;
    s.name = name;
    s.streamType = type;
    s.bitRate = type == kwb::kStreamVideo ? 1150000 : 224000;
    s.mpegFlush = size % 2;
    kwb::add_mpeg_stream(prep, job, s, false, 1, 0);
  }
  const kwb::MuxEnv env{&con, &store, &tables()};
  kwb::MuxRunParams plan;
  plan.keepStamps = true;
  std::uint32_t planned = 0;
  if (kwb::run_multiplex(env, job, plan, planned) == 0) {
    DropSink drop;
    kwb::MuxRunParams write;
    write.sink = &drop;
    write.sectorLimit = planned;
    std::uint32_t written = 0;
    if (kwb::run_multiplex(env, job, write, written) != 0 || written != planned) std::abort();
  }
  std::fclose(sink);
  return 0;
}
