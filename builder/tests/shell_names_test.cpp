// Names as a user gives them: folders spelt with capital letters, names that tab completion
// makes (`./rel.scr`), directories with a point in their name, and switches in the wrong
// place or unknown to the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/disc_fixture.h"

namespace kwbtest {
namespace {

// A disc of one Mode 1 track and one file, its image named `image`.
std::string one_file_disc(const std::string& image) {
  return "Disc " + image +
         "\n"
         "  Session CDROM\n"
         "    LeadIn MODE1\n"
         "    EndLeadIn\n"
         "    Track MODE1\n"
         "      Volume ISO9660 vol.tr0\n"
         "        PrimaryVolume 00:02:16\n"
         "          VolumeCreationDate 22/12/2026 10:00:00:00:0\n"
         "        EndPrimaryVolume\n"
         "      EndVolume\n"
         "      File A.TXT\n"
         "        FileSource a.txt\n"
         "        EndFileSource\n"
         "      EndFile\n"
         "    EndTrack\n"
         "    LeadOut MODE1\n"
         "    EndLeadOut\n"
         "  EndSession\n"
         "EndDisc\n";
}

// Only the file's own name is lower-cased: folders keep their capitals, and every message
// names the file where it lies on disk, whether the script spells the folder as the host
// does or in other letters, with an absolute path or a relative one.
TEST(ShellNames, FoldersWithCapitalLetters) {
  Workspace ws("Case-Test");
  std::filesystem::create_directories(ws.path("OutDir/Sub"));
  ws.put("a.txt", "capitals\n");
  struct Case {
    std::string image;    // as the script names it
    std::string printed;  // as the run names it
    std::string onDisk;   // relative to the workspace
  } cases[] = {
      {"\"" + ws.dir + "/OutDir/Sub/Abs.IMG\"", ws.dir + "/OutDir/Sub/abs.img", "OutDir/Sub/abs.img"},
      {"\"OUTDIR\\SUB\\REL.IMG\"", "OutDir\\Sub\\rel.img", "OutDir/Sub/rel.img"},
      {"\"OutDir/Disc.Img\"", "OutDir/disc.img", "OutDir/disc.img"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    ws.put("Disc.scr", one_file_disc(c.image));
    const auto r = ws.kwb({"Disc.scr", "/s", "/x"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "disc image file = " + c.printed + "\n")) << r.out;
    EXPECT_TRUE(ws.has(c.onDisk));
    const std::string folder = std::filesystem::path(c.onDisk).parent_path().string();
    EXPECT_TRUE(ws.has(folder + "/disc.rti"));  // beside the image, its own name lower-cased
    const std::string base = c.onDisk.substr(0, c.onDisk.size() - 4);
    for (const char* ext : {".cue", ".bin", ".iso", ".toc", "-cd.ccd"}) {
      EXPECT_TRUE(ws.has(base + ext)) << base + ext << "\n" << r.out;
    }
    std::filesystem::remove_all(ws.path(folder + "/disc.rti"));
  }
}

// The RTI name comes from the script's own name in its own folder, however the
// shell gives it; a folder with a point in its name is no extension.
TEST(ShellNames, NamesDerivedFromTheScriptsOwnName) {
  Workspace ws("shell-names");
  ws.put("a.txt", "derived\n");
  ws.put("rel.scr", one_file_disc("rel.img"));
  ws.put("releases/v1.2/disc.scr", one_file_disc("disc.img"));
  ws.put("releases/v1.2/a.txt", "derived\n");
  struct Case {
    std::string arg;
    std::string cwd;  // relative to the workspace
    std::string head;
    std::string rti;  // relative to the workspace
  } cases[] = {
      {"./rel.scr", "", "script file = ./rel.scr\nrti    file = ./rel.rti\n", "rel.rti"},
      {"releases/v1.2/disc", "",
       "script file = releases/v1.2/disc.scr\nrti    file = releases/v1.2/disc.rti\n",
       "releases/v1.2/disc.rti"},
      {"./disc.scr", "releases/v1.2",
       "script file = ./disc.scr\nrti    file = ./disc.rti\n", "releases/v1.2/disc.rti"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    const auto r = testutil::run_program(kwbpre32_path(), {c.arg, "/s"},
                                         c.cwd.empty() ? ws.dir : ws.path(c.cwd));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, c.head)) << r.out;
    EXPECT_TRUE(ws.has(c.rti));
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(ws.has(".rti"));
  EXPECT_FALSE(ws.has("releases/v1.rti"));
}

// A switch given before the script name gets one line that says where switches go; unknown
// switches and stray words are still ignored, each with one warning line on standard error,
// and standard output is what it is without them.
TEST(ShellNames, SwitchesOutOfPlaceAndUnknown) {
  Workspace ws("shell-switches");
  ws.put("a.txt", "switches\n");
  ws.put("disc.scr", one_file_disc("disc.img"));

  const auto first = ws.kwb({"-x", "disc.scr"});
  EXPECT_EQ(first.exitCode, 1);
  EXPECT_TRUE(contains(first.out, "-x.scr : Cannot open file '-x.scr'\n")) << first.out;
  EXPECT_EQ(first.err,
            "kwbpre32: -x names no file: the script name comes first, the switches follow it "
            "(kwbpre32 <file name> [switches]); kwbpre32 --help lists them\n"
            "kwbpre32: warning: disc.scr is no switch, ignored (kwbpre32 --help lists the "
            "switches)\n");

  // A project file whose name begins with `-` is a file like any other.
  ws.put("-proj", "SCR disc.scr\n");
  const auto project = ws.kwb({"-proj", "/s"});
  EXPECT_EQ(project.exitCode, 0) << project.out;
  EXPECT_EQ(project.err, "");

  const auto plain = ws.kwb({"disc.scr", "/s", "/l"});
  const auto unknown = ws.kwb({"disc.scr", "/s", "/z", "--verbose", "/l"});
  EXPECT_EQ(unknown.exitCode, 0);
  EXPECT_EQ(unknown.out, plain.out);
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(unknown.err,
            "kwbpre32: warning: /z is no switch of this program, ignored (kwbpre32 --help lists "
            "the switches)\n"
            "kwbpre32: warning: --verbose is no switch of this program, ignored (kwbpre32 --help "
            "lists the switches)\n");
}

}  // namespace
}  // namespace kwbtest
