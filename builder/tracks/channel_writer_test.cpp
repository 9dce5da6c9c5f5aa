#include "tracks/channel_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "content/content_testing.h"
#include "testing/testutil.h"
#include "tracks/file_kinds.h"

namespace kwb {
namespace {

// A channel writer over a Mode 2 track whose image goes to a memory stream; the sources lie
// in a scratch directory.
class ChannelWriterTest : public content_testing::ContentWriterTest {
 protected:
  void SetUp() override {
    dir_ = testutil::scratch_dir("channel_writer") + "/";
    begin_track(kTrackMode2);
    file_.isoName = "CH.XA;1";
    file_.serial = 1;
    file_.fileNo = 5;
    file_.sourceKind = kContentChannels;
  }

  // Adds a channel with one source of `bytes` bytes, unit 1 and gap `gap`.
  Channel& add_channel(std::uint8_t number, std::size_t bytes, std::uint16_t gap,
                       DataType form = kForm1) {
    // The channel is held by pointer, so the reference returned stays valid when more channels are
    // added.
    file_.edit_extras().channels.push_back(std::make_unique<Channel>());
    Channel& c = *file_.edit_extras().channels.back();
    c.number = number;
    c.sourceKind = kContentSources;
    auto s = std::make_unique<FileSource>();
    // The number gives both the file name and the fill byte, so channels of one test need
    // different numbers, or the second would overwrite the first one's source.
    s->name = dir_ + "c" + std::to_string(number) + ".bin";
    testutil::write_file(s->name.str(), std::string(bytes, static_cast<char>('a' + number)));
    s->edit_extras().gapSize = gap;
    s->dataType = form;
    c.sources.push_back(std::move(s));
    return c;
  }

  // Writes the whole file from LSN 100 after its begin.
  std::int32_t write_all(FileWriter& writer) {
    begin_file(cw_, writer, 100, FileBeginLine::kPlain);
    return writer.contents->write(cw_, writer, 100, 0);
  }

  // "<channel>:<submode in hex>" of every record written.
  std::string headers() {
    const std::string img = image_.text();
    std::string out;
    for (std::size_t at = 0; at + kSectorBytes <= img.size(); at += kSectorBytes) {
      char text[16];
      std::snprintf(text, sizeof text, "%s%d:%02x", out.empty() ? "" : " ",
                    static_cast<std::uint8_t>(img[at + 17]), static_cast<std::uint8_t>(img[at + 18]));
      out += text;
    }
    return out;
  }

  std::string dir_;
  File file_;
};

TEST_F(ChannelWriterTest, SectorsCarryTheirChannelTheirSourcesFormAndOneEndOfFile) {
  add_channel(3, 2 * 2048, 1);
  add_channel(9, 2324 + 1, 1, kForm2);
  std::unique_ptr<FileWriter> writer = make_writer_of_kind(cw_, file_, FilePlacement::kTrack);
  ASSERT_TRUE(writer);
  EXPECT_STREQ(file_kind_of(file_kinds(), file_)->name, "channel-interleaved");
  EXPECT_EQ(writer->sectorCount, 4u);
  EXPECT_EQ(writer->isoSize, 4u * 2048u);
  EXPECT_EQ(write_all(*writer), 104);
  // Form 1 data 0x08, Form 2 data 0x28; EOF on the last sector only.
  EXPECT_EQ(headers(), "3:08 9:28 3:08 9:a8");
  EXPECT_EQ(static_cast<std::uint8_t>(record(0)[16]), 5);  // the file's number
  EXPECT_EQ(record(1).substr(24, 4), "jjjj");
  EXPECT_EQ(cw_.numbers.channel(), 0);
  // Each source is its own REL record, with its channel index.
  const RelIsoFile& rel = tocRel_.rel.tracks.back().items.back().files.back();
  ASSERT_EQ(rel.sources.size(), 2u);
  EXPECT_EQ(rel.sources[0].channel, 1);
  EXPECT_EQ(rel.sources[0].startLsn, 100);
  EXPECT_EQ(rel.sources[0].endLsn, 102);
  EXPECT_EQ(rel.sources[1].channel, 2);
  EXPECT_EQ(rel.sources[1].smci[1], 9);
  EXPECT_EQ(rel.sources[1].endLsn, 103);
}

TEST_F(ChannelWriterTest, MinLengthAddsFillerSectors) {
  add_channel(1, 2048, 0);
  file_.edit_extras().minLength = 3;
  std::unique_ptr<FileWriter> writer = make_writer_of_kind(cw_, file_, FilePlacement::kTrack);
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->sectorCount, 3u);
  EXPECT_EQ(write_all(*writer), 103);
  EXPECT_EQ(headers(), "1:88 0:00 0:00");
}

TEST_F(ChannelWriterTest, SourceThatCannotBeOpenedBecomesFillerAndTheRestIsWritten) {
  add_channel(1, 2 * 2048, 1);
  Channel& gone = add_channel(2, 2 * 2048, 1);
  std::unique_ptr<FileWriter> writer = make_writer_of_kind(cw_, file_, FilePlacement::kTrack);
  ASSERT_TRUE(writer);
  std::remove(gone.sources[0]->name.c_str());
  options_.printChannel = 1;
  conStream_.clear();
  EXPECT_EQ(write_all(*writer), 104);
  // The last owned sector was the missing source's: the file is left without an EOF mark.
  EXPECT_EQ(headers(), "1:08 0:00 1:08 0:00");
  EXPECT_EQ(failures_.lostItems, 1);
  const std::string text = conStream_.text();
  EXPECT_NE(text.find("------: open error:Chenel Interleaved file=" + gone.sources[0]->name +
                      "...\n"),
            std::string::npos)
      << text;
  conStream_.clear();
  writer->contents->print_disposition(cw_, *writer);
  EXPECT_EQ(conStream_.text(),
            "------: Disposition pattern for Channel Interleave \n0000]001:GAP:001:GAP:\n");
}

// A multiplex channel is one unbroken run of its planned length, every sector with its
// channel number (padding sectors too); an untimed channel after it begins behind that run,
// and the end of file is the file's last sector, not the multiplex's.
TEST_F(ChannelWriterTest, MultiplexChannelKeepsItsRunAndTheChannelRuleOfEndOfFile) {
  file_.edit_extras().channels.push_back(std::make_unique<Channel>());
  Channel& m = *file_.edit_extras().channels.back();
  m.number = 2;
  m.sourceKind = kContentMultiplex;
  m.multiplex = std::make_unique<MpegMultiplex>();
  auto stream = std::make_unique<MpegStream>();
  stream->name = dir_ + "m.bin";
  stream->streamType = kStreamData;
  stream->dataType = kForm2;
  // Half the sector rate: a padding sector after each data sector.
  stream->bitRate = 75 * 2324 * 8 / 2;
  testutil::write_file(stream->name, std::string(2 * 2324, 'm'));
  m.multiplex->streams.push_back(std::move(stream));
  add_channel(1, 2048, 0);
  options_.silent = 1;
  std::unique_ptr<FileWriter> writer = make_writer_of_kind(cw_, file_, FilePlacement::kTrack);
  ASSERT_TRUE(writer);
  EXPECT_EQ(failures_.lostItems, 0);
  EXPECT_EQ(write_all(*writer), 104);
  EXPECT_EQ(headers(), "2:28 2:60 2:29 1:88");
  EXPECT_EQ(static_cast<std::uint8_t>(image_.text()[kSectorBytes + 16]), 5);  // padding: file 5
  EXPECT_EQ(image_.text().substr(24, 2324), std::string(2324, 'm'));
}

TEST_F(ChannelWriterTest, FailedPlacementLeavesTheFileOut) {
  Channel& c = add_channel(1, 2048, 0);
  c.reallocation = 1;
  c.sources[0]->edit_extras().endTimeFRelative = 255;
  EXPECT_FALSE(make_writer_of_kind(cw_, file_, FilePlacement::kTrack));
  EXPECT_EQ(failures_.lostItems, 1);
}

TEST_F(ChannelWriterTest, SourceLinesAndProgressAfterEachUnit) {
  add_channel(1, 2 * 2048, 0);
  std::unique_ptr<FileWriter> writer = make_writer_of_kind(cw_, file_, FilePlacement::kTrack);
  ASSERT_TRUE(writer);
  options_.printDosFile = 1;
  conStream_.clear();
  write_all(*writer);
  EXPECT_EQ(conStream_.text(), "\r000100:source dos-file " + dir_ +
                                   "c1.bin \n\rCH.XA;1:(1/2)\rCH.XA;1:(2/2)");
}

}  // namespace
}  // namespace kwb
