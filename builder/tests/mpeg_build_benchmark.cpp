// Whole builds of the real kwbpre32 program, timed by wall clock, in one run of this binary:
// a 74-minute multiplexed file (1150 kbit/s video, 224 kbit/s audio at 75 sectors a second,
// about 333,000 sectors; both runs of the multiplexer) against a disc with one plain Form 2
// file of the same number of sectors, built in turn. The multiplex should take at most 1.5
// times as long (counter mux_over_plain; cpu_mux_over_plain compares processor time). The streams are made on the first run and kept in
// $KWB_BENCH_DIR/mpeg (else kwb-bench/mpeg in the current directory).
// A second row does the same for 5 minutes of streams that ffmpeg encodes (a test picture
// in MPEG-1 video at 1150 kbit/s, a tone in Layer II at 224 kbit/s) against a plain Form 2
// file of as many sectors as the multiplexed one; its files are kept in the "ffmpeg" folder
// beside them. The multiplex should take at most 1.1 times as long.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kSeconds = 74 * 60;
constexpr std::size_t kPictureBytes = 4796;  // 1150 kbit/s at 29.97 Hz
constexpr std::size_t kPlainSectors = 333000;

std::string work_dir(const char* folder = "mpeg") {
  const char* env = std::getenv("KWB_BENCH_DIR");
  const fs::path dir = env != nullptr && *env != '\0' ? fs::path(env) / folder
                                                      : fs::current_path() / "kwb-bench" / folder;
  fs::create_directories(dir);
  return dir.string();
}

std::uint64_t file_bytes(const std::string& path) {
  std::error_code ec;
  const auto n = fs::file_size(path, ec);
  return ec ? 0 : n;
}

int run_kwb(const std::string& dir, const std::string& args) {
  const std::string command =
      "cd '" + dir + "' && exec '" KWBPRE32_PATH "' " + args + " > kwb.log 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Pseudo-random bytes with no zero byte, so that no start code appears by chance.
struct Noise {
  std::uint32_t x = 7;
  void fill(std::vector<char>& b, std::size_t from) {
    for (std::size_t i = from; i < b.size(); ++i) {
      x = x * 1664525u + 1013904223u;
      b[i] = static_cast<char>((x >> 24) | 1);
    }
  }
};

void make_video(const std::string& path) {
  const auto pictures = static_cast<long>(kSeconds * 30000 / 1001);
  std::ofstream out(path, std::ios::binary);
  const char seq[] = {0, 0, 1, '\xB3', 0x16, 0x00, '\xF0', 0x14, 0x02, '\xCE', '\xE0', '\xA0'};
  out.write(seq, sizeof seq);
  Noise noise;
  std::vector<char> picture(8 + kPictureBytes);
  for (long k = 0; k < pictures; ++k) {
    const int t = static_cast<int>(k % 15);
    if (t == 0) {
      const char gop[] = {0, 0, 1, '\xB8', 0x00, 0x08, 0x00, 0x40};
      out.write(gop, sizeof gop);
    }
    const char type = t == 0 ? 1 : 2;
    const char head[] = {0, 0, 1, 0, static_cast<char>(t >> 2),
                         static_cast<char>(((t & 3) << 6) | (type << 3)), 0x00, 0x00};
    std::copy(head, head + 8, picture.begin());
    if (k < 4) noise.fill(picture, 8);  // the same body after a few: quick to make
    out.write(picture.data(), static_cast<std::streamsize>(picture.size()));
  }
  const char end[] = {0, 0, 1, '\xB7'};
  out.write(end, sizeof end);
}

void make_audio(const std::string& path) {
  // Layer II, 224 kbit/s, 44.1 kHz: 731 bytes, 732 with padding (8 of every 20 frames).
  const auto frames = static_cast<long>(kSeconds * 44100 / 1152);
  std::ofstream out(path, std::ios::binary);
  std::vector<char> frame(732);
  Noise noise;
  noise.fill(frame, 4);
  for (char& c : frame) {
    if (c == '\xFF') c = 0x7F;
  }
  for (long k = 0; k < frames; ++k) {
    const bool pad = k % 5 == 1 || k % 5 == 3;
    const char head[] = {'\xFF', '\xFD', static_cast<char>(0xB0 | (pad ? 2 : 0)), 0x04};
    std::copy(head, head + 4, frame.begin());
    out.write(frame.data(), pad ? 732 : 731);
  }
}

void make_plain(const std::string& path, std::size_t sectors = kPlainSectors) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(2324 * 1000);
  Noise noise;
  noise.fill(block, 0);
  for (std::size_t n = 0; n < sectors; n += 1000) {
    const std::size_t take = std::min<std::size_t>(1000, sectors - n);
    out.write(block.data(), static_cast<std::streamsize>(take * 2324));
  }
}

const char kHead[] =
    "  Session ROMXA\n    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n"
    "      Volume ISO9660 v.tr0\n        PrimaryVolume 16\n        EndPrimaryVolume\n"
    "      EndVolume\n    EndTrack\n    Track MODE2\n";
const char kTail[] = "    EndTrack\n    LeadOut MODE2\n    EndLeadOut\n  EndSession\nEndDisc\n";

void write_scripts(const std::string& dir) {
  std::ofstream(dir + "/mux.scr", std::ios::binary)
      << "Disc mux.img\n" << kHead
      << "      File AV.MPG\n        SectorRate 75\n        MpegMultiplex\n"
         "          MpegStream v.m1v VIDEO\n            BitRate 1150000.0 0\n"
         "          EndMpegStream\n"
         "          MpegStream a.mp2 AUDIO\n            BitRate 224000.0 0\n"
         "          EndMpegStream\n        EndMpegMultiplex\n      EndFile\n"
      << kTail;
  std::ofstream(dir + "/plain.scr", std::ios::binary)
      << "Disc plain.img\n" << kHead
      << "      File PLAIN.BIN\n        FileSource plain.bin\n          DataType FORM2\n"
         "        EndFileSource\n      EndFile\n"
      << kTail;
}

std::string prepare() {
  const std::string dir = work_dir();
  if (file_bytes(dir + "/v.m1v") == 0) make_video(dir + "/v.m1v");
  if (file_bytes(dir + "/a.mp2") == 0) make_audio(dir + "/a.mp2");
  if (file_bytes(dir + "/plain.bin") != kPlainSectors * 2324) make_plain(dir + "/plain.bin");
  write_scripts(dir);
  return dir;
}

// The ffmpeg streams and a plain file of the multiplexed file's sectors: empty when ffmpeg
// or a build failed. The plain file's length follows from a multiplex build and a build of a
// one-sector plain file (the images differ by the files alone).
std::string prepare_ffmpeg() {
  const std::string dir = work_dir("ffmpeg");
  const std::string quiet = "ffmpeg -nostdin -loglevel error -y -f lavfi -i ";
  if (file_bytes(dir + "/v.m1v") == 0 &&
      std::system(("cd '" + dir + "' && " + quiet +
                   "testsrc=size=352x240:rate=29.97 -t 300 -c:v mpeg1video -b:v 1150k "
                   "-f mpeg1video v.m1v").c_str()) != 0) {
    return {};
  }
  if (file_bytes(dir + "/a.mp2") == 0 &&
      std::system(("cd '" + dir + "' && " + quiet + "sine -t 300 -c:a mp2 -b:a 224k -f mp2 a.mp2")
                      .c_str()) != 0) {
    return {};
  }
  write_scripts(dir);
  const std::string sizeMark = dir + "/plain.sectors";
  if (file_bytes(dir + "/plain.bin") == 0 || file_bytes(sizeMark) == 0) {
    if (run_kwb(dir, "mux /s") != 0) return {};
    const std::uint64_t muxSectors = file_bytes(dir + "/mux.img") / 2352;
    make_plain(dir + "/plain.bin", 1);
    if (run_kwb(dir, "plain /s") != 0) return {};
    const std::uint64_t oneSector = file_bytes(dir + "/plain.img") / 2352;
    if (muxSectors + 1 <= oneSector) return {};
    make_plain(dir + "/plain.bin", static_cast<std::size_t>(muxSectors + 1 - oneSector));
    std::ofstream(sizeMark) << (muxSectors + 1 - oneSector) << "\n";
  }
  return dir;
}

// Wall and processor (user + system) seconds of one build.
struct Timing {
  double wall = 0;
  double cpu = 0;
};

double children_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool timed_build(const std::string& dir, const std::string& name, Timing& t) {
  const double cpu = children_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  const int rc = run_kwb(dir, name + " /s");
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.cpu = children_cpu_seconds() - cpu;
  return rc == 0;
}

// The two builds in turn, each iteration one of each; the counters compare the fastest
// build of each kind (the least disturbed by other work on the machine), by wall clock and
// by processor time.
void run_pairs(benchmark::State& state, const std::string& dir) {
  Timing bestMux{1e9, 1e9}, bestPlain{1e9, 1e9};
  std::uint64_t sectors = 0;
  for (auto _ : state) {
    Timing plain, mux;
    if (!timed_build(dir, "plain", plain) || !timed_build(dir, "mux", mux)) {
      state.SkipWithError("kwbpre32 failed (see kwb.log)");
      break;
    }
    sectors = file_bytes(dir + "/mux.img") / 2352;
    state.SetIterationTime(mux.wall);
    bestMux.wall = std::min(bestMux.wall, mux.wall);
    bestMux.cpu = std::min(bestMux.cpu, mux.cpu);
    bestPlain.wall = std::min(bestPlain.wall, plain.wall);
    bestPlain.cpu = std::min(bestPlain.cpu, plain.cpu);
  }
  fs::remove(dir + "/mux.img");
  fs::remove(dir + "/plain.img");
  state.counters["sectors"] = static_cast<double>(sectors);
  state.counters["mux_s"] = bestMux.wall;
  state.counters["plain_s"] = bestPlain.wall;
  state.counters["mux_over_plain"] = bestMux.wall / bestPlain.wall;
  state.counters["cpu_mux_over_plain"] = bestMux.cpu / bestPlain.cpu;
}

void BM_Multiplex74MinutesAgainstPlainForm2(benchmark::State& state) {
  run_pairs(state, prepare());
}

void BM_MultiplexFfmpeg5MinutesAgainstPlainForm2(benchmark::State& state) {
  const std::string dir = prepare_ffmpeg();
  if (dir.empty()) {
    state.SkipWithError("ffmpeg or kwbpre32 failed making the streams or the plain file");
    return;
  }
  run_pairs(state, dir);
}

BENCHMARK(BM_MultiplexFfmpeg5MinutesAgainstPlainForm2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

BENCHMARK(BM_Multiplex74MinutesAgainstPlainForm2)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
