// The disc map as headless Chromium renders it, against the RTI file of the same build: every
// file (the empty one too), each track's index points and control code in words, and a
// legend in which no two entries share a colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/oracle_tools.h"
#include "tests/disc_fixture.h"

namespace kwbtest {
namespace {

const char kScript[] =
    "Disc map.img\n"
    "  Session CDROM\n"
    "    LeadIn MODE1\n"
    "    EndLeadIn\n"
    "    Track MODE1\n"
    "      Volume ISO9660 map.tr0\n"
    "        PrimaryVolume 00:02:16\n"
    "        EndPrimaryVolume\n"
    "      EndVolume\n"
    "      File A.TXT\n"
    "        FileSource a.txt\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "      File EMPTY.DAT\n"
    "        FileSource empty.dat\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "    EndTrack\n"
    "    Track CDDA\n"
    "      Pause 150\n"
    "      Preemphasis TRUE\n"
    "      FileSource one.raw\n"
    "      EndFileSource\n"
    "    EndTrack\n"
    "    Track CDDA\n"
    "      Pause 150\n"
    "      Channels 4\n"
    "      Copy TRUE\n"
    "      FileSource two.raw\n"
    "      EndFileSource\n"
    "    EndTrack\n"
    "    LeadOut CDDA\n"
    "    EndLeadOut\n"
    "  EndSession\n"
    "EndDisc\n";

struct RtiTrack {
  int number = 0;
  int control = 0;
  std::vector<int> indexes;  // LSN
};

// The [TOC] tracks of an RTI file: "Tno", "ControlCode" and "Index mm:ss:ff" lines.
std::vector<RtiTrack> rti_tracks(const std::string& rti) {
  std::vector<RtiTrack> tracks;
  std::istringstream in(rti);
  std::string line;
  while (std::getline(in, line) && line.rfind("[REL]", 0) != 0) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "Tno") {
      tracks.emplace_back();
      words >> tracks.back().number;
    } else if (key == "ControlCode" && !tracks.empty()) {
      words >> tracks.back().control;
    } else if (key == "Index" && !tracks.empty()) {
      int m = 0, s = 0, f = 0;
      char c1 = 0, c2 = 0;
      words >> m >> c1 >> s >> c2 >> f;
      tracks.back().indexes.push_back((m * 60 + s) * 75 + f - 150);
    }
  }
  return tracks;
}

// The cells of the table row that begins with `first` in `page`.
std::vector<std::string> row_cells(const std::string& page, const std::string& first) {
  std::vector<std::string> cells;
  std::size_t at = page.find(first);
  if (at == std::string::npos) return cells;
  const std::size_t end = page.find("</tr>", at);
  at = page.rfind("<tr", at);
  while (true) {
    const std::size_t open = page.find("<td", at);
    if (open == std::string::npos || open > end) break;
    const std::size_t from = page.find('>', open) + 1;
    const std::size_t to = page.find("</td>", from);
    std::string cell = page.substr(from, to - from);
    std::string text;
    bool tag = false;
    for (char c : cell) {
      if (c == '<') tag = true;
      if (!tag) text += c;
      if (c == '>') tag = false;
    }
    cells.push_back(text);
    at = to;
  }
  return cells;
}

std::string control_words(int code) {
  std::string text = std::to_string(code) + ": ";
  if ((code & 4) != 0) {
    text += "data";
  } else {
    text += (code & 8) != 0 ? "audio, four channels" : "audio, two channels";
    text += (code & 1) != 0 ? ", pre-emphasis" : ", no pre-emphasis";
  }
  return text + ((code & 2) != 0 ? ", copy permitted" : ", copy prohibited");
}

TEST(DiscMapRti, RenderedPageAgreesWithTheRtiFile) {
  KWB_REQUIRE_TOOLS("chromium");
  Workspace ws("disc-map-rti");
  ws.put("a.txt", pattern(3000, 5));
  ws.put("empty.dat", "");
  ws.put("one.raw", std::string(300 * 2352, '\x01'));
  ws.put("two.raw", std::string(300 * 2352, '\x02'));
  ws.put("disc.scr", kScript);
  const auto built = ws.kwb({"disc", "/m", "/s"});
  ASSERT_EQ(built.exitCode, 0) << built.out;

  const auto dom = testutil::run_program(
      "/usr/bin/timeout",
      {"120", tool("chromium"), "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
       "--user-data-dir=" + ws.path("chromium-profile"), "--dump-dom",
       "file://" + ws.path("map.html")},
      ws.dir, {{"HOME", ws.dir}});
  ASSERT_EQ(dom.exitCode, 0) << dom.err;
  const std::string& page = dom.out;
  ASSERT_TRUE(contains(page, "<h3>Tracks</h3>")) << page.substr(0, 500);

  // Every track of the RTI file with its index points and its control code in words.
  const std::vector<RtiTrack> tracks = rti_tracks(ws.get("disc.rti"));
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(tracks[0].indexes, std::vector<int>{0});
  const char* swatch[] = {"t3", "t1", "t1"};
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const RtiTrack& t = tracks[i];
    SCOPED_TRACE(t.number);
    const std::vector<std::string> cells =
        row_cells(page, "<td><i class=\"sw " + std::string(swatch[i]) + "\"></i>" +
                            std::to_string(t.number) + "</td>");
    ASSERT_EQ(cells.size(), 9u);
    std::string indexes;
    for (int lsn : t.indexes) indexes += (indexes.empty() ? "" : ", ") + std::to_string(lsn);
    EXPECT_EQ(cells[7], indexes);
    EXPECT_EQ(cells[8], control_words(t.control));
  }
  EXPECT_EQ(tracks[1].control, 161);
  EXPECT_EQ(tracks[2].control, 128 + 8 + 2);

  // Every file: the RTI's and the empty one, which has no sectors.
  const std::vector<std::string> a = row_cells(page, "<td>/A.TXT;1</td>");
  ASSERT_EQ(a.size(), 10u);
  EXPECT_EQ(a[5], "3000");
  const std::vector<std::string> empty = row_cells(page, "<td>/EMPTY.DAT;1</td>");
  ASSERT_EQ(empty.size(), 10u);
  EXPECT_EQ(empty[1], "1");  // track
  EXPECT_EQ(empty[4], "0");  // sectors
  EXPECT_EQ(empty[5], "0");  // bytes

  // No two entries of a legend share a colour: each swatch class has a colour of its own.
  std::map<std::string, std::string> colour;
  const std::string style = ws.get("map.html");
  for (std::size_t at = style.find("{fill:"); at != std::string::npos;
       at = style.find("{fill:", at + 1)) {
    std::size_t start = style.rfind('}', at);
    start = start == std::string::npos ? 0 : start + 1;
    const std::string selectors = style.substr(start, at - start);
    const std::string value = style.substr(at + 6, style.find(';', at) - at - 6);
    std::istringstream names(selectors);
    std::string name;
    while (std::getline(names, name, ',')) {
      if (!name.empty() && name[0] == '.') colour[name.substr(1)] = value;
    }
  }
  std::size_t legends = 0;
  for (std::size_t at = page.find("<div class=\"legend\">"); at != std::string::npos;
       at = page.find("<div class=\"legend\">", at + 1)) {
    ++legends;
    const std::size_t end = page.find("</div>", at);
    std::set<std::string> seen;
    for (std::size_t sw = page.find("class=\"sw ", at); sw != std::string::npos && sw < end;
         sw = page.find("class=\"sw ", sw + 1)) {
      const std::string cls = page.substr(sw + 10, page.find('"', sw + 10) - sw - 10);
      ASSERT_EQ(colour.count(cls), 1u) << cls;
      EXPECT_TRUE(seen.insert(colour[cls]).second) << cls << " repeats " << colour[cls];
    }
  }
  EXPECT_GE(legends, 2u);
}

// Forty files of one sector each: the zoom band names every one of them, below the blocks
// where a name does not fit, and no name runs into the next one in its lane.
TEST(DiscMapRti, ZoomNamesEveryFileWithoutCrowding) {
  Workspace ws("disc-map-names");
  ws.put("a.txt", "one sector\n");
  std::string files;
  for (int i = 0; i < 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.DAT", i);
    files += std::string("      File ") + name + "\n        FileSource a.txt\n        EndFileSource\n"
             "      EndFile\n";
  }
  std::string script = kScript;
  script.insert(script.find("      File A.TXT\n"), files);
  ws.put("empty.dat", "");
  ws.put("one.raw", std::string(2352, '\x01'));
  ws.put("two.raw", std::string(2352, '\x02'));
  ws.put("disc.scr", script);
  ASSERT_EQ(ws.kwb({"disc", "/m", "/s"}).exitCode, 0);
  const std::string page = ws.get("map.html");
  const std::size_t zoom = page.find("<h3>Zoom on the volume structures");
  ASSERT_NE(zoom, std::string::npos);
  const std::string svg = page.substr(zoom, page.find("</svg>", zoom) - zoom);
  // The names row: <text x="X" y="Y">NAME</text>.
  std::map<int, std::vector<std::pair<double, std::string>>> lanes;
  std::set<std::string> named;
  for (std::size_t at = svg.find("<text x=\""); at != std::string::npos;
       at = svg.find("<text x=\"", at + 1)) {
    const double x = std::stod(svg.substr(at + 9));
    const std::size_t yAt = svg.find("y=\"", at) + 3;
    const int y = std::stoi(svg.substr(yAt));
    const std::size_t from = svg.find('>', at) + 1;
    const std::string text = svg.substr(from, svg.find("</text>", from) - from);
    if (text.size() == 9 && text[0] == 'F') {
      named.insert(text);
      lanes[y].emplace_back(x, text);
    }
  }
  EXPECT_EQ(named.size(), 40u);
  for (auto& [y, texts] : lanes) {
    std::sort(texts.begin(), texts.end());
    for (std::size_t i = 1; i < texts.size(); ++i) {
      // A name is about 6.2 units a character wide.
      EXPECT_GE(texts[i].first - texts[i - 1].first, 6.2 * 9) << texts[i - 1].second << " "
                                                              << texts[i].second;
    }
  }
}

}  // namespace
}  // namespace kwbtest
