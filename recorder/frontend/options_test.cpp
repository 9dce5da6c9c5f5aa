/*
 * Runs tables of usable and unusable argument lists through the command line reader and compares
 * the resulting settings or the -1, then holds the usage text to its exact wording.
 */
#include "frontend/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/capture.h"

namespace zelk {
namespace {

// `args` is a copy, so putting the program name in front leaves the caller's table unchanged.
int parse(std::vector<const char*> args, RunSettings& s) {
  args.insert(args.begin(), "zelkcdw");
  return parse_command_line(static_cast<int>(args.size()), args.data(), s);
}

TEST(CommandLine, Settings) {
  // Settings that a line does not name must keep their defaults, ID 5 and speed 4. "-i -1" shows
  // that a value may itself begin with "-". Values out of range are still accepted: 99999999999
  // stops at the largest int, and 1ffff ends as 0xFFFF in the 16-bit flags.
  struct Case {
    std::vector<const char*> args;
    int scsiId, speed;
    bool testMode;
    int debugFlags;
    const char* prefix;
  } cases[] = {
      {{"disc"}, 5, 4, false, 0, "disc"},
      {{"-s", "2", "-i", "3", "-t", "disc"}, 3, 2, true, 0, "disc"},
      {{"disc", "-d", "100"}, 5, 4, false, 0x100, "disc"},
      {{"-d", "0x111", "disc"}, 5, 4, false, 0x111, "disc"},
      {{"-i", "-1", "disc"}, -1, 4, false, 0, "disc"},
      {{"-s", "3", "disc"}, 5, 3, false, 0, "disc"},       // checked by the write run
      {{"-s", "2x", "disc"}, 5, 2, false, 0, "disc"},      // the scan stops at the digits
      {{"-speed", " 1", "disc"}, 5, 1, false, 0, "disc"},  // the second character names it
      {{"-tx", "disc"}, 5, 4, true, 0, "disc"},
      {{"-d", "1ffff", "disc"}, 5, 4, false, 0xFFFF, "disc"},
      {{"-s", "99999999999", "disc"}, 5, 2147483647, false, 0, "disc"},
  };
  for (const Case& c : cases) {
    // Fresh settings for each line, or a value from the previous one would pass for a default.
    RunSettings s;
    ASSERT_EQ(parse(c.args, s), 0) << c.args[0];
    EXPECT_EQ(s.scsiId, c.scsiId) << c.args[0];
    EXPECT_EQ(s.speed, c.speed) << c.args[0];
    EXPECT_EQ(s.testMode, c.testMode) << c.args[0];
    EXPECT_EQ(s.debugFlags, c.debugFlags) << c.args[0];
    EXPECT_EQ(s.prefix, c.prefix) << c.args[0];
  }
}

TEST(CommandLine, UnusableLines) {
  const std::vector<std::vector<const char*>> cases = {
      {},
      {"-t"},
      {"disc", "-i"},
      {"-i", "disc"},  // the prefix is taken as the value: no number, and no prefix
      {"disc", "other"},
      {"-x", "disc"},
      {"-", "disc"},
      {"-s", "fast", "disc"},
      {"-d", "zz", "disc"},
      {"-s", "", "disc"},
  };
  for (const auto& args : cases) {
    RunSettings s;
    // Labelled by argument count, because the empty list has no first argument to print.
    EXPECT_EQ(parse(args, s), -1) << args.size();
  }
}

TEST(CommandLine, Usage) {
  zelktest::Capture err;
  print_usage(err.get(), "/usr/bin/zelkcdw");
  EXPECT_EQ(err.text(),
            "Usage : /usr/bin/zelkcdw [-s #] [-i #] [-t] fileprefix\n"
            "\tfileprefix for *.toc and *.dsk\n"
            "\t\t-s #\tSpeed 1, 2, 4 (default is 4)\n"
            "\t\t-i #\tSCSI ID 0-7 (default is 5)\n"
            "\t\t-t\tTest mode\n");
}

}  // namespace
}  // namespace zelk
