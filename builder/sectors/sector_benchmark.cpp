// Sector encoding speed, in sectors per second.
//
// Encode/*: assembling one sector in memory (clear, header, subheader, payload copy, EDC,
// and P and Q unless "no ECC") with the encoder's codes, and the same with the plain
// byte-at-a-time table implementation ("Plain/*"), in the same run.
// Write/*: the sector writers end to end, payload through SectorPayload, the record to an
// image stream on /dev/null with the image buffer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "base/bytes.h"
#include "sectors/edc_ecc.h"
#include "sectors/sector.h"
#include "sectors/sector_reference.h"

namespace kwb {
namespace {

// The enumerators travel as the first benchmark argument and are cast back from state.range(0).
enum Kind { kMode1, kForm1, kForm2 };

// Built on the first call and then shared. BM_Encode and BM_Write fetch it ahead of their timed
// loops, so the table setup is not measured there.
const SectorTables& tables() {
  static const SectorTables t = [] {
    SectorTables s;
    init_sector_tables(s);
    return s;
  }();
  return t;
}

// Random source data, served in a cycle.
class CyclePayload : public SectorPayload {
 public:
  // The fixed seed gives each run the same bytes, so timings of different runs compare.
  CyclePayload() : data_(1 << 20) {
    std::mt19937 rng(1);
    for (auto& b : data_) b = static_cast<std::uint8_t>(rng());
  }
  std::size_t fill(std::uint8_t* dest, std::size_t count) override {
    // A request that would cross the end restarts at 0 and skips the tail: 451 requests of 2324
    // bytes fit in 1048576, and the 452nd wraps. A single request must not exceed the buffer.
    if (pos_ + count > data_.size()) pos_ = 0;
    std::memcpy(dest, data_.data() + pos_, count);
    pos_ += count;
    return count;
  }
  // Returns a pointer into the buffer instead of copying, so the only payload copy timed is the
  // one in assemble(). The pointer is good while the object lives.
  const std::uint8_t* next(std::size_t count) {
    if (pos_ + count > data_.size()) pos_ = 0;
    const std::uint8_t* p = data_.data() + pos_;
    pos_ += count;
    return p;
  }

 private:
  std::vector<std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// Call it after the loop, when the iteration count is final. One iteration counts as one full
// sector, even in BM_Edc, which reads 2064 bytes.
void set_counters(benchmark::State& state) {
  const auto sectors = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSectorBytes));
  state.counters["sectors/s"] = benchmark::Counter(sectors, benchmark::Counter::kIsRate);
}

// Leaves EDC and parity zero for the caller to fill. The clearing matters because the buffer still
// holds the codes of the previous iteration.
void assemble(std::uint8_t* s, Kind kind, std::int32_t lsn, const std::uint8_t* data) {
  std::memset(s, 0, kSectorBytes);
  put_lsn_header(s, lsn, kind == kMode1 ? 1 : 2);
  if (kind == kMode1) {
    std::memcpy(s + 16, data, 2048);
  } else {
    // Submode 0x08 is Data; 0x22 is the Form 2 bit 0x20 plus Video 0x02. The four bytes are stored
    // twice, at 16 and 20.
    const std::uint8_t sub[4] = {1, 0, static_cast<std::uint8_t>(kind == kForm1 ? 0x08 : 0x22), 0};
    std::memcpy(s + 16, sub, 4);
    std::memcpy(s + 20, sub, 4);
    std::memcpy(s + 24, data, kind == kForm1 ? 2048 : 2324);
  }
}

void BM_Encode(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const bool noEcc = state.range(1) != 0;
  const SectorTables& t = tables();
  CyclePayload source;
  alignas(64) std::uint8_t s[kSectorBytes];
  std::int32_t lsn = 0;
  for (auto _ : state) {
    // Asks for 2324 bytes for each kind, though Mode 1 and Form 1 copy only 2048, so the source
    // advances at the same pace.
    assemble(s, kind, lsn, source.next(2324));
    if (kind == kMode1) {
      finish_mode1(t, s, noEcc);
    } else if (kind == kForm1) {
      finish_form1(t, s, noEcc);
    } else {
      finish_form2(t, s);
    }
    // Nothing reads the sector, so without these two calls the compiler could drop the work being
    // timed.
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
    // Keeps the address valid: the highest is about minute 66, below the limit of minute 80.
    lsn = (lsn + 1) % 300000;
  }
  set_counters(state);
}

void BM_Plain(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const bool noEcc = state.range(1) != 0;
  CyclePayload source;
  alignas(64) std::uint8_t s[kSectorBytes];
  std::int32_t lsn = 0;
  for (auto _ : state) {
    assemble(s, kind, lsn, source.next(2324));
    if (kind == kMode1) {
      // The EDC goes in first because the parity also covers bytes 2064..2067.
      put_le32(s + 2064, plain::edc(s, 2064));
      if (!noEcc) plain::ecc(s);
    } else if (kind == kForm1) {
      put_le32(s + 2072, plain::edc(s + 16, 2056));
      if (!noEcc) {
        // Form 1 parity is computed with the header taken as zero, so the header is saved, cleared
        // and put back.
        std::uint8_t header[4];
        std::memcpy(header, s + 12, 4);
        std::memset(s + 12, 0, 4);
        plain::ecc(s);
        std::memcpy(s + 12, header, 4);
      }
    } else {
      // 8 subheader bytes and 2324 data bytes make 2332; Form 2 has no parity.
      put_le32(s + 2348, plain::edc(s + 16, 2332));
    }
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
    lsn = (lsn + 1) % 300000;
  }
  set_counters(state);
}

void BM_Write(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  Console con;
  SectorWriter w(tables(), con);
  w.noEcc = state.range(1) != 0 ? 1 : 0;
  std::FILE* sink = std::fopen("/dev/null", "wb");
  if (sink == nullptr) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  // The stream uses this memory until fclose, so the vector must outlive it.
  std::vector<char> buffer(kImageBufferSize);
  std::setvbuf(sink, buffer.data(), _IOFBF, buffer.size());
  w.outputs.imageOut = sink;
  w.context.trackMode = kind == kMode1 ? kTrackMode1 : kTrackMode2;
  CyclePayload payload;
  SectorSource src;
  src.payload = &payload;
  src.sourceType = kind == kForm2 ? kSourceMpegVideo : kSourceData;
  // A type without a submode type bit would give no sector, and the loop would time empty calls.
  src.subheader.submode = xa_source_submode(src.sourceType, false, false);
  std::int32_t lsn = 0;
  for (auto _ : state) {
    std::int32_t next;
    if (kind == kMode1) {
      next = write_mode1_sector(w, src, lsn);
    } else if (kind == kForm1) {
      next = write_form1_sector(w, src, lsn);
    } else {
      next = write_form2_sector(w, src, lsn);
    }
    benchmark::DoNotOptimize(next);
    lsn = next % 300000;
  }
  set_counters(state);
  std::fclose(sink);
}

void kinds(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "noEcc"});
  b->Args({kMode1, 0})->Args({kMode1, 1})->Args({kForm1, 0})->Args({kForm1, 1});
  // Form 2 carries no parity, so a noEcc variant would measure the same thing.
  b->Args({kForm2, 0});
}

BENCHMARK(BM_Encode)->Apply(kinds);
BENCHMARK(BM_Plain)->Apply(kinds);
BENCHMARK(BM_Write)->Apply(kinds);

// The codes alone, per sector.
void BM_Edc(benchmark::State& state) {
  const bool fast = state.range(0) != 0;
  CyclePayload source;
  std::uint32_t sum = 0;
  for (auto _ : state) {
    const std::uint8_t* p = source.next(2064);
    // 2064 bytes is the span of a Mode 1 EDC. Folding the results into sum keeps the calls alive.
    sum ^= fast ? edc_update(tables(), 0, p, 2064) : plain::edc(p, 2064);
    benchmark::DoNotOptimize(sum);
  }
  set_counters(state);
}
BENCHMARK(BM_Edc)->ArgName("encoder")->Arg(1)->Arg(0);

// The P and Q parity by each implementation: 0..3 the paths of EccPath (where the
// processor has them), 4 the plain byte-at-a-time tables.
void BM_Ecc(benchmark::State& state) {
  // The value one past the last path selects the plain tables; path is then 0 only to hold a valid
  // value and is not used.
  const bool plainTables = state.range(0) == kEccPathCount;
  const EccPath path = static_cast<EccPath>(plainTables ? 0 : state.range(0));
  if (!plainTables && !detail::have_ecc_path(path)) {
    state.SkipWithError("not available on this processor");
    return;
  }
  CyclePayload source;
  alignas(64) std::uint8_t s[kSectorBytes];
  std::memcpy(s, source.next(kSectorBytes), kSectorBytes);
  for (auto _ : state) {
    // Changes a byte inside the parity range, so successive iterations encode different input.
    s[100] = static_cast<std::uint8_t>(s[100] + 1);
    if (plainTables) {
      plain::ecc(s);
    } else {
      detail::encode_ecc_by(tables(), path, s);
    }
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
  set_counters(state);
}
// DenseRange includes its upper end, which is the plain variant.
BENCHMARK(BM_Ecc)->ArgName("path")->DenseRange(0, kEccPathCount);

}  // namespace
}  // namespace kwb

BENCHMARK_MAIN();
