// The volume structures read back by independent tools: xorriso, isoinfo (genisoimage) and
// iso-info (libcdio). The image is the volume structure file of one session with the file
// contents appended behind it, as a pre-process run would leave it after the tracks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/hostfs.h"
#include "base/bytes.h"
#include "testing/oracle_tools.h"
#include "testing/testutil.h"
#include "iso9660/volume_fixtures.h"

namespace kwb {
namespace {

using fixtures::CapturedConsole;
using fixtures::TreeBuilder;
using fixtures::WrittenVolume;

// Writes complete images through the project's own layout and writer code, then compares what
// outside tools print with expectations worked out separately from the source tree. `build_oracle`
// makes a plain and an interleaved image; `oracle` keeps each for the whole run, so the tests
// share them and must only read them. The expected listings come from walking the session with a
// sort rule of their own, and the tool output is parsed into similar maps keyed by directory path.
// What the tools do not show is read straight from the image bytes. The last test builds its own
// small image of a session without directories.
constexpr int kDocs = 150;  // files of DOCS: its extent takes several sectors
// DEEP itself is level 1, so the tree goes deeper than the eight levels that ISO 9660 allows by
// default.
constexpr int kDepth = 12;  // levels below the root in DEEP

// One image together with the source it was built from. The session stays alive because the
// expected listings are computed from it and the patch table was filled from its files.
struct Oracle {
  std::string dir;
  std::string image;
  std::unique_ptr<Session> session;
  WrittenVolume v;
  std::int32_t sessionSize = 0;
  std::map<std::string, std::string> contents;  // ISO path -> bytes
};

// Repeats numbered lines such as "V1:0", "V1:1" and cuts the result to `size`. The running number
// makes sectors differ, so a swapped or repeated sector shows up in a comparison. Size 0 gives an
// empty string.
std::string content_for(const std::string& name, std::size_t size) {
  std::string s;
  for (std::size_t i = 0; s.size() < size; ++i) s += name + ":" + std::to_string(i) + "\n";
  s.resize(size);
  return s;
}

// Builds the oracle disc: a MODE1 first track and a MODE2 track of a ROMXA session with a
// supplementary volume, written to `o.image`; with an interleaved extent when `interleaved`
// (which libisofs, and so xorriso, does not read).
void build_oracle(Oracle& o, bool interleaved) {
  o.dir = testutil::scratch_dir(interleaved ? "volume_oracle_xa" : "volume_oracle");
  o.image = o.dir + "/oracle.iso";
  TreeBuilder b;
  o.session = b.session(kDiscRomxa);
  Session& s = *o.session;
  VolumeDescriptor& pvd = b.descriptor(s, kPrimaryVolume, 16);
  pvd.systemIdentifier = "KWBPRE32";
  pvd.volumeIdentifier = "ORACLE_VOLUME";
  pvd.volumeSetIdentifier = "SET_ONE";
  pvd.publisherIdentifier = "PUBLISHER";
  pvd.dataPreparerIdentifier = "PREPARER";
  pvd.applicationIdentifier = "APPLICATION";
  pvd.copyrightFileIdentifier = "COPY.TXT;1";
  pvd.abstractFileIdentifier = "ABS.TXT;1";
  pvd.bibliographicFileIdentifier = "BIB.TXT;1";
  pvd.creationDate = fixtures::make_date(1996, 7, 14, 10, 20, 30, 0, 0);
  // The last argument is hundredths of a second: 50 comes back as the final two digits of
  // "1997081511213150" in the xorriso test. No expiration date is set, and that test expects it as
  // zeros.
  pvd.modificationDate = fixtures::make_date(1997, 8, 15, 11, 21, 31, 0, 50);
  pvd.effectiveDate = fixtures::make_date(1998, 9, 16, 12, 22, 32, 0, 0);
  // The application use field starts at byte 883 of the descriptor, so offset 141 puts the
  // signature at byte 1024, where CD-ROM XA readers look for it. Replacing 8 bytes by 8 keeps the
  // length at 512.
  std::string applicationUse(512, '\0');
  applicationUse.replace(141, 8, "CD-XA001");
  testutil::write_file(o.dir + "/appuse.bin", applicationUse);
  pvd.applicationUseFile = o.dir + "/appuse.bin";
  VolumeDescriptor& svd = b.descriptor(s, kSupplementaryVolume, 17);
  svd.volumeIdentifier = "SECONDARY";
  // Requests a second type L path table for the supplementary volume only; the byte-level test
  // compares it with the first.
  svd.optionalLPath = 1;

  std::vector<std::pair<const File*, std::string>> files;
  // Registers a file in three places that must agree: the tree, the list of bytes to append and
  // the map of expected contents. The root is passed as "", so its keys read "/README.TXT;1" and
  // not "//README.TXT;1".
  auto add = [&](Directory& d, const std::string& path, const std::string& name,
                 std::size_t size) -> File& {
    File& f = b.file(d, name);
    const std::string bytes = content_for(name, size);
    files.emplace_back(&f, bytes);
    o.contents[path + "/" + name] = bytes;
    return f;
  };

  Directory& root = b.first_track(s);
  root.recordingDate = fixtures::make_date(1996, 7, 14, 10, 20, 30);
  add(root, "", "README.TXT;1", 6000);
  add(root, "", "HIDDEN.TXT;1", 10).attributes = kAttrHidden;
  // An empty file takes no sector: `append_files` gives it the next free LSN and length 0, and the
  // following file starts at that same LSN.
  add(root, "", "EMPTY.DAT;1", 0);
  // B is created before A, and the DOCS files in descending order, so the listings come out right
  // only if the layout code sorts them.
  Directory& bdir = b.dir(root, "B");
  Directory& adir = b.dir(root, "A");
  adir.attributes = kAttrHidden;
  add(bdir, "/B", "INB.TXT;1", 100);
  add(adir, "/A", "INA.TXT;1", 200);
  // The last argument is the name used in the supplementary volume, where this directory is listed
  // as DOCUMENTS.
  Directory& docs = b.dir(root, "DOCS", "DOCUMENTS");
  for (int i = kDocs - 1; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "DOC%03d.TXT;1", i);
    add(docs, "/DOCS", name, 10 + static_cast<std::size_t>(i));
  }
  Directory* deep = &b.dir(root, "DEEP");
  std::string deepPath = "/DEEP";
  // Starts at 2 because DEEP is level 1; the loop adds the eleven directories L2 to L12.
  for (int level = 2; level <= kDepth; ++level) {
    deep = &b.dir(*deep, "L" + std::to_string(level));
    deepPath += "/L" + std::to_string(level);
  }
  add(*deep, deepPath, "BOTTOM.TXT;1", 3000);

  // What the builder makes from here on carries this date. The tests use it to tell the second
  // track's entries from those of the first.
  b.date = fixtures::make_date(2003, 4, 5, 6, 7, 8);
  Directory& xaRoot = b.data_track(s, kTrackMode2);
  Directory& xa = b.dir(xaRoot, "XA");
  // The two halves are separate ids: the iso-info listing shows them as "7 5" for this directory.
  xa.sysOwnerId = 0x00050007;
  xa.sysExecuteOwner = 1;
  xa.sysReadWorld = 0;
  File& plain = add(xa, "/XA", "PLAIN.DAT;1", 2048);
  plain.fileNo = 3;
  plain.sysReadGroup = 0;
  // The interleaved file is made through its extent and not through `add`, so it has to be entered
  // in `files` and `o.contents` by hand. Its 4096 bytes fill exactly two sectors.
  if (interleaved) {
    Extent& ext = b.extent(xa);
    File& v1 = b.interleaved(ext, "V1.STR;1", 2, 1);
    v1.fileNo = 1;
    files.emplace_back(&v1, content_for("V1", 4096));
    o.contents["/XA/V1.STR;1"] = files.back().second;
  }

  CapturedConsole cc;
  HostFile f = create_output(o.image);
  ASSERT_TRUE(f);
  // The output writes through the handle that `f` owns, so `f` has to stay open until the files
  // are appended and the session size is patched.
  VolumeFileOutput out(f.get());
  // This call must come first: it fills `o.v` with the patch table and the end LSN that
  // `append_files` works from.
  fixtures::write_volume(cc.con, RunOptions{}, s, out, o.v);
  o.sessionSize = fixtures::append_files(cc.con, out, o.v, files);
  // The tools open the image by its path, so it must be closed without error before any of them
  // runs.
  ASSERT_EQ(f.close(), 0);
}

// The two oracle images, made once per test program.
Oracle& oracle(bool interleaved) {
  static Oracle* images[2] = {};
  // A reference to the slot, so that the assignment below fills the static array and later calls
  // find the image there.
  Oracle*& o = images[interleaved ? 1 : 0];
  if (o == nullptr) {
    o = new Oracle;
    build_oracle(*o, interleaved);
  }
  return *o;
}

// Runs a tool in UTC, so that the dates it prints are those of the records.
testutil::RunResult run_tool(const std::string& tool, const std::vector<std::string>& args) {
  // The C locale keeps messages and month names in English; the expected strings contain "Jul" and
  // "Apr".
  return testutil::run_program(testutil::find_command(tool), args, "", {{"TZ", "UTC"}, {"LC_ALL", "C"}});
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Compares whole lines, so "Volume set size is: 1" is not satisfied by a line that ends in 10.
bool has_line(const std::string& text, const std::string& line) {
  const std::vector<std::string> all = lines_of(text);
  return std::find(all.begin(), all.end(), line) != all.end();
}

// The order of a directory's entries by its definition: identifiers cut at the first ";"
// first, then whole identifiers, byte-wise.
bool iso_order(const std::string& a, const std::string& b) {
  // Without a ";" `find` gives npos and the whole name is kept. The cut matters for "A;1" and
  // "A.B;1": byte-wise "." sorts before ";", which would put "A.B;1" first, but "A" sorts before
  // "A.B".
  const std::string ac = a.substr(0, a.find(';'));
  const std::string bc = b.substr(0, b.find(';'));
  return ac != bc ? ac < bc : a < b;
}

// What the tree says of one entry.
struct Expected {
  std::string name;
  bool directory = false;
  bool hidden = false;
  std::size_t size = 0;  // files
};

// Expected listings: path ("/", "/A/", ...) -> entries in on-disc order (without . and ..).
// The roots of both tracks are one directory.
void expected_listing(const Directory& d, const std::string& path, const Oracle& o,
                      std::map<std::string, std::vector<Expected>>& out) {
  // This reference outlives the recursive calls below, which add further keys to `out`; std::map
  // never moves its elements on insertion.
  std::vector<Expected>& list = out[path];
  for (const ContentItem& item : d.contents) {
    std::vector<const File*> fs;
    if (item.kind() == ContentItem::kFile) fs.push_back(item.file());
    // An extent is no entry of its own: its interleaved files appear directly in the directory
    // that holds it.
    if (item.kind() == ContentItem::kExtent) {
      for (const auto& fi : item.extent()->fileInterleaves) fs.push_back(fi->file.get());
    }
    for (const File* f : fs) {
      // Directory paths end in "/" and content keys have a single separator: "/A/" becomes "/A"
      // and then "/A/INA.TXT;1". The `at` below throws for a file that was never entered in
      // `contents`.
      const std::string key = (path == "/" ? "" : path.substr(0, path.size() - 1)) + "/" + f->isoName;
      list.push_back({f->isoName.str(), false, (f->attributes & kAttrHidden) != 0,
                      o.contents.at(key).size()});
    }
  }
  for (const auto& c : d.children) {
    list.push_back({c->name.str(), true, (c->attributes & kAttrHidden) != 0, 0});
    expected_listing(*c, path + c->name + "/", o, out);
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const Expected& a, const Expected& b) { return iso_order(a.name, b.name); });
}

std::map<std::string, std::vector<Expected>> expected_listings(const Oracle& o) {
  std::map<std::string, std::vector<Expected>> out;
  expected_listing(*o.session->firstTrack->root, "/", o, out);
  // Both walks start at "/", so their root lists have to be joined and sorted again: XA comes from
  // the second track but belongs among the first track's entries. A path that only the second
  // track has gets a new list.
  std::map<std::string, std::vector<Expected>> second;
  expected_listing(*o.session->tracks[0]->root, "/", o, second);
  for (auto& [path, list] : second) {
    std::vector<Expected>& into = out[path];
    into.insert(into.end(), list.begin(), list.end());
    std::stable_sort(into.begin(), into.end(),
                     [](const Expected& a, const Expected& b) { return iso_order(a.name, b.name); });
  }
  return out;
}

// One entry line as isoinfo prints it; `extent` is the sector where the data starts and `flags` is
// the flag byte of the directory record.
struct Listed {
  std::string name;
  std::string mode;
  std::uint64_t size = 0;
  std::string date;
  std::uint32_t extent = 0;
  int flags = 0;
};

// isoinfo -l: "Directory listing of /PATH/" blocks of ls-like lines.
std::map<std::string, std::vector<Listed>> parse_isoinfo_listing(const std::string& text) {
  std::map<std::string, std::vector<Listed>> out;
  // The groups are mode, size, date, extent, flags and name. isoinfo ends each line with a space,
  // which the pattern keeps out of the name. A line that does not match is skipped, so a changed
  // output format shows up as missing entries.
  const std::regex entry(
      R"(^(\S{10})\s+\d+\s+\d+\s+\d+\s+(\d+) (\w{3} +\d+ \d{4}) \[\s*(\d+) ([0-9a-f]{2})\]  (.*) $)");
  std::string current;
  for (const std::string& line : lines_of(text)) {
    const std::string head = "Directory listing of ";
    if (line.rfind(head, 0) == 0) {
      // The rest of the heading is the path with its closing "/", the same form as the keys of the
      // expected listings.
      current = line.substr(head.size());
      continue;
    }
    std::smatch m;
    if (!std::regex_match(line, m, entry)) continue;
    Listed l;
    l.mode = m[1];
    l.size = std::stoull(m[2]);
    l.date = m[3];
    l.extent = static_cast<std::uint32_t>(std::stoul(m[4]));
    // The flags are printed in hexadecimal: bit 0 is hidden and bit 1 is directory, so the hidden
    // directory A reads 03.
    l.flags = std::stoi(m[5], nullptr, 16);
    l.name = m[6];
    out[current].push_back(l);
  }
  return out;
}

// The parameter chooses the image: true is the one with the interleaved extent.
class VolumeOracle : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Images, VolumeOracle, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "xa" : "plain"; });

TEST_P(VolumeOracle, DescriptorFieldsByIsoinfo) {
  KWB_REQUIRE_TOOLS("isoinfo");
  const Oracle& o = oracle(GetParam());
  const testutil::RunResult r = run_tool("isoinfo", {"-d", "-i", o.image});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The volume size is known only after the files are appended, so its line also proves that the
  // descriptor was patched afterwards.
  for (const std::string& line :
       {std::string("CD-ROM is in ISO 9660 format"), std::string("System id: KWBPRE32"),
        std::string("Volume id: ORACLE_VOLUME"), std::string("Volume set id: SET_ONE"),
        std::string("Publisher id: PUBLISHER"), std::string("Data preparer id: PREPARER"),
        std::string("Application id: APPLICATION"),
        std::string("Copyright File id: COPY.TXT;1"),
        std::string("Abstract File id: ABS.TXT;1"),
        std::string("Bibliographic File id: BIB.TXT;1"),
        std::string("Volume set size is: 1"), std::string("Volume set sequence number is: 1"),
        std::string("Logical block size is: 2048"),
        "Volume size is: " + std::to_string(o.sessionSize)}) {
    EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
  }
}

// libisofs refuses interleaved files, so xorriso reads only the image without them.
TEST(VolumeOracleTree, IdentifiersAndDatesByXorriso) {
  KWB_REQUIRE_TOOLS("xorriso");
  const Oracle& o = oracle(false);
  const testutil::RunResult r = run_tool("xorriso", {"-indev", o.image, "-pvd_info"});
  // The dates are the 16 digits of the descriptor field: year, month, day, hour, minute, second
  // and hundredths, so 10:20:30 on 14 July 1996 reads 1996071410203000.
  for (const char* line :
       {"Volume Id    : ORACLE_VOLUME", "Volume Set Id: SET_ONE", "Publisher Id : PUBLISHER",
        "Preparer Id  : PREPARER", "App Id       : APPLICATION", "System Id    : KWBPRE32",
        "CopyrightFile: COPY.TXT;1", "Abstract File: ABS.TXT;1", "Biblio File  : BIB.TXT;1",
        "Creation Time: 1996071410203000", "Modif. Time  : 1997081511213150",
        "Expir. Time  : 0000000000000000", "Eff. Time    : 1998091612223200"}) {
    EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out << r.err;
  }
}

TEST_P(VolumeOracle, PathTableByIsoinfo) {
  KWB_REQUIRE_TOOLS("isoinfo");
  const Oracle& o = oracle(GetParam());
  const testutil::RunResult r = run_tool("isoinfo", {"-p", "-i", o.image});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The full listing supplies each directory's own extent, against which the locations in the path
  // table are checked below.
  const testutil::RunResult l = run_tool("isoinfo", {"-l", "-i", o.image});
  const auto listings = parse_isoinfo_listing(l.out);

  // The path table from its definition: level by level, each level ordered by the number
  // of the parent and then by identifier.
  struct Row {
    std::string name;
    int parent;
    std::string path;
  };
  // The root is record 1 and its own parent. Its record takes 10 bytes: 8 fixed, a one-byte
  // identifier and a padding byte.
  std::vector<Row> expected = {{"", 1, "/"}};
  std::size_t levelStart = 0;
  std::uint32_t size = 10;
  const auto all = expected_listings(o);
  while (levelStart < expected.size()) {
    // The end is fixed before the inner loop because that loop appends the next level to the same
    // vector. Once a level adds no directory, the outer loop stops.
    const std::size_t levelEnd = expected.size();
    for (std::size_t i = levelStart; i < levelEnd; ++i) {
      for (const Expected& e : all.at(expected[i].path)) {
        if (!e.directory) continue;
        expected.push_back({e.name, static_cast<int>(i + 1), expected[i].path + e.name + "/"});
        // Identifiers are padded to even length: "DOCS" takes 12 bytes and "A" takes 10. For this
        // tree the records add up to 180 bytes.
        size += 8 + static_cast<std::uint32_t>(e.name.size() + e.name.size() % 2);
      }
    }
    // Within a level the parents come in number order and each parent's children in
    // identifier order, which is the order the loop above produced.
    levelStart = levelEnd;
  }
  EXPECT_TRUE(has_line(r.out, "Path table starts at block " +
                                  std::to_string(o.v.layout.primaryPathLsn[kPathL]) +
                                  ", size " + std::to_string(size)))
      << r.out;
  const std::regex row(R"(^\s*(\d+):\s+(\d+) ([0-9a-f]+) (.*)$)");
  std::size_t n = 0;
  for (const std::string& line : lines_of(r.out)) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    // Stops the test before `expected[n]` would be read past the end if the tool prints too many
    // rows.
    ASSERT_LT(n, expected.size());
    const Row& want = expected[n];
    EXPECT_EQ(std::stoul(m[1]), n + 1);
    EXPECT_EQ(std::stoi(m[2]), want.parent) << want.path;
    // The root's name is expected to be empty once the trailing spaces are gone.
    std::string name = m[4];
    while (!name.empty() && name.back() == ' ') name.pop_back();
    EXPECT_EQ(name, want.name);
    // The location is the extent that the directory's own "." record gives.
    ASSERT_TRUE(listings.count(want.path)) << want.path;
    // This tool prints the location here in hexadecimal, while its directory listing prints
    // extents in decimal.
    EXPECT_EQ(std::stoul(m[3], nullptr, 16), listings.at(want.path).at(0).extent) << want.path;
    ++n;
  }
  EXPECT_EQ(n, expected.size());
  // The root, A, B, DEEP, DOCS, XA and the eleven directories below DEEP. The literal count guards
  // against an expectation that shrinks along with the output.
  EXPECT_EQ(n, 17u);
}

TEST_P(VolumeOracle, DirectoryListingsByIsoinfo) {
  KWB_REQUIRE_TOOLS("isoinfo");
  const Oracle& o = oracle(GetParam());
  const testutil::RunResult r = run_tool("isoinfo", {"-l", "-i", o.image});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto listed = parse_isoinfo_listing(r.out);
  const auto expected = expected_listings(o);
  // Equal sizes, together with the lookup of each expected path below, rule out additional
  // directories.
  ASSERT_EQ(listed.size(), expected.size());
  for (const auto& [path, entries] : expected) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(listed.count(path));
    const std::vector<Listed>& got = listed.at(path);
    // The two additional entries are "." and "..", which come first on disc; hence the `i + 2`
    // below.
    ASSERT_EQ(got.size(), entries.size() + 2);
    EXPECT_EQ(got[0].name, ".");
    EXPECT_EQ(got[1].name, "..");
    // Cuts the last component: for "/DEEP/L2/" the search starts before the final slash and leaves
    // "/DEEP/". The root is its own parent.
    const std::string parent =
        path == "/" ? "/" : path.substr(0, path.rfind('/', path.size() - 2) + 1);
    EXPECT_EQ(got[1].extent, listed.at(parent).at(0).extent);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Expected& want = entries[i];
      const Listed& have = got[i + 2];
      EXPECT_EQ(have.name, want.name);
      EXPECT_EQ(have.flags, (want.directory ? 2 : 0) | (want.hidden ? 1 : 0)) << want.name;
      if (want.directory) {
        EXPECT_EQ(have.mode[0], 'd');
        // A directory is described twice, by the record in its parent and by its own "." record;
        // location and size have to agree.
        EXPECT_EQ(have.extent, listed.at(path + want.name + "/").at(0).extent);
        EXPECT_EQ(have.size, listed.at(path + want.name + "/").at(0).size);
        EXPECT_EQ(have.size % 2048, 0u);
      } else {
        EXPECT_EQ(have.size, want.size) << want.name;
      }
      // The condition covers the entries inside XA and also the record of XA in the root, since
      // both carry the second track's date.
      EXPECT_EQ(have.date, path.rfind("/XA/", 0) == 0 || want.name == "XA" ? "Apr  5 2003"
                                                                            : "Jul 14 1996");
    }
  }
  // A record for a name like DOC000.TXT;1 takes 46 bytes and may not cross a sector boundary. The
  // first sector holds 43 of them behind the two 34-byte entries, the next two hold 44 each, and
  // the remaining 19 need a fourth.
  EXPECT_EQ(listed.at("/DOCS/").at(0).size, 4u * 2048);
  EXPECT_EQ(listed.at("/DOCS/").size(), kDocs + 2u);
}

TEST_P(VolumeOracle, FileContentsByIsoinfo) {
  KWB_REQUIRE_TOOLS("isoinfo");
  const Oracle& o = oracle(GetParam());
  for (const auto& [path, bytes] : o.contents) {
    // Each extraction starts a process, so one file stands for all of DOCS. It is the last in
    // order, so its record lies in the directory's fourth sector.
    if (path.find("/DOCS/DOC") == 0 && path != "/DOCS/DOC149.TXT;1") continue;
    const testutil::RunResult r = run_tool("isoinfo", {"-i", o.image, "-x", path});
    EXPECT_EQ(r.out.size(), bytes.size()) << path;
    // A plain truth check keeps the file's bytes out of the failure message.
    EXPECT_TRUE(r.out == bytes) << path;
  }
}

TEST(VolumeOracleTree, AllPathsAndSizesByXorriso) {
  KWB_REQUIRE_TOOLS("xorriso");
  const Oracle& o = oracle(false);
  const testutil::RunResult r =
      run_tool("xorriso", {"-indev", o.image, "-find", "/", "-exec", "lsdl"});
  const std::regex entry(R"(^([d-])\S+\s+\d+\s+\d+\s+\d+\s+(\d+) (\w{3} +\d+ +\d{4}) '(.*)'$)");
  std::map<std::string, std::pair<std::uint64_t, std::string>> got;
  for (const std::string& line : lines_of(r.out)) {
    std::smatch m;
    // Keyed by the full path, so the single map comparison at the end finds missing entries,
    // surplus ones and wrong values alike. Other output lines are passed over.
    if (std::regex_match(line, m, entry)) got[m[4]] = {std::stoull(m[2]), m[3]};
  }
  std::map<std::string, std::pair<std::uint64_t, std::string>> want;
  // The root is in no listing, so it is entered by hand. Directories are expected with size 0.
  want["/"] = {0, "Jul 14  1996"};
  for (const auto& [path, entries] : expected_listings(o)) {
    for (const Expected& e : entries) {
      // xorriso shows names without the version: "README.TXT;1" becomes "README.TXT". A directory
      // name has no ";" and stays whole.
      std::string name = e.name.substr(0, e.name.find(';'));
      const std::string full = path + name;
      const bool xa = full.rfind("/XA", 0) == 0;
      want[full] = {e.directory ? 0 : e.size, xa ? "Apr  5  2003" : "Jul 14  1996"};
    }
  }
  EXPECT_EQ(got, want);
}

TEST(VolumeOracleXa, XaFieldsByIsoInfo) {
  KWB_REQUIRE_TOOLS("iso-info");
  const Oracle& o = oracle(true);
  const testutil::RunResult r = run_tool("iso-info", {"--no-header", "-l", o.image});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Sector numbers are removed so that a shift in the layout does not break the comparison; all
  // other spacing must match exactly. The interleaved file's 4648 is two Form 2 sectors of 2324
  // bytes, with the recorded length of 4096 in parentheses.
  const std::string text = std::regex_replace(r.out, std::regex(R"(\[LSN +\d+\])"), "[LSN]");
  // XA attribute strings as libcdio prints them: directory, CD-DA, interleaved, Form 2,
  // Form 1, then execute and read of group, world and owner.
  const std::string xaListing =
      "/xa/:\n"
      "  d-----r--xr 7 5 [fn 00] [LSN]      2048 Apr 05 2003 06:07:08  .\n"
      "  d-----r-r-r 0 0 [fn 00] [LSN]      2048 Apr 05 2003 06:07:08  ..\n"
      "  ----1---r-r 0 0 [fn 03] [LSN]      2048 Apr 05 2003 06:07:08  plain.dat\n"
      "  --i2--r-r-r 0 0 [fn 01] [LSN]      4648 (     4096) Apr 05 2003 06:07:08  v1.str\n";
  // In "d-----r--xr" the last six characters are three pairs: group may read, world may do
  // nothing, owner may execute and read. This reflects the `sysReadWorld` and `sysExecuteOwner`
  // values set on XA.
  EXPECT_NE(text.find(xaListing), std::string::npos) << text;
  // The root comes from the MODE1 first track: its records have no XA field.
  EXPECT_NE(text.find("/:\n  ----------- 0 0 [fn 00] [LSN]      2048 Jul 14 1996 10:20:30  .\n"),
            std::string::npos)
      << text;
}

// Fields that no tool shows, read from the image bytes: the supplementary volume and its
// optional path table.
TEST(VolumeOracleBytes, SupplementaryVolume) {
  const Oracle& o = oracle(false);
  const std::string img = testutil::read_file(o.image);
  ASSERT_EQ(img.size(), static_cast<std::size_t>(o.sessionSize) * 2048);
  const auto* d = reinterpret_cast<const std::uint8_t*>(img.data());
  // Descriptors are one sector each, and this one was placed at LSN 17; type 2 marks a
  // supplementary volume.
  const std::uint8_t* svd = d + 17 * 2048;
  ASSERT_EQ(svd[0], 2);
  // The size is stored twice, little-endian and then big-endian, and both copies have to be
  // patched.
  EXPECT_EQ(get_le32(svd + 80), static_cast<std::uint32_t>(o.sessionSize));
  EXPECT_EQ(get_be32(svd + 84), static_cast<std::uint32_t>(o.sessionSize));
  const std::uint32_t tableSize = get_le32(svd + 132);
  const std::uint32_t l = get_le32(svd + 140);
  const std::uint32_t optionalL = get_le32(svd + 144);
  // The location of the type M table is itself stored big-endian, unlike the two type L locations
  // before it.
  const std::uint32_t m = get_be32(svd + 148);
  ASSERT_NE(optionalL, 0u);
  EXPECT_EQ(0, std::memcmp(d + l * 2048, d + optionalL * 2048, tableSize));
  // Type M: the same records with big-endian numbers.
  EXPECT_EQ(get_le32(d + l * 2048 + 2), get_be32(d + m * 2048 + 2));
  // The secondary root lists DOCS under its SameName, in order, with files patched.
  const std::uint32_t root = get_le32(svd + 156 + 2);
  std::vector<std::string> names;
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> files;
  // The first byte of a record is its length, and zero ends the walk. This works because the ten
  // root entries fit in one sector; a longer directory would also have zero padding between
  // sectors.
  for (std::size_t at = root * 2048; d[at] != 0; at += d[at]) {
    const std::string name(reinterpret_cast<const char*>(d + at + 33), d[at + 32]);
    names.push_back(name);
    // Location is read from the little-endian copy and length from the big-endian copy, so the
    // check touches both halves of the patched record.
    files[name] = {get_le32(d + at + 2), get_be32(d + at + 14)};
  }
  // The entries "." and ".." are recorded as the single bytes 0 and 1.
  EXPECT_EQ(names, (std::vector<std::string>{std::string(1, '\0'), std::string(1, '\1'), "A",
                                             "B", "DEEP", "DOCUMENTS", "EMPTY.DAT;1",
                                             "HIDDEN.TXT;1", "README.TXT;1", "XA"}));
  // Both records of a file have the same location and length.
  const std::uint8_t* pvd = d + 16 * 2048;
  const std::uint32_t proot = get_le32(pvd + 156 + 2);
  for (std::size_t at = proot * 2048; d[at] != 0; at += d[at]) {
    const std::string name(reinterpret_cast<const char*>(d + at + 33), d[at + 32]);
    // Directories are skipped because each volume has its own directory extents; only file data is
    // shared.
    if (name.find(';') == std::string::npos) continue;
    EXPECT_EQ(files[name].first, get_le32(d + at + 2)) << name;
    EXPECT_EQ(files[name].second, get_be32(d + at + 14)) << name;
  }
  EXPECT_EQ(files["README.TXT;1"].second, 6000u);
}

// A session in which no track holds a directory still carries a volume: an empty root.
TEST(VolumeOracleEmpty, SessionWithoutDirectoriesHasAnEmptyRoot) {
  KWB_REQUIRE_TOOLS("isoinfo");
  const std::string dir = testutil::scratch_dir("volume_oracle_empty");
  TreeBuilder b;
  auto s = b.session();
  b.descriptor(*s, kPrimaryVolume, 16).volumeIdentifier = "EMPTY";
  // The track exists but gets no root directory.
  s->firstTrack = std::make_unique<Track>();
  s->firstTrack->trackType = kTrackMode1;
  CapturedConsole cc;
  HostFile f = create_output(dir + "/empty.iso");
  ASSERT_TRUE(f);
  VolumeFileOutput out(f.get());
  WrittenVolume v;
  fixtures::write_volume(cc.con, RunOptions{}, *s, out, v);
  // System area 0 to 15, descriptor 16, terminator 17, the two path tables 18 and 19, and the root
  // directory at 20 make 21 sectors. With no files to append, that is the session size too.
  EXPECT_EQ(fixtures::append_files(cc.con, out, v, {}), 21);
  ASSERT_EQ(f.close(), 0);
  const testutil::RunResult r = run_tool("isoinfo", {"-l", "-i", dir + "/empty.iso"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto listed = parse_isoinfo_listing(r.out);
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_EQ(listed.at("/").size(), 2u);
  EXPECT_EQ(listed.at("/")[0].extent, 20u);
  const testutil::RunResult d = run_tool("isoinfo", {"-d", "-i", dir + "/empty.iso"});
  EXPECT_TRUE(has_line(d.out, "Volume id: EMPTY")) << d.out;
  EXPECT_TRUE(has_line(d.out, "Volume size is: 21")) << d.out;
}

}  // namespace
}  // namespace kwb
