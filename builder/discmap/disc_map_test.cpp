#include "discmap/disc_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace kwb {
namespace {

TEST(MapPageName, ReplacesTheExtensionOfTheLastComponent) {
  EXPECT_EQ(map_page_name("example.img"), "example.html");
  // The dot in the directory name disc.v1 must not be taken for the start of an extension.
  EXPECT_EQ(map_page_name("out\\disc.v1\\image"), "out\\disc.v1\\image.html");
  EXPECT_EQ(map_page_name("out/a.b.img"), "out/a.b.html");
  EXPECT_EQ(map_page_name("disc"), "disc.html");
}

// Packs 0 to 99 into two decimal nibbles, the way sector headers store addresses: 24 gives 0x24.
std::uint8_t bcd(int v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); }

// A data record addressed at absolute frame `frame` with header mode `mode` and, for Mode 2,
// the subheader file, channel and submode.
std::vector<std::uint8_t> data_record(int frame, int mode, int file = 0, int channel = 0,
                                      int submode = 0) {
  std::vector<std::uint8_t> r(kSectorBytes, 0);
  // Ten 0xFF bytes between two zero bytes form the sync pattern that opens a data sector.
  for (int i = 1; i < 11; ++i) r[static_cast<std::size_t>(i)] = 0xFF;
  // Frame 155 gives 00:02:05, since 155 / 75 is 2 with 5 left over; that is LSN 5.
  r[12] = bcd(frame / 4500);
  r[13] = bcd(frame / 75 % 60);
  r[14] = bcd(frame % 75);
  r[15] = static_cast<std::uint8_t>(mode);
  r[16] = static_cast<std::uint8_t>(file);
  r[17] = static_cast<std::uint8_t>(channel);
  r[18] = static_cast<std::uint8_t>(submode);
  return r;
}

// A session at its place on the disc: its headers carry the disc's addresses, its sectors
// are counted from its own LSN 0 like its files and tracks; an audio session's pregap comes
// before its first header.
TEST(DiscMapRecorder, ASessionAtItsDiscPlaceCountsFromItsLsnZero) {
  DiscMapRecorder r;
  Session session;
  r.session_begins(session);
  const int base = 11716;  // the header address of the session's first pregap sector
  for (int i = 0; i < 152; ++i) r.on_record(data_record(base + i, 1).data(), kSectorBytes);
  r.session_begins(session);
  const std::vector<std::uint8_t> audio(kCddaRecordBytes, 0);
  for (int i = 0; i < 150; ++i) r.on_record(audio.data(), kCddaRecordBytes);
  r.on_record(data_record(base + 150, 1).data(), kSectorBytes);
  ASSERT_EQ(r.map.sessions.size(), 2u);
  ASSERT_EQ(r.map.sessions[0].runs.size(), 1u);
  EXPECT_EQ(r.map.sessions[0].runs[0].firstLsn, -150);
  EXPECT_EQ(r.map.sessions[0].runs[0].count, 152);
  ASSERT_EQ(r.map.sessions[1].runs.size(), 2u);
  EXPECT_EQ(r.map.sessions[1].runs[0].firstLsn, -150);
  EXPECT_EQ(r.map.sessions[1].runs[1].firstLsn, 0);
}

TEST(DiscMapRecorder, RecordsBecomeRunsOfOneKindAndSubheader) {
  DiscMapRecorder r;
  Session session;
  r.on_record(data_record(0, 1).data(), kSectorBytes);  // before any session: not noted
  r.session_begins(session);
  r.on_record(data_record(0, 1).data(), kSectorBytes);    // the pregap: LSN -150
  r.on_record(data_record(1, 1).data(), kSectorBytes);
  for (int lsn = 0; lsn < 3; ++lsn) r.on_record(data_record(lsn + 150, 1).data(), kSectorBytes);
  r.on_record(data_record(153, 2, 1, 0, 0x08).data(), kSectorBytes);
  r.on_record(data_record(154, 2, 1, 0, 0x08).data(), kSectorBytes);
  r.on_record(data_record(155, 2, 2, 3, 0x64).data(), kSectorBytes);
  r.on_record(data_record(4499 + 150, 2, 2, 3, 0x64).data(), kSectorBytes);  // 01:02:24
  const std::vector<std::uint8_t> audio(kCddaRecordBytes, 0xFF);  // no header: follows on
  r.on_record(audio.data(), kCddaRecordBytes);
  r.on_record(audio.data(), kCddaRecordBytes);

  ASSERT_EQ(r.map.sessions.size(), 1u);
  const std::vector<MapSectorRun>& runs = r.map.sessions[0].runs;
  ASSERT_EQ(runs.size(), 6u);
  auto expect = [&](std::size_t i, std::int32_t first, std::int32_t count, std::uint8_t mode,
                    std::uint8_t file, std::uint8_t channel, std::uint8_t submode) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].firstLsn, first);
    EXPECT_EQ(runs[i].count, count);
    EXPECT_EQ(runs[i].trackMode, mode);
    EXPECT_EQ(runs[i].fileNumber, file);
    EXPECT_EQ(runs[i].channelNumber, channel);
    EXPECT_EQ(runs[i].submode, submode);
  };
  expect(0, -150, 2, kTrackMode1, 0, 0, 0);
  expect(1, 0, 3, kTrackMode1, 0, 0, 0);
  expect(2, 3, 2, kTrackMode2, 1, 0, 0x08);
  expect(3, 5, 1, kTrackMode2, 2, 3, 0x64);
  expect(4, 4499, 1, kTrackMode2, 2, 3, 0x64);  // not adjacent: a run of its own
  expect(5, 4500, 2, kTrackCdda, 0, 0, 0);

  // A new session counts from its pregap again.
  r.session_begins(session);
  r.on_record(audio.data(), kCddaRecordBytes);
  ASSERT_EQ(r.map.sessions.size(), 2u);
  EXPECT_EQ(r.map.sessions[1].number, 2);
  ASSERT_EQ(r.map.sessions[1].runs.size(), 1u);
  EXPECT_EQ(r.map.sessions[1].runs[0].firstLsn, -150);
}

TEST(DiscMapRecorder, EmptySubmodesAreGapSectors) {
  EXPECT_TRUE(is_empty_submode(0x00));
  // Trigger and EOR flag an event, not content, so a sector with just these bits still counts as
  // empty.
  EXPECT_TRUE(is_empty_submode(kSubmodeTrigger | kSubmodeEor));
  EXPECT_FALSE(is_empty_submode(kSubmodeData));
  EXPECT_FALSE(is_empty_submode(kSubmodeForm2 | kSubmodeAudio));
  EXPECT_FALSE(is_empty_submode(kSubmodeVideo | kSubmodeEof));
}

}  // namespace
}  // namespace kwb
