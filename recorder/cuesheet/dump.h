// Dumps of TOC files and cue sheets, one 8-byte line per row:
//   "%04x :" byte offset, " %02x" for each byte, "  :  ", then each byte as a character
//   (0x20 to 0x7E as itself, any other byte as ".").
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include "common/console.h"

namespace zelk {

// Prints `length` bytes of `lines` to `stream`. A last row of fewer than 8 bytes shows only
// the bytes there are (blank columns for the rest).
void cue_dump(const Channel& stream, const std::uint8_t* lines, std::size_t length);

}  // namespace zelk
