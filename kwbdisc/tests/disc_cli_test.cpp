// The command line of kwbdisc: help, version, usage errors, the manual page, and the golden
// text of check and list on a small image made here.
#include <gtest/gtest.h>

#include <string>

#include "image/image_test_util.h"
#include "testing/manpage.h"
#include "testing/oracle_tools.h"
#include "testing/testutil.h"

namespace {

// The reports on the fixture below, as a person reads them.
const char* const GOLDEN_CHECK = R"(image: g.img (builder, 1 session)
records: 174 (Mode 1 172, Mode 2 Form 1 0, Form 2 2, Mode 0 0, CD-DA 0, blocks 0)
session 1: LSN -150 to 23, 2 tracks, ISO 9660 volume "TESTVOL": 2 descriptors, 1 directories, 2 files (1 with XA attributes, 0 interleaved)
problems: 0
)";
// Compared as a whole, so every space and the final newline count. The 174 records are 150 of
// pregap from LSN -150 plus the 24 sectors of the volume. Mode 1 covers the pregap and LSN 0 to
// 21, which makes 172.
const char* const GOLDEN_LIST = R"(image: g.img (builder, 1 session)
session 1: LSN -150 to 23 (174 records), tracks from the records
  track  1  Mode 1  control data  LSN -150 to 21  index 0 at -150  index 1 at 0
  track  2  Mode 2  control data  LSN 22 to 23  index 1 at 22
  volume "TESTVOL", system "", 24 sectors
  /  LSN 20 to 20, 1 sector, 2048 bytes, XA -
  /A.TXT;1  LSN 21 to 21, 1 sector, 10 bytes, XA -
    LSN 21 to 21  Mode 1
  /V.XA;1  LSN 22 to 23, 2 sectors, 4096 bytes, XA form2 (0x1555) file 1
    LSN 22 to 22  Mode 2  file 1 channel 1 submode 0x62 (realtime form2 video) coding 0x00
    LSN 23 to 23  Mode 2  file 1 channel 2 submode 0x62 (realtime form2 video) coding 0x00
)";
// Two flipped bits give four problems because each one breaks two checks. The Mode 1 sector fails
// its EDC and its parity; the Form 2 sector carries no parity, but its EDC also covers the
// subheader copies. The first three lines differ from GOLDEN_CHECK only in the image name, as the
// damage touches no header or volume structure.
const char* const GOLDEN_BAD = R"(image: bad.img (builder, 1 session)
records: 174 (Mode 1 172, Mode 2 Form 1 0, Form 2 2, Mode 0 0, CD-DA 0, blocks 0)
session 1: LSN -150 to 23, 2 tracks, ISO 9660 volume "TESTVOL": 2 descriptors, 1 directories, 2 files (1 with XA attributes, 0 interleaved)
problems: 4
  session 1 LSN 21 /A.TXT;1: EDC does not match the sector
  session 1 LSN 21 /A.TXT;1: ECC (P or Q parity) does not match the sector
  session 1 LSN 23 /V.XA;1: the two copies of the XA subheader differ
  session 1 LSN 23 /V.XA;1: EDC does not match the sector
)";

using kwbdisc::testimage::IsoFileSpec;
using kwbdisc::testimage::Sector;

// Pass `cwd` when the report names the image: a relative name such as g.img then appears in the
// output, and the golden text does not depend on the scratch directory.
testutil::RunResult disc(const std::vector<std::string>& args, const std::string& cwd = "") {
  return testutil::run_program(KWBDISC_PATH, args, cwd);
}

TEST(KwbdiscCli, HelpVersionAndUsageErrors) {
  const testutil::RunResult help = disc({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Usage: kwbdisc check"), std::string::npos);
  // The other spellings are held to the text of the first call, so the wording of the help is
  // checked in one place.
  EXPECT_EQ(disc({"-h"}).out, help.out);
  EXPECT_EQ(disc({"check", "--help"}).out, help.out);
  const testutil::RunResult version = disc({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "kwbdisc 3.32\n");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    // A part of the expected error stream, looked for anywhere in it, so a row need not repeat the
    // whole message. The codes tell the failures apart: 2 for a command line that cannot be used,
    // 3 for an image that check cannot open.
    const char* err;
  } cases[] = {
      {{}, 2, ""},
      {{"frobnicate", "x"}, 2, "unknown subcommand 'frobnicate'"},
      {{"check"}, 2, "check needs one IMAGE"},
      {{"extract", "a"}, 2, "extract needs IMAGE and DIR"},
      {{"check", "--json", "a"}, 2, "unknown option '--json' for check"},
      {{"list", "--format", "dvd", "a"}, 2, "unknown format 'dvd'"},
      {{"check", "-j", "0", "a"}, 2, "-j needs a number"},
      {{"check", "/nonexistent/image.img"}, 3, "/nonexistent/image.img: No such file or directory"},
  };
  for (const Case& c : cases) {
    const testutil::RunResult r = disc(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

TEST(KwbdiscCli, ManPageListsEveryOption) {
  KWB_REQUIRE_TOOLS("groff");
  const std::string page = std::string(KWB_MAN_DIR) + "/kwbdisc.1";
  // The options come from the program's own help, so one that is added there but not to the manual
  // page fails here without a change to this test.
  const std::vector<std::string> options = testutil::help_options(disc({"--help"}).out);
  // A floor against a help text that is no longer parsed: an empty list would leave the next check
  // nothing to look for.
  EXPECT_GE(options.size(), 10u);
  EXPECT_TRUE(testutil::man_page_lists(page, options));
  const std::string text = testutil::render_man_page(page).out;
  for (const char* word : {"check", "list", "extract"}) EXPECT_TRUE(testutil::has_word(text, word)) << word;
}

// A small image: the volume of two files, one of them Form 2 with file number 1.
std::string fixture(const std::string& dir) {
  // LSN 20 is the root directory, so the files start at 21. V.XA takes two sectors, 22 and 23,
  // which ends the volume at 24 sectors. Positions and sizes here must agree with the sectors
  // filled below and with the golden text.
  std::vector<IsoFileSpec> files = {{"A.TXT;1", 21, 10, false, 0, 0}, {"V.XA;1", 22, 2 * 2048, true, 0x1555, 1}};
  std::vector<Sector> s = kwbdisc::testimage::mode1_sectors(kwbdisc::testimage::make_volume(files, 24));
  s[21].data.assign(10, 'a');
  for (int i : {22, 23}) {
    s[static_cast<std::size_t>(i)].kind = Sector::kForm2;
    s[static_cast<std::size_t>(i)].fileNumber = 1;
    // Channel 1 for LSN 22 and channel 2 for LSN 23, so the list shows a line for each of the two
    // sectors.
    s[static_cast<std::size_t>(i)].channel = static_cast<std::uint8_t>(i - 21);
    // Realtime (0x40) and video (0x02). The reports show 0x62, with the Form 2 bit 0x20 set as
    // well, which goes with the sector kind chosen above.
    s[static_cast<std::size_t>(i)].submode = 0x42;
  }
  testutil::write_file(dir + "/g.img", kwbdisc::testimage::builder_image(s));
  return "g.img";
}

TEST(KwbdiscGolden, CheckAndListReports) {
  const std::string dir = testutil::scratch_dir("kwbdisc_golden");
  const std::string name = fixture(dir);
  const testutil::RunResult check = disc({"check", name}, dir);
  EXPECT_EQ(check.exitCode, 0);
  EXPECT_EQ(check.out, GOLDEN_CHECK);
  const testutil::RunResult list = disc({"list", name}, dir);
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.out, GOLDEN_LIST);
  // The same image damaged: a flipped bit in A.TXT's data and the second subheader copy of
  // LSN 23.
  std::string bytes = testutil::read_file(dir + "/" + name);
  // The image starts at LSN -150, so LSN 21 is record 171 and this is byte 402212. Byte 20 lies
  // past the 16 bytes of sync and header, which makes it the fifth of the ten letters.
  bytes[(150 + 21) * 2352 + 20] ^= 1;
  // In a Mode 2 sector the subheader is at bytes 16 to 19 and its copy at 20 to 23. Byte 21 is the
  // channel in the copy: 2 becomes 0 while the first copy still says 2.
  bytes[(150 + 23) * 2352 + 21] ^= 2;
  testutil::write_file(dir + "/bad.img", bytes);
  const testutil::RunResult bad = disc({"check", "bad.img"}, dir);
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out, GOLDEN_BAD);
}

}  // namespace
