/*
 * Checks the system area, the volume descriptors and the set terminator sector by sector against
 * expected bytes. A test builds a session with TreeBuilder, lets located() assign the sectors, and
 * hands both to write_head(), which runs the three writers in disc order into memory and passes on
 * the LSN each returns. located() has to come first where path table locations or a root record
 * are expected, because the descriptors take these from the layout. The last test drives the same
 * writers through a target that fails at a chosen sector and compares the report that ends the
 * run.
 */
#include "iso9660/descriptors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "iso9660/memory_volume_output.h"
#include "layout/hierarchy_fixtures.h"
#include "base/bytes.h"
#include "layout/locate.h"
#include "testing/testutil.h"

namespace kwb {
namespace {

using fixtures::CapturedConsole;
using fixtures::TreeBuilder;

// Returns void because ASSERT_TRUE needs it; a failed analysis leaves this helper but not the
// calling test. The local console keeps layout messages out of the text that tests compare later.
void located(const Session& s, SessionLayout& layout) {
  CapturedConsole cc;
  ASSERT_TRUE(analyse_hierarchy(cc.con, s, layout));
  locate(cc.con, layout, layout.locateStart);
}

// What one write_head() run leaves for the checks: the sectors, the positions to patch later, the
// console text, and in `end` the LSN after the terminator.
struct Written {
  MemoryVolumeOutput out;
  VolumePatchTable table;
  std::string console;
  std::int32_t end = 0;
};

// Writes the system area, the descriptors and the terminator of `s`.
void write_head(const Session& s, const SessionLayout& layout, Written& w,
                bool printIso = false) {
  CapturedConsole cc;
  RunOptions options;
  options.printIso = printIso ? 1 : 0;
  // The system area fills LSN 0 to 15, so the descriptors start at 16; each later writer continues
  // at the LSN returned by the one before.
  std::int32_t lsn = write_system_area(cc.con, options, w.out, 0, s);
  EXPECT_EQ(lsn, 16);
  lsn = write_descriptors(cc.con, options, w.out, lsn, s, layout, w.table);
  w.end = write_terminator(cc.con, options, w.out, lsn);
  w.console = cc.text();
}

// Takes an explicit length, so zero bytes stay in the string and can be compared with zero-filled
// expectations.
std::string block_text(const std::uint8_t* block, std::size_t at, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(block) + at, n);
}

bool all_zero(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// `s` must not be longer than `width`: the subtraction is unsigned and would wrap to a huge count,
// for which the string constructor throws.
std::string padded(const std::string& s, std::size_t width) {
  return s + std::string(width - s.size(), ' ');
}

TEST(SystemArea, FileRulesAndReports) {
  const std::string dir = testutil::scratch_dir("system_area");
  struct Case {
    const char* name;
    std::size_t size;  // bytes of the file; SIZE_MAX: no SystemArea command
    // A null pointer marks the case whose message contains the scratch path and so has to be put
    // together at run time.
    const char* console;
  };
  const Case cases[] = {
      {"none", SIZE_MAX, ""},
      {"small", 100, ""},
      {"exact", 32768, ""},
      {"over", 32769, "\n------: read error:too big SYSTEM AREA, omitted\n"},
      {"missing", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeBuilder b;
    auto s = b.session();
    std::string bytes;
    for (std::size_t i = 0; c.size != SIZE_MAX && i < c.size; ++i) {
      // The values run from 1 to 251 and are never zero, so file bytes can't be mistaken for fill.
      // As 251 does not divide 2048, neighbouring sectors differ: the second one starts with 1 +
      // 2048 % 251 = 41.
      bytes += static_cast<char>(1 + i % 251);
    }
    const std::string path = dir + "/" + c.name + ".bin";
    if (c.size != SIZE_MAX) s->systemAreaFile = path;
    // The "missing" case names its file in the session but skips this write, which brings about
    // the open error.
    if (c.console != nullptr && c.size != SIZE_MAX) testutil::write_file(path, bytes);
    CapturedConsole cc;
    MemoryVolumeOutput out;
    RunOptions options;
    EXPECT_EQ(write_system_area(cc.con, options, out, 0, *s), 16);
    ASSERT_EQ(out.block_count(), 16u);
    const std::string expectedConsole =
        c.console != nullptr ? c.console : "\n------: open error:file = " + path + "\n";
    EXPECT_EQ(cc.text(), expectedConsole);
    // The area holds 16 * 2048 = 32768 bytes. The 100-byte file keeps 100, the 32769-byte file
    // loses its last byte and is reported, and a missing file keeps none; what follows the kept
    // bytes must be zero.
    const std::size_t kept = c.console == nullptr ? 0 : std::min<std::size_t>(bytes.size(), 32768);
    EXPECT_EQ(0, std::memcmp(out.data.data(), bytes.data(), kept));
    EXPECT_TRUE(all_zero(out.data.data() + kept, out.data.size() - kept));
    for (std::int32_t i = 0; i < 16; ++i) EXPECT_EQ(out.lsns[static_cast<std::size_t>(i)], i);
  }
}

TEST(VolumeDescriptors, PrimaryDescriptorBytes) {
  TreeBuilder b;
  auto s = b.session();
  VolumeDescriptor& pvd = b.descriptor(*s, kPrimaryVolume, 16);
  pvd.systemIdentifier = "SYS";
  // Has 40 characters for a 32-byte field; the expected text below stops after "012345", so the
  // excess is cut without a message.
  pvd.volumeIdentifier = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789WXYZ";
  pvd.volumeSetIdentifier = "SET";
  pvd.dataPreparerIdentifier = "PREP";
  pvd.applicationIdentifier = "APP";
  pvd.copyrightFileIdentifier = "COPY.TXT;1";
  pvd.bibliographicFileIdentifier = "BIB";
  pvd.logicalBlockSize = 2048;
  pvd.creationDate = fixtures::make_date(1996, 7, 14, 10, 20, 30, 36, 45);
  pvd.modificationDate = fixtures::make_date(2000, 1, 2, 3, 4, 5, -4, 6);
  pvd.effectiveDate = fixtures::make_date(2001, 12, 31, 23, 59, 59, 0, 99);
  // This test creates no such file, and the console is still expected to be empty, so the name is
  // not opened for this disc type.
  pvd.applicationUseFile = "ignored-on-cdrom";
  Directory& root = b.first_track(*s);
  b.dir(root, "A");
  SessionLayout layout;
  located(*s, layout);
  Written w;
  write_head(*s, layout, w);
  EXPECT_EQ(w.console, "");
  // Sixteen system area sectors, the primary descriptor at 16 and the terminator at 17.
  ASSERT_EQ(w.out.block_count(), 18u);
  const std::uint8_t* d = w.out.block(16);

  // The expected sector starts as zeros and gets the fields that hold something, so the final loop
  // also proves that the other bytes are zero. That includes offset 80, the volume space size,
  // which is left for a later patch.
  std::vector<std::uint8_t> e(2048, 0);
  auto text = [&](std::size_t at, const std::string& t) { std::memcpy(&e[at], t.data(), t.size()); };
  auto bytes = [&](std::size_t at, std::initializer_list<int> v) {
    for (int x : v) e[at++] = static_cast<std::uint8_t>(x);
  };
  bytes(0, {1});
  text(1, "CD001");
  bytes(6, {1, 0});
  text(8, padded("SYS", 32));
  text(40, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
  // Volume set size 1, sequence number 1 and block size 2048, each little-endian and then
  // big-endian; 2048 is 0x0800, hence 00 08 followed by 08 00.
  bytes(120, {1, 0, 0, 1, 1, 0, 0, 1, 0x00, 0x08, 0x08, 0x00});
  // The path table has two records of 8 + 1 bytes and a pad byte, for the root and for "A": 10 +
  // 10 = 20.
  bytes(132, {20, 0, 0, 0, 0, 0, 0, 20});
  // The L table is at 18, right after the terminator, and the M table at 19. The zero words
  // between and after them are the optional tables, which were not requested.
  bytes(140, {18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 19, 0, 0, 0, 0});
  // The 34-byte root record: extent at 20, 2048 bytes long, both numbers in two byte orders. The
  // year byte counts from 1900, so 96 is 1996; flag 2 marks a directory, and the one-byte
  // identifier is zero.
  bytes(156, {34, 0, 20, 0, 0, 0, 0, 0, 0, 20, 0, 8, 0, 0, 0, 0, 8, 0,
              96, 7, 14, 10, 20, 30, 0, 2, 0, 0, 1, 0, 0, 1, 1, 0});
  text(190, padded("SET", 128));
  // An identifier that was not set is written as spaces, not as zeros; the same goes for the field
  // at 739.
  text(318, std::string(128, ' '));
  text(446, padded("PREP", 128));
  text(574, padded("APP", 128));
  text(702, padded("COPY.TXT;1", 37));
  text(739, std::string(37, ' '));
  text(776, padded("BIB", 37));
  // Sixteen digits, the last two being hundredths of a second, and then one binary byte for the
  // zone in quarter hours: 36 is nine hours ahead of GMT.
  text(813, "1996071410203045");
  bytes(829, {36});
  text(830, "2000010203040506");
  // The zone byte is signed, so -4 quarter hours becomes 256 - 4 = 0xFC.
  bytes(846, {0xFC});
  // A date that was not set consists of sixteen '0' characters and a binary zero zone, unlike an
  // unset identifier.
  text(847, "0000000000000000");
  text(864, "2001123123595999");
  bytes(881, {1});
  for (std::size_t i = 0; i < 2048; ++i) EXPECT_EQ(d[i], e[i]) << "offset " << i;

  ASSERT_EQ(w.table.volumeSpaceSizePositions.size(), 1u);
  // The table holds byte positions in the output, not LSNs: 16 * 2048 + 80 = 32848.
  EXPECT_EQ(w.table.volumeSpaceSizePositions[0], 16 * 2048 + 80);
  EXPECT_EQ(w.end, 18);
  const std::uint8_t* t = w.out.block(17);
  EXPECT_EQ(t[0], 255);
  EXPECT_EQ(block_text(t, 1, 5), "CD001");
  EXPECT_EQ(t[6], 1);
  EXPECT_TRUE(all_zero(t + 7, 2041));
}

TEST(VolumeDescriptors, RootRecordIsZeroWithoutAHierarchy) {
  TreeBuilder b;
  auto s = b.session();
  b.descriptor(*s, kPrimaryVolume, 16);
  b.descriptor(*s, kSupplementaryVolume, 17);
  // The layout stays as constructed, without located(), so it has no root entry; the writer has to
  // leave both 34-byte record fields zero instead of reading through a null pointer.
  SessionLayout layout;
  Written w;
  write_head(*s, layout, w);
  EXPECT_TRUE(all_zero(w.out.block(16) + 156, 34));
  EXPECT_TRUE(all_zero(w.out.block(17) + 156, 34));
}

TEST(VolumeDescriptors, SupplementaryDescriptorUsesTheSecondaryVolume) {
  TreeBuilder b;
  auto s = b.session(kDiscRomxa);
  b.descriptor(*s, kPrimaryVolume, 16);
  VolumeDescriptor& svd = b.descriptor(*s, kSupplementaryVolume, 17);
  svd.volumeIdentifier = "SHORT";
  svd.logicalBlockSize = 512;
  svd.optionalMPath = 1;
  Directory& root = b.data_track(*s, kTrackMode2);
  // The second name is the one used in the supplementary volume. It makes the path tables differ
  // in size: 10 + (8 + 3 + 1) = 22 bytes for "DIR" and 26 for "SAMENAME".
  b.dir(root, "DIR", "SAMENAME");
  SessionLayout layout;
  located(*s, layout);
  Written w;
  write_head(*s, layout, w);
  ASSERT_EQ(w.out.block_count(), 19u);
  const std::uint8_t* p = w.out.block(16);
  const std::uint8_t* d = w.out.block(17);
  EXPECT_EQ(d[0], 2);
  EXPECT_EQ(d[7], 1);
  EXPECT_EQ(p[7], 0);
  EXPECT_EQ(block_text(d, 40, 32), padded("SHORT", 32));
  // The initialiser zeroes the other 29 bytes, so the comparison covers the whole 32-byte field.
  const std::uint8_t escapes[32] = {0x24, 0x2B, 0x3A};
  EXPECT_EQ(0, std::memcmp(d + 88, escapes, 32));
  EXPECT_TRUE(all_zero(p + 88, 32));
  EXPECT_EQ(get_le16(d + 128), 512);
  // Secondary path table: 10 + (8 + 8) bytes, at LSNs after the primary hierarchy.
  EXPECT_EQ(get_le32(d + 132), 26u);
  EXPECT_EQ(get_be32(d + 136), 26u);
  EXPECT_EQ(get_le32(d + 140), layout.secondaryPathLsn[kPathL]);
  // Only the optional M table was requested, so the optional L location stays zero.
  EXPECT_EQ(get_le32(d + 144), 0u);
  EXPECT_EQ(get_be32(d + 148), layout.secondaryPathLsn[kPathM]);
  EXPECT_EQ(get_be32(d + 152), layout.secondaryPathLsn[kPathOptionalM]);
  EXPECT_NE(layout.secondaryPathLsn[kPathOptionalM], 0u);
  EXPECT_EQ(get_le32(p + 132), 22u);
  // Descriptors at 16 and 17 and the terminator at 18 put the primary L table at 19.
  EXPECT_EQ(get_le32(p + 140), 19u);
  // Root records: 48 bytes in the images (XA field), 34 in the descriptors.
  ASSERT_EQ(layout.rootEntry->record[0], 48);
  EXPECT_EQ(p[156], 34);
  // Starts at byte 1 because the length byte differs, 34 against 48; the 33 bytes after it must be
  // the same in the descriptor and in the image.
  EXPECT_EQ(0, std::memcmp(p + 157, layout.rootEntry->record.data() + 1, 33));
  EXPECT_EQ(d[156], 34);
  EXPECT_EQ(0, std::memcmp(d + 157, layout.secondaryRoot->secondaryRecord.data() + 1, 33));
  EXPECT_EQ(get_le32(d + 156 + 2),
            static_cast<std::uint32_t>(layout.rootEntry->dir->secondaryLocation));
  // Each volume has directory extents of its own, so the two root records must not point to the
  // same sector.
  EXPECT_NE(get_le32(d + 156 + 2), get_le32(p + 156 + 2));
  ASSERT_EQ(w.table.volumeSpaceSizePositions.size(), 2u);
  EXPECT_EQ(w.table.volumeSpaceSizePositions[1], 17 * 2048 + 80);
}

TEST(VolumeDescriptors, PlacementWithZeroSectors) {
  struct Case {
    std::vector<std::pair<DescriptorKind, std::int32_t>> entries;
    // The third case asks for LSN 20 and gets zero sectors at 16 to 19. In the fourth the boot
    // record asks for 16, which the primary descriptor already holds, and lands on 17.
    std::vector<int> types;  // descriptor type per LSN from 16; -1 zero sector
  };
  const Case cases[] = {
      {{{kPrimaryVolume, 16}, {kSupplementaryVolume, 17}}, {1, 2, 255}},
      {{{kPrimaryVolume, 16}, {kSupplementaryVolume, 19}}, {1, -1, -1, 2, 255}},
      {{{kPrimaryVolume, 20}}, {-1, -1, -1, -1, 1, 255}},
      {{{kPrimaryVolume, 16}, {kBootRecord, 16}, {kVolumePartition, 18}}, {1, 0, 3, 255}},
  };
  for (const Case& c : cases) {
    TreeBuilder b;
    auto s = b.session();
    for (const auto& [kind, lsn] : c.entries) b.descriptor(*s, kind, lsn);
    b.first_track(*s);
    SessionLayout layout;
    located(*s, layout);
    Written w;
    write_head(*s, layout, w);
    ASSERT_EQ(w.out.block_count(), 16 + c.types.size());
    // The analysis predicts the first free LSN before a sector is written. If the writer ended
    // elsewhere, the locations assigned from locateStart would no longer match the disc.
    EXPECT_EQ(w.end, layout.locateStart);
    for (std::size_t i = 0; i < c.types.size(); ++i) {
      const std::uint8_t* blk = w.out.block(16 + i);
      if (c.types[i] < 0) {
        EXPECT_TRUE(all_zero(blk, 2048)) << i;
      } else {
        EXPECT_EQ(blk[0], c.types[i]) << i;
        EXPECT_EQ(block_text(blk, 1, 5), "CD001");
      }
    }
  }
}

TEST(VolumeDescriptors, ApplicationUseOnXaSessionsOnly) {
  const std::string dir = testutil::scratch_dir("application_use");
  std::string use(600, 'u');
  // With 600 equal characters a shifted copy would look right; the different first byte shows that
  // the field begins with the start of the file.
  use[0] = 'C';
  testutil::write_file(dir + "/appuse.bin", use);
  testutil::write_file(dir + "/short.bin", "XA");
  struct Case {
    DiscType disc;
    const char* file;
    // A file longer than 512 bytes is cut and a shorter one zero-filled, both without a message.
    // On disc types other than the two XA ones the field stays zero even though the file exists.
    std::string expected;  // 512 bytes at offset 883
    bool openError;
  };
  const Case cases[] = {
      {kDiscRomxa, "appuse.bin", use.substr(0, 512), false},
      {kDiscSemixa, "appuse.bin", use.substr(0, 512), false},
      {kDiscRomxa, "short.bin", std::string("XA") + std::string(510, '\0'), false},
      {kDiscCdrom, "appuse.bin", std::string(512, '\0'), false},
      {kDiscCdi, "appuse.bin", std::string(512, '\0'), false},
      {kDiscRomxa, "missing.bin", std::string(512, '\0'), true},
  };
  for (const Case& c : cases) {
    TreeBuilder b;
    auto s = b.session(c.disc);
    b.descriptor(*s, kPrimaryVolume, 16).applicationUseFile = dir + "/" + c.file;
    b.first_track(*s);
    SessionLayout layout;
    located(*s, layout);
    Written w;
    write_head(*s, layout, w);
    EXPECT_EQ(block_text(w.out.block(16), 883, 512), c.expected);
    // The field ends at 883 + 512 = 1395, and the 653 bytes from there to the end of the sector
    // must be zero.
    EXPECT_TRUE(all_zero(w.out.block(16) + 1395, 653));
    EXPECT_EQ(w.console, c.openError ? "\n------: open error:file = " + dir + "/missing.bin\n" : "");
  }
}

TEST(VolumeDescriptors, BootRecordAndPartitionDescriptor) {
  const std::string dir = testutil::scratch_dir("boot_partition");
  // 2000 bytes for a field of 2048 - 71 = 1977. Like the 20 bytes of partition data for a 16-byte
  // field, the excess is dropped silently; the system use file fits its 1960 bytes exactly.
  std::string use(2000, 'b');
  std::string data = "0123456789ABCDEFGHIJ";
  std::string sysUse(1960, 's');
  testutil::write_file(dir + "/boot.bin", use);
  testutil::write_file(dir + "/part.bin", data);
  testutil::write_file(dir + "/sysuse.bin", sysUse);
  testutil::write_file(dir + "/short.bin", "tiny");
  {
    TreeBuilder b;
    auto s = b.session();
    VolumeDescriptor& br = b.descriptor(*s, kBootRecord, 16);
    br.bootSystemIdentifier = "BOOTSYS";
    br.bootIdentifier = "BOOTID";
    br.bootSystemUseFile = dir + "/boot.bin";
    VolumeDescriptor& vp = b.descriptor(*s, kVolumePartition, 17);
    vp.systemIdentifier = "PSYS";
    vp.volumePartitionIdentifier = "PART";
    vp.volumePartitionDataFile = dir + "/part.bin";
    vp.systemUseFile = dir + "/sysuse.bin";
    b.first_track(*s);
    SessionLayout layout;
    located(*s, layout);
    Written w;
    write_head(*s, layout, w);
    EXPECT_EQ(w.console, "");
    const std::uint8_t* br0 = w.out.block(16);
    EXPECT_EQ(br0[0], 0);
    EXPECT_EQ(block_text(br0, 1, 6), std::string("CD001\x01"));
    EXPECT_EQ(block_text(br0, 7, 32), padded("BOOTSYS", 32));
    EXPECT_EQ(block_text(br0, 39, 32), padded("BOOTID", 32));
    EXPECT_EQ(block_text(br0, 71, 1977), use.substr(0, 1977));
    const std::uint8_t* vp0 = w.out.block(17);
    EXPECT_EQ(vp0[0], 3);
    EXPECT_EQ(vp0[7], 0);
    EXPECT_EQ(block_text(vp0, 8, 32), padded("PSYS", 32));
    EXPECT_EQ(block_text(vp0, 40, 32), padded("PART", 32));
    EXPECT_EQ(block_text(vp0, 72, 16), data.substr(0, 16));
    EXPECT_EQ(block_text(vp0, 88, 1960), sysUse);
    // Neither kind adds a volume space size position, so there is nothing to patch afterwards.
    EXPECT_TRUE(w.table.volumeSpaceSizePositions.empty());
  }
  {
    TreeBuilder b;
    auto s = b.session();
    b.descriptor(*s, kBootRecord, 16).bootSystemUseFile = dir + "/nothere.bin";
    VolumeDescriptor& vp = b.descriptor(*s, kVolumePartition, 17);
    vp.volumePartitionDataFile = dir + "/short.bin";
    vp.systemUseFile = dir + "/short.bin";
    VolumeDescriptor& br2 = b.descriptor(*s, kBootRecord, 18);
    br2.bootSystemUseFile = dir + "/short.bin";
    b.first_track(*s);
    SessionLayout layout;
    located(*s, layout);
    Written w;
    write_head(*s, layout, w);
    // Here, unlike with the application use field, a file that is too short is reported as a read
    // error. The messages follow the order of the descriptors.
    EXPECT_EQ(w.console, "\n------: open error:Unable to get Boot Record file=" + dir +
                             "/nothere.bin\n"
                             "\n------: read error:Unable to get Volume Partition Data; file=" +
                             dir + "/short.bin\n"
                             "\n------: read error:Unable to get System Use Field of VPD file=" +
                             dir + "/short.bin\n"
                             "\n------: read error:Unable to get Boot Record file=" + dir +
                             "/short.bin\n");
    // The bytes that could be read are kept and the rest is zero, in spite of the reported error.
    EXPECT_EQ(block_text(w.out.block(17), 72, 16), std::string("tiny") + std::string(12, '\0'));
    EXPECT_EQ(block_text(w.out.block(18), 71, 5), std::string("tiny\0", 5));
    // These errors do not stop the writing: descriptors at 16 to 18, terminator at 19, next LSN
    // 20.
    EXPECT_EQ(w.end, 20);
  }
}

TEST(VolumeDescriptors, EventLinesWithPrintIso) {
  TreeBuilder b;
  auto s = b.session();
  b.descriptor(*s, kPrimaryVolume, 16);
  b.descriptor(*s, kBootRecord, 17);
  // LSN 18 becomes a zero sector, and the expected text has no line for it.
  b.descriptor(*s, kSupplementaryVolume, 19);
  b.descriptor(*s, kVolumePartition, 20);
  b.first_track(*s);
  SessionLayout layout;
  located(*s, layout);
  Written w;
  write_head(*s, layout, w, true);
  EXPECT_EQ(w.console,
            "000000:write System Area\n"
            "000016:write Primary Volume Descriptor\n"
            "000017:Boot Record\n"
            "000019:Secondary Volume Descriptor\n"
            "000020:Volume Partition Descriptor\n"
            "000021:write Volume Description Terminatior\n");
}

TEST(VolumeDescriptors, FailedWritesEndTheRunWithTheirDetail) {
  struct Case {
    std::vector<std::pair<DescriptorKind, std::int32_t>> entries;
    // Writing starts at LSN 0 here, so the index equals the LSN. A failure in a gap names the kind
    // of descriptor that follows it, while a failure in a descriptor itself gives the same detail
    // for the kinds tried.
    long failAt;  // index of the failing sector
    const char* detail;
  };
  const Case cases[] = {
      {{{kPrimaryVolume, 16}}, 3, "writing SYSTEM AREA"},
      {{{kPrimaryVolume, 18}}, 17, "Volume Descripter Set"},
      {{{kPrimaryVolume, 16}, {kSupplementaryVolume, 18}}, 17, "Secondary Volume Descripter Set"},
      {{{kPrimaryVolume, 16}, {kBootRecord, 18}}, 17, "Boot Record"},
      {{{kPrimaryVolume, 16}, {kVolumePartition, 18}}, 17, "Volume Partition Descripter Set"},
      {{{kPrimaryVolume, 16}}, 16, "writing PVD record"},
      {{{kPrimaryVolume, 16}, {kSupplementaryVolume, 17}}, 17, "writing PVD record"},
      {{{kPrimaryVolume, 16}, {kBootRecord, 17}}, 17, "writing PVD record"},
      {{{kPrimaryVolume, 16}}, 17, "writing VDT recored"},
  };
  // Several cases share a detail, so a counter keeps the names given to fatal_output() distinct.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    const std::string out =
        fixtures::fatal_output("descriptor_fail" + std::to_string(n++), [&](Console& con) {
          TreeBuilder b;
          auto s = b.session();
          for (const auto& [kind, lsn] : c.entries) b.descriptor(*s, kind, lsn);
          b.first_track(*s);
          SessionLayout layout;
          // Uses a console of its own, so `out` contains nothing but the error report and can be
          // compared whole.
          located(*s, layout);
          MemoryVolumeOutput mem;
          mem.failEmitAt = c.failAt;
          VolumePatchTable table;
          RunOptions options;
          std::int32_t lsn = write_system_area(con, options, mem, 0, *s);
          lsn = write_descriptors(con, options, mem, lsn, *s, layout, table);
          write_terminator(con, options, mem, lsn);
        });
    EXPECT_EQ(out, std::string("\n------: write error:") + c.detail + "\n");
  }
}

}  // namespace
}  // namespace kwb
