/*
 * Makes source bytes, runs the program under test and outside tools in a scratch directory, and
 * compares what they leave behind. A test creates a Workspace, puts files into it, runs the
 * program there and reads the outputs back by names relative to that directory. Child processes
 * start through testutil::run_program and their results go back to the caller unjudged, except in
 * make_mpeg_streams, which turns a failing command into a test failure.
 */
#include "tests/disc_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace kwbtest {

std::string pattern(std::size_t n, std::uint32_t seed) {
  std::string bytes(n, '\0');
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on every run. The top
    // byte is taken because the low bits of such a generator repeat after short periods.
    x = x * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(x >> 24);
  }
  return bytes;
}

Workspace::Workspace(const std::string& name) : dir(testutil::scratch_dir(name)) {}

void Workspace::put(const std::string& name, const std::string& bytes) const {
  const std::filesystem::path p = path(name);
  std::filesystem::create_directories(p.parent_path());
  testutil::write_file(p.string(), bytes);
}

std::string Workspace::get(const std::string& name) const {
  return testutil::read_file(path(name));
}

bool Workspace::has(const std::string& name) const { return testutil::file_exists(path(name)); }

testutil::RunResult Workspace::kwb(const std::vector<std::string>& args) const {
  return testutil::run_program(kwbpre32_path(), args, dir);
}

testutil::RunResult Workspace::sh(const std::string& shellCommand) const {
  return testutil::run_program("/bin/sh", {"-c", shellCommand}, dir);
}

std::string kwbpre32_path() { return KWBPRE32_PATH; }

std::string tool(const std::string& name) { return testutil::find_command(name); }

testutil::RunResult run_tool(const std::string& name, const std::vector<std::string>& args,
                             const std::string& cwd) {
  // The fixed time zone and locale keep dates and messages in the form the tests search for.
  return testutil::run_program(tool(name), args, cwd, {{"TZ", "UTC"}, {"LC_ALL", "C"}});
}

std::string screen(const testutil::RunResult& r) { return testutil::apply_carriage_returns(r.out); }

::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  // When one string is a prefix of the other, the position reported is the shorter size.
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << at;
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) out.push_back(line);
  return out;
}

std::string supplementary_as_primary(const std::string& volume, int svdLsn) {
  std::string copy = volume;
  std::string svd = volume.substr(static_cast<std::size_t>(svdLsn) * 2048, 2048);
  svd[0] = 1;                                 // a primary descriptor
  svd[7] = 0;                                 // no volume flags
  for (int i = 88; i < 120; ++i) svd[i] = 0;  // no escape sequences
  // One sector replaces one sector, so every later LSN keeps its place.
  copy.replace(16 * 2048, 2048, svd);
  return copy;
}

bool make_mpeg_streams(const Workspace& ws, int seconds) {
  const std::string d = std::to_string(seconds);
  const std::string commands[] = {
      "ffmpeg -v error -y -f lavfi -i testsrc=size=352x240:rate=30000/1001:duration=" + d +
          " -c:v mpeg1video -b:v 1150k -minrate 1150k -maxrate 1150k -bufsize 327680"
          " -f mpeg1video v.m1v",
      "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + d +
          " -ac 2 a44.wav",
      "twolame -b 224 a44.wav a.mp2 >/dev/null 2>&1",
  };
  // The order matters: twolame reads the a44.wav that the command before it writes.
  for (const std::string& cmd : commands) {
    const testutil::RunResult r = ws.sh(cmd);
    if (r.exitCode != 0) {
      ADD_FAILURE() << cmd << "\n" << r.err;
      return false;
    }
  }
  // The explicit length 4 is needed because the literal begins with NUL bytes.
  ws.put("v.m1v", ws.get("v.m1v") + std::string("\x00\x00\x01\xb7", 4));
  return true;
}

}  // namespace kwbtest
