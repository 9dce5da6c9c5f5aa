/*
 * Tests for the run's output handling, made on real files in scratch directories and on the
 * console text a run prints. The first two feed lists of files to check_run_files and look at its
 * verdict and report. The others follow an output from create_run_output, through writing and
 * closing, to a commit, a discard or a removal of the temporaries, then read the directory back.
 * TestRun carries the state shared by the calls of one run: the pending outputs and temporaries in
 * its stop, and the captured console.
 */
#include "host/run_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/run_context.h"
#include "base/stop.h"
#include "testing/testutil.h"

namespace kwb {
namespace {

struct TestRun {
  // Sends the run's console into a temporary file, so that a test can compare the reports as text.
  TestRun() {
    sink = std::tmpfile();
    con.out = sink;
  }
  ~TestRun() { std::fclose(sink); }
  // Gives everything printed since the run began, not just what is new: each call rewinds first.
  // Reading on to the end of the file also leaves the stream where further printing is appended.
  std::string console() {
    std::fflush(sink);
    std::rewind(sink);
    std::string text;
    for (int c; (c = std::fgetc(sink)) != EOF;) text += static_cast<char>(c);
    return text;
  }
  std::FILE* sink = nullptr;
  RunContext run;
  // These two refer into `run`, so they must be declared after it.
  RunStop& stop = run.stop;
  Console& con = run.con;
};

// Hidden names count as well, since the iterator leaves out only "." and "..": a temporary left
// behind shows up as one entry too many.
int entries(const std::string& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++n;
  }
  return n;
}

TEST(RunFilesCheck, OutputsMatchInputsAndOtherOutputsAsHostFiles) {
  const std::string dir = testutil::scratch_dir("run_output_check");
  testutil::write_file(dir + "/src.bin", "source");
  // The hard link shares the inode of src.bin, and the two symbolic links below lead to it by
  // other paths, so a comparison of names alone would miss these clashes.
  ASSERT_EQ(::link((dir + "/src.bin").c_str(), (dir + "/link.bin").c_str()), 0);
  ASSERT_EQ(::symlink("src.bin", (dir + "/sym.bin").c_str()), 0);
  ASSERT_EQ(::symlink(".", (dir + "/here").c_str()), 0);
  testutil::write_file(dir + "/old.img", "earlier image");
  // The cases reach different branches of the check. Two outputs that do not exist yet have no
  // inode and must match by resolved name; the repeated volume file passes because both entries
  // are replaceable and have the same role; with a missing output no input is looked up at all. In
  // the last case, LINK.BIN (place 5) clashes with the inputs at places 0 and 1, and the pair 0
  // and 5 wins for its earlier file.
  struct Case {
    const char* name;
    std::vector<RunFile> files;
    const char* report;  // empty: no clash
  } cases[] = {
      {"distinct", {{dir + "/src.bin", "source"}, {dir + "/out.img", "image", true}}, ""},
      {"same name other case",
       {{dir + "/SRC.BIN", "source"}, {dir + "/src.bin", "image", true}},
       "open error:image = SRC.BIN"},
      {"hard link", {{dir + "/src.bin", "source"}, {dir + "/link.bin", "image", true}},
       "is the same file as source"},
      {"over an earlier output",
       {{dir + "/src.bin", "source"},
        {dir + "/LINK.BIN", "source"},
        {dir + "/old.img", "image", true}},
       ""},
      {"symbolic link", {{dir + "/sym.bin", "source"}, {dir + "/src.bin", "image", true}},
       "is the same file as source"},
      {"through a linked directory",
       {{dir + "/here/src.bin", "source"}, {dir + "/link.bin", "image", true}},
       "is the same file as source"},
      {"two new outputs", {{dir + "/a.img", "image", true}, {dir + "/./A.IMG", "copy", true}},
       "is the same file as image"},
      {"repeated volume file",
       {{dir + "/v.tr0", "volume", true, true}, {dir + "/v.tr0", "volume", true, true}},
       ""},
      {"two inputs", {{dir + "/src.bin", "source"}, {dir + "/link.bin", "source"}}, ""},
      {"missing input", {{dir + "/none.bin", "source"}, {dir + "/none.bin", "image", true}},
       ""},
      {"input after the output",
       {{dir + "/a.bin", "source"}, {dir + "/src.bin", "image", true}, {dir + "/b.bin", "source"},
        {dir + "/link.bin", "source"}},
       "is the same file as source"},
      {"output among many inputs",
       {{dir + "/src.bin", "source"}, {dir + "/link.bin", "source"}, {dir + "/a.bin", "source"},
        {dir + "/x.img", "image", true}, {dir + "/b.bin", "source"},
        {dir + "/LINK.BIN", "copy", true}},
       "is the same file as source"},
  };
  for (Case& c : cases) {
    TestRun run;
    const int rc = check_run_files(run.con, c.files);
    const std::string text = run.console();
    if (*c.report == '\0') {
      EXPECT_EQ(rc, 0) << c.name << "\n" << text;
      // A run without a clash must also be silent.
      EXPECT_EQ(text, "") << c.name;
    } else {
      EXPECT_EQ(rc, -1) << c.name;
      EXPECT_NE(text.find("is the same file as"), std::string::npos) << c.name << "\n" << text;
    }
  }
}

TEST(RunFilesCheck, ReportsTheClashWhoseLaterFileComesFirst) {
  const std::string dir = testutil::scratch_dir("run_output_first_clash");
  testutil::write_file(dir + "/src.bin", "source");
  testutil::write_file(dir + "/x.img", "earlier image");
  // Two clashes: the image with the input after it (places 0 and 3), the copy with the source
  // before it (places 2 and 1). The second one's later file comes first.
  const std::vector<RunFile> files = {{dir + "/x.img", "image", true},
                                      {dir + "/src.bin", "source"},
                                      {dir + "/SRC.BIN", "copy", true},
                                      {dir + "/x.img", "script"}};
  TestRun run;
  EXPECT_EQ(check_run_files(run.con, files), -1);
  EXPECT_EQ(run.console(), "\n------: open error:copy = " + dir +
                               "/SRC.BIN is the same file as "
                               "source = " +
                               dir + "/src.bin\n");
  // Walked, not listed: the same answer, and the walk is made twice.
  int walks = 0;
  TestRun again;
  EXPECT_EQ(check_run_files(again.con,
                            [&](const RunFileVisitor& visit) {
                              ++walks;
                              for (const RunFile& f : files) visit(f);
                            }),
            -1);
  EXPECT_EQ(again.console(), run.console());
  // The second walk happens only because outputs exist already, here x.img and src.bin. In it the
  // source at place 1 clashes with the copy at place 2, after which the script at place 3 is
  // passed over, as 3 is beyond the later place found.
  EXPECT_EQ(walks, 2);
}

TEST(RunOutput, WrittenUnderATemporaryNameAndRenamedOnCommit) {
  const std::string dir = testutil::scratch_dir("run_output_commit");
  testutil::write_file(dir + "/out.img", "earlier");
  TestRun run;
  OutputFile f = create_run_output(run.con, dir + "/OUT.IMG");
  ASSERT_TRUE(f);
  std::fputs("new", f.get());
  // Closing writes out the buffered bytes; the reads below and the commit depend on it.
  ASSERT_EQ(f.close(), 0);
  EXPECT_EQ(testutil::read_file(dir + "/out.img"), "earlier");
  // Where the file system makes files without names, the new output has none until the
  // commit; elsewhere it has a hidden temporary name.
  const int during = entries(dir);
  EXPECT_TRUE(during == 1 || during == 2) << during;
  std::string path;
  // Asked for in lower case though created as OUT.IMG: both give the same final name, by which the
  // pending output is found.
  ASSERT_EQ(run_output_path(run.con, dir + "/out.img", path), 0);
  EXPECT_EQ(testutil::read_file(path), "new");
  EXPECT_EQ(commit_run_outputs(run.con), 0);
  EXPECT_EQ(testutil::read_file(dir + "/out.img"), "new");
  // The commit forgets each temporary name once it is renamed, so a later clean-up has nothing of
  // this output to remove.
  EXPECT_TRUE(run.stop.temps.paths().empty());
}

TEST(RunOutput, DiscardedOrStoppedLeavesWhatWasThere) {
  const std::string dir = testutil::scratch_dir("run_output_discard");
  testutil::write_file(dir + "/out.img", "earlier");
  {
    TestRun run;
    OutputFile f = create_run_output(run.con, dir + "/out.img");
    ASSERT_TRUE(f);
    std::fputs("new", f.get());
    f.close();
    discard_run_outputs(run.con);
  }
  EXPECT_EQ(testutil::read_file(dir + "/out.img"), "earlier");
  // Only out.img is left, so the discard took away the temporary too.
  EXPECT_EQ(entries(dir), 1);
  {
    TestRun run;
    OutputFile f = create_run_output(run.con, dir + "/out.img");
    ASSERT_TRUE(f);
    EXPECT_EQ(run.stop.temps.remove_all(), 0);  // what stop_run does first
  }
  EXPECT_EQ(entries(dir), 1);
}

TEST(RunOutput, ALaterOutputOfTheSameNameReplacesTheEarlierOne) {
  const std::string dir = testutil::scratch_dir("run_output_again");
  TestRun run;
  {
    OutputFile f = create_run_output(run.con, dir + "/v.tr0");
    std::fputs("first", f.get());
  }
  {
    // The new output is made before the earlier pending one is dropped, so a creation that fails
    // would leave the first in place.
    OutputFile f = create_run_output(run.con, dir + "/v.tr0");
    std::fputs("second", f.get());
  }
  EXPECT_LE(entries(dir), 1);  // the first is gone; the second may have no name yet
  ASSERT_EQ(commit_run_outputs(run.con), 0);
  EXPECT_EQ(testutil::read_file(dir + "/v.tr0"), "second");
  EXPECT_EQ(entries(dir), 1);
}

TEST(RunOutput, ASecondNameAppearsWithTheFirst) {
  const std::string dir = testutil::scratch_dir("run_output_link");
  TestRun run;
  {
    OutputFile f = create_run_output(run.con, dir + "/a-cd.img");
    std::fputs("records", f.get());
  }
  ASSERT_EQ(link_run_output(run.con, dir + "/a-cd.img", dir + "/a.bin"), 0);
  // The link is a pending output of its own, so its name must not show before the commit.
  EXPECT_FALSE(testutil::file_exists(dir + "/a.bin"));
  ASSERT_EQ(commit_run_outputs(run.con), 0);
  EXPECT_EQ(testutil::read_file(dir + "/a.bin"), "records");
  struct stat a{}, b{};
  ASSERT_EQ(::stat((dir + "/a.bin").c_str(), &a), 0);
  ASSERT_EQ(::stat((dir + "/a-cd.img").c_str(), &b), 0);
  // Equal inodes prove a second name for one file, where equal contents could also come from a
  // copy.
  EXPECT_EQ(a.st_ino, b.st_ino);
}

TEST(RunOutput, ADeviceIsWrittenInPlace) {
  if (!testutil::file_exists("/dev/null")) GTEST_SKIP() << "no /dev/null";
  TestRun run;
  OutputFile f = create_run_output(run.con, "\\DEV\\NULL");
  ASSERT_TRUE(f);
  std::fputs("gone", f.get());
  f.close();
  EXPECT_EQ(commit_run_outputs(run.con), 0);
  struct stat st{};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  // Had the commit renamed a temporary over the device, a regular file would stand here instead.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
}  // namespace kwb
