// Outputs that never destroy inputs, that appear whole or not at all, sources that change
// under the build, and inputs that are no regular files: through the real program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/disc_fixture.h"

namespace kwbtest {
namespace {

// A one-session CD-ROM disc of one Mode 1 track: `image`, an optional session image file, and
// File blocks (ISO name, copy name or empty, source).
struct FileLine {
  std::string iso, copy, source;
};
std::string disc(const std::string& image, const std::vector<FileLine>& files,
                 const std::string& sessionImage = "", const std::string& volume = "") {
  std::string s = "Disc " + image + "\n  Session CDROM" +
                  (sessionImage.empty() ? "" : " " + sessionImage) +
                  "\n    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n      Volume ISO9660 " +
                  (volume.empty() ? std::string("out.tr0") : volume) +
                  "\n        PrimaryVolume 16\n" + "        EndPrimaryVolume\n      EndVolume\n";
  for (const FileLine& f : files) {
    s += "      File " + f.iso + (f.copy.empty() ? "" : " " + f.copy) + "\n        FileSource " +
         f.source + "\n        EndFileSource\n      EndFile\n";
  }
  return s + "    EndTrack\n    LeadOut MODE1\n    EndLeadOut\n  EndSession\nEndDisc\n";
}

// Names in the directory that start with the temporary outputs' prefix.
std::vector<std::string> temporary_files_in(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".kwb-", 0) == 0) found.push_back(name);
  }
  return found;
}

std::vector<std::string> temporary_files(const Workspace& ws) { return temporary_files_in(ws.dir); }

// A shell function, unnamed_size PID: the size in bytes of the largest file without a name
// (an output being written) that the process PID holds open, 0 when it holds none.
const std::string kUnnamedSize =
    "unnamed_size() { s=0; for f in /proc/$1/fd/*; do "
    "case \"$(readlink \"$f\" 2>/dev/null)\" in *'/#'*' (deleted)') "
    "n=$(stat -L -c %s \"$f\" 2>/dev/null || echo 0); [ \"$n\" -gt \"$s\" ] && s=$n;; esac; "
    "done; echo $s; }; ";

// An output named like an input or like another output is refused before anything is
// written: exit code 1, one report naming both, every file as it was.
TEST(Outputs, NamedLikeAnInputOrAnotherOutput) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> args;
    const char* report;
  } cases[] = {
      {"image-is-source", disc("A.BIN", {{"A.DAT", "", "a.bin"}}), {"disc"},
       "\n------: open error:disc image file = A.BIN is the same file as source = a.bin\n"},
      {"image-is-script", disc("disc.scr", {{"A.DAT", "", "a.bin"}}), {"disc"},
       "\n------: open error:disc image file = disc.scr is the same file as script file = "
       "disc.scr\n"},
      {"copy-is-own-source", disc("out.img", {{"A.DAT", "a.bin", "a.bin"}}), {"disc"},
       "\n------: open error:file copy = a.bin is the same file as source = a.bin\n"},
      {"session-image-is-image", disc("out.img", {{"A.DAT", "", "a.bin"}}, "OUT.IMG"), {"disc"},
       "\n------: open error:session image file = OUT.IMG is the same file as disc image file "
       "= out.img\n"},
      {"copy-is-image", disc("out.img", {{"A.DAT", "out.img", "a.bin"}}), {"disc"},
       "\n------: open error:file copy = out.img is the same file as disc image file = "
       "out.img\n"},
      {"rti-is-image", disc("out.img", {{"A.DAT", "", "a.bin"}}), {"disc.prj"},
       "\n------: open error:rti file = out.img is the same file as disc image file = "
       "out.img\n"},
      {"volume-file-is-source", disc("out.img", {{"A.DAT", "", "a.bin"}}, "", "a.bin"),
       {"disc", "/p"},
       "\n------: open error:volume structure file = a.bin is the same file as source = a.bin\n"},
      {"hard-link-of-source", disc("link.bin", {{"A.DAT", "", "a.bin"}}), {"disc"},
       "\n------: open error:disc image file = link.bin is the same file as source = a.bin\n"},
      // Without an image a CD-DA source gets the subcode file kwb0000.qsb.
      {"subcode-file-is-source",
       [] {
         std::string s = disc("out.img", {{"A.DAT", "", "a.bin"}});
         s.replace(s.find("    LeadOut MODE1"), 17,
                   "    Track CDDA\n      FileSource kwb0000.qsb\n      EndFileSource\n"
                   "    EndTrack\n    LeadOut CDDA");
         return s;
       }(),
       {"disc", "/p"},
       "\n------: open error:subcode file = kwb0000.qsb is the same file as source = "
       "kwb0000.qsb\n"},
  };
  for (const Case& c : cases) {
    Workspace ws(std::string("outputs-clash-") + c.name);
    const std::string source = pattern(3000, 11);
    ws.put("a.bin", source);
    ws.put("disc.scr", c.script);
    ws.put("disc.prj", "SCR disc.scr\nRTI out.img\n");
    ws.put("out.img", "the image of an earlier build");
    ws.put("kwb0000.qsb", pattern(2352 * 3, 20));
    ASSERT_EQ(::link(ws.path("a.bin").c_str(), ws.path("link.bin").c_str()), 0);
    const auto r = ws.kwb(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, c.report)) << c.name << "\n" << r.out;
    EXPECT_FALSE(contains(r.out, "Session Start")) << c.name << "\n" << r.out;
    EXPECT_EQ(ws.get("a.bin"), source) << c.name;
    EXPECT_EQ(ws.get("disc.scr"), c.script) << c.name;
    EXPECT_EQ(ws.get("out.img"), "the image of an earlier build") << c.name;
    EXPECT_FALSE(ws.has("disc.rti")) << c.name;
    EXPECT_TRUE(temporary_files(ws).empty()) << c.name;
  }
}

// Two sessions may write the same volume structure file (each replaces the last); an
// included script is an input like the script itself.
TEST(Outputs, RepeatedVolumeFileAndIncludedScripts) {
  Workspace ws("outputs-include");
  ws.put("a.bin", pattern(3000, 12));
  ws.put("part.scr", "File A.DAT\n  FileSource a.bin\n  EndFileSource\nEndFile\n");
  std::string script = disc("part.scr", {{"B.DAT", "", "a.bin"}});
  script.replace(script.find("      File B.DAT"), 0, "      Include part.scr\n");
  ws.put("disc.scr", script);
  const auto r = ws.kwb({"disc"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "\n------: open error:disc image file = part.scr is the same file "
                              "as script file = part.scr\n"))
      << r.out;
  EXPECT_EQ(ws.get("part.scr"), "File A.DAT\n  FileSource a.bin\n  EndFileSource\nEndFile\n");
}

// A build that stops (here: duplicate names, found after the outputs were created) leaves
// the earlier image and RTI file as they were, and no temporary file; one that succeeds
// replaces them.
TEST(Outputs, AppearWholeOrNotAtAll) {
  Workspace ws("outputs-whole");
  ws.put("a.bin", pattern(3000, 13));
  ws.put("disc.scr", disc("out.img", {{"A.DAT", "", "a.bin"}}, "sess.img"));
  ASSERT_EQ(ws.kwb({"disc", "/s"}).exitCode, 0);
  const std::string image = ws.get("out.img");
  const std::string rti = ws.get("disc.rti");
  ASSERT_FALSE(image.empty());
  ASSERT_TRUE(ws.has("sess.img"));
  ASSERT_TRUE(temporary_files(ws).empty());

  ws.put("disc.scr", disc("out.img", {{"A.DAT", "", "a.bin"}, {"A.DAT", "", "a.bin"}},
                          "sess.img"));
  const auto r = ws.kwb({"disc", "/s"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(ws.get("out.img"), image);
  EXPECT_EQ(ws.get("disc.rti"), rti);
  EXPECT_TRUE(temporary_files(ws).empty());

  // The same build again, and the permissions of the image it replaced stay.
  ASSERT_EQ(::chmod(ws.path("out.img").c_str(), 0640), 0);
  ws.put("disc.scr", disc("out.img", {{"B.DAT", "", "a.bin"}}, "sess.img"));
  ASSERT_EQ(ws.kwb({"disc", "/s"}).exitCode, 0);
  EXPECT_NE(ws.get("out.img"), image);
  struct stat st{};
  ASSERT_EQ(::stat(ws.path("out.img").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(temporary_files(ws).empty());
}

// SIGINT or SIGTERM while the image is written: the temporary files go, the earlier image
// stays, and the run ends by the signal.
TEST(Outputs, InterruptedBuildLeavesTheEarlierImage) {
  for (const char* sig : {"INT", "TERM"}) {
    Workspace ws(std::string("outputs-signal-") + sig);
    ws.put("big.bin", pattern(200u << 20, 14));
    ws.put("disc.scr", disc("out.img", {{"BIG.DAT", "", "big.bin"}}));
    ws.put("out.img", "earlier");
    const std::string kwb = kwbpre32_path();
    // Waits for the temporary image to be written, then signals the run and reports how it
    // ended.
    const auto r = ws.sh(kUnnamedSize + "'" + kwb + "' disc /s > run.log 2>&1 & pid=$!; "
                         "i=0; while [ $i -lt 200000 ]; do "
                         "[ \"$(unnamed_size $pid)\" -gt 0 ] && break; kill -0 $pid || break; i=$((i+1)); "
                         "done; "
                         "kill -" + sig + " $pid; wait $pid; echo \"status $?\"");
    EXPECT_TRUE(contains(r.out, std::string("status ") + (sig[0] == 'I' ? "130" : "143")))
        << sig << "\n" << r.out << ws.get("run.log");
    EXPECT_EQ(ws.get("out.img"), "earlier") << sig;
    EXPECT_TRUE(temporary_files(ws).empty()) << sig;
  }
}

// A build that is killed (SIGKILL, as the out-of-memory killer does) while it writes leaves
// no file behind: its outputs have no names until the commit. The hidden temporaries that a
// build killed during its commit leaves, and the earlier outputs it had set aside, are removed
// by the next build into that directory, with one line naming them; a file of the user that
// only looks alike stays.
TEST(Outputs, KilledBuildLeavesNothing) {
  Workspace ws("outputs-kill");
  ws.put("big.bin", pattern(200u << 20, 16));
  ws.put("disc.scr", disc("out.img", {{"BIG.DAT", "", "big.bin"}}));
  ws.put("out.img", "earlier");
  const std::string kwb = kwbpre32_path();
  const auto r = ws.sh(kUnnamedSize + "'" + kwb + "' disc /s > run.log 2>&1 & pid=$!; "
                       "i=0; while [ \"$(unnamed_size $pid)\" -lt 4000000 ] "
                       "&& [ $i -lt 40000 ] && kill -0 $pid; do i=$((i+1)); done; "
                       "kill -KILL $pid; wait $pid; echo \"status $?\"");
  EXPECT_TRUE(contains(r.out, "status 137")) << r.out << ws.get("run.log");
  EXPECT_EQ(ws.get("out.img"), "earlier");
  EXPECT_TRUE(temporary_files(ws).empty());

  // What a build killed in its commit leaves: named temporaries and a file set aside.
  ws.put("big.bin", pattern(3000, 16));
  ws.put(".kwb-out.img-Ab12Cd", std::string(5000, 'x'));
  ws.put(".kwb-disc.rti-Zz9yX8", std::string(20, 'y'));
  ws.put(".kwb-old-99999-0-out.img", "set aside");
  ws.put(".kwb-notes", "the user's");  // no temporary's name
  const auto next = ws.kwb({"disc"});
  EXPECT_EQ(next.exitCode, 0) << next.out;
  EXPECT_TRUE(contains(next.out, "\nremoved what an interrupted build left in .: "
                                 ".kwb-disc.rti-Zz9yX8, .kwb-out.img-Ab12Cd (5020 bytes)\n"))
      << next.out;
  for (int i = 0; i < 500 && temporary_files(ws).size() > 1; ++i) ::usleep(10000);
  EXPECT_EQ(temporary_files(ws), std::vector<std::string>{".kwb-notes"});
  EXPECT_NE(ws.get("out.img"), "earlier");
}

// A build killed among the renames of its commit leaves its commit record: the next build
// into that directory completes those renames as soon as it holds the directory's lock, with
// one line naming the outputs it put in place, before it sweeps the leftovers. Here the
// killed build had moved its image and not yet its RTI file and ISO image; the next build
// stops right after (its own image is a pipe), so what it found and completed stays to see.
TEST(Outputs, KilledCommitIsCompletedByTheNextBuild) {
  Workspace ws("outputs-roll-forward");
  ws.put("small.bin", pattern(3000, 16));
  ws.put("disc.scr", disc("probe.img", {{"SMALL.DAT", "", "small.bin"}}));
  ws.put("out.img", "new image");  // renamed already
  ws.put("out.rti", "earlier text");
  ws.put(".kwb-out.rti-Zz9yX8", "new text");
  ws.put("out.iso", "earlier iso");
  ws.put(".kwb-out.iso-Qw12Er", "new iso");
  ws.put(".kwb-out.tmp-Ab12Cd", "a temporary no record names");
  const std::string record = std::string("kwbpre32 commit\n") + ".kwb-out.img-Ab99Cd" + '\0' +
                             "out.img" + '\0' + ".kwb-out.rti-Zz9yX8" + '\0' + "out.rti" +
                             '\0' + ".kwb-out.iso-Qw12Er" + '\0' + "out.iso" + '\0' + "end\n";
  ws.put(".kwb-commit-Xy12Zw.journal", record);
  ws.sh("mkfifo probe.img");
  const auto r = ws.kwb({"disc"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "\ncompleted the commit of an interrupted build in .: out.rti, "
                              "out.iso\nremoved what an interrupted build left in .: "
                              ".kwb-out.tmp-Ab12Cd (27 bytes)\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "is a pipe or socket, not a file")) << r.out;
  EXPECT_EQ(ws.get("out.img"), "new image");
  EXPECT_EQ(ws.get("out.rti"), "new text");
  EXPECT_EQ(ws.get("out.iso"), "new iso");
  EXPECT_TRUE(temporary_files(ws).empty());
}

// A source cut while the build reads it is reported by name and the build fails. The run is
// held (SIGSTOP) once its image holds some of the source's sectors, while the file is cut.
TEST(Outputs, SourceCutWhileRead) {
  Workspace ws("outputs-cut");
  ws.put("big.bin", pattern(200u << 20, 15));
  ws.put("disc.scr", disc("out.img", {{"BIG.DAT", "", "big.bin"}}));
  const std::string kwb = kwbpre32_path();
  const auto r = ws.sh(kUnnamedSize + "'" + kwb + "' disc /s > run.log 2>&1 & pid=$!; "
                       "i=0; while [ \"$(unnamed_size $pid)\" -lt 4000000 ] "
                       "&& [ $i -lt 40000 ] && kill -0 $pid; do i=$((i+1)); done; "
                       "kill -STOP $pid; truncate -s 4096 big.bin; kill -CONT $pid; "
                       "wait $pid; echo \"status $?\"");
  const std::string log = ws.get("run.log");
  EXPECT_TRUE(contains(r.out, "status 1")) << r.out << log;
  EXPECT_TRUE(contains(log, "\n------: read error:file = big.bin is shorter than when it was "
                            "measured\n"))
      << log;
}

// Devices and pipes are never read: as project file, source or side file each is refused with
// a report, and the run ends with exit code 1 without waiting; a missing side file fails the
// build too.
TEST(Outputs, OnlyRegularFilesAreRead) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> args;
    const char* report;
  } cases[] = {
      {"project-fifo", "", {"pipe"},
       "\n------: open error:project file = pipe is not a regular file\n"},
      {"project-zero", "", {"/dev/zero"},
       "\n------: open error:project file = /dev/zero is not a regular file\n"},
      {"source-fifo", disc("out.img", {{"A.DAT", "", "pipe"}}), {"disc"},
       "\n------: open error:file <pipe> NOT exist\n"},
      {"source-device", disc("out.img", {{"A.DAT", "", "\\dev\\zero"}}), {"disc"},
       "\n------: open error:file <\\dev\\zero> NOT exist\n"},
      {"system-area-fifo",
       [] {
         std::string s = disc("out.img", {{"A.DAT", "", "a.bin"}});
         s.replace(s.find("    LeadIn"), 0, "    SystemArea pipe\n");
         return s;
       }(),
       {"disc"},
       "\n------: open error:file = pipe\n"},
      {"application-use-fifo",
       [] {
         std::string s = disc("out.img", {{"A.DAT", "", "a.bin"}});
         s.replace(s.find("CDROM"), 5, "ROMXA");
         s.replace(s.find("        EndPrimaryVolume"), 0, "          ApplicationUse pipe\n");
         return s;
       }(),
       {"disc"},
       "\n------: open error:file = pipe\n"},
      {"boot-system-use-fifo",
       [] {
         std::string s = disc("out.img", {{"A.DAT", "", "a.bin"}});
         s.replace(s.find("      EndVolume"), 0,
                   "        BootRecord 17\n          BootSystemUse pipe\n        EndBootRecord\n");
         return s;
       }(),
       {"disc"},
       "\n------: open error:Unable to get Boot Record file=pipe\n"},
      // A missing side file is lost content like a missing source.
      {"system-area-missing",
       [] {
         std::string s = disc("out.img", {{"A.DAT", "", "a.bin"}});
         s.replace(s.find("    LeadIn"), 0, "    SystemArea missing.bin\n");
         return s;
       }(),
       {"disc"},
       "\n------: open error:file = missing.bin\n"},
  };
  for (const Case& c : cases) {
    Workspace ws(std::string("outputs-regular-") + c.name);
    ws.put("a.bin", pattern(3000, 16));
    ws.put("disc.scr", c.script);
    ASSERT_EQ(::mkfifo(ws.path("pipe").c_str(), 0600), 0);
    const auto r = ws.sh("exec timeout 20 '" + kwbpre32_path() + "' " + c.args[0]);
    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, c.report)) << c.name << "\n" << r.out;
  }
}

// A write that fails names the output it hit and the cause; the image of the earlier build
// stays.
TEST(Outputs, WriteFailureNamesTheOutputAndTheCause) {
  Workspace ws("outputs-write-failure");
  ws.put("big.bin", pattern(3000000, 18));
  ws.put("disc.scr", disc("out.img", {{"BIG.DAT", "", "big.bin"}}));
  ws.put("out.img", "earlier");
  const auto r = ws.sh("ulimit -f 1000; exec '" + kwbpre32_path() + "' disc /s");
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "\n------: write error:file = out.img: File too large\n")) << r.out;
  EXPECT_EQ(ws.get("out.img"), "earlier");
  EXPECT_TRUE(temporary_files(ws).empty());

  // Without an image: the volume structure file.
  const auto p = ws.sh("ulimit -f 10; exec '" + kwbpre32_path() + "' disc /s /p");
  EXPECT_EQ(p.exitCode, 1) << p.out;
  EXPECT_TRUE(contains(p.out, "\n------: write error:writing SYSTEM AREA: File too large\n"))
      << p.out;
  EXPECT_FALSE(ws.has("out.tr0"));
  EXPECT_TRUE(temporary_files(ws).empty());
}

// Under a memory limit a build of many files either succeeds or ends with the report of
// exhausted memory and exit code 1: never by a signal, never leaving a temporary file or a
// part of an image. (Not under AddressSanitizer, whose shadow memory needs no limit.)
TEST(Outputs, MemoryExhaustionIsReported) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a memory limit does not suit AddressSanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "a memory limit does not suit AddressSanitizer";
#endif
#endif
  Workspace ws("outputs-memory");
  const std::string source = pattern(100, 19);
  std::string files;
  for (int d = 0; d < 20; ++d) {
    files += "      Directory D" + std::to_string(d) + "\n";
    for (int i = 0; i < 1000; ++i) {
      files += "        File F" + std::to_string(i) +
               ".DAT\n          FileSource a.bin\n          EndFileSource\n        EndFile\n";
    }
    files += "      EndDirectory\n";
  }
  std::string script = disc("out.img", {});
  script.replace(script.find("    EndTrack"), 0, files);
  // From limits too low to load the program at all (exit 127 from the loader) up to ones the
  // whole build fits in: memory runs out in the parser, then in the build, then not at all.
  // The builds run side by side, each in a folder of its own with the same script and
  // source, and are judged one after the other.
  std::vector<int> limits;
  std::string runs;
  for (int limitKib = 4000; limitKib <= 72000; limitKib += 4000) {
    const std::string at = "at" + std::to_string(limitKib);
    ws.put(at + "/a.bin", source);
    ws.put(at + "/disc.scr", script);
    runs += "(cd " + at + " && (ulimit -v " + std::to_string(limitKib) + "; exec '" +
            kwbpre32_path() + "' disc /s) > ../" + at + ".out 2> ../" + at + ".err; echo $? > ../" +
            at + ".status) & ";
    limits.push_back(limitKib);
  }
  ASSERT_EQ(ws.sh(runs + "wait").exitCode, 0);
  int reported = 0;
  for (const int limitKib : limits) {
    const std::string at = "at" + std::to_string(limitKib);
    testutil::RunResult r;
    r.exitCode = std::atoi(ws.get(at + ".status").c_str());
    r.out = ws.get(at + ".out");
    r.err = ws.get(at + ".err");
    if (r.exitCode == 127 && !contains(r.out, "parsing")) continue;  // not started
    ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 1) << limitKib << " KiB\n" << r.out << r.err;
    EXPECT_TRUE(temporary_files_in(ws.path(at)).empty()) << limitKib;
    // A build that ran out of memory on the way (a REL entry or the file location table left
    // out) is not a success, and its image is not put in place.
    if (contains(r.out, "Less Memory for This Program")) {
      EXPECT_EQ(r.exitCode, 1) << limitKib << "\n" << r.out;
    }
    if (r.exitCode == 1) {
      EXPECT_TRUE(contains(r.out, "Less Memory for This Program") ||
                  contains(r.out, "Out of memory space"))
          << limitKib << "\n" << r.out;
      EXPECT_FALSE(ws.has(at + "/out.img")) << limitKib;
      ++reported;
    }
  }
  EXPECT_GT(reported, 0);
}

// Sizes near and above 4 GiB do not wrap: a source of 5 GiB (sparse) or a length near 4 GiB
// is refused by name, with and without an image, before its sectors are written.
TEST(Outputs, SizesNearFourGibAreRefused) {
  struct Case {
    const char* name;
    const char* source;
    const char* option;
    const char* report;
  } cases[] = {
      {"file-5-gib", "FileSource huge.bin\n", "/s",
       "\n------: write error:ISO file = HUGE.DAT;1 does not fit the disc: LSN 21 to 2097172, "
       "the last is 364499\n"},
      {"file-5-gib-p", "FileSource huge.bin\n", "/p",
       "\n------: write error:ISO file = HUGE.DAT;1 does not fit the disc: LSN 21 to 2097172, "
       "the last is 364499\n"},
      {"length-near-4-gib", "FileSource a.bin\n  Offset 0 4294967295\n", "/p",
       "\n------: write error:ISO file = HUGE.DAT;1 does not fit the disc: LSN 21 to 2097172, "
       "the last is 364499\n"},
  };
  for (const Case& c : cases) {
    Workspace ws(std::string("outputs-4gib-") + c.name);
    ws.put("a.bin", pattern(3000, 17));
    ws.put("huge.bin", "");
    ASSERT_EQ(::truncate(ws.path("huge.bin").c_str(), 5LL << 30), 0);
    std::string script = disc("out.img", {});
    script.replace(script.find("    EndTrack"), 0,
                   std::string("      File HUGE.DAT\n        ") + c.source +
                       "        EndFileSource\n      EndFile\n");
    ws.put("disc.scr", script);
    const auto r = ws.sh("exec timeout 60 '" + kwbpre32_path() + "' disc " + c.option);
    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, c.report)) << c.name << "\n" << r.out;
    EXPECT_FALSE(ws.has("out.img")) << c.name;
  }
}

// An extent laid out across the end of the disc: the first sector past it is named by its
// source, and the run ends with exit code 1 (the image goes to the null device).
TEST(Outputs, ExtentPastTheDiscIsNamed) {
  Workspace ws("outputs-extent-past");
  ws.put("a.bin", pattern(3000, 21));
  ws.put("b.bin", pattern(40000, 22));
  std::string script = disc("\\DEV\\NULL", {{"A.DAT", "", "a.bin"}});
  script.replace(script.find("CDROM"), 5, "ROMXA");
  script.replace(script.find("    LeadOut MODE1"), 17,
                 "    Track MODE2\n      Extent 364490\n"
                 "        FileInterleave 2 2\n          File B.XA\n            FileSource b.bin\n"
                 "            EndFileSource\n          EndFile\n        EndFileInterleave\n"
                 "        FileInterleave 2 2\n          File C.XA\n            FileSource b.bin\n"
                 "            EndFileSource\n          EndFile\n        EndFileInterleave\n"
                 "      EndExtent\n    EndTrack\n    LeadOut MODE2");
  ws.put("disc.scr", script);
  const auto r = ws.kwb({"disc", "/s"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  // Refused from the extent's plan, before a sector of it is laid out or written: the file
  // whose units reach past the disc is named with the sectors it needs.
  EXPECT_TRUE(contains(r.out, "\n------: write error:ISO file = B.XA;1 does not fit the disc: "
                              "LSN 364490 to 364527, the last is 364499\n"))
      << r.out;
}

}  // namespace
}  // namespace kwbtest
