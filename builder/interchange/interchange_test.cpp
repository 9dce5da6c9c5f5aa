// The interchange files of a mixed disc laid out by hand: the recorder's TOC bytes and the
// cue sheet worked out from the disc addresses, the CloneCD entries, the Q-channel CRC
// against the CRC-16 check value, and the R to W channels taken out of CD-DA subcode.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "testing/testutil.h"

#include "interchange/clonecd.h"
#include "interchange/cue_sheet.h"
#include "interchange/interchange.h"
#include "interchange/subcode_pq.h"
#include "interchange/toc_file.h"
#include "interchange/track_model.h"
#include "sectors/image_pipeline.h"
#include "sectors/sector.h"
#include "sectors/sector_test_util.h"

namespace kwb {
namespace {

TocEntry entry(std::uint8_t number, std::uint8_t type, std::uint8_t control, std::int32_t begin,
               std::int32_t end, std::vector<std::int32_t> indexes, std::uint16_t pregap = 0,
               std::uint16_t pause = 0) {
  TocEntry e;
  e.trackNumber = number;
  e.trackType = type;
  e.controlCode = control;
  e.beginLsn = begin;
  e.endLsn = end;
  e.indexes = std::move(indexes);
  e.indexCount = static_cast<std::uint16_t>(e.indexes.size());
  e.pregap = pregap;
  e.pause = pause;
  return e;
}

// One ROMXA session: volume structures 0..22 and a Mode 1 track to 315; a Mode 2 track with
// a pregap of 150 (316..465) and a post-gap, to 795; a CD-DA track with a pause of 150 and two
// sources (946, 956), to 1245; a CD-DA track with pre-emphasis, four channels and copy
// permitted, 1246..1545; the lead-out at 1546.
TocTable mixed_session() {
  TocTable toc;
  toc.discType = kDiscRomxa;
  toc.leadOutLsn = 1546;
  toc.entries.push_back(entry(0, kTrackMode1, 0xC4, 0, 22, {0}));
  toc.entries.push_back(entry(1, kTrackMode1, 0xC4, 23, 315, {23}));
  toc.entries.push_back(entry(2, kTrackMode2, 0xC4, 316, 795, {466}, 150));
  toc.entries.push_back(entry(3, kTrackCdda, 0x80, 796, 1245, {946, 956}, 0, 150));
  toc.entries.push_back(entry(4, kTrackCdda, 0xAB, 1246, 1545, {1246}));
  return toc;
}

InterchangeDisc mixed_disc() {
  InterchangeDisc disc;
  disc.catalogNo = "4988001234567";
  EXPECT_EQ(add_session(disc, mixed_session(), 0, 100, kTrackCdda), 0);
  return disc;
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
    out += (i % 8 == 7) ? '\n' : ' ';
  }
  return out;
}

TEST(InterchangeDiscMap, FoldsTrackOneAndPlacesIndexes) {
  const InterchangeDisc disc = mixed_disc();
  ASSERT_EQ(disc.tracks.size(), 4u);
  EXPECT_EQ(disc.tracks[0].start, 0);
  EXPECT_EQ(disc.tracks[0].end, 316);
  EXPECT_FALSE(disc.tracks[0].has_pregap());
  EXPECT_EQ(disc.tracks[1].start, 316);
  EXPECT_EQ(disc.tracks[1].indexes, (std::vector<std::int32_t>{466}));
  EXPECT_EQ(disc.tracks[2].indexes, (std::vector<std::int32_t>{946, 956}));
  EXPECT_EQ(disc.tracks[3].control, 0xB);
  EXPECT_EQ(disc.records(), 1546);
  EXPECT_EQ(track_at(disc, 465)->number, 2);
  EXPECT_EQ(track_at(disc, 1545)->number, 4);
  EXPECT_EQ(track_at(disc, 1546), nullptr);
}

TEST(InterchangeTocFile, MixedDiscBytesWorkedOutByHand) {
  std::string toc;
  ASSERT_EQ(make_toc_file(mixed_disc(), toc), kTocOk);
  EXPECT_EQ(hex(toc),
            "41 00 00 02 00 00 20 00\n"   // lead-in: track 1's control and form, ROMXA 0x20
            "02 49 88 00 12 34 56 70\n"   // catalog
            "41 01 00 02 00 00 00 00\n"   // track 1 index 0: the image's 150 pregap sectors
            "41 01 01 02 00 00 02 00\n"   // track 1 index 1 at LSN 0
            "41 02 00 04 00 00 06 16\n"   // track 2 pregap at LSN 316 (frame 466)
            "41 02 01 04 00 00 08 16\n"   // track 2 index 1 at LSN 466
            "01 03 00 00 00 00 12 46\n"   // track 3 pause at LSN 796
            "01 03 01 00 00 00 14 46\n"   // its first source at LSN 946
            "01 03 02 00 00 00 14 56\n"   // its second source at LSN 956
            "b1 04 01 00 00 00 18 46\n"   // track 4: 4 channels, copy, pre-emphasis; LSN 1246
            "b1 aa 01 00 00 00 22 46\n");  // lead-out at LSN 1546, CD-DA
}

TEST(InterchangeTocFile, RefusesWhatOneCueSheetCannotHold) {
  InterchangeDisc two = mixed_disc();
  ASSERT_EQ(add_session(two, mixed_session(), 1546, 10, kTrackMode1), 0);
  std::string toc;
  EXPECT_EQ(make_toc_file(two, toc), kTocSessions);
  EXPECT_TRUE(toc.empty());
  TocTable mode0 = mixed_session();
  mode0.entries[2].trackType = kTrackMode0;
  InterchangeDisc m0;
  ASSERT_EQ(add_session(m0, mode0, 0, 0, kTrackMode1), 0);
  EXPECT_EQ(make_toc_file(m0, toc), kTocMode0);
  EXPECT_EQ(make_toc_file(InterchangeDisc{}, toc), kTocEmpty);
  EXPECT_EQ(toc_disc_type(kDiscCdrom), 0x00);
  EXPECT_EQ(toc_disc_type(kDiscCdi), 0x10);
  EXPECT_EQ(toc_disc_type(kDiscSemixa), 0x20);
}

TEST(InterchangeCueSheet, MixedDisc) {
  EXPECT_EQ(make_cue_sheet(mixed_disc(), "disc-cd.img"),
            "CATALOG 4988001234567\r\n"
            "FILE \"disc-cd.img\" BINARY\r\n"
            "  TRACK 01 MODE1/2352\r\n"
            "    INDEX 01 00:00:00\r\n"
            "  TRACK 02 MODE2/2352\r\n"
            "    INDEX 00 00:04:16\r\n"
            "    INDEX 01 00:06:16\r\n"
            "  TRACK 03 AUDIO\r\n"
            "    INDEX 00 00:10:46\r\n"
            "    INDEX 01 00:12:46\r\n"
            "    INDEX 02 00:12:56\r\n"
            "  TRACK 04 AUDIO\r\n"
            "    FLAGS DCP PRE 4CH\r\n"
            "    INDEX 01 00:16:46\r\n");
}

TEST(InterchangeCueSheet, SessionsAreMarked) {
  InterchangeDisc two = mixed_disc();
  ASSERT_EQ(add_session(two, mixed_session(), 1546, 10, kTrackMode1), 0);
  const std::string cue = make_cue_sheet(two, "x-cd.img");
  EXPECT_NE(cue.find("REM SESSION 01\r\n  TRACK 01 "), std::string::npos);
  EXPECT_NE(cue.find("REM LEAD-OUT 00:01:25\r\nREM SESSION 02\r\n  TRACK 05 MODE1/2352\r\n"
                     "    INDEX 01 00:20:46\r\n"),
            std::string::npos)
      << cue;
  // CloneCD: B0 points at the next session's program area (LBA 1546, 00:22:46) and C0
  // follows it; the second session has its own A0, A1, A2 and track 5.
  const std::string ccd = make_ccd(two);
  EXPECT_NE(ccd.find("Sessions=2\r\n"), std::string::npos);
  EXPECT_NE(ccd.find("Session=1\r\nPoint=0xb0\r\nADR=0x05\r\nControl=0x00\r\nTrackNo=0\r\n"
                     "AMin=0\r\nASec=22\r\nAFrame=46\r\n"),
            std::string::npos)
      << ccd;
  EXPECT_NE(ccd.find("Session=1\r\nPoint=0xc0\r\nADR=0x05\r\n"), std::string::npos);
  EXPECT_NE(ccd.find("Session=2\r\nPoint=0x05\r\n"), std::string::npos);
  EXPECT_NE(ccd.find("[TRACK 5]\r\nMODE=1\r\nINDEX 1=1546\r\n"), std::string::npos);
  EXPECT_EQ(ccd.find("Session=2\r\nPoint=0xb0"), std::string::npos);
}

// Session 2 at its absolute place: 11,400 sectors behind session 1's lead-out (1546), so its
// LSN 0 is disc LSN 12946 (02:54:46 with the pregap frames) while its records follow
// session 1's in the file at 1546.
TEST(InterchangeCueSheet, AbsoluteSessionsNameTheGapsAndCcdTheAddresses) {
  InterchangeDisc two = mixed_disc();
  TocTable second = mixed_session();
  second.addressBase = 1546 + 11400;
  ASSERT_EQ(add_session(two, second, 1546, 10, kTrackMode1), 0);
  ASSERT_TRUE(two.absolute());
  const std::string cue = make_cue_sheet(two, "x.bin");
  EXPECT_NE(cue.find("REM LEAD-OUT 01:30:00\r\nREM SESSION 02\r\nREM LEAD-IN 01:00:00\r\n"
                     "REM PREGAP 00:02:00\r\n  TRACK 05 MODE1/2352\r\n    INDEX 01 00:20:46\r\n"),
            std::string::npos)
      << cue;
  EXPECT_TRUE(cue.ends_with("REM LEAD-OUT 00:30:00\r\n")) << cue;
  const std::string ccd = make_ccd(two);
  // B0: the next program area at 12946 + 150 frames = 02:54:46.
  EXPECT_NE(ccd.find("Session=1\r\nPoint=0xb0\r\nADR=0x05\r\nControl=0x00\r\nTrackNo=0\r\n"
                     "AMin=2\r\nASec=54\r\nAFrame=46\r\nALBA=12946\r\n"),
            std::string::npos)
      << ccd;
  EXPECT_NE(ccd.find("Session=2\r\nPoint=0x05\r\nADR=0x01\r\nControl=0x04\r\nTrackNo=0\r\n"
                     "AMin=0\r\nASec=0\r\nAFrame=0\r\nALBA=-150\r\nZero=0\r\nPMin=2\r\n"
                     "PSec=54\r\nPFrame=46\r\nPLBA=12946\r\n"),
            std::string::npos)
      << ccd;
  EXPECT_NE(ccd.find("[TRACK 5]\r\nMODE=1\r\nINDEX 1=12946\r\n"), std::string::npos);
  EXPECT_NE(ccd.find("[TRACK 6]\r\nMODE=2\r\nINDEX 0=" + std::to_string(316 + 12946)),
            std::string::npos)
      << ccd;
  // The subcode's absolute time of session 2's first record (LBA 1546 of the file).
  const InterchangeTrack* t5 = track_at(two, 1546);
  ASSERT_NE(t5, nullptr);
  std::uint8_t q[12];
  make_q(two, t5, 1546 + 1, q);  // not a catalogue frame
  EXPECT_EQ(q[7], 0x02);
  EXPECT_EQ(q[8], 0x54);
  EXPECT_EQ(q[9], 0x47);
}

TEST(InterchangeCloneCd, EntriesOfTheMixedDisc) {
  const std::string ccd = make_ccd(mixed_disc());
  EXPECT_EQ(ccd.substr(0, ccd.find("[Entry 0]")),
            "[CloneCD]\r\nVersion=3\r\n[Disc]\r\nTocEntries=7\r\nSessions=1\r\n"
            "DataTracksScrambled=0\r\nCDTextLength=0\r\nCATALOG=4988001234567\r\n"
            "[Session 1]\r\nPreGapMode=1\r\nPreGapSubC=0\r\n");
  // A0: first track 1, disc type 0x20 (32); A2: the lead-out at LSN 1546 (00:22:46).
  EXPECT_NE(ccd.find("[Entry 0]\r\nSession=1\r\nPoint=0xa0\r\nADR=0x01\r\nControl=0x04\r\n"
                     "TrackNo=0\r\nAMin=0\r\nASec=0\r\nAFrame=0\r\nALBA=-150\r\nZero=0\r\n"
                     "PMin=1\r\nPSec=32\r\nPFrame=0\r\nPLBA=6750\r\n"),
            std::string::npos);
  EXPECT_NE(ccd.find("Point=0xa2\r\nADR=0x01\r\nControl=0x0b\r\nTrackNo=0\r\nAMin=0\r\nASec=0\r\n"
                     "AFrame=0\r\nALBA=-150\r\nZero=0\r\nPMin=0\r\nPSec=22\r\nPFrame=46\r\n"
                     "PLBA=1546\r\n"),
            std::string::npos);
  EXPECT_NE(ccd.find("[TRACK 2]\r\nMODE=2\r\nINDEX 0=316\r\nINDEX 1=466\r\n"), std::string::npos);
  EXPECT_NE(ccd.find("[TRACK 3]\r\nMODE=0\r\nINDEX 0=796\r\nINDEX 1=946\r\nINDEX 2=956\r\n"),
            std::string::npos);
}

TEST(InterchangeSubcode, CrcIsTheInvertedCcittCrc) {
  const std::string check = "123456789";  // CRC-16/XMODEM check value 0x31C3
  EXPECT_EQ(q_crc(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xCE3C);
}

TEST(InterchangeSubcode, PositionsPausesAndCatalogFrames) {
  const InterchangeDisc disc = mixed_disc();
  struct Case {
    std::int32_t lba;
    const char* q;  // first ten bytes
    bool pause;
  };
  const Case cases[] = {
      {1, "41 01 01 00 00 01 00 00 02 01", false},
      {465, "41 02 00 00 00 01 00 00 08 15", true},   // one sector before index 1
      {466, "41 02 01 00 00 00 00 00 08 16", false},
      {957, "01 03 02 00 00 11 00 00 14 57", false},  // index 2, 11 frames into the track
      {1300, "b2 49 88 00 12 34 56 70 00 25", false},  // catalog: a multiple of 100
  };
  for (const Case& c : cases) {
    std::uint8_t p[12], q[12];
    const InterchangeTrack* t = track_at(disc, c.lba);
    make_p(t, c.lba, p);
    make_q(disc, t, c.lba, q);
    std::string got;
    for (int i = 0; i < 10; ++i) {
      char b[4];
      std::snprintf(b, sizeof b, i ? " %02x" : "%02x", q[i]);
      got += b;
    }
    EXPECT_EQ(got, c.q) << c.lba;
    EXPECT_EQ(p[0], c.pause ? 0xFF : 0x00) << c.lba;
    EXPECT_EQ(q_crc(q, 10), (q[10] << 8 | q[11])) << c.lba;
  }
}

TEST(InterchangeSubcode, RwChannelsFromCddaSubcode) {
  std::uint8_t sub[98] = {};
  sub[2] = 0x20;        // symbol 0: R
  sub[2 + 9] = 0x01;    // symbol 9: W, second byte, second bit
  sub[2 + 95] = 0xC0;   // symbol 95: P and Q only: not stored on their own
  RwStore store;
  store_rw(store, 7, sub);
  ASSERT_EQ(store.lbas, (std::vector<std::int32_t>{7}));
  EXPECT_EQ(store.bytes[0], 0x80);            // R byte 0
  EXPECT_EQ(store.bytes[5 * 12 + 1], 0x40);  // W byte 1
  std::uint8_t pq[98] = {};
  pq[10] = 0xC0;
  store_rw(store, 8, pq);
  EXPECT_EQ(store.lbas.size(), 1u);
  store.cut(7);
  EXPECT_TRUE(store.lbas.empty());
  EXPECT_TRUE(store.bytes.empty());
}

TEST(InterchangeNames, NeverTheImageName) {
  // The image's own name is lower-cased; its directory keeps the letters it is spelt with.
  const InterchangeNames n = interchange_names("Out\\Example.IMG");
  EXPECT_EQ(n.toc, "Out\\example.toc");
  EXPECT_EQ(n.cue, "Out\\example.cue");
  EXPECT_EQ(n.bin, "Out\\example.bin");
  EXPECT_EQ(n.img, "Out\\example-cd.img");
  EXPECT_EQ(n.ccd, "Out\\example-cd.ccd");
  EXPECT_EQ(n.sub, "Out\\example-cd.sub");
  EXPECT_EQ(n.iso, "Out\\example.iso");
  EXPECT_EQ(interchange_names("a.b\\disc").toc, "a.b\\disc.toc");
}


// The writer fed by hand: records of one session with a Form 2 sector in track 1, the
// lead-out cut off the record file, and no ISO image, with the line that says why.
struct Fed {
  explicit Fed(const std::string& name) : dir(testutil::scratch_dir(name)) {
    con.out = stream.get();
  }
  std::string text() { return stream.text(); }
  std::string dir;
  testutil::MemoryStream stream;
  Console con;
};

std::string mode2_record(std::uint8_t submode) {
  std::string r(kSectorBytes, '\0');
  r[15] = 2;
  r[18] = static_cast<char>(submode);
  r[24] = 'D';
  return r;
}

TEST(InterchangeWriterFed, LeadOutCutAndNoIsoForForm2InTrackOne) {
  Fed f("interchange-fed");
  InterchangeWriter w(f.con);
  ASSERT_EQ(w.start(f.dir + "/t.img", {}, ""), Status::kOk);
  w.begin_session(150 * 2352);
  for (int lsn = 0; lsn < 320; ++lsn) {
    const std::string r = mode2_record(lsn == 5 ? 0x20 : 0x08);
    w.take_record(reinterpret_cast<const std::uint8_t*>(r.data()), r.size());
  }
  TocTable toc;
  toc.discType = kDiscRomxa;
  toc.leadOutLsn = 316;  // records 316..319 are the lead-out
  toc.entries.push_back(entry(0, kTrackMode2, 0xC4, 0, 315, {0}));
  w.end_session(toc, 4, kTrackMode2);
  ASSERT_EQ(w.finish(f.dir + "/t.img", {}), Status::kOk);
  EXPECT_EQ(testutil::read_file(f.dir + "/t-cd.img").size(), 316u * kSectorBytes);
  EXPECT_EQ(testutil::read_file(f.dir + "/t.bin").size(), 316u * kSectorBytes);
  EXPECT_EQ(testutil::read_file(f.dir + "/t-cd.sub").size(), 316u * 96);
  EXPECT_FALSE(testutil::file_exists(f.dir + "/t.iso"));
  const std::string out = f.text();
  EXPECT_NE(out.find("no interchange file " + f.dir +
                     "/t.iso: track 1 holds sectors other than Mode 1 or Form 1\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("zelkcdw reads the disc image as " + f.dir + "/t.dsk, not as " + f.dir +
                     "/t.img\n"),
            std::string::npos)
      << out;
}


// The ISO image of a session whose later tracks hold Form 2 and CD-DA sectors: each of those
// is a zero block (short runs written, a long run a hole), every other block its user data.
TEST(InterchangeWriterFed, IsoBlocksOfLaterTracks) {
  Fed f("interchange-fed-iso");
  InterchangeWriter w(f.con);
  ASSERT_EQ(w.start(f.dir + "/t.dsk", {}, ""), Status::kOk);
  w.begin_session(0);
  std::string expected;
  auto feed = [&](const std::string& r, bool data) {
    w.take_record(reinterpret_cast<const std::uint8_t*>(r.data()), r.size());
    std::string block(2048, '\0');
    if (data) block[0] = 'D';
    expected += block;
  };
  std::string mode1(kSectorBytes, '\0');
  mode1[15] = 1;
  mode1[16] = 'D';
  for (int lsn = 0; lsn < 10; ++lsn) feed(mode1, true);
  for (int lsn = 10; lsn < 20; ++lsn) {
    const bool form2 = lsn % 2 == 1;
    feed(mode2_record(form2 ? 0x20 : 0x08), !form2);
  }
  const std::string cdda(kCddaRecordBytes, '\x11');
  for (int lsn = 20; lsn < 120; ++lsn) feed(cdda, false);
  for (int lsn = 120; lsn < 130; ++lsn) feed(mode1, true);
  for (int lsn = 130; lsn < 140; ++lsn) {  // the lead-out: no part of the volume
    w.take_record(reinterpret_cast<const std::uint8_t*>(cdda.data()), cdda.size());
  }
  TocTable toc;
  toc.leadOutLsn = 130;
  toc.entries.push_back(entry(0, kTrackMode1, 0xC4, 0, 9, {0}));
  toc.entries.push_back(entry(2, kTrackMode2, 0xC4, 10, 19, {10}));
  toc.entries.push_back(entry(3, kTrackCdda, 0x80, 20, 119, {20}));
  toc.entries.push_back(entry(4, kTrackMode1, 0xC4, 120, 129, {120}));
  w.end_session(toc, 10, kTrackCdda);
  ASSERT_EQ(w.finish(f.dir + "/t.dsk", {}), Status::kOk);
  const std::string iso = testutil::read_file(f.dir + "/t.iso");
  ASSERT_EQ(iso.size(), expected.size());
  EXPECT_TRUE(iso == expected);
  EXPECT_NE(f.text().find("/t.iso (105 sectors without 2048-byte data read as zeros)\n"),
            std::string::npos)
      << f.text();
  EXPECT_EQ(f.text().find("zelkcdw reads"), std::string::npos);
  // The CD-DA records lost their subcode: 2352 bytes each, the lead-out cut off.
  EXPECT_EQ(testutil::read_file(f.dir + "/t.bin").size(), 130u * kSectorBytes);
}

// The files of one session written through the sector writers: records of every kind in
// runs of several pipeline blocks, short and long runs of Form 2 sectors in the volume (zero
// blocks written and left as holes), CD-DA records with R to W bits, a stretch in which a
// session copy takes the records too (the pipeline stands aside and the writer gathers them),
// and a lead-out. `encoders` 0: no pipeline, every record through take_record.
struct PipedFiles {
  std::string bin, sub, iso, text;
};

PipedFiles write_piped(int encoders) {
  using testing_sectors::BytesPayload;
  using testing_sectors::Capture;
  using testing_sectors::random_bytes;
  using testing_sectors::tables;
  Fed f("interchange-piped-" + std::to_string(encoders));
  SectorWriter w(tables(), f.con);
  Capture image;
  Capture session;
  w.outputs.imageOut = image.get();
  w.outputs.subcodeOut = image.get();
  InterchangeWriter x(f.con);
  EXPECT_EQ(x.start(f.dir + "/t.img", {}, ""), Status::kOk);
  w.outputs.imageSink = &x;
  std::unique_ptr<ImagePipeline> pipeline;
  if (encoders > 0) {
    pipeline = std::make_unique<ImagePipeline>(tables(), image.get(), encoders);
    w.pipeline = pipeline.get();
    EXPECT_EQ(pipeline->serve(&x), 0);
  }
  std::mt19937 rng(9);
  BytesPayload payload(random_bytes(rng, 9000 * 2352));
  payload.subcode = random_bytes(rng, kSubcodeBytes);
  SectorSource source;
  source.payload = &payload;

  w.context.trackMode = kTrackMode1;
  for (std::int32_t frame = 0; frame < 150; ++frame) write_pregap_sector(w, kTrackMode1, {}, frame);
  drain_image_pipeline(w);
  x.begin_session(w.imagePosition);
  std::int32_t lsn = 0;
  for (int i = 0; i < 1500; ++i) lsn = write_mode1_sector(w, source, lsn);
  w.outputs.sessionOut = session.get();
  for (int i = 0; i < 1300; ++i) lsn = write_mode1_sector(w, source, lsn);
  w.outputs.sessionOut = nullptr;
  for (int i = 0; i < 700; ++i) lsn = write_mode1_sector(w, source, lsn);
  const std::int32_t track2 = lsn;
  w.context.trackMode = kTrackMode2;
  source.subheader = {1, 3, kSubmodeData, 0};
  for (int run = 0; run < 40; ++run) {
    const int form2 = run % 3 == 0 ? 100 : run % 3 == 1 ? 3 : 64;
    for (int i = 0; i < 20; ++i) lsn = write_form1_sector(w, source, lsn);
    for (int i = 0; i < form2; ++i) lsn = write_form2_sector(w, source, lsn);
  }
  const std::int32_t track3 = lsn;
  w.context.trackMode = kTrackCdda;
  for (int i = 0; i < 1500; ++i) lsn = write_cdda_sector(w, source, lsn);
  const std::int32_t leadOut = lsn;
  for (int i = 0; i < 20; ++i) lsn = write_dummy_sector(w, {}, lsn);
  drain_image_pipeline(w);
  TocTable toc;
  toc.discType = kDiscRomxa;
  toc.leadOutLsn = leadOut;
  toc.entries.push_back(entry(0, kTrackMode1, 0xC4, 0, track2 - 1, {0}));
  toc.entries.push_back(entry(2, kTrackMode2, 0xC4, track2, track3 - 1, {track2}));
  toc.entries.push_back(entry(3, kTrackCdda, 0x80, track3, leadOut - 1, {track3}));
  x.end_session(toc, 20, kTrackCdda);
  EXPECT_EQ(x.finish(f.dir + "/t.img", {}), Status::kOk);
  PipedFiles out{testutil::read_file(f.dir + "/t-cd.img"), testutil::read_file(f.dir + "/t-cd.sub"),
                 testutil::read_file(f.dir + "/t.iso"), f.text()};
  for (std::size_t p = out.text.find(f.dir); p != std::string::npos; p = out.text.find(f.dir)) {
    out.text.replace(p, f.dir.size(), "DIR");
  }
  // The records of the image, but for the pregap and the lead-out, without CD-DA subcode.
  const std::vector<std::uint8_t> all = image.bytes();
  std::string expected;
  std::size_t at = 150 * kSectorBytes;
  for (std::int32_t k = 0; k < leadOut; ++k) {
    expected.append(reinterpret_cast<const char*>(all.data() + at), kSectorBytes);
    at += k >= track3 ? kCddaRecordBytes : kSectorBytes;
  }
  EXPECT_TRUE(out.bin == expected) << "encoders " << encoders;
  return out;
}

TEST(InterchangeWriterFed, PipelineLanesWriteWhatOneRecordAtATimeWrites) {
  const PipedFiles direct = write_piped(0);
  ASSERT_FALSE(direct.iso.empty()) << direct.text;
  ASSERT_EQ(direct.sub.size(), direct.bin.size() / kSectorBytes * 96);
  for (int encoders : {1, 3}) {
    const PipedFiles piped = write_piped(encoders);
    EXPECT_TRUE(piped.bin == direct.bin) << encoders;
    EXPECT_TRUE(piped.sub == direct.sub) << encoders;
    ASSERT_EQ(piped.iso.size(), direct.iso.size()) << encoders;
    EXPECT_TRUE(piped.iso == direct.iso) << encoders;
    EXPECT_EQ(piped.text, direct.text) << encoders;
  }
}

}  // namespace
}  // namespace kwb
