// Whole builds of the real kwbpre32 program, timed by wall clock, each as a ratio against cp in
// the same run:
//  - a Mode 1 disc of 700 MB of sources (an image of about 805 MB) with ECC, built where no
//    earlier image exists and built over the image of the run before; a Mode 2 Form 2 disc
//    of 700 MB of sources. Each build is paired with a cp of its image to a fresh file on
//    the same disk; the counters give the medians and build_over_cp.
//  - the same Mode 1 build and its cp both pinned to one core and both pinned to two cores
//    (taskset, the first allowed cores), so that a build without spare cores is measured;
//  - the scale of the layout: one directory of 100,000 files and 300,000 files over 3,000
//    directories (with the image), against a cp of that image; 500,000 files over 5,000
//    directories of empty files as a pre-process run (`/p`), with its peak memory (max_rss_MB);
//  - the same trees as real host directories, against genisoimage over the same tree (same
//    ISO level, no Rock Ridge), paired in one run: 100,000 one-byte files in one directory,
//    300,000 one-byte files over 3,000 directories, both with the image, and 500,000 empty
//    files over 5,050 directories as `/p` against `genisoimage -print-size`; and the system
//    calls of the 100,000-file build per source file, fresh and over the image of the build
//    before (strace -c -f; skipped without strace);
//  - interleaved files against plain files of the same size (below);
//  - the interchange files (/x): a 700 MB data disc and a mixed disc (200 MB of Mode 1 files,
//    400 MB of CD-DA with subcode), each built without and with /x, beside a cp of the extra
//    bytes /x writes (the yardstick: the build with /x takes no longer than the build
//    without it plus that copy), and built with /x again over the files of the build before.
// The work directory is $KWB_BENCH_DIR, else kwb-bench in the current directory; the
// sources are made on the first run and kept.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kBigFiles = 70;
constexpr std::size_t kBigFileBytes = 10'000'000;  // 70 x 10 MB of sources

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

std::uint64_t file_bytes(const std::string& path) {
  std::error_code ec;
  const auto n = fs::file_size(path, ec);
  return ec ? 0 : n;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct RunStats {
  int exitCode = -1;
  double seconds = 0;
  double maxRssMb = 0;  // peak resident memory of the program
};

// Runs `command` through the shell (which execs the program, so that its resource use is
// the program's).
RunStats run_timed(const std::string& command) {
  RunStats stats;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) return stats;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return stats;
  stats.seconds = seconds_since(start);
  stats.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  stats.maxRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return stats;
}

// Runs kwbpre32 in `dir`; `prefix` goes in front of the program (a taskset pinning it).
RunStats run_kwb(const std::string& dir, const std::string& args,
                 const std::string& prefix = "") {
  return run_timed("cd '" + dir + "' && exec " + prefix + "'" KWBPRE32_PATH "' " + args +
                   " > kwb.log 2>&1");
}

// Seconds that cp takes to copy `from` to the fresh file `to` (removed again); `prefix` as
// for run_kwb.
double copy_seconds(const std::string& from, const std::string& to,
                    const std::string& prefix = "") {
  fs::remove(to);
  const RunStats s = run_timed("exec " + prefix + "cp '" + from + "' '" + to + "'");
  fs::remove(to);
  return s.exitCode == 0 ? s.seconds : 0;
}

// "taskset -c <cpus> " for the first `cores` cores this process may run on, or "" when
// taskset is missing or fewer cores are allowed (the run is then not pinned and says so).
std::string pin_prefix(int cores, benchmark::State& state) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::string cpus;
  int found = 0;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int c = 0; c < CPU_SETSIZE && found < cores; ++c) {
      if (!CPU_ISSET(c, &set)) continue;
      cpus += (found++ > 0 ? "," : "") + std::to_string(c);
    }
  }
  if (found < cores || std::system("command -v taskset > /dev/null 2>&1") != 0) {
    state.SetLabel("not pinned: taskset or cores missing");
    return "";
  }
  state.SetLabel("cpus " + cpus);
  return "taskset -c " + cpus + " ";
}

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

const char kVolumeHead[] =
    "    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n"
    "      Volume ISO9660 v.tr0\n        PrimaryVolume 16\n        EndPrimaryVolume\n"
    "      EndVolume\n";

// Sources of the big discs (made once) and the scripts of the Mode 1 and the Form 2 disc.
std::string prepare_big_discs() {
  const std::string dir = work_dir() + "/big";
  fs::create_directories(dir + "/src");
  std::string mode1 = "Disc m1.img\n  Session CDROM\n" + std::string(kVolumeHead);
  std::string form2 = "Disc f2.img\n  Session ROMXA\n" + std::string(kVolumeHead) +
                      "    EndTrack\n    Track MODE2\n";
  for (int i = 0; i < kBigFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%02d.bin", i);
    make_source(dir + "/src/" + name, kBigFileBytes, static_cast<std::uint32_t>(i + 1));
    mode1 += "      File F" + std::to_string(i) + ".BIN\n        FileSource SRC\\" + name +
             "\n        EndFileSource\n      EndFile\n";
    form2 += "      File F" + std::to_string(i) + ".BIN\n        FileSource SRC\\" + name +
             "\n          DataType FORM2\n        EndFileSource\n      EndFile\n";
  }
  mode1 += "    EndTrack\n    LeadOut MODE1\n    EndLeadOut\n  EndSession\nEndDisc\n";
  form2 += "    EndTrack\n    LeadOut MODE2\n    EndLeadOut\n  EndSession\nEndDisc\n";
  write_text(dir + "/m1.scr", mode1);
  write_text(dir + "/f2.scr", form2);
  return dir;
}

// Paired runs of one build and a cp of its image. `replace`: the build writes over the
// image of the build before (the first, untimed build makes it).
// `cores` > 0: the build and the cp are both pinned to that many cores.
void build_against_cp(benchmark::State& state, const std::string& name, bool replace,
                      int cores = 0) {
  const std::string pin = cores > 0 ? pin_prefix(cores, state) : "";
  const std::string dir = prepare_big_discs();
  const std::string image = dir + "/" + name + ".img";
  fs::remove(image);
  if (replace && run_kwb(dir, name + " /s").exitCode != 0) {
    state.SkipWithError("kwbpre32 failed (see kwb.log)");
    return;
  }
  std::vector<double> builds;
  std::vector<double> copies;
  double maxRss = 0;
  for (auto _ : state) {
    if (!replace) fs::remove(image);
    const RunStats b = run_kwb(dir, name + " /s", pin);
    if (b.exitCode != 0) state.SkipWithError("kwbpre32 failed (see kwb.log)");
    state.SetIterationTime(b.seconds);
    builds.push_back(b.seconds);
    maxRss = std::max(maxRss, b.maxRssMb);
    copies.push_back(copy_seconds(image, dir + "/copy.img", pin));
  }
  const double build = median(builds);
  const double copy = median(copies);
  const std::uint64_t bytes = file_bytes(image);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["image_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["build_s"] = build;
  state.counters["cp_s"] = copy;
  state.counters["build_over_cp"] = copy > 0 ? build / copy : 0;
  state.counters["max_rss_MB"] = maxRss;
  fs::remove(image);
}

void BM_Mode1BuildWithEccNoEarlierOutput(benchmark::State& state) {
  build_against_cp(state, "m1", false);
}
void BM_Mode1BuildWithEccOverAnEarlierOutput(benchmark::State& state) {
  build_against_cp(state, "m1", true);
}
void BM_Form2Build(benchmark::State& state) { build_against_cp(state, "f2", false); }
void BM_Form2BuildOverAnEarlierOutput(benchmark::State& state) {
  build_against_cp(state, "f2", true);
}
void BM_Mode1BuildWithEccPinnedToOneCore(benchmark::State& state) {
  build_against_cp(state, "m1", false, 1);
}
void BM_Mode1BuildWithEccPinnedToTwoCores(benchmark::State& state) {
  build_against_cp(state, "m1", false, 2);
}

const char kSessionHead[] = "  Session CDROM\n";
const char kSessionTail[] =
    "    EndTrack\n    LeadOut MODE1\n    EndLeadOut\n  EndSession\nEndDisc\n";

// 1000 tiny sources (s*.bin) that the files of the scale scripts share in turn, and 1000
// empty ones (e*.bin) for a disc of more files than sectors.
std::string prepare_scale_dir() {
  const std::string dir = work_dir() + "/scale";
  fs::create_directories(dir + "/src");
  for (int i = 0; i < 1000; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/src/s%04d.bin", dir.c_str(), i);
    if (file_bytes(name) == 0) write_text(name, std::to_string(i));
    std::snprintf(name, sizeof name, "%s/src/e%04d.bin", dir.c_str(), i);
    if (!fs::exists(name)) write_text(name, "");
  }
  return dir;
}

// A file of the source SRC\<kind>nnnn.BIN: kind 'S' one of a few bytes, 'E' an empty one.
std::string file_block(const std::string& indent, long n, char kind) {
  char text[200];
  std::snprintf(text, sizeof text,
                "%sFile F%06ld.DAT\n%s  FileSource SRC\\%c%04ld.BIN\n%s  EndFileSource\n"
                "%sEndFile\n",
                indent.c_str(), n, indent.c_str(), kind, n % 1000, indent.c_str(),
                indent.c_str());
  return text;
}

// `tops` directories of `subs` directories of `files` files each; 0 subs: the files lie in
// the top directories. `kind`: the sources of the files (file_block).
std::string scale_script(const std::string& image, int tops, int subs, int files,
                         char kind = 'S') {
  std::string script = "Disc " + image + "\n" + kSessionHead + kVolumeHead;
  long n = 0;
  for (int top = 0; top < tops; ++top) {
    script += "      Directory T" + std::to_string(top) + "\n";
    if (subs == 0) {
      for (int k = 0; k < files; ++k) script += file_block("        ", n++, kind);
    }
    for (int sub = 0; sub < subs; ++sub) {
      script += "        Directory D" + std::to_string(top * subs + sub) + "\n";
      for (int k = 0; k < files; ++k) script += file_block("          ", n++, kind);
      script += "        EndDirectory\n";
    }
    script += "      EndDirectory\n";
  }
  return script + kSessionTail;
}

// One scale build (`args` to kwbpre32) and, when it makes an image, a cp of that image.
void scale_run(benchmark::State& state, const std::string& name, const std::string& script,
               const std::string& args, bool image) {
  const std::string dir = prepare_scale_dir();
  write_text(dir + "/" + name + ".scr", script);
  double maxRss = 0;
  std::vector<double> builds;
  std::vector<double> copies;
  for (auto _ : state) {
    fs::remove(dir + "/" + name + ".img");
    const RunStats b = run_kwb(dir, name + " " + args);
    if (b.exitCode != 0) state.SkipWithError("kwbpre32 failed (see kwb.log)");
    state.SetIterationTime(b.seconds);
    builds.push_back(b.seconds);
    maxRss = std::max(maxRss, b.maxRssMb);
    if (image) copies.push_back(copy_seconds(dir + "/" + name + ".img", dir + "/copy.img"));
  }
  state.counters["build_s"] = median(builds);
  state.counters["max_rss_MB"] = maxRss;
  if (image) {
    const double copy = median(copies);
    state.counters["image_MB"] = static_cast<double>(file_bytes(dir + "/" + name + ".img")) / 1e6;
    state.counters["cp_s"] = copy;
    state.counters["build_over_cp"] = copy > 0 ? median(builds) / copy : 0;
  } else {
    state.counters["tr0_MB"] = static_cast<double>(file_bytes(dir + "/v.tr0")) / 1e6;
  }
  fs::remove(dir + "/" + name + ".img");
}

void BM_OneDirectoryOf100kFiles(benchmark::State& state) {
  scale_run(state, "one", scale_script("one.img", 1, 0, 100000), "/s", true);
}

void BM_300kFilesOver3000DirectoriesWithTheImage(benchmark::State& state) {
  scale_run(state, "mid", scale_script("mid.img", 30, 100, 100), "/s", true);
}

// 500,000 files of one sector each no longer fit a disc (the build refuses what lies past
// minute 80), so the files of this run are empty: the hierarchy, the locations and the volume
// structures of 500,000 files, with no file data.
void BM_500kFilesOver5000DirectoriesPreProcess(benchmark::State& state) {
  scale_run(state, "wide", scale_script("wide.img", 50, 100, 100, 'E'), "/s /p", false);
}

BENCHMARK(BM_Mode1BuildWithEccNoEarlierOutput)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mode1BuildWithEccOverAnEarlierOutput)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Form2Build)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Form2BuildOverAnEarlierOutput)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mode1BuildWithEccPinnedToOneCore)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mode1BuildWithEccPinnedToTwoCores)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneDirectoryOf100kFiles)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_300kFilesOver3000DirectoriesWithTheImage)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_500kFilesOver5000DirectoriesPreProcess)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// ---- The same trees as host directories, against genisoimage over the same tree.

// A host tree under <work>/trees/<name>/TREE as scale_script lays out its disc: `tops`
// directories T<n> (with `subs` directories D<n> each, or the files themselves), the files
// F<nnnnnn>.DAT of `bytes` bytes each (made once: a file COMPLETE marks a whole tree).
// Returns the directory of the tree's script; the tree is its TREE.
std::string prepare_tree(const std::string& name, int tops, int subs, int files,
                         std::size_t bytes) {
  const std::string dir = work_dir() + "/trees/" + name;
  const std::string root = dir + "/TREE";
  if (fs::exists(dir + "/COMPLETE")) return dir;
  fs::remove_all(root);
  const std::string content(bytes, 'x');
  long n = 0;
  bool complete = true;
  auto make_files = [&](const std::string& at) {
    fs::create_directories(at);
    for (int k = 0; k < files; ++k) {
      char leaf[32];
      std::snprintf(leaf, sizeof leaf, "/F%06ld.DAT", n++);
      const int fd = ::open((at + leaf).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) {
        complete = false;
        return;
      }
      const bool written =
          content.empty() || ::write(fd, content.data(), content.size()) ==
                                 static_cast<ssize_t>(content.size());
      ::close(fd);
      if (!written) {
        complete = false;
        return;
      }
    }
  };
  for (int top = 0; top < tops; ++top) {
    const std::string t = root + "/T" + std::to_string(top);
    if (subs == 0) make_files(t);
    for (int sub = 0; sub < subs; ++sub) make_files(t + "/D" + std::to_string(top * subs + sub));
  }
  if (complete) write_text(dir + "/COMPLETE", "");  // else it is made again next time
  return dir;
}

// The script of a tree of prepare_tree: the disc holds the tree as it is on the host.
std::string tree_script(const std::string& image, int tops, int subs, int files) {
  std::string script = "Disc " + image + "\n" + kSessionHead + kVolumeHead;
  long n = 0;
  char text[240];
  auto add_files = [&](const std::string& indent, const std::string& hostDir) {
    for (int k = 0; k < files; ++k, ++n) {
      std::snprintf(text, sizeof text,
                    "%sFile F%06ld.DAT\n%s  FileSource TREE\\%s\\F%06ld.DAT\n%s  EndFileSource\n"
                    "%sEndFile\n",
                    indent.c_str(), n, indent.c_str(), hostDir.c_str(), n, indent.c_str(),
                    indent.c_str());
      script += text;
    }
  };
  for (int top = 0; top < tops; ++top) {
    const std::string t = "T" + std::to_string(top);
    script += "      Directory " + t + "\n";
    if (subs == 0) add_files("        ", t);
    for (int sub = 0; sub < subs; ++sub) {
      const std::string d = "D" + std::to_string(top * subs + sub);
      script += "        Directory " + d + "\n";
      add_files("          ", t + "\\" + d);
      script += "        EndDirectory\n";
    }
    script += "      EndDirectory\n";
  }
  return script + kSessionTail;
}

bool have_tool(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " > /dev/null 2>&1").c_str()) == 0;
}

// Paired runs of kwbpre32 (`args`) and genisoimage (`geniso`: its switches before the tree,
// ISO level 1 as the builder's names and no Rock Ridge) over the same tree, medians and the
// peak memory of each.
void tree_against_genisoimage(benchmark::State& state, const std::string& name, int tops,
                              int subs, int files, std::size_t bytes, const std::string& args,
                              const std::string& geniso) {
  if (!have_tool("genisoimage")) {
    state.SkipWithError("genisoimage is not installed");
    return;
  }
  const std::string dir = prepare_tree(name, tops, subs, files, bytes);
  write_text(dir + "/" + name + ".scr", tree_script(name + ".img", tops, subs, files));
  std::vector<double> builds, genisos;
  double maxRss = 0, genisoRss = 0;
  for (auto _ : state) {
    fs::remove(dir + "/" + name + ".img");
    const RunStats b = run_kwb(dir, name + " /s " + args);
    if (b.exitCode != 0) state.SkipWithError("kwbpre32 failed (see kwb.log)");
    state.SetIterationTime(b.seconds);
    builds.push_back(b.seconds);
    maxRss = std::max(maxRss, b.maxRssMb);
    fs::remove(dir + "/" + name + ".img");
    const RunStats g = run_timed("cd '" + dir + "' && exec genisoimage -quiet " + geniso +
                                 " TREE > geniso.log 2>&1");
    if (g.exitCode != 0) state.SkipWithError("genisoimage failed (see geniso.log)");
    genisos.push_back(g.seconds);
    genisoRss = std::max(genisoRss, g.maxRssMb);
    fs::remove(dir + "/geniso.iso");
  }
  const double build = median(builds);
  const double geniso_s = median(genisos);
  state.counters["build_s"] = build;
  state.counters["genisoimage_s"] = geniso_s;
  state.counters["build_over_genisoimage"] = geniso_s > 0 ? build / geniso_s : 0;
  state.counters["max_rss_MB"] = maxRss;
  state.counters["genisoimage_rss_MB"] = genisoRss;
}

void BM_OneDirectoryOf100kOneByteFilesVsGenisoimage(benchmark::State& state) {
  tree_against_genisoimage(state, "one100k", 1, 0, 100000, 1, "", "-o geniso.iso");
}
void BM_300kOneByteFilesOver3000DirectoriesVsGenisoimage(benchmark::State& state) {
  tree_against_genisoimage(state, "mid300k", 30, 100, 100, 1, "", "-o geniso.iso");
}
void BM_500kEmptyFilesOver5050DirectoriesPreProcessVsGenisoimagePrintSize(
    benchmark::State& state) {
  tree_against_genisoimage(state, "wide500k", 50, 100, 100, 0, "/p", "-print-size");
}

// The system calls of the whole build of the 100,000 one-byte files of one directory, per
// source file, counted by strace over the program and any process it starts; fresh, or
// over the image of the build before (`overEarlier`: the inputs are then compared with it).
void system_calls_per_source_file(benchmark::State& state, bool overEarlier) {
  if (!have_tool("strace")) {
    state.SkipWithError("strace is not installed");
    return;
  }
  const std::string name = "one100k";
  const std::string dir = prepare_tree(name, 1, 0, 100000, 1);
  write_text(dir + "/" + name + ".scr", tree_script(name + ".img", 1, 0, 100000));
  long calls = 0;
  if (overEarlier && run_kwb(dir, name + " /s").exitCode != 0) {
    state.SkipWithError("kwbpre32 failed (see kwb.log)");
  }
  for (auto _ : state) {
    if (!overEarlier) fs::remove(dir + "/" + name + ".img");
    const RunStats b =
        run_kwb(dir, name + " /s", "strace -f -c -o '" + dir + "/strace.txt' ");
    if (b.exitCode != 0) state.SkipWithError("kwbpre32 failed (see kwb.log)");
    state.SetIterationTime(b.seconds);
    // The summary's last line: "100.00 seconds usecs/call calls [errors] total".
    std::ifstream in(dir + "/strace.txt");
    std::string line, last;
    while (std::getline(in, line)) {
      if (line.find("total") != std::string::npos) last = line;
    }
    std::istringstream fields(last);
    std::string percent, seconds, perCall;
    fields >> percent >> seconds >> perCall >> calls;
  }
  fs::remove(dir + "/" + name + ".img");
  state.counters["calls"] = static_cast<double>(calls);
  state.counters["calls_per_file"] = static_cast<double>(calls) / 100000.0;
}
void BM_SystemCallsPerSourceFile100k(benchmark::State& state) {
  system_calls_per_source_file(state, false);
}
void BM_SystemCallsPerSourceFile100kOverAnEarlierOutput(benchmark::State& state) {
  system_calls_per_source_file(state, true);
}

BENCHMARK(BM_OneDirectoryOf100kOneByteFilesVsGenisoimage)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_300kOneByteFilesOver3000DirectoriesVsGenisoimage)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_500kEmptyFilesOver5050DirectoriesPreProcessVsGenisoimagePrintSize)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SystemCallsPerSourceFile100k)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SystemCallsPerSourceFile100kOverAnEarlierOutput)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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
    if (run_kwb(dir, script + " /s").exitCode != 0) state.SkipWithError("kwbpre32 failed (see kwb.log)");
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
constexpr std::size_t kFileBytes = 10u << 20;  // the interchange discs' sources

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

constexpr int kInterchangeRounds = 5;

// kInterchangeRounds rounds, every step after a sync (below), the median of each reported: the build without /x;
// the build with /x; the build with /x again, over the files of the one before (as a user
// rebuilds: the earlier record file has two names, and neither freeing it nor putting the
// new one in its place may cost the run); and the
// build without /x followed by a cp of every file /x added (the same bytes reaching the disk
// in the same run: the yardstick). The cp alone is reported too, and the same yardstick with
// cat, whose bytes pass through a program as the builder's do (cp copies inside the kernel).
void interchange_benchmark(benchmark::State& state, const std::string& dir,
                           const std::string& base) {
  const char* extras[] = {".toc", ".cue", ".bin", "-cd.ccd", "-cd.sub", ".iso"};
  // Before each step: the earlier files that a step before set aside are gone (the builder
  // deletes them in processes of their own, which would else run into the next step), and
  // every dirty page is on the disk.
  auto sync = [&] {
    for (int wait = 0; wait < 2000; ++wait) {
      bool aside = false;
      for (const auto& e : fs::directory_iterator(dir)) {
        aside = aside || e.path().filename().string().rfind(".kwb-old-", 0) == 0;
      }
      if (!aside) break;
      ::usleep(10000);
    }
    return std::system("sync") == 0;
  };
  auto remove_copies = [&] {
    for (const char* e : extras) fs::remove(dir + "/" + base + e + ".copy");
  };
  for (auto _ : state) {
    std::vector<double> plain, withX, withXAgain, cpAlone, plainThenCp, plainThenCat;
    std::uint64_t extraBytes = 0;
    for (int round = 0; round < kInterchangeRounds; ++round) {
      for (const char* e : extras) fs::remove(dir + "/" + base + e);
      fs::remove(dir + "/" + base + "-cd.img");
      sync();
      plain.push_back(timed([&] { return run_kwb(dir, base + " /s").exitCode == 0; }));
      sync();
      withX.push_back(timed([&] { return run_kwb(dir, base + " /s /x").exitCode == 0; }));
      sync();
      withXAgain.push_back(timed([&] { return run_kwb(dir, base + " /s /x").exitCode == 0; }));
      if (plain.back() < 0 || withX.back() < 0 || withXAgain.back() < 0) {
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
      cpAlone.push_back(timed([&] { return std::system(copy.c_str()) == 0; }));
      remove_copies();
      sync();
      plainThenCp.push_back(timed(
          [&] { return run_kwb(dir, base + " /s").exitCode == 0 && std::system(copy.c_str()) == 0; }));
      remove_copies();
      sync();
      plainThenCat.push_back(timed(
          [&] { return run_kwb(dir, base + " /s").exitCode == 0 && std::system(cat.c_str()) == 0; }));
      remove_copies();
    }
    const double x = median(withX);
    const double yardstick = median(plainThenCp);
    state.SetIterationTime(x);
    state.counters["build_s"] = median(plain);
    state.counters["build_x_s"] = x;
    state.counters["build_x_again_s"] = median(withXAgain);
    state.counters["cp_extra_s"] = median(cpAlone);
    state.counters["build_then_cp_s"] = yardstick;
    state.counters["x_over_build_then_cp"] = x / yardstick;
    state.counters["build_then_cat_s"] = median(plainThenCat);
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
