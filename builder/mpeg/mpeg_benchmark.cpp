// The video stream check over a 600 MB stream: from memory (the scan alone) and from a host
// file through the builder's store (as a build reads it, the file in the page cache).
// Reported as bytes per second; the check should reach 1 GB/s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/console.h"
#include "mpeg/memory_reader.h"
#include "mpeg/stamp_file.h"
#include "mpeg/stream_io.h"
#include "mpeg/video_check.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kStreamBytes = 600u << 20;
constexpr std::size_t kPictureBytes = 4796;  // 1150 kbit/s at 29.97 Hz

// A video stream: sequence header, groups of 15 pictures whose bodies hold no zero byte, the
// sequence end code.
const Bytes& stream() {
  static const Bytes s = [] {
    Bytes b = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x14, 0x02, 0xCE, 0xE0, 0xA0};
    b.reserve(kStreamBytes + 64);
    std::uint32_t x = 1;
    int tref = 0;
    while (b.size() < kStreamBytes) {
      if (tref % 15 == 0) b.insert(b.end(), {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40});
      const int t = tref % 15;
      const std::uint8_t type = t == 0 ? 1 : 2;
      b.insert(b.end(), {0x00, 0x00, 0x01, 0x00, static_cast<std::uint8_t>(t >> 2),
                         static_cast<std::uint8_t>(((t & 3) << 6) | (type << 3) | 2), 0x58, 0x90});
      for (std::size_t i = 0; i < kPictureBytes; ++i) {
        x = x * 1664525u + 1013904223u;
        b.push_back(static_cast<std::uint8_t>((x >> 24) | 1));
      }
      ++tref;
    }
    b.insert(b.end(), {0x00, 0x00, 0x01, 0xB7});
    return b;
  }();
  return s;
}

class NullWriter : public kwb::ByteWriter {
 public:
  int write(const std::uint8_t*, std::size_t) override { return 0; }
  int close() override { return 0; }
};

void BM_VideoCheckMemory(benchmark::State& state) {
  const Bytes& s = stream();
  std::FILE* devnull = std::fopen("/dev/null", "w");
  kwb::Console con;
  con.out = devnull;
  for (auto _ : state) {
    kwb::MemoryReader r(s.data(), s.size());
    NullWriter w;
    kwb::StampWriter stamps(w);
    benchmark::DoNotOptimize(kwb::check_mpeg_video(con, r, stamps, 1150000, nullptr));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
  std::fclose(devnull);
}
BENCHMARK(BM_VideoCheckMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VideoCheckHostFile(benchmark::State& state) {
  const Bytes& s = stream();
  const std::string path =
      (std::filesystem::temp_directory_path() / "kwb_video_check_bench.m1v").string();
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
  }
  std::FILE* devnull = std::fopen("/dev/null", "w");
  kwb::Console con;
  con.out = devnull;
  kwb::HostStreamStore store;
  for (auto _ : state) {
    auto r = store.open(path);
    NullWriter w;
    kwb::StampWriter stamps(w);
    benchmark::DoNotOptimize(kwb::check_mpeg_video(con, *r, stamps, 1150000, nullptr));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
  std::fclose(devnull);
  std::remove(path.c_str());
}
BENCHMARK(BM_VideoCheckHostFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
