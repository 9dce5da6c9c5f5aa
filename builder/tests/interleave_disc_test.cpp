// Interleaved files built by the real program and read back without trusting it:
//  - file interleave: the directory records of the extent's files (location, data length,
//    file unit size, interleave gap size, read as ECMA-119 defines them) drive a small
//    de-interleaver whose output must equal the sources; isoinfo confirms names, locations
//    and sizes (ISO readers read interleaved files as if they were contiguous, and xorriso
//    refuses such volumes, so nothing else is asked of them);
//  - channel interleave: the file's sectors grouped by their subheader channel byte and
//    concatenated must equal each channel's source;
//  - every record's EDC and ECC by the slow reference encoder (image_walker).
//
// The disc, by hand: Mode 1 track with the volume (LSN 0..19) and M.DAT; Mode 2 track with
// an extent of A.XA (7000 bytes, 4 Form 1 sectors, unit 2 gap 2) and B.XA (9000 bytes, 5
// sectors, unit 2 gap 2): A takes extent sectors 0-1 and 4-5, B is pushed past A's first unit
// to 2-3, 6-7 and 10; 8 and 9 are dummy sectors. Then CH.XA: channel 0 (3 Form 2 AUDIO
// sectors, unit 1 gap 2) at 0, 3, 6; channel 1 (3 Form 1 sectors, unit 1 gap 2) at 1, 4, 7;
// channel 7 with Reallocation (3 Form 2 VIDEO sectors) in the free sectors 2, 5 and 8.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "tests/disc_fixture.h"
#include "tests/image_walker.h"

namespace kwbtest {
namespace {

// Builds a disc image from a script and patterned source files in a workspace, then checks the
// image, the console text and the .rti file. The image is walked into sector records, the user
// data volume is cut out of it, and the root directory read from that volume tells the
// de-interleaver where each file lies. The fixture does this once and its tests share the results
// without changing them; the InterleaveDiscRuns tests each build a disc of their own, with other
// switches or a patched extent. In either case sources and script must be written before the
// program runs, and the image read only afterwards.
struct Source {
  const char* name;
  std::size_t size;
  std::uint32_t seed;
};
// The sizes set the sector counts and tails the tests rely on. 7000 bytes need 4 sectors of 2048
// and leave 1192 bytes of padding; 6972 is exactly 3 Form 2 payloads of 2324; 4748 is two of them
// plus 100 bytes, so c7.bin ends in a partly filled third sector.
const Source kSources[] = {{"m.bin", 3000, 1},  {"a.bin", 7000, 2},  {"b.bin", 9000, 3},
                           {"c0.bin", 6972, 4}, {"c1.bin", 5000, 5}, {"c7.bin", 4748, 6},
                           {"p.bin", 100, 7}};

// Regenerates the bytes from size and seed, so a test can ask for the expected content without
// reading the file back; this holds only while pattern gives the same bytes for the same
// arguments. An unlisted name yields an empty string.
std::string source(const std::string& name) {
  for (const Source& s : kSources) {
    if (name == s.name) return pattern(s.size, s.seed);
  }
  return {};
}

// The marker @EXTENT@ is a line without its own newline, to be replaced by whole lines. The
// primary volume time 00:02:16 is 2 * 75 + 16 - 150 = LSN 16, where root_records looks for the
// descriptor. PLAIN.DAT is there for its location, which shows where CH.XA ends.
const char kScript[] =
    "Disc il.img\n"
    "  Session ROMXA\n"
    "    LeadIn MODE1\n"
    "    EndLeadIn\n"
    "    Track MODE1\n"
    "      Volume ISO9660 il.tr0\n"
    "        PrimaryVolume 00:02:16\n"
    "          VolumeIdentifier \"INTERLEAVE\"\n"
    "        EndPrimaryVolume\n"
    "      EndVolume\n"
    "      File M.DAT\n"
    "        FileSource m.bin\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "    EndTrack\n"
    "    Track MODE2\n"
    "@EXTENT@"
    "      File CH.XA\n"
    "        Channel 0\n"
    "          FileSource c0.bin\n"
    "            DataType FORM2\n"
    "            SourceType AUDIO\n"
    "            UnitSize 1\n"
    "            GapSize 2\n"
    "          EndFileSource\n"
    "        EndChannel\n"
    "        Channel 1\n"
    "          FileSource c1.bin\n"
    "            UnitSize 1\n"
    "            GapSize 2\n"
    "          EndFileSource\n"
    "        EndChannel\n"
    "        Channel 7\n"
    "          Reallocation\n"
    "          FileSource c7.bin\n"
    "            DataType FORM2\n"
    "            SourceType VIDEO\n"
    "          EndFileSource\n"
    "        EndChannel\n"
    "      EndFile\n"
    "      File PLAIN.DAT\n"
    "        FileSource p.bin\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "    EndTrack\n"
    "    LeadOut MODE2\n"
    "    EndLeadOut\n"
    "  EndSession\n"
    "EndDisc\n";

// Several tests patch a copy of this text by searching for exact lines, leading spaces included,
// so a change of indentation or order here must be carried over to their search strings and
// offsets.
const char kExtent[] =
    "      Extent\n"
    "        FileInterleave 2 2\n"
    "          File A.XA\n"
    "            FileSource a.bin\n"
    "            EndFileSource\n"
    "          EndFile\n"
    "        EndFileInterleave\n"
    "        FileInterleave 2 2\n"
    "          File B.XA\n"
    "            FileSource b.bin\n"
    "            EndFileSource\n"
    "          EndFile\n"
    "        EndFileInterleave\n"
    "      EndExtent\n";

// The 8 is the length of the marker. The extent text has to end in a newline, or its last line
// would run into "File CH.XA". If the marker were gone, find would return npos and replace would
// throw.
std::string script_with(const std::string& extent) {
  std::string s = kScript;
  s.replace(s.find("@EXTENT@"), 8, extent);
  return s;
}

// Writes every source under the name the script's FileSource lines use, and the script as
// disc.scr, which the runs name as "disc". Call it before kwb.
void put_disc(const Workspace& ws, const std::string& script) {
  for (const Source& s : kSources) ws.put(s.name, source(s.name));
  ws.put("disc.scr", script);
}

// A directory record as ECMA-119 (9.1) lays it out.
struct DirRecord {
  // Holds the identifier as recorded, version included, so lookups use "A.XA;1" and not "A.XA".
  std::string name;
  std::uint32_t location = 0;
  // Counts 2048 bytes for each sector of the file, not the source's size: A.XA has 8192 here for a
  // source of 7000.
  std::uint32_t dataLength = 0;
  std::uint8_t flags = 0;
  std::uint8_t unitSize = 0;
  std::uint8_t gapSize = 0;
};

// The records of the root directory of a volume of 2048-byte blocks.
std::vector<DirRecord> root_records(const std::string& volume) {
  std::vector<DirRecord> out;
  // The primary volume descriptor is in block 16, behind the 16 blocks of the system area. A
  // volume too short to hold it gives an empty list, which also covers the empty volume the
  // fixture passes on when the walk did not find one session.
  const std::size_t pvd = 16 * 2048;
  if (volume.size() < pvd + 2048) return out;
  // The root's own directory record is embedded at byte 156 of the descriptor, so its location and
  // length have the same offsets, 2 and 10, as in the records read below.
  const std::uint32_t rootAt = le32(volume, pvd + 156 + 2);
  const std::uint32_t rootLength = le32(volume, pvd + 156 + 10);
  std::size_t at = std::size_t{rootAt} * 2048;
  const std::size_t end = at + rootLength;
  // The second bound ends the loop when the directory claims more bytes than the volume has.
  while (at < end && at < volume.size()) {
    const std::uint8_t len = static_cast<std::uint8_t>(volume[at]);
    if (len == 0) {  // records never cross a block: go on at the next one
      // With at = 39000 in block 19 this gives (19 + 1) * 2048 = 40960. It moves forward even when
      // at is already on a block boundary, so an empty block cannot hold the loop.
      at = (at / 2048 + 1) * 2048;
      continue;
    }
    DirRecord r;
    // Location and length are stored in both byte orders, little-endian first, so le32 at the
    // field's start is enough.
    r.location = le32(volume, at + 2);
    r.dataLength = le32(volume, at + 10);
    r.flags = static_cast<std::uint8_t>(volume[at + 25]);
    r.unitSize = static_cast<std::uint8_t>(volume[at + 26]);
    r.gapSize = static_cast<std::uint8_t>(volume[at + 27]);
    r.name = volume.substr(at + 33, static_cast<std::uint8_t>(volume[at + 32]));
    // The root's entries for itself and its parent are kept too; their names are the single bytes
    // 0 and 1 and so match no lookup by file name.
    out.push_back(r);
    at += len;
  }
  return out;
}

// Reads a file recorded in interleaved mode (ECMA-119 6.4.4): from its location, file units
// of `unitSize` blocks separated by `gapSize` blocks, until `dataLength` bytes are read. A
// unit size of 0 means the file is recorded contiguously.
std::string deinterleave(const std::string& volume, const DirRecord& r) {
  std::string data;
  std::size_t block = r.location;
  std::size_t inUnit = 0;
  // B.XA, at extent sector 2 with unit 2 and gap 2, is read from 2, 3, 6, 7 and 10; the fifth
  // block brings data to 10240 bytes and ends the loop. The volume bound stops a record that
  // points past the end.
  while (data.size() < r.dataLength && (block + 1) * 2048 <= volume.size()) {
    data += volume.substr(block * 2048, 2048);
    ++block;
    // The zero test comes first, so for a contiguous file the counter stays at 0 and no gap is
    // ever skipped.
    if (r.unitSize != 0 && ++inUnit == r.unitSize) {
      block += r.gapSize;
      inUnit = 0;
    }
  }
  // The result has exactly dataLength bytes: surplus from the last block is cut, and a volume that
  // ended early is filled up with zeros, which a comparison with the source must then expose.
  data.resize(r.dataLength);
  return data;
}

// The pointer leads into the caller's vector, so it is good only while that vector lives and is
// not changed. Null means there is no such name.
const DirRecord* find_record(const std::vector<DirRecord>& records, const std::string& name) {
  for (const DirRecord& r : records) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

// Looks only in the first session, the one whose volume the tests extract. Null means the walk has
// no record with that LSN there.
const Record* record_at(const WalkResult& walk, std::int32_t lsn) {
  for (const Record& r : walk.records) {
    if (r.session == 0 && r.lsn == lsn) return &r;
  }
  return nullptr;
}

class InterleaveDisc : public ::testing::Test {
 protected:
  // Each step uses the one before: the program runs on the files written, the image is read after
  // the run, and the walk's records are needed to cut out the volume. No step here asserts; SetUp
  // judges the outcome before each test.
  static void SetUpTestSuite() {
    ws_ = new Workspace("interleave-disc");
    put_disc(*ws_, script_with(kExtent));
    run_ = new testutil::RunResult(ws_->kwb({"disc"}));
    image_ = new std::string(ws_->get("il.img"));
    walk_ = new WalkResult(walk_image(*image_));
    // A walk without exactly one session leaves the volume empty, so the steps below still work
    // and SetUp reports the cause.
    volume_ = new std::string(walk_->sessions == 1 ? user_data_volume(*image_, *walk_, 0) : "");
    // Written out for isoinfo, which is run on this file in the workspace directory.
    ws_->put("il.iso", *volume_);
    records_ = new std::vector<DirRecord>(root_records(*volume_));
  }
  static void TearDownTestSuite() {
    delete ws_;
    delete run_;
    delete image_;
    delete walk_;
    delete volume_;
    delete records_;
  }
  // A fatal failure here keeps the test body from running, so the tests need not check the build
  // themselves. The program's output is printed as the likeliest explanation.
  void SetUp() override {
    ASSERT_EQ(run_->exitCode, 0) << run_->out;
    ASSERT_EQ(walk_->sessions, 1);
  }

  // The check is not fatal, because a function returning a reference cannot use ASSERT. A missing
  // name is reported and answered with an empty static record, so the caller still holds a valid
  // reference.
  static const DirRecord& rec(const std::string& name) {
    static const DirRecord none;
    const DirRecord* r = find_record(*records_, name);
    EXPECT_NE(r, nullptr) << name;
    return r != nullptr ? *r : none;
  }
  // Subheader bytes (file, channel, submode, coding) of the record at `lsn`.
  static std::string subheader(std::int32_t lsn) {
    const Record* r = record_at(*walk_, lsn);
    // The subheader follows 12 sync and 4 header bytes, hence offset 16. An LSN without a record
    // gives an empty string, which callers catch by its size.
    return r != nullptr ? image_->substr(r->offset + 16, 4) : std::string();
  }

  static Workspace* ws_;
  static testutil::RunResult* run_;
  static std::string* image_;
  static WalkResult* walk_;
  static std::string* volume_;
  static std::vector<DirRecord>* records_;
};

Workspace* InterleaveDisc::ws_ = nullptr;
testutil::RunResult* InterleaveDisc::run_ = nullptr;
std::string* InterleaveDisc::image_ = nullptr;
WalkResult* InterleaveDisc::walk_ = nullptr;
std::string* InterleaveDisc::volume_ = nullptr;
std::vector<DirRecord>* InterleaveDisc::records_ = nullptr;

TEST_F(InterleaveDisc, EveryRecordIsSound) {
  for (const std::string& e : walk_->errors) ADD_FAILURE() << e;
  // The program starts notices such as the -70 error and the /c and /f patterns with "------:", so
  // a plain run must print none.
  EXPECT_FALSE(contains(run_->out, "------:")) << run_->out;
}

TEST_F(InterleaveDisc, DirectoryRecordsDescribeTheInterleavedFiles) {
  const DirRecord& a = rec("A.XA;1");
  const DirRecord& b = rec("B.XA;1");
  EXPECT_EQ(a.unitSize, 2);
  EXPECT_EQ(a.gapSize, 2);
  EXPECT_EQ(b.unitSize, 2);
  EXPECT_EQ(b.gapSize, 2);
  // B starts in A's first gap, right behind its two-sector unit.
  EXPECT_EQ(b.location, a.location + 2);
  EXPECT_EQ(a.dataLength, 4u * 2048u);
  EXPECT_EQ(b.dataLength, 5u * 2048u);
  const DirRecord& ch = rec("CH.XA;1");
  EXPECT_EQ(ch.location, a.location + 11);  // the extent is 11 sectors long
  // Form 2 sectors count as 2048 bytes too, although each carries 2324: 9 sectors make 18432. The
  // unit size is 0 because channel interleave is not file interleave and the directory sees one
  // contiguous file.
  EXPECT_EQ(ch.dataLength, 9u * 2048u);
  EXPECT_EQ(ch.unitSize, 0);
  EXPECT_EQ(rec("PLAIN.DAT;1").location, ch.location + 9);
}

TEST_F(InterleaveDisc, DeinterleavedFilesEqualTheirSources) {
  for (const char* name : {"A.XA;1", "B.XA;1"}) {
    const std::string src = std::string(name) == "A.XA;1" ? source("a.bin") : source("b.bin");
    const std::string data = deinterleave(*volume_, rec(name));
    EXPECT_TRUE(same_bytes(data.substr(0, src.size()), src)) << name;
    // Only padding may follow the source: 8192 - 7000 = 1192 zeros for A.XA and 10240 - 9000 =
    // 1240 for B.XA.
    EXPECT_EQ(data.substr(src.size()), std::string(data.size() - src.size(), '\0')) << name;
  }
}

TEST_F(InterleaveDisc, ExtentSectorsCarryTheirFileNumbersAndEndOfFile) {
  const std::int32_t first = static_cast<std::int32_t>(rec("A.XA;1").location);
  // File number and submode of extent sectors 0..10, written out from the layout.
  const struct {
    int file;
    int submode;
  } expected[] = {{1, 0x08}, {1, 0x08}, {2, 0x08}, {2, 0x08}, {1, 0x08}, {1, 0x88},
                  {2, 0x08}, {2, 0x08}, {0, 0x00}, {0, 0x00}, {2, 0x88}};
  for (int i = 0; i < 11; ++i) {
    const std::string sh = subheader(first + i);
    ASSERT_EQ(sh.size(), 4u);
    EXPECT_EQ(static_cast<std::uint8_t>(sh[0]), expected[i].file) << "sector " << i;
    EXPECT_EQ(static_cast<std::uint8_t>(sh[1]), 0) << "sector " << i;
    EXPECT_EQ(static_cast<std::uint8_t>(sh[2]), expected[i].submode) << "sector " << i;
  }
}

TEST_F(InterleaveDisc, ChannelsRegroupedBySubheaderEqualTheirSources) {
  const std::int32_t first = static_cast<std::int32_t>(rec("CH.XA;1").location);
  std::map<int, std::string> byChannel;
  std::string order;
  for (std::int32_t i = 0; i < 9; ++i) {
    const Record* r = record_at(*walk_, first + i);
    ASSERT_NE(r, nullptr);
    const int channel = static_cast<std::uint8_t>((*image_)[r->offset + 17]);
    // One digit per sector is unambiguous because the channel numbers 0, 1 and 7 are single
    // digits; the string checks the positions, while the map checks the contents.
    order += std::to_string(channel);
    byChannel[channel] += payload(*image_, *r);
    const int submode = static_cast<std::uint8_t>((*image_)[r->offset + 18]);
    // The mark belongs to the file as a whole: sector 8 is channel 7's last, and the last sectors
    // of channels 0 and 1, at 6 and 7, must not have it.
    EXPECT_EQ((submode & 0x80) != 0, i == 8) << "EOF only on the last data sector, " << i;
    EXPECT_EQ(r->kind, channel == 1 ? RecordKind::kForm1 : RecordKind::kForm2) << i;
  }
  EXPECT_EQ(order, "017017017");
  for (const auto& [channel, name] : std::map<int, std::string>{{0, "c0.bin"}, {1, "c1.bin"},
                                                                 {7, "c7.bin"}}) {
    const std::string src = source(name);
    // The payload may be longer than the source, since a last sector is padded: channel 1 has 3 *
    // 2048 = 6144 bytes for 5000. A channel never seen is an empty entry here and fails this check
    // before the substr comparison.
    ASSERT_GE(byChannel[channel].size(), src.size()) << channel;
    EXPECT_TRUE(same_bytes(byChannel[channel].substr(0, src.size()), src)) << channel;
  }
}

TEST_F(InterleaveDisc, IsoinfoAgreesOnNamesLocationsAndSizes) {
  KWB_REQUIRE_TOOLS("isoinfo");
  const auto r = run_tool("isoinfo", {"-l", "-i", "il.iso"}, ws_->dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* name : {"A.XA;1", "B.XA;1", "CH.XA;1"}) {
    const DirRecord& d = rec(name);
    char loc[16];
    std::snprintf(loc, sizeof loc, "[%7u", static_cast<unsigned>(d.location));
    bool found = false;
    for (const std::string& line : lines(r.out)) {
      if (contains(line, std::string(" ") + name) && contains(line, loc) &&
          contains(line, " " + std::to_string(d.dataLength) + " ")) {
        found = true;
      }
    }
    EXPECT_TRUE(found) << name << "\n" << r.out;
  }
}

TEST_F(InterleaveDisc, ConsoleAndRti) {
  EXPECT_TRUE(contains(run_->out, "<A.XA;1><B.XA;1>.......\n")) << run_->out;
  // The total of 11 is the extent's whole length, the two dummy sectors included.
  EXPECT_TRUE(contains(run_->out, "\rFile Interleaved File(11/11)...Done\n")) << run_->out;
  EXPECT_TRUE(contains(run_->out, "Configuration of Channel: CH.XA;1\n")) << run_->out;
  // The .rti lines end in CR LF, unlike the console's, and are compared with their tabs. LocalFNo
  // 1 and 2 are the same file numbers the subheaders carry.
  const std::string rti = ws_->get("disc.rti");
  EXPECT_TRUE(contains(rti, "\t\tLocalFNo\t1\r\n\t\tIsoFile\t\tA.XA;1\r\n\t\tInterleave\r\n"
                            "\t\tUnitSize\t2\r\n\t\tGapSize\t\t2\r\n"))
      << rti;
  EXPECT_TRUE(contains(rti, "\t\tLocalFNo\t2\r\n\t\tIsoFile\t\tB.XA;1\r\n\t\tEndInterleave\r\n"))
      << rti;
  EXPECT_TRUE(contains(rti, "\t\t\tDosFile\tc7.bin\r\n\t\t\t\tDosLength\t4748\t0\r\n"
                            "\t\t\t\tChnlIntlv\t1\t0\t1\r\n"))
      << rti;
}

TEST(InterleaveDiscRuns, PatternsUnderSwitchesCAndF) {
  Workspace ws("interleave-patterns");
  put_disc(ws, script_with(kExtent));
  const auto r = ws.kwb({"disc", "/c", "/f", "/s"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // Each entry is one sector. The file pattern shows file numbers, with 000 for the dummies at 8
  // and 9; the channel pattern numbers the channels in script order, so channels 0, 1 and 7 appear
  // as 001, 002 and 003.
  EXPECT_TRUE(contains(r.out, "------: Disposition pattern for File Interleave \n"
                              "0000]001:001:002:002:001:001:002:002:000:000:002:\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "------: Disposition pattern for Channel Interleave \n"
                              "0000]001:002:003:001:002:003:001:002:003:\n"))
      << r.out;
}

TEST(InterleaveDiscRuns, InformationLinesUnderSwitchA) {
  Workspace ws("interleave-lines");
  put_disc(ws, script_with(kExtent));
  const auto r = ws.kwb({"disc", "/a", "/s"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The numbers are LSNs and follow from the extent's start at 316: B.XA at 316 + 2 = 318, the end
  // and CH.XA at 316 + 11 = 327, and c7.bin at 329, the first sector that channels 0 and 1 leave
  // free.
  for (const char* line :
       {"000316:Extent Begin\n", "\r000316:ISO-file < A.XA;1 > Begin (File No.001)\n",
        "\r000316:source dos-file a.bin \n", "\r000318:ISO-file < B.XA;1 > Begin (File No.002)\n",
        "ISO file = A.XA;1\nISO file = B.XA;1\n", "000327:Extent End\n",
        "000327:ISO-file < CH.XA;1 > Begin\n", "\r000329:source dos-file c7.bin \n"}) {
    EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
  }
  // Under /a this progress line, which the plain run prints, must be absent.
  EXPECT_FALSE(contains(r.out, "File Interleaved File(")) << r.out;
}

TEST(InterleaveDiscRuns, LocatedExtentStartsBehindDummySectors) {
  Workspace ws("interleave-located");
  std::string extent = kExtent;
  // "EndExtent" contains the same text, but find stops at the first match, the opening line. The
  // number is an LSN, four sectors behind the 316 where the extent would otherwise start.
  extent.replace(extent.find("Extent\n"), 7, "Extent 320\n");
  put_disc(ws, script_with(extent));
  const auto r = ws.kwb({"disc"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string image = ws.get("il.img");
  const WalkResult walk = walk_image(image);
  for (const std::string& e : walk.errors) ADD_FAILURE() << e;
  const std::vector<DirRecord> records = root_records(user_data_volume(image, walk, 0));
  const DirRecord* a = find_record(records, "A.XA;1");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->location, 320u);
  // The skipped sectors must exist as records with an all-zero subheader, like the dummies inside
  // an extent.
  for (std::int32_t lsn = 316; lsn < 320; ++lsn) {
    const Record* rec = record_at(walk, lsn);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(image.substr(rec->offset + 16, 4), std::string(4, '\0')) << lsn;
  }
}

TEST(InterleaveDiscRuns, OverlappingExtentIsLeftOutWhole) {
  Workspace ws("interleave-overlap");
  std::string extent = kExtent;
  // B starts at extent sector 1, on A's first unit.
  extent.replace(extent.find("          File B.XA\n") + 20, 0, "            BeginTimeE 1\n");
  put_disc(ws, script_with(extent));
  const auto run = ws.kwb({"disc", "/k"});  // /k: the image of the failed build stays
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.out, "Overlapped Sector, check Unitsize and Gapsize: File Interleaved "
                              "file=B.XA;1\n"))
      << run.out;
  const std::string image = ws.get("il.img");
  const WalkResult walk = walk_image(image);
  const std::vector<DirRecord> records = root_records(user_data_volume(image, walk, 0));
  // Neither file of the extent got a location: their records hold no data.
  for (const char* name : {"A.XA;1", "B.XA;1"}) {
    const DirRecord* r = find_record(records, name);
    ASSERT_NE(r, nullptr) << name;
    EXPECT_EQ(r->dataLength, 0u) << name;
  }
  // The channel file follows the Mode 2 track's start at once: nothing of the extent was
  // written.
  const DirRecord* ch = find_record(records, "CH.XA;1");
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(ch->location, 316u);
  EXPECT_EQ(ch->dataLength, 9u * 2048u);
}

// A multiplexed file is one more file of the extent, written unit by unit: its sectors, picked
// by their file number, give its stream back, and the extent's other files stay whole.
TEST(InterleaveDiscRuns, MultiplexedFileInAnExtentIsWrittenUnitByUnit) {
  Workspace ws("interleave-multiplex");
  std::string extent = kExtent;
  extent.replace(extent.find("      EndExtent\n"), 0,
                 "        FileInterleave 1 1\n"
                 "          File M.MPG\n"
                 "            BeginTimeE 11\n"
                 "            SectorRate 75\n"
                 "            MpegMultiplex\n"
                 "              MpegStream a.bin DATA\n"
                 "                DataType FORM2\n"
                 "                BitRate 697200.0\n"
                 "              EndMpegStream\n"
                 "            EndMpegMultiplex\n"
                 "          EndFile\n"
                 "        EndFileInterleave\n");
  put_disc(ws, script_with(extent));
  const auto run = ws.kwb({"disc"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const std::string image = ws.get("il.img");
  const WalkResult walk = walk_image(image);
  for (const std::string& e : walk.errors) ADD_FAILURE() << e;
  std::string stream;
  std::vector<std::int32_t> lsns;
  std::set<int> fileNumbers;
  // Its Form 2 data sectors (the extent's other files are Form 1, the channel file's Form 2
  // sectors audio and video).
  for (const Record& r : walk.records) {
    if (r.kind != RecordKind::kForm2 || (r.submode & 0x08) == 0) continue;
    fileNumbers.insert(static_cast<std::uint8_t>(image[r.offset + 16]));
    lsns.push_back(r.lsn);
    stream += image.substr(r.offset + 24, 2324);
  }
  // 7000 bytes in four Form 2 sectors; every other sector of the extent is the file's.
  ASSERT_EQ(lsns.size(), 4u);
  EXPECT_EQ(fileNumbers.size(), 1u);
  EXPECT_NE(*fileNumbers.begin(), 0);
  for (std::size_t i = 1; i < lsns.size(); ++i) EXPECT_EQ(lsns[i] - lsns[i - 1], 2) << i;
  EXPECT_EQ(stream.substr(0, 7000), source("a.bin"));
  const std::string volume = user_data_volume(image, walk, 0);
  const std::vector<DirRecord> records = root_records(volume);
  const DirRecord* b = find_record(records, "B.XA;1");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(deinterleave(volume, *b).substr(0, 9000), source("b.bin"));
  const DirRecord* m = find_record(records, "M.MPG;1");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->location, static_cast<std::uint32_t>(lsns[0]));
}

}  // namespace
}  // namespace kwbtest
