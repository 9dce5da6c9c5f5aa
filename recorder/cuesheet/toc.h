// The TOC file: a binary list of lines that names the disc's tracks and index points, the
// lead-in and lead-out, the media catalog number and the ISRCs, converted here into the
// intermediate cue sheet that `cue_parse` reads.
//
// TOC file lines (the low nibble of byte 0 is the type; line numbers in messages are byte
// offsets divided by 8):
//   type 0   8 bytes, skipped
//   type 1   position line: byte 1 track (BCD; 0x00 lead-in, 0xAA lead-out), byte 2 index
//            (BCD), byte 3 data form 0 to 4, bytes 5 to 7 start MSF (BCD); in the lead-in
//            line byte 6 is the disc type
//   type 2   catalog line: 13 BCD digits in bytes 1 to 7, high nibble first
//   type 3   ISRC line, 16 bytes: byte 1 track, bytes 4 to 7 five packed 6-bit character
//            codes, bytes 12 to 15 seven BCD digits
//   type 15  disc information line of L bytes, L = byte 2 OR byte 3, a nonzero multiple of 8
// Types 4 to 14 have no meaning and are refused, and so is a position line whose track,
// index or start is not a BCD value a disc can hold (toc_values.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include "common/console.h"

namespace zelk {

// Intermediate data form code of a TOC data form (0 to 4), or 0 for any other form.
std::uint8_t intermediate_form(std::uint8_t tocForm);

// Character of a 6-bit ISRC character code: 0 to 9 digits, 17 to 42 the letters A to Z,
// every other code "0".
char isrc_character(std::uint8_t code);

// Converts the TOC file held in `buffer` (`length` bytes) into the intermediate cue sheet:
// the lines of types 1, 2, 3 and 15 in file order, with the data form of a position line
// replaced by its intermediate code and the ISRC characters decoded into bytes 3 to 7 of an
// ISRC line. The result replaces the start of `buffer`; it is never longer than `length`.
// Returns the result length in bytes, at most `capacity`; 0 on failure, after one message on
// `messages`. A file without any line to carry over also gives 0.
std::size_t toc_to_cue(std::uint8_t* buffer, std::size_t length, std::size_t capacity,
                       const Channel& messages);

}  // namespace zelk
