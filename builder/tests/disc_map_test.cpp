// The disc map of a mixed disc built by the real program with /m: the page is well-formed
// (xmllint), names every file of the RTI file with its sectors, draws its bands to scale, and
// renders in headless Chromium to a picture that shows the track colours.
//
// The disc (ROMXA): a Mode 1 track with files in the root and in DOCS (one with MinLength);
// a Mode 2 track with a pregap and a post-gap holding Form 1, Form 2 and mixed files, an
// extent of two files, a channel-interleaved file of two channels and a file placed by
// BeginTimeS; a CD-DA track of two sources behind a pause; a CD-DA track with a
// directory behind a pause; a lead-out of 100 sectors. A second build adds a Mode 2 session.
#include <gtest/gtest.h>

#include <map>

#include "testing/oracle_tools.h"
#include "tests/disc_fixture.h"
#include "testing/page_check.h"

namespace kwbtest {
namespace {

using testutil::check_band_scale;
using testutil::decode_png;
using testutil::Element;
using testutil::Image;
using testutil::parse_xml;

const char kSession1[] =
    "  Session ROMXA\n"
    "    LeadIn MODE1\n"
    "    EndLeadIn\n"
    "    Track MODE1\n"
    "      Volume ISO9660 map1.tr0\n"
    "        PrimaryVolume 00:02:16\n"
    "          VolumeIdentifier \"MAP_1\"\n"
    "        EndPrimaryVolume\n"
    "      EndVolume\n"
    "      File README.TXT\n"
    "        FileSource readme.txt\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "      Directory DOCS\n"
    "        File GUIDE.DAT\n"
    "          FileSource guide.bin\n"
    "          EndFileSource\n"
    "        EndFile\n"
    "        File PADDED.DAT\n"
    "          MinLength 8\n"
    "          FileSource padded.bin\n"
    "          EndFileSource\n"
    "        EndFile\n"
    "      EndDirectory\n"
    "    EndTrack\n"
    "    Track MODE2\n"
    "      Pregap 150\n"
    "      PostGap 30\n"
    "      Directory XA\n"
    "        File FORM1.DAT\n"
    "          FileSource form1.bin\n"
    "          EndFileSource\n"
    "        EndFile\n"
    "        File FORM2.XA\n"
    "          FileSource form2.bin\n"
    "            DataType FORM2\n"
    "            SourceType AUDIO\n"
    "          EndFileSource\n"
    "        EndFile\n"
    "        File MIXED.DAT\n"
    "          FileSource mixa.bin\n"
    "          EndFileSource\n"
    "          FileSource mixb.bin\n"
    "            DataType FORM2\n"
    "            SourceType VIDEO\n"
    "          EndFileSource\n"
    "        EndFile\n"
    "        Extent\n"
    "          FileInterleave 1 1\n"
    "            File EA.DAT\n"
    "              FileSource ea.bin\n"
    "              EndFileSource\n"
    "            EndFile\n"
    "          EndFileInterleave\n"
    "          FileInterleave 1 1\n"
    "            File EB.XA\n"
    "              FileSource eb.bin\n"
    "                DataType FORM2\n"
    "                SourceType AUDIO\n"
    "              EndFileSource\n"
    "            EndFile\n"
    "          EndFileInterleave\n"
    "        EndExtent\n"
    "        File VOICES.XA\n"
    "          Channel 0\n"
    "            FileSource c0.bin\n"
    "              DataType FORM2\n"
    "              SourceType AUDIO\n"
    "              UnitSize 1\n"
    "              GapSize 1\n"
    "            EndFileSource\n"
    "          EndChannel\n"
    "          Channel 1\n"
    "            FileSource c1.bin\n"
    "              DataType FORM2\n"
    "              SourceType AUDIO\n"
    "              UnitSize 1\n"
    "              GapSize 1\n"
    "            EndFileSource\n"
    "          EndChannel\n"
    "        EndFile\n"
    "        File LATE.DAT\n"
    "          BeginTimeS 600\n"
    "          FileSource late.bin\n"
    "          EndFileSource\n"
    "        EndFile\n"
    "      EndDirectory\n"
    "    EndTrack\n"
    "    Track CDDA\n"
    "      Pause 150\n"
    "      FileSource song1.raw\n"
    "      EndFileSource\n"
    "      FileSource song2.raw\n"
    "      EndFileSource\n"
    "    EndTrack\n"
    "    Track CDDA\n"
    "      Pause 75\n"
    "      Directory AUDIO\n"
    "        File TRACK.DA\n"
    "          FileSource song3.raw\n"
    "          EndFileSource\n"
    "        EndFile\n"
    "      EndDirectory\n"
    "    EndTrack\n"
    "    LeadOut CDDA\n"
    "      Empty 100\n"
    "    EndLeadOut\n"
    "  EndSession\n";

const char kSession2[] =
    "  Session ROMXA\n"
    "    LeadIn MODE1\n"
    "    EndLeadIn\n"
    "    Track MODE2\n"
    "      Volume ISO9660 map2.tr0\n"
    "        PrimaryVolume 00:02:16\n"
    "          VolumeIdentifier \"MAP_2\"\n"
    "        EndPrimaryVolume\n"
    "      EndVolume\n"
    "      File NEXT.DAT\n"
    "        FileSource next.bin\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "    EndTrack\n"
    "    LeadOut MODE2\n"
    "      Empty 10\n"
    "    EndLeadOut\n"
    "  EndSession\n";

void put_sources(const Workspace& ws) {
  const std::pair<const char*, std::size_t> sources[] = {
      {"readme.txt", 300},      {"guide.bin", 9000},     {"padded.bin", 5000},
      {"form1.bin", 6000},      {"form2.bin", 23240},    {"mixa.bin", 2048},
      {"mixb.bin", 4648},       {"late.bin", 100},       {"song1.raw", 2352 * 40},
      {"song2.raw", 2352 * 25}, {"song3.raw", 2352 * 10}, {"next.bin", 4096},
      {"ea.bin", 2048 * 4},     {"eb.bin", 2324 * 4},     {"c0.bin", 2324 * 5},
      {"c1.bin", 2324 * 5}};
  std::uint32_t seed = 700;
  for (const auto& [name, size] : sources) ws.put(name, pattern(size, seed++));
}

// One ISO file of an RTI file's [REL] section, with the LSN ranges of its sources.
struct RtiFile {
  std::string isoName;
  std::vector<std::tuple<std::string, int, int>> sources;  // name, first, last LSN
};

// One track of the [TOC] section: its begin and end as LSNs.
struct RtiTrack {
  int number = 0;
  int begin = 0;
  int end = 0;
};

int rti_lsn(const std::string& msf) {
  return (std::stoi(msf.substr(0, 2)) * 60 + std::stoi(msf.substr(3, 2))) * 75 +
         std::stoi(msf.substr(6, 2)) - 150;
}

void read_rti(const std::string& text, std::vector<RtiTrack>& tracks, std::vector<RtiFile>& files) {
  bool rel = false;
  for (std::string line : lines(text)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    const std::string t = line.substr(start);
    auto value = [&](const std::string& key) {
      const std::size_t v = t.find_first_not_of(" \t", key.size());
      return v == std::string::npos ? std::string() : t.substr(v);
    };
    if (t == "[REL]") rel = true;
    if (!rel) {
      if (t.rfind("Tno", 0) == 0) tracks.push_back(RtiTrack{std::stoi(value("Tno")), 0, 0});
      if (t.rfind("BeginTime", 0) == 0) tracks.back().begin = rti_lsn(value("BeginTime"));
      if (t.rfind("EndTime", 0) == 0) tracks.back().end = rti_lsn(value("EndTime"));
      continue;
    }
    if (t.rfind("IsoFile", 0) == 0) files.push_back(RtiFile{value("IsoFile"), {}});
    if (t.rfind("DosFile", 0) == 0) files.back().sources.emplace_back(value("DosFile"), 0, 0);
    if (t.rfind("StLsn", 0) == 0) std::get<1>(files.back().sources.back()) = std::stoi(value("StLsn"));
    if (t.rfind("EndLsn", 0) == 0) std::get<2>(files.back().sources.back()) = std::stoi(value("EndLsn"));
  }
}

// The cells of a table row, as text.
std::vector<std::string> cells(const Element& row) {
  std::vector<std::string> out;
  for (const auto& c : row.children) {
    if (c->name == "td") out.push_back(c->all_text());
  }
  return out;
}

// Checks that every file of the RTI file appears in the map's section `section` with its
// sources and their LSN ranges, and that the tracks of its first band match the TOC.
void expect_rti_in_section(const Element& page, const std::string& section, const std::string& rti) {
  SCOPED_TRACE(section);
  std::vector<RtiTrack> tracks;
  std::vector<RtiFile> files;
  read_rti(rti, tracks, files);
  ASSERT_FALSE(files.empty());
  const Element* s = page.find("section", "id", section);
  ASSERT_NE(s, nullptr);
  std::vector<std::vector<std::string>> rows;
  for (const Element* table : s->find_all("table")) {
    if (table->attr("class") != "files") continue;
    for (const Element* tr : table->find_all("tr")) {
      if (!tr->attr("id").empty()) rows.push_back(cells(*tr));
    }
  }
  std::size_t listed = 0;
  for (const RtiFile& f : files) {
    if (f.isoName.find(".tr0") != std::string::npos) continue;  // the volume structures
    ++listed;
    // Path, track, first LSN, last LSN, sectors, bytes, mode, file no., channel, sources.
    const std::vector<std::string>* row = nullptr;
    for (const auto& r : rows) {
      ASSERT_EQ(r.size(), 10u);
      const bool audio = f.isoName == "ISODUMMY;0" && r[0].rfind("(audio of track", 0) == 0;
      const bool named = r[0].size() >= f.isoName.size() &&
                         r[0].compare(r[0].size() - f.isoName.size(), f.isoName.size(), f.isoName) == 0 &&
                         r[0][r[0].size() - f.isoName.size() - 1] == '/';
      if ((audio || named) && std::to_string(std::get<1>(f.sources.front())) == r[2]) row = &r;
    }
    ASSERT_NE(row, nullptr) << f.isoName;
    for (const auto& [name, first, last] : f.sources) {
      // A single source that fills the whole file is named without its range.
      const bool whole = f.sources.size() == 1 && std::to_string(first) == (*row)[2] &&
                         std::to_string(last) == (*row)[3];
      const std::string shown = whole ? name + ", " : name + " " + std::to_string(first) +
                                                          "\u2013" + std::to_string(last) + ", ";
      EXPECT_TRUE(contains((*row)[9], shown)) << f.isoName << ": " << (*row)[9];
      EXPECT_GE(std::stoi((*row)[3]), last) << f.isoName;
    }
    EXPECT_EQ(std::stoi((*row)[4]), std::stoi((*row)[3]) - std::stoi((*row)[2]) + 1);
  }
  EXPECT_EQ(rows.size(), listed);

  // The first band: every block is as wide as its sectors at the page's scale, and each
  // track block spans the track's sectors of the TOC.
  const std::vector<const Element*> svgs = s->find_all("svg");
  ASSERT_FALSE(svgs.empty());
  const Element& band = *svgs.front();
  std::string error;
  EXPECT_GT(check_band_scale(band, 90, error), 10) << error;
  const Element* trackRow = band.find("g", "data-row", "tracks");
  ASSERT_NE(trackRow, nullptr);
  for (const RtiTrack& t : tracks) {
    const std::string label = "Track " + std::to_string(t.number) + ":";
    const Element* found = nullptr;
    for (const Element* r : trackRow->find_all("rect")) {
      if (r->all_text().rfind(label, 0) == 0) found = r;
    }
    ASSERT_NE(found, nullptr) << label;
    const int first = std::stoi(found->attr("data-first"));
    const int count = std::stoi(found->attr("data-count"));
    EXPECT_EQ(first + count - 1, t.end) << label;
    // The RTI file lets track 1 begin with the session's pregap.
    if (t.number > 1) {
      EXPECT_EQ(first, t.begin) << label;
    }
  }
}

class DiscMapTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    one_ = new Workspace("disc-map-1");
    put_sources(*one_);
    one_->put("disc.scr", std::string("Disc mixed.img\n") + kSession1 + "EndDisc\n");
    run1_ = new testutil::RunResult(one_->kwb({"disc", "/m", "/n", "/s"}));
    two_ = new Workspace("disc-map-2");
    put_sources(*two_);
    two_->put("disc.scr", std::string("Disc mixed.img\n") + kSession1 + kSession2 + "EndDisc\n");
    run2_ = new testutil::RunResult(two_->kwb({"disc", "-M", "/n", "/s"}));
  }
  static void TearDownTestSuite() {
    delete one_;
    delete two_;
    delete run1_;
    delete run2_;
  }

  static std::unique_ptr<Element> page(const Workspace& ws) {
    std::string error;
    auto root = parse_xml(ws.get("mixed.html"), error);
    EXPECT_NE(root, nullptr) << error;
    return root;
  }

  static Workspace* one_;
  static Workspace* two_;
  static testutil::RunResult* run1_;
  static testutil::RunResult* run2_;
};

Workspace* DiscMapTest::one_ = nullptr;
Workspace* DiscMapTest::two_ = nullptr;
testutil::RunResult* DiscMapTest::run1_ = nullptr;
testutil::RunResult* DiscMapTest::run2_ = nullptr;

TEST_F(DiscMapTest, PageIsWrittenBesideTheImageOnlyWithM) {
  EXPECT_EQ(run1_->exitCode, 0) << run1_->out;
  EXPECT_EQ(run2_->exitCode, 0) << run2_->out;
  EXPECT_TRUE(one_->has("mixed.html"));
  Workspace plain("disc-map-none");
  put_sources(plain);
  plain.put("disc.scr", std::string("Disc mixed.img\n") + kSession1 + "EndDisc\n");
  const testutil::RunResult r = plain.kwb({"disc", "/n", "/s"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(plain.has("mixed.img"));
  EXPECT_FALSE(plain.has("mixed.html"));
  // The image is the same with and without the map: its sectors behind the volume structures
  // (LSN 0 to 23, whose dates are the time of each run) to the end.
  const std::size_t behind = (150 + 24) * std::size_t{2352};
  const std::string withMap = one_->get("mixed.img");
  const std::string without = plain.get("mixed.img");
  ASSERT_EQ(withMap.size(), without.size());
  EXPECT_TRUE(same_bytes(without.substr(behind), withMap.substr(behind)));
}

// Without a disc image the page is named after the RTI file and made from the events alone.
TEST_F(DiscMapTest, PreProcessRunPutsThePageBesideTheRtiFile) {
  Workspace ws("disc-map-p");
  put_sources(ws);
  ws.put("disc.scr", std::string("Disc mixed.img\n") + kSession1 + "EndDisc\n");
  const testutil::RunResult r = ws.kwb({"disc", "/p", "/m", "/s"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(ws.has("mixed.img"));
  EXPECT_FALSE(ws.has("mixed.html"));
  ASSERT_TRUE(ws.has("disc.html"));
  std::string error;
  const auto root = parse_xml(ws.get("disc.html"), error);
  ASSERT_NE(root, nullptr) << error;
  expect_rti_in_section(*root, "s1", ws.get("disc.rti"));
}

TEST_F(DiscMapTest, PageIsWellFormedAndSelfContained) {
  KWB_REQUIRE_TOOLS("xmllint");
  for (const Workspace* ws : {one_, two_}) {
    const testutil::RunResult x = run_tool("xmllint", {"--noout", "--nonet", "mixed.html"}, ws->dir);
    EXPECT_EQ(x.exitCode, 0) << x.err;
    EXPECT_EQ(x.err, "");
    const std::string text = ws->get("mixed.html");
    EXPECT_EQ(text.rfind("<!DOCTYPE html>", 0), 0u);
    // Nothing is fetched: no scripts, links, images or sources from elsewhere.
    for (const char* outside : {"<script", "<link", "<img", "<iframe", "src=", "url(http", "@import"}) {
      EXPECT_FALSE(contains(text, outside)) << outside;
    }
  }
}

TEST_F(DiscMapTest, EveryFileOfTheRtiAppearsWithItsSectors) {
  const auto p1 = page(*one_);
  ASSERT_NE(p1, nullptr);
  expect_rti_in_section(*p1, "s1", one_->get("disc.rti"));
  EXPECT_EQ(p1->find("section", "id", "s2"), nullptr);

  // Of two sessions the RTI file describes the last; the first is the same as alone.
  const auto p2 = page(*two_);
  ASSERT_NE(p2, nullptr);
  expect_rti_in_section(*p2, "s1", one_->get("disc.rti"));
  expect_rti_in_section(*p2, "s2", two_->get("disc.rti"));
}

TEST_F(DiscMapTest, GapsFillersAndStructuresAreNamed) {
  const auto p = page(*one_);
  ASSERT_NE(p, nullptr);
  const Element* s = p->find("section", "id", "s1");
  ASSERT_NE(s, nullptr);
  const Element& band = *s->find_all("svg").front();
  const Element* sectors = band.find("g", "data-row", "sectors");
  ASSERT_NE(sectors, nullptr);
  std::map<std::string, std::pair<int, int>> seen;  // first title word(s) -> first, count
  for (const Element* r : sectors->find_all("rect")) {
    const std::string title = r->all_text();
    seen[title.substr(0, title.find(':'))] = {std::stoi(r->attr("data-first")),
                                             std::stoi(r->attr("data-count"))};
  }
  // The Mode 2 track starts at 316 with its pregap of 150; its post-gap is the last 30.
  EXPECT_EQ(seen["track pregap"], std::make_pair(316, 150));
  EXPECT_EQ(seen["session pregap"], std::make_pair(-150, 150));
  EXPECT_EQ(seen["lead-out"].second, 100);
  EXPECT_EQ(seen["pause"].second, 75);  // the last pause drawn: of the second CD-DA track
  EXPECT_EQ(seen["post-gap"].second, 30);
  EXPECT_GT(seen.count("dummy sectors"), 0u);
  EXPECT_GT(seen.count("file filler"), 0u);  // PADDED.DAT's MinLength
  EXPECT_GT(seen.count("Mode 2 Form 2 data"), 0u);
  EXPECT_GT(seen.count("CD-DA audio"), 0u);
  const std::string text = s->all_text();
  for (const char* name : {"System area", "Volume descriptors", "Path table L", "Path table M",
                           "Directory /XA/", "Mode 2 Form 1 + Form 2"}) {
    EXPECT_TRUE(contains(text, name)) << name;
  }
}

// The extent and the channel-interleaved file each get a strip of their sectors, one cell a
// sector, that tells the file number or channel of each.
TEST_F(DiscMapTest, ExtentAndChannelsShowTheirSectorsOneByOne) {
  const auto p = page(*one_);
  ASSERT_NE(p, nullptr);
  std::vector<std::vector<std::string>> strips;  // the titles of each strip's cells
  for (const Element* svg : p->find_all("svg")) {
    if (svg->attr("class") != "band strip") continue;
    strips.emplace_back();
    for (const Element* cell : svg->find_all("rect")) {
      if (cell->attr("data-count") == "1") strips.back().push_back(cell->all_text());
    }
  }
  ASSERT_EQ(strips.size(), 2u);
  ASSERT_EQ(strips[0].size(), 8u);  // the extent: EA.DAT and EB.XA, a sector each in turn
  for (std::size_t i = 0; i < 8; ++i) {
    const std::string file = i % 2 == 0 ? "file 1, channel 0, submode 0x" : "file 2, channel 0, submode 0x";
    EXPECT_TRUE(contains(strips[0][i], file)) << strips[0][i];
    EXPECT_TRUE(contains(strips[0][i], i % 2 == 0 ? "/XA/EA.DAT;1" : "/XA/EB.XA;1")) << strips[0][i];
  }
  ASSERT_EQ(strips[1].size(), 10u);  // VOICES.XA: channels 0 and 1 in turn
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_TRUE(contains(strips[1][i], "channel " + std::to_string(i % 2) + ", submode 0x")) << strips[1][i];
    EXPECT_TRUE(contains(strips[1][i], i % 2 == 0 ? "c0.bin" : "c1.bin")) << strips[1][i];
  }
  const std::string text = p->all_text();
  EXPECT_TRUE(contains(text, "unit 1, gap 1 sectors"));
  EXPECT_TRUE(contains(text, "Channel-interleaved file /XA/VOICES.XA;1"));
}

// A multiplexed MPEG file: its strip shows which sectors carry video and which audio.
TEST(DiscMapMultiplex, StripShowsTheVideoAndAudioSectors) {
  KWB_REQUIRE_TOOLS("ffmpeg", "twolame");
  Workspace ws("disc-map-mpeg");
  ASSERT_TRUE(make_mpeg_streams(ws, 1));
  ws.put("first.bin", pattern(3000, 9));
  ws.put("disc.scr",
         "Disc mpg.img\n  Session ROMXA\n    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n"
         "      Volume ISO9660 mpg.tr0\n        PrimaryVolume 00:02:16\n"
         "        EndPrimaryVolume\n      EndVolume\n      File FIRST.DAT\n"
         "        FileSource first.bin\n        EndFileSource\n      EndFile\n    EndTrack\n"
         "    Track MODE2\n      File AV.MPG\n        SectorRate 75\n        FileNo 1\n"
         "        MpegMultiplex\n          MpegStream v.m1v VIDEO\n            BitRate 1150000.0\n"
         "          EndMpegStream\n          MpegStream a.mp2 AUDIO\n            BitRate 224000.0\n"
         "          EndMpegStream\n        EndMpegMultiplex\n      EndFile\n    EndTrack\n"
         "    LeadOut MODE2\n      Empty 10\n    EndLeadOut\n  EndSession\nEndDisc\n");
  const testutil::RunResult r = ws.kwb({"disc", "/m", "/n", "/s"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::string error;
  const auto root = parse_xml(ws.get("mpg.html"), error);
  ASSERT_NE(root, nullptr) << error;
  const Element* strip = nullptr;
  for (const Element* svg : root->find_all("svg")) {
    if (svg->attr("class") == "band strip") strip = svg;
  }
  ASSERT_NE(strip, nullptr);
  std::size_t video = 0, audio = 0, cells = 0;
  for (const Element* cell : strip->find_all("rect")) {
    if (cell->attr("data-count").empty()) continue;
    ++cells;
    const std::string title = cell->all_text();
    if (contains(title, "Video")) ++video;
    if (contains(title, "Audio")) ++audio;
  }
  EXPECT_GT(cells, 75u);  // a second of sectors at 75 a second, and more
  EXPECT_GT(video, audio);
  EXPECT_GT(audio, 0u);
  const std::string text = root->all_text();
  EXPECT_TRUE(contains(text, "Multiplexed file /AV.MPG;1")) << text;
  EXPECT_TRUE(contains(text, "streams v.m1v (video), a.mp2 (audio)"));
  EXPECT_TRUE(contains(text, ", video")) << "legend";
  EXPECT_TRUE(contains(text, ", audio")) << "legend";
}

TEST_F(DiscMapTest, ChromiumShowsTheTrackColours) {
  KWB_REQUIRE_TOOLS("chromium");
  const std::string chromium = tool("chromium");
  const testutil::RunResult r = testutil::run_program(
      "/usr/bin/timeout",
      {"120", chromium, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
       "--no-first-run", "--user-data-dir=" + one_->path("chromium-profile"),
       "--screenshot=" + one_->path("map.png"), "--window-size=1280,900",
       "file://" + one_->path("mixed.html")},
      one_->dir, {{"HOME", one_->dir}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Image image;
  std::string error;
  ASSERT_TRUE(decode_png(one_->get("map.png"), image, error)) << error;
  EXPECT_EQ(image.width, 1280u);
  EXPECT_EQ(image.height, 900u);
  // Track colours of the band: Mode 1, Mode 2 and CD-DA.
  for (std::uint32_t colour : {0x4878d0u, 0x13a59au, 0x956cb4u}) {
    EXPECT_GT(image.count(colour), 500u) << std::hex << colour;
  }
  EXPECT_LT(image.count(0xffffffu), std::size_t{image.width} * image.height * 9 / 10);
}

}  // namespace
}  // namespace kwbtest
