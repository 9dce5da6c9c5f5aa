// The console as a user meets it: on a terminal and in a log file, with a script saved with
// a byte order mark, an image folder that does not exist, the subcode side files of a run
// without an image, and a build that loses content after an earlier one succeeded.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/disc_fixture.h"

namespace kwbtest {
namespace {

// A disc of one Mode 1 track holding A.TXT (from `source`), its image named `image`.
std::string data_disc(const std::string& image, const std::string& source) {
  return "Disc " + image +
         "\n"
         "  Session CDROM\n"
         "    LeadIn MODE1\n"
         "    EndLeadIn\n"
         "    Track MODE1\n"
         "      Volume ISO9660 disc.tr0\n"
         "        PrimaryVolume 00:02:16\n"
         "          VolumeCreationDate 22/12/2026 10:00:00:00:0\n"
         "        EndPrimaryVolume\n"
         "      EndVolume\n"
         "      File A.TXT\n"
         "        RecordingDate 22/12/2026 10:00:00:00:0\n"
         "        FileSource " +
         source +
         "\n"
         "        EndFileSource\n"
         "      EndFile\n"
         "    EndTrack\n"
         "    LeadOut MODE1\n"
         "    EndLeadOut\n"
         "  EndSession\n"
         "EndDisc\n";
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// On a terminal "Done" over the shorter "parsing " line also clears the rest of the line;
// in a log the bytes are as they always were.
TEST(ConsoleLog, DoneClearsTheRestOfATerminalLine) {
  KWB_REQUIRE_TOOLS("script");
  Workspace ws("console-terminal");
  ws.put("a.txt", "terminal\n");
  ws.put("disc.scr", data_disc("disc.img", "a.txt"));
  const auto log = ws.kwb({"disc.scr", "/s"});
  EXPECT_TRUE(contains(log.out, "Parsing Scripts\nparsing \rDone\n")) << log.out;
  EXPECT_FALSE(contains(log.out, "\x1b[")) << log.out;
  const auto tty = run_tool("script", {"-qec", kwbpre32_path() + " disc.scr /s", "/dev/null"},
                            ws.dir);
  EXPECT_EQ(tty.exitCode, 0) << tty.out;
  // The terminal turns line ends into CR LF.
  EXPECT_TRUE(contains(tty.out, "parsing \rDone\x1b[K\r\n")) << tty.out;
  EXPECT_TRUE(contains(tty.out, "Make System Area, VD set, Directory records\r\n")) << tty.out;
}

// Written to a log, the counter of a large file is printed again at most every 1% (or every
// second), with its first and last count, so that the log stays small; small files keep
// every count.
TEST(ConsoleLog, CountersInALogAreThinnedOut) {
  Workspace ws("console-counters");
  const long sectors = 20000;
  ws.put("big.dat", pattern(static_cast<std::size_t>(sectors) * 2048, 3));
  ws.put("disc.scr", data_disc("disc.img", "big.dat"));
  const auto r = ws.kwb({"disc.scr"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_LT(r.out.size(), 6000u);
  EXPECT_TRUE(contains(r.out, "\rA.TXT;1:(1/20000)\r")) << r.out.substr(0, 2000);
  EXPECT_TRUE(contains(r.out, "\rA.TXT;1:(20000/20000)...Done\n"));
  EXPECT_FALSE(contains(r.out, "\rA.TXT;1:(2/20000)"));
  std::size_t counts = 0;
  for (std::size_t at = r.out.find("\rA.TXT;1:("); at != std::string::npos;
       at = r.out.find("\rA.TXT;1:(", at + 1)) {
    ++counts;
  }
  EXPECT_GE(counts, 90u);
  EXPECT_LE(counts, 110u);
  // Everything but the counter is as the silent log has it.
  const auto silent = ws.kwb({"disc.scr", "/s"});
  std::string rest = screen(r);
  const std::string last = "A.TXT;1:(20000/20000)...Done\n";
  ASSERT_NE(rest.find(last), std::string::npos) << rest;
  rest.erase(rest.find(last), last.size());
  EXPECT_EQ(rest, screen(silent));
}

// A script saved with a UTF-8 byte order mark reads as the same script without it.
TEST(ConsoleLog, ByteOrderMarkIsSkipped) {
  Workspace ws("console-bom");
  ws.put("a.txt", "bom\n");
  ws.put("plain.scr", data_disc("plain.img", "a.txt"));
  ws.put("marked.scr", "\xEF\xBB\xBF" + data_disc("marked.img", "a.txt"));
  // The dates the script leaves out are the same in both builds, whenever each runs.
  ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  const auto plain = ws.kwb({"plain.scr", "/s"});
  const auto marked = ws.kwb({"marked.scr", "/s"});
  ::unsetenv("SOURCE_DATE_EPOCH");
  ASSERT_EQ(marked.exitCode, 0) << marked.out;
  EXPECT_TRUE(contains(marked.out, "parsing \rDone\n")) << marked.out;
  EXPECT_TRUE(same_bytes(ws.get("marked.img"), ws.get("plain.img")));
  // Only at the start: a mark further on is a token like any other.
  ws.put("late.scr", data_disc("late.img", "a.txt") + "\xEF\xBB\xBF\n");
  EXPECT_EQ(ws.kwb({"late.scr", "/s"}).exitCode, 1);
}

// An image folder that does not exist: the report is followed by the system's reason, the
// build ends with exit code 1 and leaves no volume structure file and no temporary file.
TEST(ConsoleLog, MissingImageFolder) {
  Workspace ws("console-no-folder");
  ws.put("a.txt", "no folder\n");
  ws.put("disc.scr", data_disc("nodir/disc.img", "a.txt"));
  const auto r = ws.kwb({"disc.scr", "/s"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.out,
                       "disc image file = nodir/disc.img\n\n"
                       "------: open error:disc image file = nodir/disc.img\n"
                       "disc image file = nodir/disc.img: No such file or directory\n"))
      << r.out;
  EXPECT_EQ(files_in(ws.dir), (std::vector<std::string>{"a.txt", "disc.scr"}));
}

// Without an image (`/p`) the subcode of each CD-DA source goes to a side file kwbNNNN.qsb,
// and the console names each one as it is made.
TEST(ConsoleLog, SubcodeSideFilesAreAnnounced) {
  Workspace ws("console-qsb");
  ws.put("a.txt", "data\n");
  ws.put("one.raw", std::string(4 * 2352, '\x11'));
  ws.put("two.raw", std::string(2 * 2352, '\x22'));
  std::string script = data_disc("disc.img", "a.txt");
  const std::string track =
      "    Track CDDA\n      Pause 150\n      FileSource one.raw\n      EndFileSource\n"
      "    EndTrack\n    Track CDDA\n      Pause 150\n      FileSource two.raw\n"
      "      EndFileSource\n    EndTrack\n";
  script.insert(script.find("    LeadOut MODE1\n"), track);
  script.replace(script.find("LeadOut MODE1"), 13, "LeadOut CDDA");
  ws.put("disc.scr", script);
  const auto r = ws.kwb({"disc.scr", "/p", "/s"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "subcode file = kwb0000.qsb (P-W subcode of one.raw, 98 bytes a "
                              "sector)\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "subcode file = kwb0001.qsb (P-W subcode of two.raw, 98 bytes a "
                              "sector)\n"))
      << r.out;
  EXPECT_TRUE(ws.has("kwb0000.qsb"));
  EXPECT_TRUE(ws.has("kwb0001.qsb"));
}

// A build that loses content after an earlier one succeeded puts none of its outputs in
// place: the image, the RTI file, the interchange files and the map page stay as they were,
// no temporary file is left, and one line on each stream says what was lost. /k keeps the
// former behaviour.
TEST(ConsoleLog, FailedBuildKeepsTheEarlierOutputs) {
  Workspace ws("console-failed");
  ws.put("a.txt", pattern(5000, 4));
  ws.put("disc.scr", data_disc("disc.img", "a.txt"));
  ASSERT_EQ(ws.kwb({"disc.scr", "/s", "/x", "/m"}).exitCode, 0);
  std::map<std::string, std::string> before;
  for (const std::string& name : files_in(ws.dir)) before[name] = ws.get(name);
  ASSERT_TRUE(before.count("disc.img") == 1 && before.count("disc.rti") == 1 &&
              before.count("disc.cue") == 1 && before.count("disc.html") == 1);

  std::filesystem::remove(ws.path("a.txt"));
  before.erase("a.txt");
  const auto r = ws.kwb({"disc.scr", "/s", "/x", "/m"});
  EXPECT_EQ(r.exitCode, 1);
  const std::string summary =
      "kwbpre32: build failed, 1 loss (the first: file <a.txt> NOT exist): no output was "
      "replaced\n";
  EXPECT_EQ(r.err, summary);
  ASSERT_GT(r.out.size(), summary.size());
  EXPECT_EQ(r.out.substr(r.out.size() - summary.size() - 1), "\n" + summary) << r.out;
  std::map<std::string, std::string> after;
  for (const std::string& name : files_in(ws.dir)) after[name] = ws.get(name);
  EXPECT_EQ(after.size(), before.size());
  for (const auto& [name, bytes] : before) {
    ASSERT_EQ(after.count(name), 1u) << name;
    EXPECT_TRUE(same_bytes(after[name], bytes)) << name;
  }

  // /k: the image of the failed build replaces the earlier one, as before.
  const auto kept = ws.kwb({"disc.scr", "/s", "/k"});
  EXPECT_EQ(kept.exitCode, 1);
  EXPECT_EQ(kept.err, "");
  EXPECT_NE(ws.get("disc.img"), before["disc.img"]);
}

// A WAV file of `channels` channels at `rate` Hz, 16-bit PCM, with `frames` frames of zeros.
std::string wav_file(int channels, int rate, int frames) {
  auto le = [](std::uint32_t v, int n) {
    std::string b;
    for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
  };
  const std::uint32_t data = static_cast<std::uint32_t>(frames * channels * 2);
  return "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
         le(static_cast<std::uint32_t>(channels), 2) + le(static_cast<std::uint32_t>(rate), 4) +
         le(static_cast<std::uint32_t>(rate * channels * 2), 4) +
         le(static_cast<std::uint32_t>(channels * 2), 2) + le(16, 2) + "data" + le(data, 4) +
         std::string(data, '\0');
}

// After the report of a source that is missing or refused, one line names the script file
// and line of its FileSource statement, also in an included script.
TEST(ConsoleLog, CausesNameTheirStatement) {
  Workspace ws("console-places");
  ws.put("mono.wav", wav_file(1, 22050, 1000));
  std::string script = data_disc("disc.img", "missing.dat");
  const std::string track =
      "    Include audio.scr\n";
  script.insert(script.find("    LeadOut MODE1\n"), track);
  script.replace(script.find("LeadOut MODE1"), 13, "LeadOut CDDA");
  ws.put("disc.scr", script);
  ws.put("audio.scr",
         "; the audio track\n"
         "    Track CDDA\n"
         "      Pause 150\n"
         "      FileSource mono.wav\n"
         "      EndFileSource\n"
         "    EndTrack\n");
  const auto r = ws.kwb({"disc.scr", "/s"});
  EXPECT_EQ(r.exitCode, 1);
  const std::string text = screen(r);
  EXPECT_TRUE(contains(text,
                       "------: open error:file <missing.dat> NOT exist\n"
                       "    at disc.scr (13): FileSource missing.dat\n"))
      << text;
  EXPECT_TRUE(contains(text,
                       "------:-71: WAV audio must be PCM, 2 channels, 44100 Hz, 16 bits; left "
                       "out: file = mono.wav (PCM, 1 channel, 22050 Hz, 16 bits)\n"
                       "    at audio.scr (4): FileSource mono.wav\n"))
      << text;
  EXPECT_EQ(r.err,
            "kwbpre32: build failed, 2 losses (the first: file <missing.dat> NOT exist): no "
            "output was replaced\n");
}

}  // namespace
}  // namespace kwbtest
