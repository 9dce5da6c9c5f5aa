/*
 * Checks how the configuration file is located and how a numeric setting is read from it. The path
 * is derived from the program's own path and kept in a ConfigFile, and the file look-ups then open
 * whatever that path names, so the tests set the path before they read. Scratch directories hold
 * real files for the file readers, while the number rules are tested on text in memory. Where a
 * value is checked after a look-up, its variable starts at a number that no successful case
 * yields, which shows that a failed look-up leaves it alone.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/testutil.h"

namespace zelk {
namespace {

TEST(ConfigPath, FromTheProgramPath) {
  ConfigFile config;
  EXPECT_EQ(cnf_path(config), "");  // empty until set
  // The directory part ends at the last separator of either kind, so "a/b\\c" is cut after the
  // backslash although a slash comes earlier. A bare program name gives a bare file name, and a
  // null file name selects movan.cnf.
  struct Case {
    const char* program;
    const char* file;
    int result;
    std::string path;
  } cases[] = {
      {"C:\\TOOLS\\ZELKCDW.EXE", nullptr, -1, "C:\\TOOLS\\movan.cnf"},
      {"ZELKCDW.EXE", nullptr, -1, "movan.cnf"},
      {"/opt/zelk/bin/zelkcdw", "other.cnf", -1, "/opt/zelk/bin/other.cnf"},
      {"a/b\\c", nullptr, -1, "a/b\\movan.cnf"},
  };
  for (const Case& c : cases) {
    // The result is -1 because no such file exists, yet the path is stored all the same.
    EXPECT_EQ(cnf_set_path(config, c.program, c.file), c.result) << c.program;
    EXPECT_EQ(cnf_path(config), c.path) << c.program;
  }
  // Refused arguments leave the path as it was.
  EXPECT_EQ(cnf_set_path(config, "", nullptr), -1);
  EXPECT_EQ(cnf_set_path(config, nullptr, nullptr), -1);
  EXPECT_EQ(cnf_set_path(config, "/x/zelkcdw", ""), -1);
  // Still the path of the last table row, because the whole test shares one config.
  EXPECT_EQ(cnf_path(config), "a/b\\movan.cnf");

  const std::string dir = testutil::scratch_dir("cnf-path");
  testutil::write_file(dir + "/movan.cnf", "YCD_ID 2\n");
  EXPECT_EQ(cnf_set_path(config, (dir + "/zelkcdw").c_str(), nullptr), 0);
  EXPECT_EQ(cnf_path(config), dir + "/movan.cnf");
}

TEST(ConfigFile, YcdId) {
  ConfigFile config;
  const std::string dir = testutil::scratch_dir("cnf-get");
  // The first line whose first word is the key settles the result: "YCD_ID x" fails the scan with
  // -1 and the valid line below it is not tried. In the row with 127 leading characters the key is
  // glued to them, so it is no word of its own; a reader working in pieces of 127 characters would
  // wrongly find it at the start of the second piece.
  struct Case {
    const char* what;
    std::string text;
    int result;
    int value;
  } cases[] = {
      {"comment then the key", "# YCD_ID 3\nYCD_ID 4\n", 0, 4},
      {"comment word", "#YCD_ID 3\nYCD_ID 4\n", 0, 4},
      {"first line decides", "YCD_ID 6\nYCD_ID 4\n", 0, 6},
      {"non-number stops the search", "YCD_ID x\nYCD_ID 4\n", -1, -99},
      {"key without value", "YCD_ID\nYCD_ID 4\n", -1, -99},
      {"lower case key", "ycd_id 3\n", -1, -99},
      {"other keys and blank lines", "\n  \nOTHER 1\n\tYCD_ID   7 trailing\n", 0, 7},
      {"key as a prefix", "YCD_IDX 1\nYCD_ID 2", 0, 2},
      {"empty file", "", -1, -99},
      {"out-of-range value is read", "YCD_ID 12\n", 0, 12},
      // A line is read whole, however long: its first word is its key.
      {"long line is one line", std::string(127, 'x') + "YCD_ID 5\n", -1, -99},
      {"long comment is one line", "#" + std::string(200, 'x') + " YCD_ID 5\nYCD_ID 6\n", 0, 6},
      {"long setting", "YCD_ID 3" + std::string(300, ' ') + "x\n", 0, 3},
      {"carriage returns", "\r\nYCD_ID\t2\r\n", 0, 2},
  };
  for (const Case& c : cases) {
    testutil::write_file(dir + "/movan.cnf", c.text);
    cnf_set_path(config, (dir + "/zelkcdw").c_str(), nullptr);
    int value = -99;
    EXPECT_EQ(cnf_get(config, "YCD_ID", "%d", &value), c.result) << c.what;
    EXPECT_EQ(value, c.value) << c.what;
  }
  // The path is stored although nothing is there, so the failure shows up in the look-up.
  cnf_set_path(config, (dir + "/zelkcdw").c_str(), "missing.cnf");
  int value = 0;
  EXPECT_EQ(cnf_get(config, "YCD_ID", "%d", &value), -1);
}

TEST(ConfigFile, NumbersAreWholeAndInRange) {
  // The range here is 0 to 7. A well-formed number outside it is told apart from a word that is no
  // number, which counts as a missing key. In the row with the embedded NUL the value word is '2'
  // followed by that NUL, so it is not made of digits alone.
  struct Case {
    std::string text;
    int result;
    long value;
  } cases[] = {
      {"YCD_ID 4\n", kCnfFound, 4},
      {"YCD_ID 0\n", kCnfFound, 0},
      {"YCD_ID +7 # the last\n", kCnfFound, 7},
      {"YCD_ID 007\n", kCnfFound, 7},
      {"YCD_ID 8\n", kCnfOutOfRange, -99},
      {"YCD_ID -1\n", kCnfOutOfRange, -99},
      {"YCD_ID 4294967301\n", kCnfOutOfRange, -99},  // not 5 as a 32-bit wrap would give
      {"YCD_ID 99999999999999999999999999999999\n", kCnfOutOfRange, -99},
      {"YCD_ID 19111101111111111111\n", kCnfOutOfRange, -99},  // beyond 64 bits
      // 2 to the 64th plus 5, which gives 5 when the digits wrap around.
      {"YCD_ID 18446744073709551621\n", kCnfOutOfRange, -99},
      {"YCD_ID -99999999999999999999999999999999\n", kCnfOutOfRange, -99},
      {"YCD_ID 3x\n", kCnfMissing, -99},
      {"YCD_ID 0x3\n", kCnfMissing, -99},
      {"YCD_ID -\n", kCnfMissing, -99},
      {"YCD_ID\n", kCnfMissing, -99},
      {"YCD_ID x\nYCD_ID 4\n", kCnfMissing, -99},
      {"# YCD_ID 3\nYCD_ID 5\n", kCnfFound, 5},
      {std::string("YCD_ID 2\0", 9) + "\n", kCnfMissing, -99},
      {"", kCnfMissing, -99},
  };
  for (const Case& c : cases) {
    long value = -99;
    EXPECT_EQ(cnf_number_in_text(c.text, "YCD_ID", 0, 7, value), c.result) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// Only a regular file of at most kConfigFileLimit bytes is read; anything else reads as a
// file without any key, and is never waited on.
TEST(ConfigFile, OnlyRegularFilesOfBoundedSize) {
  ConfigFile config;
  const std::string dir = testutil::scratch_dir("cnf-regular");
  // Nothing ever writes to this FIFO, so a reader that opened it in the ordinary blocking way
  // would hang the test.
  ASSERT_EQ(::mkfifo((dir + "/fifo.cnf").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir + "/dir.cnf").c_str(), 0700), 0);
  const std::string setting = "YCD_ID 3\n";
  // The setting takes 9 bytes, so the filler brings one file to exactly the limit and the other to
  // one byte more. The filler sits on a second line starting with '#', so it cannot disturb the
  // key. As the key comes first, a failure on the larger file shows that it is refused whole and
  // not cut at the limit.
  const std::size_t fill = kConfigFileLimit - setting.size();
  testutil::write_file(dir + "/full.cnf", setting + std::string(fill, '#'));
  testutil::write_file(dir + "/over.cnf", setting + std::string(fill + 1, '#'));
  struct Case {
    const char* file;
    int setResult;  // of cnf_set_path: 0 for a regular file
    int result;
  } cases[] = {{"fifo.cnf", -1, -1}, {"dir.cnf", -1, -1}, {"full.cnf", 0, 0}, {"over.cnf", 0, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(cnf_set_path(config, (dir + "/zelkcdw").c_str(), c.file), c.setResult) << c.file;
    long value = -1;
    EXPECT_EQ(cnf_get_number(config, "YCD_ID", 0, 7, value), c.result) << c.file;
    EXPECT_EQ(value, c.result == 0 ? 3 : -1) << c.file;
    int scanned = -1;
    EXPECT_EQ(cnf_get(config, "YCD_ID", "%d", &scanned), c.result) << c.file;
  }
  // Names /dev/zero, a device whose data never ends; reading it to its end would not return.
  cnf_set_path(config, "/dev/zelkcdw", "zero");
  long value = -1;
  EXPECT_EQ(cnf_get_number(config, "YCD_ID", 0, 7, value), kCnfMissing);
}

TEST(ConfigPath, ProgramLocation) {
  EXPECT_EQ(program_location("./bin/zelkcdw"), "./bin/zelkcdw");
  EXPECT_EQ(program_location("C:\\ZELKCDW.EXE"), "C:\\ZELKCDW.EXE");
  // Without a directory part: the running executable (this test binary).
  char self[4096];
  // readlink writes no terminator, so the expected strings below are built from the returned
  // length.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(program_location("zelkcdw"), std::string(self, static_cast<std::size_t>(n)));
  EXPECT_EQ(program_location(nullptr), std::string(self, static_cast<std::size_t>(n)));
}

}  // namespace
}  // namespace zelk
