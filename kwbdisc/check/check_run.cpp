/*
 * Gathers the results of the separate checkers into one report and prints it. run_check first
 * checks the sectors, then reads each session's volume, then, given an RTI path, compares the
 * sources; the sector faults are added last because naming their files needs the volumes read
 * before. Volumes, session reports and file maps are kept in step with image.sessions by index,
 * while problems carry the session's number. print_check_report reads the finished report with the
 * same image and works out its total as run_check does its return value.
 */
#include "check/check_run.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "image/mapped_file.h"
#include "image/rti_file.h"
#include "iso/iso_volume.h"

namespace kwbdisc {
namespace {

// Images of at least this many records get a progress line.
constexpr std::uint64_t kProgressRecords = 100000;

// The part before the last slash, or "." for a bare name: "a/b.rti" gives "a" and "b.rti" gives
// ".".
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

// The return value counts sector faults beyond the list limit too, so it can be larger than
// report.problems.size(). Whatever `report` held before is discarded.
std::size_t run_check(const kwb::SectorTables& tables, const DiscImage& image,
                      const CheckOptions& options, CheckReport& report) {
  report = CheckReport();
  std::atomic<std::uint64_t> done{0};
  SectorCheckOptions so;
  so.threads = options.threads;
  so.progress = &done;
  const std::uint64_t total = total_records(image);
  if (options.progress != nullptr && total >= kProgressRecords) {
    // Set by the sector thread as its last act; this thread leaves report.sectors alone until the
    // join.
    std::atomic<bool> finished{false};
    std::thread sectors([&] {
      check_sectors(tables, image, so, report.sectors);
      finished = true;
    });
    while (!finished) {
      std::fprintf(options.progress, "\rchecking sectors: %llu of %llu",
                   static_cast<unsigned long long>(done.load()),
                   static_cast<unsigned long long>(total));
      std::fflush(options.progress);
      // Waits up to 200 ms between updates in steps of 10 ms, so that a check that ends early is
      // noticed soon.
      for (int i = 0; i < 20 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sectors.join();
    // The loop may end before it has shown the last count, so the closing line prints the total
    // itself and ends the line.
    std::fprintf(options.progress, "\rchecking sectors: %llu of %llu\n",
                 static_cast<unsigned long long>(total), static_cast<unsigned long long>(total));
  } else {
    check_sectors(tables, image, so, report.sectors);
  }
  // One entry for each session even where no volume is found, so that an index means the same
  // session here, in report.sessions and in maps.
  std::vector<IsoVolume> volumes(image.sessions.size());
  for (std::size_t k = 0; k < image.sessions.size(); ++k) {
    const Session& s = image.sessions[k];
    SessionReport sr;
    if (read_iso_volume(image, s, volumes[k]) == 0) {
      sr.hasVolume = true;
      if (const VolumeDescriptor* p = volumes[k].primary()) sr.volumeId = p->volumeId;
      check_volume(image, s, volumes[k], sr.counts, report.problems);
    }
    report.sessions.push_back(sr);
  }
  if (!options.rtiPath.empty()) {
    MappedFile file;
    std::string error;
    RtiDisc rti;
    // The file is parsed only if it opened, and `error` then holds the message of whichever step
    // failed.
    if (file.open(options.rtiPath, error) != 0 ||
        parse_rti(std::string(reinterpret_cast<const char*>(file.data()), file.size()), rti, error) != 0) {
      // Session 0 and LSN 0 stand for no place in the image, and sort ahead of higher session
      // numbers.
      report.problems.push_back(CheckProblem{0, 0, options.rtiPath, "RTI file: " + error});
    } else {
      report.rtiRead = true;
      const std::string dir = options.sourceDir.empty() ? directory_of(options.rtiPath) : options.sourceDir;
      report.sourcesCompared = check_rti_sources(image, rti, volumes.empty() ? IsoVolume() : volumes.back(),
                                                 dir, report.problems);
    }
  }
  // The sector faults, named by file, join the others.
  std::vector<FileMap> maps;
  for (const IsoVolume& v : volumes) maps.emplace_back(v);
  for (const SectorProblem& p : report.sectors.problems) {
    // A sector problem holds the session's number, not its index, so the index is searched for.
    // Without a match the file name stays empty.
    std::size_t k = 0;
    while (k < image.sessions.size() && image.sessions[k].number != p.session) ++k;
    std::string file;
    if (k < maps.size()) file = maps[k].at(p.lsn);
    report.problems.push_back(CheckProblem{p.session, p.lsn, file, fault_text(p.fault)});
  }
  // Stable, so at one session and LSN the volume problems stay before the source problems, and
  // both before the sector faults.
  std::stable_sort(report.problems.begin(), report.problems.end(),
                   [](const CheckProblem& a, const CheckProblem& b) {
                     return a.session != b.session ? a.session < b.session : a.lsn < b.lsn;
                   });
  std::uint64_t faults = 0;
  for (std::uint64_t f : report.sectors.counts.faults) faults += f;
  const std::size_t listed = report.sectors.problems.size();
  // The listed sector faults are already in report.problems, so only the excess is added: 100250
  // faults with 100000 listed add 250.
  return report.problems.size() + static_cast<std::size_t>(faults - std::min<std::uint64_t>(faults, listed));
}

// Expects the image that run_check was given, since sessions are paired with their reports by
// index.
void print_check_report(std::FILE* out, const DiscImage& image, const CheckReport& r) {
  const SectorCounts& c = r.sectors.counts;
  std::fprintf(out, "image: %s (%s, %zu session%s)\n", image.path.c_str(), format_name(image.format),
               image.sessions.size(), image.sessions.size() == 1 ? "" : "s");
  for (const std::string& note : image.notes) std::fprintf(out, "note: %s\n", note.c_str());
  auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
  std::fprintf(out, "records: %llu (Mode 1 %llu, Mode 2 Form 1 %llu, Form 2 %llu, Mode 0 %llu, CD-DA %llu, blocks %llu)\n",
               u(c.records), u(c.mode1), u(c.form1), u(c.form2), u(c.mode0), u(c.audio), u(c.blocks));
  if (c.withoutEcc != 0) std::fprintf(out, "sectors without ECC (P and Q zero): %llu\n", u(c.withoutEcc));
  if (c.form2WithoutEdc != 0) std::fprintf(out, "Form 2 sectors without EDC: %llu\n", u(c.form2WithoutEdc));
  if (c.form2Unmarked != 0) std::fprintf(out, "empty Mode 2 sectors coded as Form 2: %llu\n", u(c.form2Unmarked));
  if (c.qFrames != 0) std::fprintf(out, "Q subcode frames: %llu\n", u(c.qFrames));
  for (std::size_t k = 0; k < r.sessions.size() && k < image.sessions.size(); ++k) {
    const SessionReport& s = r.sessions[k];
    const Session& is = image.sessions[k];
    // endLsn is one past the last sector, hence the minus one.
    std::fprintf(out, "session %d: LSN %d to %d, %zu track%s", is.number, is.firstLsn, is.endLsn - 1,
                 is.tracks.size(), is.tracks.size() == 1 ? "" : "s");
    if (s.hasVolume) {
      std::fprintf(out, ", ISO 9660 volume \"%s\": %d descriptors, %llu directories, %llu files (%llu with XA attributes, %llu interleaved)\n",
                   s.volumeId.c_str(), s.counts.descriptors, u(s.counts.directories), u(s.counts.files),
                   u(s.counts.xaFiles), u(s.counts.interleavedFiles));
    } else {
      std::fprintf(out, ", no ISO 9660 volume\n");
    }
  }
  if (r.rtiRead) std::fprintf(out, "sources compared: %llu\n", u(r.sourcesCompared));
  std::uint64_t faults = 0;
  for (std::uint64_t f : c.faults) faults += f;
  // The same sum as in run_check, so the printed total agrees with its return value.
  const std::uint64_t unlisted = faults - std::min<std::uint64_t>(faults, r.sectors.problems.size());
  const std::uint64_t total = r.problems.size() + unlisted;
  std::fprintf(out, "problems: %llu\n", u(total));
  for (const CheckProblem& p : r.problems) {
    std::fprintf(out, "  session %d LSN %d%s%s: %s\n", p.session, p.lsn, p.file.empty() ? "" : " ",
                 p.file.c_str(), p.text.c_str());
  }
  if (unlisted != 0) std::fprintf(out, "  ... and %llu more sector faults not listed\n", u(unlisted));
}

}  // namespace kwbdisc
