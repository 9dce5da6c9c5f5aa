/*
 * Compares the sector EDC, the P and Q parity and the header writers with the slow reference
 * functions in `ref`, and the `plain` versions with them too. One set of tables is built on first
 * use and shared; tests that need another path work on a copy with the path fields changed. The
 * path tests ask which paths the processor can run and drive each of them over the same kind of
 * input, so coverage depends on the machine. Random input comes from fixed seeds, so a failing
 * case comes back on the next run.
 */
#include "sectors/edc_ecc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "sectors/sector_reference.h"

namespace kwb {
namespace {

const SectorTables& tables() {
  // Built once, at the first call, and constant from then on; callers that want other paths must
  // copy it.
  static const SectorTables t = [] {
    SectorTables s;
    init_sector_tables(s);
    return s;
  }();
  return t;
}

// The tables with only the portable paths switched on.
const SectorTables& portable_tables() {
  static const SectorTables t = [] {
    // Only the two path fields differ from the shared tables; the table contents are the same, so
    // a difference in results comes from the path taken.
    SectorTables s = tables();
    s.edcPath = EdcPath::kSliced;
    s.eccPath = EccPath::kWords;
    return s;
  }();
  return t;
}

const char* path_name(EccPath path) {
  switch (path) {
    case EccPath::kWords:
      return "words";
    case EccPath::kSse2:
      return "sse2";
    case EccPath::kAvx2:
      return "avx2";
    case EccPath::kAvx2Gfni:
      return "avx2+gfni";
  }
  // Reached only by a value outside the four enumerators; the switch has no default, so a compiler
  // can warn when a new path lacks a name.
  return "?";
}

// Every ECC path this processor can run, the portable one first.
std::vector<EccPath> available_paths() {
  std::vector<EccPath> paths;
  // The enumerators are taken as running from 0 without gaps, slowest first: the test of the
  // chosen path reads `back()` of this list as the fastest.
  for (int i = 0; i < kEccPathCount; ++i) {
    const EccPath path = static_cast<EccPath>(i);
    if (detail::have_ecc_path(path)) {
      paths.push_back(path);
    } else {
      // A path that cannot run is reported rather than failed, so that a pass on this machine is
      // not taken as covering it.
      std::fprintf(stderr, "note: ECC path %s is not available here\n", path_name(path));
    }
  }
  return paths;
}

// The tables with `path` forced for the ECC (and the EDC path of `portableEdc`).
SectorTables tables_with(EccPath path, bool portableEdc) {
  SectorTables t = tables();
  t.eccPath = path;
  if (portableEdc) t.edcPath = EdcPath::kSliced;
  return t;
}

std::vector<std::uint8_t> random_bytes(std::mt19937& rng, std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

constexpr std::uint8_t kSync[12] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

TEST(EdcTest, PolynomialAndTableAreTheReflectedCrcOfTheProduct) {
  EXPECT_EQ(ref::edc_polynomial(), 0x18001801Bull);
  EXPECT_EQ(ref::edc_polynomial_reflected(), kEdcPolynomial);
  const SectorTables& t = tables();
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t byte = static_cast<std::uint8_t>(i);
    // Entry i of a bytewise CRC table is the CRC of the single byte i, so the bitwise reference
    // yields each entry directly.
    ASSERT_EQ(t.edc[i], ref::edc(&byte, 1)) << "entry " << i;
    ASSERT_EQ(t.edcSlice[0][i], t.edc[i]);
  }
}

TEST(EdcTest, SyncBytesGiveTheMode1StartValue) {
  EXPECT_EQ(ref::edc(kSync, 12), 0xDF1DFF92u);
  EXPECT_EQ(kSyncEdc, 0xDF1DFF92u);
  EXPECT_EQ(edc_update(tables(), 0, kSync, 12), kSyncEdc);
  EXPECT_EQ(edc_update(portable_tables(), 0, kSync, 12), kSyncEdc);
}

TEST(EdcTest, EveryPathAgreesWithTheBitwiseCrc) {
  std::mt19937 rng(1234);
  // The lengths sit on both sides of the block sizes at which the folding paths change course. The
  // 32-byte path hands anything under 256 to the 16-byte one. At 383 it loads 128 bytes, folds in
  // 128 more and leaves 127 for the tail; at 384 it folds twice and leaves none. 2064, 2056 and
  // 2332 are the byte counts the EDC covers in mode 1, form 1 and form 2.
  const std::size_t lengths[] = {0,   1,   3,   4,    7,    8,    15,   16,   17,   63,
                                 64,  65,  79,  127,  128,  129,  255,  256,  257,  383,
                                 384, 400, 511, 1000, 2052, 2056, 2064, 2332, 2333, 4099};
  std::vector<EdcPath> paths;
  for (int i = 0; i < kEdcPathCount; ++i) {
    if (detail::have_edc_path(static_cast<EdcPath>(i))) {
      paths.push_back(static_cast<EdcPath>(i));
    } else {
      std::fprintf(stderr, "note: EDC path %d is not available here\n", i);
    }
  }
  // The tables must have picked the last available path, which relies on the enumerators being
  // ordered from slow to fast.
  EXPECT_EQ(tables().edcPath, paths.back());
  for (std::size_t n : lengths) {
    for (int round = 0; round < 3; ++round) {
      // One byte more than needed, so that the round starting at offset 1 still has n bytes to
      // read.
      const std::vector<std::uint8_t> data = random_bytes(rng, n + 1);
      // A non-zero start checks that a running CRC is carried into the first block, as when a
      // sector is summed in pieces.
      const std::uint32_t start = round == 0 ? 0u : static_cast<std::uint32_t>(rng());
      // Misaligned by one byte in the last round.
      const std::uint8_t* p = data.data() + (round == 2 ? 1 : 0);
      const std::uint32_t expected = ref::edc(p, n, start);
      for (EdcPath path : paths) {
        EXPECT_EQ(detail::edc_update_by(tables(), path, start, p, n), expected)
            << "n=" << n << " path " << static_cast<int>(path);
      }
      // `plain::edc` is not among the numbered paths, so the loop above does not reach it.
      EXPECT_EQ(plain::edc(p, n, start), expected) << "n=" << n;
    }
  }
}

TEST(GaloisTablesTest, MultiplyAndDivideByDefinition) {
  const SectorTables& t = tables();
  EXPECT_EQ(ref::gf_pow(2, 230), ref::gf_inv(3));  // alpha^230 = 1 / (alpha + 1)
  EXPECT_EQ(t.multiply[0], 0u);
  EXPECT_EQ(t.divide[0], 0u);
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t v = static_cast<std::uint8_t>(i);
    ASSERT_EQ(t.multiply[i], ref::gf_mul(v, 2)) << i;
    ASSERT_EQ(t.divide[i], ref::gf_mul(v, ref::gf_pow(2, 230))) << i;
    // Multiplying back by alpha + 1 = 3 must restore the value. For i = 1 the quotient is 0xF4:
    // doubled it is 0x1E8, reduced by 0x11D it is 0xF5, and XOR 0xF4 gives 1.
    ASSERT_EQ(ref::gf_mul(static_cast<std::uint8_t>(t.divide[i]), 3), v) << i;
  }
}

// Runs `encode` on a random sector inside a guarded buffer and checks that it writes the
// reference parity and touches nothing else.
template <typename Encode>
void expect_parity_like_reference(std::mt19937& rng, Encode encode, const char* name) {
  // The 64 random bytes on each side are guards. The vector paths store whole vectors that overlap
  // the next area, so a store running past the sector would change them and fail the comparison of
  // the whole buffer.
  std::vector<std::uint8_t> buffer = random_bytes(rng, 64 + 2352 + 64);
  std::uint8_t* sector = buffer.data() + 64;
  std::vector<std::uint8_t> expected = buffer;
  ref::ecc(expected.data() + 64);
  encode(sector);
  ASSERT_EQ(buffer, expected) << name;
  ASSERT_TRUE(ref::ecc_valid(sector)) << name;
}

TEST(EccTest, EveryPathAgreesWithTheCodeWordEquations) {
  std::mt19937 rng(99);
  const std::vector<EccPath> paths = available_paths();
  for (int round = 0; round < 12; ++round) {
    // The generator is passed by reference, so each path gets a sector of its own in every round.
    for (EccPath path : paths) {
      expect_parity_like_reference(
          rng, [path](std::uint8_t* s) { detail::encode_ecc_by(tables(), path, s); },
          path_name(path));
    }
    expect_parity_like_reference(
        rng, [](std::uint8_t* s) { plain::ecc(s); }, "plain");
  }
}

TEST(EccTest, TheFastestAvailablePathIsChosen) {
  EXPECT_EQ(tables().eccPath, available_paths().back());
  EXPECT_TRUE(detail::have_ecc_path(EccPath::kWords));
  EXPECT_EQ(portable_tables().eccPath, EccPath::kWords);
}

TEST(EccTest, ExtremeSymbolValuesOnEveryPath) {
  // All bytes 0xFF, 0x80 and 0x01 reach the reduction of every multiply in every lane.
  for (std::uint8_t fill : {std::uint8_t{0xFF}, std::uint8_t{0x80}, std::uint8_t{0x01}}) {
    // The fill covers the parity bytes as well, so a path that XORed into the old parity instead
    // of replacing it would differ.
    std::vector<std::uint8_t> expected(2352, fill);
    ref::ecc(expected.data());
    for (EccPath path : available_paths()) {
      std::vector<std::uint8_t> s(2352, fill);
      detail::encode_ecc_by(tables(), path, s.data());
      EXPECT_EQ(s, expected) << path_name(path) << " fill " << int{fill};
    }
  }
}

// Whole sectors of every kind, with and without parity, through each ECC path and each EDC
// path, against the reference encoder.
TEST(EccTest, EverySectorKindOnEveryPathMatchesTheReference) {
  std::mt19937 rng(2024);
  for (EccPath path : available_paths()) {
    for (bool portableEdc : {false, true}) {
      const SectorTables t = tables_with(path, portableEdc);
      for (int round = 0; round < 4; ++round) {
        // Keeps the address below LSN 364350, up to which the header test finds the reference
        // header and `put_lsn_header` in agreement.
        const std::int32_t lsn = static_cast<std::int32_t>(rng() % 360000);
        const std::vector<std::uint8_t> data = random_bytes(rng, 2324);
        const std::uint8_t form1Sub[4] = {1, 2, 0x08, 0};
        const std::uint8_t form2Sub[4] = {1, 2, 0x22, 0x0F};
        for (bool withEcc : {true, false}) {
          std::vector<std::uint8_t> s(2352, 0);
          ASSERT_TRUE(put_lsn_header(s.data(), lsn, 1));
          std::memcpy(s.data() + 16, data.data(), 2048);
          // The last argument says to leave the parity out, hence the negation; the bytes then
          // stay as the zeroed buffer had them.
          finish_mode1(t, s.data(), !withEcc);
          EXPECT_EQ(s, ref::mode1_sector(lsn, data.data(), withEcc))
              << "mode 1 " << path_name(path) << " lsn " << lsn;

          // Clears the mode 1 sector first, since its parity would otherwise remain in the form 1
          // sector made without ECC.
          std::fill(s.begin(), s.end(), std::uint8_t{0});
          ASSERT_TRUE(put_lsn_header(s.data(), lsn, 2));
          std::memcpy(s.data() + 16, form1Sub, 4);
          std::memcpy(s.data() + 20, form1Sub, 4);
          std::memcpy(s.data() + 24, data.data(), 2048);
          finish_form1(t, s.data(), !withEcc);
          EXPECT_EQ(s, ref::form1_sector(lsn, form1Sub, data.data(), withEcc))
              << "form 1 " << path_name(path) << " lsn " << lsn;
        }
        // Form 2 stands outside the `withEcc` loop because `finish_form2` takes no such choice.
        std::vector<std::uint8_t> s(2352, 0);
        ASSERT_TRUE(put_lsn_header(s.data(), lsn, 2));
        std::memcpy(s.data() + 16, form2Sub, 4);
        std::memcpy(s.data() + 20, form2Sub, 4);
        std::memcpy(s.data() + 24, data.data(), 2324);
        finish_form2(t, s.data());
        EXPECT_EQ(s, ref::form2_sector(lsn, form2Sub, data.data(), 2324))
            << "form 2 " << path_name(path) << " lsn " << lsn;
      }
    }
  }
}

TEST(EccTest, SingleSymbolsReachTheirCodeWords) {
  // One non-zero byte at a time exercises each position's path through P and Q, including
  // the P parity rows that Q covers.
  const std::size_t positions[] = {12, 13, 14, 15, 16, 97, 1000, 2063, 2064, 2074, 2075};
  // The area starts at byte 12 with rows of 86 bytes. Byte 97 is offset 85, the high byte of the
  // last column in row 0; byte 1000 is offset 988 = 11 * 86 + 42, the low byte of column 21 in row
  // 11. Bytes 2074 and 2075 are the last word ahead of the P parity.
  for (std::size_t pos : positions) {
    std::vector<std::uint8_t> a(2352, 0);
    a[pos] = 0xA5;
    std::vector<std::uint8_t> expected = a;
    ref::ecc(expected.data());
    for (EccPath path : available_paths()) {
      std::vector<std::uint8_t> b = a;
      detail::encode_ecc_by(tables(), path, b.data());
      EXPECT_EQ(b, expected) << path_name(path) << ", byte " << pos;
    }
  }
}

TEST(EccTest, AllZeroMode1SectorMatchesTheReference) {
  const std::uint8_t zeros[2048] = {};
  const std::vector<std::uint8_t> expected = ref::mode1_sector(0, zeros, true);
  ASSERT_TRUE(ref::ecc_valid(expected.data()));
  // Runs once with the paths chosen for this processor and once with the portable ones.
  for (const SectorTables* t : {&tables(), &portable_tables()}) {
    std::vector<std::uint8_t> s(2352, 0);
    ASSERT_TRUE(put_lsn_header(s.data(), 0, 1));
    finish_mode1(*t, s.data(), false);
    EXPECT_EQ(s, expected);
  }
  // Nothing at all (no sync either) gives zero parity and a zero EDC.
  std::vector<std::uint8_t> empty(2352, 0);
  // Holds only because the CRC starts from 0 with no final inversion and the parity is linear:
  // zero in gives zero out.
  finish_form2(tables(), empty.data());
  encode_ecc(tables(), empty.data());
  EXPECT_EQ(empty, std::vector<std::uint8_t>(2352, 0));
}

TEST(EccTest, Form1ParityTakesTheHeaderAsZero) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> s = random_bytes(rng, 2352);
  ASSERT_TRUE(put_lsn_header(s.data(), 12345, 2));
  encode_ecc_form1(tables(), s.data());
  EXPECT_TRUE(ref::ecc_valid_form1(s.data()));
  // The same parity must fail once the real header counts, which shows that it was computed with
  // those four bytes as zero and not as they stand.
  EXPECT_FALSE(ref::ecc_valid(s.data()));
  EXPECT_EQ(s[12], 0x02);  // header kept: 00:02:45 + 12345 frames = 02:46:45
  EXPECT_EQ(s[13], 0x46);
  EXPECT_EQ(s[14], 0x45);
  EXPECT_EQ(s[15], 0x02);
}

TEST(HeaderTest, AddressesAndTheMinuteLimit) {
  struct Case {
    std::int32_t lsn;
    bool written;
    std::uint8_t m, s, f;
  };
  // The address is LSN + 150 frames in BCD, 75 frames to the second: 4349 + 150 = 4499 = 59 * 75 +
  // 74, so 00:59:74. The limit is on the LSN, not on the sum, so the last one accepted, 364499,
  // reaches 81:01:74.
  const Case cases[] = {
      {0, true, 0x00, 0x02, 0x00},      {16, true, 0x00, 0x02, 0x16},
      {74, true, 0x00, 0x02, 0x74},     {75, true, 0x00, 0x03, 0x00},
      {4349, true, 0x00, 0x59, 0x74},   {4350, true, 0x01, 0x00, 0x00},
      {4499, true, 0x01, 0x01, 0x74},   {4500, true, 0x01, 0x02, 0x00},
      {360000, true, 0x80, 0x02, 0x00}, {364349, true, 0x80, 0x59, 0x74},
      {364350, true, 0x81, 0x00, 0x00}, {364499, true, 0x81, 0x01, 0x74},
      {364500, false, 0, 0, 0},         {-1, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::uint8_t s[2352];
    // A fill that no header starts with, so that a refused address can be seen to leave the buffer
    // alone.
    std::memset(s, 0x77, sizeof s);
    EXPECT_EQ(put_lsn_header(s, c.lsn, 1), c.written) << c.lsn;
    if (!c.written) {
      EXPECT_EQ(s[0], 0x77) << "nothing written for " << c.lsn;
      continue;
    }
    EXPECT_EQ(0, std::memcmp(s, kSync, 12));
    EXPECT_EQ(s[12], c.m) << c.lsn;
    EXPECT_EQ(s[13], c.s) << c.lsn;
    EXPECT_EQ(s[14], c.f) << c.lsn;
    EXPECT_EQ(s[15], 1);
    if (c.lsn < 364350) {  // below the carry into minute 81 the reference agrees
      std::uint8_t r[16];
      ref::header(r, c.lsn, 1);
      EXPECT_EQ(0, std::memcmp(r, s, 16)) << c.lsn;
    }
  }
}

TEST(HeaderTest, AbsoluteFrames) {
  struct Case {
    std::int32_t frame;
    bool written;
    std::uint8_t m, s, f;
  };
  // No 150 frames are added here, so the same limit of 364500 falls exactly at minute 81 and the
  // last address is 80:59:74.
  const Case cases[] = {
      {0, true, 0x00, 0x00, 0x00},   {149, true, 0x00, 0x01, 0x74},
      {150, true, 0x00, 0x02, 0x00}, {364499, true, 0x80, 0x59, 0x74},
      {364500, false, 0, 0, 0},      {-5, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::uint8_t s[16] = {};
    EXPECT_EQ(put_frame_header(s, c.frame, 2), c.written) << c.frame;
    if (!c.written) continue;
    EXPECT_EQ(s[12], c.m);
    EXPECT_EQ(s[13], c.s);
    EXPECT_EQ(s[14], c.f);
    EXPECT_EQ(s[15], 2);
  }
}

TEST(HeaderTest, Bcd) {
  EXPECT_EQ(to_bcd(0), 0x00);
  EXPECT_EQ(to_bcd(9), 0x09);
  EXPECT_EQ(to_bcd(10), 0x10);
  EXPECT_EQ(to_bcd(59), 0x59);
  EXPECT_EQ(to_bcd(99), 0x99);
  EXPECT_EQ(to_bcd(100), 0x00);
  // 255 tells a refusal from a wrap: reduced modulo 100 it would give 0x55, while 100 would give
  // 0x00 either way.
  EXPECT_EQ(to_bcd(255), 0x00);
}

}  // namespace
}  // namespace kwb
