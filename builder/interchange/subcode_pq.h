// The CloneCD subcode file (.sub): 96 bytes per sector of the interchange image, the
// channels P, Q, R, S, T, U, V, W one after the other, 12 bytes each (96 bits, first bit in
// the top bit of the first byte).
//
// P and Q are made from the disc layout: P is set throughout the pause (index 0) before a
// track; Q is a mode 1 position (control and ADR 1, track, index, relative time counting up
// from index 1 and down to index 1 in the pause, a zero byte, absolute time: the disc
// address, LBA plus the track's shift, plus 150) or, when the disc has a catalogue number, a
// mode 2 catalog frame in every sector whose disc address is a multiple of 100; the last
// two bytes hold the CRC-16 of the first ten (x^16 + x^12 + x^5 + 1,
// inverted, high byte first). R to W come from the disc image's CD-DA subcode records
// (98 bytes: two sync symbols, then 96 symbols whose bits 7 to 0 are the channels P to W);
// they are zero elsewhere.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "interchange/track_model.h"

namespace kwb {

constexpr std::size_t kSubRecordBytes = 96;  // one sector of the .sub file
constexpr std::size_t kChannelBytes = 12;    // one channel of one sector
constexpr std::size_t kRwBytes = 6 * kChannelBytes;
constexpr std::int32_t kCatalogInterval = 100;  // a mode 2 Q frame in every 100 sectors

// CRC-16 of the Q channel over `n` bytes, inverted (what bytes 10 and 11 hold).
std::uint16_t q_crc(const std::uint8_t* bytes, std::size_t n);

// P and Q of sector `lba`: 12 bytes each.
void make_p(const InterchangeTrack* track, std::int32_t lba, std::uint8_t* p);
void make_q(const InterchangeDisc& disc, const InterchangeTrack* track, std::int32_t lba,
            std::uint8_t* q);

// The R to W channels of the sectors whose CD-DA subcode carries any bit of them, in LBA
// order: 72 bytes for each LBA listed.
struct RwStore {
  std::vector<std::int32_t> lbas;
  std::vector<std::uint8_t> bytes;
  // Drops the records from `lba` on.
  void cut(std::int32_t lba);
};

// Adds the R to W bits of the 98-byte CD-DA subcode record `sub` of sector `lba`, when it
// has any.
void store_rw(RwStore& store, std::int32_t lba, const std::uint8_t* sub);

// Writes disc.records() records of 96 bytes to `out`. Returns 0, or -1 when a write failed.
int write_sub_file(std::FILE* out, const InterchangeDisc& disc, const RwStore& rw);

}  // namespace kwb
