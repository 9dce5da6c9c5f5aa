/*
 * Checks the scan, merge and sort of a session's directory hierarchy byte by byte, from disc
 * description trees built in memory. A typical test builds a tree with TreeBuilder, analyses it
 * into a fresh SessionLayout, merges the track roots and then looks entries up by identifier. The
 * order matters: rootEntry is set by the merge, and the sorts start from that merged root. Entries
 * point back into the tree, so the session has to outlive the checks that compare such pointers.
 * Cases that must end the run go through a child process, because the duplicate report exits with
 * code 1.
 */
#include "layout/hierarchy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "layout/hierarchy_fixtures.h"
#include "base/bytes.h"

namespace kwb {
namespace {

using fixtures::CapturedConsole;
using fixtures::TreeBuilder;

// The image has no separate size: its first byte is the record length, so the copy takes exactly
// the used bytes, including the pad and the XA field when present.
std::vector<std::uint8_t> bytes_of(const std::uint8_t* rec) {
  return std::vector<std::uint8_t>(rec, rec + rec[kRecLength]);
}

// The length comes from the identifier length byte and not from a terminator, so a root gives a
// one-byte string holding 0x00, not an empty one.
std::string id_of(const DirEntry* e) { return std::string(record_identifier(e->record.data())); }
std::string secondary_id_of(const DirEntry* e) {
  return std::string(record_identifier(e->secondaryRecord.data()));
}

// Starts at index 2 because the self and parent entries are always the first two of a list. The
// flag chooses which record image supplies the name and does not choose the list: the caller
// passes `children` or `secondaryChildren` itself.
std::vector<std::string> names(const std::vector<DirEntry*>& list, bool secondary = false) {
  std::vector<std::string> out;
  for (std::size_t i = 2; i < list.size(); ++i) {
    out.push_back(secondary ? secondary_id_of(list[i]) : id_of(list[i]));
  }
  return out;
}

// Looks only among the direct entries of one directory and compares primary identifiers, whatever
// the secondary name is. The result is null when nothing matches, and with duplicates the first
// one in list order wins.
DirEntry* child(DirEntry* dir, const std::string& name) {
  for (DirEntry* e : dir->dir->children) {
    if (id_of(e) == name) return e;
  }
  return nullptr;
}

// Counted back from the end of the record, so the identifier length and the pad byte need no
// attention: a 58-byte record has its field at offset 44, which is 33 + 10 + 1. The result has a
// meaning only for records that carry the XA field; in a 34-byte root record it would point into
// the fixed part.
const std::uint8_t* xa_of(const std::uint8_t* rec) {
  return rec + rec[kRecLength] - kXaFieldLength;
}

// The attribute word is big-endian: the bytes 0x09 0x15 give 0x0915.
std::uint16_t xa_attributes(const std::uint8_t* rec) {
  const std::uint8_t* xa = xa_of(rec);
  return static_cast<std::uint16_t>((xa[kXaAttributes] << 8) | xa[kXaAttributes + 1]);
}

// Analyses `s` into `layout` and merges the roots; the console text goes to `cc`.
bool analyse(CapturedConsole& cc, const Session& s, SessionLayout& layout) {
  const bool ok = analyse_hierarchy(cc.con, s, layout);
  // A failed analysis leaves a partly filled layout, so the merge runs only after success; until
  // then rootEntry is null.
  if (ok) merge_track_roots(layout);
  return ok;
}

// A disc may hold hundreds of thousands of files: the entry of a file stays small, and what
// only directories need lives in their part.
static_assert(sizeof(DirEntry) <= 32);

// The root identifier is one byte, an odd length that needs no pad: 33 + 1 = 34, and 34 + 14 = 48
// with the XA field. The disc type is the same in both cases, so the type of the track alone makes
// the difference.
TEST(HierarchyRecords, RootRecordLengthFollowsTheXaRule) {
  struct Case {
    TrackType type;
    std::uint8_t expected;
  };
  for (const Case& c : {Case{kTrackMode1, 34}, Case{kTrackMode2, 48}}) {
    TreeBuilder b;
    auto s = b.session(kDiscRomxa);
    b.descriptor(*s, kPrimaryVolume, 16);
    b.data_track(*s, c.type);
    CapturedConsole cc;
    SessionLayout layout;
    ASSERT_TRUE(analyse(cc, *s, layout));
    const DirEntry* root = layout.rootEntry;
    EXPECT_EQ(root->record[kRecLength], c.expected);
    EXPECT_EQ(root->record[kRecIdentifierLength], 1);
    EXPECT_EQ(root->record[kRecIdentifier], 0x00);
    // The self entry is as long as the root's own record; the parent entry is told apart by its
    // identifier byte 0x01.
    EXPECT_EQ(root->dir->children[0]->record[kRecLength], c.expected);
    EXPECT_EQ(root->dir->children[1]->record[kRecIdentifier], 0x01);
    EXPECT_EQ(cc.text(), ".");
  }
}

// Compares a complete record, so a shift of any field shows up. The length is 33 + 10 for the
// identifier + 1 pad byte + 14 for the XA field = 58. Location and data length are still zero,
// since the scan does not know them yet.
TEST(HierarchyRecords, FileRecordBytesWithXaField) {
  TreeBuilder b;
  auto s = b.session(kDiscRomxa);
  Directory& root = b.data_track(*s, kTrackMode2);
  File& f = b.file(root, "ABCD.TXT;1");
  f.attributes = kAttrHidden;
  f.sysOwnerId = 0x00010002;
  f.sysExecuteOwner = 1;
  f.sysReadGroup = 1;
  f.sysReadWorld = 1;
  // Needs more than one byte on purpose: the record has a single byte for the file number and
  // keeps the low one, 0x05.
  f.fileNo = 0x105;
  CapturedConsole cc;
  SessionLayout layout;
  ASSERT_TRUE(analyse(cc, *s, layout));
  // The attribute word 0x0915 is 0x0800 (Form 1) + 0x0100 (world read) + 0x0010 (group read) +
  // 0x0004 (owner execute) + 0x0001 (owner read). The owner read bit is not set by this test and
  // comes from the default of the File block.
  const std::vector<std::uint8_t> expected = {
      58, 0,                                            // length, extended attributes
      0, 0, 0, 0, 0, 0, 0, 0,                           // location
      0, 0, 0, 0, 0, 0, 0, 0,                           // data length
      96, 7, 14, 10, 20, 30, 0,                         // 1996-07-14 10:20:30 GMT
      0x01, 0, 0,                                       // hidden, no interleave
      1, 0, 0, 1,                                       // volume sequence number
      10, 'A', 'B', 'C', 'D', '.', 'T', 'X', 'T', ';', '1', 0,  // identifier and pad
      0x00, 0x01, 0x00, 0x02,                           // owner ID
      0x09, 0x15,                                       // Form 1, read x3, owner execute
      'X', 'A', 0x05, 0, 0, 0, 0, 0};
  const DirEntry* e = child(layout.rootEntry, "ABCD.TXT;1");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(bytes_of(e->record.data()), expected);
  // The entry must refer to the very File block of the tree, not to a copy, because that address
  // is the key of the file's patch sites.
  EXPECT_EQ(e->file, &f);
  EXPECT_EQ(layout.fileCount, 1u);
}

// Without the XA field the parity rule stands alone: 10 identifier bytes give 33 + 10 + 1 = 44, 5
// bytes give 33 + 5 = 38 with no pad, and the 6 bytes of SUBDIR give 33 + 6 + 1 = 40.
TEST(HierarchyRecords, EvenIdentifierGetsPadByteWithoutXa) {
  TreeBuilder b;
  auto s = b.session();
  Directory& root = b.first_track(*s);
  b.file(root, "ABCD.TXT;1");
  b.file(root, "A.B;1");
  b.dir(root, "SUBDIR");
  CapturedConsole cc;
  SessionLayout layout;
  ASSERT_TRUE(analyse(cc, *s, layout));
  EXPECT_EQ(child(layout.rootEntry, "ABCD.TXT;1")->record[kRecLength], 44);
  EXPECT_EQ(child(layout.rootEntry, "A.B;1")->record[kRecLength], 38);
  const DirEntry* sub = child(layout.rootEntry, "SUBDIR");
  EXPECT_EQ(sub->record[kRecLength], 40);
  EXPECT_EQ(sub->record[kRecFlags], kFlagDirectory);
}

// A directory's attributes show up in three places: its own record, its self entry, and the parent
// entry of each directory directly below it. Root and subdirectory get different dates, flags and
// permissions here, so a record filled from the wrong block is noticed.
TEST(HierarchyRecords, ParentEntriesRepeatTheParentBlock) {
  TreeBuilder b;
  auto s = b.session(kDiscRomxa);
  Directory& root = b.data_track(*s, kTrackMode2);
  root.recordingDate = fixtures::make_date(2001, 2, 3, 4, 5, 6, -8);
  root.sysOwnerId = 7;
  root.sysExecuteWorld = 1;
  Directory& sub = b.dir(root, "SUB");
  sub.attributes = kAttrHidden | kAttrRecord;
  sub.recordingDate = fixtures::make_date(2010, 11, 12, 13, 14, 15, 36);
  sub.sysReadGroup = 0;
  CapturedConsole cc;
  SessionLayout layout;
  ASSERT_TRUE(analyse(cc, *s, layout));
  DirEntry* r = layout.rootEntry;
  DirEntry* se = child(r, "SUB");
  ASSERT_NE(se, nullptr);
  // The subdirectory's own record and its "." carry its block.
  for (const DirEntry* e : {se, se->dir->children[0]}) {
    // 0x0B is hidden (0x01) + directory (0x02) + record (0x08). The year is stored as an offset
    // from 1900, so 2010 becomes 110. In the attribute word, 0x0101 is world read and owner read;
    // the group read bit 0x0010 is gone because sysReadGroup was cleared.
    EXPECT_EQ(e->record[kRecFlags], 0x0B);
    EXPECT_EQ(e->record[kRecDate], 110);
    EXPECT_EQ(e->record[kRecDate + 6], 36);
    EXPECT_EQ(xa_attributes(e->record.data()), 0x8000 | 0x0101);
  }
  // Its ".." and both entries of the root carry the root's.
  for (const DirEntry* e : {se->dir->children[1], r->dir->children[0], r->dir->children[1], r}) {
    EXPECT_EQ(e->record[kRecFlags], 0x02);
    EXPECT_EQ(e->record[kRecDate], 101);
    // The GMT offset is a signed byte, and record bytes are unsigned: -8 is read back as 248,
    // hence the cast.
    EXPECT_EQ(e->record[kRecDate + 6], static_cast<std::uint8_t>(-8));
    // 0x0511 is the default read permissions 0x0111 plus 0x0400 for world execute.
    EXPECT_EQ(xa_attributes(e->record.data()), 0x8000 | 0x0511);
    EXPECT_EQ(get_be32(xa_of(e->record.data()) + kXaOwnerId), 7u);
    EXPECT_EQ(xa_of(e->record.data())[kXaFileNumber], 0);
  }
}

// Unit and gap are 16-bit values in the tree but one byte each in the record, and the low byte is
// kept: 0x0102 becomes 0x02 and 0x0207 becomes 0x07. Files inside an extent are listed as ordinary
// entries of the directory and count towards fileCount.
TEST(HierarchyRecords, ExtentFilesCarryUnitGapAndInterleavedBit) {
  TreeBuilder b;
  auto s = b.session(kDiscRomxa);
  Directory& root = b.data_track(*s, kTrackMode2);
  Extent& e = b.extent(root);
  b.interleaved(e, "V1.XA;1", 0x0102, 3).fileNo = 1;
  b.interleaved(e, "V2.XA;1", 1, 0x0207).fileNo = 2;
  CapturedConsole cc;
  SessionLayout layout;
  ASSERT_TRUE(analyse(cc, *s, layout));
  const DirEntry* v1 = child(layout.rootEntry, "V1.XA;1");
  const DirEntry* v2 = child(layout.rootEntry, "V2.XA;1");
  EXPECT_EQ(v1->record[kRecUnitSize], 0x02);
  EXPECT_EQ(v1->record[kRecGapSize], 3);
  EXPECT_EQ(v2->record[kRecUnitSize], 1);
  EXPECT_EQ(v2->record[kRecGapSize], 0x07);
  // Interleaved (0x2000), Form 2 (0x1000) and the three default read bits (0x0111).
  EXPECT_EQ(xa_attributes(v1->record.data()), 0x2000 | 0x1000 | 0x0111);
  EXPECT_EQ(xa_of(v2->record.data())[kXaFileNumber], 2);
  EXPECT_EQ(layout.fileCount, 2u);
}

TEST(HierarchyRecords, FormBitsFollowTheKindOfSource) {
  struct Case {
    const char* what;
    std::uint16_t expected;  // Form and interleave bits
  };
  // 0x0800 is Form 1, 0x1000 is Form 2 and 0x2000 is interleaved; sources of both forms set both
  // bits. Channels add the interleaved bit to the forms of their own sources. With a sector rate,
  // the channel file is marked Form 2 although its source is Form 1: 0x2000 + 0x1000 = 0x3000.
  const Case cases[] = {
      {"form1", 0x0800},         {"form2", 0x1000},       {"form1+form2", 0x1800},
      {"multiplex", 0x3000},     {"channels", 0x2800},    {"channels+rate", 0x3000},
      {"channels form1+form2", 0x3800}, {"no source", 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TreeBuilder b;
    auto s = b.session(kDiscRomxa);
    Directory& root = b.data_track(*s, kTrackMode2);
    File& f = b.file(root, "F;1");
    // With the read permissions cleared, the whole attribute word consists of the form and
    // interleave bits and can be compared directly with the table.
    f.sysReadOwner = f.sysReadGroup = f.sysReadWorld = 0;
    const std::string w = c.what;
    auto source = [](DataType t) {
      auto src = std::make_unique<FileSource>();
      src->dataType = t;
      return src;
    };
    if (w == "form2") {
      // The file made by the builder already has one Form 1 source, so the "form1" case needs no
      // branch and this one only changes that source.
      f.sources[0]->dataType = kForm2;
    } else if (w == "form1+form2") {
      f.sources.push_back(source(kForm2));
    } else if (w == "multiplex") {
      f.sources.clear();
      f.sourceKind = kContentMultiplex;
      // The content kind and the content itself must be changed together: the sources are emptied,
      // the kind is switched, and the matching part is put in the extras.
      f.edit_extras().multiplex = std::make_unique<MpegMultiplex>();
    } else if (w.rfind("channels", 0) == 0) {
      // rfind with position 0 tests for a prefix, so one branch builds the common channel of all
      // three "channels" cases and the inner conditions add what differs.
      f.sources.clear();
      f.sourceKind = kContentChannels;
      auto ch = std::make_unique<Channel>();
      ch->sourceKind = kContentSources;
      ch->sources.push_back(source(kForm1));
      f.edit_extras().channels.push_back(std::move(ch));
      if (w == "channels+rate") f.edit_extras().sectorRate = 150;
      if (w == "channels form1+form2") {
        auto ch2 = std::make_unique<Channel>();
        ch2->sources.push_back(source(kForm2));
        f.edit_extras().channels.push_back(std::move(ch2));
      }
    } else if (w == "no source") {
      f.sources.clear();
      f.sourceKind = kContentNone;
    }
    CapturedConsole cc;
    SessionLayout layout;
    ASSERT_TRUE(analyse(cc, *s, layout));
    EXPECT_EQ(xa_attributes(child(layout.rootEntry, "F;1")->record.data()), c.expected);
  }
}

// A CDDA track has no sector mode that could decide on the XA field, so the disc type does:
// present for the two XA disc types, absent for a plain CD-ROM. The records from the audio track
// keep their own format after they move under a root without the field.
TEST(HierarchyRecords, CddaTrackRecordsFollowTheDiscType) {
  struct Case {
    DiscType disc;
    bool xa;
  };
  for (const Case& c : {Case{kDiscRomxa, true}, Case{kDiscSemixa, true},
                        Case{kDiscCdrom, false}}) {
    TreeBuilder b;
    auto s = b.session(c.disc);
    b.first_track(*s);
    Directory& audio = b.cdda_track(*s);
    Directory& d = b.dir(audio, "AUDIO");
    b.file(d, "TRACK.DA;1");
    CapturedConsole cc;
    SessionLayout layout;
    ASSERT_TRUE(analyse(cc, *s, layout));
    DirEntry* root = layout.rootEntry;
    // The merged root comes from the MODE1 first track: no XA field.
    EXPECT_EQ(root->record[kRecLength], 34);
    EXPECT_EQ(root->dir->children[0]->record[kRecLength], 34);
    DirEntry* de = child(root, "AUDIO");
    ASSERT_NE(de, nullptr);
    DirEntry* fe = child(de, "TRACK.DA;1");
    ASSERT_NE(fe, nullptr);
    if (c.xa) {
      // The 5 bytes of AUDIO are odd, so 33 + 5 = 38 without a pad, plus 14 for the XA field.
      EXPECT_EQ(de->record[kRecLength], 38 + 14);
      EXPECT_EQ(xa_attributes(de->record.data()), 0x8000 | 0x4000 | 0x0111);
      // Form bits are not set in CDDA tracks; the CD-DA bit is.
      EXPECT_EQ(xa_attributes(fe->record.data()), 0x4000 | 0x0111);
    } else {
      EXPECT_EQ(de->record[kRecLength], 38);
      EXPECT_EQ(fe->record[kRecLength], 44);
    }
  }
}

// The secondary image differs from the primary in its identifier and in the length that follows
// from it. An entry without a second name uses its primary identifier in both images.
TEST(HierarchyRecords, SecondaryImageCopiesThePrimaryWithItsOwnIdentifier) {
  TreeBuilder b;
  auto s = b.session(kDiscRomxa);
  b.descriptor(*s, kPrimaryVolume, 16);
  b.descriptor(*s, kSupplementaryVolume, 17);
  Directory& root = b.data_track(*s, kTrackMode2);
  b.dir(root, "DIR", "LONGERNAME");
  File& f = b.file(root, "FILE.TXT;1", "F.T;1");
  f.fileNo = 9;
  b.file(root, "SAME.TXT;1");
  CapturedConsole cc;
  SessionLayout layout;
  ASSERT_TRUE(analyse(cc, *s, layout));
  ASSERT_TRUE(layout.supplementaryPresent);
  for (const char* name : {"DIR", "FILE.TXT;1", "SAME.TXT;1"}) {
    SCOPED_TRACE(name);
    const DirEntry* e = child(layout.rootEntry, name);
    const std::uint8_t* p = e->record.data();
    const std::uint8_t* q = e->secondaryRecord.data();
    // These 31 bytes run from offset 1 to 31, everything between the record length at 0 and the
    // identifier length at 32, the two bytes that may differ. The XA fields are compared from the
    // end of each record, since identifiers of different lengths put them at different offsets.
    EXPECT_EQ(0, std::memcmp(p + 1, q + 1, 31));
    EXPECT_EQ(0, std::memcmp(xa_of(p), xa_of(q), kXaFieldLength));
    EXPECT_EQ(q[kRecLength], record_length(q[kRecIdentifierLength], true));
  }
  EXPECT_EQ(secondary_id_of(child(layout.rootEntry, "DIR")), "LONGERNAME");
  EXPECT_EQ(secondary_id_of(child(layout.rootEntry, "FILE.TXT;1")), "F.T;1");
  EXPECT_EQ(secondary_id_of(child(layout.rootEntry, "SAME.TXT;1")), "SAME.TXT;1");
  // "F.T;1" has 5 bytes and takes no pad, so this image is 52 bytes long while the primary one,
  // with 10 identifier bytes and a pad, has 58.
  EXPECT_EQ(child(layout.rootEntry, "FILE.TXT;1")->secondaryRecord[kRecLength], 33 + 5 + 14);
  EXPECT_EQ(secondary_id_of(layout.rootEntry->dir->children[1]), std::string(1, '\x01'));
}

TEST(HierarchyScan, PathListsNumbersAndCountsRunAcrossTracks) {
  TreeBuilder b;
  auto s = b.session(kDiscRomxa);
  // The primary volume asks for the optional M table and the supplementary one for the optional L
  // table, so flags stored under the wrong volume or the wrong type would fail the checks below.
  b.descriptor(*s, kPrimaryVolume, 16).optionalMPath = 1;
  VolumeDescriptor& svd = b.descriptor(*s, kSupplementaryVolume, 17);
  svd.optionalLPath = 1;
  Directory& r1 = b.first_track(*s);
  Directory& zed = b.dir(r1, "ZED", "Z2");
  b.dir(zed, "INNER");
  b.file(zed, "A.TXT;1");
  Directory& r2 = b.data_track(*s, kTrackMode2);
  b.dir(r2, "ALPHA");
  b.file(r2, "B.TXT;1");
  CapturedConsole cc;
  SessionLayout layout;
  // Calls the analysis without the merge, because the merge would reduce trackRoots to one entry
  // and the roots of both tracks are to be counted.
  ASSERT_TRUE(analyse_hierarchy(cc.con, *s, layout));
  EXPECT_EQ(cc.text(), ".....");
  // Five directories are scanned, the two roots, ZED, INNER and ALPHA, but the path lists get four
  // entries, since both roots stand for the one root numbered 1.
  EXPECT_EQ(layout.directoryCount, 5u);
  EXPECT_EQ(layout.fileCount, 2u);
  EXPECT_FALSE(layout.optionalLPath);
  EXPECT_TRUE(layout.optionalMPath);
  EXPECT_TRUE(layout.secondaryOptionalLPath);
  EXPECT_FALSE(layout.secondaryOptionalMPath);
  // Two descriptors at 16 and 17 plus the terminator make 3; the terminator lies at 18 and the
  // free space starts at 19.
  EXPECT_EQ(layout.descriptorCount, 3);
  EXPECT_EQ(layout.descriptorSetEnd, 18);
  EXPECT_EQ(layout.locateStart, 19);
  ASSERT_EQ(layout.trackRoots.size(), 2u);

  struct Row {
    std::uint32_t level;
    std::uint16_t number, parent;
    std::string id;
  };
  auto rows = [](const PathList& list) {
    std::vector<Row> out;
    for (const PathEntry* p : list) out.push_back({p->level, p->number, p->parentNumber, p->identifier});
    return out;
  };
  // Scan numbers: root 1, ZED 2, INNER 3 (first track), ALPHA 4 (second track).
  const std::vector<Row> primary = rows(layout.primaryPaths);
  // Without this length check the fixed loop over four rows could read past the end of the list.
  ASSERT_EQ(primary.size(), 4u);
  // The list order is level, then parent number, then identifier, and so differs from the scan
  // numbers: ALPHA was met last and has number 4, yet precedes ZED. Its parent is 1 although it
  // comes from the second track.
  const Row expectPrimary[] = {{1, 1, 1, ""}, {2, 4, 1, "ALPHA"}, {2, 2, 1, "ZED"},
                               {3, 3, 2, "INNER"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(primary[i].level, expectPrimary[i].level) << i;
    EXPECT_EQ(primary[i].number, expectPrimary[i].number) << i;
    EXPECT_EQ(primary[i].parent, expectPrimary[i].parent) << i;
    EXPECT_EQ(primary[i].id, expectPrimary[i].id) << i;
  }
  EXPECT_EQ(layout.primaryPaths[0]->identifierLength, 1);
  // 10 + (8+5+1) + (8+3+1) + (8+5+1)
  EXPECT_EQ(layout.primaryPathTableSize, 10u + 14u + 12u + 14u);
  const std::vector<Row> secondary = rows(layout.secondaryPaths);
  ASSERT_EQ(secondary.size(), 4u);
  EXPECT_EQ(secondary[1].id, "ALPHA");
  EXPECT_EQ(secondary[2].id, "Z2");
  // ZED is called Z2 here, so its record takes 8 + 2 = 10 bytes without a pad instead of 12.
  EXPECT_EQ(layout.secondaryPathTableSize, 10u + 14u + 10u + 14u);
  // The two lists are sorted by different names, so a twin is found through its pointer and not by
  // its index; both carry the number given by the scan.
  for (const PathEntry* p : layout.primaryPaths) {
    ASSERT_NE(p->secondary, nullptr);
    EXPECT_EQ(p->secondary->number, p->number);
  }
}

TEST(HierarchyScan, SubdirectoryLimitIs253) {
  // The last accepted count and the first refused one. With 253 subdirectories the total is 255:
  // the root, BIG and its children.
  for (const int count : {253, 254}) {
    TreeBuilder b;
    auto s = b.session();
    Directory& root = b.first_track(*s);
    Directory& big = b.dir(root, "BIG");
    for (int i = 0; i < count; ++i) b.dir(big, "D" + std::to_string(i));
    CapturedConsole cc;
    SessionLayout layout;
    const bool ok = analyse_hierarchy(cc.con, *s, layout);
    if (count == 253) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(layout.directoryCount, 255u);
    } else {
      EXPECT_FALSE(ok);
      // The 255 dots are the root, BIG and the 253 accepted children; the next child is refused
      // before its own dot. The report names the directory that is too full, not the child.
      EXPECT_EQ(cc.text(), std::string(255, '.') +
                               "\n------: over limit of directory hierarchy:scanning directory "
                               "...\\BIG\n");
    }
  }
}

TEST(HierarchyScan, MoreDirectoriesThanPathTablesCanNumberAreRefused) {
  // 1 + 253 + 253 * 253 directories, then 6 * 253 more below the first ones. Numbers go in
  // scan order: the root, then 6 subtrees of 507 and 246 of 254 directories make 65527; in
  // the last subtree A252 takes 65528 and its B0 to B6 the numbers up to 65535, so B7 is
  // refused.
  TreeBuilder b;
  auto s = b.session();
  Directory& root = b.first_track(*s);
  std::vector<Directory*> second;
  // Each directory stays at 253 children, so the limit per directory is never what stops the scan.
  // Three levels alone give 1 + 253 + 64009 = 64263 directories, still below 65535; the 6 * 253 =
  // 1518 added below take the tree past it.
  for (int i = 0; i < 253; ++i) second.push_back(&b.dir(root, "A" + std::to_string(i)));
  for (int i = 0; i < 253; ++i) {
    for (int j = 0; j < 253; ++j) b.dir(*second[static_cast<std::size_t>(i)], "B" + std::to_string(j));
  }
  for (int i = 0; i < 6; ++i) {
    Directory& d = *second[static_cast<std::size_t>(i)]->children[0];
    for (int j = 0; j < 253; ++j) b.dir(d, "C" + std::to_string(j));
  }
  CapturedConsole cc;
  SessionLayout layout;
  EXPECT_FALSE(analyse_hierarchy(cc.con, *s, layout));
  EXPECT_EQ(layout.directoryCount, 65535u);
  const std::string text = cc.text();
  // Skips the tens of thousands of progress dots and compares the report alone, which starts at
  // the first line break.
  EXPECT_EQ(text.substr(text.find('\n')),
            "\n------: over limit of directory hierarchy:scanning directory ...\\B7\n");
}

TEST(HierarchyScan, ItemWithoutRecordIsAnInternalError) {
  TreeBuilder b;
  auto s = b.session();
  Directory& root = b.first_track(*s);
  // A default-made item holds neither a file nor an extent, which the scan reports as kind 0. The
  // dot of the root comes first because the directory is announced before its contents are read.
  root.contents.emplace_back();
  CapturedConsole cc;
  SessionLayout layout;
  EXPECT_FALSE(analyse_hierarchy(cc.con, *s, layout));
  EXPECT_EQ(cc.text(), ".\n------: Internal Error (maybe BUG): Invalid File kind, code=0\n");
}

TEST(HierarchyScan, IdentifierLongerThan31BytesIsRefused) {
  TreeBuilder b;
  auto s = b.session();
  Directory& root = b.first_track(*s);
  // One byte more than kMaxIdentifierLength; the scan has to fail before such a name reaches a
  // record.
  b.file(root, std::string(32, 'A'));
  CapturedConsole cc;
  SessionLayout layout;
  EXPECT_FALSE(analyse_hierarchy(cc.con, *s, layout));
  EXPECT_EQ(cc.text(), ".\n------: Internal Error (maybe BUG): Invalid identifier length, name=" +
                           std::string(32, 'A') + "\n");
}

// The roots of all tracks share number 1, so DOCS in the second track collides with DOCS in the
// first at level 2 under parent 1. The scan reports it and goes on, and the merge puts both into
// one list, where the sort ends the run.
TEST(HierarchyScan, SameDirectoryInTwoTracksIsReportedThenFatalInTheSort) {
  auto make = [](TreeBuilder& b) {
    auto s = b.session(kDiscRomxa);
    Directory& r1 = b.first_track(*s);
    b.dir(r1, "DOCS");
    b.dir(r1, "MORE");
    Directory& r2 = b.data_track(*s, kTrackMode2);
    b.dir(r2, "DOCS");
    return s;
  };
  TreeBuilder b;
  auto s = make(b);
  CapturedConsole cc;
  SessionLayout layout;
  ASSERT_TRUE(analyse_hierarchy(cc.con, *s, layout));
  // Four dots for the first root, DOCS, MORE and the second root, then the report, then the dot of
  // the second DOCS, which is still scanned.
  EXPECT_EQ(cc.text(), "....\n------: Same Directory or File Name :level=2, parent=1, name=DOCS\n.");
  // The duplicate adds neither an entry nor bytes: the root, DOCS and MORE remain, at 10 + 12 + 12
  // bytes.
  EXPECT_EQ(layout.primaryPaths.size(), 3u);
  EXPECT_EQ(layout.primaryPathTableSize, 10u + 12u + 12u);

  const std::string out = fixtures::fatal_output("dup_tracks", [&](Console& con) {
    // The analysis needs a fresh layout, so the one filled above cannot be used again.
    SessionLayout l2;
    analyse_hierarchy(con, *s, l2);
    merge_track_roots(l2);
    sort_directory(con, l2, *l2.rootEntry);
  });
  EXPECT_EQ(out,
            "....\n------: Same Directory or File Name :level=2, parent=1, name=DOCS\n."
            "\n------: Same Directory or File Name : name=DOCS\n");
}

TEST(HierarchyScan, SessionWithoutAnyRootGetsAnEmptyRoot) {
  struct Case {
    bool laterSession;
    TrackType type;
    std::uint8_t rootLength;
  };
  for (const Case& c : {Case{false, kTrackMode1, 34}, Case{true, kTrackMode2, 48},
                        Case{true, kTrackMode1, 34}}) {
    TreeBuilder b;
    auto s = b.session(kDiscRomxa);
    VolumeDescriptor& pvd = b.descriptor(*s, kPrimaryVolume, 16);
    pvd.creationDate = fixtures::make_date(1999, 12, 31, 23, 59, 58, 4);
    auto t = std::make_unique<Track>();
    t->trackType = c.type;
    if (c.laterSession) {
      s->tracks.push_back(std::move(t));
    } else {
      s->firstTrack = std::move(t);
    }
    auto audio = std::make_unique<CddaTrack>();
    // This track is made from files and not from directories, so it brings no root either.
    audio->sourceKind = CddaTrack::kFileSources;
    s->cddaTracks.push_back(std::move(audio));
    CapturedConsole cc;
    SessionLayout layout;
    ASSERT_TRUE(analyse(cc, *s, layout));
    EXPECT_EQ(cc.text(), ".");
    ASSERT_NE(layout.rootEntry, nullptr);
    EXPECT_EQ(layout.rootEntry->record[kRecLength], c.rootLength);
    EXPECT_EQ(layout.rootEntry->dir->children.size(), 2u);
    // The date is taken from the creation date of the primary volume descriptor: 1999 is stored as
    // 99, with the GMT offset 4 in the last byte. The builder's default date would have given 96.
    EXPECT_EQ(layout.rootEntry->record[kRecDate], 99);
    EXPECT_EQ(layout.rootEntry->record[kRecDate + 6], 4);
    EXPECT_EQ(layout.primaryPaths.size(), 1u);
    EXPECT_EQ(layout.primaryPathTableSize, 10u);
  }
}

TEST(HierarchyMerge, LaterTracksAppendTheirEntriesInTrackOrder) {
  TreeBuilder b;
  auto s = b.session(kDiscRomxa);
  Directory& r1 = b.first_track(*s);
  b.file(r1, "T1.TXT;1");
  Directory& r2 = b.data_track(*s, kTrackMode2);
  b.file(r2, "T2.TXT;1");
  b.dir(r2, "T2DIR");
  Directory& r3 = b.cdda_track(*s);
  b.dir(r3, "T3DIR");
  CapturedConsole cc;
  SessionLayout layout;
  ASSERT_TRUE(analyse(cc, *s, layout));
  ASSERT_EQ(layout.trackRoots.size(), 1u);
  DirEntry* root = layout.rootEntry;
  EXPECT_EQ(names(root->dir->children),
            (std::vector<std::string>{"T1.TXT;1", "T2.TXT;1", "T2DIR", "T3DIR"}));
  // Four entries from three tracks plus one self and one parent entry; those of the later roots
  // are dropped in the merge.
  EXPECT_EQ(root->dir->entryCount, 6u);
  EXPECT_EQ(root->record[kRecLength], 34);  // the MODE1 root
  EXPECT_EQ(child(root, "T2DIR")->record[kRecLength], 38 + 14);
  EXPECT_EQ(child(root, "T3DIR")->record[kRecLength], 38 + 14);
}

// Orders by the definition: a stable insertion sort in which each entry goes before the first
// sorted entry that is greater (cut identifiers first, then whole ones, byte-wise).
std::vector<std::string> reference_order(const std::vector<std::string>& in) {
  // For a name without ';' find returns npos and substr keeps the whole name, so "A" and "A;1"
  // have the same cut identifier and the whole names decide.
  auto greater = [](const std::string& a, const std::string& b) {
    const std::string ac = a.substr(0, a.find(';'));
    const std::string bc = b.substr(0, b.find(';'));
    if (ac != bc) return ac > bc;
    return a > b;
  };
  std::vector<std::string> out;
  for (const std::string& e : in) {
    // Stops at the first greater entry, so an equal one would go behind those already placed,
    // which keeps the order stable.
    auto it = out.begin();
    while (it != out.end() && !greater(*it, e)) ++it;
    out.insert(it, e);
  }
  return out;
}

// Puts the names as files into one root directory and returns the order after the sort. The names
// must be distinct, since a duplicate would end the whole test program and not just the calling
// test.
std::vector<std::string> sorted_by_layout(const std::vector<std::string>& in) {
  TreeBuilder b;
  auto s = b.session();
  Directory& root = b.first_track(*s);
  for (const std::string& n : in) b.file(root, n);
  CapturedConsole cc;
  SessionLayout layout;
  analyse(cc, *s, layout);
  sort_directory(cc.con, layout, *layout.rootEntry);
  return names(layout.rootEntry->dir->children);
}

TEST(HierarchySort, EdgeOrders) {
  struct Case {
    std::vector<std::string> in, out;
  };
  // In the first case whole names would give the opposite order, as '.' sorts before ';'; cut at
  // the ';', "A" precedes "A.B". In the second the version is compared as bytes and not as a
  // number, so "A;10" comes before "A;2". The third shows plain byte order: digit, capital,
  // underscore, small letter.
  const Case cases[] = {
      {{"A.B;1", "A;1"}, {"A;1", "A.B;1"}},
      {{"A;2", "A;10"}, {"A;10", "A;2"}},
      {{"b;1", "B;1", "_;1", "0;1"}, {"0;1", "B;1", "_;1", "b;1"}},
      {{"AB;1", "A;1", "A"}, {"A", "A;1", "AB;1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sorted_by_layout(c.in), c.out);
}

TEST(HierarchySort, MatchesTheInsertionSortOfTheDefinition) {
  // The fixed seed makes each run use the same names, so a failure can be repeated.
  std::mt19937 rng(1234);
  // Few characters, with '.' and ';' among them, make shared prefixes and equal cut identifiers
  // frequent, which is where the order is hard to get right.
  const char alphabet[] = "AB.;19_";
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> in;
    std::vector<std::string> seen;
    const int n = 1 + static_cast<int>(rng() % 60);
    while (static_cast<int>(in.size()) < n) {
      std::string name;
      const int len = 1 + static_cast<int>(rng() % 6);
      for (int i = 0; i < len; ++i) name += alphabet[rng() % (sizeof alphabet - 1)];
      // Draws again on a repeated name, because the sort treats duplicates as fatal.
      if (std::find(in.begin(), in.end(), name) != in.end()) continue;
      in.push_back(name);
    }
    EXPECT_EQ(sorted_by_layout(in), reference_order(in));
  }
}

TEST(HierarchySort, DuplicateNameIsFatalAndTheFirstOneMetIsReported) {
  const std::string out = fixtures::fatal_output("dup_files", [](Console& con) {
    TreeBuilder b;
    auto s = b.session();
    Directory& root = b.first_track(*s);
    Directory& d = b.dir(root, "D");
    // The second Y;1 repeats a name before the second X;1 does, so Y;1 must be the one reported
    // even though X;1 sorts first. The files lie in a subdirectory, so the sort has to recurse to
    // find them.
    for (const char* n : {"X;1", "Y;1", "Y;1", "X;1"}) b.file(d, n);
    SessionLayout layout;
    analyse_hierarchy(con, *s, layout);
    merge_track_roots(layout);
    sort_directory(con, layout, *layout.rootEntry);
  });
  EXPECT_EQ(out, "..\n------: Same Directory or File Name : name=Y;1\n");
}

// The second names reverse the order at both levels, so the two lists of a directory must differ.
// The secondary sort runs after the primary one because it follows the primary list order when it
// recurses.
TEST(HierarchySort, SecondaryOrderKeepsThePrimaryOrder) {
  TreeBuilder b;
  auto s = b.session();
  b.descriptor(*s, kPrimaryVolume, 16);
  b.descriptor(*s, kSupplementaryVolume, 17);
  Directory& root = b.first_track(*s);
  b.file(root, "A.TXT;1", "Z.TXT;1");
  b.file(root, "B.TXT;1", "Y.TXT;1");
  Directory& c = b.dir(root, "C", "X");
  b.file(c, "E;1", "F;1");
  b.file(c, "F;1", "E;1");
  CapturedConsole cc;
  SessionLayout layout;
  ASSERT_TRUE(analyse(cc, *s, layout));
  sort_directory(cc.con, layout, *layout.rootEntry);
  sort_secondary(cc.con, layout, *layout.rootEntry);
  DirEntry* root_e = layout.rootEntry;
  EXPECT_EQ(names(root_e->dir->children), (std::vector<std::string>{"A.TXT;1", "B.TXT;1", "C"}));
  EXPECT_EQ(names(root_e->dir->secondaryChildren, true),
            (std::vector<std::string>{"X", "Y.TXT;1", "Z.TXT;1"}));
  // Both lists share the same entry objects, and self and parent hold the first two places in
  // each.
  EXPECT_EQ(root_e->dir->secondaryChildren[0], root_e->dir->children[0]);
  EXPECT_EQ(root_e->dir->secondaryChildren[1], root_e->dir->children[1]);
  DirEntry* ce = child(root_e, "C");
  EXPECT_EQ(names(ce->dir->children), (std::vector<std::string>{"E;1", "F;1"}));
  EXPECT_EQ(names(ce->dir->secondaryChildren, true), (std::vector<std::string>{"E;1", "F;1"}));
  // Index 2 is the first entry after self and parent. It is E;1 by its secondary name but F;1 by
  // its primary one, which shows that the secondary identifier was used for sorting.
  EXPECT_EQ(id_of(ce->dir->secondaryChildren[2]), "F;1");
}

// The primary names differ, so the first sort passes and the run ends in the secondary one, where
// both files are called S;1.
TEST(HierarchySort, SecondaryDuplicateIsFatal) {
  const std::string out = fixtures::fatal_output("dup_secondary", [](Console& con) {
    TreeBuilder b;
    auto s = b.session();
    b.descriptor(*s, kSupplementaryVolume, 16);
    Directory& root = b.first_track(*s);
    b.file(root, "A;1", "S;1");
    b.file(root, "B;1", "S;1");
    SessionLayout layout;
    analyse_hierarchy(con, *s, layout);
    merge_track_roots(layout);
    sort_directory(con, layout, *layout.rootEntry);
    sort_secondary(con, layout, *layout.rootEntry);
  });
  EXPECT_EQ(out, ".\n------: Same Directory or File Name : name=S;1\n");
}

TEST(HierarchyProgress, MarksOnPositiveEvenValues) {
  TreeBuilder b;
  auto s = b.session();
  b.first_track(*s);
  CapturedConsole cc;
  SessionLayout layout;
  // Set by hand to an odd value, so that both functions meet odd and even values: the test for a
  // mark comes before the decrease, and 5 itself prints nothing.
  layout.progressCount = 5;
  for (int i = 0; i < 3; ++i) count_down_progress(cc.con, layout);
  EXPECT_EQ(cc.text(), "o");  // 5, 4 (mark), 3
  finish_progress(cc.con, layout);
  EXPECT_EQ(cc.text(), "oo");  // 2 (mark), 1
  EXPECT_EQ(layout.progressCount, 0);
}

}  // namespace
}  // namespace kwb
