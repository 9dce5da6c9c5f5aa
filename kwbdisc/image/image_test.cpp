/*
 * Checks format detection, opening of builder, cue and CloneCD images, and the parsers for sheets
 * and RTI text, with inputs built in memory. The open tests write their bytes to a scratch folder,
 * run open_image and look at sessions, tracks and records. Most builder inputs come from
 * data_sectors through testimage::builder_image, which puts 150 pregap records in front; cutting
 * those off yields the raw and cue inputs.
 */
#include "image/image.h"

#include <gtest/gtest.h>

#include "image/image_test_util.h"
#include "image/rti_file.h"
#include "image/sheets.h"
#include "testing/testutil.h"

namespace kwbdisc {
namespace {

using testimage::Sector;

std::string make_dir() { return testutil::scratch_dir("kwbdisc_image"); }

// Fills each sector's data with 16 bytes of its own index, which wraps at 256. The kind stays the
// default of Sector, which the tests read back as Mode 1.
std::vector<Sector> data_sectors(int n) {
  std::vector<Sector> s(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) s[static_cast<std::size_t>(i)].data.assign(16, static_cast<std::uint8_t>(i));
  return s;
}

TEST(DetectFormat, FromTheContentAndOnlyThenTheName) {
  const std::string builder = testimage::builder_image(data_sectors(2));
  // Without the 150 pregap records the first header address is 150 instead of 0, the one thing
  // that tells the two layouts apart here.
  const std::string raw = builder.substr(150 * 2352);
  // 17 blocks are the fewest that include LSN 16. The zero bytes at the start keep it from
  // counting as text.
  std::string iso(17 * 2048, '\0');
  std::memcpy(&iso[16 * 2048 + 1], "CD001", 5);
  const std::string cue = "FILE \"a.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n";
  const std::string ccd = "[CloneCD]\nVersion=3\n";
  std::string audio(2450 * 3, '\x11');  // only 2450 divides it
  // 11760 bytes, which 2450 does not divide, so the size alone must give kRaw.
  std::string audio2352(2352 * 5, '\x11');
  // Several names point to another format on purpose, such as x.cue for a CloneCD file: content
  // has to win over the extension.
  struct Case {
    const char* what;
    const std::string* bytes;
    const char* name;
    ImageFormat format;
  } cases[] = {
      {"builder image", &builder, "x.dat", ImageFormat::kBuilder},
      {"builder image named .bin", &builder, "x.bin", ImageFormat::kBuilder},
      {"records from LSN 0", &raw, "x.img", ImageFormat::kRaw},
      {"iso", &iso, "x.img", ImageFormat::kIso},
      {"cue sheet", &cue, "x.txt", ImageFormat::kCue},
      {"CloneCD", &ccd, "x.cue", ImageFormat::kCloneCd},
      {"CD-DA of 2450-byte records", &audio, "x.bin", ImageFormat::kBuilder},
      {"CD-DA of 2352-byte records", &audio2352, "x.img", ImageFormat::kRaw},
  };
  for (const Case& c : cases) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(c.bytes->data());
    EXPECT_EQ(detect_format(p, c.bytes->size(), c.bytes->size(), c.name), c.format) << c.what;
  }
  // Printable text without the words of a sheet must not fall through to the size tests.
  const std::string text = "hello\n";
  EXPECT_EQ(detect_format(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), text.size(), "a"),
            ImageFormat::kUnknown);
}

TEST(OpenImage, BuilderImageWithCddaAndTwoSessions) {
  // Session 1: Mode 1 LSN 0..3, then CD-DA LSN 4..5; session 2: pregap, Mode 2 Form 1 LSN 0..2.
  std::vector<Sector> s1 = data_sectors(4);
  Sector audio;
  audio.kind = Sector::kAudio;
  audio.data.assign(2352, 0xAB);
  s1.push_back(audio);
  s1.push_back(audio);
  std::vector<Sector> s2 = data_sectors(3);
  for (Sector& s : s2) s.kind = Sector::kForm1;
  // The second image's addresses restart at 0 behind the 156 records of the first, which is what
  // walk_builder takes for a new session.
  const std::string bytes = testimage::builder_image(s1) + testimage::builder_image(s2);
  const std::string dir = make_dir();
  testutil::write_file(dir + "/disc.img", bytes);
  DiscImage image;
  std::string error;
  ASSERT_EQ(open_image(dir + "/disc.img", {}, image, error), kOpenOk) << error;
  EXPECT_EQ(image.format, ImageFormat::kBuilder);
  ASSERT_EQ(image.sessions.size(), 2u);
  EXPECT_EQ(image.sessions[0].firstLsn, -150);
  // 4 data and 2 CD-DA sectors fill LSN 0 to 5; endLsn is one past the last.
  EXPECT_EQ(image.sessions[0].endLsn, 6);
  EXPECT_EQ(image.sessions[1].endLsn, 3);
  RecordKind kind;
  const std::uint8_t* r = record_at(image, image.sessions[0], 4, &kind);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(kind, RecordKind::kAudio);
  EXPECT_EQ(r[0], 0xAB);
  r = record_at(image, image.sessions[1], 2, &kind);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(kind, RecordKind::kData);
  // LSN 2 plus the address base of 150, which also shows that the second session counts from its
  // own start.
  EXPECT_EQ(header_frame(r + 12), 152);
  // Tracks from the records: Mode 1 (with the pregap as index 0) and CD-DA; then Mode 2.
  ASSERT_EQ(image.sessions[0].tracks.size(), 2u);
  EXPECT_EQ(image.sessions[0].tracks[0].mode, 1);
  EXPECT_EQ(image.sessions[0].tracks[0].indexes.size(), 2u);
  EXPECT_EQ(image.sessions[0].tracks[1].mode, kModeAudio);
  EXPECT_EQ(image.sessions[0].tracks[1].firstLsn, 4);
  ASSERT_EQ(image.sessions[1].tracks.size(), 1u);
  // Session 1 used numbers 1 and 2, and the count runs on.
  EXPECT_EQ(image.sessions[1].tracks[0].number, 3);
  EXPECT_EQ(image.sessions[1].tracks[0].mode, 2);
}

TEST(OpenImage, OneDamagedHeaderStartsNoSession) {
  std::string bytes = testimage::builder_image(data_sectors(400));
  // LSN 200's address reads as that of LSN 0.
  const std::size_t at = (150 + 200) * 2352 + 12;
  // 00:02:00 in BCD is address 150, where this record should have 350. That looks like a restart,
  // but the next record has 351 and not 151, so no session begins.
  bytes[at] = 0x00;
  bytes[at + 1] = 0x02;
  bytes[at + 2] = 0x00;
  const std::string dir = make_dir();
  testutil::write_file(dir + "/one.img", bytes);
  DiscImage image;
  std::string error;
  ASSERT_EQ(open_image(dir + "/one.img", {}, image, error), kOpenOk) << error;
  EXPECT_EQ(image.sessions.size(), 1u);
}

TEST(OpenImage, CueSheetAndCloneCdOverTheSameRecords) {
  const std::string dir = make_dir();
  std::string bin = testimage::builder_image(data_sectors(10)).substr(150 * 2352);
  bin += std::string(2352 * 5, '\x22');  // CD-DA track 2, LSN 10..14
  testutil::write_file(dir + "/d.bin", bin);
  // The CloneCD set has a base name of its own because its .img is found from the name of the
  // .ccd. No .sub is written, so this also covers opening without one.
  testutil::write_file(dir + "/d-cd.img", bin);
  // Index 0 at frame 10 and index 1 at frame 12 give track 2 a pregap of two records. The control
  // file below describes the same layout, so one set of checks serves both.
  testutil::write_file(dir + "/d.cue",
                       "FILE \"d.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
                       "  TRACK 02 AUDIO\r\n    FLAGS DCP\r\n    INDEX 00 00:00:10\r\n    INDEX 01 00:00:12\r\n");
  testutil::write_file(dir + "/d-cd.ccd",
                       "[CloneCD]\r\nVersion=3\r\n[Disc]\r\nTocEntries=2\r\nSessions=1\r\n"
                       "[Entry 0]\r\nSession=1\r\nPoint=0x01\r\nControl=0x04\r\nPLBA=0\r\n"
                       "[Entry 1]\r\nSession=1\r\nPoint=0x02\r\nControl=0x02\r\nPLBA=12\r\n"
                       "[TRACK 1]\r\nMODE=1\r\nINDEX 1=0\r\n[TRACK 2]\r\nMODE=0\r\nINDEX 0=10\r\nINDEX 1=12\r\n");
  for (const char* name : {"/d.cue", "/d-cd.ccd"}) {
    DiscImage image;
    std::string error;
    ASSERT_EQ(open_image(dir + name, {}, image, error), kOpenOk) << name << ": " << error;
    ASSERT_EQ(image.sessions.size(), 1u) << name;
    const Session& s = image.sessions[0];
    // 10 data and 5 CD-DA records.
    EXPECT_EQ(s.endLsn, 15) << name;
    ASSERT_EQ(s.tracks.size(), 2u) << name;
    // Track 2 begins with its index 0 at LSN 10, so track 1 ends at 9 and not at 11.
    EXPECT_EQ(s.tracks[0].lastLsn, 9) << name;
    EXPECT_EQ(s.tracks[1].mode, kModeAudio) << name;
    // FLAGS DCP in the cue sheet and Control=0x02 in the control file must both come out as 2.
    EXPECT_EQ(s.tracks[1].control, 2) << name;
    EXPECT_EQ(s.tracks[1].firstLsn, 10) << name;
    RecordKind kind;
    ASSERT_NE(record_at(image, s, 12, &kind), nullptr);
    EXPECT_EQ(kind, RecordKind::kAudio);
  }
}

TEST(Sheets, MalformedSheetsAreRefusedWithTheirLine) {
  // Each text breaks one rule, and `error` is a part of the message expected for it. In the
  // fourth, frame 75 is refused because frames run from 0 to 74.
  struct Case {
    const char* text;
    const char* error;
  } cues[] = {
      {"TRACK 01 MODE1/2352\n", "TRACK without a FILE"},
      {"FILE \"a\" BINARY\nFILE \"b\" BINARY\n", "several files"},
      {"FILE \"a\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n", "MODE1/2048"},
      {"FILE \"a\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n", "bad INDEX"},
      {"FILE \"a\" BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\n", "no index 1"},
      {"FILE \"a\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:01:00\nTRACK 01 AUDIO\nINDEX 01 00:02:00\n", "out of order"},
  };
  for (const Case& c : cues) {
    SheetLayout sheet;
    std::string error;
    EXPECT_NE(parse_cue_sheet(c.text, sheet, error), 0) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  SheetLayout sheet;
  std::string error;
  EXPECT_NE(parse_clonecd_sheet("[Disc]\nSessions=1\n", sheet, error), 0);
  const std::string two = "FILE \"a.bin\" BINARY\nREM SESSION 01\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n"
                          "REM SESSION 02\n TRACK 02 MODE2/2352\n  INDEX 01 00:10:00\n";
  ASSERT_EQ(parse_cue_sheet(two, sheet, error), 0) << error;
  ASSERT_EQ(sheet.sessions.size(), 2u);
  // 10 seconds of 75 frames. The parser leaves the LSN counted over the whole file; only
  // sessions_from_sheet makes it relative to session 2.
  EXPECT_EQ(sheet.sessions[1].tracks[0].indexes[0].lsn, 750);
}

TEST(RtiFile, TocAndRelocationRuns) {
  const std::string text =
      ";PreProcess\r\n[TOC]\r\nCatalogNo \r\nDiscType RomXa\r\n  Tno    1\r\n    ControlCode 196\r\n"
      "    BeginTime 00:00:00\r\n    TotalINo 1\r\n    Index 00:02:00\r\n    EndTime 00:08:15\r\n    Mode 1\r\n"
      "  EndTrack\r\nLeadOut 00:08:16\r\n[REL]\r\nCdImageFile\t\tx.img\r\nTno\t\t1\r\n\tTotalFNo\t1\r\n"
      "\t\tLocalFNo\t1\r\n\t\tIsoFile\t\tA.DAT;1\r\n\t\tTotalCNo\t1\r\n\t\t\tDosFile\ta.dat\r\n"
      "\t\t\t\tDosLength\t4000\t10\r\n\t\t\t\tChnlIntlv\t1\t3\t0\r\n\t\t\t\tStLsn\t21\r\n\t\t\t\tEndLsn\t22\r\n"
      "\t\t\t\tLocalCNo 1\r\n\t\t\t\tSmci\t\t16787456\r\n\t\t\tEndDosFile\r\n\t\tEndIsoFile\r\n";
  RtiDisc rti;
  std::string error;
  ASSERT_EQ(parse_rti(text, rti, error), 0) << error;
  ASSERT_EQ(rti.tracks.size(), 1u);
  // Times in the text are disc addresses, 150 above the LSN, so BeginTime 00:00:00 is LSN -150.
  EXPECT_EQ(rti.tracks[0].firstLsn, -150);
  // 00:08:15 is 8 * 75 + 15 = 615, less 150.
  EXPECT_EQ(rti.tracks[0].lastLsn, 465);
  // The text lists one index, at 00:02:00 or LSN 0; the entry in front of it makes two.
  ASSERT_EQ(rti.tracks[0].indexes.size(), 2u);
  EXPECT_EQ(rti.tracks[0].indexes[1].lsn, 0);
  // 00:08:16 is 616, less 150: right behind the last sector of the track.
  EXPECT_EQ(rti.leadOutLsn, 466);
  ASSERT_EQ(rti.files.size(), 1u);
  ASSERT_EQ(rti.files[0].runs.size(), 1u);
  const RtiRun& r = rti.files[0].runs[0];
  EXPECT_EQ(r.dosFile, "a.dat");
  // DosLength holds the length first and then the offset.
  EXPECT_EQ(r.length, 4000u);
  EXPECT_EQ(r.offset, 10u);
  EXPECT_EQ(r.firstLsn, 21);
  EXPECT_EQ(r.lastLsn, 22);
  EXPECT_TRUE(r.channelInterleaved);
  // The second number of ChnlIntlv; the first is the flag checked above.
  EXPECT_EQ(r.gapSize, 3);
  EXPECT_EQ(r.smci, 16787456u);
  // A track number that is not a number, then a text with no section at all; both must fail, even
  // with `rti` already filled.
  EXPECT_NE(parse_rti("[TOC]\n  Tno x\n", rti, error), 0);
  EXPECT_NE(parse_rti("nothing\n", rti, error), 0);
}

}  // namespace
}  // namespace kwbdisc
