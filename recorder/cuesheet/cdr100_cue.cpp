/*
 * Turns a disc model into the cue sheet bytes for the CDR100. Lines go out in a fixed order:
 * catalog, lead-in, then for each track its ISRC and index positions, and last the lead-out. Each
 * line is claimed from a bounded writer before it is filled, so a short buffer ends the build with
 * 0. An invalid catalog or ISRC is just left out, while a refused form on an index stops the
 * build.
 */
#include "cuesheet/cdr100_cue.h"

#include <cstring>

#include "common/bytes.h"
#include "cuesheet/lines.h"
#include "common/console.h"

namespace zelk {
namespace {

constexpr std::uint8_t kCatalogType = 0x02;
constexpr std::uint8_t kIsrcType = 0x03;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

// The control value lands in the high nibble, so only its low four bits survive. `trackByte` is
// stored as given, so callers convert track numbers to BCD first.
void put_position(std::uint8_t* line, std::uint8_t ctrl, std::uint8_t trackByte,
                  std::uint8_t indexByte, const Cdr100Form& form, std::int32_t start) {
  line[kPosControl] = static_cast<std::uint8_t>((ctrl << 4) | kLinePosition);
  line[kPosTrack] = trackByte;
  line[kPosIndex] = indexByte;
  line[kPosForm] = form.mode;
  line[kPosFlags] = form.flags;
  frame_to_msf(start, line + kPosMsf);
}

// Writer of the lines; every line first checks that it fits.
struct Sheet {
  std::uint8_t* buffer;
  std::size_t capacity;
  std::size_t length = 0;

  std::uint8_t* take(std::size_t n) {
    // `length` never exceeds `capacity`, so the subtraction cannot wrap, as a sum `length + n`
    // could. A refused request leaves `length` unchanged.
    if (n > capacity - length) return nullptr;
    std::uint8_t* at = buffer + length;
    length += n;
    return at;
  }
};

}  // namespace

Cdr100Form cdr100_data_form(std::uint8_t discType, std::uint8_t form) {
  switch (form) {
    case 0x01:
      return {kModeCdda, 0x00, true};
    case 0x14:
      return {2, 0x00, true};
    case 0x1B:
      return {3, 0x00, true};
    case 0x27:
      // The one form whose mode depends on the disc type: 4 on a CD-i disc, 5 on others.
      return {static_cast<std::uint8_t>(discType == kDiscTypeCdi ? 4 : 5), 0x00, true};
    default:
      return {kModeCdda, 0x00, false};
  }
}

bool catalog_is_valid(const Disc& d) {
  if (d.catalogValid == 0) return false;
  for (int j = 0; j < 13; ++j) {
    if (!is_digit(d.catalog[j])) return false;
  }
  return true;
}

bool isrc_is_valid(const Track& t) {
  if (t.isrcValid == 0) return false;
  for (int j = 0; j < 5; ++j) {
    if (!is_digit(t.isrc[j]) && !is_capital(t.isrc[j])) return false;
  }
  for (int j = 5; j < 12; ++j) {
    if (!is_digit(t.isrc[j])) return false;
  }
  return true;
}

std::size_t cue_build_cdr100(const Disc& d, std::uint8_t* buffer, std::size_t capacity,
                             const Channel& messages) {
  if (buffer == nullptr) {
    print(messages, "cuesheet: cue_build_cdr100: no cue sheet buffer\n");
    return 0;
  }
  // Clears the full `capacity`, so all of it must be writable, not just the part the lines fill.
  std::memset(buffer, 0, capacity);
  Sheet sheet{buffer, capacity};

  if (catalog_is_valid(d)) {
    std::uint8_t* line = sheet.take(2 * kLineSize);
    if (line == nullptr) return 0;
    line[0] = kCatalogType;
    std::memcpy(line + 1, d.catalog, 7);
    // The 13 digits split 7 and 6 over two lines, each starting with its own type byte; a zero
    // fills the last byte.
    line[8] = kCatalogType;
    std::memcpy(line + 9, d.catalog + 7, 6);
    line[15] = 0x00;
  }

  // The lead-in line's address is always 00:00:00; a refused form gives mode 0.
  std::uint8_t* leadIn = sheet.take(kLineSize);
  if (leadIn == nullptr) return 0;
  put_position(leadIn, d.a0Ctrl, kLeadInTrack, 0x00, cdr100_data_form(d.discType, d.leadInForm), 0);

  for (const Track& t : d.tracks) {
    const std::uint8_t trackByte = to_bcd(t.number);
    if (isrc_is_valid(t)) {
      std::uint8_t* line = sheet.take(2 * kLineSize);
      if (line == nullptr) return 0;
      line[0] = kIsrcType;
      line[1] = trackByte;
      std::memcpy(line + 2, t.isrc, 6);
      line[8] = kIsrcType;
      line[9] = trackByte;
      std::memcpy(line + 10, t.isrc + 6, 6);
    }
    for (const Index& ix : t.indexes) {
      const Cdr100Form form = cdr100_data_form(d.discType, ix.form);
      if (&ix == &t.indexes.front() && ix.number == 1) {
        // No index 0 in the model: announce a pregap of length zero.
        std::uint8_t* line = sheet.take(kLineSize);
        if (line == nullptr) return 0;
        if (!form.accepted) {
          print(messages, "Bad data form [%02x]\n", ix.form);
          return 0;
        }
        // Shares its start with the index 1 line that follows: for a start at frame 150, both
        // carry 00:02:00.
        put_position(line, t.ctrl, trackByte, 0x00, form, ix.start);
      }
      std::uint8_t* line = sheet.take(kLineSize);
      if (line == nullptr) return 0;
      if (!form.accepted) {
        print(messages, "Bad data form [%02x]\n", ix.form);
        return 0;
      }
      put_position(line, t.ctrl, trackByte, static_cast<std::uint8_t>(ix.number), form, ix.start);
    }
  }

  std::uint8_t* leadOut = sheet.take(kLineSize);
  if (leadOut == nullptr) return 0;
  put_position(leadOut, d.a2Ctrl, kLeadOutTrack, 0x01, cdr100_data_form(d.discType, d.leadOutForm),
               d.leadOutFrame);
  // Bytes used, not lines. After a return of 0 the buffer may still hold the lines written before
  // the failure.
  return sheet.length;
}

}  // namespace zelk
