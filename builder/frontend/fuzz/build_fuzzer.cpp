// libFuzzer target over the whole build: each input is parsed as the script "fuzz.scr" of an
// in-memory file system and then built, once with the disc image and once as `/p`. The
// sources are read from the same file system, which holds a few small files the scripts can
// name: data (A.DAT, B.DAT, EMPTY.DAT, SUB\C.DAT), small valid MPEG-1 streams made at start
// (V.M1V video of a few pictures, A.MP2 Layer II audio of a few frames) and a CD-DA WAV file
// (A.WAV), so that the checks, the multiplexer and the WAV reader are reached. A first line
// that is a comment naming switches (";x", ";m", ";xm") builds with `/x` (the interchange
// files) and `/m` (the disc map page) as well. Every output is an in-memory file (memfd)
// made through the run's output seam, each limited in size (a write past the limit fails as
// on a full disc); the work files of the build (MPEG time stamp files) go to an empty scratch
// folder in TMPDIR, the current one, which is removed with its files when the process ends.
// Since the target changes into that folder, give libFuzzer its corpus folders and its
// artifact prefix as absolute paths (tools/run-fuzzer and the fuzz tests do).
#include <dirent.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/run_context.h"
#include "base/stop.h"
#include "frontend/build.h"
#include "host/memory_file_system.h"
#include "script/parser.h"

namespace {

constexpr rlim_t kOutputLimit = 8 * 1024 * 1024;  // bytes per output file

// The stop of a run that must end: leaves the input by an exception, so the next one runs.
struct RunStopped {};

// The scratch folder of the run, made in TMPDIR (the system's temporary folder when unset)
// and removed with what the builds left in it when the fuzzing engine ends the process.
std::string& scratch_folder() {
  static std::string* folder = new std::string;
  return *folder;
}

void remove_scratch_folder() {
  const std::string& folder = scratch_folder();
  if (folder.empty()) return;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(d);
  }
  ::rmdir(folder.c_str());
}

void prepare_directory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/kwb_build_fuzz_XXXXXX";
  const char* dir = ::mkdtemp(pattern.data());
  if (dir == nullptr || ::chdir(dir) != 0) std::abort();
  scratch_folder() = dir;
  std::atexit(remove_scratch_folder);
  struct rlimit limit{kOutputLimit, kOutputLimit};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

std::string bytes_from(std::size_t n, unsigned char fill) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((fill + i) & 0xFF);
  return bytes;
}

// An MPEG-1 video elementary stream of `pictures` I pictures at 352x240, 29.97 Hz,
// 1,150,000 bit/s: a sequence header, a group of pictures, the pictures (each a picture
// header and a slice of zero bytes) and the sequence end code.
std::string mpeg_video(int pictures) {
  std::string v("\x00\x00\x01\xB3\x16\x00\xF0\x14\x02\xCE\xE0\xA0", 12);
  v += std::string("\x00\x00\x01\xB8\x00\x08\x00\x00", 8);
  for (int i = 0; i < pictures; ++i) {
    const auto tr = static_cast<unsigned>(i);
    v += std::string("\x00\x00\x01\x00", 4);
    v += static_cast<char>(tr >> 2);
    v += static_cast<char>(((tr & 3) << 6) | (1 << 3) | 0x07);
    v += std::string("\xFF\xF8\x00\x00\x01\x01", 6);
    v += std::string(200, '\0');
  }
  return v + std::string("\x00\x00\x01\xB7", 4);
}

// An MPEG-1 Layer II audio elementary stream of `frames` frames at 128 kbit/s, 44.1 kHz,
// stereo, without CRC or padding: each a frame header and 413 zero bytes (417 in all).
std::string mpeg_audio(int frames) {
  std::string a;
  for (int i = 0; i < frames; ++i) {
    a += std::string("\xFF\xFD\x80\x00", 4);
    a += std::string(413, '\0');
  }
  return a;
}

// A RIFF/WAVE file of PCM audio, 2 channels, 44100 Hz, 16 bits: `bytes` bytes of samples.
std::string wav_file(std::uint32_t bytes) {
  auto le = [](std::string& out, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string w = "RIFF";
  le(w, 36 + bytes, 4);
  w += "WAVEfmt ";
  le(w, 16, 4);
  le(w, 1, 2);          // PCM
  le(w, 2, 2);          // channels
  le(w, 44100, 4);      // samples per second
  le(w, 44100 * 4, 4);  // bytes per second
  le(w, 4, 2);          // block align
  le(w, 16, 2);         // bits per sample
  w += "data";
  le(w, bytes, 4);
  return w + bytes_from(bytes, 9);
}

// The switches a first line ";..." names: 'x' for /x, 'm' for /m.
void switches_of(const std::string& script, kwb::RunOptions& options) {
  if (script.empty() || script[0] != ';') return;
  const std::size_t end = std::min(script.find('\n'), std::size_t{16});
  const std::string line = script.substr(0, end);
  options.interchange = line.find('x') != std::string::npos ? 1 : 0;
  options.writeMap = line.find('m') != std::string::npos ? 1 : 0;
}

void build_once(const std::string& script, bool image, std::FILE* sink,
                const kwb::SectorTables& tables) {
  static const std::string* video = new std::string(mpeg_video(12));
  static const std::string* audio = new std::string(mpeg_audio(24));
  static const std::string* wav = new std::string(wav_file(2352 * 3));
  kwb::MemoryFileSystem files;
  files.add("v.m1v", *video);
  files.add("a.mp2", *audio);
  files.add("a.wav", *wav);
  files.add("inc1.scr", "Define X File\n[X] A.DAT\nFileSource a.dat\nEndFileSource\nEndFile\n");
  files.add("fuzz.scr", script);
  files.add("a.dat", bytes_from(3000, 1));
  files.add("b.dat", bytes_from(2352 * 3 + 17, 7));
  files.add("empty.dat", std::string());
  files.add_directory("sub");
  files.add("sub/c.dat", bytes_from(5000, 3));
  kwb::RunContext run;
  kwb::Console& con = run.con;
  con.out = sink;
  kwb::RunStop& stop = run.stop;
  stop.files = &files;  // the outputs are memory files too
  stop.stop = [](kwb::Console&, int) { throw RunStopped{}; };
  kwb::RunOptions options;
  options.buildImage = image ? 1 : 0;
  options.silent = 1;
  switches_of(script, options);
  kwb::RunFiles runFiles{"fuzz.scr", "fuzz.rti", "fuzz.tr0", {}};
  try {
    const auto disc = kwb::parse_script("fuzz.scr", con, files);
    if (disc) {
      kwb::Banner banner{"v", "n"};
      kwb::BuildEnv env{run, options, runFiles, banner, tables};
      env.inputs = &files;
      kwb::build_disc(env, *disc);
    }
  } catch (const RunStopped&) {
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  prepare_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kwb::SectorTables* tables = [] {
    auto* t = new kwb::SectorTables;
    kwb::init_sector_tables(*t);
    return t;
  }();
  // A write past the size limit fails (EFBIG) instead of raising the signal, which the fuzzing
  // engine would take for the end of the target.
  std::signal(SIGXFSZ, SIG_IGN);
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) std::abort();
  const std::string script(reinterpret_cast<const char*>(data), size);
  build_once(script, true, sink, *tables);
  build_once(script, false, sink, *tables);
  std::fclose(sink);
  return 0;
}
