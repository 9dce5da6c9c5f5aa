/*
 * Feeds hand-made track, index, ISO file and source events to the TOC and REL tables and checks
 * the return codes, the console text and the records left behind. Each test works on its own
 * tables, whose track counter starts at 0, so a data track normally comes after a volume entry
 * that is opened and ended without a track. That first end raises the counter, which both tables
 * copy into their next record. End events pass the LSN after the last sector, so the expected end
 * LSNs are one lower. The later tests send events in the wrong order and reuse the tables for a
 * second session.
 */
#include "layout/toc_rel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/testutil.h"
#include "layout/toc_rel_fixtures.h"

namespace kwb {
namespace {

// The exact text that one track end prints. The trailing blanks count, because the tests compare
// the whole console output.
constexpr char kDoneLine[] =
    "Done                                                                \n";

// Tables whose console output is captured.
class Tables {
 public:
  // Runs after all members are built, so the stream exists before the console is pointed at it.
  Tables() { con.out = stream.get(); }

  // What was printed since the last clear_text().
  std::string text() { return stream.text(); }
  void clear_text() { stream.clear(); }

  // Declared before the console so that it is destroyed after it, and the console's output pointer
  // stays valid for the console's whole life.
  testutil::MemoryStream stream;
  Console con;
  RunOptions options;
  // Stores pointers to con and options, so both are declared first. A test can therefore set
  // options.printIso after construction and the events still see it.
  TocRelTables t{con, options};
};

using fixtures::data_track;
using fixtures::iso_file;

// Walks one complete session in the regular order: the volume structure entry, then a track with
// one file that has one source. Every other test uses a part of this sequence.
TEST(TocTable, VolumeEntryThenFirstTrackWithAFile) {
  Tables tb;
  tb.t.volumeFileName = "disc.tr0";
  const Track track = data_track(kTrackMode1, 0, 150);
  const File file = iso_file("A.DAT;1", 7);
  FileSource src;
  src.name = "a.dat";
  src.offset = 100;

  EXPECT_EQ(toc_track_begin(tb.t, nullptr, kTrackMode2, 0), 0);
  EXPECT_EQ(toc_index(tb.t, 0), 0);
  // Ends before LSN 24, so the entry covers 0 to 23. The end also raises the counter from 0 to 1,
  // which makes the next begin track 1.
  EXPECT_EQ(toc_track_end(tb.t, nullptr, 24), 0);
  // The type argument is not read when a track is given, so kTrackNone must not show up in the
  // entry. The type comes from the track itself.
  EXPECT_EQ(toc_track_begin(tb.t, &track, kTrackNone, 24), 0);
  EXPECT_EQ(toc_index(tb.t, 24), 0);
  RelFileInfo info{&file, 0, 0, 0};
  EXPECT_EQ(rel_iso_file_begin(tb.t, info, 24), 0);
  // In order: file size, length, channel, source serial, reallocation flag and file serial. The
  // length 4900 is the 5000 bytes less the offset of 100. The file offset stays at its default of
  // -1, so the recorded offset is the one in src.
  RelSourceInfo s{&src, 5000, 4900, 0, 3, 0, 7};
  // The 9 and 4 are the subheader file and channel numbers current at this moment. They must land
  // in smci[0] and smci[1].
  EXPECT_EQ(rel_source_begin(tb.t, s, 9, 4, 24), 0);
  EXPECT_EQ(rel_source_end(tb.t, s, 27), 0);
  EXPECT_EQ(rel_iso_file_end(tb.t, info, 27), 0);
  EXPECT_EQ(toc_track_end(tb.t, &track, 466), 0);

  // Comparing the whole text also checks the order: each begin line is followed by its own end
  // line, and the index, file and source events print nothing.
  EXPECT_EQ(tb.text(), std::string("\nTrack 0\n") + kDoneLine + "\nTrack 1\n" + kDoneLine);
  EXPECT_EQ(tb.t.trackCounter, 2);

  ASSERT_EQ(tb.t.toc.entries.size(), 2u);
  // A reference into a vector, valid only because no further track begins in this test. Another
  // entry could move the storage.
  const TocEntry& e0 = tb.t.toc.entries[0];
  EXPECT_EQ(e0.beginLsn, 0);
  EXPECT_EQ(e0.endLsn, 23);
  EXPECT_EQ(e0.indexes, std::vector<std::int32_t>{0});
  EXPECT_EQ(e0.indexCount, 1);
  EXPECT_EQ(e0.pregap, 0);
  EXPECT_EQ(e0.postgap, 0);
  EXPECT_EQ(e0.trackType, kTrackMode2);  // the current type passed in
  EXPECT_EQ(e0.trackNumber, 0);
  EXPECT_EQ(e0.controlCode, 196);
  const TocEntry& e1 = tb.t.toc.entries[1];
  EXPECT_EQ(e1.beginLsn, 24);
  EXPECT_EQ(e1.endLsn, 465);
  EXPECT_EQ(e1.indexes, std::vector<std::int32_t>{24});
  EXPECT_EQ(e1.postgap, 150);
  EXPECT_EQ(e1.trackType, kTrackMode1);
  EXPECT_EQ(e1.trackNumber, 1);

  ASSERT_EQ(tb.t.rel.tracks.size(), 2u);
  const RelTrack& r0 = tb.t.rel.tracks[0];
  EXPECT_EQ(r0.trackNumber, 0);
  EXPECT_EQ(r0.trackType, kTrackMode2);
  EXPECT_EQ(r0.isoFileCount, 1);
  ASSERT_EQ(r0.items.size(), 1u);
  ASSERT_EQ(r0.items[0].files.size(), 1u);
  const RelIsoFile& vf = r0.items[0].files[0];
  EXPECT_EQ(vf.isoName, "disc.tr0");
  EXPECT_EQ(vf.localFileNo, 1);
  EXPECT_EQ(vf.sourceCount, 1);
  ASSERT_EQ(vf.sources.size(), 1u);
  const RelSource& vs = vf.sources[0];
  EXPECT_EQ(vs.dosName, "disc.tr0");
  EXPECT_EQ(vs.startLsn, 0);
  EXPECT_EQ(vs.endLsn, 23);
  // The volume structure has no source events of its own, so its size follows from the track's
  // LSNs: 24 sectors, 0 to 23, of 2048 bytes each.
  EXPECT_EQ(vs.fileSize, 24 * 2048);
  EXPECT_EQ(vs.length, 24 * 2048);
  EXPECT_EQ(vs.offset, 0);
  EXPECT_EQ(vs.smci[0], 0);
  EXPECT_EQ(vs.smci[1], 0);
  EXPECT_EQ(vs.smci[2], 8);
  EXPECT_EQ(vs.smci[3], 0);
  EXPECT_EQ(vs.sourceSerial, 1);

  const RelTrack& r1 = tb.t.rel.tracks[1];
  EXPECT_EQ(r1.trackNumber, 1);
  EXPECT_EQ(r1.trackType, kTrackMode1);
  EXPECT_EQ(r1.isoFileCount, 1);
  ASSERT_EQ(r1.items.size(), 1u);
  EXPECT_EQ(r1.items[0].kind, RelItem::kSingleFile);
  ASSERT_EQ(r1.items[0].files.size(), 1u);
  const RelIsoFile& f = r1.items[0].files[0];
  EXPECT_EQ(f.isoName, "A.DAT;1");
  EXPECT_EQ(f.fileSerial, 7);
  EXPECT_EQ(f.localFileNo, 1);  // set at the file's end
  EXPECT_EQ(f.sourceCount, 1);
  ASSERT_EQ(f.sources.size(), 1u);
  const RelSource& rs = f.sources[0];
  EXPECT_EQ(rs.dosName, "a.dat");
  EXPECT_EQ(rs.startLsn, 24);
  EXPECT_EQ(rs.endLsn, 26);
  EXPECT_EQ(rs.fileSize, 5000);
  EXPECT_EQ(rs.offset, 100);
  EXPECT_EQ(rs.length, 4900);
  EXPECT_EQ(rs.smci[0], 9);
  EXPECT_EQ(rs.smci[1], 4);
  EXPECT_EQ(rs.sourceSerial, 3);
}

// Only the progress lines are silenced. Error reports still appear with printIso set, as the
// out-of-order test below relies on.
TEST(TocTable, PrintIsoSilencesTheTrackLines) {
  Tables tb;
  tb.options.printIso = 1;
  toc_track_begin(tb.t, nullptr, kTrackMode1, 0);
  toc_track_end(tb.t, nullptr, 20);
  EXPECT_EQ(tb.text(), "");
}

TEST(TocTable, EmptyEntryEndsAtItsBegin) {
  Tables tb;
  const Track track = data_track(kTrackMode1, 0, 0);
  toc_track_begin(tb.t, nullptr, kTrackMode1, 0);
  toc_track_end(tb.t, nullptr, 30);
  toc_track_begin(tb.t, &track, kTrackNone, 30);
  // The end LSN equals the begin LSN, so the entry is empty. Plain subtraction would give 29, an
  // end before the begin; the entry must hold 30 instead.
  toc_track_end(tb.t, &track, 30);
  EXPECT_EQ(tb.t.toc.entries[1].beginLsn, 30);
  EXPECT_EQ(tb.t.toc.entries[1].endLsn, 30);
  // A track of one sector ends at its begin as well.
  toc_track_begin(tb.t, &track, kTrackNone, 31);
  // Here 32 - 1 gives 31, which is also the begin. An empty track and a track of one sector
  // therefore look the same in the table.
  toc_track_end(tb.t, &track, 32);
  EXPECT_EQ(tb.t.toc.entries[2].endLsn, 31);
}

TEST(TocTable, FirstTrackWithoutDirectoryMakesTheNextTrackNumberTwo) {
  Tables tb;
  const Track first = data_track(kTrackMode1, 0, 75);
  const Track second = data_track(kTrackMode2, 150, 0);
  toc_track_begin(tb.t, nullptr, kTrackMode1, 0);
  // The volume entry is opened without a track but ended with the first track, which is how that
  // track's PostGap of 75 gets into entry 0.
  toc_track_end(tb.t, &first, 100);
  // The end above raised the counter from 0 to 1. This raises it to 2 without adding an entry, so
  // the second track sits at position 1 in both tables but carries number 2.
  toc_raise_track_counter(tb.t);
  toc_track_begin(tb.t, &second, kTrackNone, 100);
  EXPECT_EQ(tb.t.toc.entries[0].postgap, 75);  // the first track's PostGap closes entry 0
  EXPECT_EQ(tb.t.toc.entries[1].trackNumber, 2);
  EXPECT_EQ(tb.t.toc.entries[1].pregap, 150);
  EXPECT_EQ(tb.t.rel.tracks[1].trackNumber, 2);
  EXPECT_EQ(tb.t.rel.tracks[1].trackType, kTrackMode2);
}

TEST(TocTable, CddaControlCodes) {
  struct Case {
    std::uint8_t preemphasis;
    std::uint16_t channels;
    std::uint8_t copy;
    int code;
  };
  // Preemphasis replaces the base 128 by 161, while four channels add 8 and copy adds 2. The last
  // case is 161 + 8 + 2 = 171, and the one before it 128 + 8 + 2 = 138.
  const Case cases[] = {
      {0, 2, 0, 128}, {1, 2, 0, 161}, {0, 4, 0, 136}, {0, 2, 1, 130},
      {1, 4, 0, 169}, {1, 2, 1, 163}, {0, 4, 1, 138}, {1, 4, 1, 171},
  };
  for (const Case& c : cases) {
    // Fresh tables for each case, since the checks read entry 0, which would otherwise stay the
    // first case's entry.
    Tables tb;
    CddaTrack cdda;
    cdda.preemphasis = c.preemphasis;
    cdda.channels = c.channels;
    cdda.copy = c.copy;
    cdda.pause = 150;
    // Starts as if two entries had already been ended. The begin copies the counter into its
    // entry, so the number check at the end passes without any earlier entries.
    tb.t.trackCounter = 2;
    ASSERT_EQ(toc_cdda_track_begin(tb.t, cdda, 500), 0);
    ASSERT_EQ(toc_cdda_track_end(tb.t, cdda, 800), 0);
    const TocEntry& e = tb.t.toc.entries.at(0);
    // The casts make the one-byte fields print as numbers in a failure message; as characters they
    // would be unreadable.
    EXPECT_EQ(e.controlCode, c.code) << int(c.preemphasis) << c.channels << int(c.copy);
    EXPECT_EQ(e.trackType, kTrackCdda);
    EXPECT_EQ(e.pause, 150);
    EXPECT_EQ(e.pregap, 0);
    EXPECT_EQ(e.postgap, 0);
    EXPECT_EQ(e.beginLsn, 500);
    EXPECT_EQ(e.endLsn, 799);
    EXPECT_EQ(tb.t.rel.tracks.at(0).trackType, kTrackCdda);
    EXPECT_EQ(tb.t.rel.tracks.at(0).trackNumber, 2);
    EXPECT_TRUE(tb.t.rel.tracks.at(0).items.empty());
    EXPECT_EQ(tb.t.trackCounter, 3);
  }
}

TEST(RelTable, SubmodeByFormAndSourceType) {
  struct Case {
    DataType form;
    SourceType type;
    int submode;
  };
  // The form gives 0x20 or nothing and the type adds one more bit: Form 2 audio is 0x20 + 0x04 =
  // 0x24. The MPEG video, ISO 11172 and CDDA types all get the Data bit 0x08.
  const Case cases[] = {
      {kForm2, kSourceAudio, 0x24},    {kForm1, kSourceData, 0x08},
      {kForm2, kSourceVideo, 0x22},    {kForm1, kSourceVideo, 0x02},
      {kForm2, kSourceData, 0x28},     {kForm1, kSourceMonoA, 0x04},
      {kForm2, kSourceMonoB, 0x24},    {kForm2, kSourceMonoC, 0x24},
      {kForm2, kSourceStereoA, 0x24},  {kForm2, kSourceStereoB, 0x24},
      {kForm1, kSourceStereoC, 0x04},  {kForm2, kSourceMpegVideo, 0x28},
      {kForm1, kSourceIso11172, 0x08}, {kForm1, kSourceCdda, 0x08},
  };
  for (const Case& c : cases) {
    FileSource src;
    src.dataType = c.form;
    src.sourceType = c.type;
    // Not zero, so that the check of smci[3] cannot pass on the field's default value.
    src.codingInformation = 0x11;
    EXPECT_EQ(rel_submode(src), c.submode) << int(c.form) << " " << int(c.type);

    // The same byte lands in the source record, between the subheader numbers and the
    // coding information.
    Tables tb;
    const Track track = data_track(kTrackMode2, 0, 0);
    const File file = iso_file("F;1", 1);
    toc_track_begin(tb.t, nullptr, kTrackMode2, 0);
    toc_track_end(tb.t, nullptr, 20);
    toc_track_begin(tb.t, &track, kTrackNone, 20);
    rel_iso_file_begin(tb.t, RelFileInfo{&file, 0, 0, 0}, 20);
    ASSERT_EQ(rel_source_begin(tb.t, RelSourceInfo{&src, 10, 10, 0, 0, 0, 1}, 3, 5, 20), 0);
    const RelSource& rs = tb.t.rel.tracks[1].items[0].files[0].sources[0];
    EXPECT_EQ(rs.smci[0], 3);
    EXPECT_EQ(rs.smci[1], 5);
    EXPECT_EQ(rs.smci[2], c.submode);
    EXPECT_EQ(rs.smci[3], 0x11);
  }
}

TEST(RelTable, ChannelSourcesEndingInTheOtherOrderFindTheirRecords) {
  Tables tb;
  const Track track = data_track(kTrackMode2, 0, 0);
  const File file = iso_file("CHAN.STR;1", 4);
  FileSource a;
  a.name = "a.xa";
  a.edit_extras().unitSize = 2;
  a.edit_extras().gapSize = 6;
  FileSource b;
  b.name = "b.xa";
  b.edit_extras().unitSize = 1;
  b.edit_extras().gapSize = 7;
  toc_track_begin(tb.t, nullptr, kTrackMode1, 0);
  toc_track_end(tb.t, nullptr, 20);
  toc_track_begin(tb.t, &track, kTrackNone, 20);
  rel_iso_file_begin(tb.t, RelFileInfo{&file, 0, 0, 0}, 100);
  // Channel 1 with serial 10, against channel 2 with serial 11 below. A channel index other than 0
  // makes the end event search by serial.
  const RelSourceInfo sa{&a, 40000, 40000, 1, 10, 0, 4};
  const RelSourceInfo sb{&b, 20000, 20000, 2, 11, 1, 4};
  rel_source_begin(tb.t, sa, 0, 1, 100);
  rel_source_begin(tb.t, sb, 0, 2, 102);
  // Source b ends first, although a is still open. Taking the last source both times would write
  // 159 over b's 149 and leave a's end at 0.
  EXPECT_EQ(rel_source_end(tb.t, sb, 150), 0);
  EXPECT_EQ(rel_source_end(tb.t, sa, 160), 0);
  rel_iso_file_end(tb.t, RelFileInfo{&file, 0, 0, 0}, 160);

  // This reference stays valid when a third source is added below, because that grows only the
  // file's own source list. References to single sources would not be certain to survive it.
  const RelIsoFile& f = tb.t.rel.tracks[1].items[0].files[0];
  ASSERT_EQ(f.sources.size(), 2u);
  EXPECT_EQ(f.sourceCount, 2);
  EXPECT_EQ(f.sources[0].endLsn, 159);
  EXPECT_EQ(f.sources[1].endLsn, 149);
  EXPECT_EQ(f.sources[0].channel, 1);
  EXPECT_EQ(f.sources[0].channelUnitSize, 2);
  EXPECT_EQ(f.sources[0].channelGapSize, 6);
  EXPECT_EQ(f.sources[0].reallocation, 0u);
  EXPECT_EQ(f.sources[1].channel, 2);
  EXPECT_EQ(f.sources[1].reallocation, 1u);
  EXPECT_EQ(f.sources[1].smci[1], 2);

  // Without a channel index the end goes to the file's last source.
  FileSource c;
  c.name = "c.dat";
  const RelSourceInfo sc{&c, 10, 10, 0, 12, 0, 4};
  rel_source_begin(tb.t, sc, 0, 0, 170);
  // The serial 99 matches no source, yet the end is recorded: with channel 0 the serial is not
  // compared. The file has also ended already, but it is still the last one begun.
  rel_source_end(tb.t, RelSourceInfo{&c, 10, 10, 0, 99, 0, 4}, 171);
  EXPECT_EQ(f.sources[2].endLsn, 170);
}

TEST(RelTable, ExtentFilesGoIntoGroupsByLocalNumberAndSourcesBySerial) {
  Tables tb;
  const Track track = data_track(kTrackMode2, 0, 0);
  const File a = iso_file("A;1", 11);
  const File b = iso_file("B;1", 12);
  const File c = iso_file("C;1", 13);
  FileSource sa, sb, sc;
  sa.name = "a";
  sb.name = "b";
  sc.name = "c";
  toc_track_begin(tb.t, nullptr, kTrackMode1, 0);
  toc_track_end(tb.t, nullptr, 20);
  toc_track_begin(tb.t, &track, kTrackNone, 20);
  // Must come before the files, because a file with a local number other than 0 can only join an
  // open extent.
  EXPECT_EQ(rel_extent_begin(tb.t), 0);
  rel_iso_file_begin(tb.t, RelFileInfo{&a, 1, 1, 2}, 20);
  rel_source_begin(tb.t, RelSourceInfo{&sa, 1, 1, 0, 1, 0, 11}, 1, 0, 20);
  rel_iso_file_begin(tb.t, RelFileInfo{&b, 2, 1, 2}, 21);
  rel_source_begin(tb.t, RelSourceInfo{&sb, 2, 2, 0, 2, 0, 12}, 2, 0, 21);
  // Shares local number 2 with b, so it becomes the second file of b's group and no third group is
  // made.
  rel_iso_file_begin(tb.t, RelFileInfo{&c, 2, 1, 2}, 23);
  rel_source_begin(tb.t, RelSourceInfo{&sc, 3, 3, 0, 3, 0, 13}, 2, 0, 23);
  // By now c is the last file begun, so these ends can reach a and b only through the file serials
  // 11 and 12. The LSNs need not rise from call to call: 26, then 25, then 28.
  rel_source_end(tb.t, RelSourceInfo{&sa, 1, 1, 0, 1, 0, 11}, 26);
  rel_source_end(tb.t, RelSourceInfo{&sb, 2, 2, 0, 2, 0, 12}, 25);
  rel_source_end(tb.t, RelSourceInfo{&sc, 3, 3, 0, 3, 0, 13}, 28);
  rel_iso_file_end(tb.t, RelFileInfo{&a, 1, 1, 2}, 28);
  rel_iso_file_end(tb.t, RelFileInfo{&b, 2, 1, 2}, 28);
  rel_iso_file_end(tb.t, RelFileInfo{&c, 2, 1, 2}, 28);
  EXPECT_EQ(rel_extent_end(tb.t), 0);

  const RelTrack& r = tb.t.rel.tracks[1];
  // Counts files, not items: the three files all lie in one extent item.
  EXPECT_EQ(r.isoFileCount, 3);
  ASSERT_EQ(r.items.size(), 1u);
  const RelItem& item = r.items[0];
  EXPECT_EQ(item.kind, RelItem::kExtent);
  ASSERT_EQ(item.groups.size(), 2u);
  EXPECT_EQ(item.groups[0].key, 1);
  ASSERT_EQ(item.groups[0].files.size(), 1u);
  EXPECT_EQ(item.groups[1].key, 2);
  ASSERT_EQ(item.groups[1].files.size(), 2u);
  const RelIsoFile& fa = item.groups[0].files[0];
  const RelIsoFile& fb = item.groups[1].files[0];
  const RelIsoFile& fc = item.groups[1].files[1];
  EXPECT_EQ(fa.isoName, "A;1");
  EXPECT_EQ(fa.localFileNo, 1);
  EXPECT_EQ(fa.unitSize, 1);
  EXPECT_EQ(fa.gapSize, 2);
  EXPECT_EQ(fb.isoName, "B;1");
  EXPECT_EQ(fb.localFileNo, 2);
  EXPECT_EQ(fc.isoName, "C;1");
  EXPECT_EQ(fc.localFileNo, 2);  // the file end changes nothing inside an extent
  ASSERT_EQ(fa.sources.size(), 1u);
  ASSERT_EQ(fb.sources.size(), 1u);
  ASSERT_EQ(fc.sources.size(), 1u);
  EXPECT_EQ(fa.sources[0].dosName, "a");
  EXPECT_EQ(fa.sources[0].endLsn, 25);
  EXPECT_EQ(fb.sources[0].dosName, "b");
  EXPECT_EQ(fb.sources[0].endLsn, 24);
  EXPECT_EQ(fc.sources[0].dosName, "c");
  EXPECT_EQ(fc.sources[0].endLsn, 27);
}

TEST(RelTable, CddaContentsWithoutFileAndSourceWithoutBlock) {
  Tables tb;
  CddaTrack cdda;
  FileSource s;
  s.name = "song.pcm";
  s.edit_extras().subSource = "song.sub";
  s.edit_extras().subEmpty = 30;
  tb.t.trackCounter = 2;
  toc_cdda_track_begin(tb.t, cdda, 400);
  // With no file given, the record gets the dummy name and serial 0. The local number 0 gives it
  // an item of its own, so no extent is needed.
  rel_iso_file_begin(tb.t, RelFileInfo{}, 400);
  // 23520 bytes are ten CD-DA sectors of 2352 bytes, LSN 400 to 409, which is why the end event
  // passes 410.
  rel_source_begin(tb.t, RelSourceInfo{&s, 23520, 23520, 0, 5, 0, 0}, 0, 0, 400);
  rel_source_end(tb.t, RelSourceInfo{&s, 23520, 23520, 0, 5, 0, 0}, 410);
  // No source block, but channel 1, so its end is matched by serial 6. The names stay empty and
  // the submode is that of Form 1 data.
  rel_source_begin(tb.t, RelSourceInfo{nullptr, 2048, 2048, 1, 6, 0, 0}, 0, 0, 410);
  rel_source_end(tb.t, RelSourceInfo{nullptr, 2048, 2048, 1, 6, 0, 0}, 411);
  rel_iso_file_end(tb.t, RelFileInfo{}, 411);
  const RelIsoFile& f = tb.t.rel.tracks[0].items[0].files[0];
  EXPECT_EQ(f.isoName, "ISODUMMY;0");
  EXPECT_EQ(f.fileSerial, 0);
  EXPECT_EQ(f.localFileNo, 1);
  ASSERT_EQ(f.sources.size(), 2u);
  EXPECT_EQ(f.sources[0].subSource, "song.sub");
  EXPECT_EQ(f.sources[0].subEmpty, 30u);
  EXPECT_EQ(f.sources[1].dosName, "");
  EXPECT_EQ(f.sources[1].offset, 0);
  EXPECT_EQ(f.sources[1].smci[2], 0x08);
  EXPECT_EQ(f.sources[1].endLsn, 410);
}

TEST(RelTable, EventsOutOfOrderAreReportedAndDropped) {
  const std::string prefix = "\n------: Internal Error (maybe BUG): ";
  const File file = iso_file("F;1", 1);
  FileSource src;
  const RelSourceInfo s{&src, 1, 1, 0, 1, 0, 1};
  const Track track = data_track(kTrackMode1, 0, 0);

  {
    Tables tb;
    EXPECT_EQ(toc_track_end(tb.t, nullptr, 10), kErrInternal);
    EXPECT_EQ(toc_index(tb.t, 10), kErrInternal);
    EXPECT_EQ(tb.text(), prefix + "Unmatched TRACK No.\n" + prefix + "Unmatched TRACK No.\n");
    EXPECT_EQ(tb.t.trackCounter, 0);
  }
  {
    // An entry of another track number: nothing changes, the counter stays.
    Tables tb;
    tb.options.printIso = 1;
    // The entry takes number 0. Raising the counter to 1 then leaves it unmatched, so the end and
    // the index point are both refused.
    toc_track_begin(tb.t, &track, kTrackNone, 0);
    toc_raise_track_counter(tb.t);
    EXPECT_EQ(toc_track_end(tb.t, &track, 40), kErrInternal);
    EXPECT_EQ(toc_index(tb.t, 40), kErrInternal);
    EXPECT_EQ(tb.t.trackCounter, 1);
    // Still the begin LSN; an accepted end would have stored 39.
    EXPECT_EQ(tb.t.toc.entries[0].endLsn, 0);
    EXPECT_TRUE(tb.t.toc.entries[0].indexes.empty());
    EXPECT_EQ(tb.t.toc.entries[0].indexCount, 0);
    EXPECT_EQ(tb.text(), prefix + "Unmatched TRACK No.\n" + prefix + "Unmatched TRACK No.\n");
  }
  {
    Tables tb;
    EXPECT_EQ(rel_extent_begin(tb.t), kErrInternal);
    EXPECT_EQ(rel_iso_file_begin(tb.t, RelFileInfo{&file, 0, 0, 0}, 0), kErrInternal);
    EXPECT_EQ(rel_iso_file_end(tb.t, RelFileInfo{&file, 0, 0, 0}, 0), kErrInternal);
    EXPECT_EQ(rel_source_begin(tb.t, s, 0, 0, 0), kErrInternal);
    EXPECT_EQ(rel_source_end(tb.t, s, 0), kErrInternal);
    const std::string line = prefix + "Not Call TRACK_BEGIN\n";
    EXPECT_EQ(tb.text(), line + line + line + line + line);
  }
  {
    Tables tb;
    tb.options.printIso = 1;
    // Keeps the begin from adding the volume structure item, which it does only at counter 0. The
    // item list can then be checked for being empty.
    tb.t.trackCounter = 1;
    toc_track_begin(tb.t, &track, kTrackNone, 30);
    EXPECT_EQ(rel_iso_file_begin(tb.t, RelFileInfo{&file, 3, 1, 1}, 30), kErrInternal);
    EXPECT_EQ(rel_source_begin(tb.t, s, 0, 0, 30), kErrInternal);
    EXPECT_EQ(rel_source_end(tb.t, s, 31), kErrInternal);
    EXPECT_EQ(rel_iso_file_end(tb.t, RelFileInfo{&file, 0, 0, 0}, 31), kErrInternal);
    EXPECT_EQ(tb.text(), prefix + "Not Call EXTENT_BEGIN\n" + prefix + "Not Call ISOF_BEGIN\n" +
                             prefix + "Not Call ISOF_BEGIN\n" + prefix + "Not Call ISOF_BEGIN\n");
    // The dropped file is not counted.
    EXPECT_EQ(tb.t.rel.tracks[0].isoFileCount, 0);
    EXPECT_TRUE(tb.t.rel.tracks[0].items.empty());

    // An interleaved file may not join a single file's item; a source of an extent needs the
    // file of its serial; a source end needs its begin.
    tb.clear_text();
    rel_iso_file_begin(tb.t, RelFileInfo{&file, 0, 0, 0}, 30);
    // The last item is a single file, not an extent, so local number 1 has no group to join.
    EXPECT_EQ(rel_iso_file_begin(tb.t, RelFileInfo{&file, 1, 1, 1}, 30), kErrInternal);
    // The file begun two lines up exists but has no source yet, so the report names the missing
    // source and not the file.
    EXPECT_EQ(rel_source_end(tb.t, s, 31), kErrInternal);
    rel_extent_begin(tb.t);
    // The extent has just been opened and holds no file. The single file before it must not be
    // taken in its place.
    EXPECT_EQ(rel_source_begin(tb.t, s, 0, 0, 30), kErrInternal);
    rel_iso_file_begin(tb.t, RelFileInfo{&file, 1, 1, 1}, 30);
    EXPECT_EQ(rel_source_begin(tb.t, RelSourceInfo{&src, 1, 1, 0, 1, 0, 2}, 0, 0, 30),
              kErrInternal);
    // The same call that failed right after the extent was opened now succeeds, since a file with
    // serial 1 has joined the extent.
    EXPECT_EQ(rel_source_begin(tb.t, s, 0, 0, 30), 0);
    EXPECT_EQ(tb.text(), prefix + "Not Call EXTENT_BEGIN\n" + prefix + "Not Call SOURCE_BEGIN\n" +
                             prefix + "Not Call ISOF_BEGIN\n" + prefix + "Not Call ISOF_BEGIN\n");
    // One single file and one file in the extent. The refused interleaved file must not raise the
    // count.
    EXPECT_EQ(tb.t.rel.tracks[0].isoFileCount, 2);
  }
}

TEST(TocRelTables, ResetKeepsTheDiscNamesAndClearsTheSession) {
  Tables tb;
  tb.options.printIso = 1;
  // The values set from here on are all different from their defaults, so the checks after the
  // reset can tell a kept field from a cleared one.
  tb.t.toc.catalogNo = "4988001234567";
  tb.t.rel.imageFile = "disc.img";
  tb.t.toc.discType = kDiscRomxa;
  tb.t.volumeFileName = "disc.tr0";
  toc_track_begin(tb.t, nullptr, kTrackMode1, 0);
  toc_track_end(tb.t, nullptr, 20);
  tb.t.toc.leadOutLsn = 316;

  reset_session_tables(tb.t);
  EXPECT_EQ(tb.t.toc.catalogNo, "4988001234567");
  EXPECT_EQ(tb.t.rel.imageFile, "disc.img");
  EXPECT_EQ(tb.t.toc.discType, kDiscRomxa);
  EXPECT_TRUE(tb.t.toc.entries.empty());
  EXPECT_TRUE(tb.t.rel.tracks.empty());
  EXPECT_EQ(tb.t.rel.leadInSize, 0);
  EXPECT_EQ(tb.t.toc.leadOutLsn, 0);
  EXPECT_EQ(tb.t.trackCounter, 0);
  // Cleared with the session, so the name has to be set again before the next volume entry is
  // opened, as is done below.
  EXPECT_EQ(tb.t.volumeFileName, "");

  // The next session numbers its tracks from 0 again.
  tb.t.volumeFileName = "two.tr0";
  toc_track_begin(tb.t, nullptr, kTrackMode1, 0);
  EXPECT_EQ(tb.t.toc.entries.at(0).trackNumber, 0);
  EXPECT_EQ(tb.t.rel.tracks.at(0).items.at(0).files.at(0).isoName, "two.tr0");
}

}  // namespace
}  // namespace kwb
