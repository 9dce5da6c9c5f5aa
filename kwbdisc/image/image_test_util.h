// Test support: small disc images made in memory by the tests (never committed): sectors
// encoded with the builder's codes, a minimal ISO 9660 volume, and the files of each image
// format around them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sectors/edc_ecc.h"

namespace kwbdisc::testimage {

inline const kwb::SectorTables& tables() {
  static const kwb::SectorTables* t = [] {
    auto* p = new kwb::SectorTables();
    kwb::init_sector_tables(*p);
    return p;
  }();
  return *t;
}

// A sector of the image to be made: its kind and its user data.
struct Sector {
  enum Kind { kMode1, kForm1, kForm2, kAudio } kind = kMode1;
  std::uint8_t fileNumber = 0, channel = 0, submode = 0x08;
  std::vector<std::uint8_t> data;  // user data (shorter is padded with zeros)
};

// The 2352-byte record of `s` at `lsn` (header address lsn + 150).
inline std::vector<std::uint8_t> encode(const Sector& s, std::int32_t lsn) {
  std::vector<std::uint8_t> r(2352, 0);
  if (s.kind == Sector::kAudio) {
    if (!s.data.empty()) std::memcpy(r.data(), s.data.data(), std::min<std::size_t>(s.data.size(), 2352));
    return r;
  }
  kwb::put_sync(r.data());
  kwb::put_frame_header(r.data(), lsn + 150, s.kind == Sector::kMode1 ? 1 : 2);
  if (s.kind == Sector::kMode1) {
    if (!s.data.empty()) std::memcpy(r.data() + 16, s.data.data(), std::min<std::size_t>(s.data.size(), 2048));
    kwb::finish_mode1(tables(), r.data(), false);
  } else {
    r[16] = r[20] = s.fileNumber;
    r[17] = r[21] = s.channel;
    const std::uint8_t sm = static_cast<std::uint8_t>(s.kind == Sector::kForm2 ? s.submode | 0x20 : s.submode & ~0x20);
    r[18] = r[22] = sm;
    const std::size_t n = s.kind == Sector::kForm2 ? 2324 : 2048;
    if (!s.data.empty()) std::memcpy(r.data() + 24, s.data.data(), std::min(s.data.size(), n));
    if (s.kind == Sector::kForm2) {
      kwb::finish_form2(tables(), r.data());
    } else {
      kwb::finish_form1(tables(), r.data(), false);
    }
  }
  return r;
}

inline void put16le(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put16be(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
inline void put32le(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put32be(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}
inline void put32both(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put32le(b, at, v);
  put32be(b, at + 4, v);
}

// One file of the minimal volume (all in the root directory).
struct IsoFileSpec {
  std::string name;  // "A.TXT;1"
  std::int32_t extent = 0;
  std::uint32_t size = 0;
  bool xa = false;
  std::uint16_t attributes = 0x0D55;  // Form 1, read permissions
  std::uint8_t fileNumber = 0;
};

// A directory record of `name` into `b` at `at`; returns its length.
inline std::size_t dir_record(std::vector<std::uint8_t>& b, std::size_t at, const std::string& name,
                              std::int32_t extent, std::uint32_t size, bool dir, bool xa,
                              std::uint16_t attributes, std::uint8_t fileNumber) {
  const std::size_t nameLen = name.size();
  std::size_t len = 33 + nameLen + ((nameLen & 1) == 0 ? 1 : 0) + (xa ? 14 : 0);
  len += len & 1;
  b[at] = static_cast<std::uint8_t>(len);
  put32both(b, at + 2, static_cast<std::uint32_t>(extent));
  put32both(b, at + 10, size);
  b[at + 18] = 126;
  b[at + 19] = 12;
  b[at + 20] = 24;
  b[at + 25] = dir ? 2 : 0;
  b[at + 28] = 1;
  b[at + 31] = 1;
  b[at + 32] = static_cast<std::uint8_t>(nameLen);
  std::memcpy(b.data() + at + 33, name.data(), nameLen);
  if (xa) {
    const std::size_t su = at + 33 + nameLen + ((nameLen & 1) == 0 ? 1 : 0);
    put16be(b, su + 4, attributes);
    b[su + 6] = 'X';
    b[su + 7] = 'A';
    b[su + 8] = fileNumber;
  }
  return len;
}

// The 2048-byte blocks of LSN 0..`blocks`-1 of a volume: PVD at 16, terminator at 17, L path
// table at 18, M path table at 19, root directory at 20, the files where they say.
inline std::vector<std::vector<std::uint8_t>> make_volume(const std::vector<IsoFileSpec>& files,
                                                          std::int32_t blocks) {
  std::vector<std::vector<std::uint8_t>> v(static_cast<std::size_t>(blocks), std::vector<std::uint8_t>(2048, 0));
  auto& pvd = v[16];
  pvd[0] = 1;
  std::memcpy(pvd.data() + 1, "CD001", 5);
  pvd[6] = 1;
  std::memset(pvd.data() + 8, ' ', 64);
  std::memcpy(pvd.data() + 40, "TESTVOL", 7);
  put32both(pvd, 80, static_cast<std::uint32_t>(blocks));
  put16le(pvd, 120, 1);
  put16be(pvd, 122, 1);
  put16le(pvd, 124, 1);
  put16be(pvd, 126, 1);
  put16le(pvd, 128, 2048);
  put16be(pvd, 130, 2048);
  put32both(pvd, 132, 10);
  put32le(pvd, 140, 18);
  put32be(pvd, 148, 19);
  dir_record(pvd, 156, std::string(1, '\0'), 20, 2048, true, false, 0, 0);
  pvd[881] = 1;
  auto& term = v[17];
  term[0] = 255;
  std::memcpy(term.data() + 1, "CD001", 5);
  term[6] = 1;
  // Path tables: the root only.
  v[18][0] = 1;
  put32le(v[18], 2, 20);
  put16le(v[18], 6, 1);
  v[19][0] = 1;
  put32be(v[19], 2, 20);
  put16be(v[19], 6, 1);
  auto& root = v[20];
  std::size_t at = 0;
  at += dir_record(root, at, std::string(1, '\0'), 20, 2048, true, false, 0, 0);
  at += dir_record(root, at, std::string(1, '\1'), 20, 2048, true, false, 0, 0);
  for (const IsoFileSpec& f : files) {
    at += dir_record(root, at, f.name, f.extent, f.size, false, f.xa, f.attributes, f.fileNumber);
  }
  return v;
}

// The builder's image of one session: 150 pregap Mode 1 records, then `sectors` from LSN 0.
// CD-DA sectors take 2450 bytes (subcode zero).
inline std::string builder_image(const std::vector<Sector>& sectors) {
  std::string out;
  Sector empty;
  for (std::int32_t lsn = -150; lsn < 0; ++lsn) {
    const std::vector<std::uint8_t> r = encode(empty, lsn);
    out.append(reinterpret_cast<const char*>(r.data()), r.size());
  }
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    const std::vector<std::uint8_t> r = encode(sectors[i], static_cast<std::int32_t>(i));
    out.append(reinterpret_cast<const char*>(r.data()), r.size());
    if (sectors[i].kind == Sector::kAudio) out.append(98, '\0');
  }
  return out;
}

// The sectors of a volume's blocks as Mode 1.
inline std::vector<Sector> mode1_sectors(const std::vector<std::vector<std::uint8_t>>& blocks) {
  std::vector<Sector> s;
  for (const auto& b : blocks) {
    Sector x;
    x.data = b;
    s.push_back(x);
  }
  return s;
}

}  // namespace kwbdisc::testimage
