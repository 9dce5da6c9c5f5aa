/*
 * Checks the text of names, identifiers, dates and times and converts it to the form to store.
 * Byte tests feed two scanners, scan_name_part and scan_version, which move an index owned by the
 * caller; the file name and secondary directory checks chain them and then look at where the index
 * stopped. Times go from minutes, seconds and frames to a 64-bit frame count and from there to a
 * 32-bit value. No state is kept between calls, and rejected text or an unknown word comes back as
 * false or -1.
 */
#include "script/values.h"

#include <cstring>

#include "base/geometry.h"

namespace kwb {
namespace {

constexpr std::uint32_t kMaxVersion = 32767;
// This limit and the next count bytes, so a Shift-JIS pair uses up two.
constexpr std::size_t kMaxFileIdentifier = 30;
constexpr std::size_t kMaxDirectoryIdentifier = 31;

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Reads a run of name characters (d-characters, and Shift-JIS pairs when `shiftJis`) from
// text[i]. Returns false on a lead byte without its trail byte.
bool scan_name_part(std::string_view text, std::size_t& i, bool shiftJis) {
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (is_d_character(c)) {
      ++i;
    } else if (shiftJis && is_sjis_lead_byte(c)) {
      // The length test must come first, since a lead byte may be the last byte of the text.
      if (i + 1 >= text.size() || !is_sjis_trail_byte(static_cast<unsigned char>(text[i + 1]))) {
        return false;
      }
      i += 2;
    } else {
      // Any other byte ends the run without an error; the caller decides whether it may stand
      // there.
      break;
    }
  }
  return true;
}

// Reads decimal digits from text[i]: their count and value (capped above 32767).
std::size_t scan_version(std::string_view text, std::size_t& i, std::uint32_t& value) {
  const std::size_t start = i;
  value = 0;
  while (i < text.size() && is_digit(static_cast<unsigned char>(text[i]))) {
    // Growth stops at the first value above the limit, so at most 32767 * 10 + 9 = 327679 is
    // reached and a long digit string cannot overflow. The index still passes over all the digits.
    if (value <= kMaxVersion) value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
    ++i;
  }
  return i - start;
}

// The common part of ISO and secondary file names. `maxName`/`maxExtension` 0: no limit.
bool complete_file_name(std::string_view text, std::string& completed, bool shiftJis,
                        std::size_t maxName, std::size_t maxExtension) {
  std::size_t i = 0;
  if (!scan_name_part(text, i, shiftJis)) return false;
  const std::size_t nameLength = i;
  if (maxName != 0 && nameLength > maxName) return false;
  std::size_t extensionLength = 0;
  if (i < text.size() && text[i] == '.') {
    const std::size_t start = ++i;
    if (!scan_name_part(text, i, shiftJis)) return false;
    extensionLength = i - start;
    if (maxExtension != 0 && extensionLength > maxExtension) return false;
  }
  // A lone "." fails here, while ".A" and "A." pass.
  if (nameLength + extensionLength == 0) return false;
  if (i == text.size()) {
    completed.assign(text);
    completed += ";1";
  } else if (text[i] == ';') {
    const std::size_t semicolon = i++;
    std::uint32_t version = 0;
    const std::size_t digits = scan_version(text, i, version);
    // Text behind the digits rejects the name, even where the version would be cut: "A;0X" fails.
    if (i != text.size()) return false;
    // "A;", "A;0" and "A;000" all become "A", with no ";1" added.
    if (digits == 0 || version == 0) {
      completed.assign(text.substr(0, semicolon));
    } else if (version > kMaxVersion) {
      return false;
    } else {
      completed.assign(text);
    }
  } else {
    return false;
  }
  // The limit includes the version, so a name given without one may have at most 28 bytes before
  // ";1" is added. `completed` has already been overwritten when this fails.
  return completed.size() <= kMaxFileIdentifier;
}

}  // namespace

bool is_d_character(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_';
}

bool is_a_character(unsigned char c) {
  if (is_d_character(c)) return true;
  // strchr also finds the terminating null of its string, so a zero byte has to be excluded first.
  return c != '\0' && std::strchr(" !\"%&'()*+,-./:;<=>?", c) != nullptr;
}

bool is_file_id_character(unsigned char c) { return is_d_character(c) || c == '.' || c == ';'; }

bool is_dos_name_character(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_') return true;
  return c != '\0' && std::strchr("!#$%&'()^~-{}\\/:.@", c) != nullptr;
}

bool is_sjis_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The range includes ASCII letters and the backslash, so a trail byte is only recognisable by the
// lead byte before it. It excludes "." and ";", which therefore cannot be the second half of a
// pair.
bool is_sjis_trail_byte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

bool is_dos_name(std::string_view text) {
  for (const char c : text) {
    if (!is_dos_name_character(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool is_directory_name(std::string_view text) {
  if (text.empty() || text.size() > kMaxDirectoryIdentifier) return false;
  for (const char c : text) {
    if (!is_d_character(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool complete_iso_file_name(std::string_view text, std::string& completed) {
  // The longest usual result, such as "ABCDEFGH.TXT;32767", has 18 characters; only leading zeros
  // in the version can reach the overall limit.
  return complete_file_name(text, completed, false, 8, 3);
}

bool complete_secondary_file_name(std::string_view text, std::string& completed) {
  return complete_file_name(text, completed, true, 0, 0);
}

bool is_secondary_directory_name(std::string_view text) {
  if (text.empty() || text.size() > kMaxDirectoryIdentifier) return false;
  std::size_t i = 0;
  if (!scan_name_part(text, i, true)) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!scan_name_part(text, i, true)) return false;
  }
  if (i < text.size() && text[i] == ';') {
    ++i;
    std::uint32_t version = 0;
    // The digit count is ignored: a ";" without a number leaves the version at 0 and passes.
    scan_version(text, i, version);
    if (version > kMaxVersion) return false;
  }
  return i == text.size();
}

bool is_identifier(std::string_view text, IdentifierSet set, bool shiftJis) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Pairs are tested before the set, so they are accepted whichever set is asked for.
    if (shiftJis && is_sjis_lead_byte(c)) {
      if (i + 1 >= text.size() || !is_sjis_trail_byte(static_cast<unsigned char>(text[i + 1]))) {
        return false;
      }
      // Steps onto the trail byte; the loop's own increment then leaves the pair.
      ++i;
      continue;
    }
    const bool ok = set == kIdACharacters   ? is_a_character(c)
                    : set == kIdDCharacters ? is_d_character(c)
                                            : is_file_id_character(c);
    if (!ok) return false;
  }
  return true;
}

bool catalog_number(std::string_view text, std::string& digits) {
  std::size_t i = 0;
  while (i < text.size() && is_digit(static_cast<unsigned char>(text[i]))) ++i;
  // `digits` is left untouched on failure. "123 ;X" gives "123", while "123 4" is rejected by the
  // test below.
  if (i == 0 || i > 13) return false;
  std::size_t j = i;
  while (j < text.size() && text[j] == ' ') ++j;
  if (j < text.size() && text[j] != ';') return false;
  digits.assign(text.substr(0, i));
  return true;
}

bool msf_valid(const Msf& msf) { return msf.seconds <= 59 && msf.frames <= 74; }

std::int64_t msf_frames(const Msf& msf) {
  // Each factor is widened before multiplying, because a large minute count would wrap in 32 bits.
  return static_cast<std::int64_t>(msf.minutes) * kFramesPerMinute +
         static_cast<std::int64_t>(msf.seconds) * kFramesPerSecond +
         static_cast<std::int64_t>(msf.frames);
}

std::int32_t time_value_of(std::int64_t frames) {
  // Keeps the low 32 bits: 2147483648 frames become -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(frames)));
}

std::int32_t msf_lsn(const Msf& msf) {
  const std::int64_t frames = msf_frames(msf);
  // 00:02:16 is 166 frames and gives 16; 00:01:74 is 149 frames and gives 0.
  return frames < kPregapFrames ? 0 : time_value_of(frames - kPregapFrames);
}

bool make_date(const DateFields& f, DateTime& out) {
  // The sign is applied in 64 bits, as negating the unsigned field itself would wrap to a large
  // positive number.
  const std::int64_t offset =
      f.negativeOffset ? -static_cast<std::int64_t>(f.offset) : static_cast<std::int64_t>(f.offset);
  // Everything is checked before the first assignment, so a rejected date leaves `out` unchanged
  // and the narrowing casts below lose nothing.
  if (f.year > 9999 || f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour > 23 ||
      f.minute > 59 || f.second > 59 || f.hundredths > 99 || offset < -48 || offset > 52) {
    return false;
  }
  out.year = static_cast<std::uint16_t>(f.year);
  out.month = static_cast<std::uint8_t>(f.month);
  out.day = static_cast<std::uint8_t>(f.day);
  out.hour = static_cast<std::uint8_t>(f.hour);
  out.minute = static_cast<std::uint8_t>(f.minute);
  out.second = static_cast<std::uint8_t>(f.second);
  out.hundredths = static_cast<std::uint8_t>(f.hundredths);
  out.gmtOffset = static_cast<std::int8_t>(offset);
  return true;
}

// The first match wins. Some tables map words to 0, so callers must compare with -1 rather than
// test for zero.
int word_value(std::span<const WordValue> table, std::string_view word) {
  for (const WordValue& w : table) {
    if (word == w.word) return w.value;
  }
  return -1;
}

}  // namespace kwb
