/*
 * Runs the openers and the path comparison on real files, links, a FIFO and device nodes made or
 * found on the system. Each test works in a scratch directory of its own, and the expected
 * messages are the texts of the C library, apart from the one for files that are not regular.
 */
#include "common/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "testing/testutil.h"

namespace zelk {
namespace {

TEST(InputFile, OnlyRegularFilesOpen) {
  const std::string dir = testutil::scratch_dir("input-file");
  testutil::write_file(dir + "/plain", "12345");
  // No process ever writes to this FIFO, so an opener that waited for a writer would hang the
  // test.
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    int result;
    std::string problem;
  } cases[] = {
      {dir + "/plain", kInputOk, ""},
      {dir + "/missing", kInputSystemError, "No such file or directory"},
      {dir, kInputNotRegular, "Is a directory"},
      {dir + "/fifo", kInputNotRegular, "Not a regular file"},  // opened without waiting
      {"/dev/zero", kInputNotRegular, "Not a regular file"},
      {"/dev/null", kInputNotRegular, "Not a regular file"},
  };
  for (const Case& c : cases) {
    FilePtr file;
    std::int64_t size = -1;
    int error = 0;
    const int result = open_input_file(c.path, file, size, error);
    EXPECT_EQ(result, c.result) << c.path;
    // The stream must be set exactly when the result is kInputOk, so a refused file leaves nothing
    // open.
    EXPECT_EQ(file != nullptr, c.result == kInputOk) << c.path;
    if (result != kInputOk) {
      EXPECT_EQ(input_problem(result, error), c.problem) << c.path;
    }
  }
  FilePtr file;
  std::int64_t size = -1;
  int error = 0;
  ASSERT_EQ(open_input_file(dir + "/plain", file, size, error), kInputOk);
  EXPECT_EQ(size, 5);
  // The zero-filled buffer is longer than the file, so the five bytes read are followed by a
  // terminator for the string comparison.
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, file.get()), 5u);  // reading blocks again
  EXPECT_STREQ(text, "12345");
}

TEST(InputFile, WholeFileWithinALimit) {
  const std::string dir = testutil::scratch_dir("input-file-read");
  const std::string big(10000, 'x');
  testutil::write_file(dir + "/big", big);
  testutil::write_file(dir + "/empty", "");
  // Old content shows that the call replaces the text instead of appending to it.
  std::string text = "old";
  int error = 0;
  EXPECT_EQ(read_input_file(dir + "/big", 10000, text, error), kInputOk);
  EXPECT_EQ(text, big);
  // One byte below the file's length is refused, while the exact length above is accepted.
  EXPECT_EQ(read_input_file(dir + "/big", 9999, text, error), kInputTooLarge);
  EXPECT_EQ(text, "");
  EXPECT_EQ(input_problem(kInputTooLarge, 0), "File too large");
  // An empty file fits even a limit of 0.
  EXPECT_EQ(read_input_file(dir + "/empty", 0, text, error), kInputOk);
  EXPECT_EQ(text, "");
  EXPECT_EQ(read_input_file("/dev/zero", 100, text, error), kInputNotRegular);
  EXPECT_EQ(read_input_file(dir, 100, text, error), kInputNotRegular);
  EXPECT_EQ(read_input_file(dir + "/none", 100, text, error), kInputSystemError);
  EXPECT_EQ(error, ENOENT);
}

TEST(InputFile, SameFile) {
  const std::string dir = testutil::scratch_dir("input-file-same");
  testutil::write_file(dir + "/a", "x");
  // Both files hold the same content, so only their identity can tell them apart.
  testutil::write_file(dir + "/b", "x");
  ASSERT_EQ(::link((dir + "/a").c_str(), (dir + "/hard").c_str()), 0);
  // The relative target is resolved from the directory of the link, not from the working directory
  // of the test.
  ASSERT_EQ(::symlink("a", (dir + "/soft").c_str()), 0);
  ::mkdir((dir + "/sub").c_str(), 0700);
  EXPECT_TRUE(same_file(dir + "/a", dir + "/a"));
  EXPECT_TRUE(same_file(dir + "/a", dir + "/hard"));
  EXPECT_TRUE(same_file(dir + "/soft", dir + "/a"));
  EXPECT_TRUE(same_file(dir + "/sub/../a", dir + "/./a"));
  EXPECT_FALSE(same_file(dir + "/a", dir + "/b"));
  // A file that does not exist yet is the same as another by its path alone.
  EXPECT_TRUE(same_file(dir + "/new", dir + "/sub/../new"));
  // One missing file is enough to switch to comparing paths, and these differ.
  EXPECT_FALSE(same_file(dir + "/new", dir + "/a"));
  EXPECT_FALSE(same_file(dir + "/new", dir + "/other"));
}

}  // namespace
}  // namespace zelk
