// The recorder's disc model: the tracks and index points of the disc to be written, built
// from a cue sheet (the intermediate one made from the TOC file, or the finished CDR100 one,
// which read the same way).
//
// All addresses in the model are signed frame counts (75 frames to the second).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zelk {

// One index point of a track.
struct Index {
  std::uint16_t number = 0;  // binary
  std::uint8_t form = 0;     // the data form byte of its line
  std::int32_t start = 0;    // start frame
};

// One track with its index points (at least one), in order.
struct Track {
  std::uint16_t number = 0;     // binary
  std::uint8_t ctrl = 0;        // control nibble of the line that created the track
  std::uint16_t isrcValid = 0;  // 1 when an ISRC line was attached
  char isrc[13] = {};           // 12 ISRC characters and a NUL
  std::vector<Index> indexes;
};

struct Disc {
  std::uint16_t firstTrack = 100;  // lowest track number; 100 while there is none
  std::uint16_t lastTrack = 0;     // highest track number; 0 while there is none
  std::uint8_t discType = 0;       // byte 6 of the lead-in line (0x10: CD-I)
  std::uint8_t leadInForm = 0;     // data form of the lead-in line
  std::uint8_t a0Ctrl = 0;         // control nibble of the lead-in line
  std::uint8_t a1Ctrl = 0;        // control nibble shared by all position lines; 0 when they differ
  std::uint8_t a2Ctrl = 0;        // control nibble of the lead-out line
  std::uint8_t leadOutForm = 0;   // data form of the lead-out line
  std::int32_t leadOutFrame = 0;  // start frame of the lead-out
  std::uint16_t catalogValid = 0;
  char catalog[14] = {};  // 13 catalog digits and a NUL
  std::uint16_t firstSession = 1;
  std::uint16_t lastSession = 1;
  std::uint32_t lastSessionStart = 0;
  std::vector<Track> tracks;  // in ascending number
};

using DiscPtr = std::unique_ptr<Disc>;

// Inserts an index point, and its track when the disc has no track of that number yet.
// Tracks stay in ascending number; within a track the new index goes before the first index
// that starts later or has a higher number, else at the end. An existing track keeps its
// control nibble. Returns 0, or -1 when memory runs out (nothing is inserted).
int add_index(Disc& d, std::uint8_t ctrl, std::uint16_t trackNumber, std::uint16_t indexNumber,
              std::uint8_t form, std::int32_t start);

// Builds a disc model from `length` bytes of cue sheet lines. Every whole 8-byte unit is read;
// unknown line types are stepped over and an ISRC line for a track not yet seen is read as two
// lines of its own. Returns null only when the disc record cannot be allocated.
DiscPtr cue_parse(const std::uint8_t* lines, std::size_t length);

}  // namespace zelk
