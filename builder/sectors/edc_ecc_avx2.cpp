// The 32-byte vector paths: P and Q parity on AVX2, with and without the GFNI affine
// instruction, and the EDC folded with VPCLMULQDQ.
//
// The code words are worked in Horner form, one vector of code words at a time: for each
// symbol position A = (A XOR x) * alpha and S = S XOR x; at the end the first parity symbol
// is (A * alpha XOR S) / (alpha + 1) and the second the first XOR S. P: the 43 columns are
// the lanes (86 bytes of three vectors) and the 24 rows the positions. Q: the grid is
// transposed into columns, each stored twice in a row, so that the 26 diagonals (52 bytes
// of two vectors) read column i from word i mod 26 on.
#include <cstring>

#include "sectors/ecc_layout.h"
#include "sectors/edc_ecc.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KWB_X86 1
#else
#define KWB_X86 0
#endif

namespace kwb {

#if KWB_X86
namespace {

using namespace ecc_layout;

// Both instantiations carry both targets; the one without GFNI never issues its
// instruction, and only runs where AVX2 is present.
#define KWB_AVX2_TARGET __attribute__((target("avx2,gfni")))

// The field operations on 32 byte lanes. With `kGfni` every multiply by a constant is one
// affine transformation; without, alpha is a doubling with the reduction 0x1D where the top
// bit was set and alpha^230 two 16-entry table shuffles of the nibbles.
template <bool kGfni>
struct Field {
  __m256i alphaMatrix;
  __m256i divideMatrix;
  __m256i divideLow;
  __m256i divideHigh;
  __m256i nibbleMask;
  __m256i reduction;

  KWB_AVX2_TARGET explicit Field(const SectorTables& t)
      : alphaMatrix(_mm256_set1_epi64x(static_cast<long long>(t.alphaMatrix))),
        divideMatrix(_mm256_set1_epi64x(static_cast<long long>(t.divideMatrix))),
        divideLow(_mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(t.divideLow)))),
        divideHigh(_mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(t.divideHigh)))),
        nibbleMask(_mm256_set1_epi8(0x0F)),
        reduction(_mm256_set1_epi8(0x1D)) {}

  KWB_AVX2_TARGET __m256i times_alpha(__m256i x) const {
    if constexpr (kGfni) {
      return _mm256_gf2p8affine_epi64_epi8(x, alphaMatrix, 0);
    } else {
      const __m256i top = _mm256_cmpgt_epi8(_mm256_setzero_si256(), x);
      return _mm256_xor_si256(_mm256_add_epi8(x, x), _mm256_and_si256(top, reduction));
    }
  }

  KWB_AVX2_TARGET __m256i divide_by_alpha_plus_1(__m256i x) const {
    if constexpr (kGfni) {
      return _mm256_gf2p8affine_epi64_epi8(x, divideMatrix, 0);
    } else {
      const __m256i low = _mm256_and_si256(x, nibbleMask);
      const __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibbleMask);
      return _mm256_xor_si256(_mm256_shuffle_epi8(divideLow, low),
                              _mm256_shuffle_epi8(divideHigh, high));
    }
  }
};

KWB_AVX2_TARGET inline __m256i load32(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

KWB_AVX2_TARGET inline void store32(std::uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

KWB_AVX2_TARGET inline void store16(std::uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Final step of `vectors` vectors of code words into `first` and `second`. Whole vectors
// are stored, `first` before `second`, so the spare lanes of `first` land in `second` and
// are overwritten there; the spare lanes of `second` land in the next area, which is
// written later. Only the last vector of `second` is cut to `lastBytes`, for the end of the
// sector.
template <bool kGfni, int kVectors>
KWB_AVX2_TARGET inline void store_parity(const Field<kGfni>& f, const __m256i* acc,
                                         const __m256i* sum, std::uint8_t* first,
                                         std::uint8_t* second, int lastBytes) {
  __m256i p[kVectors];
  for (int v = 0; v < kVectors; ++v) {
    p[v] = f.divide_by_alpha_plus_1(_mm256_xor_si256(f.times_alpha(acc[v]), sum[v]));
    store32(first + 32 * v, p[v]);
  }
  for (int v = 0; v < kVectors - 1; ++v) store32(second + 32 * v, _mm256_xor_si256(p[v], sum[v]));
  alignas(32) std::uint8_t last[32];
  store32(last, _mm256_xor_si256(p[kVectors - 1], sum[kVectors - 1]));
  std::memcpy(second + 32 * (kVectors - 1), last, static_cast<std::size_t>(lastBytes));
}

// Eight rows of sixteen words, transposed within each 128-bit half: half h of out[c] holds
// word 8h + c of rows 0..7.
KWB_AVX2_TARGET inline void transpose8x8x2(const __m256i in[8], __m256i out[8]) {
  const __m256i t0 = _mm256_unpacklo_epi16(in[0], in[1]);
  const __m256i t1 = _mm256_unpackhi_epi16(in[0], in[1]);
  const __m256i t2 = _mm256_unpacklo_epi16(in[2], in[3]);
  const __m256i t3 = _mm256_unpackhi_epi16(in[2], in[3]);
  const __m256i t4 = _mm256_unpacklo_epi16(in[4], in[5]);
  const __m256i t5 = _mm256_unpackhi_epi16(in[4], in[5]);
  const __m256i t6 = _mm256_unpacklo_epi16(in[6], in[7]);
  const __m256i t7 = _mm256_unpackhi_epi16(in[6], in[7]);
  const __m256i u0 = _mm256_unpacklo_epi32(t0, t2);
  const __m256i u1 = _mm256_unpackhi_epi32(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi32(t1, t3);
  const __m256i u3 = _mm256_unpackhi_epi32(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi32(t4, t6);
  const __m256i u5 = _mm256_unpackhi_epi32(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi32(t5, t7);
  const __m256i u7 = _mm256_unpackhi_epi32(t5, t7);
  out[0] = _mm256_unpacklo_epi64(u0, u4);
  out[1] = _mm256_unpackhi_epi64(u0, u4);
  out[2] = _mm256_unpacklo_epi64(u1, u5);
  out[3] = _mm256_unpackhi_epi64(u1, u5);
  out[4] = _mm256_unpacklo_epi64(u2, u6);
  out[5] = _mm256_unpackhi_epi64(u2, u6);
  out[6] = _mm256_unpacklo_epi64(u3, u7);
  out[7] = _mm256_unpackhi_epi64(u3, u7);
}

// One column's eight words of rows 8 * rowBlock.. (rows 24 and 25 only in the last block)
// into both copies of the column.
KWB_AVX2_TARGET inline void put_column_part(std::uint8_t* col, int rowBlock, __m128i words) {
  if (rowBlock < 3) {
    store16(col + 16 * rowBlock, words);
  } else {
    const int pair = _mm_cvtsi128_si32(words);  // rows 24 and 25
    std::memcpy(col + 48, &pair, 4);
  }
  store16(col + 52 + 16 * rowBlock, words);
}

template <bool kGfni>
KWB_AVX2_TARGET void encode(const SectorTables& t, std::uint8_t* sector) {
  const Field<kGfni> f(t);
  const std::uint8_t* area = sector + kAreaStart;
  {
    __m256i a[3];
    __m256i s[3];
    for (int v = 0; v < 3; ++v) a[v] = s[v] = _mm256_setzero_si256();
    for (int r = 0; r < 24; ++r) {
      const std::uint8_t* row = area + r * kRowBytes;
      for (int v = 0; v < 3; ++v) {
        const __m256i x = load32(row + 32 * v);
        a[v] = f.times_alpha(_mm256_xor_si256(a[v], x));
        s[v] = _mm256_xor_si256(s[v], x);
      }
    }
    store_parity<kGfni, 3>(f, a, s, sector + kPParity0, sector + kPParity1,
                           static_cast<int>(2 * kColumns - 64));
  }

  // columns[c] holds words: 0..25 rows 0..25 of column c, 26..51 the same again, then
  // spare lanes that the last vector of a diagonal read covers.
  alignas(32) std::uint8_t columns[kColumns][128];
  for (int pair = 0; pair < 3; ++pair) {
    for (int rb = 0; rb < 4; ++rb) {
      __m256i rows[8];
      __m256i cols[8];
      for (int k = 0; k < 8; ++k) {
        const int r = rb * 8 + k;
        rows[k] = r < kRows ? load32(area + r * kRowBytes + 32 * pair) : _mm256_setzero_si256();
      }
      transpose8x8x2(rows, cols);
      for (int k = 0; k < 8; ++k) {
        const int c = pair * 16 + k;
        put_column_part(columns[c], rb, _mm256_castsi256_si128(cols[k]));
        if (c + 8 < kColumns)
          put_column_part(columns[c + 8], rb, _mm256_extracti128_si256(cols[k], 1));
      }
    }
  }
  __m256i a[2];
  __m256i s[2];
  for (int v = 0; v < 2; ++v) a[v] = s[v] = _mm256_setzero_si256();
  for (int i = 0; i < kColumns; ++i) {
    const std::uint8_t* col = columns[i] + 2 * (i % kRows);
    for (int v = 0; v < 2; ++v) {
      const __m256i x = load32(col + 32 * v);
      a[v] = f.times_alpha(_mm256_xor_si256(a[v], x));
      s[v] = _mm256_xor_si256(s[v], x);
    }
  }
  store_parity<kGfni, 2>(f, a, s, sector + kQParity0, sector + kQParity1,
                         static_cast<int>(2 * kRows - 32));
}

#undef KWB_AVX2_TARGET

#define KWB_VCLMUL_TARGET __attribute__((target("avx2,pclmul,vpclmulqdq")))

KWB_VCLMUL_TARGET inline __m256i fold256(__m256i x, __m256i k) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00),
                          _mm256_clmulepi64_epi128(x, k, 0x11));
}

KWB_VCLMUL_TARGET inline __m256i fold_constants(const std::uint64_t* k) {
  return _mm256_set_epi64x(static_cast<long long>(k[1]), static_cast<long long>(k[0]),
                           static_cast<long long>(k[1]), static_cast<long long>(k[0]));
}

// Four 32-byte blocks folded at a time over 1024 bits, then into one another over 256 bits
// and the two halves of the last over 128 bits; that block is congruent to everything
// before it, so its CRC continued over the rest (by the 16-byte path) is the whole CRC.
KWB_VCLMUL_TARGET std::uint32_t edc_vclmul(const SectorTables& t, std::uint32_t crc,
                                           const std::uint8_t* p, std::size_t n) {
  if (n < 256) return detail::edc_update_clmul(t, crc, p, n);
  const __m256i k1024 = fold_constants(t.fold1024);
  const __m256i k256 = fold_constants(t.fold256);
  const __m256i start = _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(crc));
  __m256i y0 = _mm256_xor_si256(load32(p), start);
  __m256i y1 = load32(p + 32);
  __m256i y2 = load32(p + 64);
  __m256i y3 = load32(p + 96);
  p += 128;
  n -= 128;
  while (n >= 128) {
    y0 = _mm256_xor_si256(fold256(y0, k1024), load32(p));
    y1 = _mm256_xor_si256(fold256(y1, k1024), load32(p + 32));
    y2 = _mm256_xor_si256(fold256(y2, k1024), load32(p + 64));
    y3 = _mm256_xor_si256(fold256(y3, k1024), load32(p + 96));
    p += 128;
    n -= 128;
  }
  __m256i y = _mm256_xor_si256(fold256(y0, k256), y1);
  y = _mm256_xor_si256(fold256(y, k256), y2);
  y = _mm256_xor_si256(fold256(y, k256), y3);
  const __m128i k128 =
      _mm_set_epi64x(static_cast<long long>(t.fold128[1]), static_cast<long long>(t.fold128[0]));
  const __m128i low = _mm256_castsi256_si128(y);
  const __m128i x = _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(low, k128, 0x00), _mm_clmulepi64_si128(low, k128, 0x11)),
      _mm256_extracti128_si256(y, 1));
  alignas(16) std::uint8_t block[16];
  store16(block, x);
  return detail::edc_update_clmul(t, detail::edc_update_sliced(t, 0, block, 16), p, n);
}

#undef KWB_VCLMUL_TARGET

}  // namespace
#endif

namespace detail {

#if KWB_X86
std::uint32_t edc_update_vclmul(const SectorTables& t, std::uint32_t crc, const std::uint8_t* p,
                                std::size_t n) {
  return edc_vclmul(t, crc, p, n);
}
void encode_ecc_avx2(const SectorTables& t, std::uint8_t* sector) { encode<false>(t, sector); }
void encode_ecc_avx2_gfni(const SectorTables& t, std::uint8_t* sector) { encode<true>(t, sector); }
#else
std::uint32_t edc_update_vclmul(const SectorTables& t, std::uint32_t crc, const std::uint8_t* p,
                                std::size_t n) {
  return edc_update_sliced(t, crc, p, n);
}
void encode_ecc_avx2(const SectorTables& t, std::uint8_t* sector) { encode_ecc_words(t, sector); }
void encode_ecc_avx2_gfni(const SectorTables& t, std::uint8_t* sector) {
  encode_ecc_words(t, sector);
}
#endif

}  // namespace detail
}  // namespace kwb
