/*
 * Tests the volume reader on small images built in memory and written to a scratch directory, and
 * the extent arithmetic on a record filled in by hand. The volume tests share a layout: descriptor
 * at LSN 16, terminator at 17, root directory at 20 and files from 21.
 */
#include "iso/iso_volume.h"

#include <gtest/gtest.h>

#include "image/image_test_util.h"
#include "testing/testutil.h"

namespace kwbdisc {
namespace {

using testimage::IsoFileSpec;
using testimage::Sector;

// Opens the builder's image made of `sectors` (Mode 1 blocks unless changed).
void open_sectors(const std::vector<Sector>& sectors, DiscImage& image) {
  const std::string dir = testutil::scratch_dir("kwbdisc_iso");
  testutil::write_file(dir + "/v.img", testimage::builder_image(sectors));
  std::string error;
  ASSERT_EQ(open_image(dir + "/v.img", {}, image, error), kOpenOk) << error;
}

TEST(IsoVolume, ReadsDescriptorsPathTablesFilesAndXaAttributes) {
  // Name, first LSN, size, whether XA attributes are written, the attributes and the file number.
  std::vector<IsoFileSpec> files = {{"A.TXT;1", 21, 100, false, 0, 0},
                                    {"B.XA;1", 22, 4096, true, 0x1555, 3}};
  std::vector<Sector> s = testimage::mode1_sectors(testimage::make_volume(files, 24));
  DiscImage image;
  open_sectors(s, image);
  IsoVolume v;
  ASSERT_EQ(read_iso_volume(image, image.sessions[0], v), 0);
  EXPECT_TRUE(v.problems.empty()) << v.problems[0].text;
  ASSERT_NE(v.primary(), nullptr);
  EXPECT_EQ(v.terminatorLsn, 17);
  const VolumeDescriptor& d = *v.primary();
  EXPECT_EQ(d.volumeId, "TESTVOL");
  EXPECT_EQ(d.volumeSpaceSize, 24u);
  ASSERT_EQ(d.lTable.size(), 1u);
  EXPECT_EQ(d.mTable[0].extent, 20);
  // The root and the two files; the directory's own and parent records make no entries.
  ASSERT_EQ(d.entries.size(), 3u);
  EXPECT_EQ(d.entries[1].path, "/A.TXT;1");
  EXPECT_EQ(d.entries[2].record.extent, 22);
  EXPECT_TRUE(d.entries[2].record.xa.present);
  EXPECT_EQ(d.entries[2].record.xa.attributes, 0x1555);
  EXPECT_EQ(d.entries[2].record.xa.fileNumber, 3);
  EXPECT_FALSE(d.entries[1].record.xa.present);
}

TEST(IsoVolume, DamagedStructuresAreReportedAndPassedOver) {
  // Each damage changes the blocks before the image is made, and names the LSN and part of the
  // text of the problem it must cause. In block 20 the first two records take 34 bytes each, so
  // A.TXT's record starts at byte 68, with its name length at 68 + 32.
  struct Case {
    const char* what;
    void (*damage)(std::vector<std::vector<std::uint8_t>>&);
    std::int32_t lsn;
    const char* text;
  } cases[] = {
      {"record too short", [](auto& v) { v[20][68] = 20; }, 20, "runs past its sector or is too short"},
      {"name longer than its record", [](auto& v) { v[20][68 + 32] = 200; }, 20, "name runs past"},
      {"no terminator", [](auto& v) { v[17][1] = 'X'; }, 17, "no terminator"},
      {"endian fields differ", [](auto& v) { v[20][68 + 6] ^= 1; }, 20, "little- and big-endian fields differ"},
      {"directory outside the session", [](auto& v) {
         testimage::put32both(v[16], 156 + 2, 900);
       }, 900, "not a readable"},
  };
  for (const Case& c : cases) {
    auto blocks = testimage::make_volume({{"A.TXT;1", 21, 100, false, 0, 0}}, 24);
    c.damage(blocks);
    DiscImage image;
    open_sectors(testimage::mode1_sectors(blocks), image);
    IsoVolume v;
    // The result stays 0, since the descriptor at LSN 16 is still recognised in every case.
    ASSERT_EQ(read_iso_volume(image, image.sessions[0], v), 0) << c.what;
    bool found = false;
    // One matching problem is enough, as a single fault may cause others too.
    for (const IsoProblem& p : v.problems) found = found || (p.lsn == c.lsn && p.text.find(c.text) != std::string::npos);
    EXPECT_TRUE(found) << c.what << ": " << (v.problems.empty() ? "no problem" : v.problems[0].text);
  }
}

TEST(IsoVolume, InterleavedExtents) {
  DirectoryRecord r;
  r.extent = 100;
  r.size = 5 * 2048;
  r.unitSize = 2;
  r.gapSize = 3;
  // Units of 2 sectors with 3 between: 0 1 . . . 5 6 . . . 10
  EXPECT_EQ(extent_sectors(r), 11);
  // A unit and its gap take 5 sectors, so an index belongs to the file when its remainder by 5 is
  // 0 or 1. 11 has remainder 1 but lies past the span.
  for (int i : {0, 1, 5, 6, 10}) EXPECT_TRUE(extent_has_sector(r, i)) << i;
  for (int i : {2, 3, 4, 7, 9, 11}) EXPECT_FALSE(extent_has_sector(r, i)) << i;
}

}  // namespace
}  // namespace kwbdisc
