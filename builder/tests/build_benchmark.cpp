// Whole builds of the real kwbpre32 program, timed by wall clock:
//  - a disc of 300 MB of Mode 1 files and 300 MB of Mode 2 Form 2 files, and beside it a copy
//    of the same number of image bytes with cp on the same disk (the yardstick: the build
//    should take at most three times as long);
//  - the scale of the layout: one directory of 100,000 files (with the image), and 500,000
//    files over 5,000 directories (a pre-process run: so many sectors do not fit on a disc);
//  - interleaved files against plain files of the same size (below);
//  - the interchange files (/x): a 700 MB data disc and a mixed disc (200 MB of Mode 1 files,
//    400 MB of CD-DA with subcode), each built without and with /x, beside a cp of the extra
//    bytes /x writes (the yardstick: the build with /x takes no longer than the build
//    without it plus that copy).
// The work directory is $KWB_BENCH_DIR, else kwb-bench in the current directory; the
// sources are made on the first run and kept.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kFilesPerKind = 30;
constexpr std::size_t kFileBytes = 10u << 20;  // 30 x 10 MiB of each kind

std::string work_dir() {
  const char* env = std::getenv("KWB_BENCH_DIR");
  const fs::path dir =
      env != nullptr && *env != '\0' ? fs::path(env) : fs::current_path() / "kwb-bench";
  fs::create_directories(dir);
  return dir.string();
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs kwbpre32 in `dir`; returns its exit code.
int run_kwb(const std::string& dir, const std::string& args) {
  const std::string command =
      "cd '" + dir + "' && exec '" KWBPRE32_PATH "' " + args + " > kwb.log 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint64_t file_bytes(const std::string& path) {
  std::error_code ec;
  const auto n = fs::file_size(path, ec);
  return ec ? 0 : n;
}

// Sources of the 600 MB disc (made once) and its script.
std::string prepare_big_disc() {
  const std::string dir = work_dir() + "/big";
  fs::create_directories(dir + "/m1");
  fs::create_directories(dir + "/m2");
  std::string block(1u << 20, '\0');
  std::uint32_t x = 12345;
  for (char& c : block) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  std::string script =
      "Disc big.img\n  Session ROMXA\n    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n"
      "      Volume ISO9660 big.tr0\n        PrimaryVolume 16\n        EndPrimaryVolume\n"
      "      EndVolume\n";
  std::string form2;
  for (int i = 0; i < kFilesPerKind; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%02d.bin", i);
    for (const char* kind : {"m1", "m2"}) {
      const std::string path = dir + "/" + kind + "/" + name;
      if (file_bytes(path) != kFileBytes) {
        std::ofstream out(path, std::ios::binary);
        for (std::size_t n = 0; n < kFileBytes; n += block.size()) {
          block[0] = static_cast<char>(i);  // files differ
          out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
      }
    }
    script += "      File M1_" + std::to_string(i) + ".BIN\n        FileSource m1\\" + name +
              "\n        EndFileSource\n      EndFile\n";
    form2 += "      File M2_" + std::to_string(i) + ".BIN\n        FileSource m2\\" + name +
             "\n          DataType FORM2\n        EndFileSource\n      EndFile\n";
  }
  script += "    EndTrack\n    Track MODE2\n" + form2 +
            "    EndTrack\n    LeadOut MODE2\n    EndLeadOut\n  EndSession\nEndDisc\n";
  write_text(dir + "/big.scr", script);
  return dir;
}

double g_buildSeconds = 0;
std::uint64_t g_imageBytes = 0;

void BM_BuildDisc300MbMode1And300MbForm2(benchmark::State& state) {
  const std::string dir = prepare_big_disc();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (run_kwb(dir, "big /s") != 0) state.SkipWithError("kwbpre32 failed (see kwb.log)");
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    total += d.count();
    state.SetIterationTime(d.count());
  }
  g_buildSeconds = total / static_cast<double>(state.iterations());
  g_imageBytes = file_bytes(dir + "/big.img");
  state.SetBytesProcessed(static_cast<std::int64_t>(g_imageBytes) * state.iterations());
  state.counters["image_MB"] = static_cast<double>(g_imageBytes) / 1e6;
}

// cp of the image that the build wrote, to another file on the same disk.
void BM_CopyTheSameImageBytesWithCp(benchmark::State& state) {
  const std::string dir = work_dir() + "/big";
  if (g_imageBytes == 0) {
    state.SkipWithError("run the build benchmark first (it makes the image)");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::string command = "cp '" + dir + "/big.img' '" + dir + "/copy.img'";
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    total += d.count();
    state.SetIterationTime(d.count());
  }
  const double copySeconds = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(g_imageBytes) * state.iterations());
  state.counters["build_s"] = g_buildSeconds;
  state.counters["copy_s"] = copySeconds;
  state.counters["build_over_copy"] = g_buildSeconds / copySeconds;
  fs::remove(dir + "/copy.img");
}

const char kSessionHead[] =
    "  Session CDROM\n    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n"
    "      Volume ISO9660 v.tr0\n        PrimaryVolume 16\n        EndPrimaryVolume\n"
    "      EndVolume\n";
const char kSessionTail[] =
    "    EndTrack\n    LeadOut MODE1\n    EndLeadOut\n  EndSession\nEndDisc\n";

// 1000 tiny sources that the files of the scale scripts share in turn.
std::string prepare_scale_dir() {
  const std::string dir = work_dir() + "/scale";
  fs::create_directories(dir + "/src");
  for (int i = 0; i < 1000; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/src/s%04d.bin", dir.c_str(), i);
    if (file_bytes(name) == 0) write_text(name, std::to_string(i));
  }
  return dir;
}

std::string file_block(const std::string& indent, long n) {
  char text[200];
  std::snprintf(text, sizeof text,
                "%sFile F%06ld.DAT\n%s  FileSource SRC\\S%04ld.BIN\n%s  EndFileSource\n"
                "%sEndFile\n",
                indent.c_str(), n, indent.c_str(), n % 1000, indent.c_str(), indent.c_str());
  return text;
}

void BM_OneDirectoryOf100kFiles(benchmark::State& state) {
  const std::string dir = prepare_scale_dir();
  std::string script = "Disc one.img\n" + std::string(kSessionHead) + "      Directory MANY\n";
  for (long n = 0; n < 100000; ++n) script += file_block("        ", n);
  script += "      EndDirectory\n" + std::string(kSessionTail);
  write_text(dir + "/one.scr", script);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (run_kwb(dir, "one /s") != 0) state.SkipWithError("kwbpre32 failed (see kwb.log)");
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["image_MB"] = static_cast<double>(file_bytes(dir + "/one.img")) / 1e6;
  fs::remove(dir + "/one.img");
}

void BM_500kFilesOver5000DirectoriesPreProcess(benchmark::State& state) {
  const std::string dir = prepare_scale_dir();
  std::string script = "Disc wide.img\n" + std::string(kSessionHead);
  long n = 0;
  for (int top = 0; top < 50; ++top) {
    script += "      Directory T" + std::to_string(top) + "\n";
    for (int sub = 0; sub < 100; ++sub) {
      script += "        Directory D" + std::to_string(top * 100 + sub) + "\n";
      for (int k = 0; k < 100; ++k) script += file_block("          ", n++);
      script += "        EndDirectory\n";
    }
    script += "      EndDirectory\n";
  }
  script += kSessionTail;
  write_text(dir + "/wide.scr", script);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (run_kwb(dir, "wide /s /p") != 0) state.SkipWithError("kwbpre32 failed (see kwb.log)");
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["tr0_MB"] = static_cast<double>(file_bytes(dir + "/v.tr0")) / 1e6;
}

// ---- Interleaved files against plain files of the same size, in one run.
//  - a 74-minute channel-interleaved file: 16 channels of 20,812 Form 2 sectors each (unit 1,
//    gap 15; four channels with Reallocation, two placed backwards from end times and two
//    forwards), 332,992 sectors, against one plain file of the same 16 sources one after
//    the other;
//  - 1,000 files of 300 sectors each in extents (unit 1; an extent holds at most 255 files,
//    so four extents of 250 files with gap 249), against the same 1,000 files written one
//    after the other.
// The counter "vs_plain" is the interleaved build's speed as a share of the plain one's.

constexpr int kChannels = 16;
constexpr std::size_t kChannelSectors = 20812;
constexpr std::size_t kForm2Payload = 2324;

const char kMode2Head[] =
    "Disc il.img\n  Session ROMXA\n    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n"
    "      Volume ISO9660 il.tr0\n        PrimaryVolume 16\n        EndPrimaryVolume\n"
    "      EndVolume\n    EndTrack\n    Track MODE2\n";
const char kMode2Tail[] =
    "    EndTrack\n    LeadOut MODE2\n    EndLeadOut\n  EndSession\nEndDisc\n";

// Writes `bytes` pseudo-random bytes to `path` unless it already has that size.
void make_source(const std::string& path, std::size_t bytes, std::uint32_t seed) {
  if (file_bytes(path) == bytes) return;
  std::string block(1u << 20, '\0');
  std::uint32_t x = seed;
  std::ofstream out(path, std::ios::binary);
  for (std::size_t n = 0; n < bytes; n += block.size()) {
    for (char& c : block) {
      x = x * 1664525u + 1013904223u;
      c = static_cast<char>(x >> 24);
    }
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - n)));
  }
}

std::string prepare_channel_dir() {
  const std::string dir = work_dir() + "/channels";
  fs::create_directories(dir);
  for (int i = 0; i < kChannels; ++i) {
    make_source(dir + "/c" + std::to_string(i) + ".bin", kChannelSectors * kForm2Payload,
                static_cast<std::uint32_t>(i + 1));
  }
  // The plain file: the 16 sources one after the other.
  std::string plain = kMode2Head + std::string("      File PLAIN.XA\n");
  for (int i = 0; i < kChannels; ++i) {
    plain += "        FileSource c" + std::to_string(i) +
             ".bin\n          DataType FORM2\n        EndFileSource\n";
  }
  write_text(dir + "/plain.scr", plain + "      EndFile\n" + kMode2Tail);
  // The channel file.
  const long lastRun = 16L * static_cast<long>(kChannelSectors - 1);
  std::string ch = kMode2Head + std::string("      File CH.XA\n");
  for (int i = 0; i < kChannels; ++i) {
    ch += "        Channel " + std::to_string(i) + "\n";
    if (i >= 12) ch += "          Reallocation\n";
    ch += "          FileSource c" + std::to_string(i) +
          ".bin\n            DataType FORM2\n            GapSize 15\n";
    if (i == 12) ch += "            EndTimeF " + std::to_string(lastRun + 15) + "\n";
    if (i == 13) ch += "            EndTimeF " + std::to_string(lastRun + 16) + "\n";
    if (i == 14) ch += "            BeginTimeF 12\n";
    if (i == 15) ch += "            BeginTimeF 13\n";
    ch += "          EndFileSource\n        EndChannel\n";
  }
  write_text(dir + "/channel.scr", ch + "      EndFile\n" + kMode2Tail);
  return dir;
}

std::string prepare_extent_dir() {
  const std::string dir = work_dir() + "/extent";
  fs::create_directories(dir);
  for (int i = 0; i < 10; ++i) {
    make_source(dir + "/s" + std::to_string(i) + ".bin", 300 * 2048,
                static_cast<std::uint32_t>(100 + i));
  }
  // An extent holds at most 255 files: four extents of 250 files (unit 1, gap 249) give the
  // 1,000 files with one unit of each file after the other.
  std::string plain = kMode2Head;
  std::string extent = kMode2Head;
  for (int i = 0; i < 1000; ++i) {
    char file[160];
    std::snprintf(file, sizeof file,
                  "File E%04d.DAT\n  FileSource s%d.bin\n  EndFileSource\nEndFile\n", i, i % 10);
    plain += file;
    if (i % 250 == 0) extent += "      Extent\n";
    extent += "        FileInterleave 1 249\n" + std::string(file) + "        EndFileInterleave\n";
    if (i % 250 == 249) extent += "      EndExtent\n";
  }
  write_text(dir + "/plain.scr", plain + kMode2Tail);
  write_text(dir + "/extent.scr", extent + kMode2Tail);
  return dir;
}

std::map<std::string, double> g_seconds;  // by benchmark: mean seconds of a build

void build_script(benchmark::State& state, const std::string& dir, const std::string& script,
                  const std::string& key, const std::string& plainKey) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (run_kwb(dir, script + " /s") != 0) state.SkipWithError("kwbpre32 failed (see kwb.log)");
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    total += d.count();
    state.SetIterationTime(d.count());
  }
  g_seconds[key] = total / static_cast<double>(state.iterations());
  const std::uint64_t bytes = file_bytes(dir + "/il.img");
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["image_MB"] = static_cast<double>(bytes) / 1e6;
  if (!plainKey.empty() && g_seconds.count(plainKey) != 0) {
    state.counters["vs_plain"] = g_seconds[plainKey] / g_seconds[key];
  }
  fs::remove(dir + "/il.img");
}

void BM_PlainForm2File333kSectors(benchmark::State& state) {
  build_script(state, prepare_channel_dir(), "plain", "plainForm2", "");
}
void BM_ChannelFile16Channels333kSectors(benchmark::State& state) {
  build_script(state, prepare_channel_dir(), "channel", "channel", "plainForm2");
}
void BM_Plain1000FilesOf300Sectors(benchmark::State& state) {
  build_script(state, prepare_extent_dir(), "plain", "plainFiles", "");
}
void BM_ExtentOf1000FilesOf300Sectors(benchmark::State& state) {
  build_script(state, prepare_extent_dir(), "extent", "extent", "plainFiles");
}

BENCHMARK(BM_PlainForm2File333kSectors)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelFile16Channels333kSectors)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain1000FilesOf300Sectors)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtentOf1000FilesOf300Sectors)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildDisc300MbMode1And300MbForm2)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyTheSameImageBytesWithCp)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneDirectoryOf100kFiles)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_500kFilesOver5000DirectoriesPreProcess)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);


// The interchange benchmarks: sources of `count` files of 10 MiB under `dir`/`kind` (made once).
void make_sources(const std::string& dir, const char* kind, int count) {
  fs::create_directories(dir + "/" + kind);
  std::string block(1u << 20, '\0');
  std::uint32_t x = 777;
  for (char& c : block) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/%s/f%02d.bin", dir.c_str(), kind, i);
    if (file_bytes(name) == kFileBytes) continue;
    std::ofstream out(name, std::ios::binary);
    for (std::size_t n = 0; n < kFileBytes; n += block.size()) {
      block[0] = static_cast<char>(i);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
}

// `File` blocks D0.BIN ... of the sources m1\f00.bin ...
std::string mode1_files(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.bin", i);
    text += "      File D" + std::to_string(i) + ".BIN\n        FileSource m1\\" + name +
            "\n        EndFileSource\n      EndFile\n";
  }
  return text;
}

// 700 MB of Mode 1 files in one track.
std::string prepare_data_disc() {
  const std::string dir = work_dir() + "/x-data";
  make_sources(dir, "m1", 67);
  std::string script =
      "Disc data.img\n  Session CDROM\n    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n"
      "      Volume ISO9660 data.tr0\n        PrimaryVolume 16\n        EndPrimaryVolume\n"
      "      EndVolume\n";
  script += mode1_files(67);
  script += "    EndTrack\n    LeadOut MODE1\n    EndLeadOut\n  EndSession\nEndDisc\n";
  write_text(dir + "/data.scr", script);
  return dir;
}

// 200 MB of Mode 1 files, then four CD-DA tracks of 100 MB, with a pause and SubSource files.
std::string prepare_mixed_disc() {
  const std::string dir = work_dir() + "/x-mixed";
  make_sources(dir, "m1", 20);
  make_sources(dir, "au", 40);
  // One subcode source with R to W bits for the first 10 MiB of audio.
  const std::string sub = dir + "/sub.bin";
  const std::size_t subBytes = (kFileBytes + 2351) / 2352 * 98;
  if (file_bytes(sub) != subBytes) {
    std::string bytes(subBytes, '\x15');
    write_text(sub, bytes);
  }
  std::string script =
      "Disc mixed.img\n  CatalogNo 4988001234567\n  Session CDROM\n    LeadIn MODE1\n"
      "    EndLeadIn\n    Track MODE1\n      Volume ISO9660 mixed.tr0\n"
      "        PrimaryVolume 16\n        EndPrimaryVolume\n      EndVolume\n";
  script += mode1_files(20);
  script += "    EndTrack\n";
  for (int t = 0; t < 4; ++t) {
    script += "    Track CDDA\n      Pause 150\n";
    for (int i = t * 10; i < t * 10 + 10; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%02d.bin", i);
      script += std::string("      FileSource au\\") + name + "\n";
      if (i == 0) script += "        SubSource sub.bin\n";
      script += "      EndFileSource\n";
    }
    script += "    EndTrack\n";
  }
  script += "    LeadOut CDDA\n    EndLeadOut\n  EndSession\nEndDisc\n";
  write_text(dir + "/mixed.scr", script);
  return dir;
}

double timed(const std::function<bool()>& run) {
  const auto start = std::chrono::steady_clock::now();
  if (!run()) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median3(double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Three rounds, every step after a sync, the median of each reported: the build without /x;
// the build with /x; and the build without /x followed by a cp of every file /x added (the
// same bytes reaching the disk in the same run: the yardstick). The cp alone is reported too,
// and the same yardstick with cat, whose bytes pass through a program as the builder's do
// (cp copies inside the kernel).
void interchange_benchmark(benchmark::State& state, const std::string& dir,
                           const std::string& base) {
  const char* extras[] = {".toc", ".cue", ".bin", "-cd.ccd", "-cd.sub", ".iso"};
  auto sync = [] { return std::system("sync") == 0; };
  auto remove_copies = [&] {
    for (const char* e : extras) fs::remove(dir + "/" + base + e + ".copy");
  };
  for (auto _ : state) {
    double plain[3], withX[3], cpAlone[3], plainThenCp[3], plainThenCat[3];
    std::uint64_t extraBytes = 0;
    for (int round = 0; round < 3; ++round) {
      for (const char* e : extras) fs::remove(dir + "/" + base + e);
      fs::remove(dir + "/" + base + "-cd.img");
      sync();
      plain[round] = timed([&] { return run_kwb(dir, base + " /s") == 0; });
      sync();
      withX[round] = timed([&] { return run_kwb(dir, base + " /s /x") == 0; });
      if (plain[round] < 0 || withX[round] < 0) {
        state.SkipWithError("kwbpre32 failed (see kwb.log)");
        return;
      }
      extraBytes = 0;
      std::string copy = "true";
      std::string cat = "true";
      for (const char* e : extras) {
        const std::string f = dir + "/" + base + e;
        extraBytes += file_bytes(f);
        if (file_bytes(f) == 0) continue;
        copy += " && cp '" + f + "' '" + f + ".copy'";
        cat += " && cat '" + f + "' > '" + f + ".copy'";
      }
      sync();
      cpAlone[round] = timed([&] { return std::system(copy.c_str()) == 0; });
      remove_copies();
      sync();
      plainThenCp[round] = timed(
          [&] { return run_kwb(dir, base + " /s") == 0 && std::system(copy.c_str()) == 0; });
      remove_copies();
      sync();
      plainThenCat[round] = timed(
          [&] { return run_kwb(dir, base + " /s") == 0 && std::system(cat.c_str()) == 0; });
      remove_copies();
    }
    const double x = median3(withX[0], withX[1], withX[2]);
    const double yardstick = median3(plainThenCp[0], plainThenCp[1], plainThenCp[2]);
    state.SetIterationTime(x);
    state.counters["build_s"] = median3(plain[0], plain[1], plain[2]);
    state.counters["build_x_s"] = x;
    state.counters["cp_extra_s"] = median3(cpAlone[0], cpAlone[1], cpAlone[2]);
    state.counters["build_then_cp_s"] = yardstick;
    state.counters["x_over_build_then_cp"] = x / yardstick;
    state.counters["build_then_cat_s"] = median3(plainThenCat[0], plainThenCat[1], plainThenCat[2]);
    state.counters["image_MB"] = static_cast<double>(file_bytes(dir + "/" + base + ".img")) / 1e6;
    state.counters["extra_MB"] = static_cast<double>(extraBytes) / 1e6;
  }
}

void BM_Interchange700MbDataDisc(benchmark::State& state) {
  interchange_benchmark(state, prepare_data_disc(), "data");
}

void BM_InterchangeMixedDisc200MbDataAnd400MbCdda(benchmark::State& state) {
  interchange_benchmark(state, prepare_mixed_disc(), "mixed");
}

BENCHMARK(BM_Interchange700MbDataDisc)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterchangeMixedDisc200MbDataAnd400MbCdda)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
