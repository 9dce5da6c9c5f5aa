#include "cuesheet/dump.h"

#include "cuesheet/lines.h"

namespace zelk {

void cue_dump(std::FILE* stream, const std::uint8_t* lines, std::size_t length) {
  if (stream == nullptr || lines == nullptr) return;
  for (std::size_t i = 0; i < length; i += kLineSize) {
    std::fprintf(stream, "%04x :", static_cast<unsigned>(i));
    for (std::size_t j = i; j < i + kLineSize; ++j) {
      if (j < length) {
        std::fprintf(stream, " %02x", lines[j]);
      } else {
        std::fputs("   ", stream);
      }
    }
    std::fputs("  :  ", stream);
    for (std::size_t j = i; j < i + kLineSize; ++j) {
      if (j >= length) {
        std::fputc(' ', stream);
      } else if (lines[j] >= 0x20 && lines[j] <= 0x7E) {
        std::fprintf(stream, "%c", lines[j]);
      } else {
        std::fputc('.', stream);
      }
    }
    std::fputc('\n', stream);
  }
}

}  // namespace zelk
