// Error detection and correction codes of CD-ROM sectors: the EDC (a 32-bit CRC) and the
// P and Q parity of the Reed-Solomon product code (RSPC), with the sector header.
//
// Byte offsets are those of a raw 2352-byte sector: sync 0..11, header 12..15, then the
// mode's layout. The functions work on caller buffers, allocate nothing and keep no state
// besides the tables, which are built once and then only read.
//
// Results: the codes are returned or written in place; the header writers return false
// when the address cannot be encoded (minute above 80, negative address).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "base/geometry.h"

namespace kwb {

// Reflected form of the EDC polynomial (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1).
constexpr std::uint32_t kEdcPolynomial = 0xD8018001u;
// EDC of the twelve sync bytes 00, FF x 10, 00: the start value of a Mode 1 EDC at byte 12.
constexpr std::uint32_t kSyncEdc = 0xDF1DFF92u;

// Implementations of the P and Q parity, slowest first. All give the same bytes.
enum class EccPath : std::uint8_t {
  kWords,     // portable: 16-bit words through the multiply and divide tables
  kSse2,      // 16-byte vectors, multiply by alpha with a compare and a masked XOR
  kAvx2,      // 32-byte vectors, division by alpha + 1 with nibble-table shuffles
  kAvx2Gfni,  // 32-byte vectors, every multiply one affine transformation (GFNI)
};
constexpr int kEccPathCount = 4;

// Implementations of the EDC, slowest first. All give the same sums.
enum class EdcPath : std::uint8_t {
  kSliced,  // portable: slice-by-8 tables
  kClmul,   // 16-byte blocks folded with the carry-less multiply (PCLMULQDQ)
  kVclmul,  // 32-byte blocks folded two at a time (VPCLMULQDQ on AVX2)
};
constexpr int kEdcPathCount = 3;

// The constant tables of the codes.
struct SectorTables {
  // Byte-wise table of the reflected CRC with kEdcPolynomial.
  std::uint32_t edc[256];
  // GF(2^8), field polynomial x^8 + x^4 + x^3 + x^2 + 1: entry i = i * alpha.
  std::uint32_t multiply[256];
  // Entry i = i * alpha^230 = i / (alpha + 1).
  std::uint32_t divide[256];

  // Derived forms for the fast paths.
  std::uint32_t edcSlice[8][256];  // slice-by-8 tables; edcSlice[0] equals edc
  std::uint64_t fold128[2];        // carry-less fold constants, 128-bit distance
  std::uint64_t fold256[2];        // 256-bit distance
  std::uint64_t fold512[2];        // and 512-bit distance
  std::uint64_t fold1024[2];       // and 1024-bit distance
  // Multiplication by alpha^230 as two 16-entry nibble tables: low[n] = n * alpha^230,
  // high[n] = (n << 4) * alpha^230.
  alignas(16) std::uint8_t divideLow[16];
  alignas(16) std::uint8_t divideHigh[16];
  // The same multiplications (by alpha, by alpha^230) as 8x8 bit matrices in the operand
  // form of the GFNI affine instruction.
  std::uint64_t alphaMatrix;
  std::uint64_t divideMatrix;
  // Paths in use; init_sector_tables chooses the fastest the processor offers. Tests may
  // set them to any available path, the portable ones included.
  EdcPath edcPath = EdcPath::kSliced;  // EDC
  EccPath eccPath = EccPath::kWords;   // P and Q parity
};

// Builds every table (and detects the fast paths). Call once before any sector is encoded.
void init_sector_tables(SectorTables& tables);

// EDC: continues the CRC `crc` over `length` bytes at `data` (initial value 0 for a fresh
// sum, no final inversion). The stored EDC is the result, least significant byte first.
std::uint32_t edc_update(const SectorTables& tables, std::uint32_t crc, const std::uint8_t* data,
                         std::size_t length);

// Stores `edc` little-endian at `dest` (4 bytes).
void put_edc(std::uint8_t* dest, std::uint32_t edc);

// P and Q parity over bytes 12..2075 of `sector` (2352 bytes), into bytes 2076..2351. The
// header takes part as it stands; for Mode 2 Form 1 use encode_ecc_form1.
void encode_ecc(const SectorTables& tables, std::uint8_t* sector);

// P and Q parity of a Mode 2 Form 1 sector: the header counts as zero (and is kept).
void encode_ecc_form1(const SectorTables& tables, std::uint8_t* sector);

// Sync pattern: bytes 0..11 are 00, ten bytes FF, 00.
void put_sync(std::uint8_t* sector);

// Sector header of the sector with logical sector number `lsn` at bytes 12..15: minute,
// second and frame of `lsn` + 150 frames in BCD, then `mode`. Fails (returns false, writes
// nothing) when `lsn` / 4500 exceeds 80 or `lsn` is negative.
bool put_lsn_header(std::uint8_t* sector, std::int32_t lsn, std::uint8_t mode);

// Header of the sector at the absolute frame number `frame` (no 150-frame offset). Fails
// when `frame` / 4500 exceeds 80 or `frame` is negative.
bool put_frame_header(std::uint8_t* sector, std::int32_t frame, std::uint8_t mode);

// Complete encodings of a sector whose data are in place (header, subheader, user data):
// EDC, the zero field of Mode 1, and the ECC unless `noEcc`.
// Mode 1: EDC over 0..2063 at 2064 (computed from byte 12 on with kSyncEdc, so the sync
// pattern must be in place), bytes 2068..2075 zero, P and Q.
void finish_mode1(const SectorTables& tables, std::uint8_t* sector, bool noEcc);
// Mode 2 Form 1: EDC over 16..2071 at 2072, P and Q with the header taken as zero.
void finish_form1(const SectorTables& tables, std::uint8_t* sector, bool noEcc);
// Mode 2 Form 2 (and the empty Mode 2 sector): EDC over 16..2347 at 2348; no ECC.
void finish_form2(const SectorTables& tables, std::uint8_t* sector);

namespace detail {
// The individual paths, for tests and benchmarks. Each gives the same result as edc_update
// or encode_ecc; the fast ones exist only where the processor has them (see SectorTables).
std::uint32_t edc_update_sliced(const SectorTables& tables, std::uint32_t crc,
                                const std::uint8_t* data, std::size_t length);
std::uint32_t edc_update_clmul(const SectorTables& tables, std::uint32_t crc,
                               const std::uint8_t* data, std::size_t length);
std::uint32_t edc_update_vclmul(const SectorTables& tables, std::uint32_t crc,
                                const std::uint8_t* data, std::size_t length);
// The EDC by the path `path`, which must be available.
std::uint32_t edc_update_by(const SectorTables& tables, EdcPath path, std::uint32_t crc,
                            const std::uint8_t* data, std::size_t length);
// True when this build and processor can run `path`; the fastest available path.
bool have_edc_path(EdcPath path);
EdcPath best_edc_path();
void encode_ecc_words(const SectorTables& tables, std::uint8_t* sector);
void encode_ecc_sse2(const SectorTables& tables, std::uint8_t* sector);
void encode_ecc_avx2(const SectorTables& tables, std::uint8_t* sector);
void encode_ecc_avx2_gfni(const SectorTables& tables, std::uint8_t* sector);
// The parity by the path `path`, which must be available.
void encode_ecc_by(const SectorTables& tables, EccPath path, std::uint8_t* sector);
// True when this build and processor can run `path`.
bool have_ecc_path(EccPath path);
// The fastest available path.
EccPath best_ecc_path();
}  // namespace detail

}  // namespace kwb
