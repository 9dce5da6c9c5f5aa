// A complete mixed-mode disc built by the real program and read back sector by sector:
// every record of the image checked with the independent sector codes, the files of each
// session extracted by xorriso and bsdtar from that session's own user data, Mode 2
// subheaders, CD-DA audio and subcode at their places, the session image files and the
// `File` copy against the image, the RTI files against texts written by hand from the rules,
// and the pre-process run (/p) with its volume structure and subcode files.
//
// Session 1 (ROMXA), by hand:
//   LSN 0..22 volume structures (PVD 16, terminator 17, path tables 18 and 19, root 20,
//   AUDIO 21, XA 22); Mode 1 track: M1A 23..25 (sources of 100 and 3000 bytes), M1B 26..27
//   (Offset 1000 4096), M1C 28..37 (3 sectors, MinLength 10), M1D 38..40 (with a copy), M1E 41
//   (Offset 6000, the rest), padding to 315.
//   Mode 2 track: pregap 316..465, F1 466..467 (Form 1), F2 468..470 (Form 2), F3 471..472
//   (STEREO_C), F4 473..474 (own subheaders), F5 475..477 (Form 2 video, file number 7,
//   trigger 476, EOR 477), F6 478..480 (Form 1 and Form 2 sources), gaps 481..499, F7 500
//   (BeginTimeS 500), padding to 765, post-gap 766..795.
//   CD-DA track: pause 796..945, au1 946..955, au2 956..958, padding to 1245.
//   CD-DA track with a directory (pre-emphasis, 4 channels, copy permitted): TRACK.DA
//   1246..1249, padding to 1545.
//   Lead-out 1546..1645 (Empty 100).
// Session 2 (ROMXA): volume structures 0..20 in Mode 2 Form 1 (the first data track is
//   MODE2); S2A 21..23 (Form 1), S2B 24..25 (Form 2), padding to 315; Mode 1 track: pregap
//   316..390, S2C 391..392, padding to 690; lead-out 691..700 (Empty 10).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/disc_fixture.h"
#include "tests/image_walker.h"

namespace kwbtest {
namespace {

constexpr std::size_t kData = 2352;
// A CD-DA record in the image is 2352 bytes of audio followed by 98 bytes of subcode.
constexpr std::size_t kCdda = 2450;

struct Src {
  const char* name;
  std::size_t size;
};

// The position in this table fixes the seed of each file in src(), so a new entry belongs at the
// end; one put in the middle changes the bytes of all entries after it. Several sizes are chosen
// for their sector counts: au1.raw is exactly 10 audio sectors, au2.raw is 2 sectors and 296
// bytes, and f3.bin is two blocks of 2304 bytes. sub2.bin has 2 subcode records for the 3 sectors
// of au2.raw, which makes the program report a short file.
const Src kSrc[] = {
    {"m1a1.bin", 100},    {"m1a2.bin", 3000},   {"m1b.bin", 10000},   {"m1c.bin", 5000},
    {"m1d.bin", 6144},    {"m1e.bin", 7000},    {"f1.bin", 3000},     {"f2.bin", 5000},
    {"f3.bin", 4608},     {"f5.bin", 6000},     {"f6a.bin", 100},     {"f6b.bin", 3000},
    {"f7.bin", 1000},     {"au1.raw", 23520},   {"au2.raw", 5000},    {"au3.raw", 9408},
    {"sub1.bin", 7 * 98}, {"sub2.bin", 2 * 98}, {"sub3.bin", 4 * 98}, {"s2a.bin", 5000},
    {"s2b.bin", 3000},    {"s2c.bin", 2500},
};

// The bytes are made again at each call from the size and the seed, 100 plus the index in kSrc:
// m1b.bin, at index 2, is pattern(10000, 102). Expected data therefore never depends on reading
// the workspace. An unknown name fails the test and gives an empty string.
std::string src(const std::string& name) {
  std::uint32_t seed = 100;
  for (const Src& s : kSrc) {
    if (name == s.name) return pattern(s.size, seed);
    ++seed;
  }
  ADD_FAILURE() << "no source " << name;
  return {};
}

// The source of F4: two blocks of an 8-byte subheader (file 9, channel 0, submode Data, the
// last with EOF, coding 0, twice) and 2048 data bytes.
std::string subheader_source() {
  std::string s;
  for (int block = 0; block < 2; ++block) {
    const char submode = static_cast<char>(block == 1 ? 0x88 : 0x08);
    // The braces build the string from four separate characters, so the zero bytes are kept; a
    // plain C string would end at the first of them.
    const std::string sh = {9, 0, submode, 0};
    // Each block is 8 + 2048 = 2056 bytes, so the file has 4112 bytes and the data of the second
    // block begins at 2056 + 8. The tests below use these offsets.
    s += sh + sh + pattern(2048, 300 + static_cast<std::uint32_t>(block));
  }
  return s;
}

// The descriptor address 00:02:16 is 2 * 75 + 16 = 166 sectors, which is LSN 16 after the 150
// pregap sectors. The dates are fixed so that listings can be compared as text; the root directory
// has no date here and takes the time of the run. F7 asks for sector 500 although F6 ends at 480,
// which leaves the gap 481..499. A change to a length, a gap or the order of entries moves every
// later LSN in the expectations below.
const char kSession1[] =
    "  Session ROMXA s1.img\n"
    "    LeadIn MODE1\n"
    "    EndLeadIn\n"
    "    Track MODE1\n"
    "      Volume ISO9660 vol\\mixed1.tr0\n"
    "        PrimaryVolume 00:02:16\n"
    "          VolumeIdentifier \"MIXED_1\"\n"
    "          VolumeCreationDate 01/01/1995 00:00:00:00:0\n"
    "          VolumeModificationDate 01/01/1995 00:00:00:00:0\n"
    "        EndPrimaryVolume\n"
    "      EndVolume\n"
    "      File M1A.DAT\n"
    "        RecordingDate 01/01/1995 00:00:00:00:0\n"
    "        FileSource m1a1.bin\n"
    "        EndFileSource\n"
    "        FileSource m1a2.bin\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "      File M1B.DAT\n"
    "        RecordingDate 01/01/1995 00:00:00:00:0\n"
    "        FileSource m1b.bin\n"
    "          Offset 1000 4096\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "      File M1C.DAT\n"
    "        MinLength 10\n"
    "        RecordingDate 01/01/1995 00:00:00:00:0\n"
    "        FileSource m1c.bin\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "      File M1D.DAT m1d.cpy\n"
    "        RecordingDate 01/01/1995 00:00:00:00:0\n"
    "        FileSource m1d.bin\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "      File M1E.DAT\n"
    "        RecordingDate 01/01/1995 00:00:00:00:0\n"
    "        FileSource m1e.bin\n"
    "          Offset 6000 0\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "    EndTrack\n"
    "    Track MODE2\n"
    "      Pregap 150\n"
    "      PostGap 30\n"
    "      Directory XA\n"
    "        RecordingDate 01/01/1995 00:00:00:00:0\n"
    "        File F1.DAT\n"
    "          RecordingDate 01/01/1995 00:00:00:00:0\n"
    "          FileSource f1.bin\n"
    "          EndFileSource\n"
    "        EndFile\n"
    "        File F2.DAT\n"
    "          RecordingDate 01/01/1995 00:00:00:00:0\n"
    "          FileSource f2.bin\n"
    "            DataType FORM2\n"
    "          EndFileSource\n"
    "        EndFile\n"
    "        File F3.DAT\n"
    "          RecordingDate 01/01/1995 00:00:00:00:0\n"
    "          FileSource f3.bin\n"
    "            DataType FORM2\n"
    "            SourceType STEREO_C\n"
    "            CodingInformation 5\n"
    "          EndFileSource\n"
    "        EndFile\n"
    "        File F4.DAT\n"
    "          RecordingDate 01/01/1995 00:00:00:00:0\n"
    "          FileSource f4.bin\n"
    "            SubHeader\n"
    "          EndFileSource\n"
    "        EndFile\n"
    "        File F5.DAT\n"
    "          FileNo 7\n"
    "          Trigger 1\n"
    "          Eors 2\n"
    "          RecordingDate 01/01/1995 00:00:00:00:0\n"
    "          FileSource f5.bin\n"
    "            DataType FORM2\n"
    "            SourceType VIDEO\n"
    "            CodingInformation 17\n"
    "            Realtime\n"
    "          EndFileSource\n"
    "        EndFile\n"
    "        File F6.DAT\n"
    "          RecordingDate 01/01/1995 00:00:00:00:0\n"
    "          FileSource f6a.bin\n"
    "          EndFileSource\n"
    "          FileSource f6b.bin\n"
    "            DataType FORM2\n"
    "            SourceType AUDIO\n"
    "          EndFileSource\n"
    "        EndFile\n"
    "        File F7.DAT\n"
    "          BeginTimeS 500\n"
    "          RecordingDate 01/01/1995 00:00:00:00:0\n"
    "          FileSource f7.bin\n"
    "          EndFileSource\n"
    "        EndFile\n"
    "      EndDirectory\n"
    "    EndTrack\n"
    "    Track CDDA\n"
    "      Pause 150\n"
    "      FileSource au1.raw\n"
    "        SubEmpty 3\n"
    "        SubSource sub1.bin\n"
    "      EndFileSource\n"
    "      FileSource au2.raw\n"
    "        SubSource sub2.bin\n"
    "      EndFileSource\n"
    "    EndTrack\n"
    "    Track CDDA\n"
    "      Preemphasis TRUE\n"
    "      Channels 4\n"
    "      Copy TRUE\n"
    "      Directory AUDIO\n"
    "        RecordingDate 01/01/1995 00:00:00:00:0\n"
    "        File TRACK.DA\n"
    "          RecordingDate 01/01/1995 00:00:00:00:0\n"
    "          FileSource au3.raw\n"
    "            SubSource sub3.bin\n"
    "          EndFileSource\n"
    "        EndFile\n"
    "      EndDirectory\n"
    "    EndTrack\n"
    "    LeadOut CDDA\n"
    "      Empty 100\n"
    "    EndLeadOut\n"
    "  EndSession\n";

// LSNs start again from 0 in this session. The volume is declared in a MODE2 track, so its
// structures become Form 1 sectors, where those of the first session are Mode 1. The Mode 1 track
// comes second here, with a pregap of 75 sectors in place of 150.
const char kSession2[] =
    "  Session ROMXA s2.img\n"
    "    LeadIn MODE1\n"
    "    EndLeadIn\n"
    "    Track MODE2\n"
    "      Volume ISO9660 vol\\mixed2.tr0\n"
    "        PrimaryVolume 00:02:16\n"
    "          VolumeIdentifier \"MIXED_2\"\n"
    "          VolumeCreationDate 01/01/1995 00:00:00:00:0\n"
    "          VolumeModificationDate 01/01/1995 00:00:00:00:0\n"
    "        EndPrimaryVolume\n"
    "      EndVolume\n"
    "      File S2A.DAT\n"
    "        RecordingDate 01/01/1995 00:00:00:00:0\n"
    "        FileSource s2a.bin\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "      File S2B.DAT\n"
    "        RecordingDate 01/01/1995 00:00:00:00:0\n"
    "        FileSource s2b.bin\n"
    "          DataType FORM2\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "    EndTrack\n"
    "    Track MODE1\n"
    "      Pregap 75\n"
    "      File S2C.DAT\n"
    "        RecordingDate 01/01/1995 00:00:00:00:0\n"
    "        FileSource s2c.bin\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "    EndTrack\n"
    "    LeadOut MODE1\n"
    "      Empty 10\n"
    "    EndLeadOut\n"
    "  EndSession\n";

// The sources, and the script of the disc: `image` names it, `sessions` are the texts of the
// Session blocks.
void put_disc(const Workspace& ws, const std::string& image, const std::string& sessions) {
  for (const Src& s : kSrc) ws.put(s.name, src(s.name));
  // f4.bin is not in kSrc because its bytes have a structure of their own and do not come from
  // pattern() alone.
  ws.put("f4.bin", subheader_source());
  // Both scripts name their volume files under vol, so the directory is made before the run.
  std::filesystem::create_directories(ws.path("vol"));
  ws.put("disc.scr", "Disc " + image + "\n  CatalogNo 4988001234567\n" + sessions + "EndDisc\n");
}

// One record of the image by session and LSN.
const Record* record_at(const WalkResult& walk, int session, std::int32_t lsn) {
  // Both keys are needed, since LSN 0 and those after it occur in each session. The scan is
  // linear, and the pointer refers into `walk`, so it must not outlive it.
  for (const Record& r : walk.records) {
    if (r.session == session && r.lsn == lsn) return &r;
  }
  return nullptr;
}

// Gives exactly `n` bytes, the way a sector is filled from a source: what the source lacks is
// zero. chunk(f1, 2048, 2048) on the 3000 bytes of f1.bin gives 952 source bytes and 1096 zeros. A
// start at or beyond the end gives zeros alone; the test on `at` keeps substr from throwing there.
std::string chunk(const std::string& bytes, std::size_t at, std::size_t n) {
  std::string c = at < bytes.size() ? bytes.substr(at, n) : std::string();
  c.resize(n, '\0');
  return c;
}

// Builds the two-session disc once and lets all its tests read the same result, because a build
// and a full walk of the image for each test would be slow repetition. The tests may add extracted
// files to the workspace but must leave the image, the walk and the program's outputs as they are,
// so that they pass in any order.
class MixedDisc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Each step uses the one before it: the script must exist before the run, the image is read
    // after the run, and the offsets in the walk refer to the bytes of image_.
    ws_ = new Workspace("mixed-disc");
    put_disc(*ws_, "mixed.img", std::string(kSession1) + kSession2);
    run_ = new testutil::RunResult(ws_->kwb({"disc"}));
    image_ = new std::string(ws_->get("mixed.img"));
    walk_ = new WalkResult(walk_image(*image_));
    // With another number of sessions the volumes cannot be cut out; SetUp then fails each test
    // with that count, and nothing here has to report it.
    if (walk_->sessions == 2) {
      ws_->put("session1.iso", user_data_volume(*image_, *walk_, 0));
      ws_->put("session2.iso", user_data_volume(*image_, *walk_, 1));
    }
  }
  static void TearDownTestSuite() {
    delete ws_;
    delete run_;
    delete image_;
    delete walk_;
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the bodies can rely on a
    // successful run and on two sessions. The program's report is printed with the failure.
    ASSERT_EQ(run_->exitCode, 0) << run_->out;
    ASSERT_EQ(walk_->sessions, 2);
  }

  // The payload of session `s`'s record at `lsn`.
  static std::string at(int s, std::int32_t lsn) {
    const Record* r = record_at(*walk_, s, lsn);
    // A missing record gives an empty string, so the comparison in the caller fails by its size
    // and the other checks still run.
    return r != nullptr ? payload(*image_, *r) : std::string();
  }
  static const Record& rec(int s, std::int32_t lsn) {
    // The function returns a reference, so a lasting empty record stands in when the LSN is
    // absent. The failure has been recorded by then, and the test goes on to its other sectors.
    static const Record none;
    const Record* r = record_at(*walk_, s, lsn);
    EXPECT_NE(r, nullptr) << "session " << s << " LSN " << lsn;
    return r != nullptr ? *r : none;
  }
  static std::string subheader(int s, std::int32_t lsn) {
    // In a raw Mode 2 sector the subheader follows 12 sync bytes and 4 header bytes, hence offset
    // 16. It is stored twice in 4 bytes each; this reads the first copy.
    return image_->substr(rec(s, lsn).offset + 16, 4);
  }

  // The framework makes a new fixture object for each test, so whatever the tests share has to be
  // static.
  static Workspace* ws_;
  static testutil::RunResult* run_;
  static std::string* image_;
  static WalkResult* walk_;
};

Workspace* MixedDisc::ws_ = nullptr;
testutil::RunResult* MixedDisc::run_ = nullptr;
std::string* MixedDisc::image_ = nullptr;
WalkResult* MixedDisc::walk_ = nullptr;

TEST_F(MixedDisc, EveryRecordIsSoundAndOfTheExpectedKind) {
  for (const std::string& e : walk_->errors) ADD_FAILURE() << e;
  // The first session has 150 pregap sectors and LSN 0..795 as data sectors, 946 in all, then LSN
  // 796..1645 as 850 CD-DA records of the larger size. The second has 150 + 701 = 851 data
  // sectors.
  EXPECT_EQ(image_->size(), 946 * kData + 850 * kCdda + 851 * kData);
  // The spans join without a gap from LSN 0 to the last lead-out sector of each session. Padding
  // in a Mode 1 track is Mode 1 like its files, but padding, pregap and post-gap in a Mode 2 track
  // are empty Mode 2 sectors. The lead-out follows the type given in the script: CD-DA in the
  // first session, Mode 1 in the second.
  struct Span {
    int session;
    std::int32_t first, last;
    RecordKind kind;
  } spans[] = {
      {0, 0, 315, RecordKind::kMode1},        {0, 316, 465, RecordKind::kMode2Empty},
      {0, 466, 467, RecordKind::kForm1},      {0, 468, 472, RecordKind::kForm2},
      {0, 473, 474, RecordKind::kForm1},      {0, 475, 477, RecordKind::kForm2},
      {0, 478, 478, RecordKind::kForm1},      {0, 479, 480, RecordKind::kForm2},
      {0, 481, 499, RecordKind::kMode2Empty}, {0, 500, 500, RecordKind::kForm1},
      {0, 501, 795, RecordKind::kMode2Empty}, {0, 796, 1645, RecordKind::kCdda},
      {1, 0, 23, RecordKind::kForm1},         {1, 24, 25, RecordKind::kForm2},
      {1, 26, 315, RecordKind::kMode2Empty},  {1, 316, 700, RecordKind::kMode1},
  };
  std::size_t count = 0;
  for (const Span& span : spans) {
    // `count` advances with the LSN and reaches 1646 + 701 = 2347.
    for (std::int32_t lsn = span.first; lsn <= span.last; ++lsn, ++count) {
      EXPECT_EQ(rec(span.session, lsn).kind, span.kind)
          << "session " << span.session << " LSN " << lsn;
    }
  }
  // 2347 + 300 = 2647 records. The total finds records outside the spans, which the loop above
  // would not visit.
  EXPECT_EQ(walk_->records.size(), count + 300);  // and the two pregaps
  // The volume structures of session 2 are Form 1 data sectors of file 0, channel 0.
  EXPECT_EQ(subheader(1, 16), std::string("\0\0\x08\0", 4));
  // The literal is split because a hex escape takes as many hex digits as follow it, and the C and
  // D of CD001 are hex digits.
  EXPECT_TRUE(same_bytes(at(1, 16).substr(0, 6),
                         "\x01"
                         "CD001"));
}

// Each session's user data from its own LSN 0 is a complete ISO 9660 volume.
TEST_F(MixedDisc, ReadersExtractTheFilesOfEachSession) {
  KWB_REQUIRE_TOOLS("xorriso", "bsdtar", "isoinfo");
  // The two sessions go through different programs, so that an error which one reader tolerates
  // has a chance to show in the other. xorriso takes the whole tree of session 1 into x1.
  auto x = run_tool("xorriso", {"-osirrox", "on", "-indev", "session1.iso", "-extract", "/", "x1"},
                    ws_->dir);
  ASSERT_EQ(x.exitCode, 0) << x.err;
  // bsdtar unpacks into its current directory, so x2 has to exist first and the volume is named
  // from inside it.
  std::filesystem::create_directories(ws_->path("x2"));
  auto b = run_tool("bsdtar", {"-xf", "../session2.iso"}, ws_->path("x2"));
  ASSERT_EQ(b.exitCode, 0) << b.err;

  // Files of two sources: the second starts on a new sector; the data length is the sum of
  // the lengths, so a reader sees the first sector in full.
  EXPECT_TRUE(same_bytes(ws_->get("x1/M1A.DAT"),
                         (chunk(src("m1a1.bin"), 0, 2048) + src("m1a2.bin")).substr(0, 3100)));
  // Offset 1000 with length 4096 skips the first 1000 bytes and fills sectors 26 and 27 exactly.
  EXPECT_TRUE(same_bytes(ws_->get("x1/M1B.DAT"), src("m1b.bin").substr(1000, 4096)));
  EXPECT_TRUE(same_bytes(ws_->get("x1/M1C.DAT"), src("m1c.bin")));
  EXPECT_TRUE(same_bytes(ws_->get("x1/M1D.DAT"), src("m1d.bin")));
  // The second number of Offset is 0 for this file, which means up to the end: 7000 - 6000 = 1000
  // bytes in one sector.
  EXPECT_TRUE(same_bytes(ws_->get("x1/M1E.DAT"), src("m1e.bin").substr(6000)));
  EXPECT_TRUE(same_bytes(ws_->get("x1/XA/F1.DAT"), src("f1.bin")));
  // The 8 subheader bytes before each block of the source go into the sector's subheader and are
  // absent from the file, so a reader gets 2 * 2048 bytes out of a source of 4112.
  EXPECT_TRUE(same_bytes(ws_->get("x1/XA/F4.DAT"), subheader_source().substr(8, 2048) +
                                                       subheader_source().substr(2056 + 8, 2048)));
  EXPECT_TRUE(same_bytes(ws_->get("x1/XA/F7.DAT"), src("f7.bin")));
  EXPECT_TRUE(same_bytes(ws_->get("x2/S2A.DAT"), src("s2a.bin")));
  EXPECT_TRUE(same_bytes(ws_->get("x2/S2C.DAT"), src("s2c.bin")));
  // Of a Form 2 file a reader of 2048-byte blocks sees the first 2048 bytes of each sector.
  EXPECT_TRUE(same_bytes(ws_->get("x2/S2B.DAT"),
                         src("s2b.bin").substr(0, 2048) + src("s2b.bin").substr(2324)));

  const auto l1 = run_tool("isoinfo", {"-l", "-i", "session1.iso"}, ws_->dir);
  // In the brackets isoinfo prints the first sector and the flags, where 02 marks a directory. M1E
  // starts at 41 because M1C is held to 10 sectors, 28..37, and M1D takes 38..40.
  for (const char* line :
       {"[     23 00]  M1A.DAT;1", "[     26 00]  M1B.DAT;1", "[     28 00]  M1C.DAT;1",
        "[     41 00]  M1E.DAT;1", "[     21 02]  AUDIO", "[     22 02]  XA"}) {
    EXPECT_TRUE(contains(l1.out, line)) << line << "\n" << l1.out;
  }
  // A Form 2 file is listed as if each full sector held 2048 bytes, with the bytes used in the
  // last sector added. F2 has 5000 bytes in sectors of 2324: two full ones, then 5000 - 4648 =
  // 352, so 2 * 2048 + 352 = 4448. F5 gives 4096 + 1352 = 5448 in the same way. F6, with a Form 1
  // and a Form 2 source, is listed as three whole blocks, 6144, while M1A has the plain sum 100 +
  // 3000. TRACK.DA has four audio sectors and is listed as 4 * 2048 = 8192.
  const std::map<std::string, std::string> sizes = {{"F1.DAT;1", "3000 Jan  1 1995 [    466 00]"},
                                                    {"F2.DAT;1", "4448 Jan  1 1995 [    468 00]"},
                                                    {"F3.DAT;1", "4096 Jan  1 1995 [    471 00]"},
                                                    {"F4.DAT;1", "4096 Jan  1 1995 [    473 00]"},
                                                    {"F5.DAT;1", "5448 Jan  1 1995 [    475 00]"},
                                                    {"F6.DAT;1", "6144 Jan  1 1995 [    478 00]"},
                                                    {"F7.DAT;1", "1000 Jan  1 1995 [    500 00]"},
                                                    {"TRACK.DA;1", "8192 Jan  1 1995 [   1246 00]"},
                                                    {"M1A.DAT;1", "3100 Jan  1 1995 [     23 00]"},
                                                    {"M1C.DAT;1", "5000 Jan  1 1995 [     28 00]"}};
  for (const auto& [name, fields] : sizes) {
    // The size, date and extent are matched together with the name on the same line, so a right
    // value on the wrong file does not pass.
    EXPECT_TRUE(contains(l1.out, fields + "  " + name)) << name << "\n" << l1.out;
  }
  // The volume size runs through the padding of the last track, LSN 1545, and leaves out the
  // lead-out. In the second session the last padded sector is 690, which gives 691.
  const auto d1 = run_tool("isoinfo", {"-d", "-i", "session1.iso"}, ws_->dir);
  EXPECT_TRUE(contains(d1.out, "Volume id: MIXED_1\n") &&
              contains(d1.out, "Volume size is: 1546\n"))
      << d1.out;
  const auto d2 = run_tool("isoinfo", {"-d", "-i", "session2.iso"}, ws_->dir);
  EXPECT_TRUE(contains(d2.out, "Volume id: MIXED_2\n") && contains(d2.out, "Volume size is: 691\n"))
      << d2.out;
  const auto l2 = run_tool("isoinfo", {"-l", "-i", "session2.iso"}, ws_->dir);
  // S2B has 3000 bytes: one full Form 2 sector and 3000 - 2324 = 676 bytes, listed as 2048 + 676 =
  // 2724. This is also the length of the extracted x2/S2B.DAT above.
  EXPECT_TRUE(contains(l2.out, "2724 Jan  1 1995 [     24 00]  S2B.DAT;1")) << l2.out;
  EXPECT_TRUE(contains(l2.out, "2500 Jan  1 1995 [    391 00]  S2C.DAT;1")) << l2.out;
}

// Mode 2 file sectors: subheader (file, channel, submode, coding) and payload, sector by
// sector; EOF on the last sector of the last source only.
TEST_F(MixedDisc, Mode2SectorsCarryTheirSubheadersAndData) {
  struct Sector {
    std::int32_t lsn;
    std::string subheader;
    std::string data;  // the full Form 1 (2048) or Form 2 (2324) payload
  };
  const std::string f1 = src("f1.bin");
  const std::string f2 = src("f2.bin");
  const std::string f3 = src("f3.bin");
  const std::string f5 = src("f5.bin");
  const std::string f6b = src("f6b.bin");
  // Builds the 4 bytes with channel 0. The submode is a set of bits: 0x01 end of record, 0x02
  // video, 0x04 audio, 0x08 data, 0x10 trigger, 0x20 Form 2, 0x40 real time and 0x80 end of file.
  auto sh = [](int file, int submode, int coding) {
    return std::string{static_cast<char>(file), 0, static_cast<char>(submode),
                       static_cast<char>(coding)};
  };
  // F5 shows the bits adding up. Its sectors are real-time Form 2 video, 0x40 + 0x20 + 0x02 =
  // 0x62; the trigger on relative sector 1 makes LSN 476 0x72, and the last sector adds 0x80 and
  // 0x01 to give 0xE3. F3 takes 2304 source bytes per sector, and the last 20 of the 2324 payload
  // bytes stay zero. In F6 the first source ends at 478 without the end-of-file bit, because the
  // file goes on to 480. LSN 481 and 501 are the first empty sectors after a file.
  const std::vector<Sector> sectors = {
      {466, sh(0, 0x08, 0), chunk(f1, 0, 2048)},
      {467, sh(0, 0x88, 0), chunk(f1, 2048, 2048)},
      {468, sh(0, 0x28, 0), chunk(f2, 0, 2324)},
      {469, sh(0, 0x28, 0), chunk(f2, 2324, 2324)},
      {470, sh(0, 0xA8, 0), chunk(f2, 4648, 2324)},
      {471, sh(0, 0x24, 5), chunk(f3, 0, 2304) + std::string(20, '\0')},
      {472, sh(0, 0xA4, 5), chunk(f3, 2304, 2304) + std::string(20, '\0')},
      {473, std::string("\x09\0\x08\0", 4), subheader_source().substr(8, 2048)},
      {474, std::string("\x09\0\x88\0", 4), subheader_source().substr(2056 + 8, 2048)},
      {475, sh(7, 0x62, 17), chunk(f5, 0, 2324)},
      {476, sh(7, 0x72, 17), chunk(f5, 2324, 2324)},
      {477, sh(7, 0xE3, 17), chunk(f5, 4648, 2324)},
      {478, sh(0, 0x08, 0), chunk(src("f6a.bin"), 0, 2048)},
      {479, sh(0, 0x24, 0), chunk(f6b, 0, 2324)},
      {480, sh(0, 0xA4, 0), chunk(f6b, 2324, 2324)},
      {481, sh(0, 0x00, 0), std::string(2324, '\0')},
      {500, sh(0, 0x88, 0), chunk(src("f7.bin"), 0, 2048)},
      {501, sh(0, 0x00, 0), std::string(2324, '\0')},
  };
  for (const Sector& s : sectors) {
    EXPECT_EQ(subheader(0, s.lsn), s.subheader) << "LSN " << s.lsn;
    const std::string data = at(0, s.lsn);
    // Data shorter than expected is not cut to fit: substr then returns what there is and
    // same_bytes reports the two sizes.
    EXPECT_TRUE(same_bytes(data.substr(0, s.data.size()), s.data)) << "LSN " << s.lsn;
  }
  // The first and the last sector of S2A differ by the end-of-file bit alone, 0x08 and 0x88. LSN
  // 25 is the last of a Form 2 file, so it has 0x20 as well.
  EXPECT_EQ(subheader(1, 21), sh(0, 0x08, 0));
  EXPECT_EQ(subheader(1, 23), sh(0, 0x88, 0));
  EXPECT_EQ(subheader(1, 25), sh(0, 0xA8, 0));
  // The second sector of S2B holds the 676 bytes that remain after the first 2324.
  EXPECT_TRUE(same_bytes(at(1, 25).substr(0, 676), src("s2b.bin").substr(2324)));
}

// CD-DA: audio and subcode at their places; silent records for pause, padding and lead-out.
TEST_F(MixedDisc, CddaAudioAndSubcodeAtTheirPlaces) {
  // The two lambdas cut one 2450-byte record: the audio comes first and the subcode starts at byte
  // 2352.
  auto audio = [&](std::int32_t lsn) { return image_->substr(rec(0, lsn).offset, 2352); };
  auto subcode = [&](std::int32_t lsn) { return image_->substr(rec(0, lsn).offset + 2352, 98); };
  const std::string zero98(98, '\0');
  const std::string silence(2352, '\0');
  // These are the first and last sectors of each silent stretch: the pause 796..945, the padding
  // 959..1245 and 1250..1545, and the lead-out 1546..1645. An audio source that begins early or
  // runs on by one sector shows up here.
  for (std::int32_t lsn : {796, 945, 959, 1245, 1250, 1545, 1546, 1645}) {
    EXPECT_TRUE(same_bytes(audio(lsn), silence)) << lsn;
    EXPECT_TRUE(same_bytes(subcode(lsn), zero98)) << lsn;
  }
  const std::string au1 = src("au1.raw");
  const std::string sub1 = src("sub1.bin");
  // SubEmpty 3 leaves the subcode of the first three sectors at zero, so record 0 of sub1.bin
  // belongs to LSN 949. Its 7 records then end with the tenth sector, LSN 955.
  for (int k = 0; k < 10; ++k) {
    EXPECT_TRUE(same_bytes(audio(946 + k), au1.substr(static_cast<std::size_t>(k) * 2352, 2352)))
        << k;
    EXPECT_TRUE(same_bytes(subcode(946 + k),
                           k < 3 ? zero98 : sub1.substr(static_cast<std::size_t>(k - 3) * 98, 98)))
        << k;
  }
  const std::string au2 = src("au2.raw");
  const std::string sub2 = src("sub2.bin");
  // au2.raw ends 296 bytes into its third sector, and chunk() supplies the zeros expected after
  // them. sub2.bin has no third record, so that sector's subcode is zero too. The source starts at
  // 956, directly after au1 and with no padding between them.
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(same_bytes(audio(956 + k), chunk(au2, static_cast<std::size_t>(k) * 2352, 2352)))
        << k;
    EXPECT_TRUE(same_bytes(subcode(956 + k),
                           k < 2 ? sub2.substr(static_cast<std::size_t>(k) * 98, 98) : zero98))
        << k;
  }
  const std::string au3 = src("au3.raw");
  const std::string sub3 = src("sub3.bin");
  // Here both files cover exactly four sectors, so neither has anything to fill.
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(same_bytes(audio(1246 + k), au3.substr(static_cast<std::size_t>(k) * 2352, 2352)))
        << k;
    EXPECT_TRUE(same_bytes(subcode(1246 + k), sub3.substr(static_cast<std::size_t>(k) * 98, 98)))
        << k;
  }
  // The short subcode file of au2 is reported once.
  const std::string report = "\n------: read error:Short Sub Code file. Set NULL\n";
  const std::size_t first = run_->out.find(report);
  EXPECT_NE(first, std::string::npos) << run_->out;
  // The search goes on one byte after the first report. Had there been none, npos + 1 wraps to 0
  // and this search covers the whole text again without harm.
  EXPECT_EQ(run_->out.find(report, first + 1), std::string::npos);
}

// Session image files hold the records of their session (without its pregap) exactly as the
// image does, patched and re-encoded alike; the File copy holds the file's records.
TEST_F(MixedDisc, SessionImagesAndFileCopyEqualTheImageRecords) {
  // Offsets in the image count the pregap, so LSN 0 of the first session is at 150 * 2352. The
  // first session ends after its 946 data sectors and 850 CD-DA records, and the second session's
  // LSN 0 comes 150 sectors later.
  const std::size_t session1Start = 150 * kData;
  const std::size_t session1End = 946 * kData + 850 * kCdda;
  const std::size_t session2Start = session1End + 150 * kData;
  EXPECT_TRUE(
      same_bytes(ws_->get("s1.img"), image_->substr(session1Start, session1End - session1Start)))
      << "s1.img differs; sizes " << ws_->get("s1.img").size() << " and "
      << session1End - session1Start;
  EXPECT_TRUE(same_bytes(ws_->get("s2.img"), image_->substr(session2Start)))
      << "s2.img differs; sizes " << ws_->get("s2.img").size() << " and "
      << image_->size() - session2Start;
  // The copy holds raw sectors and not the source bytes: three sectors of 2048 data bytes for the
  // 6144 bytes of m1d.bin make a copy of 3 * 2352 = 7056 bytes.
  EXPECT_TRUE(same_bytes(ws_->get("m1d.cpy"), image_->substr(rec(0, 38).offset, 3 * kData)));
}

// Times are LSN + 150 in minutes, seconds and 75ths of a second. The first track ends at LSN 315:
// 465 = 6 * 75 + 15, written 00:06:15. The second track's Index is its first sector after the
// pregap, 391 + 150 = 541, or 00:07:16. The volume file counts as the first file of its track,
// with 21 * 2048 = 43008 bytes. Smci appears for sources in the Mode 2 track and not for S2C in
// the Mode 1 track; 10240 is 0x2800, the submode 0x28 above a zero coding byte.
const char kRtiSession2[] =
    ";PreProcess for ZODIVU <ZADEROVU> Ver 3.32 Released at 09-Jun-1995\r\n"
    ";Linux edition of the kwbpre32 disc image builder\r\n"
    "[TOC]\r\n"
    "CatalogNo 4988001234567\r\n"
    "DiscType RomXa\r\n"
    "  Tno    1\r\n"
    "    ControlCode 196\r\n"
    "    BeginTime 00:00:00\r\n"
    "    TotalINo 1\r\n"
    "    Index 00:02:00\r\n"
    "    EndTime 00:06:15\r\n"
    "    Mode 2\r\n"
    "  EndTrack\r\n"
    "  Tno    2\r\n"
    "    ControlCode 196\r\n"
    "    BeginTime 00:06:16\r\n"
    "    Gap 75\r\n"
    "    TotalINo 1\r\n"
    "    Index 00:07:16\r\n"
    "    EndTime 00:11:15\r\n"
    "    Mode 1\r\n"
    "  EndTrack\r\n"
    "LeadOut 00:11:16\r\n"
    "[REL]\r\n"
    "CdImageFile\t\tmixed.img\r\n"
    "LeadInSize\t\t0\r\n"
    "Tno\t\t1\r\n"
    "\tTotalFNo\t3\r\n"
    "\t\tLocalFNo\t1\r\n"
    "\t\tIsoFile\t\tvol\\mixed2.tr0\r\n"
    "\t\tTotalCNo\t1\r\n"
    "\t\t\tDosFile\tvol\\mixed2.tr0\r\n"
    "\t\t\t\tDosLength\t43008\t0\r\n"
    "\t\t\t\tStLsn\t0\r\n"
    "\t\t\t\tEndLsn\t20\r\n"
    "\t\t\t\tLocalCNo 1\r\n"
    "\t\t\t\tSmci\t\t2048\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\tEndIsoFile\r\n"
    "\t\tLocalFNo\t2\r\n"
    "\t\tIsoFile\t\tS2A.DAT;1\r\n"
    "\t\tTotalCNo\t1\r\n"
    "\t\t\tDosFile\ts2a.bin\r\n"
    "\t\t\t\tDosLength\t5000\t0\r\n"
    "\t\t\t\tStLsn\t21\r\n"
    "\t\t\t\tEndLsn\t23\r\n"
    "\t\t\t\tLocalCNo 1\r\n"
    "\t\t\t\tSmci\t\t2048\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\tEndIsoFile\r\n"
    "\t\tLocalFNo\t3\r\n"
    "\t\tIsoFile\t\tS2B.DAT;1\r\n"
    "\t\tTotalCNo\t1\r\n"
    "\t\t\tDosFile\ts2b.bin\r\n"
    "\t\t\t\tDosLength\t3000\t0\r\n"
    "\t\t\t\tStLsn\t24\r\n"
    "\t\t\t\tEndLsn\t25\r\n"
    "\t\t\t\tLocalCNo 1\r\n"
    "\t\t\t\tSmci\t\t10240\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\tEndIsoFile\r\n"
    "Tno\t\t2\r\n"
    "\tTotalFNo\t1\r\n"
    "\t\tLocalFNo\t1\r\n"
    "\t\tIsoFile\t\tS2C.DAT;1\r\n"
    "\t\tTotalCNo\t1\r\n"
    "\t\t\tDosFile\ts2c.bin\r\n"
    "\t\t\t\tDosLength\t2500\t0\r\n"
    "\t\t\t\tStLsn\t391\r\n"
    "\t\t\t\tEndLsn\t392\r\n"
    "\t\t\t\tLocalCNo 1\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\tEndIsoFile\r\n";

// The RTI file describes the last session.
TEST_F(MixedDisc, RtiFileDescribesTheLastSession) { EXPECT_EQ(ws_->get("disc.rti"), kRtiSession2); }

// EndTime covers the post-gap: track 2 ends at LSN 795, 945 = 12 * 75 + 45. Track 3 has one Index
// per source, LSN 946 and 956. After DosLength stand the bytes used and the offset, so M1E shows
// 1000 and 6000, its open length worked out; F4 shows 4112, subheaders included. EndLsn of M1C is
// 30, without the sectors MinLength adds. The files in directory XA all have LocalFNo 1, while
// those in the root count upwards. Smci of F5 is 0x07002211: file 7, channel 0, submode 0x22,
// coding 17.
const char kRtiReference[] =
    ";PreProcess for ZODIVU <ZADEROVU> Ver 3.32 Released at 09-Jun-1995\r\n"
    ";Linux edition of the kwbpre32 disc image builder\r\n"
    "[TOC]\r\n"
    "CatalogNo 4988001234567\r\n"
    "DiscType RomXa\r\n"
    "  Tno    1\r\n"
    "    ControlCode 196\r\n"
    "    BeginTime 00:00:00\r\n"
    "    TotalINo 1\r\n"
    "    Index 00:02:00\r\n"
    "    EndTime 00:06:15\r\n"
    "    Mode 1\r\n"
    "  EndTrack\r\n"
    "  Tno    2\r\n"
    "    ControlCode 196\r\n"
    "    BeginTime 00:06:16\r\n"
    "    Gap 150\r\n"
    "    TotalINo 1\r\n"
    "    Index 00:08:16\r\n"
    "    EndTime 00:12:45\r\n"
    "    Mode 2\r\n"
    "    Gap 30\r\n"
    "  EndTrack\r\n"
    "  Tno    3\r\n"
    "    ControlCode 128\r\n"
    "    BeginTime 00:12:46\r\n"
    "    Pause 150\r\n"
    "    TotalINo 2\r\n"
    "    Index 00:14:46\r\n"
    "    Index 00:14:56\r\n"
    "    EndTime 00:18:45\r\n"
    "    Mode 99\r\n"
    "  EndTrack\r\n"
    "  Tno    4\r\n"
    "    ControlCode 171\r\n"
    "    BeginTime 00:18:46\r\n"
    "    TotalINo 1\r\n"
    "    Index 00:18:46\r\n"
    "    EndTime 00:22:45\r\n"
    "    Mode 99\r\n"
    "  EndTrack\r\n"
    "LeadOut 00:22:46\r\n"
    "[REL]\r\n"
    "CdImageFile\t\tref.img\r\n"
    "LeadInSize\t\t0\r\n"
    "Tno\t\t1\r\n"
    "\tTotalFNo\t6\r\n"
    "\t\tLocalFNo\t1\r\n"
    "\t\tIsoFile\t\tvol\\mixed1.tr0\r\n"
    "\t\tTotalCNo\t1\r\n"
    "\t\t\tDosFile\tvol\\mixed1.tr0\r\n"
    "\t\t\t\tDosLength\t47104\t0\r\n"
    "\t\t\t\tStLsn\t0\r\n"
    "\t\t\t\tEndLsn\t22\r\n"
    "\t\t\t\tLocalCNo 1\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\tEndIsoFile\r\n"
    "\t\tLocalFNo\t2\r\n"
    "\t\tIsoFile\t\tM1A.DAT;1\r\n"
    "\t\tTotalCNo\t2\r\n"
    "\t\t\tDosFile\tm1a1.bin\r\n"
    "\t\t\t\tDosLength\t100\t0\r\n"
    "\t\t\t\tStLsn\t23\r\n"
    "\t\t\t\tEndLsn\t23\r\n"
    "\t\t\t\tLocalCNo 1\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\t\tDosFile\tm1a2.bin\r\n"
    "\t\t\t\tDosLength\t3000\t0\r\n"
    "\t\t\t\tStLsn\t24\r\n"
    "\t\t\t\tEndLsn\t25\r\n"
    "\t\t\t\tLocalCNo 2\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\tEndIsoFile\r\n"
    "\t\tLocalFNo\t3\r\n"
    "\t\tIsoFile\t\tM1B.DAT;1\r\n"
    "\t\tTotalCNo\t1\r\n"
    "\t\t\tDosFile\tm1b.bin\r\n"
    "\t\t\t\tDosLength\t4096\t1000\r\n"
    "\t\t\t\tStLsn\t26\r\n"
    "\t\t\t\tEndLsn\t27\r\n"
    "\t\t\t\tLocalCNo 1\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\tEndIsoFile\r\n"
    "\t\tLocalFNo\t4\r\n"
    "\t\tIsoFile\t\tM1C.DAT;1\r\n"
    "\t\tTotalCNo\t1\r\n"
    "\t\t\tDosFile\tm1c.bin\r\n"
    "\t\t\t\tDosLength\t5000\t0\r\n"
    "\t\t\t\tStLsn\t28\r\n"
    "\t\t\t\tEndLsn\t30\r\n"
    "\t\t\t\tLocalCNo 1\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\tEndIsoFile\r\n"
    "\t\tLocalFNo\t5\r\n"
    "\t\tIsoFile\t\tM1D.DAT;1\r\n"
    "\t\tTotalCNo\t1\r\n"
    "\t\t\tDosFile\tm1d.bin\r\n"
    "\t\t\t\tDosLength\t6144\t0\r\n"
    "\t\t\t\tStLsn\t38\r\n"
    "\t\t\t\tEndLsn\t40\r\n"
    "\t\t\t\tLocalCNo 1\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\tEndIsoFile\r\n"
    "\t\tLocalFNo\t6\r\n"
    "\t\tIsoFile\t\tM1E.DAT;1\r\n"
    "\t\tTotalCNo\t1\r\n"
    "\t\t\tDosFile\tm1e.bin\r\n"
    "\t\t\t\tDosLength\t1000\t6000\r\n"
    "\t\t\t\tStLsn\t41\r\n"
    "\t\t\t\tEndLsn\t41\r\n"
    "\t\t\t\tLocalCNo 1\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\tEndIsoFile\r\n"
    "Tno\t\t2\r\n"
    "\tTotalFNo\t7\r\n"
    "\t\tLocalFNo\t1\r\n"
    "\t\tIsoFile\t\tF1.DAT;1\r\n"
    "\t\tTotalCNo\t1\r\n"
    "\t\t\tDosFile\tf1.bin\r\n"
    "\t\t\t\tDosLength\t3000\t0\r\n"
    "\t\t\t\tStLsn\t466\r\n"
    "\t\t\t\tEndLsn\t467\r\n"
    "\t\t\t\tLocalCNo 1\r\n"
    "\t\t\t\tSmci\t\t2048\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\tEndIsoFile\r\n"
    "\t\tLocalFNo\t1\r\n"
    "\t\tIsoFile\t\tF2.DAT;1\r\n"
    "\t\tTotalCNo\t1\r\n"
    "\t\t\tDosFile\tf2.bin\r\n"
    "\t\t\t\tDosLength\t5000\t0\r\n"
    "\t\t\t\tStLsn\t468\r\n"
    "\t\t\t\tEndLsn\t470\r\n"
    "\t\t\t\tLocalCNo 1\r\n"
    "\t\t\t\tSmci\t\t10240\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\tEndIsoFile\r\n"
    "\t\tLocalFNo\t1\r\n"
    "\t\tIsoFile\t\tF3.DAT;1\r\n"
    "\t\tTotalCNo\t1\r\n"
    "\t\t\tDosFile\tf3.bin\r\n"
    "\t\t\t\tDosLength\t4608\t0\r\n"
    "\t\t\t\tStLsn\t471\r\n"
    "\t\t\t\tEndLsn\t472\r\n"
    "\t\t\t\tLocalCNo 1\r\n"
    "\t\t\t\tSmci\t\t9221\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\tEndIsoFile\r\n"
    "\t\tLocalFNo\t1\r\n"
    "\t\tIsoFile\t\tF4.DAT;1\r\n"
    "\t\tTotalCNo\t1\r\n"
    "\t\t\tDosFile\tf4.bin\r\n"
    "\t\t\t\tDosLength\t4112\t0\r\n"
    "\t\t\t\tStLsn\t473\r\n"
    "\t\t\t\tEndLsn\t474\r\n"
    "\t\t\t\tLocalCNo 1\r\n"
    "\t\t\t\tSmci\t\t2048\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\tEndIsoFile\r\n"
    "\t\tLocalFNo\t1\r\n"
    "\t\tIsoFile\t\tF5.DAT;1\r\n"
    "\t\tTotalCNo\t1\r\n"
    "\t\t\tDosFile\tf5.bin\r\n"
    "\t\t\t\tDosLength\t6000\t0\r\n"
    "\t\t\t\tStLsn\t475\r\n"
    "\t\t\t\tEndLsn\t477\r\n"
    "\t\t\t\tLocalCNo 1\r\n"
    "\t\t\t\tSmci\t\t117449233\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\tEndIsoFile\r\n"
    "\t\tLocalFNo\t1\r\n"
    "\t\tIsoFile\t\tF6.DAT;1\r\n"
    "\t\tTotalCNo\t2\r\n"
    "\t\t\tDosFile\tf6a.bin\r\n"
    "\t\t\t\tDosLength\t100\t0\r\n"
    "\t\t\t\tStLsn\t478\r\n"
    "\t\t\t\tEndLsn\t478\r\n"
    "\t\t\t\tLocalCNo 1\r\n"
    "\t\t\t\tSmci\t\t2048\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\t\tDosFile\tf6b.bin\r\n"
    "\t\t\t\tDosLength\t3000\t0\r\n"
    "\t\t\t\tStLsn\t479\r\n"
    "\t\t\t\tEndLsn\t480\r\n"
    "\t\t\t\tLocalCNo 2\r\n"
    "\t\t\t\tSmci\t\t9216\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\tEndIsoFile\r\n"
    "\t\tLocalFNo\t1\r\n"
    "\t\tIsoFile\t\tF7.DAT;1\r\n"
    "\t\tTotalCNo\t1\r\n"
    "\t\t\tDosFile\tf7.bin\r\n"
    "\t\t\t\tDosLength\t1000\t0\r\n"
    "\t\t\t\tStLsn\t500\r\n"
    "\t\t\t\tEndLsn\t500\r\n"
    "\t\t\t\tLocalCNo 1\r\n"
    "\t\t\t\tSmci\t\t2048\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\tEndIsoFile\r\n"
    "Tno\t\t3\r\n"
    "\tTotalFNo\t1\r\n"
    "\t\tLocalFNo\t1\r\n"
    "\t\tIsoFile\t\tISODUMMY;0\r\n"
    "\t\tTotalCNo\t2\r\n"
    "\t\t\tDosFile\tau1.raw\r\n"
    "\t\t\t\tDosLength\t23520\t0\r\n"
    "\t\t\t\tStLsn\t946\r\n"
    "\t\t\t\tEndLsn\t955\r\n"
    "\t\t\t\tLocalCNo 1\r\n"
    "\t\t\t\tSubEmpty\t3\r\n"
    "\t\t\t\tSubSource\tsub1.bin\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\t\tDosFile\tau2.raw\r\n"
    "\t\t\t\tDosLength\t5000\t0\r\n"
    "\t\t\t\tStLsn\t956\r\n"
    "\t\t\t\tEndLsn\t958\r\n"
    "\t\t\t\tLocalCNo 2\r\n"
    "\t\t\t\tSubEmpty\t0\r\n"
    "\t\t\t\tSubSource\tsub2.bin\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\tEndIsoFile\r\n"
    "Tno\t\t4\r\n"
    "\tTotalFNo\t1\r\n"
    "\t\tLocalFNo\t1\r\n"
    "\t\tIsoFile\t\tTRACK.DA;1\r\n"
    "\t\tTotalCNo\t1\r\n"
    "\t\t\tDosFile\tau3.raw\r\n"
    "\t\t\t\tDosLength\t9408\t0\r\n"
    "\t\t\t\tStLsn\t1246\r\n"
    "\t\t\t\tEndLsn\t1249\r\n"
    "\t\t\t\tLocalCNo 1\r\n"
    "\t\t\t\tSubEmpty\t0\r\n"
    "\t\t\t\tSubSource\tsub3.bin\r\n"
    "\t\t\tEndDosFile\r\n"
    "\t\tEndIsoFile\r\n";

// A one-session reference disc (the first session of the mixed disc): its RTI file against
// the text worked out by hand.
TEST(ReferenceDisc, RtiFileAsWrittenByHand) {
  Workspace ws("reference-disc");
  // The image name has to be ref.img, because the expected text contains it. The session is built
  // alone here since the file describes the last session, which in the mixed disc is the other
  // one.
  put_disc(ws, "ref.img", kSession1);
  const auto r = ws.kwb({"disc"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ws.get("disc.rti"), kRtiReference);
}

// The pre-process run: no image; each session's volume structures in its volume file, the
// subcode of every CD-DA source in a subcode file of its own beside them, numbered over the
// build; the session image files as in the image run.
TEST(PreProcessedMixedDisc, VolumeAndSubcodeFiles) {
  Workspace img("mixed-disc-image");
  put_disc(img, "mixed.img", std::string(kSession1) + kSession2);
  // The ordinary run supplies the expected bytes for the second run, which uses the same script
  // and sources in its own workspace. That way no output of one run can be taken for an output of
  // the other.
  ASSERT_EQ(img.kwb({"disc"}).exitCode, 0);
  const std::string image = img.get("mixed.img");
  const WalkResult walk = walk_image(image);
  // The loops below index both sessions, so a wrong count has to stop the test here.
  ASSERT_EQ(walk.sessions, 2);

  Workspace ws("mixed-disc-p");
  put_disc(ws, "mixed.img", std::string(kSession1) + kSession2);
  const auto r = ws.kwb({"disc", "/p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(ws.has("mixed.img"));
  EXPECT_TRUE(ws.has("vol/disc.rti"));  // beside the volume structure files

  // Volume structure files: the image's user data up to the end of the directory records,
  // but for the root's date (the time of parsing).
  const std::size_t ends[2] = {23, 21};
  for (int s = 0; s < 2; ++s) {
    const std::string tr0 = ws.get(s == 0 ? "vol/mixed1.tr0" : "vol/mixed2.tr0");
    // The directory records end at LSN 22 in the first session and at LSN 20 in the second, so the
    // files have 23 * 2048 = 47104 and 21 * 2048 = 43008 bytes, the lengths that the RTI texts
    // above also give.
    std::string want = user_data_volume(image, walk, s).substr(0, ends[s] * 2048);
    ASSERT_EQ(tr0.size(), want.size()) << s;
    // The primary descriptor is in sector 16, the root's directory record is at byte 156 of it,
    // and the 7-byte recording date is at byte 18 of that record.
    const std::string imageRoot = want.substr(16 * 2048 + 156 + 18, 7);
    const std::string preRoot = tr0.substr(16 * 2048 + 156 + 18, 7);
    // The root's date is stored again in the directory records that describe the root, so every
    // occurrence is exchanged and not just the one in the descriptor. The search goes on 7 bytes
    // later, past the bytes just written; it therefore ends even when both runs fell in the same
    // second and the dates are equal.
    for (std::size_t at = want.find(imageRoot); at != std::string::npos;
         at = want.find(imageRoot, at + 7)) {
      want.replace(at, 7, preRoot);
    }
    EXPECT_TRUE(same_bytes(tr0, want)) << "session " << s + 1;
  }
  // Subcode files, one per CD-DA source, in source order.
  const std::string zero98(98, '\0');
  // SubEmpty is written out as three zero records, so the file has 3 + 7 = 10 records, one for
  // each sector of au1.raw.
  EXPECT_TRUE(same_bytes(ws.get("vol/kwb0000.qsb"), std::string(3 * 98, '\0') + src("sub1.bin")));
  // The missing third record is filled with zeros, which again gives one record per audio sector.
  EXPECT_TRUE(same_bytes(ws.get("vol/kwb0001.qsb"), src("sub2.bin") + zero98));
  EXPECT_TRUE(same_bytes(ws.get("vol/kwb0002.qsb"), src("sub3.bin")));
  // The disc has three CD-DA sources, all in the first session, so no fourth number may be used.
  EXPECT_FALSE(ws.has("vol/kwb0003.qsb"));
  // The session image files: sound records from LSN 0; the volume structures as in the
  // volume structure file, everything after them as in the image.
  const std::size_t session1End = 946 * kData + 850 * kCdda;
  const std::string sessionImages[2] = {ws.get("s1.img"), ws.get("s2.img")};
  const std::string imageSessions[2] = {image.substr(150 * kData, session1End - 150 * kData),
                                        image.substr(session1End + 150 * kData)};
  for (int s = 0; s < 2; ++s) {
    // These files begin at LSN 0 without the 150 pregap sectors, so the walk is given 150 here,
    // where the walks over a whole image take the default.
    const WalkResult sw = walk_image(sessionImages[s], true, 150);
    for (const std::string& e : sw.errors) ADD_FAILURE() << "s" << s + 1 << ".img: " << e;
    ASSERT_EQ(sw.sessions, 1);
    // The volume structures are compared with this run's own volume file and not with the image,
    // whose root date comes from the other run.
    EXPECT_TRUE(same_bytes(user_data_volume(sessionImages[s], sw, 0).substr(0, ends[s] * 2048),
                           ws.get(s == 0 ? "vol/mixed1.tr0" : "vol/mixed2.tr0")));
    // This counts raw sectors of 2352 bytes, where the volume files above count 2048. The skipped
    // sectors cannot be compared raw, because a different date also changes the check codes of its
    // sector.
    const std::size_t after = ends[s] * kData;
    // Beyond the volume structures no sector holds the root's date, so the two runs must agree
    // byte for byte, CD-DA records included.
    EXPECT_TRUE(sessionImages[s].size() == imageSessions[s].size() &&
                sessionImages[s].substr(after) == imageSessions[s].substr(after))
        << "s" << s + 1 << ".img sizes " << sessionImages[s].size() << " and "
        << imageSessions[s].size();
  }
  // The copy holds the sectors of M1D alone, which do not depend on the time of the run.
  EXPECT_TRUE(same_bytes(ws.get("m1d.cpy"), img.get("m1d.cpy")));
}

}  // namespace
}  // namespace kwbtest
