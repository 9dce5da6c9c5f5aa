#include "host/hostfs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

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

// An earlier output is not truncated: it moves aside and goes in the background; the new
// file takes its permission bits. Links and symbolic links keep the old behaviour.
TEST_F(HostFsTest, ReplacingOutputsSetTheEarlierFileAside) {
  testutil::write_file(in("Data/old.img"), "earlier image");
  fs::permissions(in("Data/old.img"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  {
    HostFile out = create_replacing_output(in("DATA/OLD.IMG"), 4096);
    ASSERT_TRUE(out);
    std::fputs("new", out.get());
    EXPECT_EQ(out.close(), 0);
  }
  EXPECT_EQ(testutil::read_file(in("Data/old.img")), "new");
  EXPECT_EQ(fs::status(in("Data/old.img")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The hidden copy is deleted by a process of its own, soon.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = true;
    for (const auto& e : fs::directory_iterator(in("Data"))) {
      if (e.path().filename().string().rfind(".kwb-old-", 0) == 0) gone = false;
    }
    if (!gone) ::usleep(10000);
  }
  EXPECT_TRUE(gone);

  // A second link sees the new contents, as with truncation; so does a symbolic link's target.
  testutil::write_file(in("Data/linked.img"), "earlier");
  fs::create_hard_link(in("Data/linked.img"), in("Data/other-name.img"));
  testutil::write_file(in("Data/target.img"), "earlier");
  fs::create_symlink(in("Data/target.img"), in("Data/symlink.img"));
  for (const char* name : {"Data/linked.img", "Data/symlink.img"}) {
    HostFile out = create_replacing_output(in(name), 0);
    ASSERT_TRUE(out) << name;
    std::fputs("new", out.get());
    EXPECT_EQ(out.close(), 0);
  }
  EXPECT_EQ(testutil::read_file(in("Data/other-name.img")), "new");
  EXPECT_EQ(testutil::read_file(in("Data/target.img")), "new");
  EXPECT_TRUE(fs::is_symlink(in("Data/symlink.img")));

  // A fresh name is simply created; a directory of that name is refused.
  HostFile fresh = create_replacing_output(in("Data/FRESH.IMG"), 0);
  EXPECT_TRUE(fresh);
  EXPECT_TRUE(testutil::file_exists(in("Data/fresh.img")));
  EXPECT_FALSE(create_replacing_output(in("DATA"), 0));
}

TEST_F(HostFsTest, RenamesReplaceWithoutTruncating) {
  testutil::write_file(in("Data/final.img"), "earlier");
  testutil::write_file(in("Data/temp.img"), "new");
  EXPECT_EQ(rename_replacing(in("Data/temp.img"), in("Data/final.img")), 0);
  EXPECT_EQ(testutil::read_file(in("Data/final.img")), "new");
  EXPECT_FALSE(testutil::file_exists(in("Data/temp.img")));
  EXPECT_EQ(file_size(in("DATA/FINAL.IMG")), 3);
  EXPECT_EQ(rename_replacing(in("Data/missing.img"), in("Data/final.img")), -1);
  EXPECT_EQ(testutil::read_file(in("Data/final.img")), "new");  // kept when the rename fails

  // A file of two names: the rename takes one of them, the other keeps the earlier bytes.
  fs::create_hard_link(in("Data/final.img"), in("Data/second.img"));
  testutil::write_file(in("Data/temp.img"), "newer");
  EXPECT_EQ(rename_replacing(in("Data/temp.img"), in("Data/final.img")), 0);
  EXPECT_EQ(testutil::read_file(in("Data/final.img")), "newer");
  EXPECT_EQ(testutil::read_file(in("Data/second.img")), "new");
  EXPECT_FALSE(testutil::file_exists(in("Data/temp.img")));
}

// A commit record names the renames of a commit; the sweep of a directory completes the
// renames of every complete record there (skipping those made already), removes the record,
// and only then removes the hidden temporaries that no record named. A record cut short is
// removed without a rename: its build had not begun renaming.
TEST_F(HostFsTest, CommitRecordsAreCompletedBySweep) {
  const std::string dir = in("Data");
  testutil::write_file(in("Data/out.img"), "earlier image");
  testutil::write_file(in("Data/.kwb-out.img-Ab12Cd"), "new image");
  testutil::write_file(in("Data/line\nbreak.rti"), "earlier text");
  testutil::write_file(in("Data/.kwb-line\nbreak.rti-Zz9yX8"), "new text");
  testutil::write_file(in("Data/moved.bin"), "moved already");
  std::string journal;
  ASSERT_EQ(write_commit_journal(dir, {{".kwb-out.img-Ab12Cd", "out.img"},
                                       {".kwb-line\nbreak.rti-Zz9yX8", "line\nbreak.rti"},
                                       {".kwb-moved.bin-Qw12Er", "moved.bin"}},
                                 journal),
            0);
  EXPECT_EQ(journal.rfind(dir + "/.kwb-commit-", 0), 0u) << journal;
  EXPECT_TRUE(testutil::file_exists(journal));
  // A record cut short, and the temporary it named, which is a leftover.
  testutil::write_file(in("Data/.kwb-commit-Cut123.journal"),
                       std::string("kwbpre32 commit\n.kwb-cut.iso-AAAAAA\0cut.iso", 43));
  testutil::write_file(in("Data/.kwb-cut.iso-AAAAAA"), "cut");

  SweptFiles swept;
  ASSERT_EQ(sweep_left_outputs(dir, swept), 0);
  EXPECT_EQ(swept.completed, (std::vector<std::string>{"out.img", "line\nbreak.rti"}));
  EXPECT_EQ(swept.names, std::vector<std::string>{".kwb-cut.iso-AAAAAA"});
  EXPECT_EQ(testutil::read_file(in("Data/out.img")), "new image");
  EXPECT_EQ(testutil::read_file(in("Data/line\nbreak.rti")), "new text");
  EXPECT_EQ(testutil::read_file(in("Data/moved.bin")), "moved already");
  EXPECT_FALSE(testutil::file_exists(in("Data/cut.iso")));
  for (const auto& e : fs::directory_iterator(dir)) {
    EXPECT_NE(e.path().filename().string().rfind(".kwb-", 0), 0u) << e.path();
  }
}

}  // namespace
}  // namespace kwb
