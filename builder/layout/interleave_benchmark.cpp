// The interleave layouts at full scale, without writing a sector:
//  - a 74-minute channel-interleaved file (333,000 sectors, 16 channels of Form 2 sources,
//    four of them with `Reallocation`) configured; the counter "bytes_per_sector" is the
//    memory the configuration holds per sector of the file;
//  - an extent of 1,000 files of 300 sectors each (unit 1, gap 999) laid out unit by unit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "layout/channel_interleave.h"
#include "layout/file_interleave.h"

namespace kwb {
namespace {

constexpr std::uint32_t kFileSectors = 333000;

// 16 channels of 20,812 sectors each, unit 1 and gap 15, so that every run of 16 sectors
// holds one sector of each: 12 channels without times take the first 12 sectors of every
// run; four `Reallocation` channels take the rest, two placed backwards from their end times
// and two forwards from their start times. MinLength raises the file to 333,000 sectors.
std::vector<ChannelSpec> big_channels() {
  std::vector<ChannelSpec> channels;
  for (int i = 0; i < 16; ++i) {
    ChannelSpec c;
    c.number = static_cast<std::uint8_t>(i);
    c.reallocation = i >= 12;
    ChannelSourceSpec s;
    s.name = "src";
    s.sectorCount = kFileSectors / 16;
    s.unitSize = 1;
    s.gapSize = 15;
    const std::int32_t lastRun = 16 * (static_cast<std::int32_t>(s.sectorCount) - 1);
    if (i == 12) s.endTimeF = lastRun + 15;  // its last sector: 14 of the last run
    if (i == 13) s.endTimeF = lastRun + 16;
    if (i == 14) s.beginTimeF = 12;
    if (i == 15) s.beginTimeF = 13;
    c.sources.push_back(s);
    channels.push_back(c);
  }
  return channels;
}

void BM_ConfigureChannels74Minutes(benchmark::State& state) {
  const std::vector<ChannelSpec> channels = big_channels();
  Console con;
  con.out = std::fopen("/dev/null", "w");
  ChannelPlan plan;
  for (auto _ : state) {
    const int result = configure_channels(con, channels, false, plan);
    pad_configuration(plan, kFileSectors);
    if (result != 0 || plan.droppedChannels != 0 || plan.entries.size() != kFileSectors ||
        std::count(plan.entries.begin(), plan.entries.end(), kEntryFree) != kFileSectors % 16) {
      state.SkipWithError("configuration failed");
    }
    benchmark::DoNotOptimize(plan.entries.data());
  }
  std::size_t bytes = plan.entries.capacity() * sizeof(std::uint16_t);
  for (const PlannedChannel& c : plan.channels) bytes += c.sources.capacity() * sizeof(PlacedSource);
  state.counters["sectors"] = static_cast<double>(plan.entries.size());
  state.counters["bytes_per_sector"] =
      static_cast<double>(bytes) / static_cast<double>(plan.entries.size());
  std::fclose(con.out);
}
BENCHMARK(BM_ConfigureChannels74Minutes)->Unit(benchmark::kMillisecond);

void BM_LayoutExtentOf1000Files(benchmark::State& state) {
  std::vector<InterleaveEntry> entries(1000);
  for (InterleaveEntry& e : entries) {
    e.present = true;
    e.name = "F;1";
    e.fileNo = 1;
    e.sectorCount = 300;
    e.unitSize = 1;
    e.gapSize = 999;
  }
  Console con;
  con.out = std::fopen("/dev/null", "w");
  ExtentPlan plan;
  for (auto _ : state) {
    if (layout_extent(con, entries, plan) != kExtentLaidOut) state.SkipWithError("layout failed");
    benchmark::DoNotOptimize(plan.units.data());
  }
  state.counters["units"] = static_cast<double>(plan.units.size());
  std::fclose(con.out);
}
BENCHMARK(BM_LayoutExtentOf1000Files)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kwb

BENCHMARK_MAIN();
