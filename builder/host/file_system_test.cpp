#include "host/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/memory_file_system.h"
#include "testing/testutil.h"

namespace kwb {
namespace {

std::string read_all(InputFile& f, std::size_t step) {
  std::string text;
  unsigned char buf[64];
  for (;;) {
    const std::size_t n = f.read(buf, step);
    if (n == 0) break;
    text.append(reinterpret_cast<const char*>(buf), n);
  }
  return text;
}

// Both implementations follow the same rules: regular files only, MS-DOS names.
TEST(FileSystem, HostAndMemoryOpenTheSameNames) {
  const std::string dir = testutil::scratch_dir("file_system");
  std::filesystem::create_directories(dir + "/Sub");
  testutil::write_file(dir + "/Sub/Disc.Scr", "Disc a.img\nEndDisc\n");
  HostFileSystem host;
  MemoryFileSystem memory;
  memory.add(dir + "/Sub/Disc.Scr", "Disc a.img\nEndDisc\n");
  memory.add_directory(dir + "/Sub");
  for (FileSystem* fs : {static_cast<FileSystem*>(&host), static_cast<FileSystem*>(&memory)}) {
    for (const std::string& name : {dir + "/Sub/Disc.Scr", dir + "\\SUB\\DISC.SCR"}) {
      std::unique_ptr<InputFile> f = fs->open_regular(name);
      ASSERT_TRUE(f) << name;
      EXPECT_EQ(read_all(*f, 7), "Disc a.img\nEndDisc\n");
      EXPECT_FALSE(f->failed());
    }
    EXPECT_FALSE(fs->open_regular(dir + "/Sub"));          // a directory
    EXPECT_FALSE(fs->open_regular(dir + "/Sub/none.scr"));  // missing
  }
  EXPECT_FALSE(host.open_regular("/dev/null"));  // a device
}

TEST(MemoryFileSystem, AnUnreadableFileFailsAfterItsBytes) {
  MemoryFileSystem memory;
  memory.add_unreadable("x.scr", "abc");
  std::unique_ptr<InputFile> f = memory.open_regular("X.SCR");
  ASSERT_TRUE(f);
  EXPECT_EQ(read_all(*f, 2), "abc");
  EXPECT_TRUE(f->failed());
  memory.add("x.scr", "new");  // replaced
  f = memory.open_regular("x.scr");
  ASSERT_TRUE(f);
  EXPECT_EQ(read_all(*f, 64), "new");
  EXPECT_FALSE(f->failed());
}

}  // namespace
}  // namespace kwb
