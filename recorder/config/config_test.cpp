#include "config/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "testing/testutil.h"

namespace zelk {
namespace {

TEST(ConfigPath, FromTheProgramPath) {
  ConfigFile config;
  EXPECT_EQ(cnf_path(config), "");  // empty until set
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
    EXPECT_EQ(cnf_set_path(config, c.program, c.file), c.result) << c.program;
    EXPECT_EQ(cnf_path(config), c.path) << c.program;
  }
  // Refused arguments leave the path as it was.
  EXPECT_EQ(cnf_set_path(config, "", nullptr), -1);
  EXPECT_EQ(cnf_set_path(config, nullptr, nullptr), -1);
  EXPECT_EQ(cnf_set_path(config, "/x/zelkcdw", ""), -1);
  EXPECT_EQ(cnf_path(config), "a/b\\movan.cnf");

  const std::string dir = testutil::scratch_dir("cnf-path");
  testutil::write_file(dir + "/movan.cnf", "YCD_ID 2\n");
  EXPECT_EQ(cnf_set_path(config, (dir + "/zelkcdw").c_str(), nullptr), 0);
  EXPECT_EQ(cnf_path(config), dir + "/movan.cnf");
}

TEST(ConfigFile, YcdId) {
  ConfigFile config;
  const std::string dir = testutil::scratch_dir("cnf-get");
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
      {"long line read in pieces", std::string(127, 'x') + "YCD_ID 5\n", 0, 5},
  };
  for (const Case& c : cases) {
    testutil::write_file(dir + "/movan.cnf", c.text);
    cnf_set_path(config, (dir + "/zelkcdw").c_str(), nullptr);
    int value = -99;
    EXPECT_EQ(cnf_get(config, "YCD_ID", "%d", &value), c.result) << c.what;
    EXPECT_EQ(value, c.value) << c.what;
  }
  cnf_set_path(config, (dir + "/zelkcdw").c_str(), "missing.cnf");
  int value = 0;
  EXPECT_EQ(cnf_get(config, "YCD_ID", "%d", &value), -1);
}

TEST(ConfigPath, ProgramLocation) {
  EXPECT_EQ(program_location("./bin/zelkcdw"), "./bin/zelkcdw");
  EXPECT_EQ(program_location("C:\\ZELKCDW.EXE"), "C:\\ZELKCDW.EXE");
  // Without a directory part: the running executable (this test binary).
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(program_location("zelkcdw"), std::string(self, static_cast<std::size_t>(n)));
  EXPECT_EQ(program_location(nullptr), std::string(self, static_cast<std::size_t>(n)));
}

}  // namespace
}  // namespace zelk
