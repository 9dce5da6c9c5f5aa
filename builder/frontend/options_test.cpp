/*
 * Checks how a command line becomes run options and run file names. The switch tests build an
 * argument vector with a program name and a disc name in front, call apply_switches from index 2
 * and compare the fields. The name tests put small project files into an in-memory file system,
 * resolve one argument against it through resolve_in, and compare both the names and the exact
 * text reported on the console.
 */
#include "frontend/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/memory_file_system.h"
#include "testing/testutil.h"

namespace kwb {
namespace {

struct SwitchCase {
  std::vector<const char*> args;
  RunOptions expected;
};

// Fields without a parameter here, such as interchange and writeMap, keep their RunOptions
// defaults.
RunOptions opts(int iso, int chn, int dos, int fno, int noEcc, int image, int silent) {
  RunOptions o;
  o.printIso = iso;
  o.printChannel = chn;
  o.printDosFile = dos;
  o.printFileNo = fno;
  o.noEcc = noEcc;
  o.buildImage = image;
  o.silent = silent;
  return o;
}

// The character behind the `/` or `-` decides alone: `/abc` acts as `/a` and sets the four print
// options. Of two opposed switches the later wins, so `/N /E` leaves noEcc 0 and `/e -n` leaves it
// 1. `n`, the empty argument and a bare `/` are skipped before any switch is looked up.
TEST(ApplySwitches, LeftToRightSecondCharacterOnly) {
  const SwitchCase cases[] = {
      {{}, opts(0, 0, 0, 0, 0, 1, 0)},
      {{"/N", "/E"}, opts(0, 0, 0, 0, 0, 1, 0)},
      {{"/e", "-n"}, opts(0, 0, 0, 0, 1, 1, 0)},
      {{"/abc"}, opts(1, 1, 1, 1, 0, 1, 0)},
      {{"/q", "/l", "/b", "n", "", "/"}, opts(0, 0, 0, 0, 0, 1, 0)},
      {{"-I", "/C"}, opts(1, 1, 0, 0, 0, 1, 0)},
      {{"/d", "/F"}, opts(0, 0, 1, 1, 0, 1, 0)},
      {{"/p", "-S"}, opts(0, 0, 0, 0, 0, 0, 1)},
  };
  for (const SwitchCase& c : cases) {
    std::vector<const char*> argv = {"kwbpre32", "disc"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunOptions o;
    o.printIso = 1;  // cleared before the switches apply
    // Starting at 2 skips the program and disc names. buildImage is carried over from `o`, so only
    // `/p` turns it to 0.
    apply_switches(static_cast<int>(argv.size()), argv.data(), 2, o);
    EXPECT_EQ(o.printIso, c.expected.printIso);
    EXPECT_EQ(o.printChannel, c.expected.printChannel);
    EXPECT_EQ(o.printDosFile, c.expected.printDosFile);
    EXPECT_EQ(o.printFileNo, c.expected.printFileNo);
    EXPECT_EQ(o.noEcc, c.expected.noEcc);
    EXPECT_EQ(o.buildImage, c.expected.buildImage);
    EXPECT_EQ(o.silent, c.expected.silent);
    EXPECT_EQ(o.interchange, 0);
  }
}

TEST(ApplySwitches, XAsksForTheInterchangeFiles) {
  for (const char* arg : {"/x", "-X", "/xyz"}) {
    // `/n` goes first to show that a later `/x` adds to the options already set.
    std::vector<const char*> argv = {"kwbpre32", "disc", "/n", arg};
    RunOptions o;
    apply_switches(static_cast<int>(argv.size()), argv.data(), 2, o);
    EXPECT_EQ(o.interchange, 1) << arg;
    EXPECT_EQ(o.noEcc, 1) << arg;
  }
}

// /m asks for the disc map; no other switch does, /a neither.
TEST(ApplySwitches, MapOnlyWithM) {
  // `/map` counts as `/m`, its `a` is never looked at; `m` without a prefix is no switch.
  const struct {
    std::vector<const char*> args;
    int writeMap;
  } cases[] = {{{"/m"}, 1}, {{"-M", "/n"}, 1}, {{"/a"}, 0}, {{"/map"}, 1}, {{"m"}, 0}, {{}, 0}};
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"kwbpre32", "disc"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunOptions o;
    o.writeMap = 1;  // cleared before the switches apply
    apply_switches(static_cast<int>(argv.size()), argv.data(), 2, o);
    EXPECT_EQ(o.writeMap, c.writeMap);
  }
}

// Runs resolve_run_files over the project files of `files`.
struct Resolved {
  RunFiles files;
  std::string console;
};

// The return value is dropped: errors show up in the captured console text instead.
Resolved resolve_in(MemoryFileSystem& files, const std::string& arg) {
  Resolved r;
  testutil::MemoryStream stream;
  Console con;
  con.out = stream.get();
  resolve_run_files(con, arg, r.files, files);
  r.console = stream.text();
  return r;
}

TEST(ResolveRunFiles, DerivedAndFromProjectFile) {
  MemoryFileSystem dir;
  dir.add("only.prj", "RTI out.rti\n");
  // Blanks, tabs and line ends separate tokens alike, and a repeated key replaces the earlier
  // value: SCR ends as d.scr.
  dir.add("all.prj", "SCR a.scr\nRTI\tb.rti  TR0 c.tr0\nSCR d.scr\n");
  // Keys are case-sensitive. An unknown key does not consume the token behind it, so `x.scr` is
  // then read as a key and reported too.
  dir.add("keys.prj", "scr x.scr SCR y.scr\n");
  dir.add("script.scr", "Disc IMG\n");
  dir.add("script.scr.prj", "RTI p.rti\n");
  // A directory is not opened as a project file, so its names are derived from the argument alone.
  dir.add_directory("folder.prj");

  struct Case {
    const char* arg;
    const char* script;
    const char* rti;
    const char* tr0;
    const char* console;
  } cases[] = {
      {"disc", "disc.scr", "disc.rti", "disc.tr0", ""},
      {"only.prj", "only.scr", "out.rti", "only.tr0", ""},
      {"ONLY.PRJ", "ONLY.scr", "out.rti", "ONLY.tr0", ""},
      {"all.prj", "d.scr", "b.rti", "c.tr0", ""},
      {"keys.prj", "y.scr", "keys.rti", "keys.tr0", "\n------:-2: key = scr\n\n------:-2: key = x.scr\n"},
      // Names are derived from the own name in its own directory, whatever the directories
      // are called and however the shell gave them.
      {"..\\work\\disc", "..\\work\\disc.scr", "..\\work\\disc.rti", "..\\work\\disc.tr0", ""},
      {"./rel.scr", "./rel.scr", "./rel.rti", "./rel.tr0", ""},
      {"releases/v1.2/disc", "releases/v1.2/disc.scr", "releases/v1.2/disc.rti",
       "releases/v1.2/disc.tr0", ""},
      {"v1.2\\Disc.Scr", "v1.2\\Disc.Scr", "v1.2\\Disc.rti", "v1.2\\Disc.tr0", ""},
      {"a.b/c.d.scr", "a.b/c.d.scr", "a.b/c.rti", "a.b/c.tr0", ""},
      {"folder.prj", "folder.scr", "folder.rti", "folder.tr0", ""},
      // A name ending in .scr, in any case, is the script itself, never a project file.
      {"script.scr", "script.scr", "script.rti", "script.tr0", ""},
      {"SCRIPT.Scr", "SCRIPT.Scr", "SCRIPT.rti", "SCRIPT.tr0", ""},
      {"missing.scr", "missing.scr", "missing.rti", "missing.tr0", ""},
      {"sub/disc.scr", "sub/disc.scr", "sub/disc.rti", "sub/disc.tr0", ""},
      // Only the last component's extension counts: this is a project file.
      {"script.scr.prj", "script.scr", "p.rti", "script.tr0", ""},
  };
  for (const Case& c : cases) {
    const Resolved r = resolve_in(dir, c.arg);
    EXPECT_EQ(r.files.scriptName, c.script) << c.arg;
    EXPECT_EQ(r.files.rtiName, c.rti) << c.arg;
    EXPECT_EQ(r.files.tr0Name, c.tr0) << c.arg;
    EXPECT_EQ(r.console, c.console) << c.arg;
  }
}

// A project file is read in blocks; a token may cross from one block into the next.
TEST(ResolveRunFiles, TokensCrossTheReadBlocks) {
  MemoryFileSystem dir;
  // RTI and the blanks fill 4093 bytes, so with a 4096-byte buffer `acr` ends the first block and
  // `oss.rti` begins the second.
  dir.add("big.prj", "RTI" + std::string(4090, ' ') + "across.rti\nSCR s.scr\n");
  const Resolved r = resolve_in(dir, "big.prj");
  EXPECT_EQ(r.files.rtiName, "across.rti");
  EXPECT_EQ(r.files.scriptName, "s.scr");
  EXPECT_EQ(r.console, "");
}

// Only the last four characters of the last path component count: `.scr` alone is just long
// enough, while `disc.scr\x` is judged by `x`.
TEST(ResolveRunFiles, ScriptNames) {
  struct Case {
    const char* name;
    bool script;
  } cases[] = {
      {"disc.scr", true}, {"disc.SCR", true}, {"a\\b\\DISC.sCr", true}, {".scr", true},
      {"disc", false},    {"disc.sc", false}, {"disc.scrx", false},      {"disc.scr\\x", false},
      {"scr", false},     {"x.scr/y", false}, {"disc.prj", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_script_name(c.name), c.script) << c.name;
}

TEST(ResolveRunFiles, OverlongTokensAreReportedAndNotStored) {
  MemoryFileSystem dir;
  const std::string longName(128, 'n');
  dir.add("long.prj", "ABCDEFGHIJKLM RTI " + longName + " TR0 ok.tr0\n");
  const Resolved r = resolve_in(dir, "long.prj");
  // The rejected name leaves the field empty, so it is derived from long.prj like a key never
  // given.
  EXPECT_EQ(r.files.rtiName, "long.rti");
  EXPECT_EQ(r.files.tr0Name, "ok.tr0");
  // The name has 128 characters, below the 200 that a report shows, so it appears whole.
  EXPECT_EQ(r.console, "\n------:-2: key = ABCDEFGHIJKLM\n\n------:-2: RTI name too long = " +
                           longName.substr(0, 200) + "\n");
  // No such file exists, so the names are derived; with its extension each has 134 characters and
  // is refused.
  const std::string longArg(130, 'a');
  const Resolved d = resolve_in(dir, longArg);
  EXPECT_TRUE(d.files.scriptName.empty());
  EXPECT_NE(d.console.find("------:-2: name too long = aaa"), std::string::npos);
}

}  // namespace
}  // namespace kwb
