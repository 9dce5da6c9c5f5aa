#include "layout/locate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/hierarchy_fixtures.h"
#include "base/bytes.h"

namespace kwb {
namespace {

using fixtures::CapturedConsole;
using fixtures::TreeBuilder;

// Searches the primary list by the identifier in the record, since sorting decides the position of
// an entry. Gives null when no record matches.
DirEntry* child(DirEntry* dir, const std::string& name) {
  for (DirEntry* e : dir->dir->children) {
    if (record_identifier(e->record.data()) == name) return e;
  }
  return nullptr;
}

// Reads the little-endian half after checking that the big-endian half holds the same number.
// `length_of` does the same for the data length.
std::uint32_t location_of(const std::uint8_t* rec) {
  EXPECT_EQ(get_le32(rec + kRecLocation), get_be32(rec + kRecLocation + 4));
  return get_le32(rec + kRecLocation);
}

std::uint32_t length_of(const std::uint8_t* rec) {
  EXPECT_EQ(get_le32(rec + kRecDataLength), get_be32(rec + kRecDataLength + 4));
  return get_le32(rec + kRecDataLength);
}

// Keeps the results of a run after the captured console is gone, which is why the output is copied
// into a string.
struct Located {
  SessionLayout layout;
  std::int32_t end = 0;
  std::string console;
};

void run_locate(const Session& s, Located& out) {
  CapturedConsole cc;
  // A failed assertion leaves only this helper, not the calling test.
  ASSERT_TRUE(analyse_hierarchy(cc.con, s, out.layout));
  // Two steps for each directory, one for its sort and one for its extent. This has to be set
  // after the scan, which supplies the directory count, and before `locate` counts down.
  out.layout.progressCount = 2L * out.layout.directoryCount;
  out.end = locate(cc.con, out.layout, out.layout.locateStart);
  out.console = cc.text();
}

TEST(LocateDescriptorSet, EachEntryTakesTheLargerOfItsLocationAndTheNextLsn) {
  struct Case {
    std::vector<std::pair<DescriptorKind, std::int32_t>> entries;
    std::int32_t terminator;
  };
  // The rows cover a gap before an entry, a gap between entries, locations that are already taken
  // and an empty set. In the fifth row the boot record asks for 0 and gets 17, and the partition
  // asks for 16 and gets 18. With no entries the terminator itself takes LSN 16.
  const Case cases[] = {
      {{{kPrimaryVolume, 16}}, 17},
      {{{kPrimaryVolume, 20}}, 21},
      {{{kPrimaryVolume, 16}, {kSupplementaryVolume, 17}}, 18},
      {{{kPrimaryVolume, 16}, {kSupplementaryVolume, 19}}, 20},
      {{{kPrimaryVolume, 16}, {kBootRecord, 0}, {kVolumePartition, 16}}, 19},
      {{}, 16},
  };
  for (const Case& c : cases) {
    TreeBuilder b;
    auto s = b.session();
    for (const auto& [kind, lsn] : c.entries) b.descriptor(*s, kind, lsn);
    SessionLayout layout;
    measure_descriptor_set(*s, layout);
    EXPECT_EQ(layout.descriptorSetEnd, c.terminator);
    EXPECT_EQ(layout.locateStart, c.terminator + 1);
    EXPECT_EQ(layout.descriptorCount, c.entries.size() + 1);
  }
}

// The smallest volume: descriptor 16, terminator 17, one sector for each path table at 18 and 19,
// the root at 20, and 21 as the first free LSN.
TEST(LocateExtents, SimpleVolumeLaysOutPathTablesThenRoot) {
  TreeBuilder b;
  auto s = b.session();
  b.descriptor(*s, kPrimaryVolume, 16);
  b.first_track(*s);
  Located r;
  run_locate(*s, r);
  EXPECT_EQ(r.layout.locateStart, 18);
  EXPECT_EQ(r.layout.primaryPathLsn, (std::array<std::uint32_t, 4>{18, 0, 19, 0}));
  EXPECT_EQ(r.layout.rootEntry->dir->location, 20);
  EXPECT_EQ(location_of(r.layout.rootEntry->record.data()), 20u);
  EXPECT_EQ(length_of(r.layout.rootEntry->record.data()), 2048u);
  EXPECT_EQ(r.layout.primaryPaths[0]->location, 20u);
  EXPECT_EQ(r.end, 21);
  EXPECT_EQ(r.layout.volumeStructureEnd, 21);
  EXPECT_EQ(r.console, ".o");
}

// A root holding `count` directories with identifiers of `n` bytes; with a supplementary
// volume when `supplementary`, and optional tables as flagged.
std::unique_ptr<Session> wide_root(TreeBuilder& b, int count8, int count6, bool optL,
                                   bool optM) {
  auto s = b.session();
  VolumeDescriptor& pvd = b.descriptor(*s, kPrimaryVolume, 16);
  pvd.optionalLPath = optL ? 1 : 0;
  pvd.optionalMPath = optM ? 1 : 0;
  Directory& root = b.first_track(*s);
  char name[16];
  // The `D` names have 8 characters and the `E` names 6, which gives path table records of 16 and
  // 14 bytes. Mixing them lets a case reach a table size of exactly 2048 bytes.
  for (int i = 0; i < count8; ++i) {
    std::snprintf(name, sizeof name, "D%07d", i);
    b.dir(root, name);
  }
  for (int i = 0; i < count6; ++i) {
    std::snprintf(name, sizeof name, "E%05d", i);
    b.dir(root, name);
  }
  return s;
}

TEST(LocateExtents, PathTableSectorsAndOptionalTableOrder) {
  struct Case {
    int count8, count6;
    bool optL, optM;
    std::uint32_t size;
    std::array<std::uint32_t, 4> lsns;  // L, optional L, M, optional M
    std::int32_t root;
  };
  // The array order differs from the placement order, which is L, M, optional L, optional M. In
  // the last row each table takes two sectors: L at 18, M at 20, optional L at 22, and so the root
  // at 24.
  const Case cases[] = {
      // 10 + 123 * 16 + 5 * 14 = 2048 bytes: one sector per table.
      {123, 5, false, false, 2048, {18, 0, 19, 0}, 20},
      // 10 + 127 * 16 = 2042: one sector; 10 + 128 * 16 = 2058: two.
      {128, 0, false, false, 2058, {18, 0, 20, 0}, 22},
      {0, 0, true, true, 10, {18, 20, 19, 21}, 22},
      {0, 0, false, true, 10, {18, 0, 19, 20}, 21},
      {128, 0, true, false, 2058, {18, 22, 20, 0}, 24},
  };
  for (const Case& c : cases) {
    TreeBuilder b;
    auto s = wide_root(b, c.count8, c.count6, c.optL, c.optM);
    Located r;
    run_locate(*s, r);
    EXPECT_EQ(r.layout.primaryPathTableSize, c.size);
    EXPECT_EQ(r.layout.primaryPathLsn, c.lsns);
    EXPECT_EQ(r.layout.rootEntry->dir->location, c.root);
  }
}

TEST(LocateExtents, RecordsNeverReachTheEndOfASector) {
  // "." and ".." take 68 bytes; files with 2-byte identifiers take 36 bytes each.
  // 68 + 54 * 36 = 2012; a 55th file would end exactly at 2048 and starts a new sector,
  // which then holds 56 files (2016 bytes).
  struct Case {
    int files;
    std::uint32_t sectors;
  };
  // The counts lie on both sides of each sector limit: 54 files fill the first sector and 56 more
  // the second, so 110 files still need two and the 111th opens a third.
  for (const Case& c : {Case{0, 1}, Case{54, 1}, Case{55, 2}, Case{110, 2}, Case{111, 3}}) {
    TreeBuilder b;
    auto s = b.session();
    b.descriptor(*s, kPrimaryVolume, 16);
    Directory& root = b.first_track(*s);
    for (int i = 0; i < c.files; ++i) {
      // Two letters count up from `AA`, so all names are distinct and have the same length. Equal
      // record sizes keep the sector sums simple.
      const char name[3] = {static_cast<char>('A' + i / 26), static_cast<char>('A' + i % 26), 0};
      b.file(root, name);
    }
    Located r;
    run_locate(*s, r);
    EXPECT_EQ(r.layout.rootEntry->dir->sectors, c.sectors) << c.files;
    // Measuring again after the run must give the size that the run stored.
    EXPECT_EQ(extent_sectors(*r.layout.rootEntry, false), c.sectors);
  }
}

TEST(LocateExtents, MinLengthRaisesTheExtent) {
  struct Case {
    bool xa;
    std::uint16_t minLength;
    std::uint32_t sectors;
  };
  // A minimum of 2048 bytes is met by the one sector that a directory takes anyway, while 2049
  // needs a second. 6144 bytes are exactly three sectors.
  for (const Case& c : {Case{false, 0, 1}, Case{true, 0, 1}, Case{false, 2048, 1},
                        Case{false, 2049, 2}, Case{true, 6144, 3}}) {
    TreeBuilder b;
    auto s = b.session(kDiscRomxa);
    b.descriptor(*s, kPrimaryVolume, 16);
    Directory& root = b.data_track(*s, c.xa ? kTrackMode2 : kTrackMode1);
    Directory& d = b.dir(root, "D");
    // The minimum is set on the subdirectory, so its effect shows in the record that the root
    // holds for it.
    d.minLength = c.minLength;
    Located r;
    run_locate(*s, r);
    DirEntry* de = child(r.layout.rootEntry, "D");
    // The self and parent records take 34 bytes each on a Mode 1 track and 48 each on a Mode 2
    // track, where 14 bytes of XA data are added.
    EXPECT_EQ(de->dir->children[0]->record[0] + de->dir->children[1]->record[0], c.xa ? 96 : 68);
    EXPECT_EQ(de->dir->sectors, c.sectors);
    EXPECT_EQ(length_of(de->record.data()), c.sectors * 2048);
  }
}

TEST(LocateExtents, ExtentsLieInDepthFirstPreOrder) {
  TreeBuilder b;
  auto s = b.session();
  b.descriptor(*s, kPrimaryVolume, 16);
  Directory& root = b.first_track(*s);
  // `C` is created before `A`, so the expected order can come only from the sort. Its two sectors,
  // 23 and 24, move the end of the run to 25.
  Directory& c = b.dir(root, "C");
  c.minLength = 4096;
  Directory& a = b.dir(root, "A");
  b.dir(a, "B");
  b.file(root, "F.TXT;1");
  b.file(a, "G.TXT;1");
  Located r;
  run_locate(*s, r);
  DirEntry* re = r.layout.rootEntry;
  DirEntry* ae = child(re, "A");
  DirEntry* be = child(ae, "B");
  DirEntry* ce = child(re, "C");
  EXPECT_EQ(re->dir->location, 20);
  // `B` lies inside `A` and therefore comes before `C`, although `C` is nearer to the root.
  EXPECT_EQ(ae->dir->location, 21);
  EXPECT_EQ(be->dir->location, 22);
  EXPECT_EQ(ce->dir->location, 23);
  EXPECT_EQ(ce->dir->sectors, 2u);
  EXPECT_EQ(r.end, 25);
  // Self and parent records.
  EXPECT_EQ(location_of(be->dir->children[0]->record.data()), 22u);
  EXPECT_EQ(location_of(be->dir->children[1]->record.data()), 21u);
  // The root is its own parent, so its parent record points back to LSN 20.
  EXPECT_EQ(location_of(re->dir->children[1]->record.data()), 20u);
  EXPECT_EQ(length_of(ae->dir->children[1]->record.data()), 2048u);
  EXPECT_EQ(location_of(ce->dir->children[1]->record.data()), 20u);
  // Path entries carry the locations.
  for (const PathEntry* p : r.layout.primaryPaths) {
    if (p->identifier == "B") {
      EXPECT_EQ(p->location, 22u);
    }
    if (p->identifier == "C") {
      EXPECT_EQ(p->location, 23u);
    }
  }
  // Files keep the interim location: the next free LSN when they were passed.
  EXPECT_EQ(location_of(child(re, "F.TXT;1")->record.data()), 25u);
  EXPECT_EQ(location_of(child(ae, "G.TXT;1")->record.data()), 23u);
  EXPECT_EQ(length_of(child(re, "F.TXT;1")->record.data()), 0u);
  // Four directories, counter 8: sorts and assignments visit each once, four marks.
  EXPECT_EQ(r.console, "....oooo");
}

TEST(LocateExtents, SupplementaryVolumeFollowsThePrimaryOne) {
  TreeBuilder b;
  auto s = b.session();
  b.descriptor(*s, kPrimaryVolume, 16);
  VolumeDescriptor& svd = b.descriptor(*s, kSupplementaryVolume, 17);
  svd.optionalLPath = 1;
  Directory& root = b.first_track(*s);
  // The second name of each directory reverses the order: `A` comes before `B` in the primary
  // list, but `Z` comes after `Y` in the secondary one.
  b.dir(root, "A", "Z");
  b.dir(root, "B", "Y");
  Located r;
  run_locate(*s, r);
  // Terminator 18; primary tables 19, 20; root 21, A 22, B 23; secondary tables 24, 25
  // and the optional L table 26; secondary root 27, then Y (B) 28, Z (A) 29.
  EXPECT_EQ(r.layout.primaryPathLsn, (std::array<std::uint32_t, 4>{19, 0, 20, 0}));
  EXPECT_EQ(r.layout.secondaryPathLsn, (std::array<std::uint32_t, 4>{24, 26, 25, 0}));
  DirEntry* re = r.layout.rootEntry;
  ASSERT_EQ(r.layout.secondaryRoot, re);
  EXPECT_EQ(re->dir->secondaryLocation, 27);
  EXPECT_EQ(location_of(re->secondaryRecord.data()), 27u);
  DirEntry* ae = child(re, "A");
  DirEntry* be = child(re, "B");
  EXPECT_EQ(ae->dir->location, 22);
  EXPECT_EQ(be->dir->location, 23);
  EXPECT_EQ(be->dir->secondaryLocation, 28);
  EXPECT_EQ(ae->dir->secondaryLocation, 29);
  EXPECT_EQ(location_of(ae->secondaryRecord.data()), 29u);
  EXPECT_EQ(location_of(ae->record.data()), 22u);
  // The parent record in the secondary list must name the secondary root at 27, not the primary
  // one at 21.
  EXPECT_EQ(location_of(ae->dir->secondaryChildren[1]->secondaryRecord.data()), 27u);
  EXPECT_EQ(location_of(ae->dir->secondaryChildren[0]->secondaryRecord.data()), 29u);
  // The secondary pass must leave the primary self record unchanged.
  EXPECT_EQ(location_of(ae->dir->children[0]->record.data()), 22u);
  EXPECT_EQ(r.layout.primaryPaths[0]->secondary->location, 27u);
  EXPECT_EQ(r.end, 30);
}

}  // namespace
}  // namespace kwb
