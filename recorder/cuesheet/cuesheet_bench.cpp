// Conversion of the largest TOC file the recorder accepts (65024 bytes) into the CDR100 cue
// sheet: a realistic disc, and the worst case for the ordered index insertion (every line an
// index of the same track, each one scanning the whole list).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/bytes.h"
#include "cuesheet/cuesheet.h"

namespace {

using namespace zelk;

std::vector<std::uint8_t> toc_of(bool oneTrack) {
  std::vector<std::uint8_t> toc;
  const std::size_t lines = kCueBufferSize / kLineSize;
  for (std::size_t i = 0; i < lines; ++i) {
    const auto frame = static_cast<std::int32_t>(i * 10);
    std::uint8_t msf[3];
    frame_to_msf(frame, msf);
    const std::uint32_t track = oneTrack ? 1 : 1 + static_cast<std::uint32_t>(i % 99);
    const std::uint32_t number = oneTrack ? static_cast<std::uint32_t>(1 + i % 99) : 1;
    const std::uint8_t line[8] = {0x01, to_bcd(track), to_bcd(number), 0,
                                  0,    msf[0],        msf[1],         msf[2]};
    toc.insert(toc.end(), line, line + 8);
  }
  return toc;
}

void convert(benchmark::State& state, bool oneTrack) {
  const std::vector<std::uint8_t> toc = toc_of(oneTrack);
  std::vector<std::uint8_t> buffer(kCueBufferSize);
  std::FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    std::copy(toc.begin(), toc.end(), buffer.begin());
    const std::size_t n = toc_to_cue(buffer.data(), toc.size(), kCueBufferSize, sink);
    const DiscPtr d = cue_parse(buffer.data(), n);
    benchmark::DoNotOptimize(cue_build_cdr100(*d, buffer.data(), kCueBufferSize, sink));
  }
  std::fclose(sink);
}

void BM_FullTocManyTracks(benchmark::State& state) { convert(state, false); }
void BM_FullTocOneTrack(benchmark::State& state) { convert(state, true); }

BENCHMARK(BM_FullTocManyTracks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullTocOneTrack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
