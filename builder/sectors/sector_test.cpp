/*
 * Checks the sector writers by capturing the bytes they put on their outputs and comparing them
 * with sectors built independently by the reference code. A test sets the track mode, the outputs
 * and a source, calls a writer, checks the returned LSN and then takes the new bytes from the
 * image capture. Track mode, noEcc, image position and volume runs stay in the writer between
 * calls, so the order of calls within a test matters. A second fixture directs outputs to a device
 * that refuses writes, to check that a short write stops the run; the last test covers creating
 * the image file.
 */
#include "sectors/sector.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sectors/sector_reference.h"
#include "sectors/sector_test_util.h"
#include "base/run_context.h"
#include "base/stop.h"
#include "testing/testutil.h"

namespace kwb {
namespace {

using namespace testing_sectors;
using Bytes = std::vector<std::uint8_t>;

// Starts with the image capture as the only output; tests add or remove others. The console is
// declared before the writer because the writer keeps a pointer to it.
class SectorWriterTest : public ::testing::Test {
 protected:
  SectorWriterTest() : w(tables(), con) {
    con.out = stderr;
    w.outputs.imageOut = image.get();
  }

  // The one record written since the last call.
  Bytes last_record() {
    // Returns whatever lies past the consumed mark, so the result is empty when a writer wrote
    // nothing and holds several records when several were written: the pregap test takes 150 at
    // once. Skipping a call makes the next result start too early.
    const Bytes all = image.bytes();
    Bytes record(all.begin() + static_cast<long>(consumed), all.end());
    consumed = all.size();
    return record;
  }

  Console con;
  SectorWriter w;
  Capture image;
  // Bytes of the image capture already handed out by last_record().
  std::size_t consumed = 0;
};

// Every data sector kind, with random payloads at a spread of addresses, against sectors
// built by the reference from the definitions.
// The subheader of volume-structure sectors outside files: file 0, channel 0, Data.
constexpr XaSubheader kVolumeSubheader{0, 0, kSubmodeData, 0};

TEST_F(SectorWriterTest, KindsAgreeWithTheReference) {
  // The order of the enumerators matters: asked[] at the end of the loop is indexed by it.
  enum Kind { kMode1, kForm1, kForm2, kForm2Adpcm, kForm1SubHeader, kForm2SubHeader };
  struct Case {
    const char* name;
    Kind kind;
    bool noEcc;
  };
  const Case cases[] = {
      {"mode1", kMode1, false},
      {"mode1 /n", kMode1, true},
      {"form1", kForm1, false},
      {"form1 /n", kForm1, true},
      {"form2", kForm2, false},
      {"form2 adpcm", kForm2Adpcm, false},
      {"form1 subheader", kForm1SubHeader, false},
      {"form2 subheader", kForm2SubHeader, true},
  };
  // Addresses are lsn + 150 frames: 0 gives 00:02:00, 4349 gives 00:59:74 and 4350 gives 01:00:00,
  // which tests the carry into the minute. 360000 gives 80:02:00, in the last minute a header can
  // hold.
  const std::int32_t lsns[] = {0, 16, 4349, 4350, 150000, 360000};
  std::mt19937 rng(2024);
  for (const Case& c : cases) {
    for (std::int32_t lsn : lsns) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(lsn));
      w.noEcc = c.noEcc ? 1 : 0;
      const auto fileNumber = static_cast<std::uint8_t>(rng());
      const auto channelNumber = static_cast<std::uint8_t>(rng() & 31);
      // A fresh payload per sector, longer than the largest request (2332 bytes), so the expected
      // data start at its first byte.
      BytesPayload payload(random_bytes(rng, 2400));
      SectorSource src;
      src.payload = &payload;
      src.sourceType = c.kind == kForm2Adpcm ? kSourceStereoC : kSourceData;
      src.subHeader = (c.kind == kForm1SubHeader || c.kind == kForm2SubHeader) ? 1 : 0;
      src.subheader = {fileNumber, channelNumber,
                       xa_source_submode(src.sourceType, true, false),
                       static_cast<std::uint8_t>(rng())};
      // Worked out by hand rather than taken from the writer: Data 0x08 with real-time 0x40 is
      // 0x48, and the Form 2 bit 0x20 makes it 0x68; ADPCM audio 0x04 gives 0x64. The Mode 1 and
      // subHeader cases do not use it.
      const std::uint8_t subheader[4] = {fileNumber, channelNumber,
                                         static_cast<std::uint8_t>(c.kind == kForm1        ? 0x48
                                                                   : c.kind == kForm2Adpcm ? 0x64
                                                                                           : 0x68),
                                         src.subheader.coding};
      Bytes expected;
      std::int32_t next = lsn;
      const std::uint8_t* p = payload.data.data();
      switch (c.kind) {
        case kMode1:
          w.context.trackMode = kTrackMode1;
          next = write_mode1_sector(w, src, lsn);
          expected = ref::mode1_sector(lsn, p, !c.noEcc);
          break;
        case kForm1:
          w.context.trackMode = kTrackMode2;
          next = write_form1_sector(w, src, lsn);
          expected = ref::form1_sector(lsn, subheader, p, !c.noEcc);
          break;
        // The track mode is still Mode 2 from the Form 1 cases, which stand earlier in the table;
        // reordering the cases changes the mode this one runs with.
        case kForm2:
          next = write_form2_sector(w, src, lsn);
          expected = ref::form2_sector(lsn, subheader, p, 2324);
          break;
        case kForm2Adpcm:
          next = write_form2_sector(w, src, lsn);
          expected = ref::form2_sector(lsn, subheader, p, 2304);
          break;
        case kForm1SubHeader:
          // The source's own subheader, whose two copies need not agree.
          next = write_form1_sector(w, src, lsn);
          expected = ref::form1_sector_from_body(lsn, p, !c.noEcc);
          break;
        // This case runs with noEcc set, which must make no difference to Form 2, since it has an
        // EDC but no parity.
        case kForm2SubHeader:
          next = write_form2_sector(w, src, lsn);
          expected = ref::form2_sector_from_body(lsn, p, 2332);
          break;
      }
      EXPECT_EQ(next, lsn + 1);
      const Bytes got = last_record();
      ASSERT_EQ(got.size(), 2352u);
      EXPECT_EQ(got, expected);
      ASSERT_EQ(payload.requests.size(), 1u);
      // The source must be asked once per sector and for the exact size, or a file would be read
      // out of step. With a subheader in the data the request grows by 8: 2048 becomes 2056 and
      // 2324 becomes 2332.
      const std::size_t asked[] = {2048, 2048, 2324, 2304, 2056, 2332};
      EXPECT_EQ(payload.requests[0], asked[c.kind]);
    }
  }
}

TEST_F(SectorWriterTest, SubmodeBitsFollowTheSource) {
  struct Case {
    SourceType type;
    // The order here is eof, realtime, but xa_source_submode takes realtime before eof, so the
    // call below swaps them.
    bool eof, realtime, trigger, eor;
    std::uint8_t form1, form2;  // expected submode; 0xFF: no sector
  };
  // The Mono C row sets every mark: audio 0x04, real-time 0x40, EOF 0x80, Trigger 0x10 and EOR
  // 0x01 give 0xD5, and the Form 2 bit 0x20 makes it 0xF5. CD-DA, ISO 11172 and the out-of-range
  // types 0 and 13 have no submode type bit and so give no sector.
  const Case cases[] = {
      {kSourceCdda, false, false, false, false, 0xFF, 0xFF},
      {kSourceVideo, false, false, false, false, 0x02, 0x22},
      {kSourceData, true, false, false, false, 0x88, 0xA8},
      {kSourceAudio, false, true, false, false, 0x44, 0x64},
      {kSourceMonoA, false, false, true, false, 0x14, 0x34},
      {kSourceMonoB, false, false, false, true, 0x05, 0x25},
      {kSourceMonoC, true, true, true, true, 0xD5, 0xF5},
      {kSourceStereoA, false, false, false, false, 0x04, 0x24},
      {kSourceStereoB, false, false, false, false, 0x04, 0x24},
      {kSourceStereoC, false, false, false, false, 0x04, 0x24},
      {kSourceMpegVideo, true, true, false, false, 0xC2, 0xE2},
      {kSourceIso11172, false, false, false, false, 0xFF, 0xFF},
      {static_cast<SourceType>(0), false, false, false, false, 0xFF, 0xFF},
      {static_cast<SourceType>(13), false, false, false, false, 0xFF, 0xFF},
  };
  w.context.trackMode = kTrackMode2;
  const std::int32_t lsn = 1000;
  for (const Case& c : cases) {
    for (int form = 1; form <= 2; ++form) {
      SCOPED_TRACE("type " + std::to_string(c.type) + " form " + std::to_string(form));
      BytesPayload payload(Bytes(2400, 0x5A));
      SectorSource src;
      src.payload = &payload;
      src.sourceType = c.type;
      // The source's bits, and the file's Trigger and EOR marks as the file writer adds them.
      src.subheader = {3, 5,
                       static_cast<std::uint8_t>(xa_source_submode(c.type, c.realtime, c.eof) |
                                                 (c.trigger ? kSubmodeTrigger : 0) |
                                                 (c.eor ? kSubmodeEor : 0)),
                       0x11};
      const std::int32_t next =
          form == 1 ? write_form1_sector(w, src, lsn) : write_form2_sector(w, src, lsn);
      const std::uint8_t want = form == 1 ? c.form1 : c.form2;
      const Bytes got = last_record();
      // A refused type must leave no trace: same LSN back, no bytes out, and the source not read.
      // 0xFF can serve as the marker because no row expects it as a submode.
      if (want == 0xFF) {
        EXPECT_EQ(next, lsn);
        EXPECT_TRUE(got.empty());
        EXPECT_TRUE(payload.requests.empty());
        continue;
      }
      EXPECT_EQ(next, lsn + 1);
      ASSERT_EQ(got.size(), 2352u);
      const std::uint8_t sub[4] = {3, 5, want, 0x11};
      // The subheader is stored twice, at bytes 16 and 20, and both copies must carry the final
      // submode.
      EXPECT_EQ(0, std::memcmp(got.data() + 16, sub, 4));
      EXPECT_EQ(0, std::memcmp(got.data() + 20, sub, 4));
    }
  }
}

TEST_F(SectorWriterTest, NoEccLeavesTheParityZeroButKeepsTheEdc) {
  w.noEcc = 1;
  std::mt19937 rng(5);
  BytesPayload payload(random_bytes(rng, 4096));
  SectorSource src;
  src.payload = &payload;

  w.context.trackMode = kTrackMode1;
  ASSERT_EQ(write_mode1_sector(w, src, 20), 21);
  Bytes s = last_record();
  // In Mode 1 the EDC ends at byte 2068; behind it come 8 bytes that are zero anyway and then the
  // 276 parity bytes, so one check covers both.
  EXPECT_TRUE(all_zero(s.data() + 2068, 2352 - 2068));
  EXPECT_EQ(le32(s.data() + 2064), ref::edc(s.data(), 2064));

  w.context.trackMode = kTrackMode2;
  ASSERT_EQ(write_form1_sector(w, src, 21), 22);
  s = last_record();
  // Form 1 has its EDC at 2072, directly before the parity, so the zero range starts at 2076.
  EXPECT_TRUE(all_zero(s.data() + 2076, 2352 - 2076));
  EXPECT_EQ(le32(s.data() + 2072), ref::edc(s.data() + 16, 2056));

  const std::uint8_t block[2048] = {1, 2, 3};
  for (std::uint8_t mode : {kTrackMode1, kTrackMode2}) {
    w.context.trackMode = mode;
    ASSERT_EQ(write_volume_block(w, block, kVolumeSubheader, 16), 17);
    s = last_record();
    // Parity starts at byte 2076 in Mode 1 and in Form 1, so the same range serves both track
    // modes.
    EXPECT_TRUE(all_zero(s.data() + 2076, 2352 - 2076));
  }
}

TEST_F(SectorWriterTest, AdpcmForm2HoldsTwentyZeroBytesBeforeTheEdc) {
  w.context.trackMode = kTrackMode2;
  // The source is all 0xFF, so the zero bytes expected below can only come from the writer.
  BytesPayload payload(Bytes(5000, 0xFF));
  SectorSource src;
  src.payload = &payload;
  src.sourceType = kSourceStereoC;
  src.subheader.submode = xa_source_submode(kSourceStereoC, false, false);
  ASSERT_EQ(write_form2_sector(w, src, 300), 301);
  const Bytes s = last_record();
  EXPECT_EQ(payload.requests, std::vector<std::size_t>{2304});
  EXPECT_TRUE(std::all_of(s.begin() + 24, s.begin() + 2328, [](auto b) { return b == 0xFF; }));
  // The 2304 data bytes end at 24 + 2304 = 2328, and the EDC sits at 2348. The 20 bytes between
  // them are part of the EDC range, 16..2347.
  EXPECT_TRUE(all_zero(s.data() + 2328, 20));
  EXPECT_EQ(le32(s.data() + 2348), ref::edc(s.data() + 16, 2332));
  EXPECT_EQ(s[18], 0x24);

  // With a subheader in the data: 8 + 2304 bytes.
  src.subHeader = 1;
  ASSERT_EQ(write_form2_sector(w, src, 301), 302);
  EXPECT_EQ(payload.requests.back(), 2312u);
  const Bytes t = last_record();
  // The source's own 8 bytes now stand at 16..23 and the data still end at 2328, so the run of
  // 0xFF is 2312 bytes long and the same 20 bytes stay zero.
  EXPECT_TRUE(std::all_of(t.begin() + 16, t.begin() + 2328, [](auto b) { return b == 0xFF; }));
  EXPECT_TRUE(all_zero(t.data() + 2328, 20));
}

// A payload that scribbles over its whole request but reports fewer bytes.
class ShortPayload : public SectorPayload {
 public:
  // Dirties all of the request but admits to 10 bytes, so a writer passes only if it clears the
  // remainder after the call; a buffer cleared beforehand is not enough.
  std::size_t fill(std::uint8_t* dest, std::size_t count) override {
    std::memset(dest, 0xEE, count);
    return 10;
  }
};

TEST_F(SectorWriterTest, ShortReadsLeaveZeros) {
  ShortPayload payload;
  SectorSource src;
  src.payload = &payload;
  w.context.trackMode = kTrackMode1;
  ASSERT_EQ(write_mode1_sector(w, src, 0), 1);
  Bytes s = last_record();
  EXPECT_TRUE(std::all_of(s.begin() + 16, s.begin() + 26, [](auto b) { return b == 0xEE; }));
  EXPECT_TRUE(all_zero(s.data() + 26, 2048 - 10));
  // Valid parity shows that the codes were computed after the remainder was cleared, not over the
  // 0xEE bytes.
  EXPECT_TRUE(ref::ecc_valid(s.data()));

  // The shared buffer held a Mode 1 sector a moment ago, so this also shows that no header, EDC or
  // parity of it survives into the audio record. The payload does not override fill_subcode, so
  // the 98 subcode bytes are zero as well.
  ASSERT_EQ(write_cdda_sector(w, src, 1), 2);
  s = last_record();
  ASSERT_EQ(s.size(), 2450u);
  EXPECT_TRUE(all_zero(s.data() + 10, 2450 - 10));

  // No payload at all: zeros.
  SectorSource none;
  w.context.trackMode = kTrackMode2;
  ASSERT_EQ(write_form2_sector(w, none, 2), 3);
  s = last_record();
  EXPECT_TRUE(all_zero(s.data() + 24, 2324));
}

// An empty Mode 2 sector keeps its subheader as given and is coded by the form its submode
// declares: Form 1 (EDC and parity, none with /n) without the Form 2 bit, Form 2 with it.
TEST_F(SectorWriterTest, EmptyMode2SectorCarriesTheFileMarksInItsOwnForm) {
  w.context.trackMode = kTrackMode2;
  struct Case {
    std::int32_t lsn;
    std::uint8_t submode;  // none, Trigger, EOR, both; and with the Form 2 bit
    int noEcc;
  };
  // Submodes 0x00, 0x10, 0x01 and 0x11 lack the bit 0x20 and expect Form 1; 0x20 and 0x30 expect
  // Form 2. LSN 504 repeats submode 0x00 without parity.
  const Case cases[] = {{499, 0x00, 0}, {500, 0x10, 0}, {502, 0x01, 0}, {503, 0x11, 0},
                        {504, 0x00, 1}, {505, 0x20, 0}, {506, 0x30, 0}};
  const Bytes zeros(2324, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lsn);
    w.noEcc = c.noEcc;
    ASSERT_EQ(write_dummy_sector(w, XaSubheader{7, 2, c.submode, 0}, c.lsn), c.lsn + 1);
    const Bytes s = last_record();
    ASSERT_EQ(s.size(), 2352u);
    const std::uint8_t sub[4] = {7, 2, c.submode, 0};
    if ((c.submode & 0x20) != 0) {
      EXPECT_EQ(s, ref::form2_sector(c.lsn, sub, zeros.data(), 2324));
      // The data are zero, but file 7 and channel 2 in the subheader make the EDC non-zero, so a
      // missing EDC would show here.
      EXPECT_NE(le32(s.data() + 2348), 0u);
    } else {
      EXPECT_EQ(s, ref::form1_sector(c.lsn, sub, zeros.data(), c.noEcc == 0));
      EXPECT_NE(le32(s.data() + 2072), 0u);
      if (c.noEcc == 0) {
        EXPECT_TRUE(ref::ecc_valid_form1(s.data()));
      }
    }
  }
  w.noEcc = 0;
}

TEST_F(SectorWriterTest, GapSectorsOfEveryTrackMode) {
  const Bytes zeros(2048, 0);
  w.context.trackMode = kTrackMode1;
  ASSERT_EQ(write_dummy_sector(w, {}, 40), 41);
  EXPECT_EQ(last_record(), ref::mode1_sector(40, zeros.data(), true));

  w.context.trackMode = kTrackMode0;
  ASSERT_EQ(write_dummy_sector(w, {}, 41), 42);
  Bytes s = last_record();
  ASSERT_EQ(s.size(), 2352u);
  // A Mode 0 sector has neither EDC nor parity: behind its 16 leading bytes everything is zero.
  Bytes expected(2352, 0);
  ref::header(expected.data(), 41, 0);
  EXPECT_EQ(s, expected);
  // The direct writer and the gap writer in a Mode 0 track must produce the same bytes for the
  // same LSN.
  ASSERT_EQ(write_mode0_sector(w, 41), 42);
  EXPECT_EQ(last_record(), expected);

  w.context.trackMode = kTrackNone;
  EXPECT_EQ(write_dummy_sector(w, {}, 42), 42);
  EXPECT_TRUE(last_record().empty());
}

TEST_F(SectorWriterTest, CddaGapSectorIs2450BytesInEveryRecordOutput) {
  Capture session;
  Capture file;
  // The subcode output is the image itself here. The subcode must then go out once, inside the
  // record: 2450 bytes, not 2450 + 98.
  w.outputs.subcodeOut = image.get();
  w.outputs.sessionOut = session.get();
  w.outputs.fileOut = file.get();
  w.context.trackMode = kTrackCdda;
  ASSERT_EQ(write_dummy_sector(w, {}, 10), 11);
  EXPECT_EQ(last_record(), Bytes(2450, 0));
  EXPECT_EQ(session.bytes(), Bytes(2450, 0));
  EXPECT_EQ(file.bytes(), Bytes(2450, 0));
  EXPECT_EQ(w.imagePosition, 2450);

  // Without an image (/p) a subcode file of its own also gets the 98 subcode bytes.
  Capture subcode;
  // The session image still takes the record, so the gap sector is written and the LSN advances,
  // while imagePosition stays at 2450 because it counts imageOut only.
  w.outputs.imageOut = nullptr;
  w.outputs.fileOut = nullptr;
  w.outputs.subcodeOut = subcode.get();
  ASSERT_EQ(write_dummy_sector(w, {}, 11), 12);
  EXPECT_EQ(session.bytes(), Bytes(2 * 2450, 0));
  EXPECT_EQ(subcode.bytes(), Bytes(98, 0));
  EXPECT_EQ(w.imagePosition, 2450);
}

TEST_F(SectorWriterTest, CddaTrackOf300Sectors) {
  w.outputs.subcodeOut = image.get();
  w.context.trackMode = kTrackCdda;
  Bytes audio(2352 * 200);
  // The pattern repeats every 256 bytes, and each sector starts 80 further on than the one before
  // (2352 * 7 mod 256), so a sector skipped or written twice does not match.
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<std::uint8_t>(i * 7);
  BytesPayload payload(audio);
  payload.subcode.assign(98, 0x3C);
  SectorSource src;
  src.payload = &payload;
  src.sourceType = kSourceCdda;
  std::int32_t lsn = 0;
  // Feeding each result back in makes the final LSN a check of all 300 writes: one refused sector
  // would leave it below 300.
  for (int i = 0; i < 50; ++i) lsn = write_dummy_sector(w, {}, lsn);  // the pause
  for (int i = 0; i < 200; ++i) lsn = write_cdda_sector(w, src, lsn);
  for (int i = 0; i < 50; ++i) lsn = write_dummy_sector(w, {}, lsn);  // padding
  EXPECT_EQ(lsn, 300);
  const Bytes all = image.bytes();
  ASSERT_EQ(all.size(), 300u * 2450u);
  EXPECT_EQ(w.imagePosition, 300 * 2450);
  for (int i = 0; i < 300; ++i) {
    const std::uint8_t* r = all.data() + static_cast<std::size_t>(i) * 2450;
    if (i < 50 || i >= 250) {
      ASSERT_TRUE(all_zero(r, 2450)) << i;
    } else {
      ASSERT_EQ(0, std::memcmp(r, audio.data() + static_cast<std::size_t>(i - 50) * 2352, 2352))
          << i;
      ASSERT_TRUE(std::all_of(r + 2352, r + 2450, [](auto b) { return b == 0x3C; })) << i;
    }
  }
  // The subcode is requested once for each of the 200 source sectors; the 100 gap sectors must not
  // touch the source.
  EXPECT_EQ(payload.subcodeRequests, 200);
}

TEST_F(SectorWriterTest, CddaWithoutSectorOutputsWritesOnlyTheSubcode) {
  Capture subcode;
  w.outputs.imageOut = nullptr;
  w.outputs.subcodeOut = subcode.get();
  BytesPayload payload(Bytes(2352, 1));
  payload.subcode.assign(98, 0x42);
  SectorSource src;
  src.payload = &payload;
  ASSERT_EQ(write_cdda_sector(w, src, 5), 6);
  EXPECT_EQ(subcode.bytes(), Bytes(98, 0x42));
  EXPECT_TRUE(payload.requests.empty());  // the audio is not read
  // Gap sectors write nothing then.
  w.context.trackMode = kTrackCdda;
  // A subcode output alone is enough for a CD-DA source sector but not for a gap sector, which
  // needs an image, session or file output; the LSN therefore comes back unchanged.
  EXPECT_EQ(write_dummy_sector(w, {}, 6), 6);
  EXPECT_EQ(subcode.bytes().size(), 98u);
  // With no output at all nothing happens.
  w.outputs.subcodeOut = nullptr;
  EXPECT_EQ(write_cdda_sector(w, src, 6), 6);
  // Still the one request from the first write: without any output the writer returns before
  // asking the source.
  EXPECT_EQ(payload.subcodeRequests, 1);
}

TEST_F(SectorWriterTest, NothingIsWrittenWithoutASectorOutput) {
  Capture mpeg;
  w.outputs.imageOut = nullptr;
  w.outputs.subcodeOut = nullptr;
  // The MPEG stream only accompanies records that go to another output, so with it alone the
  // writers must behave as if nothing were open.
  w.outputs.mpegOut = mpeg.get();  // not a sector output of its own
  BytesPayload payload(Bytes(4096, 9));
  SectorSource src;
  src.payload = &payload;
  const std::uint8_t block[2048] = {};
  for (std::uint8_t mode : {kTrackCdda, kTrackMode0, kTrackMode1, kTrackMode2}) {
    w.context.trackMode = mode;
    EXPECT_EQ(write_dummy_sector(w, {}, 3), 3);
    EXPECT_EQ(write_volume_block(w, block, kVolumeSubheader, 3), 3);
    EXPECT_EQ(write_pregap_sector(w, mode, {}, 3), 3);
  }
  EXPECT_EQ(write_mode0_sector(w, 3), 3);
  EXPECT_EQ(write_mode1_sector(w, src, 3), 3);
  EXPECT_EQ(write_form1_sector(w, src, 3), 3);
  EXPECT_EQ(write_form2_sector(w, src, 3), 3);
  EXPECT_EQ(write_cdda_sector(w, src, 3), 3);
  // The output check comes before the read, so a refused sector costs the source no data.
  EXPECT_TRUE(payload.requests.empty());
  EXPECT_TRUE(mpeg.bytes().empty());
  EXPECT_FALSE(any_sector_output(w.outputs));
  EXPECT_TRUE(w.volumeRuns.empty());
}

// LSN 364500 has the address 81:02:00 and must be refused, while 360000 has 80:02:00 and is still
// written. A pregap frame takes no 150 frames on top: frame 364500 is 81:00:00, the first one past
// the limit.
TEST_F(SectorWriterTest, MinuteLimitStopsEveryWriter) {
  BytesPayload payload(Bytes(8192, 1));
  SectorSource src;
  src.payload = &payload;
  const std::uint8_t block[2048] = {};
  for (std::uint8_t mode : {kTrackMode0, kTrackMode1, kTrackMode2}) {
    w.context.trackMode = mode;
    EXPECT_EQ(write_dummy_sector(w, {}, 364500), 364500);
    EXPECT_EQ(write_dummy_sector(w, {}, 360000), 360001);
    EXPECT_EQ(write_pregap_sector(w, mode, {}, 364500), 364500);
  }
  w.context.trackMode = kTrackMode1;
  EXPECT_EQ(write_volume_block(w, block, kVolumeSubheader, 364500), 364500);
  EXPECT_EQ(write_mode1_sector(w, src, 364500), 364500);
  EXPECT_EQ(write_form1_sector(w, src, 364500), 364500);
  EXPECT_EQ(write_form2_sector(w, src, 364500), 364500);
  EXPECT_EQ(write_mode0_sector(w, 364500), 364500);
  // The address is checked before the payload is read, so the refused calls leave the source where
  // it was.
  EXPECT_TRUE(payload.requests.empty());
  EXPECT_EQ(image.bytes().size(), 3u * 2352u);  // the three sectors at LSN 360000
  EXPECT_EQ(w.imagePosition, 3 * 2352);
}

TEST_F(SectorWriterTest, PregapSectorsAreAddressedAtTheirFrame) {
  const Bytes zeros(2048, 0);
  w.context.trackMode = kTrackMode2;  // the kind is the argument, not the track mode
  for (std::int32_t frame = 0; frame < 150; ++frame) {
    // Frames 0 to 149 are the addresses 00:00:00 to 00:01:74, the two seconds before LSN 0.
    ASSERT_EQ(write_pregap_sector(w, kTrackMode1, {}, frame), frame + 1);
  }
  const Bytes all = last_record();
  ASSERT_EQ(all.size(), 150u * 2352u);
  for (std::int32_t frame = 0; frame < 150; ++frame) {
    const Bytes s(all.begin() + frame * 2352, all.begin() + (frame + 1) * 2352);
    // Frame f corresponds to LSN f - 150, so the reference is called with LSNs from -150 to -1.
    ASSERT_EQ(s, ref::mode1_sector(frame - 150, zeros.data(), true)) << frame;
  }
  // Mode 2: submode 0x00, which declares Form 1: its EDC and parity.
  ASSERT_EQ(write_pregap_sector(w, kTrackMode2, XaSubheader{1, 0, 0, 0}, 149), 150);
  const std::uint8_t sub[4] = {1, 0, 0, 0};
  EXPECT_EQ(last_record(), ref::form1_sector(-1, sub, zeros.data(), true));
  // Mode 0.
  ASSERT_EQ(write_pregap_sector(w, kTrackMode0, {}, 0), 1);
  Bytes s = last_record();
  EXPECT_EQ(s[15], 0);
  // Frame 0 has minute, second and frame all zero in bytes 12..14; byte 15 is the mode, which is 0
  // too.
  EXPECT_TRUE(all_zero(s.data() + 12, 3));
  EXPECT_TRUE(all_zero(s.data() + 16, 2336));
  // CD-DA: the silent record of an audio session's pregap, audio and subcode zero.
  ASSERT_EQ(write_pregap_sector(w, kTrackCdda, {}, 0), 1);
  s = last_record();
  ASSERT_EQ(s.size(), 2450u);
  EXPECT_TRUE(all_zero(s.data(), 2450));
}

TEST_F(SectorWriterTest, EveryOutputGetsTheRecordAndMpegTheStream) {
  Capture session;
  Capture file;
  Capture mpeg;
  w.outputs.sessionOut = session.get();
  w.outputs.fileOut = file.get();
  w.outputs.mpegOut = mpeg.get();
  w.context.trackMode = kTrackMode2;
  std::mt19937 rng(3);
  // Holds exactly two Form 2 payloads, one for each write below.
  BytesPayload payload(random_bytes(rng, 2324 * 2));
  SectorSource src;
  src.payload = &payload;
  src.sourceType = kSourceMpegVideo;
  ASSERT_EQ(write_form2_sector(w, src, 77), 78);
  ASSERT_EQ(write_form2_sector(w, src, 78), 79);
  const Bytes records = image.bytes();
  ASSERT_EQ(records.size(), 2u * 2352u);
  EXPECT_EQ(session.bytes(), records);
  EXPECT_EQ(file.bytes(), records);
  Bytes stream;
  for (int i = 0; i < 2; ++i) {
    // Bytes 16..2347 of a record are the subheader and the 2324 data bytes, 2332 in all; sync,
    // header and EDC stay out of the stream.
    stream.insert(stream.end(), records.begin() + i * 2352 + 16, records.begin() + i * 2352 + 2348);
  }
  EXPECT_EQ(mpeg.bytes(), stream);
  // Only the image advances the image position.
  EXPECT_EQ(w.imagePosition, 2 * 2352);
}

TEST_F(SectorWriterTest, VolumeBlocksAreNotedInRunsOfTheImage) {
  std::uint8_t block[2048];
  for (int i = 0; i < 2048; ++i) block[i] = static_cast<std::uint8_t>(i);
  w.outputs.subcodeOut = image.get();
  w.context.trackMode = kTrackMode1;
  std::int32_t lsn = 0;
  // The 20 records lie next to each other in the image and share a mode, so they must merge into a
  // single run.
  for (int i = 0; i < 20; ++i) lsn = write_volume_block(w, block, kVolumeSubheader, lsn);
  lsn = write_dummy_sector(w, {}, lsn);  // not a volume structure
  lsn = write_volume_block(w, block, kVolumeSubheader, lsn);
  w.context.trackMode = kTrackCdda;
  // A 2450-byte record shifts what follows off the multiples of 2352, so the offsets must come
  // from the image position and not from the sector number.
  lsn = write_dummy_sector(w, {}, lsn);  // 2450 bytes
  w.context.trackMode = kTrackMode2;
  const XaSubheader numbered{4, 6, kSubmodeData, 0};
  const std::int64_t mode2At = w.imagePosition;
  lsn = write_volume_block(w, block, numbered, lsn);
  lsn = write_volume_block(w, block, numbered, lsn);
  w.context.trackMode = kTrackMode0;
  // Mode 0 has no form for a volume block: nothing is written and no run is added.
  EXPECT_EQ(write_volume_block(w, block, numbered, lsn), lsn);
  ASSERT_EQ(w.volumeRuns.size(), 3u);
  EXPECT_EQ(w.volumeRuns[0].offset, 0);
  EXPECT_EQ(w.volumeRuns[0].count, 20);
  EXPECT_EQ(w.volumeRuns[0].mode, 1);
  EXPECT_EQ(w.volumeRuns[1].offset, 21 * 2352);
  EXPECT_EQ(w.volumeRuns[1].count, 1);
  // Ahead of the third run lie 20 + 1 + 1 = 22 records of 2352 bytes and the one of 2450, which
  // puts it at byte 54194.
  EXPECT_EQ(w.volumeRuns[2].offset, 22 * 2352 + 2450);
  EXPECT_EQ(w.volumeRuns[2].offset, mode2At);
  EXPECT_EQ(w.volumeRuns[2].count, 2);
  EXPECT_EQ(w.volumeRuns[2].mode, 2);

  const Bytes all = image.bytes();
  ASSERT_EQ(static_cast<std::int64_t>(all.size()), w.imagePosition);
  const std::uint8_t sub[4] = {4, 6, 0x08, 0};
  const Bytes second(all.begin() + mode2At + 2352, all.begin() + mode2At + 2 * 2352);
  // lsn is already the number after the last block, 25, so the second Mode 2 block was written at
  // 24.
  EXPECT_EQ(second, ref::form1_sector(lsn - 1, sub, block, true));
  const Bytes first(all.begin() + 16 * 2352, all.begin() + 17 * 2352);
  EXPECT_EQ(first, ref::mode1_sector(16, block, true));

  // A volume block that reaches only a session image is not noted.
  Capture session;
  w.outputs.imageOut = nullptr;
  w.outputs.sessionOut = session.get();
  w.context.trackMode = kTrackMode1;
  // Runs are byte positions in the disc image, which the final refresh patches; a record that
  // never reached the image has no such position.
  EXPECT_EQ(write_volume_block(w, block, kVolumeSubheader, 30), 31);
  EXPECT_EQ(w.volumeRuns.size(), 3u);
}

// A write that the output does not take ends the program with exit code 1 and no report.
class ShortWriteTest : public ::testing::Test {
 protected:
  // Opening /dev/full succeeds, but writes to it fail with "no space left". Buffering is off so
  // that the failure appears in the write call itself and not later at a flush or close. Where the
  // device does not exist the pointer stays null and the tests skip themselves.
  ShortWriteTest() : w(tables(), con) {
    con.out = stderr;
    full = std::fopen("/dev/full", "wb");
    if (full != nullptr) std::setvbuf(full, nullptr, _IONBF, 0);
  }
  ~ShortWriteTest() override {
    if (full != nullptr) std::fclose(full);
  }
  Console con;
  SectorWriter w;
  Capture good;
  std::FILE* full = nullptr;
};

// The report of a short write: the output (unnamed without a run) and the cause.
constexpr const char* kShortWriteReport =
    "\n------: write error:file = \\(output\\): No space left on device\n";

TEST_F(ShortWriteTest, EndsTheRunWithExitCode1) {
  if (full == nullptr) GTEST_SKIP() << "/dev/full is not available";
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  w.context.trackMode = kTrackMode1;
  w.outputs.imageOut = full;
  // The statement runs in a child process and its stderr is matched against the pattern, which is
  // why the fixture sends console output there. The writer in this process is not changed by it,
  // so the outputs can be rearranged for the next check.
  EXPECT_EXIT(write_dummy_sector(w, {}, 0), ::testing::ExitedWithCode(1), kShortWriteReport);

  w.outputs.imageOut = good.get();
  // The image accepts the record first, so this run ends at a later output in the writing order.
  w.outputs.fileOut = full;
  EXPECT_EXIT(write_dummy_sector(w, {}, 0), ::testing::ExitedWithCode(1), kShortWriteReport);

  w.outputs.fileOut = nullptr;
  w.outputs.mpegOut = full;
  EXPECT_EXIT(write_dummy_sector(w, {}, 0), ::testing::ExitedWithCode(1), kShortWriteReport);

  // The 98 subcode bytes of a CD-DA gap sector.
  w.outputs.mpegOut = nullptr;
  // Differs from the image stream, so it receives the 98 subcode bytes on its own after the record
  // itself was accepted.
  w.outputs.subcodeOut = full;
  w.context.trackMode = kTrackCdda;
  EXPECT_EXIT(write_dummy_sector(w, {}, 0), ::testing::ExitedWithCode(1), kShortWriteReport);

  // And those of a CD-DA source sector written without sector outputs.
  w.outputs.imageOut = nullptr;
  BytesPayload payload;
  SectorSource src;
  src.payload = &payload;
  // With no record output open, the subcode write is the only one left that can fail.
  EXPECT_EXIT(write_cdda_sector(w, src, 0), ::testing::ExitedWithCode(1), kShortWriteReport);
}

// A short write goes through the run's stop routine: its temporary files are removed first.
TEST_F(ShortWriteTest, StopsThroughTheRunsStopRoutine) {
  if (full == nullptr) GTEST_SKIP() << "/dev/full is not available";
  struct Stopped {
    int exitCode;
  };
  const std::string temp = testutil::scratch_dir("short_write_stop") + "/kwb001.tmp";
  testutil::write_file(temp, "x");
  RunContext run;
  run.stop.temps.add(temp);
  // Throwing in place of ending the process lets the test look at the outcome itself; like a real
  // stop, it does not return to the writer.
  run.stop.stop = [](Console&, int exitCode) { throw Stopped{exitCode}; };
  con.run = &run;
  w.context.trackMode = kTrackMode1;
  w.outputs.imageOut = full;
  try {
    write_dummy_sector(w, {}, 0);
    // Reached only if the writer returned normally after the failed write.
    ADD_FAILURE() << "the short write did not stop the run";
  } catch (const Stopped& s) {
    EXPECT_EQ(s.exitCode, 1);
  }
  // The file was registered with the run above, so its absence shows that the stop went through
  // the run and did not simply exit.
  EXPECT_FALSE(testutil::file_exists(temp));
  // The run is local to this test while the console belongs to the fixture, so the pointer is
  // cleared before the run goes away.
  con.run = nullptr;
}

TEST(ImageOutputTest, CreatesTheImageLowerCased) {
  const std::string dir = testutil::scratch_dir("image_output");
  Console con;  // no run: created in place
  // The name is given in upper case, and the file must appear on the host in lower case.
  OutputFile f = create_image_output(con, dir + "/DISC.DSK");
  ASSERT_TRUE(f);
  EXPECT_TRUE(testutil::file_exists(dir + "/disc.dsk"));
}

}  // namespace
}  // namespace kwb
