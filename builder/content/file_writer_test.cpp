/*
 * Tests the file writer by writing sectors of a Mode 2 track to memory and reading them back. The
 * fixture opens the track, and make_file supplies a File record with its sources on disk. Tests
 * that write a file turn the record into a writer with make_file_writer, then compare subheader
 * bytes, counters, patched locations or console text. Sectors take their numbers from cw_.numbers,
 * set directly or through begin_file.
 */
#include "content/file_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "content/content_testing.h"
#include "testing/testutil.h"

namespace kwb {
namespace {

using content_testing::ContentWriterTest;

// A file writer over a Mode 2 track whose image goes to a memory stream; the sources lie in a
// scratch directory and are named by their full paths.
class FileWriterTest : public ContentWriterTest {
 protected:
  void SetUp() override {
    dir_ = testutil::scratch_dir("file_writer") + "/";
    begin_track(kTrackMode2);
  }
  // Byte 18 is the submode: the subheader starts at byte 16, behind 12 sync and 4 header bytes,
  // with the file and channel numbers first.
  std::uint8_t submode(std::size_t n) { return static_cast<std::uint8_t>(record(n)[18]); }

  // Source files are named by the first character of name and their index, so A.DAT;1 reads
  // A0.bin; names in one test must differ in that character or the later file overwrites the
  // earlier one's sources.
  File& make_file(const std::string& name, const std::vector<std::size_t>& sizes,
                  DataType form = kForm1) {
    files_.push_back(std::make_unique<File>());
    File& f = *files_.back();
    f.isoName = name;
    f.serial = static_cast<std::uint16_t>(files_.size());
    f.sourceKind = kContentSources;
    for (std::size_t size : sizes) {
      auto s = std::make_unique<FileSource>();
      s->name = dir_ + name.substr(0, 1) + std::to_string(f.sources.size()) + ".bin";
      testutil::write_file(s->name.str(), std::string(size, 'd'));
      s->dataType = form;
      f.sources.push_back(std::move(s));
    }
    return f;
  }

  std::string dir_;
  // Held by pointer because writers and the references returned by make_file keep addressing a
  // File while later calls grow the vector.
  std::vector<std::unique_ptr<File>> files_;
};

TEST_F(FileWriterTest, GapSubheadersCarryTheCurrentNumbersAndTheFileMarks) {
  cw_.numbers.enter_file(7);
  cw_.numbers.enter_channel(2);
  FileMarks marks;
  marks.triggerLsn = 500;
  marks.eorLsn = 502;
  FileMarks both;
  both.triggerLsn = 503;
  both.eorLsn = 503;
  struct Case {
    const FileMarks* marks;
    std::int32_t lsn;
    std::uint8_t submode;
  } cases[] = {{&marks, 499, 0x00}, {&marks, 500, 0x10}, {&marks, 502, 0x01},
               {&both, 503, 0x11},  {nullptr, 500, 0x00}};
  for (const Case& c : cases) {
    const XaSubheader s = gap_subheader(cw_.numbers, c.marks, c.lsn);
    EXPECT_EQ(s.fileNumber, 7);
    EXPECT_EQ(s.channelNumber, 2);
    EXPECT_EQ(s.submode, c.submode) << c.lsn;
    EXPECT_EQ(s.coding, 0);
  }
  const XaSubheader v = volume_subheader(cw_.numbers);
  EXPECT_EQ(v.fileNumber, 7);
  EXPECT_EQ(v.submode, kSubmodeData);
}

TEST_F(FileWriterTest, BeginFileDoesEveryStepOfAFileStart) {
  options_.printIso = 1;
  File& f = make_file("A.DAT;1", {100});
  f.fileNo = 9;
  // Counted from the file's start: begun at 40, the trigger lands on 42, while the EOR position,
  // not given, must stay kNoLsn.
  f.edit_extras().trigger = {TimeValue::kGiven, 2};
  std::unique_ptr<FileWriter> writer = make_file_writer(cw_, f);
  ASSERT_TRUE(writer);
  writer->isoSize = 100;
  begin_file(cw_, *writer, 40, FileBeginLine::kPlain);
  EXPECT_EQ(writer->startLsn, 40);
  EXPECT_EQ(writer->marks.triggerLsn, 42);
  EXPECT_EQ(writer->marks.eorLsn, kNoLsn);
  EXPECT_EQ(cw_.numbers.file(), 9);
  EXPECT_EQ(patches_.byName["A.DAT;1"].lsn, 40);
  EXPECT_EQ(patches_.byName["A.DAT;1"].size, 100u);
  ASSERT_EQ(tocRel_.rel.tracks.size(), 1u);
  EXPECT_EQ(tocRel_.rel.tracks[0].isoFileCount, 2);  // the volume structures and A.DAT

  File& g = make_file("B.DAT;1", {100});
  g.fileNo = 3;
  std::unique_ptr<FileWriter> interleaved = make_file_writer(cw_, g);
  ASSERT_TRUE(interleaved);
  begin_file(cw_, *interleaved, 41, FileBeginLine::kWithFileNumber);
  EXPECT_EQ(conStream_.text(),
            "\nTrack 0\n000040:ISO-file < A.DAT;1 > Begin\n"
            "\r000041:ISO-file < B.DAT;1 > Begin (File No.003)\n");
}

TEST_F(FileWriterTest, SectorLimitWritesOneUnitAtATime) {
  File& f = make_file("U.DAT;1", {2048 * 5});
  f.edit_extras().minLength = 7;
  std::unique_ptr<FileWriter> writer = make_file_writer(cw_, f);
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->sectorCount, 7u);
  begin_file(cw_, *writer, 0, FileBeginLine::kPlain);
  // Units of 2 sectors with 1 sector of something else between them.
  std::int32_t lsn = 0;
  std::vector<std::int32_t> unitStarts;
  // Seven sectors in units of two take four rounds, 2 + 2 + 2 + 1, and the gap after each unit
  // moves the starts to 0, 3, 6 and 9. The third unit holds the last data sector and the first
  // MinLength gap.
  while (writer->written < writer->sectorCount) {
    unitStarts.push_back(lsn);
    lsn = write_file_contents(cw_, *writer, lsn, 2);
    lsn = write_gap_sectors(cw_, nullptr, 1, lsn);
  }
  EXPECT_EQ(unitStarts, (std::vector<std::int32_t>{0, 3, 6, 9}));
  EXPECT_EQ(writer->written, 7u);
  // Data sectors, EOF on the fifth data sector, MinLength gaps, gaps between the units.
  const std::uint8_t want[] = {0x08, 0x08, 0x00, 0x08, 0x08, 0x00, 0x88, 0x00, 0x00, 0x00};
  for (std::size_t i = 0; i < sizeof want; ++i) EXPECT_EQ(submode(i), want[i]) << i;
  EXPECT_EQ(record(0)[16], 0);  // no FileNo given
  // The source ended with its last sector: no progress lines with a limit.
  EXPECT_EQ(writer->nextCursor, 1u);
  EXPECT_EQ(conStream_.text().find('('), std::string::npos);
}

TEST_F(FileWriterTest, ASourceSectorTakesTheSubheaderItIsGiven) {
  File& f = make_file("C.DAT;1", {2324 * 2}, kForm2);
  f.sources[0]->sourceType = kSourceAudio;
  f.sources[0]->codingInformation = 0x05;
  f.sources[0]->realtime = 1;
  std::unique_ptr<FileWriter> writer = make_file_writer(cw_, f);
  ASSERT_TRUE(writer);
  cw_.numbers.enter_file(4);
  cw_.numbers.enter_channel(1);
  SourceCursor* cursor = next_open_source(cw_, *writer, 0);
  ASSERT_NE(cursor, nullptr);
  // As the file writer makes it: the source's bits and the current numbers.
  cursor->used += write_source_sector(cw_, *writer, *cursor, 0);
  // 0x64 joins Real-time 0x40, Form 2 0x20 and Audio 0x04; EOF is absent because a second sector
  // follows.
  EXPECT_EQ(record(0).substr(16, 4), std::string("\x04\x01\x64\x05", 4));
  // As a caller gives it (the Form 2 bit is the writer's).
  const XaSubheader own{12, 3, kSubmodeAudio | kSubmodeEor, 0x7F};
  cursor->used += write_source_sector_with(cw_, *cursor, own, 1);
  // Audio 0x04 and EOR 0x01 gain Form 2 0x20, giving 0x25, and the four subheader bytes are stored
  // twice.
  EXPECT_EQ(record(1).substr(16, 8), std::string("\x0C\x03\x25\x7F\x0C\x03\x25\x7F", 8));
  // Both sectors were added to used, 2 × 2324 = 4648 bytes, the whole source, so this call drops
  // the cursor and the pointer must not be used afterwards.
  finish_source_if_done(cw_, *writer, *cursor, 1);
  EXPECT_EQ(writer->nextCursor, 1u);
  EXPECT_EQ(next_open_source(cw_, *writer, 2), nullptr);
}

}  // namespace
}  // namespace kwb
