// The layout phase of large sessions: hierarchy analysis, location phase and the writing of
// the path tables and directory records to an in-memory target.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "iso9660/directories.h"
#include "iso9660/memory_volume_output.h"
#include "layout/hierarchy.h"
#include "layout/locate.h"

namespace kwb {
namespace {

// Times the layout phase on an artificial session that is built once, outside the timed loop, and
// only read inside it. Each iteration analyses the tree, assigns locations and then runs the
// writers in that same order, every writer taking the `lsn` that the one before it returned. The
// final `lsn` must equal the end that the location phase computed, so the benchmark also checks
// that the two agree. Three benchmarks vary the shape: one huge directory, many directories, and
// many directories with a supplementary volume.
DateTime fixed_date() {
  DateTime d;
  d.year = 1996;
  d.month = 7;
  d.day = 14;
  return d;
}

void add_file(Directory& d, const std::string& name, std::uint32_t ordinal) {
  auto file = std::make_unique<File>();
  file->isoName = name;
  file->serial = static_cast<std::uint16_t>(ordinal + 1);  // wraps past 65535, as in scripts
  file->ordinal = ordinal;
  file->recordingDate = fixed_date();
  file->sourceKind = kContentSources;
  d.contents.emplace_back(std::move(file));
}

std::unique_ptr<Directory> new_directory(const std::string& name) {
  auto d = std::make_unique<Directory>();
  d->name = name;
  d->recordingDate = fixed_date();
  return d;
}

// A session whose root holds `dirs` directories (in groups of at most 100 below 50 top
// directories) with `files` files spread evenly; names are given in shuffled order.
std::unique_ptr<Session> make_session(int dirs, int files, bool supplementary) {
  auto s = std::make_unique<Session>();
  s->discType = kDiscCdrom;
  auto pvd = std::make_unique<VolumeDescriptor>();
  pvd->kind = kPrimaryVolume;
  pvd->location.value = 16;
  s->volume.descriptors.push_back(std::move(pvd));
  if (supplementary) {
    auto svd = std::make_unique<VolumeDescriptor>();
    svd->kind = kSupplementaryVolume;
    svd->location.value = 17;
    s->volume.descriptors.push_back(std::move(svd));
  }
  s->firstTrack = std::make_unique<Track>();
  s->firstTrack->trackType = kTrackMode1;
  s->firstTrack->root = new_directory("");
  Directory& root = *s->firstTrack->root;

  // The seed is fixed, so repeated runs of one build shuffle the names alike and their timings can
  // be compared.
  std::mt19937 rng(7);
  // These raw pointers stay valid while the `children` vectors grow, because growth moves the
  // owning unique_ptrs and not the directories.
  std::vector<Directory*> leaves;
  if (dirs == 0) {
    leaves.push_back(&root);
  } else {
    const int top = std::min(dirs, 50);
    std::vector<Directory*> tops;
    for (int i = 0; i < top; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "TOP%03d", i);
      root.children.push_back(new_directory(name));
      tops.push_back(root.children.back().get());
      leaves.push_back(tops.back());
    }
    for (int i = top; i < dirs; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "SUB%05d", i);
      // Round robin: with 5000 directories, numbers 50 to 4999 are dealt over 50 parents, which
      // gives each parent 99 children.
      Directory* parent = tops[static_cast<std::size_t>(i) % tops.size()];
      parent->children.push_back(new_directory(name));
      leaves.push_back(parent->children.back().get());
    }
  }
  std::vector<int> order(static_cast<std::size_t>(files));
  for (int i = 0; i < files; ++i) order[static_cast<std::size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), rng);
  std::uint32_t ordinal = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "F%07d.DAT;1", order[i]);
    // Files are dealt out in turn, so 500000 files over 5000 directories make 100 in each.
    // Ordinals follow this insertion order, not the names.
    add_file(*leaves[i % leaves.size()], name, ordinal++);
  }
  return s;
}

void run_layout(benchmark::State& state, int dirs, int files, bool supplementary) {
  const auto session = make_session(dirs, files, supplementary);
  std::FILE* sink = std::fopen("/dev/null", "w");
  Console con;
  con.out = sink;
  RunOptions options;
  std::size_t sectors = 0;
  for (auto _ : state) {
    // Layout, output and patch table are new in each iteration, so no result of an earlier pass is
    // reused; their construction and destruction are timed too.
    SessionLayout layout;
    if (!analyse_hierarchy(con, *session, layout)) state.SkipWithError("analysis failed");
    layout.progressCount = 2L * layout.directoryCount;
    locate(con, layout, layout.locateStart);
    MemoryVolumeOutput out;
    VolumePatchTable table;
    // Writing starts behind the descriptors, so system area, descriptors and terminator are not
    // measured. There is no step for optional path tables either, so `make_session` must not
    // request them or the closing check would fail.
    std::int32_t lsn = layout.locateStart;
    lsn = write_path_table(con, options, layout.primaryPaths, PathTableType::kL, out, lsn, true);
    lsn = write_path_table(con, options, layout.primaryPaths, PathTableType::kM, out, lsn, false);
    lsn = write_directories(con, options, out, lsn, layout, table);
    if (layout.supplementaryPresent) {
      lsn = write_path_table(con, options, layout.secondaryPaths, PathTableType::kL, out, lsn,
                             true);
      lsn = write_path_table(con, options, layout.secondaryPaths, PathTableType::kM, out, lsn,
                             false);
      lsn = write_secondary_directories(con, options, out, lsn, layout, table);
    }
    if (lsn != layout.volumeStructureEnd) state.SkipWithError("writers and locations differ");
    sectors = out.block_count();
    benchmark::DoNotOptimize(table.files.size());
  }
  state.counters["sectors"] = static_cast<double>(sectors);
  // An iteration-invariant rate is multiplied by the iteration count and divided by the time:
  // 100000 files at 50 ms per iteration show as 2 million files/s.
  state.counters["files/s"] =
      benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate);
  std::fclose(sink);
}

// With no directories, all files land in the root, which makes sorting and writing one very long
// directory the main load.
void BM_OneDirectory100kFiles(benchmark::State& state) { run_layout(state, 0, 100000, false); }
void BM_Disc500kFiles5kDirectories(benchmark::State& state) {
  run_layout(state, 5000, 500000, false);
}
void BM_Disc500kFiles5kDirectoriesSupplementary(benchmark::State& state) {
  run_layout(state, 5000, 500000, true);
}

BENCHMARK(BM_OneDirectory100kFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Disc500kFiles5kDirectories)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Disc500kFiles5kDirectoriesSupplementary)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kwb

BENCHMARK_MAIN();
