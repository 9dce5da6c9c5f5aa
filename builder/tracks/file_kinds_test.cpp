#include "tracks/file_kinds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "content/content_testing.h"
#include "host/memory_file_system.h"
#include "testing/testutil.h"
#include "tracks/track_files.h"

namespace kwb {
namespace {

TEST(FileKinds, FollowTheContentOfTheFile) {
  struct Case {
    FileContent content;
    std::uint16_t sectorRate;
    const char* kind;
  } cases[] = {
      {kContentNone, 0, "plain"},
      {kContentSources, 0, "plain"},
      {kContentMultiplex, 0, "multiplexed"},
      {kContentChannels, 0, "channel-interleaved"},
      {kContentChannels, 75, "multiplexed"},
  };
  for (const Case& c : cases) {
    File f;
    f.sourceKind = c.content;
    f.edit_extras().sectorRate = c.sectorRate;
    const ContentKind* kind = file_kind_of(file_kinds(), f);
    ASSERT_NE(kind, nullptr);
    EXPECT_STREQ(kind->name, c.kind) << int(c.content) << " " << c.sectorRate;
  }
}

// A kind of this test: files with `Pack` set. Its contents write gap sectors with the file's
// marks and record every call they receive.
struct FakeContents final : FileContents {
  std::int32_t write(ContentWriter& cw, FileWriter& writer, std::int32_t lsn,
                     std::uint32_t limit) override {
    calls.push_back("write " + std::to_string(lsn) + " " + std::to_string(limit));
    const std::uint32_t n = limit == 0 ? writer.sectorCount - writer.written : limit;
    writer.written += n;
    return write_gap_sectors(cw, &writer, static_cast<std::int32_t>(n), lsn);
  }
  void finish(ContentWriter&, FileWriter&) override { calls.push_back("finish"); }
  void print_disposition(ContentWriter&, const FileWriter&) const override {
    calls.push_back("disposition");
  }
  mutable std::vector<std::string> calls;
};

bool takes_packed(const File& file) { return file.pack != 0; }

std::unique_ptr<FileWriter> make_fake_writer(ContentWriter&, const File& file, FilePlacement) {
  auto writer = std::make_unique<FileWriter>();
  writer->contents = std::make_unique<FakeContents>();
  set_file_record(*writer, file);
  writer->sectorCount = 3;
  writer->isoSize = 3 * 2048;
  return writer;
}

// A content writer over a Mode 2 track whose image goes to a memory stream.
class FileKindTest : public content_testing::ContentWriterTest {
 protected:
  void SetUp() override {
    begin_track(kTrackMode2);
    options_.silent = 1;
  }

  // "<file>:<channel>:<submode in hex>" of every record written.
  std::string headers() {
    const std::string img = image();
    std::string out;
    for (std::size_t at = 0; at + kSectorBytes <= img.size(); at += kSectorBytes) {
      char text[24];
      std::snprintf(text, sizeof text, "%s%d:%d:%02x", out.empty() ? "" : " ",
                    static_cast<std::uint8_t>(img[at + 16]),
                    static_cast<std::uint8_t>(img[at + 17]),
                    static_cast<std::uint8_t>(img[at + 18]));
      out += text;
    }
    return out;
  }
};

// A kind added as one row of a table is chosen for its files, made and written through the
// steps every file of a track takes, under the sticky subheader numbers.
TEST_F(FileKindTest, AKindOfATableIsWrittenThroughItsContents) {
  const ContentKind kinds[] = {{"fake", takes_packed, make_fake_writer}, file_kinds().back()};
  File file;
  file.isoName = "FAKE;1";
  file.fileNo = 4;
  file.pack = 1;
  file.edit_extras().beginTimeS = {TimeValue::kGiven, 12};
  file.edit_extras().trigger = {TimeValue::kGiven, 1};
  File plain;
  EXPECT_STREQ(file_kind_of(kinds, plain)->name, "plain");
  const ContentKind* kind = file_kind_of(kinds, file);
  ASSERT_NE(kind, nullptr);
  ASSERT_STREQ(kind->name, "fake");
  std::unique_ptr<FileWriter> writer = kind->make(cw_, file, FilePlacement::kTrack);
  ASSERT_TRUE(writer);
  const auto* fake = dynamic_cast<const FakeContents*>(writer->contents.get());
  ASSERT_NE(fake, nullptr);

  cw_.numbers.enter_file(9);  // a file before
  cw_.numbers.enter_channel(2);
  EXPECT_EQ(write_file_at(cw_, file, *writer, 10), 15);
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"write 12 0", "finish", "disposition"}));
  // The gap up to the requested start carries 0/0, the file its number; the number stays.
  EXPECT_EQ(headers(), "0:0:00 0:0:00 4:0:00 4:0:10 4:0:00");
  EXPECT_EQ(cw_.numbers.file(), 4);
  const RelIsoFile& rel = tocRel_.rel.tracks.back().items.back().files.back();
  EXPECT_EQ(rel.firstLsn, 12);
  EXPECT_EQ(rel.lastLsn, 14);
}

// A multiplexed file inside an extent is planned for its share of the sectors (unit 1, gap
// 1: half of them), and a stream that fits the whole rate but not the share is refused.
TEST_F(FileKindTest, AMultiplexedFileInAnExtentIsPlannedForItsShare) {
  struct Case {
    double bitRate;
    bool made;
  } cases[] = {{75 * 2324 * 8 / 2, true}, {75 * 2324 * 8 / 2 + 1, false}};
  MemoryFileSystem files;
  files.add("d.bin", std::string(10 * 2324, 'x'));
  cw_.files = &files;
  for (const Case& c : cases) {
    File file;
    file.isoName = "AV.MPG;1";
    file.fileNo = 3;
    file.sourceKind = kContentMultiplex;
    file.edit_extras().sectorRate = 75;
    file.edit_extras().multiplex = std::make_unique<MpegMultiplex>();
    auto stream = std::make_unique<MpegStream>();
    stream->name = "d.bin";
    stream->streamType = kStreamData;
    stream->dataType = kForm2;
    stream->bitRate = c.bitRate;
    file.edit_extras().multiplex->streams.push_back(std::move(stream));
    cw_.entryUnit = 1;
    cw_.entryGap = 1;
    conStream_.clear();
    std::unique_ptr<FileWriter> writer = make_writer_of_kind(cw_, file, FilePlacement::kExtent);
    EXPECT_EQ(writer != nullptr, c.made) << c.bitRate;
    EXPECT_EQ(conStream_.text().find("Total-rate Exceed cdrate.") != std::string::npos, !c.made)
        << conStream_.text();
    // The stream alone fills the share: no padding sector among its ten.
    if (writer) {
      EXPECT_EQ(writer->sectorCount, 10u);
    }
  }
}

}  // namespace
}  // namespace kwb
