/*
 * Checks that the temporary file registry deletes just what is still registered, and that stopping
 * a run empties it before the run ends. The ending is observed in two ways: a replaced routine
 * throws Stopped, which keeps the test process alive, or a death test lets a child process exit.
 */
#include "base/stop.h"

#include <gtest/gtest.h>

#include <string>

#include "base/run_context.h"
#include "testing/testutil.h"

namespace kwb {
namespace {

// Thrown by the stop routine of these tests in place of ending the process.
struct Stopped {
  int exitCode;
};

TEST(TempFiles, RemoveDeletesAndForgets) {
  const std::string dir = testutil::scratch_dir("temp_files") + "/";
  TempFiles temps;
  for (const char* name : {"kwb001.tmp", "kwbext.tmp", "kwb002.tmp"}) {
    testutil::write_file(dir + name, "x");
    temps.add(dir + name);
  }
  temps.add(dir + "kwb001.tmp");  // once only
  ASSERT_EQ(temps.paths().size(), 3u);
  EXPECT_EQ(temps.remove(dir + "kwbext.tmp"), 0);
  EXPECT_FALSE(testutil::file_exists(dir + "kwbext.tmp"));
  temps.forget(dir + "kwb002.tmp");
  EXPECT_EQ(temps.paths(), std::vector<std::string>{dir + "kwb001.tmp"});
  EXPECT_EQ(temps.remove_all(), 0);
  EXPECT_FALSE(testutil::file_exists(dir + "kwb001.tmp"));
  EXPECT_TRUE(testutil::file_exists(dir + "kwb002.tmp"));  // forgotten: left alone
  // A file that is gone already is reported and forgotten.
  temps.add(dir + "kwb003.tmp");
  // The name was registered but never written to disk, so the deletion fails.
  EXPECT_EQ(temps.remove(dir + "kwb003.tmp"), -1);
  EXPECT_TRUE(temps.paths().empty());
}

TEST(StopRun, RemovesTheTemporaryFilesThenCallsTheReplacedRoutine) {
  const std::string dir = testutil::scratch_dir("stop_run") + "/";
  testutil::MemoryStream out;
  Console con;
  con.out = out.get();
  RunContext run;
  RunStop& stop = run.stop;
  // temp_files finds the registry through this link; without it the add below would go through a
  // null pointer.
  con.run = &run;
  ASSERT_EQ(temp_files(con), &stop.temps);
  testutil::write_file(dir + "kwb000.tmp", "config");
  temp_files(con)->add(dir + "kwb000.tmp");
  bool filesGoneFirst = false;
  // Leaves by an exception because a routine that returns is followed by end_run, which would end
  // the test process. The file is looked for in here, since a check after the stop could not show
  // the order.
  stop.stop = [&](Console&, int exitCode) {
    filesGoneFirst = !testutil::file_exists(dir + "kwb000.tmp");
    throw Stopped{exitCode};
  };
  try {
    stop_run(con, 3);
    FAIL() << "stop_run returned";
  } catch (const Stopped& s) {
    EXPECT_EQ(s.exitCode, 3);
  }
  EXPECT_TRUE(filesGoneFirst);
  EXPECT_TRUE(stop.temps.paths().empty());
  EXPECT_EQ(out.text(), "");
}

TEST(StopRunDeathTest, EndsTheProcessWithTheExitCode) {
  const std::string dir = testutil::scratch_dir("stop_run_exit") + "/";
  testutil::write_file(dir + "kwbext.tmp", "pattern");
  // The block runs in a child process with its own registry, but the disk is shared, so the parent
  // can see the deletion afterwards. With the console on stderr, "^$" also demands that nothing is
  // printed.
  EXPECT_EXIT(
      {
        RunContext run;
        run.con.out = stderr;
        run.stop.temps.add(dir + "kwbext.tmp");
        stop_run(run.con, 1);
      },
      ::testing::ExitedWithCode(1), "^$");
  EXPECT_FALSE(testutil::file_exists(dir + "kwbext.tmp"));
  Console bare;  // no run: nothing to remove
  EXPECT_EQ(temp_files(bare), nullptr);
  EXPECT_EXIT(stop_run(bare, 3), ::testing::ExitedWithCode(3), "^$");
}

}  // namespace
}  // namespace kwb
