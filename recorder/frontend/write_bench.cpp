// A whole 74-minute disc (333 000 frames) written through the emulated bus, the way a user
// runs zelkcdw: TOC file, conversion, drive steps, every WRITE(10) and the lead-out wait.
// The simulated clock makes the drive's 18.5 minutes of writing at quadruple speed pass at
// once; what is measured is the recorder and the emulated drive.
//
// Arguments: {data disc, burned disc kept in a file}. A data disc carries 2352-byte sectors
// with headers, all checked by the emulated drive; a CD-DA disc is a sparse image of 2450-byte
// records of silence. With a data disc kept, each burn into a fresh output is paired with a cp
// of the image to a fresh file on the same disk, and the counters give the medians and their
// ratio (burn_over_cp); the sparse CD-DA image would make cp no yardstick.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/discs.h"
#include "frontend/run.h"
#include "scsi/scsilib.h"
#include "testing/testutil.h"

namespace {

constexpr int kFrames = 74 * 4500;

// Makes <dir>/d.toc and <dir>/d.dsk; returns the image size.
std::uintmax_t prepare(const std::string& dir, bool data) {
  const std::string image = dir + "/d.dsk";
  const zelktest::Disc disc = data ? zelktest::Disc{2, 0, {{1, 2, 4, {{0, 0}, {1, 150}}}}, kFrames}
                                   : zelktest::Disc{0, 0, {{1, 0, 0, {{0, 0}, {1, 150}}}}, kFrames};
  testutil::write_file(dir + "/d.toc", zelktest::toc_of(disc));
  if (data) {
    std::FILE* f = std::fopen(image.c_str(), "wb");
    for (int frame = 0; frame < kFrames; ++frame) {
      const std::string s = zelktest::data_sector(frame, 1);
      std::fwrite(s.data(), 1, s.size(), f);
    }
    std::fclose(f);
  } else {
    testutil::write_file(image, "");
    std::filesystem::resize_file(image, static_cast<std::uintmax_t>(kFrames) * 2450u);
  }
  return std::filesystem::file_size(image);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Seconds that cp takes to copy `from` to the fresh file `to` (removed again).
double copy_seconds(const std::string& from, const std::string& to) {
  std::filesystem::remove(to);
  const std::string command = "cp '" + from + "' '" + to + "'";
  const auto start = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
  std::filesystem::remove(to);
  return rc == 0 ? d.count() : 0;
}

void BM_Write74MinuteDisc(benchmark::State& state) {
  const bool data = state.range(0) != 0;
  const bool keep = state.range(1) != 0;
  const char* base = std::getenv("TMPDIR");
  const std::string dir =
      std::string(base != nullptr ? base : "/tmp") + "/zelk-bench-" + (data ? "data" : "audio");
  std::filesystem::create_directories(dir);
  const std::uintmax_t bytes = prepare(dir, data);
  ::sync();  // the fresh image reaches the disk first: no run pays for its writeback
  testutil::write_file(dir + "/emu.cnf", keep ? "output out.bin\n" : "");
  ::setenv("SCSIMGR", ("emulator:" + dir + "/emu.cnf").c_str(), 1);
  if (::chdir(dir.c_str()) != 0) {
    state.SkipWithError("no directory");
    return;
  }
  std::FILE* sink = std::fopen("/dev/null", "w");
  const char* argv[] = {"zelkcdw", "d"};
  // Paired runs: each burn into a fresh output, then cp of the image to a fresh file.
  std::vector<double> burns;
  std::vector<double> copies;
  for (auto _ : state) {
    std::filesystem::remove(dir + "/out.bin");
    const auto start = std::chrono::steady_clock::now();
    const int result = zelk::write_run(2, argv, {sink, sink});
    const std::chrono::duration<double> burn = std::chrono::steady_clock::now() - start;
    if (result != 0) state.SkipWithError("the disc was not written");
    state.SetIterationTime(burn.count());
    burns.push_back(burn.count());
    if (keep && data) copies.push_back(copy_seconds(dir + "/d.dsk", dir + "/copy.bin"));
  }
  if (!copies.empty()) {
    const double burn = median(burns);
    const double copy = median(copies);
    state.counters["burn_s"] = burn;
    state.counters["cp_s"] = copy;
    state.counters["burn_over_cp"] = burn / copy;
  }
  std::fclose(sink);
  if (keep && std::filesystem::file_size(dir + "/out.bin") != bytes) {
    state.SkipWithError("the burned disc differs in size from the image");
  }
  if (::chdir("/") != 0) state.SkipWithError("no directory");
  std::filesystem::remove_all(dir);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

BENCHMARK(BM_Write74MinuteDisc)
    ->ArgNames({"data", "kept"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

}  // namespace
BENCHMARK_MAIN();
