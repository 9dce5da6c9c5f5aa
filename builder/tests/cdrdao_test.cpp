// The cue sheet of `/x` as cdrdao reads it before it burns (`cdrdao write <base>.cue`):
// every example whose tracks cdrdao can combine is read with its tracks and modes; the
// examples that mix Mode 1 and Mode 2 tracks are refused by cdrdao itself, as the README
// says; and the recorder's binary <base>.toc is no cdrdao TOC file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/disc_fixture.h"

namespace kwbtest {
namespace {

namespace fs = std::filesystem;

struct CueCase {
  const char* script;
  const char* base;
  bool taken;                      // cdrdao combines the tracks
  std::vector<std::string> lines;  // lines of cdrdao show-toc (taken) or of its refusal
};

TEST(Cdrdao, ShowTocReadsTheCueOfEveryExampleItCanBurn) {
  KWB_REQUIRE_TOOLS("cdrdao");
  const std::vector<CueCase> cases = {
      {"disc.scr", "example", true,
       {"TOC TYPE: CD_ROM", "TRACK  1  Mode MODE1_RAW:", "START  00:00:00(     0)"}},
      {"mixed.scr", "mixed", true,
       {"TRACK  1  Mode MODE1_RAW:", "TRACK  2  Mode AUDIO:", "TRACK  3  Mode AUDIO:",
        "PREGAP 00:02:00(   150)", "END    00:18:16(  1366)"}},
      {"multisession.scr", "multi", true, {"TRACK  1  Mode MODE1_RAW:"}},
      {"xa.scr", "xa", false, {"Invalid combination of track modes"}},
      {"interleave.scr", "interleave", false, {"Invalid combination of track modes"}},
      {"mpeg.scr", "mpeg", false, {"Invalid combination of track modes"}},
  };
  for (const CueCase& c : cases) {
    SCOPED_TRACE(c.script);
    Workspace ws(std::string("cdrdao-") + c.base);
    fs::copy(KWB_EXAMPLES_DIR, ws.dir,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const auto built = ws.kwb({c.script, "/s", "/x"});
    ASSERT_EQ(built.exitCode, 0) << built.out;
    const auto toc = run_tool("cdrdao", {"show-toc", std::string(c.base) + ".cue"}, ws.dir);
    const std::string text = toc.out + toc.err;
    EXPECT_EQ(toc.exitCode == 0, c.taken) << text;
    for (const std::string& line : c.lines) EXPECT_TRUE(contains(text, line)) << line << "\n" << text;
    if (c.taken) {
      // The binary TOC file of the recorder beside it is not cdrdao's text TOC.
      const std::string own = std::string(c.base) + ".toc";
      if (ws.has(own)) {
        const auto binary = run_tool("cdrdao", {"show-toc", own}, ws.dir);
        EXPECT_TRUE(contains(binary.out + binary.err, "ERROR: " + own + ":1:"))
            << binary.out << binary.err;
      }
    }
  }
}

}  // namespace
}  // namespace kwbtest
