// Run options, run file names and the banner text of one builder run: set by the command
// line and the project file before parsing, read-only for every later phase.
//
// Results: plain records without functions.
#pragma once

#include <cstddef>
#include <string>

namespace kwb {

// Longest run file name, in characters.
constexpr std::size_t kRunNameCapacity = 127;
// Longest project file key, in characters.
constexpr std::size_t kProjectKeyCapacity = 11;

// Options of one run; set before parsing, read-only afterwards. Each is a boolean.
struct RunOptions {
  int printIso = 0;      // /i, /a: ISO 9660 information while building
  int printChannel = 0;  // /c, /a: channel number of each channel-interleaved sector
  int printDosFile = 0;  // /d, /a: sector number and name of each source file opened
  int printFileNo = 0;   // /f, /a: file number of each file-interleaved sector
  int noEcc = 0;         // /n sets, /e clears: sectors without ECC (EDC still computed)
  int buildImage = 1;    // /p clears: no disc image, volume structures to their own file
  int silent = 0;        // /s: no progress counters
  int writeMap = 0;      // /m: the disc map, an HTML page beside the disc image
  int interchange = 0;   // /x: the interchange files beside the disc image
  int keepFailed = 0;    // /k: a build that lost content still puts its outputs in place
};

// The three file names of a run, each at most kRunNameCapacity characters.
struct RunFiles {
  std::string scriptName;  // project key "SCR", default extension "scr"
  std::string rtiName;     // project key "RTI", default extension "rti"
  std::string tr0Name;     // project key "TR0", default extension "tr0"
  std::string projectName;  // the project file read; empty = none
};

// The two banner lines; the RTI file repeats them.
struct Banner {
  std::string version;
  std::string notice;
};

}  // namespace kwb
