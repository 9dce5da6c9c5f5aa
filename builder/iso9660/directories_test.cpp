/*
 * Writes complete volumes into memory and checks their path tables, directory extents, patch
 * positions and sector kinds. write_all() passes a session to the volume fixture, which leaves the
 * sectors in `out` and the layout, patch table and end LSN in `v`; the tests compare the sectors
 * with hand-worked bytes or with what the layout says. Numbering is also compared with a separate
 * breadth-first model on random trees. Error cases go through failing_write(), which picks the
 * sector that fails and keeps just the report.
 */
#include "iso9660/directories.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "iso9660/volume_fixtures.h"

namespace kwb {
namespace {

using fixtures::CapturedConsole;
using fixtures::TreeBuilder;
using fixtures::WrittenVolume;

// Returns a vector, so that a failed comparison shows the differing bytes.
std::vector<std::uint8_t> slice(const MemoryVolumeOutput& out, std::size_t lsn, std::size_t at,
                                std::size_t n) {
  const std::uint8_t* p = out.block(lsn) + at;
  return std::vector<std::uint8_t>(p, p + n);
}

bool all_zero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// The numbers come first and the characters of `tail` after them, which suits a record header
// followed by its identifier.
std::vector<std::uint8_t> bytes(std::initializer_list<int> v, const std::string& tail = "") {
  std::vector<std::uint8_t> out;
  for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
  for (char c : tail) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

// Holds what one write_all() call fills; `cc` also receives the messages of the layout phase.
struct Volume {
  CapturedConsole cc;
  MemoryVolumeOutput out;
  WrittenVolume v;
};

void write_all(const Session& s, Volume& vol, bool printIso = false) {
  RunOptions options;
  options.printIso = printIso ? 1 : 0;
  fixtures::write_volume(vol.cc.con, options, s, vol.out, vol.v);
}

TEST(PathTables, RecordBytesInBothByteOrders) {
  TreeBuilder b;
  auto s = b.session();
  b.descriptor(*s, kPrimaryVolume, 16);
  Directory& root = b.first_track(*s);
  b.dir(root, "SEVENCH");
  // Added second but listed first, as siblings are ordered by identifier; it therefore gets LSN 21
  // and SEVENCH 22.
  b.dir(root, "EIGHTCHR");
  Volume vol;
  write_all(*s, vol);
  // Root 8 + 1 + 1 pad = 10, EIGHTCHR 8 + 8 = 16, and SEVENCH 8 + 7 + 1 pad = 16, together 42.
  ASSERT_EQ(vol.v.layout.primaryPathTableSize, 42u);
  EXPECT_EQ(slice(vol.out, 18, 0, 42),
            bytes({1, 0, 20, 0, 0, 0, 1, 0, 0, 0,  // root
                   8, 0, 21, 0, 0, 0, 1, 0},
                  std::string("EIGHTCHR") + std::string({7, 0, 22, 0, 0, 0, 1, 0}) +
                      "SEVENCH" + std::string(1, '\0')));
  EXPECT_TRUE(all_zero(vol.out.block(18) + 42, 2048 - 42));
  // The same records in the same order; only the location and the parent number change to
  // big-endian.
  EXPECT_EQ(slice(vol.out, 19, 0, 42),
            bytes({1, 0, 0, 0, 0, 20, 0, 1, 0, 0,  // root
                   8, 0, 0, 0, 0, 21, 0, 1},
                  std::string("EIGHTCHR") + std::string({7, 0, 0, 0, 0, 22, 0, 1}) +
                      "SEVENCH" + std::string(1, '\0')));
}

TEST(PathTables, RecordsRunAcrossSectorBoundaries) {
  TreeBuilder b;
  auto s = b.session();
  b.descriptor(*s, kPrimaryVolume, 16);
  Directory& root = b.first_track(*s);
  char name[16];
  // A name of eight characters needs no pad, so these records take 16 bytes each. With the root
  // they end at 10 + 2016 = 2026, and E000 with 12 bytes reaches 2038.
  for (int i = 0; i < 126; ++i) {
    std::snprintf(name, sizeof name, "D%07d", i);
    b.dir(root, name);
  }
  b.dir(root, "E000");
  b.dir(root, "E001");
  Volume vol;
  write_all(*s, vol);
  // 10 + 126 * 16 + 2 * 12 = 2050 bytes: L table at 18 and 19, M table at 20 and 21.
  ASSERT_EQ(vol.v.layout.primaryPathTableSize, 2050u);
  EXPECT_EQ(vol.v.layout.primaryPathLsn[kPathM], 20u);
  for (std::size_t first : {18u, 20u}) {
    // The last two characters of "E001" open the second sector: 8 header bytes and "E0" used up
    // the 10 bytes left in the first.
    EXPECT_EQ(slice(vol.out, first + 1, 0, 2), bytes({}, "01"));
    EXPECT_TRUE(all_zero(vol.out.block(first + 1) + 2, 2046));
    // The record of E001 begins 10 bytes before the end of the first sector.
    EXPECT_EQ(vol.out.block(first)[2038], 4);
    EXPECT_EQ(slice(vol.out, first, 2046, 2), bytes({}, "E0"));
  }
  EXPECT_EQ(vol.v.layout.rootEntry->dir->location, 22);
}

TEST(PathTables, RenumberingFollowsTheTableOrder) {
  TreeBuilder b;
  auto s = b.session();
  b.descriptor(*s, kPrimaryVolume, 16);
  Directory& root = b.first_track(*s);
  // B is created before A, so the creation order differs from the table order and the parents'
  // numbers have to be translated.
  b.dir(b.dir(root, "B"), "BB");
  b.dir(b.dir(root, "A"), "AA");
  Volume vol;
  write_all(*s, vol);
  std::vector<std::string> order;
  std::vector<int> parents;
  for (const PathEntry* p : vol.v.layout.primaryPaths) {
    order.push_back(p->identifier);
    parents.push_back(p->parentNumber);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"", "A", "B", "AA", "BB"}));
  EXPECT_EQ(parents, (std::vector<int>{1, 1, 1, 2, 3}));
  // On disc: AA's record holds parent number 2.
  const std::uint8_t* l = vol.out.block(18);
  // The root, A and B take 10 bytes each, so AA starts at 30 and its parent number is at 36. AA
  // has 10 bytes too, which puts the parent number of BB at 46.
  EXPECT_EQ(l[10 + 10 + 10 + 6], 2);
  EXPECT_EQ(l[10 + 10 + 10 + 10 + 6], 3);
}

// The numbering of the path table from its definition, on the disc tree: level by level,
// each level ordered by the parent's number and then by identifier (byte-wise).
struct RefRow {
  std::string id;
  int parent;
  bool operator==(const RefRow&) const = default;
};

// A separate model to test against: it goes through the directory tree breadth first and does not
// use the numbers or levels of the path entries.
std::vector<RefRow> reference_numbering(const Directory& root) {
  std::vector<RefRow> rows = {{"", 1}};
  std::vector<const Directory*> level = {&root};
  // Number of the first directory of the level being expanded; the i-th one has firstOfLevel + i.
  // With A and B under the root it becomes 2, so children of B get parent 3.
  int firstOfLevel = 1;
  while (!level.empty()) {
    struct Item {
      int parent;
      std::string id;
      const Directory* dir;
    };
    std::vector<Item> next;
    for (std::size_t i = 0; i < level.size(); ++i) {
      for (const auto& c : level[i]->children) {
        next.push_back({firstOfLevel + static_cast<int>(i), c->name.str(), c.get()});
      }
    }
    // Needs no stable sort, as siblings have distinct names and two items can't compare equal.
    // std::string compares characters as unsigned, like the code under test.
    std::sort(next.begin(), next.end(), [](const Item& a, const Item& b) {
      return a.parent != b.parent ? a.parent < b.parent : a.id < b.id;
    });
    firstOfLevel += static_cast<int>(level.size());
    level.clear();
    for (const Item& it : next) {
      rows.push_back({it.id, it.parent});
      level.push_back(it.dir);
    }
  }
  return rows;
}

TEST(PathTables, RenumberingMatchesTheDefinitionOnRandomTrees) {
  // A fixed seed gives the same trees in each run, so a failure can be repeated.
  std::mt19937 rng(99);
  for (int round = 0; round < 25; ++round) {
    TreeBuilder b;
    auto s = b.session();
    b.descriptor(*s, kPrimaryVolume, 16);
    Directory& root = b.first_track(*s);
    std::vector<Directory*> dirs = {&root};
    const int count = 1 + static_cast<int>(rng() % 80);
    for (int i = 0; i < count; ++i) {
      // Any directory made so far can be the parent, which mixes wide and deep trees.
      Directory* parent = dirs[rng() % dirs.size()];
      std::string name;
      do {
        // There are just 4 * 5 = 20 names, so the same name turns up under different parents and
        // the order then depends on the parent number. The loop draws again if a sibling already
        // has the name.
        name = std::string(1, static_cast<char>('A' + rng() % 4)) + std::to_string(rng() % 5);
      } while (std::any_of(parent->children.begin(), parent->children.end(),
                           [&](const auto& c) { return c->name == name; }));
      dirs.push_back(&b.dir(*parent, name));
    }
    Volume vol;
    write_all(*s, vol);
    PathList& list = vol.v.layout.primaryPaths;
    std::vector<RefRow> got;
    for (std::size_t i = 0; i < list.size(); ++i) {
      // After renumbering, a directory's number is its position in the list counted from 1.
      EXPECT_EQ(list[i]->number, i + 1);
      got.push_back({list[i]->identifier, list[i]->parentNumber});
    }
    EXPECT_EQ(got, reference_numbering(root));
    // The numbers are already final here, so a second pass has to map each one to itself and leave
    // the order alone.
    renumber_path_list(vol.cc.con, list);
    std::vector<RefRow> again;
    for (const PathEntry* p : list) again.push_back({p->identifier, p->parentNumber});
    EXPECT_EQ(again, got);
  }
}

// Walks the records of `sectors` sectors from `lsn`: no record crosses a sector or reaches
// its last byte, the rest of each sector is zero. Returns the identifiers in order.
std::vector<std::string> walk_extent(const MemoryVolumeOutput& out, std::size_t lsn,
                                     std::size_t sectors) {
  std::vector<std::string> ids;
  for (std::size_t k = 0; k < sectors; ++k) {
    const std::uint8_t* blk = out.block(lsn + k);
    std::size_t at = 0;
    // A length byte of zero ends the records of a sector, though more may follow in the next one.
    while (at < 2048 && blk[at] != 0) {
      const std::size_t len = blk[at];
      // Strictly less: a 34-byte record at 2014 would end exactly at 2048 and is not allowed.
      EXPECT_LT(at + len, 2048u);
      // The identifier starts at byte 33 of a record and its length is at byte 32. Building the
      // string with that length keeps the zero byte that names the directory itself.
      ids.emplace_back(reinterpret_cast<const char*>(blk + at + 33), blk[at + 32]);
      at += len;
    }
    EXPECT_TRUE(all_zero(blk + at, 2048 - at));
  }
  return ids;
}

TEST(DirectoryRecords, RecordsStayInsideSectorsAndFilesArePatchable) {
  TreeBuilder b;
  auto s = b.session(kDiscRomxa);
  b.descriptor(*s, kPrimaryVolume, 16);
  b.descriptor(*s, kSupplementaryVolume, 17);
  Directory& root = b.data_track(*s, kTrackMode2);
  std::vector<const File*> files;
  char name[16], same[16];
  for (int i = 299; i >= 0; --i) {
    std::snprintf(name, sizeof name, "F%03d.DAT;1", i);
    // The secondary names run the other way, so F299 is S000 and F000 is S299. A position stored
    // for the wrong volume or file would then lead to a different name.
    std::snprintf(same, sizeof same, "S%03d;1", 299 - i);
    files.push_back(&b.file(root, name, same));
  }
  Volume vol;
  write_all(*s, vol);
  const DirEntry& re = *vol.v.layout.rootEntry;
  // Makes sure that the extent is long enough to be split; otherwise the sector rule would go
  // untested.
  ASSERT_GT(re.dir->sectors, 1u);
  std::vector<std::string> ids =
      walk_extent(vol.out, static_cast<std::size_t>(re.dir->location), re.dir->sectors);
  // 300 files plus the records of the directory itself and its parent.
  ASSERT_EQ(ids.size(), 302u);
  EXPECT_EQ(ids[0], std::string(1, '\0'));
  EXPECT_EQ(ids[1], std::string(1, '\1'));
  EXPECT_EQ(ids[2], "F000.DAT;1");
  EXPECT_EQ(ids[301], "F299.DAT;1");
  std::vector<std::string> sids = walk_extent(
      vol.out, static_cast<std::size_t>(re.dir->secondaryLocation), re.dir->secondarySectors);
  ASSERT_EQ(sids.size(), 302u);
  EXPECT_EQ(sids[2], "S000;1");
  // Every file has both sites; each points at the location field of its record.
  ASSERT_EQ(vol.v.patches.files.size(), 300u);
  for (const File* f : files) {
    FilePatchSites sites;
    ASSERT_TRUE(vol.v.patches.files.find(*f, sites));
    // The stored position is that of the location field, two bytes into the record, so stepping
    // back 2 gives the start of the record.
    const std::uint8_t* p = vol.out.data.data() + sites.primaryLocation - 2;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 33), p[32]), f->isoName);
    const std::uint8_t* q = vol.out.data.data() + sites.secondaryLocation - 2;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(q + 33), q[32]), f->extras().sameName);
  }
  // Patching one file changes both its records and nothing else.
  std::vector<std::uint8_t> before = vol.out.data;
  // The eighth file added, with i = 292: F292.DAT;1 in the primary volume and S007;1 in the
  // secondary.
  const File& f = *files[7];
  EXPECT_EQ(set_file_location(vol.cc.con, vol.out, vol.v.patches, f, 1234, 567890), 0);
  FilePatchSites sites;
  ASSERT_TRUE(vol.v.patches.files.find(f, sites));
  for (std::int64_t at : {sites.primaryLocation, sites.secondaryLocation}) {
    const std::uint8_t* p = vol.out.data.data() + at;
    // The 16 patched bytes are the location and then the size, each little-endian followed by
    // big-endian.
    EXPECT_EQ(get_le32(p), 1234u);
    EXPECT_EQ(get_be32(p + 4), 1234u);
    EXPECT_EQ(get_le32(p + 8), 567890u);
    EXPECT_EQ(get_be32(p + 12), 567890u);
    // Copies the expected change into the old image, so the final comparison fails if a byte
    // outside the two 16-byte fields was altered.
    std::memcpy(before.data() + at, p, 16);
  }
  EXPECT_EQ(before, vol.out.data);
}

TEST(DirectoryRecords, MinLengthIsWrittenAsZeroSectors) {
  TreeBuilder b;
  auto s = b.session();
  b.descriptor(*s, kPrimaryVolume, 16);
  Directory& root = b.first_track(*s);
  // 6144 bytes are three sectors, although the two records of an empty directory fit in one.
  b.dir(root, "MID").minLength = 6144;
  b.file(b.dir(root, "NEXT"), "X;1");
  b.dir(root, "ZLAST").minLength = 6144;
  Volume vol;
  write_all(*s, vol);
  // Root 20, MID 21..23, NEXT 24, ZLAST 25..27.
  ASSERT_EQ(vol.out.block_count(), 28u);
  EXPECT_EQ(vol.v.end, 28);
  for (std::size_t lsn : {21u, 25u}) {
    // The first sector holds the records for the directory itself and its parent; the 4096 bytes
    // after it are the two zero sectors.
    EXPECT_EQ(walk_extent(vol.out, lsn, 1).size(), 2u);
    EXPECT_TRUE(all_zero(vol.out.block(lsn + 1), 4096));
  }
  EXPECT_EQ(walk_extent(vol.out, 24, 1).size(), 3u);
  // The root lists MID with its data length of three sectors.
  const std::uint8_t* mid = vol.out.block(20) + 68;
  EXPECT_EQ(get_le32(mid + 2), 21u);
  EXPECT_EQ(get_le32(mid + 10), 6144u);
}

// Each sector is emitted with its kind, which a Mode 2 first track's subheaders show: the
// primary descriptor; the terminator, the last sector of each path table and the volume's
// last directory sector (here the last zero sector of a MinLength) end a structure.
TEST(DirectoryRecords, SectorKindsMarkTheEndsOfStructures) {
  struct Case {
    const char* name;
    int tableDirectories;  // root subdirectories that make the path tables longer
    std::uint16_t lastMinLength;
    // LSNs of kLast sectors before the last directory sector (the volume's last sector,
    // also kLast); 16 is the primary descriptor.
    std::vector<std::size_t> ends;
    std::size_t sectors;  // 0: not checked
  };
  const std::vector<Case> cases = {
      // Terminator 17, L table 18, M table 19, root 20, ZLAST 21..23.
      {"one-sector tables, last directory padded", 0, 6144, {17, 18, 19}, 24},
      // 2050-byte tables: L 18..19, M 20..21, then the directories.
      {"two-sector tables", 127, 0, {17, 19, 21}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeBuilder b;
    auto s = b.session();
    b.descriptor(*s, kPrimaryVolume, 16);
    Directory& root = b.first_track(*s);
    char name[16];
    for (int i = 0; i < c.tableDirectories; ++i) {
      std::snprintf(name, sizeof name, "D%07d", i);
      b.dir(root, name);
    }
    b.dir(root, "ZLAST").minLength = c.lastMinLength;
    Volume vol;
    write_all(*s, vol);
    if (c.sectors != 0) {
      EXPECT_EQ(vol.out.kinds.size(), c.sectors);
    }
    ASSERT_EQ(vol.out.kinds.size(), vol.out.block_count());
    for (std::size_t lsn = 0; lsn < vol.out.kinds.size(); ++lsn) {
      VolumeSector expected = VolumeSector::kPlain;
      if (lsn == 16) expected = VolumeSector::kPrimaryDescriptor;
      // The final sector of the volume is expected to be kLast as well, which saves listing its
      // LSN in the cases.
      if (std::find(c.ends.begin(), c.ends.end(), lsn) != c.ends.end() ||
          lsn + 1 == vol.out.kinds.size()) {
        expected = VolumeSector::kLast;
      }
      EXPECT_EQ(vol.out.kinds[lsn], expected) << "LSN " << lsn;
    }
  }
  EXPECT_EQ(xa_volume_submode(VolumeSector::kPlain), 0x08);
  // The data bit 0x08 is common to the three kinds. The descriptor adds the end-of-record bit,
  // 0x08 + 0x01 = 0x09, and a last sector also the end-of-file bit, 0x80 + 0x09 = 0x89.
  EXPECT_EQ(xa_volume_submode(VolumeSector::kPrimaryDescriptor), 0x09);
  EXPECT_EQ(xa_volume_submode(VolumeSector::kLast), 0x89);
}

TEST(DirectoryRecords, EventLinesWithPrintIso) {
  TreeBuilder b;
  auto s = b.session();
  b.descriptor(*s, kPrimaryVolume, 16);
  b.descriptor(*s, kSupplementaryVolume, 17);
  Directory& root = b.first_track(*s);
  // Listed as A in the primary volume and as Z in the supplementary one. It therefore comes before
  // B in the first set of extents, at 22, and after B in the second, at 28.
  b.dir(root, "A", "Z");
  b.dir(root, "B");
  Volume vol;
  write_all(*s, vol, true);
  EXPECT_EQ(vol.cc.text(),
            "...ooo"
            "000000:write System Area\n"
            "000016:write Primary Volume Descriptor\n"
            "000017:Secondary Volume Descriptor\n"
            "000018:write Volume Description Terminatior\n"
            "000019:write L-path Table \n"
            "000020:write M-path Table \n"
            "000021:write Directory Records for Directory <root>\n"
            "000022:write Directory Records for Directory A\n"
            "000023:write Directory Records for Directory B\n"
            "000024:write L-path Table \n"
            "000025:write M-path Table \n"
            "000026:write Directory Records for Directory <root>\n"
            "000027:write Directory Records for Directory B\n"
            "000028:write Directory Records for Directory Z\n");
}

// The run error report at the end of a console text.
std::string report_of(const std::string& text) {
  // Drops the progress output before the report. Without a report the whole text comes back, so a
  // failed comparison shows what was printed instead.
  const std::size_t at = text.find("\n------");
  return at == std::string::npos ? text : text.substr(at);
}

// Writes the volume of `make`'s session into a memory target whose sector `failAt` fails;
// returns the report that ended the run.
std::string failing_write(const std::string& name, const std::function<std::unique_ptr<Session>(TreeBuilder&)>& make,
                          long failAt) {
  // The session, layout and target are created inside the callback, which uses the console handed
  // to it, as the run is expected to end during write_volume().
  return report_of(fixtures::fatal_output(name, [&](Console& con) {
    TreeBuilder b;
    auto s = make(b);
    MemoryVolumeOutput mem;
    mem.failEmitAt = failAt;
    WrittenVolume v;
    RunOptions options;
    fixtures::write_volume(con, options, *s, mem, v);
  }));
}

TEST(DirectoryRecords, FailedWritesEndTheRunWithTheirDetail) {
  auto plain = [](TreeBuilder& b) {
    auto s = b.session();
    b.descriptor(*s, kPrimaryVolume, 16);
    // A minimum length of 4096 gives D a second, zero sector, so that failures in a record sector
    // and in the fill after it can be told apart.
    b.dir(b.first_track(*s), "D").minLength = 4096;
    return s;
  };
  auto supplementary = [](int files, std::uint16_t minLength) {
    // Captures by value, because the returned function is called after the outer parameters are
    // gone.
    return [files, minLength](TreeBuilder& b) {
      auto s = b.session();
      b.descriptor(*s, kPrimaryVolume, 16);
      b.descriptor(*s, kSupplementaryVolume, 17);
      Directory& root = b.first_track(*s);
      root.minLength = minLength;
      // Counting from 1000 keeps the names at seven characters and the records at 33 + 7 = 40
      // bytes. After the first two records, 68 bytes, 49 files fit in the first sector and the
      // other 51 take 2040 bytes in the second.
      for (int i = 0; i < files; ++i) b.file(root, "F" + std::to_string(1000 + i) + ";1");
      return s;
    };
  };
  struct Case {
    const char* name;
    std::function<std::unique_ptr<Session>(TreeBuilder&)> make;
    long failAt;
    const char* detail;
  };
  // plain: L 18, M 19, root 20, D 21 and 22.
  // supplementary(100, 0): terminator 18, tables 19, 20, root 21..22, tables 23, 24,
  // secondary root 25..26. supplementary(0, 4096): root 21..22, tables 23, 24, secondary
  // root 25..26. supplementary(0, 0): root 21, tables 22, 23, secondary root 24.
  const Case cases[] = {
      {"path_l", plain, 18, "writing PATH table"},
      {"path_m", plain, 19, "writing PATH table"},
      {"dir_sector", plain, 21, "writing PATH table"},
      {"dir_zero_after", plain, 22, "writing Dir records"},
      {"sec_full", supplementary(100, 0), 25, "writing Directory Recoreds"},
      {"sec_last", supplementary(100, 0), 26, "writing Directory Records"},
      {"sec_zero", supplementary(0, 4096), 26, "writing Directory Records"},
      {"sec_path", supplementary(0, 0), 22, "writing PATH table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failing_write(c.name, c.make, c.failAt),
              std::string("\n------: write error:") + c.detail + "\n");
  }
  // A primary extent whose place lies ahead gets zero sectors first.
  const std::string out = fixtures::fatal_output("dir_zero_before", [&](Console& con) {
    TreeBuilder b;
    auto s = plain(b);
    SessionLayout layout;
    analyse_hierarchy(con, *s, layout);
    locate(con, layout, layout.locateStart);
    MemoryVolumeOutput mem;
    // The index counts the sectors given to this target, not LSNs. Nothing has been emitted
    // before, so 0 stands for the zero sector just ahead of the root.
    mem.failEmitAt = 0;
    VolumePatchTable table;
    RunOptions options;
    // Called directly with an LSN one short of the root's location, which leaves a gap of one
    // sector to fill.
    write_directories(con, options, mem, layout.rootEntry->dir->location - 1, layout, table);
  });
  EXPECT_EQ(report_of(out), "\n------: write error:writing Dir records\n");
}

}  // namespace
}  // namespace kwb
