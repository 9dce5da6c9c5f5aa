// The checks of a session's ISO 9660 volume and of its files' sectors: the descriptors and
// their terminator, the path tables against the directory hierarchy, extents inside the
// session, overlapping extents (other than those of file interleave), the XA attributes
// against the sectors they describe; and, with the builder's RTI file and the sources,
// every file's sectors against its MS-DOS source files.
//
// Results: problems are appended by LSN and file; the functions themselves do not fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/rti_file.h"
#include "iso/iso_volume.h"

namespace kwbdisc {

struct CheckProblem {
  int session = 0;
  std::int32_t lsn = 0;
  std::string file;
  std::string text;
};

struct VolumeCounts {
  int descriptors = 0;
  std::uint64_t directories = 0, files = 0, xaFiles = 0, interleavedFiles = 0;
};

// Checks the volume `volume` read from `session`.
void check_volume(const DiscImage& image, const Session& session, const IsoVolume& volume,
                  VolumeCounts& counts, std::vector<CheckProblem>& problems);

// Checks the files of the RTI file against the last session of `image`: each source run's
// sectors against the bytes of its source file (found under `sourceDir`), and each ISO
// file's size against its sources. `volume` is that session's volume (may be empty).
// Returns the number of source runs compared.
std::uint64_t check_rti_sources(const DiscImage& image, const RtiDisc& rti,
                                const IsoVolume& volume, const std::string& sourceDir,
                                std::vector<CheckProblem>& problems);

// The files and directories of a volume by the sectors they take, to name the file of an
// LSN in a report.
class FileMap {
 public:
  explicit FileMap(const IsoVolume& volume);
  // The path of the file or directory holding `lsn`, the volume structures, or "".
  std::string at(std::int32_t lsn) const;

 private:
  struct Span {
    std::int32_t first, end;
    const IsoEntry* entry;
  };
  std::vector<Span> spans_;
  std::int32_t structuresEnd_ = 0;
};

}  // namespace kwbdisc
