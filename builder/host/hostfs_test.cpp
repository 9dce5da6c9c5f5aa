#include "host/hostfs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "testing/testutil.h"

namespace kwb {
namespace {

namespace fs = std::filesystem;

class HostFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testutil::scratch_dir("hostfs");
    fs::create_directories(dir_ + "/Data/Sub");
    fs::create_directories(dir_ + "/data");
    testutil::write_file(dir_ + "/Data/Sub/File.Bin", "12345");
    testutil::write_file(dir_ + "/data/other.txt", "x");
  }
  void TearDown() override { unsetenv("KWB_DRIVE_Q"); }
  // `name` inside the scratch directory (whose own path is given exactly).
  std::string in(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(HostFsTest, NamesResolveWithoutRegardToCase) {
  struct Case {
    const char* name;
    const char* hostSuffix;  // empty: not found
  } cases[] = {
      {"Data/Sub/File.Bin", "Data/Sub/File.Bin"},
      {"DATA\\SUB\\FILE.BIN", "Data/Sub/File.Bin"},
      {"data\\sub\\file.bin", "Data/Sub/File.Bin"},  // "Data" sorts before "data"
      {"data/other.txt", "data/other.txt"},          // the exact path exists
      {"data/OTHER.TXT", ""},                        // "data" matches "Data" first
      {"data\\missing", ""},
      {"", ""},
      {"Z:\\file.bin", ""},  // drive without a mapping
  };
  for (const Case& c : cases) {
    std::string host;
    const std::string name = *c.name == '\0' || c.name[1] == ':' ? c.name : in(c.name);
    const int rc = resolve_existing(name, host);
    if (*c.hostSuffix == '\0') {
      EXPECT_EQ(rc, -1) << c.name;
    } else {
      ASSERT_EQ(rc, 0) << c.name;
      EXPECT_EQ(fs::canonical(host), fs::canonical(dir_ + "/" + c.hostSuffix)) << c.name;
    }
  }
}

// A relative name resolves against the current directory (left as it is).
TEST_F(HostFsTest, RelativeNamesStartAtTheCurrentDirectory) {
  const std::string relative = fs::relative(dir_, fs::current_path()).string();
  std::string host;
  ASSERT_EQ(resolve_existing(relative + "\\DATA\\SUB\\FILE.BIN", host), 0) << relative;
  EXPECT_EQ(fs::canonical(host), fs::canonical(dir_ + "/Data/Sub/File.Bin"));
}

// Names found without regard to case follow the directories as they change during the run.
TEST_F(HostFsTest, CaseInsensitiveLookupsSeeLaterChanges) {
  std::string host;
  EXPECT_EQ(resolve_existing(in("DATA\\NEW.BIN"), host), -1);
  testutil::write_file(dir_ + "/Data/New.Bin", "n");
  ASSERT_EQ(resolve_existing(in("DATA\\NEW.BIN"), host), 0);
  EXPECT_EQ(fs::canonical(host), fs::canonical(dir_ + "/Data/New.Bin"));

  ASSERT_EQ(resolve_existing(in("DATA\\SUB\\FILE.BIN"), host), 0);
  fs::remove(dir_ + "/Data/Sub/File.Bin");
  testutil::write_file(dir_ + "/Data/Sub/file.bin", "later");
  ASSERT_EQ(resolve_existing(in("DATA\\SUB\\FILE.BIN"), host), 0);
  EXPECT_EQ(fs::canonical(host), fs::canonical(dir_ + "/Data/Sub/file.bin"));
  EXPECT_EQ(file_size(in("data\\sub\\FILE.BIN")), 5);
}

TEST_F(HostFsTest, DrivePrefixUsesItsVariable) {
  setenv("KWB_DRIVE_Q", (dir_ + "/Data").c_str(), 1);
  EXPECT_EQ(file_exists("q:\\sub\\file.bin"), 1);
  EXPECT_EQ(file_exists("Q:SUB/FILE.BIN"), 1);
  EXPECT_EQ(directory_exists("Q:\\SUB"), 1);
  EXPECT_EQ(file_size("Q:\\Sub\\File.Bin"), 5);
  EXPECT_EQ(file_size("Q:\\Sub"), -1);
  EXPECT_EQ(file_exists("Q:\\SUB"), 0);
}

TEST_F(HostFsTest, OutputsAreLowerCasedInAResolvedDirectory) {
  {
    HostFile out = create_output(in("DATA\\SUB\\NEW.IMG"));
    ASSERT_TRUE(out);
    std::fputs("abc", out.get());
    EXPECT_EQ(out.close(), 0);
  }
  EXPECT_EQ(testutil::read_file(dir_ + "/Data/Sub/new.img"), "abc");
  HostFile top = create_output(in("TOP.RTI"), true);
  ASSERT_TRUE(top);
  EXPECT_TRUE(testutil::file_exists(dir_ + "/top.rti"));
  EXPECT_FALSE(create_output(in("NOSUCHDIR\\X.IMG")));
  EXPECT_FALSE(create_output(in("DATA")));  // a directory of that name exists
}

TEST_F(HostFsTest, InputsOpenOnlyFiles) {
  HostFile input = open_input(in("data\\sub\\file.bin"));
  ASSERT_TRUE(input);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, input.get()), 5u);
  EXPECT_FALSE(open_input(in("Data")));
  EXPECT_FALSE(open_input(in("nothing")));
}

}  // namespace
}  // namespace kwb
