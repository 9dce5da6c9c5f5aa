// The disc map at scale, by wall clock: a 74-minute disc (100,000 Mode 1 files of 3 sectors
// in 100 directories and a CD-DA track of 30,000 sectors) built by the real kwbpre32 with
// and without /m, the size of the page, and the time headless Chromium takes to open it and
// take a screenshot. The work directory is $KWB_BENCH_DIR, else kwb-bench in the current
// directory; the image is removed afterwards.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string work_dir() {
  const char* env = std::getenv("KWB_BENCH_DIR");
  const fs::path dir =
      env != nullptr && *env != '\0' ? fs::path(env) : fs::current_path() / "kwb-bench";
  fs::create_directories(dir / "map74");
  return (dir / "map74").string();
}

std::uint64_t file_bytes(const std::string& path) {
  std::error_code ec;
  const auto n = fs::file_size(path, ec);
  return ec ? 0 : n;
}

// Runs `command` through the shell; returns its exit code and the seconds it took.
int run_timed(const std::string& command, double& seconds) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The script and sources of the disc, made once.
void prepare(const std::string& dir) {
  fs::create_directories(dir + "/src");
  const std::string block(6144, 'x');
  for (int i = 0; i < 1000; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/src/s%04d.bin", i);
    if (file_bytes(dir + name) != block.size()) std::ofstream(dir + name, std::ios::binary) << block;
  }
  const std::uint64_t songBytes = 2352ull * 30000;
  if (file_bytes(dir + "/src/song.raw") != songBytes) {
    std::ofstream song(dir + "/src/song.raw", std::ios::binary);
    const std::string second(2352 * 75, '\0');
    for (int s = 0; s < 400; ++s) song.write(second.data(), static_cast<std::streamsize>(second.size()));
  }
  std::string script =
      "Disc map74.img\n  Session CDROM\n    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n"
      "      Volume ISO9660 v.tr0\n        PrimaryVolume 16\n        EndPrimaryVolume\n"
      "      EndVolume\n";
  long n = 0;
  for (int d = 0; d < 100; ++d) {
    script += "      Directory D" + std::to_string(d) + "\n";
    for (int k = 0; k < 1000; ++k, ++n) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "        File F%06ld.DAT\n          FileSource SRC\\S%04ld.BIN\n"
                    "          EndFileSource\n        EndFile\n",
                    n, n % 1000);
      script += text;
    }
    script += "      EndDirectory\n";
  }
  script +=
      "    EndTrack\n    Track CDDA\n      Pause 150\n      FileSource SRC\\SONG.RAW\n"
      "      EndFileSource\n    EndTrack\n    LeadOut CDDA\n      Empty 100\n    EndLeadOut\n"
      "  EndSession\nEndDisc\n";
  std::ofstream(dir + "/map74.scr", std::ios::binary) << script;
}

void BM_Build74MinutesOf100kFiles(benchmark::State& state) {
  const std::string dir = work_dir();
  prepare(dir);
  const bool map = state.range(0) != 0;
  const std::string command = "cd '" + dir + "' && rm -f map74.html && exec '" KWBPRE32_PATH
                              "' map74 /s /n" + std::string(map ? " /m" : "") + " > kwb.log 2>&1";
  for (auto _ : state) {
    double seconds = 0;
    if (run_timed(command, seconds) != 0) state.SkipWithError("kwbpre32 failed (see kwb.log)");
    state.SetIterationTime(seconds);
  }
  state.counters["image_MB"] = static_cast<double>(file_bytes(dir + "/map74.img")) / 1e6;
  if (map) state.counters["page_MB"] = static_cast<double>(file_bytes(dir + "/map74.html")) / 1e6;
  fs::remove(dir + "/map74.img");
}

void BM_ChromiumOpensThePage(benchmark::State& state) {
  const std::string dir = work_dir();
  if (file_bytes(dir + "/map74.html") == 0) {
    state.SkipWithError("run the build with /m first (it writes the page)");
    return;
  }
  const std::string command = "cd '" + dir + "' && HOME='" + dir +
                              "' timeout 300 chromium --headless --no-sandbox --disable-gpu "
                              "--hide-scrollbars --user-data-dir=profile --screenshot=map74.png "
                              "--window-size=1280,1000 'file://" + dir + "/map74.html' > chromium.log 2>&1";
  for (auto _ : state) {
    double seconds = 0;
    if (run_timed(command, seconds) != 0) state.SkipWithError("chromium failed (see chromium.log)");
    state.SetIterationTime(seconds);
  }
}

BENCHMARK(BM_Build74MinutesOf100kFiles)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChromiumOpensThePage)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
