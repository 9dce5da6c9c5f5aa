// Test helper of the recorder's suites: disc image records as the builder writes them, made
// from their definitions: data sectors with the sync pattern and the BCD header of their
// absolute frame, CD-DA records of 2352 audio bytes and 98 subcode bytes.
#pragma once

#include <cstdint>
#include <string>

namespace zelktest {

inline std::uint8_t bcd(int v) { return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10)); }

// A 2352-byte data sector of `frame` (75 to the second) with header mode `mode` (1 or 2);
// the user data is a pattern of the frame number, so that every sector differs.
inline std::string data_sector(int frame, int mode) {
  std::string s(2352, '\0');
  for (int i = 1; i <= 10; ++i) s[static_cast<std::size_t>(i)] = '\xFF';
  s[12] = static_cast<char>(bcd(frame / 4500));
  s[13] = static_cast<char>(bcd(frame / 75 % 60));
  s[14] = static_cast<char>(bcd(frame % 75));
  s[15] = static_cast<char>(mode);
  for (std::size_t i = 16; i < s.size(); ++i) {
    s[i] = static_cast<char>((frame * 7 + static_cast<int>(i)) & 0xFF);
  }
  return s;
}

// A 2450-byte CD-DA record of `frame`: a sample pattern and 98 subcode bytes.
inline std::string audio_record(int frame) {
  std::string s(2450, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<char>((frame * 13 + static_cast<int>(i) * 3) & 0xFF);
  }
  return s;
}

// A data sector with 98 subcode bytes after it (the records of .dsc and .emu files).
inline std::string data_record_with_subcode(int frame, int mode) {
  return data_sector(frame, mode) + std::string(98, static_cast<char>(frame & 0x7F));
}

}  // namespace zelktest
