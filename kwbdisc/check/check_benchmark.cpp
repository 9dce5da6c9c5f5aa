// The speed of kwbdisc check: sectors a second on one core (EDC and ECC of Mode 1, Form 1
// and Form 2 sectors), and a whole 300 MB image checked by the program against
// `cat image > /dev/null` from the page cache, in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "check/sector_check.h"
#include "image/image_test_util.h"
#include "testing/testutil.h"

namespace {

using kwbdisc::testimage::Sector;

std::vector<std::uint8_t> sectors(std::size_t n) {
  std::vector<std::uint8_t> out;
  out.reserve(n * 2352);
  for (std::size_t i = 0; i < n; ++i) {
    Sector s;
    s.kind = i % 3 == 0 ? Sector::kMode1 : i % 3 == 1 ? Sector::kForm1 : Sector::kForm2;
    s.data.resize(2324);
    for (std::size_t k = 0; k < s.data.size(); ++k) s.data[k] = static_cast<std::uint8_t>(i * 7 + k * 13);
    const std::vector<std::uint8_t> r = kwbdisc::testimage::encode(s, static_cast<std::int32_t>(i));
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// One core: check_record over 4096 sectors (a third each Mode 1, Form 1, Form 2).
void BM_CheckRecordOneCore(benchmark::State& state) {
  constexpr std::size_t kSectors = 4096;
  const std::vector<std::uint8_t> data = sectors(kSectors);
  std::uint8_t scratch[2352];
  std::vector<kwbdisc::SectorProblem> problems;
  kwbdisc::SectorCounts counts;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kSectors; ++i) {
      kwbdisc::RecordContext c;
      c.lsn = static_cast<std::int32_t>(i);
      c.address = c.lsn + 150;
      kwbdisc::check_record(kwbdisc::testimage::tables(), data.data() + i * 2352, kwbdisc::RecordKind::kData, c,
                            scratch, counts, problems, 1, 10);
    }
  }
  if (!problems.empty()) state.SkipWithError("a sound sector was reported");
  state.counters["sectors/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kSectors),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CheckRecordOneCore)->Unit(benchmark::kMillisecond);

// The 300 MB image: the builder's layout, a small volume, then Mode 1 sectors.
const std::string& big_image() {
  static const std::string path = [] {
    const std::string dir = testutil::scratch_dir("kwbdisc_bench");
    constexpr std::int32_t kBlocks = 300 * 1000 * 1000 / 2352;
    std::vector<Sector> s = kwbdisc::testimage::mode1_sectors(
        kwbdisc::testimage::make_volume({{"BIG.DAT;1", 21, static_cast<std::uint32_t>(kBlocks - 21) * 2048}}, 21));
    s.resize(static_cast<std::size_t>(kBlocks));
    for (std::size_t i = 21; i < s.size(); ++i) s[i].data.assign(64, static_cast<std::uint8_t>(i));
    testutil::write_file(dir + "/big.img", kwbdisc::testimage::builder_image(s));
    return dir + "/big.img";
  }();
  return path;
}

void run(benchmark::State& state, const std::string& command) {
  big_image();
  if (std::system(command.c_str()) != 0) state.SkipWithError(command.c_str());  // warms the cache
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError(command.c_str());
  }
  state.counters["MB/s"] = benchmark::Counter(300.0 * static_cast<double>(state.iterations()),
                                              benchmark::Counter::kIsRate);
}

void BM_CatImage(benchmark::State& state) { run(state, "cat " + big_image() + " > /dev/null"); }
void BM_KwbdiscCheckImage(benchmark::State& state) {
  run(state, std::string(KWBDISC_PATH) + " check -q " + big_image() + " > /dev/null");
}
BENCHMARK(BM_CatImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KwbdiscCheckImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
