// Test helper of the recorder's suites: TOC file lines written out byte by byte, so that a
// test states its input in the terms of the file format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace zelktest {

using Bytes = std::string;

// Bytes given as numbers.
inline Bytes bytes(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) b += static_cast<char>(v);
  return b;
}

// A position line: control byte (control nibble << 4 | 1), track and index as given (BCD
// bytes), data form, and the start as BCD minutes, seconds, frames.
inline Bytes position(int control, int trackBcd, int indexBcd, int form, int mBcd, int sBcd,
                      int fBcd) {
  return bytes({control, trackBcd, indexBcd, form, 0x00, mBcd, sBcd, fBcd});
}

// The lead-in line with its data form and disc type (byte 6).
inline Bytes lead_in(int control, int form, int discType) {
  return bytes({control, 0x00, 0x00, form, 0x00, 0x00, discType, 0x00});
}

inline Bytes lead_out(int control, int form, int mBcd, int sBcd, int fBcd) {
  return bytes({control, 0xAA, 0x01, form, 0x00, mBcd, sBcd, fBcd});
}

// A catalog line from its seven data bytes.
inline Bytes catalog(std::initializer_list<int> sevenBytes) {
  return bytes({0x02}) + bytes(sevenBytes);
}

// An ISRC line (16 bytes) from its track byte, the four packed character bytes and the four
// digit bytes.
inline Bytes isrc(int trackBcd, std::initializer_list<int> packed, std::initializer_list<int> bcd) {
  return bytes({0x03, trackBcd, 0x00, 0x00}) + bytes(packed) + bytes({0x00, 0x00, 0x00, 0x00}) +
         bytes(bcd);
}

// `n` lines of type 0, which a TOC file may hold anywhere.
inline Bytes filler(std::size_t n) { return Bytes(n * 8, '\0'); }

}  // namespace zelktest
