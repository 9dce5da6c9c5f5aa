#include "sectors/edc_ecc.h"

#include <cstring>

#include "base/bytes.h"
#include "base/geometry.h"
#include "sectors/ecc_layout.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KWB_X86 1
#else
#define KWB_X86 0
#endif

namespace kwb {
namespace {

using namespace ecc_layout;

// EDC polynomial with its x^32 term, most significant bit first.
constexpr std::uint64_t kEdcPolynomialNormal = 0x18001801Bull;

std::uint32_t reflect32(std::uint32_t v) {
  std::uint32_t r = 0;
  for (int i = 0; i < 32; ++i) {
    if (v & (1u << i)) r |= 1u << (31 - i);
  }
  return r;
}

// x^n mod P, most significant bit first.
std::uint32_t x_power_mod(int n) {
  std::uint64_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if (r & (1ull << 32)) r ^= kEdcPolynomialNormal;
  }
  return static_cast<std::uint32_t>(r);
}

// A fold constant for the reflected carry-less multiply: x^n mod P, reflected, placed so
// that the 64-bit operand's bit 63 - k holds the coefficient of x^k.
std::uint64_t fold_constant(int n) {
  return static_cast<std::uint64_t>(reflect32(x_power_mod(n))) << 32;
}

// The multiplication by a constant whose products are `table` (x -> table[x]), as the bit
// matrix of the GFNI affine instruction: byte 7 - i of the result selects the operand bits
// that make bit i of the product.
std::uint64_t affine_matrix(const std::uint32_t* table) {
  std::uint64_t m = 0;
  for (int i = 0; i < 8; ++i) {
    std::uint64_t row = 0;
    for (int j = 0; j < 8; ++j) {
      if ((table[1u << j] >> i) & 1u) row |= 1u << j;
    }
    m |= row << (8 * (7 - i));
  }
  return m;
}

#if KWB_X86
// Byte-wise multiply by alpha on 16 lanes: doubling, reduced by 0x1D where the top bit was set.
inline __m128i gf_times_alpha(__m128i x) {
  const __m128i top = _mm_cmplt_epi8(x, _mm_setzero_si128());
  return _mm_xor_si128(_mm_add_epi8(x, x), _mm_and_si128(top, _mm_set1_epi8(0x1D)));
}

inline __m128i load16(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void store16(std::uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Byte-wise division by alpha + 1 on 16 lanes: multiplication by alpha^230 = 0xF4, which
// is alpha^2 + alpha^4 + alpha^5 + alpha^6 + alpha^7.
inline __m128i gf_divide_by_alpha_plus_1(__m128i x) {
  const __m128i x2 = gf_times_alpha(gf_times_alpha(x));
  const __m128i x4 = gf_times_alpha(gf_times_alpha(x2));
  const __m128i x5 = gf_times_alpha(x4);
  const __m128i x6 = gf_times_alpha(x5);
  const __m128i x7 = gf_times_alpha(x6);
  return _mm_xor_si128(_mm_xor_si128(x2, x4), _mm_xor_si128(_mm_xor_si128(x5, x6), x7));
}

// Final step of the code words on `vectors` vectors of A and S: A = divide(multiply(A) XOR S)
// goes to `first`, A XOR S to `second`. Whole vectors are stored, `first` before `second`,
// so the spare lanes of `first` land in `second` and are overwritten there; the spare lanes
// of `second` land in the next area, which is written later. Only the last vector of
// `second` is cut to `lastBytes`, for the end of the sector.
inline void store_parity(const __m128i* acc, const __m128i* sum, int vectors, std::uint8_t* first,
                         std::uint8_t* second, int lastBytes) {
  __m128i p[6];
  for (int v = 0; v < vectors; ++v) {
    p[v] = gf_divide_by_alpha_plus_1(_mm_xor_si128(gf_times_alpha(acc[v]), sum[v]));
    store16(first + 16 * v, p[v]);
  }
  for (int v = 0; v < vectors - 1; ++v) store16(second + 16 * v, _mm_xor_si128(p[v], sum[v]));
  alignas(16) std::uint8_t last[16];
  store16(last, _mm_xor_si128(p[vectors - 1], sum[vectors - 1]));
  std::memcpy(second + 16 * (vectors - 1), last, static_cast<std::size_t>(lastBytes));
}

// The eight columns of eight rows of words, transposed: out[c] holds word c of rows 0..7.
inline void transpose8x8(const __m128i in[8], __m128i out[8]) {
  const __m128i t0 = _mm_unpacklo_epi16(in[0], in[1]);
  const __m128i t1 = _mm_unpackhi_epi16(in[0], in[1]);
  const __m128i t2 = _mm_unpacklo_epi16(in[2], in[3]);
  const __m128i t3 = _mm_unpackhi_epi16(in[2], in[3]);
  const __m128i t4 = _mm_unpacklo_epi16(in[4], in[5]);
  const __m128i t5 = _mm_unpackhi_epi16(in[4], in[5]);
  const __m128i t6 = _mm_unpacklo_epi16(in[6], in[7]);
  const __m128i t7 = _mm_unpackhi_epi16(in[6], in[7]);
  const __m128i u0 = _mm_unpacklo_epi32(t0, t2);
  const __m128i u1 = _mm_unpackhi_epi32(t0, t2);
  const __m128i u2 = _mm_unpacklo_epi32(t1, t3);
  const __m128i u3 = _mm_unpackhi_epi32(t1, t3);
  const __m128i u4 = _mm_unpacklo_epi32(t4, t6);
  const __m128i u5 = _mm_unpackhi_epi32(t4, t6);
  const __m128i u6 = _mm_unpacklo_epi32(t5, t7);
  const __m128i u7 = _mm_unpackhi_epi32(t5, t7);
  out[0] = _mm_unpacklo_epi64(u0, u4);
  out[1] = _mm_unpackhi_epi64(u0, u4);
  out[2] = _mm_unpacklo_epi64(u1, u5);
  out[3] = _mm_unpackhi_epi64(u1, u5);
  out[4] = _mm_unpacklo_epi64(u2, u6);
  out[5] = _mm_unpackhi_epi64(u2, u6);
  out[6] = _mm_unpacklo_epi64(u3, u7);
  out[7] = _mm_unpackhi_epi64(u3, u7);
}

__attribute__((target("pclmul"))) inline __m128i fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}
#endif

}  // namespace

void init_sector_tables(SectorTables& t) {
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) ? kEdcPolynomial : 0u);
    t.edc[i] = crc;
  }
  for (int i = 0; i < 256; ++i) {
    t.edcSlice[0][i] = t.edc[i];
    for (int s = 1; s < 8; ++s) {
      const std::uint32_t prev = t.edcSlice[s - 1][i];
      t.edcSlice[s][i] = (prev >> 8) ^ t.edc[prev & 0xFFu];
    }
  }

  // Power table alpha^0 .. alpha^254 and its inverse, the logarithm.
  std::uint32_t power[255];
  std::uint32_t log[256] = {};
  std::uint32_t v = 1;
  for (std::uint32_t i = 0; i < 255; ++i) {
    power[i] = v;
    log[v] = i;
    v <<= 1;
    if (v >= 256) v ^= 0x11D;
  }
  t.multiply[0] = 0;
  t.divide[0] = 0;
  for (std::uint32_t i = 1; i < 256; ++i) {
    t.multiply[i] = power[(log[i] + 1) % 255];
    t.divide[i] = power[(log[i] + 230) % 255];
  }

  // Folding a 128-bit block over a distance of D bits multiplies its high-degree half by
  // x^(D+64) and its low-degree half by x^D; the reflected product carries one factor x.
  t.fold128[0] = fold_constant(128 + 64 - 1);
  t.fold128[1] = fold_constant(128 - 1);
  t.fold256[0] = fold_constant(256 + 64 - 1);
  t.fold256[1] = fold_constant(256 - 1);
  t.fold512[0] = fold_constant(512 + 64 - 1);
  t.fold512[1] = fold_constant(512 - 1);
  t.fold1024[0] = fold_constant(1024 + 64 - 1);
  t.fold1024[1] = fold_constant(1024 - 1);

  for (int n = 0; n < 16; ++n) {
    t.divideLow[n] = static_cast<std::uint8_t>(t.divide[n]);
    t.divideHigh[n] = static_cast<std::uint8_t>(t.divide[n << 4]);
  }
  t.alphaMatrix = affine_matrix(t.multiply);
  t.divideMatrix = affine_matrix(t.divide);

  t.edcPath = detail::best_edc_path();
  t.eccPath = detail::best_ecc_path();
}

namespace detail {

bool have_edc_path(EdcPath path) {
  switch (path) {
    case EdcPath::kSliced:
      return true;
#if KWB_X86
    case EdcPath::kClmul:
      __builtin_cpu_init();
      return __builtin_cpu_supports("pclmul") != 0;
    case EdcPath::kVclmul:
      __builtin_cpu_init();
      return __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("avx2") != 0 &&
             __builtin_cpu_supports("vpclmulqdq") != 0;
#endif
    default:
      return false;
  }
}

EdcPath best_edc_path() {
  for (int i = kEdcPathCount - 1; i > 0; --i) {
    if (have_edc_path(static_cast<EdcPath>(i))) return static_cast<EdcPath>(i);
  }
  return EdcPath::kSliced;
}

std::uint32_t edc_update_by(const SectorTables& t, EdcPath path, std::uint32_t crc,
                            const std::uint8_t* data, std::size_t length) {
  switch (path) {
    case EdcPath::kVclmul:
      return edc_update_vclmul(t, crc, data, length);
    case EdcPath::kClmul:
      return edc_update_clmul(t, crc, data, length);
    case EdcPath::kSliced:
      break;
  }
  return edc_update_sliced(t, crc, data, length);
}

bool have_ecc_path(EccPath path) {
  switch (path) {
    case EccPath::kWords:
      return true;
    case EccPath::kSse2:
      return KWB_X86 != 0;
#if KWB_X86
    case EccPath::kAvx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") != 0;
    case EccPath::kAvx2Gfni:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("gfni") != 0;
#endif
    default:
      return false;
  }
}

EccPath best_ecc_path() {
  for (int i = kEccPathCount - 1; i > 0; --i) {
    if (have_ecc_path(static_cast<EccPath>(i))) return static_cast<EccPath>(i);
  }
  return EccPath::kWords;
}

void encode_ecc_by(const SectorTables& t, EccPath path, std::uint8_t* sector) {
  switch (path) {
    case EccPath::kAvx2Gfni:
      encode_ecc_avx2_gfni(t, sector);
      break;
    case EccPath::kAvx2:
      encode_ecc_avx2(t, sector);
      break;
    case EccPath::kSse2:
      encode_ecc_sse2(t, sector);
      break;
    case EccPath::kWords:
      encode_ecc_words(t, sector);
      break;
  }
}

std::uint32_t edc_update_sliced(const SectorTables& t, std::uint32_t crc, const std::uint8_t* p,
                                std::size_t n) {
  while (n >= 8) {
    const std::uint32_t lo = get_le32(p) ^ crc;
    const std::uint32_t hi = get_le32(p + 4);
    crc = t.edcSlice[7][lo & 0xFF] ^ t.edcSlice[6][(lo >> 8) & 0xFF] ^
          t.edcSlice[5][(lo >> 16) & 0xFF] ^ t.edcSlice[4][lo >> 24] ^ t.edcSlice[3][hi & 0xFF] ^
          t.edcSlice[2][(hi >> 8) & 0xFF] ^ t.edcSlice[1][(hi >> 16) & 0xFF] ^
          t.edcSlice[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n > 0) {
    crc = (crc >> 8) ^ t.edc[(crc ^ *p++) & 0xFF];
    --n;
  }
  return crc;
}

#if KWB_X86
// Folds 16-byte blocks four at a time, then one at a time, and finishes the last block and
// the tail through the table: the folded block is congruent to everything before it, so
// the CRC of its 16 bytes followed by the tail is the CRC of the whole range.
__attribute__((target("pclmul"))) std::uint32_t edc_update_clmul(const SectorTables& t,
                                                                 std::uint32_t crc,
                                                                 const std::uint8_t* p,
                                                                 std::size_t n) {
  if (n < 64) return edc_update_sliced(t, crc, p, n);
  const __m128i k512 =
      _mm_set_epi64x(static_cast<long long>(t.fold512[1]), static_cast<long long>(t.fold512[0]));
  const __m128i k128 =
      _mm_set_epi64x(static_cast<long long>(t.fold128[1]), static_cast<long long>(t.fold128[0]));
  __m128i x0 = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load16(p + 16);
  __m128i x2 = load16(p + 32);
  __m128i x3 = load16(p + 48);
  p += 64;
  n -= 64;
  while (n >= 64) {
    x0 = _mm_xor_si128(fold(x0, k512), load16(p));
    x1 = _mm_xor_si128(fold(x1, k512), load16(p + 16));
    x2 = _mm_xor_si128(fold(x2, k512), load16(p + 32));
    x3 = _mm_xor_si128(fold(x3, k512), load16(p + 48));
    p += 64;
    n -= 64;
  }
  __m128i x = _mm_xor_si128(fold(x0, k128), x1);
  x = _mm_xor_si128(fold(x, k128), x2);
  x = _mm_xor_si128(fold(x, k128), x3);
  while (n >= 16) {
    x = _mm_xor_si128(fold(x, k128), load16(p));
    p += 16;
    n -= 16;
  }
  alignas(16) std::uint8_t block[16];
  store16(block, x);
  return edc_update_sliced(t, edc_update_sliced(t, 0, block, 16), p, n);
}
#else
std::uint32_t edc_update_clmul(const SectorTables& t, std::uint32_t crc, const std::uint8_t* p,
                               std::size_t n) {
  return edc_update_sliced(t, crc, p, n);
}
#endif

// The product code on 16-bit words, both byte planes at once, as the code words are
// defined: P over the 43 columns of rows 0..23, Q over the 26 diagonals of rows 0..25.
void encode_ecc_words(const SectorTables& t, std::uint8_t* sector) {
  std::uint8_t* area = sector + kAreaStart;
  const auto step = [&t](std::uint32_t& a, std::uint32_t& s, const std::uint8_t* w) {
    const std::uint32_t word =
        static_cast<std::uint32_t>(w[0]) | (static_cast<std::uint32_t>(w[1]) << 8);
    a ^= word;
    s ^= word;
    a = t.multiply[a & 0xFF] | (t.multiply[a >> 8] << 8);
  };
  const auto finish = [&t](std::uint32_t a, std::uint32_t s, std::uint8_t* first,
                           std::uint8_t* second) {
    const std::uint32_t m = (t.multiply[a & 0xFF] | (t.multiply[a >> 8] << 8)) ^ s;
    const std::uint32_t p = t.divide[m & 0xFF] | (t.divide[m >> 8] << 8);
    const std::uint32_t q = p ^ s;
    first[0] = static_cast<std::uint8_t>(p);
    first[1] = static_cast<std::uint8_t>(p >> 8);
    second[0] = static_cast<std::uint8_t>(q);
    second[1] = static_cast<std::uint8_t>(q >> 8);
  };
  for (int c = 0; c < kColumns; ++c) {
    std::uint32_t a = 0;
    std::uint32_t s = 0;
    for (int r = 0; r < 24; ++r) step(a, s, area + r * kRowBytes + 2 * c);
    finish(a, s, sector + kPParity0 + 2 * c, sector + kPParity1 + 2 * c);
  }
  for (int d = 0; d < kRows; ++d) {
    std::uint32_t a = 0;
    std::uint32_t s = 0;
    std::size_t offset = kRowBytes * d;
    for (int i = 0; i < kColumns; ++i) {
      step(a, s, area + offset);
      offset += 88;
      if (offset >= kAreaBytes) offset -= kAreaBytes;
    }
    finish(a, s, sector + kQParity0 + 2 * d, sector + kQParity1 + 2 * d);
  }
}

#if KWB_X86
// The same code on vectors. P: the columns are the lanes, each row one load of 96 bytes
// (86 used). Q: diagonal d takes word i from row (d + i) mod 26, so the grid is transposed
// into `columns`, each column stored twice in a row, and the 26 diagonals read column i
// from position i mod 26. The division by alpha + 1 needs no table here.
void encode_ecc_sse2(const SectorTables&, std::uint8_t* sector) {
  const std::uint8_t* area = sector + kAreaStart;
  {
    __m128i a[6];
    __m128i s[6];
    for (int v = 0; v < 6; ++v) a[v] = s[v] = _mm_setzero_si128();
    for (int r = 0; r < 24; ++r) {
      const std::uint8_t* row = area + r * kRowBytes;
      for (int v = 0; v < 6; ++v) {
        const __m128i x = load16(row + 16 * v);
        a[v] = gf_times_alpha(_mm_xor_si128(a[v], x));
        s[v] = _mm_xor_si128(s[v], x);
      }
    }
    store_parity(a, s, 6, sector + kPParity0, sector + kPParity1, 16);
  }

  // columns[c] holds words: 0..25 rows 0..25 of column c, 26..51 the same again, then
  // spare lanes that the last vector of a diagonal read covers.
  alignas(16) std::uint8_t columns[kColumns][128];
  for (int cb = 0; cb < 6; ++cb) {
    for (int rb = 0; rb < 4; ++rb) {
      __m128i rows[8];
      __m128i cols[8];
      for (int k = 0; k < 8; ++k) {
        const int r = rb * 8 + k;
        rows[k] = r < kRows ? load16(area + r * kRowBytes + 16 * cb) : _mm_setzero_si128();
      }
      transpose8x8(rows, cols);
      for (int k = 0; k < 8; ++k) {
        const int c = cb * 8 + k;
        if (c >= kColumns) break;
        std::uint8_t* col = columns[c];
        if (rb < 3) {
          store16(col + 16 * rb, cols[k]);
        } else {
          const int pair = _mm_cvtsi128_si32(cols[k]);  // rows 24 and 25
          std::memcpy(col + 48, &pair, 4);
        }
        store16(col + 52 + 16 * rb, cols[k]);
      }
    }
  }
  __m128i a[4];
  __m128i s[4];
  for (int v = 0; v < 4; ++v) a[v] = s[v] = _mm_setzero_si128();
  for (int i = 0; i < kColumns; ++i) {
    const std::uint8_t* col = columns[i] + 2 * (i % kRows);
    for (int v = 0; v < 4; ++v) {
      const __m128i x = load16(col + 16 * v);
      a[v] = gf_times_alpha(_mm_xor_si128(a[v], x));
      s[v] = _mm_xor_si128(s[v], x);
    }
  }
  store_parity(a, s, 4, sector + kQParity0, sector + kQParity1, 4);
}
#else
void encode_ecc_sse2(const SectorTables& t, std::uint8_t* sector) { encode_ecc_words(t, sector); }
#endif

}  // namespace detail

std::uint32_t edc_update(const SectorTables& t, std::uint32_t crc, const std::uint8_t* data,
                         std::size_t length) {
  return detail::edc_update_by(t, t.edcPath, crc, data, length);
}

void put_edc(std::uint8_t* dest, std::uint32_t edc) {
  dest[0] = static_cast<std::uint8_t>(edc);
  dest[1] = static_cast<std::uint8_t>(edc >> 8);
  dest[2] = static_cast<std::uint8_t>(edc >> 16);
  dest[3] = static_cast<std::uint8_t>(edc >> 24);
}

void encode_ecc(const SectorTables& t, std::uint8_t* sector) {
  detail::encode_ecc_by(t, t.eccPath, sector);
}

void encode_ecc_form1(const SectorTables& t, std::uint8_t* sector) {
  std::uint8_t header[4];
  std::memcpy(header, sector + 12, 4);
  std::memset(sector + 12, 0, 4);
  encode_ecc(t, sector);
  std::memcpy(sector + 12, header, 4);
}

void put_sync(std::uint8_t* sector) {
  sector[0] = 0x00;
  std::memset(sector + 1, 0xFF, 10);
  sector[11] = 0x00;
}

bool put_lsn_header(std::uint8_t* sector, std::int32_t lsn, std::uint8_t mode) {
  if (lsn < 0) return false;
  int minute = lsn / kFramesPerMinute;
  if (minute > 80) return false;
  int second = (lsn / kFramesPerSecond) % kSecondsPerMinute + kPregapFrames / kFramesPerSecond;
  if (second >= kSecondsPerMinute) {
    second -= kSecondsPerMinute;
    ++minute;
  }
  put_sync(sector);
  sector[12] = to_bcd(minute);
  sector[13] = to_bcd(second);
  sector[14] = to_bcd(lsn % kFramesPerSecond);
  sector[15] = mode;
  return true;
}

bool put_frame_header(std::uint8_t* sector, std::int32_t frame, std::uint8_t mode) {
  if (frame < 0 || frame / kFramesPerMinute > 80) return false;
  put_sync(sector);
  sector[12] = to_bcd(frame / kFramesPerMinute);
  sector[13] = to_bcd((frame / kFramesPerSecond) % kSecondsPerMinute);
  sector[14] = to_bcd(frame % kFramesPerSecond);
  sector[15] = mode;
  return true;
}

void finish_mode1(const SectorTables& t, std::uint8_t* sector, bool noEcc) {
  // The sync never changes, so the sum starts behind it with the CRC of its 12 bytes.
  put_edc(sector + 2064, edc_update(t, kSyncEdc, sector + 12, 2052));
  std::memset(sector + 2068, 0, 8);
  if (!noEcc) encode_ecc(t, sector);
}

void finish_form1(const SectorTables& t, std::uint8_t* sector, bool noEcc) {
  put_edc(sector + 2072, edc_update(t, 0, sector + 16, 2056));
  if (!noEcc) encode_ecc_form1(t, sector);
}

void finish_form2(const SectorTables& t, std::uint8_t* sector) {
  put_edc(sector + 2348, edc_update(t, 0, sector + 16, 2332));
}

}  // namespace kwb
