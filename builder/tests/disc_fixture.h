// Test support for the integration suite: a scratch directory holding a script and its source
// files, runs of the real kwbpre32 program in it, and runs of the independent ISO 9660
// readers (xorriso, isoinfo, iso-info, bsdtar) on the volumes it builds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testing/oracle_tools.h"  // KWB_REQUIRE_TOOLS: skipped, or failed under CI=true
#include "testing/testutil.h"

namespace kwbtest {

// Deterministic bytes for source files: `n` bytes from a generator seeded with `seed`.
std::string pattern(std::size_t n, std::uint32_t seed);

// A scratch directory for one test.
struct Workspace {
  explicit Workspace(const std::string& name);

  std::string path(const std::string& name) const { return dir + "/" + name; }
  void put(const std::string& name, const std::string& bytes) const;  // makes directories
  std::string get(const std::string& name) const;
  bool has(const std::string& name) const;

  // Runs kwbpre32 in the directory with `args` (the file name first). Every disc image and
  // session image file that the run writes (as its script names them) is then walked sector
  // by sector (image_walker.h); a faulty sector fails the calling test.
  testutil::RunResult kwb(const std::vector<std::string>& args) const;
  // Runs `shellCommand` through /bin/sh in the directory (for ulimit).
  testutil::RunResult sh(const std::string& shellCommand) const;

  std::string dir;
};

// The program under test.
std::string kwbpre32_path();

// Full path of the command `name` on the PATH, or empty.
std::string tool(const std::string& name);

// Runs a reader tool with TZ=UTC in `cwd`; the tool must exist (see tool()).
testutil::RunResult run_tool(const std::string& name, const std::vector<std::string>& args,
                             const std::string& cwd = "");

// The report of a run as a user reads it on a terminal (carriage returns applied).
std::string screen(const testutil::RunResult& r);

// Byte strings compared, reported by their sizes and first difference (not their bytes).
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected);

// True when `haystack` holds `needle`.
bool contains(const std::string& haystack, const std::string& needle);

// The lines of `text`.
std::vector<std::string> lines(const std::string& text);

// A copy of an ISO 9660 volume in which the supplementary volume descriptor at LSN
// `svdLsn` takes the place of the primary one at LSN 16 (as a primary descriptor), so that
// readers that know only primary volumes list the supplementary hierarchy.
std::string supplementary_as_primary(const std::string& volume, int svdLsn);

// MPEG-1 test streams made in `ws` with Debian's encoders, `seconds` long: "v.m1v" (352x240
// at 29.97 Hz, 1150 kbit/s constant rate, with the sequence end code 00 00 01 B7 that
// ffmpeg leaves out), "a44.wav" and from it "a.mp2" (Layer II, 224 kbit/s, 44.1 kHz, no
// padding). A tool that fails is a test failure; returns false then.
bool make_mpeg_streams(const Workspace& ws, int seconds);

// Runs the shell commands `commands` in `ws` side by side (each through /bin/sh in the
// background; a command that needs another's file names both, joined by &&) and waits for
// all. A command that fails is a test failure (its standard error reported); returns false
// then.
bool run_side_by_side(const Workspace& ws, const std::vector<std::string>& commands);

// The folder of files that `make` makes (in the workspace it is given; false, the failure
// reported, when it cannot), made once per test run and shared by the test processes: CTest
// names the folder in the environment variable `envVar`, clears it before the run and
// removes it after it (a fixture, builder/tests/CMakeLists.txt). The first process to need it
// makes the files in a scratch folder of its own and renames that into place under a lock, so
// that tests running side by side wait for that one set and never see half a set. Without
// the variable, the files are made once per process in a workspace named `name`. The result
// is kept for the process's life; empty (the failure reported) when the files could not be
// made. Tests copy what they change out of the folder.
const std::string& shared_made_folder(const char* envVar, const std::string& name,
                                      const std::function<bool(const Workspace&)>& make);

}  // namespace kwbtest
