// A whole build whose inputs (the script and every source) lie in an in-memory file system
// and whose outputs are in-memory files: nothing of the host's current directory is read.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "base/stop.h"
#include "frontend/build.h"
#include "host/memory_file_system.h"
#include "script/parser.h"
#include "sectors/sector.h"
#include "testing/testutil.h"

namespace kwb {
namespace {

// The bytes `n` bytes of a source hold: a pattern of its own for each `seed`.
std::string pattern(std::size_t n, unsigned seed) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((seed + i * 7) & 0xFF);
  return bytes;
}

struct RunStopped {};

// Runs a build of `script` over `files` and gives the bytes of the image `m.img`.
struct MemoryBuild {
  explicit MemoryBuild(MemoryFileSystem& files, const std::string& script) : files_(files) {
    files.add("disc.scr", script);
    con.out = conStream.get();
    stop.files = &files;
    stop.stop = [](Console&, int) { throw RunStopped{}; };
    options.buildImage = 1;
    options.silent = 1;
    RunFiles runFiles{"disc.scr", "disc.rti", "disc.tr0", {}};
    init_sector_tables(tables);
    try {
      const auto disc = parse_script("disc.scr", con, files);
      if (!disc) return;
      Banner banner{"v", "n"};
      BuildEnv env{run, options, runFiles, banner, tables};
      env.inputs = &files;
      built = build_disc(env, *disc);
    } catch (const RunStopped&) {
    }
  }
  std::string output(const std::string& name) const { return files_.output(name); }

  MemoryFileSystem& files_;
  testutil::MemoryStream conStream;
  RunContext run;
  Console& con = run.con;
  RunStop& stop = run.stop;
  RunOptions options;
  SectorTables tables;
  BuildResult built = BuildResult::kIncomplete;
};

const char kHead[] =
    "Disc m.img\n  Session CDROM\n    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n"
    "      Volume ISO9660 v.tr0\n        PrimaryVolume 16\n        EndPrimaryVolume\n"
    "      EndVolume\n";
const char kTail[] = "    EndTrack\n    LeadOut MODE1\n    EndLeadOut\n  EndSession\nEndDisc\n";

// The user data of the Mode 1 records of `image` that hold `bytes`, in order: where the
// first of them begins, or npos.
std::size_t find_in_user_data(const std::string& image, const std::string& bytes) {
  std::string user;
  for (std::size_t at = 0; at + kSectorBytes <= image.size(); at += kSectorBytes) {
    user.append(image, at + 16, kUserDataBytes);
  }
  return user.find(bytes);
}

TEST(MemoryBuild, ReadsTheScriptAndEverySourceFromTheFileSystem) {
  MemoryFileSystem files;
  const std::string a = pattern(3000, 1);
  const std::string c = pattern(5000, 3);
  files.add("A.DAT", a);
  files.add_directory("SUB");
  files.add("SUB\\C.DAT", c);
  // Names as MS-DOS names: the case of the script's names and its separators do not matter.
  MemoryBuild b(files, std::string(kHead) +
                           "      File A.DAT\n        FileSource a.dat\n        EndFileSource\n"
                           "      EndFile\n"
                           "      File C.DAT\n        FileSource sub/c.DAT\n"
                           "        EndFileSource\n      EndFile\n" +
                           kTail);
  EXPECT_EQ(b.built, BuildResult::kSuccess) << b.conStream.text();
  const std::string image = b.output("m.img");
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(image.size() % kSectorBytes, 0u);
  const std::size_t atA = find_in_user_data(image, a);
  const std::size_t atC = find_in_user_data(image, c);
  ASSERT_NE(atA, std::string::npos);
  ASSERT_NE(atC, std::string::npos);
  EXPECT_EQ(atA % kUserDataBytes, 0u);  // each file begins a sector
  EXPECT_EQ(atC, atA + 2 * kUserDataBytes);
}

TEST(MemoryBuild, ASourceMissingFromTheFileSystemIsReported) {
  MemoryFileSystem files;
  files.add("A.DAT", pattern(100, 1));
  MemoryBuild b(files, std::string(kHead) +
                           "      File A.DAT\n        FileSource a.dat\n        EndFileSource\n"
                           "        FileSource none.dat\n        EndFileSource\n"
                           "      EndFile\n" +
                           kTail);
  EXPECT_EQ(b.built, BuildResult::kFailed);
  EXPECT_NE(b.conStream.text().find("file <none.dat> NOT exist"), std::string::npos)
      << b.conStream.text();
}

// The MPEG streams of a multiplex come from the file system too, while the checks' time
// stamp files are work files of the host that the multiplexer reads back from there.
TEST(MemoryBuild, MultiplexesStreamsOfTheFileSystem) {
  std::string video("\x00\x00\x01\xB3\x16\x00\xF0\x14\x02\xCE\xE0\xA0"
                    "\x00\x00\x01\xB8\x00\x08\x00\x00", 20);
  for (int i = 0; i < 8; ++i) {
    video += std::string("\x00\x00\x01\x00", 4) + static_cast<char>(i >> 2) +
             static_cast<char>(((i & 3) << 6) | 0x0F) + std::string("\xFF\xF8\x00\x00\x01\x01", 6) +
             std::string(300, '\0');
  }
  video += std::string("\x00\x00\x01\xB7", 4);
  std::string audio;
  for (int i = 0; i < 20; ++i) audio += std::string("\xFF\xFD\x80\x00", 4) + std::string(413, '\0');
  MemoryFileSystem files;
  files.add("V.M1V", video);
  files.add("A.MP2", audio);
  std::string script = std::string(kHead) + kTail;
  script.replace(script.find("CDROM"), 5, "ROMXA");
  script.replace(script.find("    LeadOut MODE1"), 17,
                 "    Track MODE2\n      File AV.MPG\n        SectorRate 75\n"
                 "        FileNo 1\n        MpegMultiplex\n          MpegStream v.m1v VIDEO\n"
                 "            BitRate 1150000.0\n          EndMpegStream\n"
                 "          MpegStream a.mp2 AUDIO\n            BitRate 128000.0\n"
                 "          EndMpegStream\n        EndMpegMultiplex\n      EndFile\n"
                 "    EndTrack\n    LeadOut MODE2");
  MemoryBuild b(files, script);
  EXPECT_EQ(b.built, BuildResult::kSuccess) << b.conStream.text();
  EXPECT_EQ(b.conStream.text().find("[Mux ERROR]"), std::string::npos) << b.conStream.text();
  // The video's sequence header lies in the image, behind a pack and a packet header.
  EXPECT_NE(b.output("m.img").find(video.substr(0, 12)), std::string::npos);
}

}  // namespace
}  // namespace kwb
