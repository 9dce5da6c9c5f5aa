// libFuzzer target over the whole build: each input is parsed as the script "fuzz.scr" of an
// in-memory file system and then built, once with the disc image and once as `/p`. The
// sources are read from the same file system, which holds a few small files the scripts can
// name (A.DAT, B.DAT, EMPTY.DAT, SUB\C.DAT). Every output is an in-memory file (memfd) made
// through the run's output seam, each limited in size (a write past the limit fails as on a
// full disc); the work files of the build (MPEG time stamp files) go to an empty scratch
// directory, the current one.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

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

void prepare_directory() {
  char pattern[] = "/tmp/kwb_build_fuzz_XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  if (dir == nullptr || ::chdir(dir) != 0) std::abort();
  struct rlimit limit{kOutputLimit, kOutputLimit};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

std::string bytes_from(std::size_t n, unsigned char fill) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((fill + i) & 0xFF);
  return bytes;
}

void build_once(const std::string& script, bool image, std::FILE* sink,
                const kwb::SectorTables& tables) {
  kwb::MemoryFileSystem files;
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
