/*
 * Computes the EDC and the P and Q parity of CD-ROM sectors in two separate ways and builds whole
 * sectors from the first. In `ref`, the parity of each code word is solved from its two check
 * equations with GF(2^8) arithmetic done bit by bit, and the sector builders place header, body,
 * EDC and parity in the order each mode needs. In `plain`, 256-entry tables replace the bit loops.
 * Both write P before Q, because the Q words run through the P parity. Apart from the constant
 * tables of `plain`, no state is kept between calls.
 */
#include "sectors/sector_reference.h"

#include <cstring>

namespace ref {
namespace {

constexpr std::size_t kArea = 12;  // the product code's words start at byte 12
constexpr int kWords = 1118;       // 26 rows of 43 words

// The two bytes of a word belong to separate codes, plane 0 and plane 1. Word 1032 in plane 0 is
// byte 12 + 2064 = 2076, the first P parity byte; word 1118 gives 2248, the first Q parity byte.
std::uint8_t& byte_of_word(std::uint8_t* sector, int word, int plane) {
  return sector[kArea + 2 * word + plane];
}

// The P code word of column c and the Q code word of diagonal d, as word numbers:
// P: 24 data words 43n + c, parity at rows 24 and 25.
// Q: 43 data words (44m + 43d) mod 1118, parity at 1118 + d and 1144 + d.
void p_words(int c, int* words) {
  // Column 1 takes words 1, 44, 87 and so on up to 1076.
  for (int n = 0; n < 26; ++n) words[n] = 43 * n + c;
}
void q_words(int d, int* words) {
  // The diagonal wraps at the end of the P rows: for d = 0, m = 25 gives word 1100 and m = 26
  // gives 1144 - 1118 = 26.
  for (int m = 0; m < 43; ++m) words[m] = (44 * m + 43 * d) % kWords;
  words[43] = kWords + d;
  words[44] = kWords + 26 + d;
}

// Sets the two parity symbols of a code word of `len` symbols so that both syndromes
//   sum v_k = 0   and   sum v_k * alpha^(len - 1 - k) = 0
// hold: p0 + p1 = s and p0 * alpha + p1 = t give p0 = (s + t) / (alpha + 1).
void solve(std::uint8_t* sector, const int* words, int len, int plane) {
  std::uint8_t s = 0;
  std::uint8_t t = 0;
  for (int k = 0; k < len - 2; ++k) {
    const std::uint8_t v = byte_of_word(sector, words[k], plane);
    s ^= v;
    t ^= gf_mul(v, gf_pow(2, len - 1 - k));
  }
  // Addition in the field is XOR, so alpha + 1 is 2 ^ 1 = 3.
  const std::uint8_t p0 = gf_mul(static_cast<std::uint8_t>(s ^ t), gf_inv(3));
  byte_of_word(sector, words[len - 2], plane) = p0;
  byte_of_word(sector, words[len - 1], plane) = static_cast<std::uint8_t>(s ^ p0);
}

bool syndromes_zero(const std::uint8_t* sector, const int* words, int len, int plane) {
  std::uint8_t s0 = 0;
  std::uint8_t s1 = 0;
  for (int k = 0; k < len; ++k) {
    const std::uint8_t v = sector[kArea + 2 * words[k] + plane];
    s0 ^= v;
    s1 ^= gf_mul(v, gf_pow(2, len - 1 - k));
  }
  return s0 == 0 && s1 == 0;
}

// Holds for 0..99 only: 59 becomes 0x59.
std::uint8_t bcd(long v) { return static_cast<std::uint8_t>((v / 10) * 16 + v % 10); }

void sync(std::uint8_t* s) {
  s[0] = 0;
  for (int i = 1; i <= 10; ++i) s[i] = 0xFF;
  s[11] = 0;
}

void put_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::uint64_t edc_polynomial() {
  const std::uint64_t a = (1u << 16) | (1u << 15) | (1u << 2) | 1u;
  const std::uint64_t b = (1u << 16) | (1u << 2) | (1u << 1) | 1u;
  std::uint64_t product = 0;
  for (int i = 0; i < 17; ++i) {
    // Multiplication without carries: each set bit of b adds a shifted copy of a by XOR, so equal
    // powers cancel in pairs.
    if (b & (1ull << i)) product ^= a << i;
  }
  return product;
}

std::uint32_t edc_polynomial_reflected() {
  const std::uint64_t p = edc_polynomial();
  std::uint32_t r = 0;
  // Stops at bit 31, which drops the x^32 term; the shift register implies it. The result is
  // 0xD8018001, the constant the `plain` tables use.
  for (int i = 0; i < 32; ++i) {
    if (p & (1ull << i)) r |= 1u << (31 - i);
  }
  return r;
}

std::uint32_t edc(const std::uint8_t* data, std::size_t n, std::uint32_t crc) {
  const std::uint32_t poly = edc_polynomial_reflected();
  for (std::size_t i = 0; i < n; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      const std::uint32_t in = (data[i] >> bit) & 1u;
      const std::uint32_t out = (crc ^ in) & 1u;
      crc >>= 1;
      // The polynomial is applied when the bit shifted out differs from the data bit.
      if (out) crc ^= poly;
    }
  }
  return crc;
}

std::uint8_t gf_mul(std::uint8_t a, std::uint8_t b) {
  unsigned r = 0;
  unsigned x = a;
  for (int i = 0; i < 8; ++i) {
    if (b & (1u << i)) r ^= x;
    x <<= 1;
    // Reducing after each doubling keeps x within a byte: 0x80 doubled is 0x100, which becomes
    // 0x1D.
    if (x & 0x100u) x ^= 0x11Du;
  }
  return static_cast<std::uint8_t>(r);
}

std::uint8_t gf_pow(std::uint8_t a, int n) {
  std::uint8_t r = 1;
  for (int i = 0; i < n; ++i) r = gf_mul(r, a);
  return r;
}

// Every nonzero element satisfies a^255 = 1, so a^254 is its inverse.
std::uint8_t gf_inv(std::uint8_t a) { return gf_pow(a, 254); }

void ecc(std::uint8_t* sector) {
  int words[45];
  for (int plane = 0; plane < 2; ++plane) {
    for (int c = 0; c < 43; ++c) {
      p_words(c, words);
      solve(sector, words, 26, plane);
    }
  }
  // Must follow the P loop over both planes: the diagonals read words 1032..1117, which hold the P
  // parity.
  for (int plane = 0; plane < 2; ++plane) {
    for (int d = 0; d < 26; ++d) {
      q_words(d, words);
      solve(sector, words, 45, plane);
    }
  }
}

bool ecc_valid(const std::uint8_t* sector) {
  int words[45];
  for (int plane = 0; plane < 2; ++plane) {
    for (int c = 0; c < 43; ++c) {
      p_words(c, words);
      if (!syndromes_zero(sector, words, 26, plane)) return false;
    }
    for (int d = 0; d < 26; ++d) {
      q_words(d, words);
      if (!syndromes_zero(sector, words, 45, plane)) return false;
    }
  }
  return true;
}

bool ecc_valid_form1(const std::uint8_t* sector) {
  std::uint8_t copy[2352];
  // Works on a copy, so the caller's sector keeps its header.
  std::memcpy(copy, sector, sizeof copy);
  std::memset(copy + 12, 0, 4);
  return ecc_valid(copy);
}

void header(std::uint8_t* s, long lsn, std::uint8_t mode) {
  sync(s);
  // `lsn` may go down to -150, which is address 00:00:00. LSN 16 is frame 166, so 00:02:16.
  const long frames = lsn + 150;
  s[12] = bcd(frames / (75 * 60));
  s[13] = bcd(frames / 75 % 60);
  s[14] = bcd(frames % 75);
  s[15] = mode;
}

std::vector<std::uint8_t> mode1_sector(long lsn, const std::uint8_t* data, bool withEcc) {
  std::vector<std::uint8_t> s(2352, 0);
  header(s.data(), lsn, 1);
  std::memcpy(s.data() + 16, data, 2048);
  // Covers sync and header as well, so header() has to run first.
  put_le32(s.data() + 2064, edc(s.data(), 2064));
  if (withEcc) ecc(s.data());
  return s;
}

std::vector<std::uint8_t> form1_sector_from_body(long lsn, const std::uint8_t* body, bool withEcc) {
  std::vector<std::uint8_t> s(2352, 0);
  std::memcpy(s.data() + 16, body, 2056);
  put_le32(s.data() + 2072, edc(s.data() + 16, 2056));
  if (withEcc) ecc(s.data());  // with the header still zero
  header(s.data(), lsn, 2);
  return s;
}

std::vector<std::uint8_t> form2_sector_from_body(long lsn, const std::uint8_t* body,
                                                 std::size_t bodyBytes) {
  std::vector<std::uint8_t> s(2352, 0);
  header(s.data(), lsn, 2);
  // `bodyBytes` may be at most 2332, or the body would run into the EDC. The EDC covers all 2332
  // bytes, including any left zero.
  std::memcpy(s.data() + 16, body, bodyBytes);
  put_le32(s.data() + 2348, edc(s.data() + 16, 2332));
  return s;
}

std::vector<std::uint8_t> form1_sector(long lsn, const std::uint8_t* subheader,
                                       const std::uint8_t* data, bool withEcc) {
  std::uint8_t body[2056];
  std::memcpy(body, subheader, 4);
  std::memcpy(body + 4, subheader, 4);
  std::memcpy(body + 8, data, 2048);
  return form1_sector_from_body(lsn, body, withEcc);
}

std::vector<std::uint8_t> form2_sector(long lsn, const std::uint8_t* subheader,
                                       const std::uint8_t* data, std::size_t dataBytes) {
  std::uint8_t body[2332] = {};
  std::memcpy(body, subheader, 4);
  std::memcpy(body + 4, subheader, 4);
  std::memcpy(body + 8, data, dataBytes);
  return form2_sector_from_body(lsn, body, 8 + dataBytes);
}

}  // namespace ref

namespace plain {
namespace {

struct Tables {
  std::uint32_t crc[256];
  std::uint8_t forward[256];   // i * alpha
  std::uint8_t backward[256];  // i / (alpha + 1)
  Tables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1u) ? 0xD8018001u : 0u);
      crc[i] = c;
      const std::uint32_t f = (i << 1) ^ ((i & 0x80u) ? 0x11Du : 0u);
      forward[i] = static_cast<std::uint8_t>(f);
      // i ^ f is i times 3, so this stores the quotient at the product. Multiplying by 3 maps the
      // 256 values one to one, so every entry gets set.
      backward[i ^ f] = static_cast<std::uint8_t>(i);
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

void parity(const Tables& t, std::uint8_t* area, int majorCount, int minorCount, int majorMult,
            int minorInc, std::uint8_t* out) {
  const int size = majorCount * minorCount;
  for (int major = 0; major < majorCount; ++major) {
    // The low bit of `major` picks the plane and the rest the word. For Q, major 3 starts at 86 +
    // 1 = 87, the second byte of word 43.
    int index = (major >> 1) * majorMult + (major & 1);
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    for (int minor = 0; minor < minorCount; ++minor) {
      const std::uint8_t v = area[index];
      index += minorInc;
      if (index >= size) index -= size;
      a ^= v;
      b ^= v;
      // Doubling after each symbol builds the weighted sum step by step, so the first symbol ends
      // with the highest power of alpha.
      a = t.forward[a];
    }
    // The loop leaves the last data symbol with weight alpha, but it needs alpha^2 ahead of two
    // parity symbols; hence one more doubling before the division by alpha + 1.
    a = t.backward[t.forward[a] ^ b];
    out[major] = a;
    out[major + majorCount] = static_cast<std::uint8_t>(a ^ b);
  }
}

}  // namespace

std::uint32_t edc(const std::uint8_t* data, std::size_t n, std::uint32_t crc) {
  const Tables& t = tables();
  for (std::size_t i = 0; i < n; ++i) crc = (crc >> 8) ^ t.crc[(crc ^ data[i]) & 0xFF];
  return crc;
}

void ecc(std::uint8_t* sector) {
  const Tables& t = tables();
  parity(t, sector + 12, 86, 24, 2, 86, sector + 2076);
  // Q covers 52 * 43 = 2236 bytes, which includes the P parity written by the call before.
  parity(t, sector + 12, 52, 43, 86, 88, sector + 2248);
}

}  // namespace plain
