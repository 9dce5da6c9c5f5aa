// What a new Linux user does first: names the script itself on the command line, writes
// Linux paths with `/` in it, and reads the disc back with a standard ISO 9660 reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/disc_fixture.h"
#include "tests/image_walker.h"

namespace kwbtest {
namespace {

const std::string kLinuxPathsScript =
    "Define SRC src/docs\n"
    "Disc out/disc.img\n"
    "  Session CDROM\n"
    "    LeadIn MODE1\n"
    "    EndLeadIn\n"
    "    Track MODE1\n"
    "      Volume ISO9660 out/disc.tr0\n"
    "        PrimaryVolume 00:02:16\n"
    "          VolumeCreationDate 22/12/2026 10:00:00:00:0\n"
    "        EndPrimaryVolume\n"
    "      EndVolume\n"
    "      File MANUAL.TXT\n"
    "        RecordingDate 31/01/1995 08:30:00:00:0\n"
    "        FileSource src/docs/manual.txt\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "      File NOTES.TXT\n"
    "        FileSource \"src/docs/notes.txt\"\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "      File MIXED.TXT\n"
    "        FileSource [SRC]\\sub/mixed.txt\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "    EndTrack\n"
    "    LeadOut MODE1\n"
    "    EndLeadOut\n"
    "  EndSession\n"
    "EndDisc\n";

// `kwbpre32 disc.scr` builds the named script; its unquoted, quoted and mixed `/` paths reach
// their sources, and its dates still read as dates.
TEST(NewUser, ScriptNamedItselfWithLinuxPaths) {
  KWB_REQUIRE_TOOLS("isoinfo");
  Workspace ws("new-user-paths");
  ws.put("src/docs/manual.txt", pattern(5000, 1));
  ws.put("src/docs/notes.txt", "notes\n");
  ws.put("src/docs/sub/mixed.txt", "mixed separators\n");
  ws.put("disc.scr", kLinuxPathsScript);
  std::filesystem::create_directories(ws.path("out"));

  const auto r = ws.kwb({"disc.scr", "/s"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "script file = disc.scr\nrti    file = disc.rti\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "------:-2:")) << r.out;
  ASSERT_TRUE(ws.has("out/disc.img"));
  EXPECT_TRUE(ws.has("out/disc.rti"));  // the RTI file goes beside the image

  const std::string image = ws.get("out/disc.img");
  const WalkResult walk = walk_image(image);
  EXPECT_TRUE(walk.errors.empty()) << walk.errors.front();
  ws.put("volume.iso", user_data_volume(image, walk, 0));
  struct Expected {
    const char* iso;
    std::string bytes;
  } files[] = {{"/MANUAL.TXT;1", pattern(5000, 1)},
               {"/NOTES.TXT;1", "notes\n"},
               {"/MIXED.TXT;1", "mixed separators\n"}};
  for (const Expected& f : files) {
    const auto x = run_tool("isoinfo", {"-i", "volume.iso", "-x", f.iso}, ws.dir);
    EXPECT_EQ(x.exitCode, 0) << x.err;
    EXPECT_TRUE(same_bytes(x.out, f.bytes)) << f.iso;
  }
  const auto l = run_tool("isoinfo", {"-l", "-i", "volume.iso"}, ws.dir);
  EXPECT_TRUE(contains(l.out, "5000 Jan 31 1995 [     21 00]  MANUAL.TXT;1")) << l.out;
  // The volume creation date of the primary volume descriptor (LSN 16, byte 813).
  EXPECT_EQ(ws.get("volume.iso").substr(16 * 2048 + 813, 16), "2026122210000000");
}

}  // namespace
}  // namespace kwbtest
