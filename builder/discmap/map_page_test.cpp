/*
 * Checks the disc map page by rendering small hand-built disc maps and reading the result back.
 * Helpers assemble a session, its files with their sources, and its sector runs; each test puts
 * these in a DiscMap, renders it to a string and parses that as XML. Assertions then go mostly to
 * the element tree, so they test text and data attributes rather than exact markup. The tree must
 * outlive the element pointers the tests collect from it. Two tests look at the cells of a zoom
 * strip, one at the merging of blocks in the band, one at escaping.
 */
#include "discmap/map_page.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/page_check.h"

namespace kwb {
namespace {

using testutil::Element;

// A session of one Mode 2 track of `sectors` sectors after 16 sectors of volume structures,
// its lead-out of 10 sectors.
MapSession mode2_session(std::int32_t sectors) {
  // LSNs count from 0, so the track ends at sectors - 1 and the lead-out starts at LSN sectors:
  // with 1000, the track is 0..999 and the lead-out 1000..1009.
  MapSession s;
  s.discType = kDiscRomxa;
  s.volumeEnd = 16;
  s.tracks.push_back(MapTrack{1, kTrackMode2, 0, sectors - 1, 0, 0, 0, {16}, 196});
  s.structures.push_back(MapStructure{MapStructureKind::kSystemArea, "System area", 0, 16});
  s.leadOutLsn = sectors;
  s.leadOutCount = 10;
  s.leadOutType = kTrackMode2;
  return s;
}

// Adds one sector, lengthening the last run when the sector follows it directly and has the same
// subheader values. Only the last run is looked at, so callers must add sectors in ascending order
// to get merged runs.
void add_run(MapSession& s, std::int32_t lsn, std::uint8_t file, std::uint8_t channel,
             std::uint8_t submode) {
  if (!s.runs.empty()) {
    MapSectorRun& last = s.runs.back();
    if (last.firstLsn + last.count == lsn && last.fileNumber == file &&
        last.channelNumber == channel && last.submode == submode) {
      ++last.count;
      return;
    }
  }
  s.runs.push_back(MapSectorRun{lsn, 1, kTrackMode2, file, channel, submode});
}

// Both bounds are inclusive, so 100..138 is 39 sectors, counted at 2048 bytes each. Sharing and
// sources keep their defaults until a test sets them.
MapFile file(const std::string& path, std::int32_t first, std::int32_t last) {
  MapFile f;
  f.path = path;
  f.firstLsn = first;
  f.lastLsn = last;
  f.bytes = std::int64_t{last - first + 1} * 2048;
  f.trackMode = kTrackMode2;
  f.trackNumber = 1;
  f.forms = 2;
  return f;
}

// Bounds are inclusive here too, but the length counts 2324 bytes a sector, the Form 2 payload:
// 20..29 gives 23240. Submode 0x64 is Real-time (0x40), Form 2 (0x20) and Audio (0x04).
MapSource source(const std::string& name, std::int32_t first, std::int32_t last,
                 std::uint8_t fileNumber, std::uint8_t channel) {
  MapSource s;
  s.name = name;
  s.firstLsn = first;
  s.lastLsn = last;
  s.length = std::int64_t{last - first + 1} * 2324;
  s.form = kForm2;
  s.fileNumber = fileNumber;
  s.channelNumber = channel;
  s.submode = 0x64;
  return s;
}

// The page is appended to the string, so it must come in empty to parse as one document. ASSERT
// macros need a void function, hence the EXPECT here and the null check in each caller.
std::unique_ptr<Element> render(const DiscMap& map, std::string& page) {
  render_map_page(map, page);
  std::string error;
  auto root = testutil::parse_xml(page, error);
  EXPECT_NE(root, nullptr) << error;
  return root;
}

// The cells of the page's one zoom strip (none when it has no strip or several).
std::vector<const Element*> only_strip_cells(const Element& root) {
  std::vector<const Element*> strips;
  for (const Element* svg : root.find_all("svg")) {
    if (svg->attr("class") == "band strip") strips.push_back(svg);
  }
  EXPECT_EQ(strips.size(), 1u);
  std::vector<const Element*> cells;
  if (strips.size() != 1) return cells;
  // Rects without data-count are not cells and are left out.
  for (const Element* r : strips.front()->find_all("rect")) {
    if (!r->attr("data-count").empty()) cells.push_back(r);
  }
  return cells;
}

// An extent of two files sharing sectors 100..139 one by one, every fourth sector a gap.
TEST(MapPage, ExtentStripHasACellPerSectorWithItsSubheader) {
  DiscMap map;
  MapSession s = mode2_session(1000);
  for (std::int32_t lsn = 100; lsn < 140; ++lsn) {
    const bool gap = lsn % 4 == 3;
    add_run(s, lsn, static_cast<std::uint8_t>(gap ? 0 : 1 + lsn % 2), 0,
            static_cast<std::uint8_t>(gap ? 0x00 : 0x08));
  }
  MapFile a = file("/XA/A.DAT;1", 100, 138);
  a.sources.push_back(source("a.bin", 100, 138, 1, 0));
  MapFile b = file("/XA/B.DAT;1", 101, 139);
  b.sources.push_back(source("b.bin", 101, 139, 2, 0));
  // The flags must be set before the files are copied into the session below. The extent number 0
  // matches the position of the extent in s.extents, as {0, 1} there matches the order of a and b
  // in s.files.
  for (MapFile* f : {&a, &b}) {
    f->sharing = MapSharing::kExtent;
    f->extent = 0;
  }
  s.files = {a, b};
  s.extents.push_back(MapExtent{100, 139, {0, 1}, 1, 1});
  map.sessions.push_back(s);

  std::string page;
  const auto root = render(map, page);
  ASSERT_NE(root, nullptr);
  const auto cells = only_strip_cells(*root);
  // 40 sectors are fewer than kMapStripCells, so no grouping takes place.
  ASSERT_EQ(cells.size(), 40u);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(cells[i]->attr("data-first"), std::to_string(100 + i));
    EXPECT_EQ(cells[i]->attr("data-count"), "1");
  }
  // LSN 100 plus 150 is 250 frames; at 75 frames a second that is 3 seconds and 25 frames.
  EXPECT_EQ(cells[0]->all_text(),
            "LSN 100 (00:03:25): file 1, channel 0, submode 0x08 (Data) \u2014 /XA/A.DAT;1");
  EXPECT_EQ(cells[1]->all_text(),
            "LSN 101 (00:03:26): file 2, channel 0, submode 0x08 (Data) \u2014 /XA/B.DAT;1");
  EXPECT_EQ(cells[3]->all_text(),
            "LSN 103 (00:03:28): file 0, channel 0, submode 0x00 (empty sector)");
  EXPECT_TRUE(cells[3]->attr("class").find("gap") != std::string::npos);
  EXPECT_NE(cells[0]->attr("class"), cells[1]->attr("class"));  // one colour per file number
  const std::string text = root->all_text();
  EXPECT_NE(text.find("file number 1: /XA/A.DAT;1"), std::string::npos);
  EXPECT_NE(text.find("unit 1, gap 1 sectors"), std::string::npos);
}

// A channel-interleaved file of 6000 sectors over four channels: cells of 10 sectors.
TEST(MapPage, ChannelStripGroupsSectorsWhereThereAreTooMany) {
  DiscMap map;
  MapSession s = mode2_session(8000);
  MapFile f = file("/SPEECH.XA;1", 1000, 6999);
  f.sharing = MapSharing::kChannels;
  for (std::uint8_t c = 0; c < 4; ++c) {
    // The four source ranges overlap almost entirely, so a sector's LSN alone does not tell its
    // source; the channel has to.
    f.sources.push_back(source("voice" + std::to_string(c) + ".xa", 1000 + c, 6996 + c, 0, c));
    f.sources.back().unitSize = 10;
    f.sources.back().gapSize = 30;
  }
  for (std::int32_t lsn = 1000; lsn < 7000; ++lsn) {
    // The channel changes every 10 sectors: 1000 / 10 % 4 is 0 and 1010 / 10 % 4 is 1. With 6000
    // sectors in 600 cells, each cell covers exactly one such unit and has a single subheader to
    // show.
    add_run(s, lsn, 0, static_cast<std::uint8_t>(lsn / 10 % 4), 0x64);
  }
  s.files = {f};
  map.sessions.push_back(s);

  std::string page;
  const auto root = render(map, page);
  ASSERT_NE(root, nullptr);
  const auto cells = only_strip_cells(*root);
  ASSERT_EQ(cells.size(), static_cast<std::size_t>(kMapStripCells));
  EXPECT_EQ(cells[0]->attr("data-count"), "10");
  EXPECT_EQ(cells[0]->all_text(),
            "LSN 1000\u20131009 (00:15:25): file 0, channel 0, submode 0x64 (Real-time, Form 2, "
            "Audio) \u2014 voice0.xa (unit 10, gap 30)");
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(cells[1]->all_text().rfind("LSN 1010\u20131019 (00:15:35): file 0, channel 1", 0), 0u);
  const std::string text = root->all_text();
  EXPECT_NE(text.find("channel 3: voice3.xa (unit 10, gap 30)"), std::string::npos);
  EXPECT_NE(text.find("1 cell:10 sectors"), std::string::npos);
  EXPECT_NE(text.find("Channel-interleaved file /SPEECH.XA;1"), std::string::npos);
}

// 20,000 files of one sector each in a track of 300,000: the band merges what is narrower
// than a unit, the table lists every file.
TEST(MapPage, SmallBlocksMergeIntoRunsAndTheTableStaysComplete) {
  DiscMap map;
  MapSession s = mode2_session(300000);
  // Files start 15 sectors apart, while one unit of the band covers more than 250 sectors, so many
  // files fall within each unit.
  for (std::int32_t i = 0; i < 20000; ++i) {
    const std::int32_t lsn = 16 + i * 15;
    MapFile f = file("/D/F" + std::to_string(i) + ".DAT;1", lsn, lsn);
    f.sources.push_back(source("f.bin", lsn, lsn, 0, 0));
    f.sources.back().form = kForm1;
    s.files.push_back(f);
  }
  map.sessions.push_back(s);

  std::string page;
  const auto root = render(map, page);
  ASSERT_NE(root, nullptr);
  const Element* section = root->find("section", "id", "s1");
  ASSERT_NE(section, nullptr);
  // The vector is a temporary, but the element belongs to the tree under root, so the reference
  // stays valid.
  const Element& band = *section->find_all("svg").front();
  const Element* files = band.find("g", "data-row", "files");
  ASSERT_NE(files, nullptr);
  std::string error;
  EXPECT_GT(testutil::check_band_scale(band, kMapBandLeft, error), 0) << error;
  std::vector<std::pair<std::int64_t, std::int64_t>> blocks;  // first, last LSN
  for (const Element* r : files->find_all("rect")) {
    const std::int64_t first = std::stoll(r->attr("data-first"));
    const std::int64_t count = std::stoll(r->attr("data-count"));
    if (!blocks.empty()) {
      EXPECT_GT(first, blocks.back().second);  // runs do not overlap
    }
    blocks.emplace_back(first, first + count - 1);
  }
  // The upper bound fails if files are drawn one by one, the lower one if they collapse into a few
  // long blocks.
  EXPECT_LE(blocks.size(), 1200u);
  EXPECT_GE(blocks.size(), 900u);
  // Every file lies in a drawn block.
  std::size_t b = 0;
  // Files and blocks both ascend, so b only moves forward, past blocks that end before the file.
  // The file must then not start before the block found.
  for (std::int64_t i = 0; i < 20000; ++i) {
    const std::int64_t lsn = 16 + i * 15;
    while (b < blocks.size() && blocks[b].second < lsn) ++b;
    ASSERT_LT(b, blocks.size());
    EXPECT_GE(lsn, blocks[b].first) << lsn;
  }
  std::size_t rows = 0;
  // Only rows with an id are counted, which leaves the file rows.
  for (const Element* tr : section->find_all("tr")) {
    if (!tr->attr("id").empty()) ++rows;
  }
  EXPECT_EQ(rows, 20000u);
  EXPECT_NE(page.find("<td>/D/F19999.DAT;1</td>"), std::string::npos);
}

TEST(MapPage, NamesAreEscaped) {
  DiscMap map;
  map.imageName = "out/<disc>&\"1\".img";
  MapSession s = mode2_session(400);
  MapFile f = file("/A&B/<X>\"Q\".DAT;1", 20, 29);
  f.sources.push_back(source("src\\a&b.bin", 20, 29, 0, 0));
  s.files = {f};
  map.sessions.push_back(s);
  std::string page;
  const auto root = render(map, page);
  ASSERT_NE(root, nullptr);
  // Parsing turns the entities back into characters, so the names must reappear here exactly as
  // given, while the raw page must not contain <X> as a tag.
  const std::string text = root->all_text();
  EXPECT_NE(text.find("/A&B/<X>\"Q\".DAT;1"), std::string::npos);
  EXPECT_NE(text.find("Disc map of out/<disc>&\"1\".img"), std::string::npos);
  EXPECT_NE(text.find("src\\a&b.bin, 23240"), std::string::npos);
  EXPECT_EQ(page.find("<X>"), std::string::npos);
}

}  // namespace
}  // namespace kwb
