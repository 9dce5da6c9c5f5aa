/*
 * Builds the 96 subcode bytes of each record in the interchange image: P, Q, then the R to W
 * channels. P and Q are computed from the track model, while R to W bits are gathered in an
 * RwStore and merged back by LBA in write_sub_file. The store's two vectors run in parallel, and
 * records must be stored in rising LBA order, since both the cut and the merge rely on it.
 */
#include "interchange/subcode_pq.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"

namespace kwb {
namespace {

constexpr std::size_t kRecordsPerWrite = 1024;
constexpr std::size_t kSyncSymbols = 2;

void put_msf(std::uint8_t* at, std::int32_t frames) {
  const Msf t = msf_of(frames);
  at[0] = to_bcd(t.minutes);
  at[1] = to_bcd(t.seconds);
  at[2] = to_bcd(t.frames);
}

void put_crc(std::uint8_t* q) {
  const std::uint16_t crc = q_crc(q, 10);
  q[10] = static_cast<std::uint8_t>(crc >> 8);
  q[11] = static_cast<std::uint8_t>(crc);
}

}  // namespace

// Polynomial 0x1021, high bit first, starting from zero; the result is inverted, so a plain 0x31C3
// comes back as 0xCE3C.
std::uint16_t q_crc(const std::uint8_t* bytes, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ bytes[i] << 8);
    for (int b = 0; b < 8; ++b) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return static_cast<std::uint16_t>(~crc);
}

// A track must have at least one index. With start 316 and first index 466, LBAs 316 to 465 get
// ones.
void make_p(const InterchangeTrack* track, std::int32_t lba, std::uint8_t* p) {
  const bool pause = track != nullptr && lba < track->indexes.front();
  std::memset(p, pause ? 0xFF : 0x00, kChannelBytes);
}

void make_q(const InterchangeDisc& disc, const InterchangeTrack* track, std::int32_t lba,
            std::uint8_t* q) {
  std::memset(q, 0, kChannelBytes);
  const std::uint8_t control = track != nullptr ? track->control : 0;
  // The shift turns a file LBA into a disc address: 1546 shifted by 11400 is 12946, absolute time
  // 02:54:46. Times within the track stay in file LBAs.
  const std::int32_t address = lba + (track != nullptr ? track->shift : 0);
  const std::int32_t absolute = address + kPregapFrames;
  if (!disc.catalogNo.empty() && address % kCatalogInterval == 0) {
    q[0] = static_cast<std::uint8_t>(control << 4 | 2);
    for (std::size_t j = 0; j < 13 && j < disc.catalogNo.size(); ++j) {
      const auto d = static_cast<std::uint8_t>(disc.catalogNo[j] - '0');
      q[1 + j / 2] |= static_cast<std::uint8_t>(j % 2 == 0 ? d << 4 : d);
    }
    // A catalog frame carries only the frame part of the absolute time: LBA 1300 gives 25.
    q[9] = to_bcd(msf_of(absolute).frames);
    put_crc(q);
    return;
  }
  q[0] = static_cast<std::uint8_t>(control << 4 | 1);
  if (track != nullptr) {
    q[1] = to_bcd(track->number);
    const auto& ix = track->indexes;
    if (lba < ix.front()) {
      q[2] = 0;
      put_msf(q + 3, ix.front() - lba);
    } else {
      // The count of indexes at or before lba is the index number: {946, 956} at LBA 957 gives 2,
      // yet the time still runs from 946, so 11 frames.
      const auto after = std::upper_bound(ix.begin(), ix.end(), lba);
      q[2] = to_bcd(static_cast<int>(after - ix.begin()));
      put_msf(q + 3, lba - ix.front());
    }
  }
  put_msf(q + 7, absolute);
  put_crc(q);
}

void RwStore::cut(std::int32_t lba) {
  const auto at = std::lower_bound(lbas.begin(), lbas.end(), lba);
  const auto kept = static_cast<std::size_t>(at - lbas.begin());
  lbas.resize(kept);
  bytes.resize(kept * kRwBytes);
}

void store_rw(RwStore& store, std::int32_t lba, const std::uint8_t* sub) {
  const std::uint8_t* symbols = sub + kSyncSymbols;
  std::uint8_t any = 0;
  for (std::size_t i = 0; i < kSubRecordBytes; ++i) any |= symbols[i];
  // Bits 7 and 6 are P and Q, so a record with nothing else takes no entry and is later written as
  // zeros.
  if ((any & 0x3F) == 0) return;
  const std::size_t at = store.bytes.size();
  store.bytes.resize(at + kRwBytes);
  std::uint8_t* out = store.bytes.data() + at;
  // Eight successive symbols give one byte of a channel, the first in the top bit: W set in symbol
  // 9 becomes 0x40 in W's byte 1.
  for (int c = 0; c < 6; ++c) {
    const int bit = 5 - c;  // R is bit 5, W bit 0
    for (std::size_t k = 0; k < kChannelBytes; ++k) {
      std::uint8_t v = 0;
      for (std::size_t j = 0; j < 8; ++j) {
        v = static_cast<std::uint8_t>(v << 1 | ((symbols[k * 8 + j] >> bit) & 1));
      }
      out[static_cast<std::size_t>(c) * kChannelBytes + k] = v;
    }
  }
  store.lbas.push_back(lba);
}

int write_sub_file(std::FILE* out, const InterchangeDisc& disc, const RwStore& rw) {
  std::vector<std::uint8_t> buffer(kRecordsPerWrite * kSubRecordBytes);
  const std::int32_t total = disc.records();
  std::size_t next = 0;  // of rw
  std::size_t filled = 0;
  const InterchangeTrack* track = nullptr;
  for (std::int32_t lba = 0; lba < total; ++lba) {
    if (track == nullptr || lba >= track->end || lba < track->start) track = track_at(disc, lba);
    std::uint8_t* r = buffer.data() + filled * kSubRecordBytes;
    make_p(track, lba, r);
    make_q(disc, track, lba, r + kChannelBytes);
    while (next < rw.lbas.size() && rw.lbas[next] < lba) ++next;
    if (next < rw.lbas.size() && rw.lbas[next] == lba) {
      std::memcpy(r + 2 * kChannelBytes, rw.bytes.data() + next * kRwBytes, kRwBytes);
    } else {
      std::memset(r + 2 * kChannelBytes, 0, kRwBytes);
    }
    // The second condition writes out the last, partly filled buffer.
    if (++filled == kRecordsPerWrite || lba + 1 == total) {
      if (std::fwrite(buffer.data(), kSubRecordBytes, filled, out) != filled) return -1;
      filled = 0;
    }
  }
  return 0;
}

}  // namespace kwb
