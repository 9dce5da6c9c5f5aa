// `kwbdisc list`: sessions, tracks and indexes with their modes and control flags; each
// volume's files with their LSN ranges, sizes, XA attributes and file numbers, and for each
// file the runs of sectors by file number, channel and submode (so that interleave shows).
// As text for a person or as JSON for scripts.
//
// `kwbdisc extract`: every file of each volume into a directory (Form 1 data as 2048-byte
// blocks, Form 2 sectors with their 2324 bytes; on request also the raw records of Form 2
// and real-time files, and one file per channel), and every CD-DA track as a WAV file.
//
// Results: print_list returns 0; extract_image returns 0, or 1 when something could not be
// written (each reported on `err`).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/image.h"
#include "iso/iso_volume.h"

namespace kwbdisc {

// One run of sectors of a file whose subheaders agree.
struct SectorRun {
  std::int32_t first = 0, last = 0;
  bool subheader = false;  // Mode 2: the fields below are read from the subheader
  std::uint8_t fileNumber = 0, channel = 0, submode = 0, coding = 0;
  int mode = kModeUnknown;  // 0, 1, 2, kModeAudio, or the block of an ISO image (1)
};

// The runs of the sectors of `record`'s extent (every sector of its span, so that the
// sectors between an interleaved file's units show as well).
std::vector<SectorRun> sector_runs(const DiscImage& image, const Session& session,
                                   const DirectoryRecord& record);

// Text for a submode: "data form2 realtime eof" and so on; "-" for none.
std::string submode_text(std::uint8_t submode);

int print_list(std::FILE* out, const DiscImage& image, const std::vector<IsoVolume>& volumes,
               bool json);

struct ExtractOptions {
  int rawBytes = 0;       // 0: no raw records; 2352 or 2336: also <file>.raw of such records
  bool channels = false;  // also <file>.ch<N> for each channel of a Mode 2 file
};

int extract_image(const DiscImage& image, const std::vector<IsoVolume>& volumes,
                  const std::string& dir, const ExtractOptions& options, std::FILE* out,
                  std::FILE* err);

}  // namespace kwbdisc
