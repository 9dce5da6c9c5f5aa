// The check of every record of an image: sync pattern, header address in sequence, mode,
// both copies of the XA subheader, the zero field of Mode 1, EDC and ECC against the
// sector's own form, Mode 0's zero user data, and the Q subcode (CRC, and the position of a
// mode 1 frame) where the image carries subcode.
//
// check_record is the per-sector routine (no allocation; `scratch` is one 2352-byte buffer of
// the caller's); check_sectors runs it over every session, block by block of records on
// several threads. Results are counts and a list of faults by LSN.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "image/image.h"
#include "sectors/edc_ecc.h"

namespace kwbdisc {

enum class SectorFault : std::uint8_t {
  kSync,          // the 12-byte sync pattern is damaged
  kAddress,       // the header's address is not the record's position
  kMode,          // the header's mode is not 0, 1 or 2, or not the track's
  kSubheader,     // the two copies of the Mode 2 subheader differ
  kEdc,           // the EDC does not match the sector
  kEcc,           // the P or Q parity does not match the sector
  kZeroField,     // Mode 1 bytes 2068..2075 are not zero
  kMode0Data,     // Mode 0 user data are not zero
  kQCrc,          // the Q subcode's CRC does not match
  kQPosition,     // a mode 1 Q frame names another position
  kCount
};

// One line of text for each fault ("EDC does not match").
const char* fault_text(SectorFault fault);

struct SectorProblem {
  int session = 0;
  std::int32_t lsn = 0;
  SectorFault fault = SectorFault::kSync;
};

struct SectorCounts {
  std::uint64_t records = 0;
  std::uint64_t mode0 = 0, mode1 = 0, form1 = 0, form2 = 0, audio = 0, blocks = 0;
  std::uint64_t withoutEcc = 0;     // Mode 1 and Form 1 sectors whose P and Q are all zero
  std::uint64_t form2WithoutEdc = 0;  // Form 2 sectors with EDC 0 (allowed: no EDC)
  std::uint64_t form2Unmarked = 0;    // empty Mode 2 sectors (submode 0) coded as Form 2
  std::uint64_t qFrames = 0;        // Q frames checked
  std::uint64_t faults[static_cast<int>(SectorFault::kCount)] = {};
  void add(const SectorCounts& other);
};

// What the checker knows of a record besides its bytes.
struct RecordContext {
  std::int32_t lsn = 0;
  std::int32_t address = 0;  // the header address it should carry (LSN + base)
  int trackMode = kModeUnknown;
  std::int32_t qAddress = 0;  // the absolute time a mode 1 Q frame may carry besides `address`
};

// Checks one record. Faults are appended to `problems` (session number `session`) while it
// holds fewer than `limit`; all are counted.
void check_record(const kwb::SectorTables& tables, const std::uint8_t* record, RecordKind kind,
                  const RecordContext& context, std::uint8_t* scratch, SectorCounts& counts,
                  std::vector<SectorProblem>& problems, int session, std::size_t limit);

// Checks the 12 Q bytes of the record at `context` (CRC; the absolute time of a mode 1
// frame against `context.address`, and its track number against `trackNumber` when >= 0).
void check_q(const std::uint8_t* q, const RecordContext& context, int trackNumber,
             SectorCounts& counts, std::vector<SectorProblem>& problems, int session,
             std::size_t limit);

// The CRC-16 of the Q channel (x^16 + x^12 + x^5 + 1, from 0) over `n` bytes, inverted, as
// bytes 10 and 11 of a Q frame hold it (high byte first).
std::uint16_t q_crc16(const std::uint8_t* bytes, std::size_t n);

struct SectorCheckOptions {
  unsigned threads = 0;  // 0: one per processor
  std::size_t problemLimit = 100000;
  // Records done so far, for a progress line (written by the workers, read by anyone).
  std::atomic<std::uint64_t>* progress = nullptr;
};

struct SectorCheckResult {
  SectorCounts counts;
  std::vector<SectorProblem> problems;  // sorted by session and LSN
};

// Checks every record of every session of `image`.
void check_sectors(const kwb::SectorTables& tables, const DiscImage& image,
                   const SectorCheckOptions& options, SectorCheckResult& result);

// The records of every session together (for a progress line).
std::uint64_t total_records(const DiscImage& image);

}  // namespace kwbdisc
