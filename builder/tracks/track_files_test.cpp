/*
 * Runs the track content writers against small source files made in a scratch directory and checks
 * what comes out. A test builds a directory tree or a CD-DA source list, calls write_track_files
 * or write_cdda_track_contents from a chosen LSN, and compares the returned next free LSN. It then
 * looks at the sector records, the recorded file locations and sizes, the TOC indexes, the console
 * text or the count of lost items. The track mode has to be set before a writer is made, because
 * sector counts and sizes depend on it.
 */
#include "tracks/track_files.h"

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

// A content writer that writes an image into a memory stream, in a scratch directory.
class ContentFixture : public ContentWriterTest {
 protected:
  void SetUp() override { dir_ = testutil::scratch_dir("content"); }

  // Writes each source's bytes to the scratch directory, lists them as sources of a new file and
  // appends that file to `dir`. The returned reference lets a test set offsets, lengths or extras
  // before the tree is written; the directory owns the file, so the reference must not outlive it.
  File& add_file(Directory& dir, const std::string& name,
                 const std::vector<std::pair<std::string, std::string>>& sources,
                 DataType form = kForm1, SourceType type = kSourceData) {
    auto file = std::make_unique<File>();
    file->isoName = name;
    file->serial = ++serial_;
    file->sourceKind = kContentSources;
    for (const auto& [fileName, bytes] : sources) {
      testutil::write_file(at(fileName), bytes);
      auto s = std::make_unique<FileSource>();
      s->name = at(fileName);
      s->dataType = form;
      s->sourceType = type;
      file->sources.push_back(std::move(s));
    }
    // Taken before the move, which leaves `file` null; the File object itself stays where it is on
    // the heap.
    File& f = *file;
    dir.contents.emplace_back(std::move(file));
    return f;
  }

  // `name` in the scratch directory, where the sources of a test lie.
  std::string at(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  std::uint16_t serial_ = 0;
};

// The expected size is not always the byte count. In a Mode 2 track 5000 Form 2 bytes fill two
// sectors of 2324 and leave 352, and each full sector counts as 2048, giving 4448. Sources of 100
// and 3000 bytes take 1 + 2 sectors in either mode, since each source starts a new sector, but the
// size is 3 x 2048 in Mode 2 and the plain sum 3100 in Mode 1. The subheader flag changes nothing
// in Mode 1: 4112 bytes still need three sectors.
TEST_F(ContentFixture, DataLengthsAndSectorCountsFollowTheTrackMode) {
  struct Case {
    std::uint8_t mode;
    DataType form;
    std::vector<std::size_t> sizes;
    std::uint32_t sectors;
    std::uint32_t isoSize;
    bool subHeader = false;  // the source carries an 8-byte subheader ahead of each block
  } cases[] = {
      {kTrackMode2, kForm2, {5000}, 3, 2 * 2048 + 352},
      {kTrackMode2, kForm2, {4648}, 2, 4096},
      {kTrackMode2, kForm1, {5000}, 3, 5000},
      {kTrackMode2, kForm1, {100, 3000}, 3, 3 * 2048},
      {kTrackMode1, kForm1, {100, 3000}, 3, 3100},
      {kTrackCdda, kForm1, {3000}, 2, 2 * 2048},
      // Blocks of 8 + 2048 and 8 + 2324 bytes: one sector each, the data without subheaders.
      {kTrackMode2, kForm1, {2 * 2056}, 2, 2 * 2048, true},
      {kTrackMode2, kForm2, {2 * 2332 + 100}, 3, 2 * 2048 + 92, true},
      {kTrackMode1, kForm1, {2 * 2056}, 3, 2 * 2056, true},
  };
  // Counts on across the cases, so that no source file name is used twice.
  int n = 0;
  for (const Case& c : cases) {
    sw_.context.trackMode = c.mode;
    Directory root;
    std::vector<std::pair<std::string, std::string>> sources;
    for (std::size_t size : c.sizes) {
      sources.emplace_back("s" + std::to_string(n++), std::string(size, 'x'));
    }
    File& f = add_file(root, "F.DAT;1", sources, c.form);
    for (auto& source : f.sources) source->subHeader = c.subHeader ? 1 : 0;
    // This writer only exposes the planned sector count; write_track_files makes its own for the
    // same file.
    std::unique_ptr<FileWriter> writer = make_file_writer(cw_, f);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->sectorCount, c.sectors) << int(c.mode);
    const std::int32_t end = write_track_files(cw_, &root, 100);
    EXPECT_EQ(end, 100 + static_cast<std::int32_t>(c.sectors));
    EXPECT_EQ(patches_.byName["F.DAT;1"].size, c.isoSize) << int(c.mode) << " " << c.sizes[0];
    EXPECT_EQ(patches_.byName["F.DAT;1"].lsn, 100);
  }
}

// Three full sectors of data are raised to ten. Byte 18 of a record is the submode: 16 bytes of
// sync and header, then file number and channel number come before it. The last data sector,
// number 2, has the end-of-file bit 0x80 on top of the data bit 0x08, and the seven padding
// sectors behind it have no bits set.
TEST_F(ContentFixture, MinLengthPadsBehindTheEofSector) {
  begin_track(kTrackMode2);
  Directory root;
  File& f = add_file(root, "A;1", {{"a.bin", std::string(3 * 2048, 'a')}});
  f.edit_extras().minLength = 10;
  EXPECT_EQ(write_track_files(cw_, &root, 0), 10);
  for (std::size_t i = 0; i < 10; ++i) {
    const std::string r = record(i);
    const std::uint8_t submode = static_cast<std::uint8_t>(r[18]);
    EXPECT_EQ(submode, i < 2 ? 0x08 : i == 2 ? 0x88 : 0x00) << i;
  }
}

// Writing starts at LSN 10. The first file asks for 30, so gap sectors fill 10 to 29 and it takes
// sector 30. The second asks for 5, which has passed: that is reported, yet the file is still
// written at the next free LSN, 31, and the walk ends at 32.
TEST_F(ContentFixture, RequestedStartsPadOrAreReported) {
  begin_track(kTrackMode1);
  Directory root;
  File& ahead = add_file(root, "AHEAD;1", {{"a.bin", "abc"}});
  ahead.edit_extras().beginTimeS = {TimeValue::kGiven, 30};
  File& passed = add_file(root, "PASSED;1", {{"b.bin", "def"}});
  passed.edit_extras().beginTimeS = {TimeValue::kGiven, 5};
  EXPECT_EQ(write_track_files(cw_, &root, 10), 32);
  EXPECT_EQ(patches_.byName["AHEAD;1"].lsn, 30);
  EXPECT_EQ(patches_.byName["PASSED;1"].lsn, 31);
  EXPECT_NE(console().find("\n------: Overlapped Sector, check Unitsize and Gapsize: "
                           "ISO file = PASSED;1 , set from LSN=31\n"),
            std::string::npos);
}

TEST_F(ContentFixture, OffsetAndLengthSelectTheBytesOfTheSource) {
  begin_track(kTrackMode1);
  std::string bytes(8000, '\0');
  // Neighbouring bytes differ and the pattern repeats only every 256 bytes, so reading from 0
  // instead of 1000 would show in the comparisons.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  Directory root;
  File& f = add_file(root, "PART;1", {{"src.bin", bytes}});
  f.sources[0]->offset = 1000;
  f.sources[0]->length = 3000;
  File& rest = add_file(root, "REST;1", {{"src2.bin", bytes}});
  rest.sources[0]->offset = 7000;
  // Two sectors for the 3000 selected bytes and one for the 1000 bytes left after offset 7000.
  EXPECT_EQ(write_track_files(cw_, &root, 0), 3);
  EXPECT_EQ(record(0).substr(16, 2048), bytes.substr(1000, 2048));
  // The second sector holds the last 952 bytes of the range, then zeros.
  EXPECT_EQ(record(1).substr(16, 2048), bytes.substr(3048, 952) + std::string(1096, '\0'));
  EXPECT_EQ(patches_.byName["PART;1"].size, 3000u);
  // Without a length the source gives the rest of its file from the offset.
  EXPECT_EQ(patches_.byName["REST;1"].size, 1000u);
  EXPECT_EQ(record(2).substr(16, 1000), bytes.substr(7000, 1000));
}

// With no usable source there is no writer, so the entry takes no sector and gets no location: the
// LSN stays 7.
TEST_F(ContentFixture, MissingAndEmptySourcesAreLeftOut) {
  begin_track(kTrackMode1);
  Directory root;
  File& f = add_file(root, "F;1", {{"empty.bin", ""}});
  auto missing = std::make_unique<FileSource>();
  missing->name = at("nothere.bin");
  f.sources.push_back(std::move(missing));
  EXPECT_EQ(write_track_files(cw_, &root, 7), 7);
  EXPECT_EQ(patches_.byName.count("F;1"), 0u);
  EXPECT_EQ(console(),
            "\nTrack 0\n\n------: open error:file <" + at("nothere.bin") + "> NOT exist\n");
  // The missing source is lost to the disc (the build will fail); the empty one is not.
  EXPECT_EQ(failures_.lostItems, 1);
}

// Each source fills ten sectors, so the indexes fall at LSN 0 and 10. For the first source,
// `subEmpty` keeps the subcode of sectors 0 to 2 zero, the five records A to E go to sectors 3 to
// 7, and from sector 8 the subcode file has run out, which is reported and filled with zeros.
TEST_F(ContentFixture, CddaSourcesGetAnIndexAndTheirSubcode) {
  sw_.context.trackMode = kTrackCdda;
  CddaTrack track;
  track.sourceKind = CddaTrack::kFileSources;
  // Opens the TOC entry that receives the indexes; write_cdda_track makes the same call before it
  // writes the contents.
  toc_cdda_track_begin(tocRel_, track, 0);
  std::string records;
  for (int i = 0; i < 5; ++i) records += std::string(kSubcodeBytes, static_cast<char>('A' + i));
  testutil::write_file(at("sub.bin"), records);
  for (const char* name : {"one.da", "two.da"}) {
    testutil::write_file(at(name), std::string(10 * 2352, name[0]));
    auto s = std::make_unique<FileSource>();
    s->name = at(name);
    s->sourceType = kSourceCdda;
    track.sources.push_back(std::move(s));
  }
  track.sources[0]->edit_extras().subEmpty = 3;
  track.sources[0]->edit_extras().subSource = at("sub.bin");
  EXPECT_EQ(write_cdda_track_contents(cw_, track, 1, 0), 20);
  const std::string img = image();
  ASSERT_EQ(img.size(), 20 * kCddaRecordBytes);
  auto subcode = [&](std::size_t n) { return img.substr(n * kCddaRecordBytes + 2352, 98); };
  for (std::size_t n = 0; n < 10; ++n) {
    const char expected = n < 3 ? '\0' : n < 8 ? static_cast<char>('A' + n - 3) : '\0';
    EXPECT_EQ(subcode(n), std::string(98, expected)) << n;
    EXPECT_EQ(img.substr(n * kCddaRecordBytes, 2352), std::string(2352, 'o'));
  }
  // Sector 15 belongs to the second source, which names no subcode file.
  EXPECT_EQ(subcode(15), std::string(98, '\0'));
  EXPECT_NE(console().find("\n------: read error:Short Sub Code file. Set NULL\n"),
            std::string::npos);
  ASSERT_EQ(tocRel_.toc.entries.size(), 1u);
  EXPECT_EQ(tocRel_.toc.entries[0].indexes, (std::vector<std::int32_t>{0, 10}));
}

// Without an image or an open subcode output, the subcode of each source goes to a numbered file
// of its own in the work directory. Both sources name the same two-record input, so both files
// must hold all of it.
TEST_F(ContentFixture, NoImageGivesEachCddaSourceASubcodeFile) {
  sw_.outputs.imageOut = nullptr;
  sw_.outputs.subcodeOut = nullptr;
  sw_.context.trackMode = kTrackCdda;
  // The trailing slash is needed here because `dir_` has none, while the files are expected
  // directly inside it.
  cw_.workDirectory = dir_ + "/";
  CddaTrack track;
  toc_cdda_track_begin(tocRel_, track, 0);
  testutil::write_file(at("sub.bin"), std::string(2 * kSubcodeBytes, 'S'));
  for (const char* name : {"a.da", "b.da"}) {
    testutil::write_file(at(name), std::string(2 * 2352, 'x'));
    auto s = std::make_unique<FileSource>();
    s->name = at(name);
    s->edit_extras().subSource = at("sub.bin");
    track.sources.push_back(std::move(s));
  }
  EXPECT_EQ(write_cdda_track_contents(cw_, track, 1, 0), 4);
  EXPECT_EQ(testutil::read_file(dir_ + "/kwb0000.qsb"), std::string(2 * kSubcodeBytes, 'S'));
  EXPECT_EQ(testutil::read_file(dir_ + "/kwb0001.qsb"), std::string(2 * kSubcodeBytes, 'S'));
  EXPECT_EQ(sw_.outputs.subcodeOut, nullptr);
}

TEST_F(ContentFixture, MpegVideoEndsAtItsEndCodeWithTheTrailer) {
  begin_track(kTrackMode2);
  std::string stream(5000, '\x55');
  // The explicit length matters: the literal starts with a zero byte, so without it the string
  // would be empty.
  stream.replace(3000, 4, std::string("\x00\x00\x01\xB7", 4));
  Directory root;
  File& f = add_file(root, "V.MPG;1", {{"v.mpg", stream}}, kForm2, kSourceMpegVideo);
  std::unique_ptr<FileWriter> writer = make_file_writer(cw_, f);
  ASSERT_TRUE(writer);
  // The data end behind the code (3004 bytes), then the 32-byte trailer.
  EXPECT_EQ(writer->cursors[0]->length, 3004u + 32u);
  // 3036 bytes need two sectors of 2324; the whole 5000-byte stream would need three.
  EXPECT_EQ(writer->sectorCount, 2u);
  EXPECT_EQ(write_track_files(cw_, &root, 0), 2);
  const std::string data = record(0).substr(24, 2324) + record(1).substr(24, 2324);
  EXPECT_EQ(data.substr(0, 3000), stream.substr(0, 3000));
  EXPECT_EQ(data.substr(3000, 4), std::string("\x00\x00\x01\xB7", 4));
  // Covers the 32-byte trailer and the unused rest of the second sector, 1644 bytes in all. None
  // of the source's 0x55 bytes behind the end code may appear here.
  EXPECT_EQ(data.substr(3004), std::string(2 * 2324 - 3004, '\0'));
}

// The 16416 added bytes are 16384 zeros and the 32-byte trailer. The zeros go in at byte 100,
// which moves the end code from 100 to 16484, and the source's bytes behind the code are dropped.
TEST_F(ContentFixture, MpegFlushPutsZerosBeforeTheEndCode) {
  begin_track(kTrackMode2);
  std::string stream(100, '\x11');
  stream += std::string("\x00\x00\x01\xB7", 4);
  stream += std::string(50, '\x22');  // never written
  Directory root;
  File& f = add_file(root, "V.MPG;1", {{"v.mpg", stream}}, kForm2, kSourceMpegVideo);
  f.sources[0]->mpegFlush = 1;
  std::unique_ptr<FileWriter> writer = make_file_writer(cw_, f);
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->cursors[0]->length, 104u + 16416u);
  const std::int32_t end = write_track_files(cw_, &root, 0);
  std::string data;
  // Joins the 2324 data bytes of each Form 2 record, skipping 16 bytes of sync and header and the
  // 8-byte subheader, so that offsets below count within the stream.
  for (std::int32_t i = 0; i < end; ++i) data += record(static_cast<std::size_t>(i)).substr(24, 2324);
  EXPECT_EQ(data.substr(0, 100), stream.substr(0, 100));
  EXPECT_EQ(data.substr(100, 16384), std::string(16384, '\0'));
  EXPECT_EQ(data.substr(16484, 4), std::string("\x00\x00\x01\xB7", 4));
  EXPECT_EQ(data.find('\x22'), std::string::npos);
}

TEST_F(ContentFixture, ProgressIsThrottled) {
  std::string lines;
  for (long done = 1; done <= 12000; ++done) print_progress(cw_, "BIG", done, 12000);
  const std::string text = console();
  // Lines 1 to 9, then one each time the count passed the last line by more than 10.
  EXPECT_EQ(text.rfind("\rBIG:(1/12000)\rBIG:(2/12000)", 0), 0u);
  // After 9 the next line is 20, because 19 is only 10 further on; 31 follows in the same way.
  EXPECT_NE(text.find("\rBIG:(9/12000)\rBIG:(20/12000)\rBIG:(31/12000)"), std::string::npos);
  EXPECT_EQ(text.find("\rBIG:(10/12000)"), std::string::npos);
}

}  // namespace
}  // namespace kwb
