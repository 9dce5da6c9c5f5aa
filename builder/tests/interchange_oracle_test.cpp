// The interchange files of /x, built by the real program for a mixed disc and opened by the
// tools a user already has: libcdio's cd-info and cd-read through the cue sheet, chdman
// (createcd and extractcd), bchunk (ISO and WAV files), zelkcdw burning through the emulated
// CDR100 from the TOC file, isoinfo, xorriso, 7z and bsdtar on the ISO image, and a reader of
// the CloneCD subcode written here from the CD standard's Q-channel layout.
//
// The disc, by hand (one ROMXA session, catalogue 4988001234567):
//   track 1, MODE1: volume structures 0..21, A.DAT 22..24, SUB/B.DAT 25..26, padding to 315;
//   track 2, MODE2: pregap 316..465, C.DAT 466..467 (Form 1), padding to 765, post-gap to 795;
//   track 3, CD-DA: pause 796..945, au1 946..955 (SubEmpty 3, SubSource of 7 records),
//                   au2 956..958, padding to 1245;
//   track 4, CD-DA with pre-emphasis, 4 channels, copy permitted: au3 1246..1249, to 1545;
//   lead-out at 1546, 20 sectors in the image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/disc_fixture.h"

namespace kwbtest {
namespace {

constexpr std::size_t kRaw = 2352;
constexpr std::size_t kCddaRecord = 2450;
constexpr std::int32_t kLeadOut = 1546;

struct Source {
  const char* name;
  std::size_t size;
};
const Source kSources[] = {{"a.bin", 5000},    {"b.bin", 3000},   {"c.bin", 4000},
                           {"au1.raw", 23520}, {"au2.raw", 5000}, {"au3.raw", 9408},
                           {"sub1.bin", 7 * 98}};

std::string source(const std::string& name) {
  std::uint32_t seed = 700;
  for (const Source& s : kSources) {
    if (name == s.name) return pattern(s.size, seed);
    ++seed;
  }
  ADD_FAILURE() << name;
  return {};
}

const char kDisc[] =
    "Disc %s\n"
    "  CatalogNo 4988001234567\n"
    "  Session ROMXA\n"
    "    LeadIn MODE1\n"
    "    EndLeadIn\n"
    "    Track MODE1\n"
    "      Volume ISO9660 disc.tr0\n"
    "        PrimaryVolume 00:02:16\n"
    "          VolumeIdentifier \"INTERCHANGE\"\n"
    "          VolumeCreationDate 01/01/1995 00:00:00:00:0\n"
    "          VolumeModificationDate 01/01/1995 00:00:00:00:0\n"
    "        EndPrimaryVolume\n"
    "      EndVolume\n"
    "      File A.DAT\n"
    "        RecordingDate 01/01/1995 00:00:00:00:0\n"
    "        FileSource a.bin\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "      Directory SUB\n"
    "        RecordingDate 01/01/1995 00:00:00:00:0\n"
    "        File B.DAT\n"
    "          RecordingDate 01/01/1995 00:00:00:00:0\n"
    "          FileSource b.bin\n"
    "          EndFileSource\n"
    "        EndFile\n"
    "      EndDirectory\n"
    "    EndTrack\n"
    "    Track MODE2\n"
    "      Pregap 150\n"
    "      PostGap 30\n"
    "      File C.DAT\n"
    "        RecordingDate 01/01/1995 00:00:00:00:0\n"
    "        FileSource c.bin\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "    EndTrack\n"
    "    Track CDDA\n"
    "      Pause 150\n"
    "      FileSource au1.raw\n"
    "        SubEmpty 3\n"
    "        SubSource sub1.bin\n"
    "      EndFileSource\n"
    "      FileSource au2.raw\n"
    "      EndFileSource\n"
    "    EndTrack\n"
    "    Track CDDA\n"
    "      Preemphasis TRUE\n"
    "      Channels 4\n"
    "      Copy TRUE\n"
    "      FileSource au3.raw\n"
    "      EndFileSource\n"
    "    EndTrack\n"
    "    LeadOut CDDA\n"
    "      Empty 20\n"
    "    EndLeadOut\n"
    "  EndSession\n"
    "EndDisc\n";

std::string script(const std::string& image) {
  char text[sizeof kDisc + 64];
  std::snprintf(text, sizeof text, kDisc, image.c_str());
  return text;
}

void put_sources(const Workspace& ws) {
  for (const Source& s : kSources) ws.put(s.name, source(s.name));
}

// The oracle tools of a test: with CI=true a missing one fails the test, elsewhere it skips.
bool have_tools(std::initializer_list<const char*> names) {
  std::string missing;
  for (const char* n : names) {
    if (tool(n).empty()) missing += std::string(" ") + n;
  }
  if (missing.empty()) return true;
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::string(ci) == "true") {
    ADD_FAILURE() << "oracle tools missing:" << missing;
  } else {
    std::cout << "oracle tools missing:" << missing << "\n";
  }
  return false;
}

#define NEED_TOOLS(...)                                       \
  do {                                                        \
    if (!have_tools({__VA_ARGS__})) GTEST_SKIP() << "tools"; \
  } while (0)

// One build of the disc with /x in its own directory, shared by the tests.
struct Built {
  Workspace ws{"interchange"};
  testutil::RunResult run;
  std::string image;
};

const Built& built() {
  static Built* b = [] {
    auto* x = new Built;
    put_sources(x->ws);
    x->ws.put("disc.scr", script("disc.dsk"));
    x->run = x->ws.kwb({"disc", "/x"});
    x->image = x->ws.get("disc.dsk");
    return x;
  }();
  return *b;
}

// The image as a cue sheet reader expects it: from LSN 0, 2352 bytes a record, no lead-out.
std::string expected_bin(const std::string& image) {
  std::string out;
  std::size_t at = 150 * kRaw;
  for (std::int32_t lsn = 0; lsn < kLeadOut; ++lsn) {
    out += image.substr(at, kRaw);
    at += lsn >= 796 ? kCddaRecord : kRaw;
  }
  return out;
}

TEST(Interchange, BuildWritesEveryFileAndSaysSo) {
  const Built& b = built();
  ASSERT_EQ(b.run.exitCode, 0) << b.run.out;
  const std::string tail = b.run.out.substr(b.run.out.find("Session End\n"));
  EXPECT_EQ(tail,
            "Session End\n"
            "interchange file = disc-cd.img\n"
            "interchange file = disc.toc\n"
            "interchange file = disc.bin (disc-cd.img)\n"
            "interchange file = disc.cue\n"
            "interchange file = disc-cd.ccd\n"
            "interchange file = disc-cd.sub\n"
            "interchange file = disc.iso (750 sectors without 2048-byte data read as zeros)\n");
  EXPECT_TRUE(same_bytes(b.ws.get("disc.bin"), expected_bin(b.image)));
  EXPECT_TRUE(same_bytes(b.ws.get("disc-cd.img"), b.ws.get("disc.bin")));
  EXPECT_EQ(b.ws.get("disc-cd.sub").size(), 96u * kLeadOut);
  EXPECT_EQ(b.ws.get("disc.iso").size(), 2048u * kLeadOut);
  // The RTI file tells the same layout as the comment above.
  const std::string rti = b.ws.get("disc.rti");
  EXPECT_TRUE(contains(rti, "    Index 00:08:16\r\n")) << rti;
  EXPECT_TRUE(contains(rti, "    Index 00:14:46\r\n    Index 00:14:56\r\n")) << rti;
  EXPECT_TRUE(contains(rti, "LeadOut 00:22:46\r\n")) << rti;
}

TEST(Interchange, TocFileBytesWorkedOutByHand) {
  const std::string toc = built().ws.get("disc.toc");
  const std::string expected = std::string(
      "\x41\x00\x00\x02\x00\x00\x20\x00"   // lead-in: track 1 control 4, Mode 1 form, ROMXA
      "\x02\x49\x88\x00\x12\x34\x56\x70"   // catalog 4988001234567
      "\x41\x01\x00\x02\x00\x00\x00\x00"   // track 1 index 0: the image's pregap sectors
      "\x41\x01\x01\x02\x00\x00\x02\x00"   // track 1 index 1, LSN 0
      "\x41\x02\x00\x04\x00\x00\x06\x16"   // track 2 pregap, LSN 316
      "\x41\x02\x01\x04\x00\x00\x08\x16"   // track 2 index 1, LSN 466
      "\x01\x03\x00\x00\x00\x00\x12\x46"   // track 3 pause, LSN 796
      "\x01\x03\x01\x00\x00\x00\x14\x46"   // au1, LSN 946
      "\x01\x03\x02\x00\x00\x00\x14\x56"   // au2, LSN 956
      "\xb1\x04\x01\x00\x00\x00\x18\x46"   // track 4: 4 channels, copy, pre-emphasis
      "\xb1\xaa\x01\x00\x00\x00\x22\x46",  // lead-out, LSN 1546, CD-DA
      11 * 8);
  EXPECT_TRUE(same_bytes(toc, expected));
}

TEST(Interchange, ZelkcdwBurnsTheImageFromTheTocFile) {
  const Built& b = built();
  const std::string dir = b.ws.dir;
  testutil::write_file(dir + "/emu.cnf", "output burned.bin\nlog emu.log\n");
  const auto r = testutil::run_program(ZELKCDW_PATH, {"disc"}, dir,
                                       {{"SCSIMGR", "emulator:emu.cnf"}});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(r.err.ends_with("Complete           \n")) << r.err;
  // Everything up to the lead-out, which the drive writes itself.
  const std::size_t discBytes = (150 + 796) * kRaw + (kLeadOut - 796) * kCddaRecord;
  EXPECT_TRUE(same_bytes(b.ws.get("burned.bin"), b.image.substr(0, discBytes)));
  EXPECT_TRUE(contains(b.ws.get("emu.log"), "0 burn check findings")) << b.ws.get("emu.log");
}

TEST(Interchange, CdInfoListsTheTracksAndFindsTheVolume) {
  NEED_TOOLS("cd-info", "cd-read");
  const Built& b = built();
  const auto r = run_tool("cd-info", {"--no-device-info", "--no-cddb", "--cue-file", "disc.cue"},
                          b.ws.dir);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string& o = r.out;
  EXPECT_TRUE(contains(o, "  1: 00:02:00  000000 data ")) << o;
  EXPECT_TRUE(contains(o, "  2: 00:08:16  000466 XA   ")) << o;
  EXPECT_TRUE(contains(o, "  3: 00:14:46  000946 audio")) << o;
  EXPECT_TRUE(contains(o, "  4: 00:18:46  001246 audio")) << o;
  EXPECT_TRUE(contains(o, "170: 00:22:46  001546 leadout")) << o;
  EXPECT_TRUE(contains(o, "Media Catalog Number (MCN): 4988001234567")) << o;
  EXPECT_TRUE(contains(o, "ISO 9660: ")) << o;
  EXPECT_TRUE(contains(o, "Volume     : INTERCHANGE")) << o;

  // LSN 22 is the first sector of A.DAT.
  const auto read = run_tool("cd-read", {"--mode=m1f1", "--cue-file", "disc.cue", "--start=22",
                                         "--number=1", "--no-hexdump", "--output-file=a22.bin"},
                             b.ws.dir);
  ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
  EXPECT_TRUE(same_bytes(b.ws.get("a22.bin"), source("a.bin").substr(0, 2048)));
}

TEST(Interchange, ChdmanRoundTrip) {
  NEED_TOOLS("chdman");
  const Built& b = built();
  std::filesystem::remove(b.ws.path("disc.chd"));
  auto r = run_tool("chdman", {"createcd", "-i", "disc.cue", "-o", "disc.chd"}, b.ws.dir);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  r = run_tool("chdman", {"extractcd", "-f", "-i", "disc.chd", "-o", "back.cue", "-ob", "back.bin"},
               b.ws.dir);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(same_bytes(b.ws.get("back.bin"), b.ws.get("disc.bin")));
}

TEST(Interchange, BchunkSplitsIntoIsoAndWavs) {
  NEED_TOOLS("bchunk", "isoinfo", "cd-read");
  const Built& b = built();
  const auto r = run_tool("bchunk", {"-w", "disc.bin", "disc.cue", "split"}, b.ws.dir);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto info = run_tool("isoinfo", {"-d", "-i", "split01.iso"}, b.ws.dir);
  EXPECT_TRUE(contains(info.out, "Volume id: INTERCHANGE")) << info.out << info.err;
  // bchunk starts a track at its last INDEX line, so track 3 begins at index 2 (au2); the
  // first source of the track is read through the cue by cd-read instead.
  const std::string wav3 = b.ws.get("split03.wav");
  const std::string wav4 = b.ws.get("split04.wav");
  ASSERT_EQ(wav3.size(), 44 + 290 * kRaw);
  ASSERT_EQ(wav4.size(), 44 + 300 * kRaw);
  std::string au2 = source("au2.raw");
  au2.resize(290 * kRaw, '\0');
  EXPECT_TRUE(same_bytes(wav3.substr(44), au2));
  std::string au3 = source("au3.raw");
  au3.resize(300 * kRaw, '\0');
  EXPECT_TRUE(same_bytes(wav4.substr(44), au3));
  const auto read = run_tool("cd-read", {"--mode=audio", "--cue-file", "disc.cue", "--start=946",
                                         "--number=10", "--no-hexdump", "--output-file=au1.back"},
                             b.ws.dir);
  ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
  EXPECT_TRUE(same_bytes(b.ws.get("au1.back"), source("au1.raw")));
}

TEST(Interchange, IsoReadersExtractTheFiles) {
  NEED_TOOLS("isoinfo", "xorriso", "7z", "bsdtar");
  const Built& b = built();
  const std::string& dir = b.ws.dir;
  const std::map<std::string, std::string> files = {
      {"A.DAT", source("a.bin")}, {"SUB/B.DAT", source("b.bin")}, {"C.DAT", source("c.bin")}};
  for (const auto& [name, bytes] : files) {
    const auto r = run_tool("isoinfo", {"-i", "disc.iso", "-x", "/" + name + ";1"}, dir);
    EXPECT_TRUE(same_bytes(r.out, bytes)) << "isoinfo " << name;
  }
  // C.DAT lies in track 2, Form 1 sectors of the same volume.
  std::filesystem::remove_all(b.ws.path("x"));
  auto r = run_tool("xorriso", {"-osirrox", "on", "-indev", "disc.iso", "-extract", "/", "x/xorriso"},
                    dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = run_tool("7z", {"x", "-y", "-ox/7z", "disc.iso"}, dir);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  std::filesystem::create_directories(b.ws.path("x/bsdtar"));
  r = run_tool("bsdtar", {"-x", "-f", "../../disc.iso"}, b.ws.path("x/bsdtar"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const char* reader : {"xorriso", "7z", "bsdtar"}) {
    for (const auto& [name, bytes] : files) {
      EXPECT_TRUE(same_bytes(b.ws.get(std::string("x/") + reader + "/" + name), bytes))
          << reader << " " << name;
    }
  }
}

}  // namespace
}  // namespace kwbtest
