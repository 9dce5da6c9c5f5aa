/*
 * Converts a TOC file into the intermediate cue sheet through a separate work buffer. The loop
 * reads at `in` and writes at `out`; a skipped line moves only `in`, so `out` never passes it. A
 * carried line is copied first and then changed in the copy, which keeps the input line intact for
 * checks and messages. The caller's buffer is overwritten only after the last line has been
 * accepted, so a refused file leaves it as it was.
 */
#include "cuesheet/toc.h"

#include <cstring>
#include <memory>
#include <new>

#include "cuesheet/lines.h"
#include "cuesheet/toc_values.h"
#include "common/console.h"

namespace zelk {
namespace {

constexpr std::size_t kIsrcLineSize = 16;

// Counts 8-byte units from 0, so an ISRC line moves the number on by two.
int line_number(std::size_t offset) { return static_cast<int>(offset / kLineSize); }

// Splits the top 30 bits of bytes 4 to 7 into five 6-bit codes; the low two bits of byte 7 are not
// used. The bytes are read into locals first because the characters go to bytes 3 to 7 and would
// overwrite codes not yet unpacked. For example, 45 24 D4 54 gives 17, 18, 19, 20, 21, which are
// the letters A to E.
void decode_isrc_characters(std::uint8_t* line) {
  const std::uint8_t b4 = line[4], b5 = line[5], b6 = line[6], b7 = line[7];
  const std::uint8_t codes[5] = {
      static_cast<std::uint8_t>(b4 >> 2),
      static_cast<std::uint8_t>(((b4 & 0x03) << 4) | (b5 >> 4)),
      static_cast<std::uint8_t>(((b5 & 0x0F) << 2) | (b6 >> 6)),
      static_cast<std::uint8_t>(b6 & 0x3F),
      static_cast<std::uint8_t>(b7 >> 2),
  };
  for (int j = 0; j < 5; ++j) line[3 + j] = static_cast<std::uint8_t>(isrc_character(codes[j]));
}

}  // namespace

std::uint8_t intermediate_form(std::uint8_t tocForm) {
  static constexpr std::uint8_t kCodes[5] = {0x01, 0x0B, 0x14, 0x1B, 0x27};
  // toc_to_cue refuses forms above 4 before it calls this, so the 0 never gets into a converted
  // sheet.
  return tocForm < 5 ? kCodes[tocForm] : 0;
}

char isrc_character(std::uint8_t code) {
  if (code <= 9) return static_cast<char>('0' + code);
  if (code >= 17 && code <= 42) return static_cast<char>('A' + (code - 17));
  return '0';
}

std::size_t toc_to_cue(std::uint8_t* buffer, std::size_t length, std::size_t capacity,
                       const Channel& messages) {
  // With whole units only, and steps that are multiples of 8, all eight bytes of a line can be
  // read wherever `in` stands.
  if (length % kLineSize != 0) {
    print(messages, "Cue sheet size error\n");
    return 0;
  }
  std::unique_ptr<std::uint8_t[]> work(new (std::nothrow) std::uint8_t[capacity]());
  if (!work) {
    print(messages, "Nocore for cue sheet\n");
    return 0;
  }

  std::size_t in = 0;
  std::size_t out = 0;
  // Copies `n` bytes of the current line to the output; false (after the message) when they
  // would not fit.
  auto copy = [&](std::size_t n) {
    // `out` never exceeds the capacity, so the subtraction cannot wrap as a sum could. With
    // capacity 15 and `out` at 8, another 8 bytes are refused because 7 are left. `out` is not
    // moved here: the caller still needs it to change the copied line.
    if (n > capacity - out) {
      print(messages, "Cue sheet too large\n");
      return false;
    }
    std::memcpy(work.get() + out, buffer + in, n);
    return true;
  };

  while (in < length) {
    const std::uint8_t* line = buffer + in;
    switch (line_type(line)) {
      case kLineSkip:
        in += kLineSize;
        break;
      case kLinePosition: {
        if (!copy(kLineSize)) return 0;
        const std::uint8_t form = line[kPosForm];
        if (form > 4) {
          print(messages, "unknown data form in line %d\n", line_number(in));
          return 0;
        }
        if (const PositionCheck problem = check_position_values(line); problem != kPositionGood) {
          report_position_values(messages, problem, line, line_number(in));
          return 0;
        }
        work[out + kPosForm] = intermediate_form(form);
        out += kLineSize;
        in += kLineSize;
        break;
      }
      case kLineCatalog:
        if (!copy(kLineSize)) return 0;
        out += kLineSize;
        in += kLineSize;
        break;
      case kLineIsrc:
        if (kIsrcLineSize > length - in) {
          print(messages, "ISRC length error in line %d\n", line_number(in));
          return 0;
        }
        if (!copy(kIsrcLineSize)) return 0;
        decode_isrc_characters(work.get() + out);
        out += kIsrcLineSize;
        in += kIsrcLineSize;
        break;
      case kLineDiscInfo: {
        // The two bytes are combined by OR and not as a 16-bit number: 0x10 and 0x08 give 24.
        const std::size_t size = line[2] | line[3];
        // A length of 0 would leave the conversion on the same line for ever.
        if (size % kLineSize != 0 || size == 0) {
          print(messages, "Disc Info error in line %d\n", line_number(in));
          return 0;
        }
        if (size > length - in) {
          print(messages, "Disc Info length error in line %d\n", line_number(in));
          return 0;
        }
        if (!copy(size)) return 0;
        out += size;
        in += size;
        break;
      }
      default:
        // Types 4 to 14 have no meaning in a TOC file; stepping over them would hide a file
        // that is not what it claims to be.
        print(messages, "unknown line type in line %d\n", line_number(in));
        return 0;
    }
  }
  // The result fits because `out` is at most `length`. An empty file may come with a null buffer,
  // which memcpy must not be given even for 0 bytes.
  if (out > 0) std::memcpy(buffer, work.get(), out);
  return out;
}

}  // namespace zelk
