/*
 * Tests the sector and Q subcode checks on single records built in memory. Sound sectors come from
 * testimage::encode, are damaged or stripped at chosen bytes and passed to check_record, and the
 * listed faults and counts are compared with what that change must give. The table-driven q_crc16
 * is held against a slow bitwise division that shares no code with it. Threads and whole images
 * are not exercised here.
 */
#include "check/sector_check.h"

#include <gtest/gtest.h>

#include "image/image_test_util.h"

namespace kwbdisc {
namespace {

using testimage::Sector;

// The Q CRC by its definition: the ten bytes times x^16, divided by x^16 + x^12 + x^5 + 1
// bit by bit; the remainder inverted.
std::uint16_t q_crc_by_definition(const std::uint8_t* bytes, std::size_t n) {
  // Holds the 16-bit remainder, with bit 16 as the overflow. The divisor 0x11021 includes the x^16
  // term, so the XOR also clears that bit.
  std::uint32_t reg = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (int b = 7; b >= 0; --b) {
      reg = (reg << 1) | ((bytes[i] >> b) & 1u);
      if (reg & 0x10000u) reg ^= 0x11021u;
    }
  }
  // Sixteen zero bits shifted in are the multiplication by x^16.
  for (int b = 0; b < 16; ++b) {
    reg <<= 1;
    if (reg & 0x10000u) reg ^= 0x11021u;
  }
  return static_cast<std::uint16_t>(~reg);
}

TEST(QCrc, MatchesTheGeneratorPolynomial) {
  const std::uint8_t q[10] = {0x41, 0x01, 0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x02, 0x05};
  EXPECT_EQ(q_crc16(q, 10), q_crc_by_definition(q, 10));
  std::uint8_t zero[10] = {};
  // Zero bytes leave a remainder of zero, so the result shows the final inversion alone.
  EXPECT_EQ(q_crc16(zero, 10), 0xFFFF);
  for (int i = 0; i < 256; ++i) {
    std::uint8_t x[10];
    for (int k = 0; k < 10; ++k) x[k] = static_cast<std::uint8_t>(i * 37 + k * 11);
    ASSERT_EQ(q_crc16(x, 10), q_crc_by_definition(x, 10)) << i;
  }
}

// `fault` must be among those reported; others may come with it, since changed user data upset the
// parity as well as the EDC.
struct Damage {
  const char* what;
  Sector::Kind kind;
  std::size_t byte;  // flipped bit 0 of this byte
  SectorFault fault;
};

// Each sector is first checked undamaged, so that a fault found afterwards must come from the
// flipped bit. The track mode stays unknown, so the header mode flipped from 1 to 0 is accepted as
// Mode 0 and found by its user data.
TEST(CheckRecord, EachDamageIsFoundAsItsFault) {
  const Damage cases[] = {
      {"Mode 1 user data", Sector::kMode1, 100, SectorFault::kEdc},
      {"Mode 1 EDC", Sector::kMode1, 2065, SectorFault::kEdc},
      {"Mode 1 P parity", Sector::kMode1, 2080, SectorFault::kEcc},
      {"Mode 1 Q parity", Sector::kMode1, 2340, SectorFault::kEcc},
      {"Mode 1 zero field", Sector::kMode1, 2070, SectorFault::kZeroField},
      {"sync", Sector::kMode1, 3, SectorFault::kSync},
      {"header address", Sector::kMode1, 14, SectorFault::kAddress},
      {"header mode 1 read as 0", Sector::kMode1, 15, SectorFault::kMode0Data},
      {"Form 1 data", Sector::kForm1, 500, SectorFault::kEdc},
      {"Form 1 ECC", Sector::kForm1, 2200, SectorFault::kEcc},
      {"Form 1 subheader copy", Sector::kForm1, 21, SectorFault::kSubheader},
      {"Form 1 subheader", Sector::kForm1, 17, SectorFault::kSubheader},
      {"Form 2 data", Sector::kForm2, 2300, SectorFault::kEdc},
      {"Form 2 EDC", Sector::kForm2, 2349, SectorFault::kEdc},
      {"Form 2 subheader copy", Sector::kForm2, 20, SectorFault::kSubheader},
  };
  std::uint8_t scratch[2352];
  for (const Damage& d : cases) {
    Sector s;
    s.kind = d.kind;
    // The fill must not be zero, or the sector read as Mode 0 would have no user data to object
    // to.
    s.data.assign(2324, 0x5A);
    std::vector<std::uint8_t> r = testimage::encode(s, 1000);
    RecordContext c;
    c.lsn = 1000;
    // The header address is the LSN plus 150.
    c.address = 1150;
    SectorCounts counts;
    std::vector<SectorProblem> problems;
    check_record(testimage::tables(), r.data(), RecordKind::kData, c, scratch, counts, problems, 1, 100);
    EXPECT_TRUE(problems.empty()) << d.what << ": sound sector";
    r[d.byte] ^= 1;
    // Drops the first call's list so that only the damaged sector's faults are searched.
    problems.clear();
    check_record(testimage::tables(), r.data(), RecordKind::kData, c, scratch, counts, problems, 1, 100);
    bool found = false;
    for (const SectorProblem& p : problems) found = found || (p.fault == d.fault && p.lsn == 1000);
    EXPECT_TRUE(found) << d.what << ": " << (problems.empty() ? "nothing found" : fault_text(problems[0].fault));
  }
}

// Both sectors share one set of counts, so each expected value of 1 also shows that the other
// sector was not counted there.
TEST(CheckRecord, CodesTheFormatAllowsLeftOutAreCountedNotFaults) {
  std::uint8_t scratch[2352];
  Sector s;
  s.data.assign(2048, 1);
  std::vector<std::uint8_t> r = testimage::encode(s, 7);
  // Clears P and Q together, bytes 2076 to the end; clearing only part would be an ECC fault.
  std::memset(r.data() + 2076, 0, 276);  // kwbpre32 /n: no ECC
  Sector f2;
  f2.kind = Sector::kForm2;
  std::vector<std::uint8_t> r2 = testimage::encode(f2, 8);
  // The EDC of Form 2 is the last four bytes of the sector.
  std::memset(r2.data() + 2348, 0, 4);  // Form 2 without EDC
  SectorCounts counts;
  std::vector<SectorProblem> problems;
  RecordContext c;
  c.lsn = 7;
  c.address = 157;
  check_record(testimage::tables(), r.data(), RecordKind::kData, c, scratch, counts, problems, 1, 100);
  c.lsn = 8;
  c.address = 158;
  check_record(testimage::tables(), r2.data(), RecordKind::kData, c, scratch, counts, problems, 1, 100);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(counts.withoutEcc, 1u);
  EXPECT_EQ(counts.form2WithoutEdc, 1u);
  EXPECT_EQ(counts.mode1, 1u);
  EXPECT_EQ(counts.form2, 1u);
}

TEST(CheckQ, CrcAndPosition) {
  // A mode 1 frame for track 1 with the absolute time 00:02:10, which is frame 160 and matches LSN
  // 10 plus 150.
  std::uint8_t q[12] = {0x01, 0x01, 0x01, 0x00, 0x00, 0x10, 0x00, 0x00, 0x02, 0x10};
  const std::uint16_t crc = q_crc16(q, 10);
  // The CRC is stored high byte first, as check_q reads it.
  q[10] = static_cast<std::uint8_t>(crc >> 8);
  q[11] = static_cast<std::uint8_t>(crc);
  RecordContext c;
  c.lsn = 10;
  c.address = 160;
  c.qAddress = 160;
  SectorCounts counts;
  std::vector<SectorProblem> problems;
  check_q(q, c, 1, counts, problems, 1, 10);
  EXPECT_TRUE(problems.empty());
  // The CRC still holds and the time is right, so the track number alone causes the fault.
  check_q(q, c, 2, counts, problems, 1, 10);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].fault, SectorFault::kQPosition);
  // Damages the stored CRC only. Exactly one fault is expected because check_q stops before the
  // position.
  q[11] ^= 0x40;
  problems.clear();
  check_q(q, c, 1, counts, problems, 1, 10);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].fault, SectorFault::kQCrc);
}

}  // namespace
}  // namespace kwbdisc
