// Positioned gathered writes against the bytes a file must hold afterwards: pieces from one
// buffer and from many, more pieces than one pwritev takes, holes and overwrites by seek, and
// a file that takes nothing.
#include "interchange/gather_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/testutil.h"

namespace kwb {
namespace {

struct Fd {
  explicit Fd(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644)) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

TEST(GatherWrite, PiecesLandWhereTheyBelong) {
  const std::string path = testutil::scratch_dir("gather-write") + "/f";
  Fd f(path);
  ASSERT_GE(f.fd, 0);
  std::string expected;
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < 3 * kGatherPieces + 7; ++i) {
    pieces.push_back(std::string(1 + i % 5, static_cast<char>('a' + i % 26)));
  }
  const std::string joined(5000, 'J');
  {
    GatherWrite out(f.fd, 10);
    expected.assign(10, '\0');  // before the first piece: a hole
    // One buffer in three pieces: joined into one.
    out.add(joined.data(), 1000);
    out.add(joined.data() + 1000, 3000);
    out.add(joined.data() + 4000, 1000);
    expected += joined;
    // Pieces from separate buffers, more than one pwritev takes.
    for (const std::string& p : pieces) {
      out.add(p.data(), p.size());
      expected += p;
    }
    EXPECT_EQ(out.position(), static_cast<std::int64_t>(expected.size()));
    // A hole ahead, then an overwrite behind.
    out.seek(static_cast<std::int64_t>(expected.size()) + 100);
    out.add("END", 3);
    expected += std::string(100, '\0') + "END";
    out.seek(2);
    out.add("ab", 2);
    expected[2] = 'a';
    expected[3] = 'b';
    EXPECT_EQ(out.position(), 4);
    EXPECT_EQ(out.finish(), 0);
  }
  EXPECT_TRUE(testutil::read_file(path) == expected);
  std::string back(expected.size(), '\0');
  EXPECT_EQ(read_fully_at(f.fd, 0, back.data(), back.size()), 0);
  EXPECT_TRUE(back == expected);
  EXPECT_EQ(read_fully_at(f.fd, 1, back.data(), back.size()), -1);  // one byte past the end
}

TEST(GatherWrite, AFileThatTakesNothingFails) {
  const int full = ::open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "/dev/full is not available";
  const std::string bytes(4096, 'x');
  GatherWrite out(full, 0);
  out.add(bytes.data(), bytes.size());
  EXPECT_EQ(out.finish(), -1);
  EXPECT_EQ(out.position(), 4096);
  out.add(bytes.data(), 10);
  EXPECT_EQ(out.finish(), -1);  // once failed, it stays failed
  ::close(full);
}

}  // namespace
}  // namespace kwb
