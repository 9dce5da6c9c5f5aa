// `kwbdisc check`: every sector, every session's ISO 9660 volume and, with the RTI file,
// every file against its sources; and the report a person reads (counts, then each problem
// with its LSN and file).
//
// Results: run_check returns the number of problems found (0: the image is sound).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "check/sector_check.h"
#include "check/volume_check.h"
#include "image/image.h"

namespace kwbdisc {

struct CheckOptions {
  unsigned threads = 0;    // 0: one per processor
  std::string rtiPath;     // the builder's RTI file, or empty
  std::string sourceDir;   // where its sources lie (empty: the RTI file's directory)
  std::FILE* progress = nullptr;  // a progress line goes here on long images, or nowhere
};

struct SessionReport {
  bool hasVolume = false;
  std::string volumeId;
  VolumeCounts counts;
};

struct CheckReport {
  SectorCheckResult sectors;
  std::vector<SessionReport> sessions;
  std::vector<CheckProblem> problems;  // every problem, sector faults included, by LSN
  std::uint64_t sourcesCompared = 0;
  bool rtiRead = false;
};

// Checks `image`. `error` receives why the RTI file could not be used; that counts as a
// problem too.
std::size_t run_check(const kwb::SectorTables& tables, const DiscImage& image,
                      const CheckOptions& options, CheckReport& report);

void print_check_report(std::FILE* out, const DiscImage& image, const CheckReport& report);

}  // namespace kwbdisc
