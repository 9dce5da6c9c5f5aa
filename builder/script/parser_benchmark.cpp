// Parsing cost of large scripts: a disc of N `File` blocks (in directories of 1000 files),
// each with one source. The cost should grow linearly with N.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "script/parser.h"

namespace {

std::string make_script(long files) {
  std::string s =
      "Disc big.img\nSession CDROM\nLeadIn MODE1\nEndLeadIn\nTrack MODE1\n"
      "Volume ISO9660 big.tr0\nPrimaryVolume 00:02:16\nVolumeIdentifier \"BIG\"\n"
      "EndPrimaryVolume\nEndVolume\n";
  char line[160];
  for (long i = 0; i < files; ++i) {
    // Closes the previous directory and opens the next at each multiple of 1000, so 2500 files
    // would land in D00000, D00001 and D00002.
    if (i % 1000 == 0) {
      if (i > 0) s += "EndDirectory\n";
      std::snprintf(line, sizeof line, "Directory D%05ld\n", i / 1000);
      s += line;
    }
    std::snprintf(line, sizeof line,
                  "  File F%07ld.DAT\n    FileSource src\\f%07ld.dat\n    EndFileSource\n"
                  "  EndFile\n",
                  i, i);
    s += line;
  }
  // The loop leaves its last directory open; with no files none was opened.
  if (files > 0) s += "EndDirectory\n";
  s += "EndTrack\nLeadOut MODE1\nEndLeadOut\nEndSession\nEndDisc\n";
  return s;
}

void BM_ParseFileBlocks(benchmark::State& state) {
  char dir[] = "/tmp/kwb-script-bench-XXXXXX";
  // mkdtemp overwrites the X characters in place, so dir has to be a writable array.
  if (::mkdtemp(dir) == nullptr) std::abort();
  const std::string path = std::string(dir) + "/big.scr";
  const std::string script = make_script(state.range(0));
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(script.data(), 1, script.size(), f);
  std::fclose(f);
  kwb::Console con;
  con.out = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    // The script is written once, outside the timed loop, but each iteration opens and reads it
    // again, so file reading counts in the result.
    auto disc = kwb::parse_script(path, con);
    if (!disc) state.SkipWithError("the script did not parse");
    benchmark::DoNotOptimize(disc.get());
  }
  // Items are File blocks, so linear cost keeps items per second about level from 1000 to 100000.
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<long>(script.size()));
  std::fclose(con.out);
  // rmdir refuses a directory that still has entries, so the script goes first.
  std::remove(path.c_str());
  ::rmdir(dir);
}

BENCHMARK(BM_ParseFileBlocks)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
