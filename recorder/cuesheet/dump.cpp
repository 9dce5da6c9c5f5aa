/*
 * Dumps a sheet row by row, going over the eight positions of a row twice, once for the hex column
 * and once for the text, with blanks for positions past the end so that the columns stay aligned.
 */
#include "cuesheet/dump.h"

#include "cuesheet/lines.h"
#include "common/console.h"

namespace zelk {

void cue_dump(const Channel& stream, const std::uint8_t* lines, std::size_t length) {
  if (!is_open(stream) || lines == nullptr) return;
  for (std::size_t i = 0; i < length; i += kLineSize) {
    // The %x conversion takes an unsigned int, and size_t may be wider.
    print(stream, "%04x :", static_cast<unsigned>(i));
    for (std::size_t j = i; j < i + kLineSize; ++j) {
      if (j < length) {
        print(stream, " %02x", lines[j]);
      } else {
        print_text(stream, "   ");
      }
    }
    print_text(stream, "  :  ");
    for (std::size_t j = i; j < i + kLineSize; ++j) {
      if (j >= length) {
        print_char(stream, ' ');
      } else if (lines[j] >= 0x20 && lines[j] <= 0x7E) {
        print(stream, "%c", lines[j]);
      } else {
        print_char(stream, '.');
      }
    }
    print_char(stream, '\n');
  }
}

}  // namespace zelk
