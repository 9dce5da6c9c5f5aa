#include "host/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/run_context.h"
#include "host/memory_file_system.h"
#include "host/run_output.h"
#include "testing/testutil.h"

namespace kwb {
namespace {

// `step` must be 1 to 64: 0 would end the loop at once, more would overrun `buf`. A failed read
// also ends it, so callers ask failed() afterwards.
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
      // The 19 bytes need at least three reads of 7, so the position must carry over between
      // calls.
      EXPECT_EQ(read_all(*f, 7), "Disc a.img\nEndDisc\n");
      EXPECT_FALSE(f->failed());
    }
    EXPECT_FALSE(fs->open_regular(dir + "/Sub"));          // a directory
    EXPECT_FALSE(fs->open_regular(dir + "/Sub/none.scr"));  // missing
  }
  // The device exists, so its kind, not a missing name, must cause the refusal.
  EXPECT_FALSE(host.open_regular("/dev/null"));  // a device
}

// Both implementations tell a name's kind and size in one look-up, open what they found, and
// read at positions as well as front to back.
TEST(FileSystem, HostAndMemoryMeasureAndReadAtPositions) {
  const std::string dir = testutil::scratch_dir("file_system_at");
  std::filesystem::create_directories(dir + "/Sub");
  const std::string bytes = "0123456789abcdefghij";
  testutil::write_file(dir + "/Sub/data.bin", bytes);
  HostFileSystem host;
  MemoryFileSystem memory;
  memory.add(dir + "/Sub/data.bin", bytes);
  memory.add_directory(dir + "/Sub");
  memory.add_device("/dev/null");
  for (FileSystem* fs : {static_cast<FileSystem*>(&host), static_cast<FileSystem*>(&memory)}) {
    struct Case {
      std::string name;
      FileKind kind;
      std::int64_t size;
    } cases[] = {
        {dir + "/SUB/DATA.BIN", FileKind::kRegular, 20},
        {dir + "\\sub", FileKind::kDirectory, -1},
        {dir + "/Sub/none.bin", FileKind::kMissing, -1},
        {"/dev/null", FileKind::kSpecial, -1},
    };
    for (const Case& c : cases) {
      std::string found;
      std::int64_t size = 7;
      EXPECT_EQ(fs->resolve(c.name, found, size), c.kind) << c.name;
      EXPECT_EQ(size, c.size) << c.name;
      EXPECT_EQ(fs->measure(c.name, found), c.size) << c.name;
      EXPECT_EQ(fs->names_special_file(c.name), c.kind == FileKind::kSpecial) << c.name;
    }
    std::string found;
    ASSERT_EQ(fs->measure(dir + "/sub/Data.Bin", found), 20);
    std::unique_ptr<InputFile> f = fs->open_found(found, 8);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->size(), 20);
    char buf[32] = {};
    ASSERT_EQ(f->read_at(10, buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    ASSERT_EQ(f->read(buf, 3), 3u);  // on from where the last read ended
    EXPECT_EQ(std::string(buf, 3), "efg");
    ASSERT_EQ(f->read_at(2, buf, 3), 3u);  // back
    EXPECT_EQ(std::string(buf, 3), "234");
    EXPECT_EQ(f->read_at(18, buf, 8), 2u);  // the end
    EXPECT_EQ(std::string(buf, 2), "ij");
    EXPECT_EQ(f->read_at(30, buf, 8), 0u);  // past the end
    EXPECT_FALSE(f->failed());
    EXPECT_FALSE(fs->open_found(dir + "/Sub/gone.bin"));
  }
}

// The look-ups of one HostNames share the listings they read, and still see what is made
// after a listing was read; the first match in byte order wins a case-insensitive look-up.
TEST(HostNames, KeptListingsFindNewFilesAndTheFirstMatch) {
  const std::string dir = testutil::scratch_dir("host_names");
  std::filesystem::create_directories(dir + "/d");
  testutil::write_file(dir + "/d/b.txt", "b");
  HostNames names;
  std::string path;
  FileKind kind = FileKind::kMissing;
  std::int64_t size = -1;
  ASSERT_EQ(names.find(dir + "/D/B.TXT", path, kind, size), 0);
  EXPECT_EQ(path, dir + "/d/b.txt");
  EXPECT_EQ(kind, FileKind::kRegular);
  EXPECT_EQ(size, 1);
  // Made after the listing of d was read: the miss reads it again.
  testutil::write_file(dir + "/d/x.txt", "xx");
  testutil::write_file(dir + "/d/X.txt", "x");
  ASSERT_EQ(names.find(dir + "/d/X.TXT", path, kind, size), 0);
  EXPECT_EQ(path, dir + "/d/X.txt");  // "X.txt" comes before "x.txt" in byte order
  EXPECT_EQ(size, 1);
  ASSERT_EQ(names.find(dir + "/d/x.txt", path, kind, size), 0);
  EXPECT_EQ(path, dir + "/d/x.txt");  // the exact name wins
  // Removed after the listing was read: not found, then found again once made anew.
  std::filesystem::remove(dir + "/d/b.txt");
  EXPECT_EQ(names.find(dir + "/d/B.TXT", path, kind, size), -1);
  EXPECT_EQ(kind, FileKind::kMissing);
  testutil::write_file(dir + "/d/B.txt", "bb");
  ASSERT_EQ(names.find(dir + "/d/b.TXT", path, kind, size), 0);
  EXPECT_EQ(path, dir + "/d/B.txt");
  EXPECT_EQ(size, 2);
}

TEST(MemoryFileSystem, AnUnreadableFileFailsAfterItsBytes) {
  MemoryFileSystem memory;
  memory.add_unreadable("x.scr", "abc");
  std::unique_ptr<InputFile> f = memory.open_regular("X.SCR");
  ASSERT_TRUE(f);
  EXPECT_EQ(read_all(*f, 2), "abc");
  EXPECT_TRUE(f->failed());
  // Replacing must clear the read error along with the old bytes.
  memory.add("x.scr", "new");  // replaced
  f = memory.open_regular("x.scr");
  ASSERT_TRUE(f);
  EXPECT_EQ(read_all(*f, 64), "new");
  EXPECT_FALSE(f->failed());
}

// The output side through the run's outputs, on both implementations: an output is written,
// patched in place, read back and opened again while it is pending; the host one appears
// under its final name at the commit only, and a discarded one leaves nothing.
TEST(FileSystem, HostAndMemoryOutputsArePendingUntilTheCommit) {
  const std::string dir = testutil::scratch_dir("file_system_outputs");
  HostFileSystem host;
  MemoryFileSystem memory;
  for (FileSystem* fs : {static_cast<FileSystem*>(&host), static_cast<FileSystem*>(&memory)}) {
    RunContext run;
    run.stop.files = fs;
    std::FILE* sink = std::tmpfile();
    run.con.out = sink;
    const std::string name = dir + "/OUT.IMG";
    {
      OutputFile f = create_run_output(run.con, name);
      ASSERT_TRUE(f);
      ASSERT_EQ(f.write("abcdef", 6), 0);
      ASSERT_EQ(f.write_at(1, "XY", 2), 0);
      ASSERT_EQ(f.close(), 0);
    }
    {
      OutputFile again = reopen_run_output(run.con, name);
      ASSERT_TRUE(again);
      ASSERT_EQ(again.write_at(5, "Z", 1), 0);
      ASSERT_EQ(again.close(), 0);
    }
    std::unique_ptr<InputFile> back = read_run_output(run.con, name);
    ASSERT_TRUE(back);
    EXPECT_EQ(read_all(*back, 4), "aXYdeZ");
    if (fs == &host) {
      EXPECT_FALSE(std::filesystem::exists(dir + "/out.img"));
      ASSERT_EQ(commit_run_outputs(run.con), 0);
      EXPECT_EQ(testutil::read_file(dir + "/out.img"), "aXYdeZ");
      EXPECT_TRUE(run.stop.temps.paths().empty());
    } else {
      EXPECT_EQ(memory.output(name), "aXYdeZ");
      OutputFile dropped = create_run_output(run.con, dir + "/other.img");
      ASSERT_TRUE(dropped);
      ASSERT_EQ(dropped.close(), 0);
      discard_run_outputs(run.con);
      EXPECT_FALSE(memory.has_output(dir + "/other.img"));
      EXPECT_FALSE(memory.has_output(name));
    }
    std::fclose(sink);
  }
}

}  // namespace
}  // namespace kwb
