// Bad input and faults of the environment, through the real program: each ends as it is
// reported, and none as a false success (exit code 0) or a death by signal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "tests/disc_fixture.h"
#include "tests/image_walker.h"

namespace kwbtest {
namespace {

struct FileSpec {
  std::string iso;
  std::vector<std::string> sources;
  std::string copy;  // the File's second argument, or empty
};

// A one-session CD-ROM disc of one Mode 1 track holding `files`.
std::string mode1_disc(const std::string& image, const std::string& volumeFile,
                       const std::vector<FileSpec>& files, const std::string& session = "") {
  std::string s = "Disc " + image + "\n  Session CDROM" + (session.empty() ? "" : " " + session) +
                  "\n    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n      Volume ISO9660 " +
                  volumeFile +
                  "\n        PrimaryVolume 16\n        EndPrimaryVolume\n      EndVolume\n";
  for (const FileSpec& f : files) {
    s += "      File " + f.iso + (f.copy.empty() ? "" : " " + f.copy) + "\n";
    for (const std::string& source : f.sources) {
      s += "        FileSource " + source + "\n        EndFileSource\n";
    }
    s += "      EndFile\n";
  }
  return s + "    EndTrack\n    LeadOut MODE1\n    EndLeadOut\n  EndSession\nEndDisc\n";
}

// The data length that isoinfo lists for the file `name` of the image's root, or -1.
long listed_size(const Workspace& ws, const std::string& image, const std::string& name) {
  const std::string bytes = ws.get(image);
  const WalkResult walk = walk_image(bytes);
  if (walk.sessions != 1 || !walk.errors.empty()) return -1;
  ws.put("check.iso", user_data_volume(bytes, walk, 0));
  for (const std::string& line :
       lines(run_tool("isoinfo", {"-l", "-i", "check.iso"}, ws.dir).out)) {
    if (!contains(line, "  " + name + " ")) continue;
    std::istringstream fields(line);
    std::string mode;
    long links = 0, uid = 0, gid = 0, size = -1;
    fields >> mode >> links >> uid >> gid >> size;
    return size;
  }
  return -1;
}

// A source that does not exist is reported and left out, and the build fails; an empty one
// gives an empty file and the build succeeds.
TEST(Faults, MissingAndEmptySources) {
  KWB_REQUIRE_TOOLS("isoinfo");
  struct Case {
    const char* name;
    std::vector<std::string> sources;
    int exitCode;
    bool reported;  // "file <nosuch.bin> NOT exist"
    long size;      // the data length of F.DAT
  } cases[] = {
      {"missing", {"nosuch.bin"}, 1, true, 0},
      {"empty", {"empty.bin"}, 0, false, 0},
      {"missing-and-good", {"nosuch.bin", "good.bin"}, 1, true, 3000},
      {"empty-and-good", {"empty.bin", "good.bin"}, 0, false, 3000},
  };
  for (const Case& c : cases) {
    Workspace ws(std::string("faults-sources-") + c.name);
    ws.put("empty.bin", "");
    ws.put("good.bin", pattern(3000, 1));
    ws.put("other.bin", pattern(100, 2));
    ws.put("disc.scr", mode1_disc("out.img", "out.tr0",
                                  {{"F.DAT", c.sources, ""}, {"OTHER.DAT", {"other.bin"}, ""}}));
    const auto r = ws.kwb({"disc", "/s", "/k"});  // /k: the image of the failed build stays
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out;
    EXPECT_EQ(contains(r.out, "\n------: open error:file <nosuch.bin> NOT exist\n"), c.reported)
        << c.name << "\n"
        << r.out;
    // The rest of the disc is built all the same.
    EXPECT_TRUE(contains(r.out, "Session End\n")) << c.name;
    EXPECT_EQ(listed_size(ws, "out.img", "F.DAT;1"), c.size) << c.name;
    EXPECT_EQ(listed_size(ws, "out.img", "OTHER.DAT;1"), 100) << c.name;
  }
}

// Outputs that cannot be created are reported; the build goes on where it can and fails.
TEST(Faults, OutputsThatCannotBeCreated) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> args;
    const char* report;
  } cases[] = {
      {"image",
       mode1_disc("nodir\\out.img", "out.tr0", {{"F.DAT", {"good.bin"}, ""}}),
       {"disc"},
       "\n------: open error:disc image file = nodir\\out.img\n"},
      {"volume-file",
       mode1_disc("out.img", "nodir\\out.tr0", {{"F.DAT", {"good.bin"}, ""}}),
       {"disc", "/p"},
       "\n------: open error:file = nodir\\out.tr0\n"},
      {"session-image",
       mode1_disc("out.img", "out.tr0", {{"F.DAT", {"good.bin"}, ""}}, "nodir\\s.img"),
       {"disc"},
       "\n------: open error:file = nodir\\s.img\n"},
      {"file-copy",
       mode1_disc("out.img", "out.tr0", {{"F.DAT", {"good.bin"}, "nodir\\f.cpy"}}),
       {"disc"},
       "\n------: open error:file = nodir\\f.cpy\n"},
      {"rti",
       mode1_disc("out.img", "out.tr0", {{"F.DAT", {"good.bin"}, ""}}),
       {"disc.prj"},
       "\n------: open error:file = nodir\\disc.rti\n"},
  };
  for (const Case& c : cases) {
    Workspace ws(std::string("faults-outputs-") + c.name);
    ws.put("good.bin", pattern(3000, 1));
    ws.put("disc.scr", c.script);
    ws.put("disc.prj", "SCR disc.scr\nRTI nodir\\disc.rti\n");
    const auto r = ws.kwb(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, c.report)) << c.name << "\n" << r.out;
  }
}

// The size unit of the shell's `ulimit -f`: 512 or 1024 bytes.
std::size_t ulimit_unit(const Workspace& ws) {
  ws.sh("ulimit -f 1; exec head -c 4096 /dev/zero > probe");
  return ws.get("probe").size();
}

// A disk that fills up during the build (a file size limit): the first write that does not
// fit ends the run with exit code 1, not with a signal and never with success.
TEST(Faults, DiskFullDuringTheBuild) {
  Workspace ws("faults-disk-full");
  ws.put("big.bin", pattern(3000000, 3));
  std::string script = mode1_disc("out.img", "out.tr0", {{"BIG.DAT", {"big.bin"}, ""}});
  ws.put("disc.scr", script);
  ASSERT_EQ(ws.kwb({"disc", "/s"}).exitCode, 0);
  const std::size_t full = ws.get("out.img").size();
  const std::size_t unit = ulimit_unit(ws);
  ASSERT_TRUE(unit == 512 || unit == 1024) << unit;
  const std::string kwb = kwbpre32_path();
  struct Case {
    const char* name;
    std::size_t limitBytes;
    std::vector<std::string> args;
  } cases[] = {
      {"at once", unit, {"disc", "/s"}},
      {"after the first MiB", 1200000, {"disc", "/s"}},
      // The last bytes: the buffer goes out when the session size is patched in.
      {"at the end", full - 1000, {"disc", "/s"}},
      {"pre-process", unit, {"disc", "/s", "/p"}},
  };
  for (const Case& c : cases) {
    const std::size_t blocks = c.limitBytes / unit;
    std::string command = "ulimit -f " + std::to_string(blocks) + "; exec '" + kwb + "'";
    for (const std::string& a : c.args) command += " " + a;
    const auto r = ws.sh(command);
    EXPECT_EQ(r.exitCode, 1) << c.name << " (-1: ended by a signal)\n" << r.out << r.err;
    EXPECT_FALSE(contains(r.err, "rror")) << c.name << "\n" << r.err;
  }
}

// Sectors beyond minute 80 have no address: a file that would start or end there is refused
// by name before its sectors are written, with exit code 1; also with `/p`, and for the
// largest BeginTimeS. The image goes to the null device, so that the test writes no 860 MB.
TEST(Faults, ImagePastMinute80) {
  struct Case {
    const char* name;
    const char* beginTimeS;
    std::size_t sourceBytes;
    const char* report;
    const char* option;
  } cases[] = {
      {"gap", "364600", 2336,
       "\n------: write error:ISO file = LATE.DAT;1 does not fit the disc: LSN 364600 to "
       "364600, the last is 364499\n",
       "/s"},
      {"data", "364400", 200 * 2336,
       "\n------: write error:ISO file = LATE.DAT;1 does not fit the disc: LSN 364400 to "
       "364599, the last is 364499\n",
       "/s"},
      {"largest-begin-time", "2147483647", 2336,
       "\n------: write error:ISO file = LATE.DAT;1 does not fit the disc: LSN 2147483647 to "
       "2147483647, the last is 364499\n",
       "/s"},
      {"largest-begin-time-p", "2147483647", 2336,
       "\n------: write error:ISO file = LATE.DAT;1 does not fit the disc: LSN 2147483647 to "
       "2147483647, the last is 364499\n",
       "/p"},
  };
  for (const Case& c : cases) {
    Workspace ws(std::string("faults-minute-80-") + c.name);
    ws.put("a.bin", pattern(100, 5));
    ws.put("late.bin", pattern(c.sourceBytes, 6));
    ws.put("disc.scr",
           std::string("Disc \\DEV\\NULL\n  Session CDROM\n    LeadIn MODE1\n    EndLeadIn\n"
                       "    Track MODE1\n      Volume ISO9660 out.tr0\n"
                       "        PrimaryVolume 16\n        EndPrimaryVolume\n      EndVolume\n"
                       "      File A.DAT\n        FileSource a.bin\n        EndFileSource\n"
                       "      EndFile\n    EndTrack\n    Track MODE0\n      File LATE.DAT\n"
                       "        BeginTimeS ") +
               c.beginTimeS +
               "\n        FileSource late.bin\n        EndFileSource\n      EndFile\n"
               "    EndTrack\n    LeadOut MODE0\n    EndLeadOut\n  EndSession\nEndDisc\n");
    const auto r = ws.kwb({"disc", c.option});
    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, c.report)) << c.name << "\n" << r.out;
    EXPECT_FALSE(contains(r.out, "Session End")) << c.name;
  }
}

// Script faults found while laying out: duplicate names end the run.
TEST(Faults, DuplicateNamesEndTheRun) {
  Workspace ws("faults-duplicates");
  ws.put("a.bin", pattern(10, 7));
  ws.put("disc.scr",
         mode1_disc("out.img", "out.tr0", {{"A.DAT", {"a.bin"}, ""}, {"A.DAT", {"a.bin"}, ""}}));
  const auto r = ws.kwb({"disc"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "\n------: Same Directory or File Name : name=A.DAT;1\n")) << r.out;
}

}  // namespace
}  // namespace kwbtest
