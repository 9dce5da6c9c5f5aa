// The recorder's disc model: the tracks and index points of the disc to be written, built
// from a cue sheet (the intermediate one made from the TOC file, or the finished CDR100 one,
// which read the same way).
//
// All addresses in the model are signed frame counts (75 frames to the second).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zelk {

// One index point of a track.
struct index {
  struct index* prev;
  struct index* next;
  std::uint16_t number;  // binary
  std::uint8_t form;     // the data form byte of its line
  std::int32_t start;    // start frame
};

// One track with its index points (at least one), in order.
struct track {
  struct track* prev;
  struct track* next;
  std::uint16_t number;     // binary
  std::uint8_t ctrl;        // control nibble of the line that created the track
  std::uint16_t isrcValid;  // 1 when an ISRC line was attached
  char isrc[13];            // 12 ISRC characters and a NUL
  struct index* index;      // first index
};

struct disc {
  std::uint16_t firstTrack;   // lowest track number; 100 while there is none
  std::uint16_t lastTrack;    // highest track number; 0 while there is none
  std::uint8_t discType;      // byte 6 of the lead-in line (0x10: CD-I)
  std::uint8_t leadInForm;    // data form of the lead-in line
  std::uint8_t a0Ctrl;        // control nibble of the lead-in line
  std::uint8_t a1Ctrl;        // control nibble shared by all position lines; 0 when they differ
  std::uint8_t a2Ctrl;        // control nibble of the lead-out line
  std::uint8_t leadOutForm;   // data form of the lead-out line
  std::int32_t leadOutFrame;  // start frame of the lead-out
  std::uint16_t catalogValid;
  char catalog[14];  // 13 catalog digits and a NUL
  std::uint16_t firstSession;
  std::uint16_t lastSession;
  std::uint32_t lastSessionStart;
  struct track* track;  // first track, tracks in ascending number
};

// Frees every index, every track and the disc itself. A null disc is ignored.
void disc_free(disc* d);

struct DiscFree {
  void operator()(disc* d) const { disc_free(d); }
};
using DiscPtr = std::unique_ptr<disc, DiscFree>;

// Inserts an index point, and its track when the disc has no track of that number yet.
// Tracks stay in ascending number; within a track the new index goes before the first index
// that starts later or has a higher number, else at the end. An existing track keeps its
// control nibble. Returns 0, or -1 when a record cannot be allocated (nothing is inserted).
int add_index(disc& d, std::uint8_t ctrl, std::uint16_t trackNumber, std::uint16_t indexNumber,
              std::uint8_t form, std::int32_t start);

// Builds a disc model from `length` bytes of cue sheet lines. Every whole 8-byte unit is read;
// unknown line types are stepped over and an ISRC line for a track not yet seen is read as two
// lines of its own. Returns null only when the disc record cannot be allocated.
DiscPtr cue_parse(const std::uint8_t* lines, std::size_t length);

}  // namespace zelk
