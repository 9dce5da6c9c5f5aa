/*
 * Fills the TOC and REL tables through the same kind of begin, index and end calls a build makes,
 * writes the RTI file to a scratch directory and compares its bytes with the expected text. Build
 * holds the console, options and tables of one case; its rti() runs write_rti_file and reads the
 * file back. Begin and end calls have to be paired, and their end sectors are exclusive, whereas
 * the file prints the last sector. Writing folds the tables, so checks made on them after rti()
 * see track 1 already merged with the volume entry.
 */
#include "rti/rti_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/hostfs.h"
#include "testing/testutil.h"
#include "layout/toc_rel_fixtures.h"

namespace kwb {
namespace {

// Expected texts below are written with "\n"; the file has CR LF at every line end.
std::string dos(const std::string& text) {
  std::string out;
  // Inserting the carriage return before each newline lets the expected texts stay readable while
  // the comparison still covers the exact line ends.
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

const Banner kBanner{"PreProcess for ZODIVU <ZADEROVU> Ver 3.32 Released at 09-Jun-1995",
                     "test notice"};
// Must repeat the two strings of kBanner: write_rti puts a semicolon in front of each and ends the
// line.
constexpr char kHeader[] =
    ";PreProcess for ZODIVU <ZADEROVU> Ver 3.32 Released at 09-Jun-1995\n"
    ";test notice\n";

// A build's tables, quiet on the console unless something is reported.
class Build {
 public:
  // Console output goes to memory, so a case can require that nothing was reported or compare the
  // exact error line.
  Build() {
    con.out = stream.get();
    options.printIso = 1;
  }

  std::string console() { return stream.text(); }

  // Writes the RTI file into a scratch directory and returns its bytes.
  std::string rti(const std::string& test) {
    // write_rti_file may respell the name in place, so the file is read back through the same
    // variable.
    std::string name = testutil::scratch_dir(test) + "/disc.rti";
    EXPECT_EQ(write_rti_file(con, name, kBanner, t), Status::kOk);
    return testutil::read_file(name);
  }

  // The volume structure area of a session from LSN 0 to `end` - 1, as the build sequence
  // and the session writer send it.
  void volume_area(TrackType currentType, std::int32_t end, const Track* first = nullptr) {
    toc_track_begin(t, nullptr, currentType, 0);
    toc_index(t, 0);
    toc_track_end(t, first, end);
  }

  // One source of the current file, written from `lsn` for `sectors` sectors.
  void source(const FileSource& src, std::int32_t length, std::uint16_t serial,
              std::uint16_t fileSerial, std::int32_t lsn, std::int32_t sectors,
              std::uint8_t fileNumber = 0, std::uint8_t channelNumber = 0) {
    // The length is given twice, and the zero after it is the channel, so sources made here print
    // no ChnlIntlv line.
    const RelSourceInfo info{&src, length, length, 0, serial, 0, fileSerial};
    rel_source_begin(t, info, fileNumber, channelNumber, lsn);
    // The end is one past the last sector: a source at 22 with 2 sectors ends at 24 and prints
    // EndLsn 23.
    rel_source_end(t, info, lsn + sectors);
  }

  // The order of the members matters: the console points into the stream and the tables are built
  // from the console and the options, so each has to exist before its user and outlive it.
  testutil::MemoryStream stream;
  Console con;
  RunOptions options;
  TocRelTables t{con, options};
};

using fixtures::data_track;
using fixtures::iso_file;

// The offset becomes the second number of the DosLength line; the other fields keep their
// defaults.
FileSource dos_file(const char* name, std::uint32_t offset = 0) {
  FileSource src;
  src.name = name;
  src.offset = offset;
  return src;
}

TEST(RtiTime, AddressesOfLsns) {
  struct Case {
    std::int32_t lsn;
    int m, s, f;
  };
  // The pairs stand on both sides of a change. 4349 is 57 s and 74 frames, so it prints 00:59:74,
  // and 4350 is the first to carry into the next minute. 364499 still lies in raw minute 80 and
  // carries to 81:01:74; 364500 is in raw minute 81, so it is capped at 80 and loses the two
  // seconds.
  const Case cases[] = {
      {0, 0, 2, 0},         {74, 0, 2, 74},     {75, 0, 3, 0},       {4349, 0, 59, 74},
      {4350, 1, 0, 0},      {4424, 1, 0, 74},   {4499, 1, 1, 74},    {4500, 1, 2, 0},
      {359999, 80, 1, 74},  {360000, 80, 2, 0}, {364499, 81, 1, 74}, {364500, 80, 0, 0},
      {368999, 80, 59, 74}, {450000, 80, 0, 0},
  };
  for (const Case& c : cases) {
    const RtiTime t = rti_time(c.lsn);
    EXPECT_EQ(t.minutes, c.m) << c.lsn;
    EXPECT_EQ(t.seconds, c.s) << c.lsn;
    EXPECT_EQ(t.frames, c.f) << c.lsn;
  }
}

TEST(RtiFile, SingleMode1TrackWithFiles) {
  Build b;
  b.t.toc.catalogNo = "4988001234567";
  b.t.rel.imageFile = "disc.img";
  b.t.toc.discType = kDiscCdrom;
  b.t.volumeFileName = "disc.tr0";
  // The two numbers after the track type are the pregap and the postgap; at 0 no Gap line appears.
  const Track track = data_track(kTrackMode1, 0, 0);
  const File readme = iso_file("README.TXT;1", 1);
  const File data = iso_file("DATA.BIN;1", 2);
  const FileSource readmeTxt = dos_file("readme.txt");
  const FileSource part1 = dos_file("part1.bin");
  const FileSource part2 = dos_file("part2.bin", 1000);

  // The volume area covers sectors 0 to 21. Its source length in the expected text is 22 * 2048 =
  // 45056.
  b.volume_area(kTrackMode1, 22);
  toc_track_begin(b.t, &track, kTrackNone, 22);
  toc_index(b.t, 22);
  rel_iso_file_begin(b.t, RelFileInfo{&readme, 0, 0, 0}, 22);
  // 3000 bytes need two sectors of 2048, so the next file starts at 24.
  b.source(readmeTxt, 3000, 0, 1, 22, 2);
  rel_iso_file_end(b.t, RelFileInfo{&readme, 0, 0, 0}, 24);
  rel_iso_file_begin(b.t, RelFileInfo{&data, 0, 0, 0}, 24);
  b.source(part1, 100, 1, 2, 24, 1);
  // A second source in the same ISO file: LocalCNo goes on to 2, and the offset 1000 shows behind
  // the length.
  b.source(part2, 4096, 2, 2, 25, 2);
  rel_iso_file_end(b.t, RelFileInfo{&data, 0, 0, 0}, 27);
  // The track ends well behind the last file, which ends at 27; the track's end comes from this
  // call and not from its files.
  toc_track_end(b.t, &track, 316);
  b.t.toc.leadOutLsn = 316;

  // The volume area has become file 1 of track 1, so the two real files are 2 and 3 and TotalFNo
  // is 3. The single index is the volume entry's LSN 0 (00:02:00), not the 22 given to the track.
  // EndTime is that of sector 315 and LeadOut that of 316: 4 s and 16 frames plus 2 s.
  const char* const expected =
      "[TOC]\n"
      "CatalogNo 4988001234567\n"
      "DiscType CdRom\n"
      "  Tno    1\n"
      "    ControlCode 196\n"
      "    BeginTime 00:00:00\n"
      "    TotalINo 1\n"
      "    Index 00:02:00\n"
      "    EndTime 00:06:15\n"
      "    Mode 1\n"
      "  EndTrack\n"
      "LeadOut 00:06:16\n"
      "[REL]\n"
      "CdImageFile\t\tdisc.img\n"
      "LeadInSize\t\t0\n"
      "Tno\t\t1\n"
      "\tTotalFNo\t3\n"
      "\t\tLocalFNo\t1\n"
      "\t\tIsoFile\t\tdisc.tr0\n"
      "\t\tTotalCNo\t1\n"
      "\t\t\tDosFile\tdisc.tr0\n"
      "\t\t\t\tDosLength\t45056\t0\n"
      "\t\t\t\tStLsn\t0\n"
      "\t\t\t\tEndLsn\t21\n"
      "\t\t\t\tLocalCNo 1\n"
      "\t\t\tEndDosFile\n"
      "\t\tEndIsoFile\n"
      "\t\tLocalFNo\t2\n"
      "\t\tIsoFile\t\tREADME.TXT;1\n"
      "\t\tTotalCNo\t1\n"
      "\t\t\tDosFile\treadme.txt\n"
      "\t\t\t\tDosLength\t3000\t0\n"
      "\t\t\t\tStLsn\t22\n"
      "\t\t\t\tEndLsn\t23\n"
      "\t\t\t\tLocalCNo 1\n"
      "\t\t\tEndDosFile\n"
      "\t\tEndIsoFile\n"
      "\t\tLocalFNo\t3\n"
      "\t\tIsoFile\t\tDATA.BIN;1\n"
      "\t\tTotalCNo\t2\n"
      "\t\t\tDosFile\tpart1.bin\n"
      "\t\t\t\tDosLength\t100\t0\n"
      "\t\t\t\tStLsn\t24\n"
      "\t\t\t\tEndLsn\t24\n"
      "\t\t\t\tLocalCNo 1\n"
      "\t\t\tEndDosFile\n"
      "\t\t\tDosFile\tpart2.bin\n"
      "\t\t\t\tDosLength\t4096\t1000\n"
      "\t\t\t\tStLsn\t25\n"
      "\t\t\t\tEndLsn\t26\n"
      "\t\t\t\tLocalCNo 2\n"
      "\t\t\tEndDosFile\n"
      "\t\tEndIsoFile\n";
  EXPECT_EQ(b.rti("single_mode1"), dos(std::string(kHeader) + expected));
  // A successful write reports nothing.
  EXPECT_EQ(b.console(), "");
}

TEST(RtiFile, Mode2TrackShowsSmciGapsAndItsOwnTimes) {
  Build b;
  b.t.toc.catalogNo = "0000000000000";
  b.t.rel.imageFile = "xa.img";
  b.t.toc.discType = kDiscRomxa;
  b.t.volumeFileName = "xa.tr0";
  const Track first = data_track(kTrackMode1, 0, 0);
  // Pregap and postgap are both 150 here, so the expected text has one Gap line before the index
  // and one after the mode.
  const Track second = data_track(kTrackMode2, 150, 150);
  const File a = iso_file("A.DAT;1", 1);
  const File xa = iso_file("XA.STR;1", 2);
  const FileSource aDat = dos_file("a.dat");
  FileSource menu = dos_file("menu.dat");
  menu.dataType = kForm1;
  menu.sourceType = kSourceData;
  FileSource voice = dos_file("voice.xa");
  voice.dataType = kForm2;
  voice.sourceType = kSourceAudio;
  voice.codingInformation = 5;

  b.volume_area(kTrackMode1, 22);
  toc_track_begin(b.t, &first, kTrackNone, 22);
  toc_index(b.t, 22);
  rel_iso_file_begin(b.t, RelFileInfo{&a, 0, 0, 0}, 22);
  b.source(aDat, 2048, 0, 1, 22, 1);
  rel_iso_file_end(b.t, RelFileInfo{&a, 0, 0, 0}, 23);
  toc_track_end(b.t, &first, 316);
  toc_track_begin(b.t, &second, kTrackNone, 316);
  // The index lies behind the pregap: the track begins at 316 and 316 + 150 = 466, which prints as
  // 00:08:16.
  toc_index(b.t, 466);
  rel_iso_file_begin(b.t, RelFileInfo{&xa, 0, 0, 0}, 466);
  // The last two arguments are the file and channel numbers that go into the first two subheader
  // bytes.
  b.source(menu, 4096, 1, 2, 466, 2, 1, 0);
  b.source(voice, 4608, 2, 2, 468, 2, 1, 2);
  rel_iso_file_end(b.t, RelFileInfo{&xa, 0, 0, 0}, 470);
  toc_track_end(b.t, &second, 916);
  b.t.toc.leadOutLsn = 916;

  // The Smci numbers are the four subheader bytes read as one value. 16779264 is 01 00 08 00 in
  // hex: file 1, channel 0, data. 16917509 is 01 02 24 05: file 1, channel 2, Form 2 audio, coding
  // information 5. Track 1 is Mode 1 and has no such lines. File numbers start again at 1 in track
  // 2.
  const char* const expected =
      "[TOC]\n"
      "CatalogNo 0000000000000\n"
      "DiscType RomXa\n"
      "  Tno    1\n"
      "    ControlCode 196\n"
      "    BeginTime 00:00:00\n"
      "    TotalINo 1\n"
      "    Index 00:02:00\n"
      "    EndTime 00:06:15\n"
      "    Mode 1\n"
      "  EndTrack\n"
      "  Tno    2\n"
      "    ControlCode 196\n"
      "    BeginTime 00:06:16\n"
      "    Gap 150\n"
      "    TotalINo 1\n"
      "    Index 00:08:16\n"
      "    EndTime 00:14:15\n"
      "    Mode 2\n"
      "    Gap 150\n"
      "  EndTrack\n"
      "LeadOut 00:14:16\n"
      "[REL]\n"
      "CdImageFile\t\txa.img\n"
      "LeadInSize\t\t0\n"
      "Tno\t\t1\n"
      "\tTotalFNo\t2\n"
      "\t\tLocalFNo\t1\n"
      "\t\tIsoFile\t\txa.tr0\n"
      "\t\tTotalCNo\t1\n"
      "\t\t\tDosFile\txa.tr0\n"
      "\t\t\t\tDosLength\t45056\t0\n"
      "\t\t\t\tStLsn\t0\n"
      "\t\t\t\tEndLsn\t21\n"
      "\t\t\t\tLocalCNo 1\n"
      "\t\t\tEndDosFile\n"
      "\t\tEndIsoFile\n"
      "\t\tLocalFNo\t2\n"
      "\t\tIsoFile\t\tA.DAT;1\n"
      "\t\tTotalCNo\t1\n"
      "\t\t\tDosFile\ta.dat\n"
      "\t\t\t\tDosLength\t2048\t0\n"
      "\t\t\t\tStLsn\t22\n"
      "\t\t\t\tEndLsn\t22\n"
      "\t\t\t\tLocalCNo 1\n"
      "\t\t\tEndDosFile\n"
      "\t\tEndIsoFile\n"
      "Tno\t\t2\n"
      "\tTotalFNo\t1\n"
      "\t\tLocalFNo\t1\n"
      "\t\tIsoFile\t\tXA.STR;1\n"
      "\t\tTotalCNo\t2\n"
      "\t\t\tDosFile\tmenu.dat\n"
      "\t\t\t\tDosLength\t4096\t0\n"
      "\t\t\t\tStLsn\t466\n"
      "\t\t\t\tEndLsn\t467\n"
      "\t\t\t\tLocalCNo 1\n"
      "\t\t\t\tSmci\t\t16779264\n"
      "\t\t\tEndDosFile\n"
      "\t\t\tDosFile\tvoice.xa\n"
      "\t\t\t\tDosLength\t4608\t0\n"
      "\t\t\t\tStLsn\t468\n"
      "\t\t\t\tEndLsn\t469\n"
      "\t\t\t\tLocalCNo 2\n"
      "\t\t\t\tSmci\t\t16917509\n"
      "\t\t\tEndDosFile\n"
      "\t\tEndIsoFile\n";
  EXPECT_EQ(b.rti("mode2"), dos(std::string(kHeader) + expected));
}

TEST(RtiFile, CddaTrackAfterAFirstTrackWithoutDirectory) {
  Build b;
  b.t.volumeFileName = "audio.tr0";
  const Track first = data_track(kTrackMode1, 0, 0);
  CddaTrack cdda;
  // The pause is the distance from the track's begin at 22 to its first index at 172.
  cdda.pause = 150;
  cdda.preemphasis = 1;
  cdda.channels = 4;
  cdda.copy = 1;
  FileSource song1 = dos_file("track1.pcm");
  song1.sourceType = kSourceCdda;
  // Only the first song has a subcode source, so the SubEmpty and SubSource lines must appear for
  // it and not for the second.
  song1.edit_extras().subSource = "track1.sub";
  song1.edit_extras().subEmpty = 2;
  FileSource song2 = dos_file("track2.pcm", 44);
  song2.sourceType = kSourceCdda;

  // The first track has no directory: entry 0 is closed by it and the counter skips 1.
  b.volume_area(kTrackMode1, 22, &first);
  // With number 1 skipped the audio track becomes track 2, and the fold finds no track 1 to merge
  // entry 0 into.
  toc_raise_track_counter(b.t);
  toc_cdda_track_begin(b.t, cdda, 22);
  // An empty RelFileInfo names no ISO file; the expected text has the placeholder ISODUMMY;0 for
  // it.
  rel_iso_file_begin(b.t, RelFileInfo{}, 172);
  toc_index(b.t, 172);
  // An audio sector holds 2352 bytes: 235200 bytes fill 100 sectors and the 470400 of the next
  // song fill 200.
  b.source(song1, 235200, 0, 0, 172, 100);
  // A second index point inside the open file: both songs belong to one track and one file record,
  // while the TOC counts two indexes.
  toc_index(b.t, 272);
  b.source(song2, 470400, 1, 0, 272, 200);
  rel_iso_file_end(b.t, RelFileInfo{}, 472);
  toc_cdda_track_end(b.t, cdda, 472);
  b.t.toc.leadOutLsn = 472;

  // Entry 0 prints as track 1 in [TOC] but keeps its number 0 in [REL], where the number is
  // written as it stands. Index 272 is 3 s and 47 frames plus 2 s, hence 00:05:47.
  const char* const expected =
      "[TOC]\n"
      "CatalogNo \n"
      "DiscType CdRom\n"
      "  Tno    1\n"
      "    ControlCode 196\n"
      "    BeginTime 00:00:00\n"
      "    TotalINo 1\n"
      "    Index 00:02:00\n"
      "    EndTime 00:02:21\n"
      "    Mode 1\n"
      "  EndTrack\n"
      "  Tno    2\n"
      "    ControlCode 171\n"
      "    BeginTime 00:02:22\n"
      "    Pause 150\n"
      "    TotalINo 2\n"
      "    Index 00:04:22\n"
      "    Index 00:05:47\n"
      "    EndTime 00:08:21\n"
      "    Mode 99\n"
      "  EndTrack\n"
      "LeadOut 00:08:22\n"
      "[REL]\n"
      "CdImageFile\t\tNOTFILE\n"
      "LeadInSize\t\t0\n"
      "Tno\t\t0\n"
      "\tTotalFNo\t1\n"
      "\t\tLocalFNo\t1\n"
      "\t\tIsoFile\t\taudio.tr0\n"
      "\t\tTotalCNo\t1\n"
      "\t\t\tDosFile\taudio.tr0\n"
      "\t\t\t\tDosLength\t45056\t0\n"
      "\t\t\t\tStLsn\t0\n"
      "\t\t\t\tEndLsn\t21\n"
      "\t\t\t\tLocalCNo 1\n"
      "\t\t\tEndDosFile\n"
      "\t\tEndIsoFile\n"
      "Tno\t\t2\n"
      "\tTotalFNo\t1\n"
      "\t\tLocalFNo\t1\n"
      "\t\tIsoFile\t\tISODUMMY;0\n"
      "\t\tTotalCNo\t2\n"
      "\t\t\tDosFile\ttrack1.pcm\n"
      "\t\t\t\tDosLength\t235200\t0\n"
      "\t\t\t\tStLsn\t172\n"
      "\t\t\t\tEndLsn\t271\n"
      "\t\t\t\tLocalCNo 1\n"
      "\t\t\t\tSubEmpty\t2\n"
      "\t\t\t\tSubSource\ttrack1.sub\n"
      "\t\t\tEndDosFile\n"
      "\t\t\tDosFile\ttrack2.pcm\n"
      "\t\t\t\tDosLength\t470400\t44\n"
      "\t\t\t\tStLsn\t272\n"
      "\t\t\t\tEndLsn\t471\n"
      "\t\t\t\tLocalCNo 2\n"
      "\t\t\tEndDosFile\n"
      "\t\tEndIsoFile\n";
  EXPECT_EQ(b.rti("cdda"), dos(std::string(kHeader) + expected));
}

TEST(RtiFile, ExtentOfTwoInterleavedFilesThenASingleFile) {
  Build b;
  b.t.rel.imageFile = "ext.img";
  b.t.volumeFileName = "ext.tr0";
  const Track track = data_track(kTrackMode1, 0, 0);
  const File a = iso_file("A.STR;1", 1);
  const File bFile = iso_file("B.STR;1", 2);
  const File c = iso_file("C.TXT;1", 3);
  const FileSource aBin = dos_file("a.bin");
  const FileSource bBin = dos_file("b.bin");
  const FileSource cTxt = dos_file("c.txt");
  // The numbers after the file are its group, unit size and gap size. Different groups put the two
  // files into separate groups of one extent.
  const RelFileInfo fa{&a, 1, 1, 1};
  const RelFileInfo fb{&bFile, 2, 1, 1};
  // 8192 bytes are four sectors. Taking every second one from 22 gives 22, 24, 26 and 28, so the
  // source ends at 29; the other file uses 23 to 29 and ends at 30.
  const RelSourceInfo sa{&aBin, 8192, 8192, 0, 0, 0, 1};
  const RelSourceInfo sb{&bBin, 8192, 8192, 0, 1, 0, 2};

  b.volume_area(kTrackMode1, 22);
  toc_track_begin(b.t, &track, kTrackNone, 22);
  toc_index(b.t, 22);
  rel_extent_begin(b.t);
  rel_iso_file_begin(b.t, fa, 22);
  rel_source_begin(b.t, sa, 1, 0, 22);
  // The second file opens while the first is still open, as the sectors alternate on the disc. The
  // end calls must therefore be matched to the right record and not simply to the latest one.
  rel_iso_file_begin(b.t, fb, 23);
  rel_source_begin(b.t, sb, 2, 0, 23);
  rel_source_end(b.t, sa, 29);
  rel_iso_file_end(b.t, fa, 29);
  rel_source_end(b.t, sb, 30);
  rel_iso_file_end(b.t, fb, 30);
  rel_extent_end(b.t);
  rel_iso_file_begin(b.t, RelFileInfo{&c, 0, 0, 0}, 30);
  b.source(cTxt, 10, 2, 3, 30, 1);
  rel_iso_file_end(b.t, RelFileInfo{&c, 0, 0, 0}, 31);
  toc_track_end(b.t, &track, 316);
  b.t.toc.leadOutLsn = 316;

  // The first group's file carries Interleave and the last group's file EndInterleave. LocalFNo
  // runs 1, 1, 2, 2: the volume area and C.TXT are renumbered as single files, while the two
  // interleaved files keep their group numbers. TotalFNo still counts the four files together.
  const char* const expected =
      "[TOC]\n"
      "CatalogNo \n"
      "DiscType CdRom\n"
      "  Tno    1\n"
      "    ControlCode 196\n"
      "    BeginTime 00:00:00\n"
      "    TotalINo 1\n"
      "    Index 00:02:00\n"
      "    EndTime 00:06:15\n"
      "    Mode 1\n"
      "  EndTrack\n"
      "LeadOut 00:06:16\n"
      "[REL]\n"
      "CdImageFile\t\text.img\n"
      "LeadInSize\t\t0\n"
      "Tno\t\t1\n"
      "\tTotalFNo\t4\n"
      "\t\tLocalFNo\t1\n"
      "\t\tIsoFile\t\text.tr0\n"
      "\t\tTotalCNo\t1\n"
      "\t\t\tDosFile\text.tr0\n"
      "\t\t\t\tDosLength\t45056\t0\n"
      "\t\t\t\tStLsn\t0\n"
      "\t\t\t\tEndLsn\t21\n"
      "\t\t\t\tLocalCNo 1\n"
      "\t\t\tEndDosFile\n"
      "\t\tEndIsoFile\n"
      "\t\tLocalFNo\t1\n"
      "\t\tIsoFile\t\tA.STR;1\n"
      "\t\tInterleave\n"
      "\t\tUnitSize\t1\n"
      "\t\tGapSize\t\t1\n"
      "\t\tTotalCNo\t1\n"
      "\t\t\tDosFile\ta.bin\n"
      "\t\t\t\tDosLength\t8192\t0\n"
      "\t\t\t\tStLsn\t22\n"
      "\t\t\t\tEndLsn\t28\n"
      "\t\t\t\tLocalCNo 1\n"
      "\t\t\tEndDosFile\n"
      "\t\tEndIsoFile\n"
      "\t\tLocalFNo\t2\n"
      "\t\tIsoFile\t\tB.STR;1\n"
      "\t\tEndInterleave\n"
      "\t\tUnitSize\t1\n"
      "\t\tGapSize\t\t1\n"
      "\t\tTotalCNo\t1\n"
      "\t\t\tDosFile\tb.bin\n"
      "\t\t\t\tDosLength\t8192\t0\n"
      "\t\t\t\tStLsn\t23\n"
      "\t\t\t\tEndLsn\t29\n"
      "\t\t\t\tLocalCNo 1\n"
      "\t\t\tEndDosFile\n"
      "\t\tEndIsoFile\n"
      "\t\tLocalFNo\t2\n"
      "\t\tIsoFile\t\tC.TXT;1\n"
      "\t\tTotalCNo\t1\n"
      "\t\t\tDosFile\tc.txt\n"
      "\t\t\t\tDosLength\t10\t0\n"
      "\t\t\t\tStLsn\t30\n"
      "\t\t\t\tEndLsn\t30\n"
      "\t\t\t\tLocalCNo 1\n"
      "\t\t\tEndDosFile\n"
      "\t\tEndIsoFile\n";
  EXPECT_EQ(b.rti("extent"), dos(std::string(kHeader) + expected));
}

TEST(RtiFile, ExtentOfOneGroupMarksEveryFileOfItAsEndInterleave) {
  Build b;
  const Track track = data_track(kTrackMode1, 0, 0);
  const File a = iso_file("A;1", 1);
  const File c = iso_file("C;1", 2);
  b.volume_area(kTrackMode1, 20);
  toc_track_begin(b.t, &track, kTrackNone, 20);
  rel_extent_begin(b.t);
  // Both files are in group 1 with a unit of 2 sectors and no gap, so they follow one another in
  // the same group, which is the first and the last at once.
  rel_iso_file_begin(b.t, RelFileInfo{&a, 1, 2, 0}, 20);
  rel_iso_file_end(b.t, RelFileInfo{&a, 1, 2, 0}, 22);
  rel_iso_file_begin(b.t, RelFileInfo{&c, 1, 2, 0}, 22);
  rel_iso_file_end(b.t, RelFileInfo{&c, 1, 2, 0}, 24);
  rel_extent_end(b.t);
  toc_track_end(b.t, &track, 316);

  const std::string rti = b.rti("one_group");
  // Interleave belongs to the first record only, but EndInterleave goes to both because it marks
  // the whole last group. The files have no sources, so TotalCNo is 0 and EndIsoFile follows
  // directly.
  const std::string expected =
      dos("\t\tLocalFNo\t1\n"
          "\t\tIsoFile\t\tA;1\n"
          "\t\tInterleave\n"
          "\t\tEndInterleave\n"
          "\t\tUnitSize\t2\n"
          "\t\tGapSize\t\t0\n"
          "\t\tTotalCNo\t0\n"
          "\t\tEndIsoFile\n"
          "\t\tLocalFNo\t1\n"
          "\t\tIsoFile\t\tC;1\n"
          "\t\tEndInterleave\n"
          "\t\tUnitSize\t2\n"
          "\t\tGapSize\t\t0\n"
          "\t\tTotalCNo\t0\n"
          "\t\tEndIsoFile\n");
  // Only the end of the text is compared. The size is asserted first because the subtraction below
  // would wrap for a shorter text.
  ASSERT_GE(rti.size(), expected.size());
  EXPECT_EQ(rti.substr(rti.size() - expected.size()), expected);
}

TEST(RtiFile, ChannelInterleavedFileWithSourcesEndingInTheOtherOrder) {
  Build b;
  b.t.rel.imageFile = "cdi.img";
  b.t.toc.discType = kDiscCdi;
  b.t.volumeFileName = "cdi.tr0";
  const Track track = data_track(kTrackMode2, 0, 0);
  const File movie = iso_file("MOVIE.RTF;1", 5);
  FileSource video = dos_file("video.rtf");
  video.dataType = kForm2;
  video.sourceType = kSourceVideo;
  // A unit of 1 and a gap of 1 give the first two numbers of the ChnlIntlv line.
  video.edit_extras().unitSize = 1;
  video.edit_extras().gapSize = 1;
  FileSource audio = dos_file("audio.xa");
  audio.dataType = kForm2;
  audio.sourceType = kSourceAudio;
  audio.codingInformation = 5;
  audio.edit_extras().unitSize = 1;
  audio.edit_extras().gapSize = 1;
  // 9296 bytes are four Form 2 sectors of 2324, at 22, 24, 26 and 28. The channel after the two
  // lengths is not 0, which is what brings out the ChnlIntlv line.
  const RelSourceInfo sv{&video, 9296, 9296, 1, 3, 0, 5};
  // 4608 bytes of audio are two sectors of 2304, at 23 and 25.
  const RelSourceInfo sa{&audio, 4608, 4608, 2, 4, 1, 5};

  b.volume_area(kTrackMode2, 22);
  toc_track_begin(b.t, &track, kTrackNone, 22);
  toc_index(b.t, 22);
  rel_iso_file_begin(b.t, RelFileInfo{&movie, 0, 0, 0}, 22);
  rel_source_begin(b.t, sv, 1, 0, 22);
  rel_source_begin(b.t, sa, 1, 1, 23);
  // The audio began second but ends first. Its end sector must land in its own record, and the
  // file must still list the sources in the order they began.
  rel_source_end(b.t, sa, 26);
  rel_source_end(b.t, sv, 29);
  rel_iso_file_end(b.t, RelFileInfo{&movie, 0, 0, 0}, 29);
  toc_track_end(b.t, &track, 316);
  b.t.toc.leadOutLsn = 316;

  // In hex the Smci values are 01 00 22 00 for the Form 2 video and 01 01 24 05 for the Form 2
  // audio on channel 1. The volume area is in a Mode 2 track too, so it has an Smci line: 2048 is
  // 00 00 08 00, plain data.
  const char* const expected =
      "[TOC]\n"
      "CatalogNo \n"
      "DiscType CdI\n"
      "  Tno    1\n"
      "    ControlCode 196\n"
      "    BeginTime 00:00:00\n"
      "    TotalINo 1\n"
      "    Index 00:02:00\n"
      "    EndTime 00:06:15\n"
      "    Mode 2\n"
      "  EndTrack\n"
      "LeadOut 00:06:16\n"
      "[REL]\n"
      "CdImageFile\t\tcdi.img\n"
      "LeadInSize\t\t0\n"
      "Tno\t\t1\n"
      "\tTotalFNo\t2\n"
      "\t\tLocalFNo\t1\n"
      "\t\tIsoFile\t\tcdi.tr0\n"
      "\t\tTotalCNo\t1\n"
      "\t\t\tDosFile\tcdi.tr0\n"
      "\t\t\t\tDosLength\t45056\t0\n"
      "\t\t\t\tStLsn\t0\n"
      "\t\t\t\tEndLsn\t21\n"
      "\t\t\t\tLocalCNo 1\n"
      "\t\t\t\tSmci\t\t2048\n"
      "\t\t\tEndDosFile\n"
      "\t\tEndIsoFile\n"
      "\t\tLocalFNo\t2\n"
      "\t\tIsoFile\t\tMOVIE.RTF;1\n"
      "\t\tTotalCNo\t2\n"
      "\t\t\tDosFile\tvideo.rtf\n"
      "\t\t\t\tDosLength\t9296\t0\n"
      "\t\t\t\tChnlIntlv\t1\t1\t0\n"
      "\t\t\t\tStLsn\t22\n"
      "\t\t\t\tEndLsn\t28\n"
      "\t\t\t\tLocalCNo 1\n"
      "\t\t\t\tSmci\t\t16785920\n"
      "\t\t\tEndDosFile\n"
      "\t\t\tDosFile\taudio.xa\n"
      "\t\t\t\tDosLength\t4608\t0\n"
      "\t\t\t\tChnlIntlv\t1\t1\t1\n"
      "\t\t\t\tStLsn\t23\n"
      "\t\t\t\tEndLsn\t25\n"
      "\t\t\t\tLocalCNo 2\n"
      "\t\t\t\tSmci\t\t16851973\n"
      "\t\t\tEndDosFile\n"
      "\t\tEndIsoFile\n";
  EXPECT_EQ(b.rti("channels"), dos(std::string(kHeader) + expected));
}

TEST(RtiFile, EmptyTablesGiveOnlyTheHeaderAndTheSectionNames) {
  Build b;
  b.t.toc.catalogNo = "123";
  b.t.rel.imageFile = "disc.img";
  // With no tracks left both sections stop after their names, so neither the catalogue number nor
  // the image name set above may show up.
  reset_session_tables(b.t);
  EXPECT_EQ(b.rti("empty"), dos(std::string(kHeader) + "[TOC]\n[REL]\n"));
}

TEST(RtiFile, EntryWithoutIndexPointsCountsOneAndOtherDiscTypesHaveNoLine) {
  Build b;
  // A value without a name in disc_type_name, so the DiscType line has to be missing.
  b.t.toc.discType = static_cast<DiscType>(0);
  const Track first = data_track(kTrackMode1, 0, 0);
  const Track second = data_track(kTrackMode0, 0, 0);
  b.volume_area(kTrackMode1, 20);
  toc_track_begin(b.t, &first, kTrackNone, 20);
  toc_track_end(b.t, &first, 316);
  // No toc_index call is made for either track. Track 1 still gets an index from the volume entry
  // during the fold; track 2 is left with none.
  toc_track_begin(b.t, &second, kTrackNone, 316);
  toc_track_end(b.t, &second, 616);
  b.t.toc.leadOutLsn = 616;

  const std::string rti = b.rti("no_index");
  const std::size_t toc = rti.find("[TOC]");
  const std::size_t rel = rti.find("[REL]");
  ASSERT_NE(toc, std::string::npos);
  ASSERT_NE(rel, std::string::npos);
  // Cuts out the [TOC] section alone, up to the start of [REL]. Track 2 prints TotalINo 1 without
  // an Index line, since the count is raised but no index point is made up.
  EXPECT_EQ(rti.substr(toc, rel - toc), dos("[TOC]\n"
                                            "CatalogNo \n"
                                            "  Tno    1\n"
                                            "    ControlCode 196\n"
                                            "    BeginTime 00:00:00\n"
                                            "    TotalINo 1\n"
                                            "    Index 00:02:00\n"
                                            "    EndTime 00:06:15\n"
                                            "    Mode 1\n"
                                            "  EndTrack\n"
                                            "  Tno    2\n"
                                            "    ControlCode 196\n"
                                            "    BeginTime 00:06:16\n"
                                            "    TotalINo 1\n"
                                            "    EndTime 00:10:15\n"
                                            "    Mode 0\n"
                                            "  EndTrack\n"
                                            "LeadOut 00:10:16\n"));
  // The count is raised in the table too.
  EXPECT_EQ(b.t.toc.entries.at(1).indexCount, 1);
  EXPECT_TRUE(b.t.toc.entries.at(1).indexes.empty());
}

TEST(RtiFile, FoldTakesTheVolumeEntryIndexesAndRenumbersOnlySingleFiles) {
  Build b;
  const Track track = data_track(kTrackMode1, 0, 0);
  const File a = iso_file("A;1", 1);
  const File x = iso_file("X;1", 2);
  const File c = iso_file("C;1", 3);
  b.volume_area(kTrackMode1, 30);
  toc_track_begin(b.t, &track, kTrackNone, 30);
  toc_index(b.t, 30);
  rel_iso_file_begin(b.t, RelFileInfo{&a, 0, 0, 0}, 30);
  rel_iso_file_end(b.t, RelFileInfo{&a, 0, 0, 0}, 31);
  rel_extent_begin(b.t);
  // The extent file carries group number 3, which differs from the number it would get if the fold
  // counted it too.
  rel_iso_file_begin(b.t, RelFileInfo{&x, 3, 1, 0}, 31);
  rel_iso_file_end(b.t, RelFileInfo{&x, 3, 1, 0}, 32);
  rel_extent_end(b.t);
  rel_iso_file_begin(b.t, RelFileInfo{&c, 0, 0, 0}, 32);
  rel_iso_file_end(b.t, RelFileInfo{&c, 0, 0, 0}, 33);
  toc_track_end(b.t, &track, 316);

  // Called directly, without writing a file, so the checks below see the effect of the fold alone.
  fold_volume_entries(b.t);
  ASSERT_EQ(b.t.toc.entries.size(), 1u);
  EXPECT_EQ(b.t.toc.entries[0].beginLsn, 0);
  // The end stays that of track 1 (316 - 1) while the begin comes from the volume entry, so the
  // merged entry spans both.
  EXPECT_EQ(b.t.toc.entries[0].endLsn, 315);
  // The volume entry's index 0 replaces the track's own 30 and is not added to it.
  EXPECT_EQ(b.t.toc.entries[0].indexes, std::vector<std::int32_t>{0});
  EXPECT_EQ(b.t.toc.entries[0].indexCount, 1);
  ASSERT_EQ(b.t.rel.tracks.size(), 1u);
  const RelTrack& r = b.t.rel.tracks[0];
  EXPECT_EQ(r.trackNumber, 1);
  // One volume file plus the three of the track, the extent's file included.
  EXPECT_EQ(r.isoFileCount, 4);
  ASSERT_EQ(r.items.size(), 4u);
  EXPECT_EQ(r.items[0].files[0].localFileNo, 1);
  EXPECT_EQ(r.items[1].files[0].localFileNo, 2);
  // This 3 is the extent file's own number; the next single file also gets 3 because the count
  // skipped the extent.
  EXPECT_EQ(r.items[2].groups[0].files[0].localFileNo, 3);
  EXPECT_EQ(r.items[3].files[0].localFileNo, 3);
}

TEST(RtiFile, OwnNameIsLowerCasedAndAFileThatCannotBeCreatedIsReported) {
  // Only the file's own name is lower-cased: the directories keep their letters, so that a
  // folder spelt with capitals is found and named as it is on disk.
  const std::string dir = testutil::scratch_dir("Rti_Names");
  std::filesystem::create_directories(dir + "/Out Dir");
  {
    Build b;
    std::string name = dir + "/Out Dir/OUT.RTI";
    EXPECT_EQ(write_rti_file(b.con, name, kBanner, b.t), Status::kOk);
    // The caller's string is changed in place, and the capitals and the space in the directory
    // survive.
    EXPECT_EQ(name, dir + "/Out Dir/out.rti");
    EXPECT_EQ(testutil::read_file(dir + "/Out Dir/out.rti"),
              dos(std::string(kHeader) + "[TOC]\n[REL]\n"));
    EXPECT_EQ(b.console(), "");
  }
  {
    Build b;
    std::string name = dir + "/Missing/DISC.RTI";
    EXPECT_EQ(write_rti_file(b.con, name, kBanner, b.t), Status::kFailed);
    EXPECT_EQ(b.console(), "\n------: open error:file = " + dir + "/Missing/disc.rti\n");
    // The missing directory must not be created on the way to the failed open.
    EXPECT_FALSE(testutil::file_exists(dir + "/Missing"));
  }
}

TEST(RtiFile, WriteFailureIsReported) {
  // On Linux /dev/full can be opened, but writes to it fail for lack of space. The case is skipped
  // on hosts without it.
  if (!testutil::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Build b;
  std::string name = "/dev/full";
  // The text is short and may stay in the stream's buffer until the file is closed, so this also
  // covers an error that shows up only at closing.
  EXPECT_EQ(write_rti_file(b.con, name, kBanner, b.t), Status::kFailed);
  EXPECT_EQ(b.console(), "\n------: write error:file = /dev/full: No space left on device\n");
}

}  // namespace
}  // namespace kwb
