// Line layout shared by TOC files and cue sheets: 8-byte lines whose byte 0 carries the line
// type in its low nibble and, in position lines, the Q-channel control nibble in its high one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelk {

// Bytes of one line (an ISRC line is two, a disc information line several).
constexpr std::size_t kLineSize = 8;

// Size of the recorder's TOC and cue sheet buffers, in bytes.
constexpr std::size_t kCueBufferSize = 65024;

// Line types: the low nibble of byte 0.
enum LineType : std::uint8_t {
  kLineSkip = 0,      // 8 bytes, not carried over
  kLinePosition = 1,  // lead-in, index of a track, lead-out
  kLineCatalog = 2,   // media catalog number
  kLineIsrc = 3,      // ISRC of a track (16 bytes in a TOC file)
  kLineDiscInfo = 15  // disc information (its length in bytes 2 and 3)
};

// Track bytes (byte 1) of the lead-in and lead-out position lines.
constexpr std::uint8_t kLeadInTrack = 0x00;
constexpr std::uint8_t kLeadOutTrack = 0xAA;

// Positions within a position line.
constexpr std::size_t kPosControl = 0;   // control nibble << 4 | line type
constexpr std::size_t kPosTrack = 1;     // track number, BCD
constexpr std::size_t kPosIndex = 2;     // index number
constexpr std::size_t kPosForm = 3;      // data form, intermediate code or CDR100 mode byte
constexpr std::size_t kPosFlags = 4;     // flags, or the transfer form in a finished cue sheet
constexpr std::size_t kPosMsf = 5;       // start address, BCD minutes, seconds, frames
constexpr std::size_t kPosDiscType = 6;  // disc type, in the lead-in line of a TOC file

inline std::uint8_t line_type(const std::uint8_t* line) { return line[0] & 0x0F; }

}  // namespace zelk
