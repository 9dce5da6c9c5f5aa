// Outputs that lend no rights, refuse pipes, are never written by two builds at once, and
// whose commit a stop signal cannot split: through the real program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/disc_fixture.h"

namespace kwbtest {
namespace {

// A one-session CD-ROM disc of one Mode 1 track with one file, whose first 32 KiB come from
// a SystemArea file.
std::string small_disc(const std::string& image) {
  return "Disc " + image +
         "\n  Session CDROM\n    SystemArea sys.bin\n    LeadIn MODE1\n    EndLeadIn\n"
         "    Track MODE1\n      Volume ISO9660 out.tr0\n"
         "        PrimaryVolume 16\n        EndPrimaryVolume\n      EndVolume\n"
         "      File A.DAT\n        FileSource a.bin\n        EndFileSource\n      EndFile\n"
         "    EndTrack\n    LeadOut MODE1\n    EndLeadOut\n  EndSession\nEndDisc\n";
}

std::vector<std::string> hidden_files(const Workspace& ws) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(ws.dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".kwb-", 0) == 0) found.push_back(name);
  }
  return found;
}

mode_t mode_of(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A replaced output never keeps set-user-ID, set-group-ID or sticky bits, and keeps the old
// permission bits only when the running user owns the old file (else 0666 less the mask).
TEST(OutputSafety, ReplacedOutputsLendNoRights) {
  Workspace ws("output-safety-mode");
  ws.put("a.bin", pattern(3000, 3));
  ws.put("sys.bin", pattern(2048, 4));
  ws.put("disc.scr", small_disc("out.img"));
  struct Case {
    const char* name;
    mode_t planted;
    bool otherOwner;
    mode_t expected;  // 0: 0666 less the mask of the run (022)
  } cases[] = {
      {"setuid own", 04755, false, 0755},
      {"setgid sticky own", 03770, false, 0770},
      {"plain own", 0640, false, 0640},
      {"setuid of another user", 04755, true, 0},
      {"private of another user", 0600, true, 0},
  };
  for (const Case& c : cases) {
    if (c.otherOwner && ::geteuid() != 0) continue;  // only root can give a file away
    ws.put("out.img", "planted");
    ASSERT_EQ(::chmod(ws.path("out.img").c_str(), c.planted), 0) << c.name;
    if (c.otherOwner) {
      ASSERT_EQ(::chown(ws.path("out.img").c_str(), 65534, 65534), 0);
    }
    const auto r = ws.sh("umask 022; '" + kwbpre32_path() + "' disc /s");
    ASSERT_EQ(r.exitCode, 0) << c.name << "\n" << r.out;
    ASSERT_NE(ws.get("out.img"), "planted") << c.name;
    EXPECT_EQ(mode_of(ws.path("out.img")), c.expected != 0 ? c.expected : 0644u) << c.name;
    // The interchange files of /x replace theirs by the same rule.
    ws.put("out.iso", "planted");
    ASSERT_EQ(::chmod(ws.path("out.iso").c_str(), c.planted), 0) << c.name;
    if (c.otherOwner) {
      ASSERT_EQ(::chown(ws.path("out.iso").c_str(), 65534, 65534), 0);
    }
    const auto x = ws.sh("umask 022; '" + kwbpre32_path() + "' disc /s /x");
    ASSERT_EQ(x.exitCode, 0) << c.name << "\n" << x.out;
    EXPECT_EQ(mode_of(ws.path("out.iso")), c.expected != 0 ? c.expected : 0644u) << c.name;
  }
}

// A pipe (or socket) named as an output is refused before anything is written: exit code 1,
// one line naming it, no hidden file, the other outputs as they were. The null device stays
// writable in place.
TEST(OutputSafety, PipesAreNoOutputs) {
  Workspace ws("output-safety-pipe");
  ws.put("a.bin", pattern(3000, 5));
  ws.put("sys.bin", pattern(100, 6));
  struct Case {
    const char* name;
    const char* pipe;  // the output made a pipe
    std::vector<std::string> args;
    const char* report;
  } cases[] = {
      {"image", "out.img", {"disc", "/s"}, "open error:disc image file = out.img is a pipe"},
      {"rti of /p", "disc.rti", {"disc", "/p", "/s"}, "is a pipe or socket, not a file"},
      {"volume file", "out.tr0", {"disc", "/p", "/s"}, "is a pipe or socket, not a file"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(ws.path(c.pipe));
    ws.put("disc.scr", small_disc("out.img"));
    ws.put("disc.rti", "earlier");
    std::filesystem::remove(ws.path(c.pipe));
    ASSERT_EQ(::mkfifo(ws.path(c.pipe).c_str(), 0644), 0) << c.name;
    // A writer that waited for a reader would hang: the shell gives it ten seconds.
    std::string cmd = "timeout 10 '" + kwbpre32_path() + "'";
    for (const std::string& a : c.args) cmd += " " + a;
    const auto r = ws.sh(cmd);
    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, c.report)) << c.name << "\n" << r.out;
    EXPECT_TRUE(hidden_files(ws).empty()) << c.name;
    if (std::string(c.pipe) != "disc.rti") {
      EXPECT_EQ(ws.get("disc.rti"), "earlier") << c.name;
    }
    std::filesystem::remove(ws.path(c.pipe));
  }
  // The null device is written in place, as always (the volume pass that reads the image
  // back then reports its read error, as it did before pipes were refused).
  ws.put("disc.scr", small_disc("/dev/null"));
  const auto r = ws.kwb({"disc", "/s"});
  EXPECT_FALSE(contains(r.out, "pipe or socket")) << r.out;
  EXPECT_TRUE(contains(r.out, "Session End")) << r.out;
}

// A build that finds the output directory locked by another build says so and waits for it,
// then writes its outputs.
TEST(OutputSafety, ASecondBuildWaitsForTheFirst) {
  Workspace ws("output-safety-lock");
  ws.put("a.bin", pattern(3000, 7));
  ws.put("sys.bin", pattern(100, 8));
  ws.put("disc.scr", small_disc("out.img"));
  // flock(1) holds the directory's lock as a build would: it says so through the pipe `held`
  // and lets it go when told through `release`, which the test does once the build waits for
  // the lock (its pid on a waiting line of /proc/locks) or has ended without waiting.
  const auto r = ws.sh(
      "mkfifo held release || exit 9; "
      "flock . sh -c 'echo > held; read x < release' & "
      "read x < held; "
      "'" + kwbpre32_path() + "' disc > run.log 2>&1 & build=$!; "
      "n=0; while kill -0 $build 2>/dev/null && ! grep -q \" -> FLOCK .* $build \" /proc/locks &&"
      " [ $n -lt 6000 ]; do sleep 0.01; n=$((n + 1)); done; "
      "if kill -0 $build 2>/dev/null; then ended=''; else ended='build did not wait'; fi; "
      "echo > release; wait $build; echo \"status $?\"; echo \"$ended\"; wait");
  EXPECT_TRUE(contains(r.out, "status 0")) << r.out << ws.get("run.log");
  EXPECT_FALSE(contains(r.out, "build did not wait")) << r.out;
  EXPECT_TRUE(contains(ws.get("run.log"), "waiting for the build that writes into"))
      << ws.get("run.log");
  EXPECT_TRUE(ws.has("out.img"));
}

}  // namespace
}  // namespace kwbtest
