/*
 * Splits the sessions into blocks of records, which worker threads take from a shared counter and
 * pass record by record to check_record and, where there is subcode, to check_q. Both report
 * through fault, which counts each fault but lists it only below a limit. Each worker writes to
 * its own counts and list, so no lock is needed; check_sectors merges them after the threads have
 * joined. The image and the tables are only read.
 */
#include "check/sector_check.h"

#include "sectors/xa_submode.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

namespace kwbdisc {
namespace {

constexpr std::uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// A larger block means fewer visits to the shared counter, but coarser progress and a less even
// share of work at the end.
constexpr std::int32_t kBlockRecords = 2048;  // records a worker takes at a time

// Built byte by byte, so neither the host's byte order nor the alignment of `p` matters.
std::uint32_t load_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool all_zero(const std::uint8_t* p, std::size_t n) {
  // Word-wise: the hot case is a zero field.
  std::uint64_t acc = 0;
  // The 276 parity bytes take 34 words and a tail of 4 bytes; a 4-byte field is handled by the
  // tail loop alone.
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    // memcpy because the fields need not lie on 8-byte boundaries.
    std::memcpy(&w, p + i, 8);
    acc |= w;
  }
  for (; i < n; ++i) acc |= p[i];
  return acc == 0;
}

// The count rises even when the list is full; run_check finds the number of unlisted faults from
// that difference.
void fault(SectorFault f, const RecordContext& c, SectorCounts& counts,
           std::vector<SectorProblem>& problems, int session, std::size_t limit) {
  ++counts.faults[static_cast<int>(f)];
  if (problems.size() < limit) problems.push_back(SectorProblem{session, c.lsn, f});
}

// The Q-channel CRC table (MSB first, polynomial 0x1021).
struct CrcTable {
  std::uint16_t t[256];
  // Entry i is the remainder left by byte i after eight shifts. For i = 1 the bit reaches 0x8000
  // after seven shifts and the eighth leaves 0x1021.
  constexpr CrcTable() : t() {
    for (int i = 0; i < 256; ++i) {
      std::uint16_t r = static_cast<std::uint16_t>(i << 8);
      for (int k = 0; k < 8; ++k) {
        r = static_cast<std::uint16_t>((r & 0x8000) != 0 ? (r << 1) ^ 0x1021 : r << 1);
      }
      t[i] = r;
    }
  }
};
constexpr CrcTable kCrcTable;

}  // namespace

const char* fault_text(SectorFault f) {
  switch (f) {
    case SectorFault::kSync: return "sync pattern is damaged";
    case SectorFault::kAddress: return "header address is not the sector's position";
    case SectorFault::kMode: return "header mode is not the track's, or not 0, 1 or 2";
    case SectorFault::kSubheader: return "the two copies of the XA subheader differ";
    case SectorFault::kEdc: return "EDC does not match the sector";
    case SectorFault::kEcc: return "ECC (P or Q parity) does not match the sector";
    case SectorFault::kZeroField: return "Mode 1 zero field (bytes 2068-2075) is not zero";
    case SectorFault::kMode0Data: return "header says Mode 0, but the user data are not zero";
    case SectorFault::kQCrc: return "Q subcode CRC does not match";
    case SectorFault::kQPosition: return "Q subcode names another position";
    case SectorFault::kCount: break;
  }
  return "?";
}

// Merges the workers' results. A counter added to the struct must be added here too, or its counts
// are lost in the merge.
void SectorCounts::add(const SectorCounts& o) {
  records += o.records;
  mode0 += o.mode0;
  mode1 += o.mode1;
  form1 += o.form1;
  form2 += o.form2;
  audio += o.audio;
  blocks += o.blocks;
  withoutEcc += o.withoutEcc;
  form2WithoutEdc += o.form2WithoutEdc;
  form2Unmarked += o.form2Unmarked;
  qFrames += o.qFrames;
  for (int i = 0; i < static_cast<int>(SectorFault::kCount); ++i) faults[i] += o.faults[i];
}

std::uint16_t q_crc16(const std::uint8_t* bytes, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The register's high byte, combined with the next input byte, selects the table entry; the
    // low byte moves up. This does eight steps of the bitwise division at once.
    crc = static_cast<std::uint16_t>(crc << 8 ^ kCrcTable.t[(crc >> 8 ^ bytes[i]) & 0xFF]);
  }
  return static_cast<std::uint16_t>(~crc);
}

// For a data record `r` must hold all 2352 bytes. A fault does not usually end the check, so one
// damaged byte can give several faults; only a mode above 2 stops it early, as the layout is then
// unknown. `scratch` is overwritten and must not be shared between threads.
void check_record(const kwb::SectorTables& tables, const std::uint8_t* r, RecordKind kind,
                  const RecordContext& c, std::uint8_t* scratch, SectorCounts& counts,
                  std::vector<SectorProblem>& problems, int session, std::size_t limit) {
  ++counts.records;
  if (kind == RecordKind::kAudio) {
    ++counts.audio;
    return;
  }
  if (kind == RecordKind::kBlock) {
    ++counts.blocks;
    return;
  }
  if (std::memcmp(r, kSync, sizeof kSync) != 0) fault(SectorFault::kSync, c, counts, problems, session, limit);
  if (header_frame(r + 12) != c.address) fault(SectorFault::kAddress, c, counts, problems, session, limit);
  const std::uint8_t mode = r[15];
  // A trackMode outside 0 to 2 means that nothing is expected. If the mode is valid but not the
  // track's, the sector is still checked by the layout its own header names.
  if (mode > 2 || (c.trackMode >= 0 && c.trackMode <= 2 && c.trackMode != mode)) {
    fault(SectorFault::kMode, c, counts, problems, session, limit);
    if (mode > 2) return;
  }
  if (mode == 0) {
    ++counts.mode0;
    if (!all_zero(r + 16, kRecordBytes - 16)) fault(SectorFault::kMode0Data, c, counts, problems, session, limit);
    return;
  }
  bool form1 = true;
  if (mode == 1) {
    ++counts.mode1;
    // Bytes 12 to 2063 are read and the EDC is stored at 2064. The sum starts from kSyncEdc
    // instead of reading the sync bytes, so a damaged sync pattern does not also show as an EDC
    // fault.
    if (kwb::edc_update(tables, kwb::kSyncEdc, r + 12, 2052) != load_le32(r + 2064)) {
      fault(SectorFault::kEdc, c, counts, problems, session, limit);
    }
    // The EDC stops at byte 2063 and cannot see this field, so it needs a test of its own.
    if (!all_zero(r + 2068, 8)) fault(SectorFault::kZeroField, c, counts, problems, session, limit);
  } else {
    // The subheader is at bytes 16 to 19 and its copy at 20 to 23, which puts the two submode
    // bytes at 18 and 22.
    if (std::memcmp(r + 16, r + 20, 4) != 0) fault(SectorFault::kSubheader, c, counts, problems, session, limit);
    // The form as the subheader gives it; when the copies differ, either may be the damaged
    // one: the form whose EDC matches is taken.
    form1 = (r[18] & kwb::kSubmodeForm2) == 0;
    if (r[18] != r[22]) {
      const bool alt1 = (r[22] & kwb::kSubmodeForm2) == 0;
      if (alt1 != form1) {
        // Form 1 covers 8 subheader bytes and 2048 data bytes, 16 to 2071, with the EDC at 2072.
        // This is needed only when the copies disagree on the form bit itself; other differences
        // leave the form as it is.
        const std::uint32_t e1 = kwb::edc_update(tables, 0, r + 16, 2056);
        form1 = e1 == load_le32(r + 2072);
      }
    }
    if (form1 && kwb::edc_update(tables, 0, r + 16, 2056) != load_le32(r + 2072)) {
      // An empty Mode 2 sector (no submode bits) coded as Form 2, as the builder writes its
      // gaps: the Form 2 EDC over the whole sector holds. A damaged Form 1 sector does not
      // pass that test, since its Form 1 EDC and ECC lie inside the Form 2 area.
      const bool emptyForm2 = (r[18] & ~kwb::kSubmodeForm2) == 0 && all_zero(r + 2072, 4) &&
                              kwb::edc_update(tables, 0, r + 16, 2332) == load_le32(r + 2348);
      if (!emptyForm2) fault(SectorFault::kEdc, c, counts, problems, session, limit);
      // Clearing form1 sends the sector to the Form 2 counting below. A Form 1 sector with a bad
      // EDC still counts as Form 1 and goes on to the parity check.
      if (emptyForm2) form1 = false;
      else ++counts.form1;
    } else if (form1) {
      ++counts.form1;
    }
    if (!form1) {
      ++counts.form2;
      const std::uint32_t stored = load_le32(r + 2348);
      if ((r[18] & kwb::kSubmodeForm2) == 0) {
        ++counts.form2Unmarked;
      } else if (stored == 0) {
        // A stored zero means the EDC was left out, so it is counted and not compared.
        ++counts.form2WithoutEdc;
      } else if (kwb::edc_update(tables, 0, r + 16, 2332) != stored) {
        fault(SectorFault::kEdc, c, counts, problems, session, limit);
      }
      // Form 2 has no P and Q parity; its user data run through those bytes.
      return;
    }
  }
  // P and Q parity, computed into the scratch copy and compared.
  if (all_zero(r + 2076, 276)) {
    ++counts.withoutEcc;
    return;
  }
  // The record itself is never written. The encoder fills bytes 2076 to 2351 of the copy, which is
  // why scratch must be a full sector long although only 2076 bytes are copied.
  std::memcpy(scratch, r, 2076);
  if (mode == 1) {
    kwb::encode_ecc(tables, scratch);
  } else {
    kwb::encode_ecc_form1(tables, scratch);
  }
  if (std::memcmp(scratch + 2076, r + 2076, 276) != 0) fault(SectorFault::kEcc, c, counts, problems, session, limit);
}

void check_q(const std::uint8_t* q, const RecordContext& c, int trackNumber, SectorCounts& counts,
             std::vector<SectorProblem>& problems, int session, std::size_t limit) {
  ++counts.qFrames;
  const std::uint16_t crc = q_crc16(q, 10);
  // With a bad CRC none of the other bytes can be relied on, so the position is not judged and the
  // frame gives one fault.
  if (q[10] != (crc >> 8) || q[11] != (crc & 0xFF)) {
    fault(SectorFault::kQCrc, c, counts, problems, session, limit);
    return;
  }
  if ((q[0] & 0x0F) != 1) return;  // catalogue and ISRC frames carry no position
  const int m = from_bcd(q[7]), s = from_bcd(q[8]), f = from_bcd(q[9]);
  // Minutes, seconds and frames become one frame number: 00:02:10 is (0 * 60 + 2) * 75 + 10 = 160.
  // A digit pair that is not BCD gives -1, which no address of zero or more equals.
  const std::int32_t abs = m < 0 || s < 0 || f < 0 ? -1 : (m * 60 + s) * 75 + f;
  const int track = from_bcd(q[1]);
  // Either of the two times is accepted, and the track number is compared only when the caller
  // gives one.
  if ((abs != c.address && abs != c.qAddress) || (trackNumber >= 0 && track != trackNumber)) {
    fault(SectorFault::kQPosition, c, counts, problems, session, limit);
  }
}

std::uint64_t total_records(const DiscImage& image) {
  std::uint64_t n = 0;
  for (const Session& s : image.sessions) n += static_cast<std::uint64_t>(s.endLsn - s.firstLsn);
  return n;
}

// Replaces `result` and returns when all records are done. The calling thread works as well, so
// the check completes even if no further thread can be started.
void check_sectors(const kwb::SectorTables& tables, const DiscImage& image,
                   const SectorCheckOptions& options, SectorCheckResult& result) {
  // The work: blocks of records of each session.
  struct Block {
    // An index into image.sessions, not the session's number.
    std::size_t session;
    std::int32_t first, end;
  };
  std::vector<Block> blocks;
  for (std::size_t k = 0; k < image.sessions.size(); ++k) {
    const Session& s = image.sessions[k];
    for (std::int32_t lsn = s.firstLsn; lsn < s.endLsn; lsn += kBlockRecords) {
      // The last block of a session may be short: LSN 0 to 5000 gives 0-2048, 2048-4096 and
      // 4096-5000, each end excluded.
      blocks.push_back(Block{k, lsn, std::min(s.endLsn, lsn + kBlockRecords)});
    }
  }
  unsigned threads = options.threads != 0 ? options.threads : std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the number is not known.
  if (threads == 0) threads = 1;
  // No more threads than blocks, but at least one, since workers[0] is used even for an image
  // without records.
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(blocks.size(), 1)));
  struct Worker {
    SectorCounts counts;
    std::vector<SectorProblem> problems;
  };
  std::vector<Worker> workers(threads);
  std::atomic<std::size_t> next{0};
  auto work = [&](Worker& w) {
    alignas(64) std::uint8_t scratch[kRecordBytes];
    while (true) {
      // Each index goes to exactly one worker. Relaxed order is enough: the blocks are complete
      // before the threads start, and results are read only after the join.
      const std::size_t b = next.fetch_add(1, std::memory_order_relaxed);
      if (b >= blocks.size()) break;
      const Block& block = blocks[b];
      const Session& s = image.sessions[block.session];
      const bool sheetModes = s.trackSource != "records";
      // Moves only forward as the LSN rises within a block, which relies on the tracks being in
      // LSN order.
      std::size_t t = 0;
      for (std::int32_t lsn = block.first; lsn < block.end; ++lsn) {
        RecordKind kind = RecordKind::kData;
        const std::uint8_t* r = record_at(image, s, lsn, &kind);
        // A record that cannot be had is left out of the counts, though the block's progress still
        // includes it.
        if (r == nullptr) continue;
        while (t < s.tracks.size() && s.tracks[t].lastLsn < lsn) ++t;
        // Null when the LSN lies in no track, such as between two tracks; no track mode or number
        // is then expected.
        const Track* track = t < s.tracks.size() && s.tracks[t].firstLsn <= lsn ? &s.tracks[t] : nullptr;
        RecordContext c;
        c.lsn = lsn;
        c.address = lsn + s.addressBase;
        c.qAddress = static_cast<std::int32_t>(s.firstRecord) + lsn + kPregapSectors;
        c.trackMode = sheetModes && track != nullptr ? track->mode : kModeUnknown;
        check_record(tables, r, kind, c, scratch, w.counts, w.problems, s.number,
                     options.problemLimit);
        std::uint8_t q[12];
        if (q_channel(image, s, lsn, q)) {
          // The builder's CD-DA records carry subcode only where a SubSource gave it.
          const bool present = image.subcode != SubcodeLayout::kBuilder98 || !all_zero(q, 12);
          if (present) {
            check_q(q, c, image.subcode == SubcodeLayout::kCloneCd96 && track != nullptr ? track->number : -1,
                    w.counts, w.problems, s.number, options.problemLimit);
          }
        }
      }
      // Added once for each block, so the workers seldom contend for the shared counter.
      if (options.progress != nullptr) {
        options.progress->fetch_add(static_cast<std::uint64_t>(block.end - block.first),
                                    std::memory_order_relaxed);
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) {
    // A thread that cannot be had leaves its share to the others.
    try {
      // The worker keeps a reference into `workers`, so that vector must not be resized while
      // threads run.
      pool.emplace_back(work, std::ref(workers[i]));
    } catch (const std::system_error&) {
      break;
    }
  }
  work(workers[0]);
  for (std::thread& th : pool) th.join();
  result = SectorCheckResult();
  for (Worker& w : workers) {
    result.counts.add(w.counts);
    result.problems.insert(result.problems.end(), w.problems.begin(), w.problems.end());
  }
  // Blocks finish in no fixed order, so the merged list has to be sorted; the fault as last key
  // makes the order independent of the thread count.
  std::sort(result.problems.begin(), result.problems.end(),
            [](const SectorProblem& a, const SectorProblem& b) {
              return a.session != b.session ? a.session < b.session
                     : a.lsn != b.lsn       ? a.lsn < b.lsn
                                            : a.fault < b.fault;
            });
  // Each worker may have listed up to the limit. It takes blocks in rising order, so what it
  // dropped lies after what it kept, and the cut leaves the earliest faults.
  if (result.problems.size() > options.problemLimit) result.problems.resize(options.problemLimit);
}

}  // namespace kwbdisc
