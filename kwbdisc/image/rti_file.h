// The builder's RTI file, read back: the table of contents of the disc's last session and,
// for every ISO file, the runs of sectors taken from each MS-DOS source file.
//
// Results: parse_rti returns 0, or -1 with the cause and its line in `error`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

namespace kwbdisc {

// One run of sectors from one source file (a DosFile block).
struct RtiRun {
  std::string dosFile;        // as the script names it; "NOTFILE" for none
  std::uint64_t length = 0;   // bytes taken from it
  std::uint64_t offset = 0;   // where they start in the file
  std::int32_t firstLsn = 0;  // StLsn
  std::int32_t lastLsn = 0;   // EndLsn
  bool hasSmci = false;
  std::uint32_t smci = 0;  // file << 24 | channel << 16 | submode << 8 | coding
  bool channelInterleaved = false;
  int unitSize = 0, gapSize = 0;  // of a ChnlIntlv line
};

struct RtiIsoFile {
  int track = 0;
  int localNumber = 0;
  std::string isoFile;  // README.TXT;1; the first of track 1 is the volume structures
  bool interleaved = false;  // in a file-interleaved extent
  int unitSize = 0, gapSize = 0;
  std::vector<RtiRun> runs;
};

struct RtiDisc {
  std::string catalog;
  std::string discType;
  std::vector<Track> tracks;  // LSNs of the last session
  std::int32_t leadOutLsn = 0;
  std::string imageFile;
  std::vector<RtiIsoFile> files;
};

int parse_rti(const std::string& text, RtiDisc& rti, std::string& error);

// The frame address mm:ss:ff as an LSN (frames - 150), or false.
bool rti_time_lsn(const std::string& text, std::int32_t& lsn);

}  // namespace kwbdisc
