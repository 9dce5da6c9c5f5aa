// The build sequence as a user meets it: where the outputs go (image, volume structure
// files, RTI file), the pregap of each session, descriptors placed at later sectors, a
// session without files, and later sessions with their own volume.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/disc_fixture.h"
#include "tests/image_walker.h"

namespace kwbtest {
namespace {

constexpr std::size_t kData = 2352;

// A session of one Mode 1 track holding the file `iso` from `source`.
std::string session(const std::string& volumeFile, const std::string& volumeId,
                    const std::string& iso, const std::string& source,
                    const std::string& type = "MODE1") {
  return "  Session CDROM\n    LeadIn MODE1\n    EndLeadIn\n    Track " + type +
         "\n      Volume ISO9660 " + volumeFile + "\n        PrimaryVolume 16\n" +
         "          VolumeIdentifier \"" + volumeId + "\"\n        EndPrimaryVolume\n" +
         "      EndVolume\n      File " + iso + "\n        FileSource " + source +
         "\n        EndFileSource\n      EndFile\n    EndTrack\n    LeadOut " + type +
         "\n    EndLeadOut\n  EndSession\n";
}

std::string volume_id(const Workspace& ws, const std::string& iso) {
  for (const std::string& line : lines(run_tool("isoinfo", {"-d", "-i", iso}, ws.dir).out)) {
    if (line.rfind("Volume id: ", 0) == 0) return line.substr(11);
  }
  return {};
}

// With /p and a Volume that names no file, every session writes its volume structures to
// the TR0 file, the later one over the earlier; the RTI file goes beside it and still names
// the disc image.
TEST(BuildSequence, PreProcessWritesEverySessionToTheTr0File) {
  KWB_REQUIRE_TOOLS("isoinfo");
  Workspace ws("sequence-tr0");
  ws.put("a.txt", "one");
  std::filesystem::create_directories(ws.path("out"));
  ws.put("disc.scr", "Disc multi.img\n" + session("\"\"", "SESSION_1", "A.TXT", "a.txt") +
                         session("\"\"", "SESSION_2", "B.TXT", "a.txt") + "EndDisc\n");
  ws.put("disc.prj", "SCR disc.scr\nRTI disc.rti\nTR0 out\\DISC.TR0\n");
  const auto r = ws.kwb({"disc.prj", "/p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string line = "\nvds, path table and directory records output to out\\disc.tr0\n";
  const std::size_t first = r.out.find(line);
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(r.out.find(line, first + 1), std::string::npos) << r.out;
  EXPECT_FALSE(ws.has("multi.img"));
  EXPECT_FALSE(ws.has("disc.rti"));
  EXPECT_EQ(ws.get("out/disc.tr0").size(), 21u * 2048u);
  EXPECT_EQ(volume_id(ws, "out/disc.tr0"), "SESSION_2");
  const std::string rti = ws.get("out/disc.rti");
  EXPECT_TRUE(contains(rti, "CdImageFile\t\tmulti.img\r\n")) << rti;
  EXPECT_TRUE(contains(rti, "\t\tIsoFile\t\tout\\disc.tr0\r\n")) << rti;
  EXPECT_TRUE(contains(rti, "\t\tIsoFile\t\tB.TXT;1\r\n")) << rti;
}

// An image name with a directory part: the image and the RTI file go into that directory;
// each session of the image begins with its 150 pregap sectors, and every later session has
// its own complete volume (here Mode 1, as its first data track).
TEST(BuildSequence, ImageInADirectoryWithTwoSessions) {
  KWB_REQUIRE_TOOLS("isoinfo");
  Workspace ws("sequence-image-dir");
  ws.put("a.txt", "first");
  ws.put("b.txt", "second session");
  std::filesystem::create_directories(ws.path("out"));
  ws.put("disc.scr", "Disc OUT\\SUB.IMG\n" + session("one.tr0", "SESSION_1", "A.TXT", "a.txt") +
                         session("two.tr0", "SESSION_2", "B.TXT", "b.txt") + "EndDisc\n");
  const auto r = ws.kwb({"disc"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "disc image file = out\\sub.img\n")) << r.out;
  EXPECT_TRUE(ws.has("out/disc.rti"));
  EXPECT_FALSE(ws.has("disc.rti"));
  const std::string image = ws.get("out/sub.img");
  ASSERT_EQ(image.size(), 2 * (150 + 316) * kData);
  const WalkResult walk = walk_image(image);
  for (const std::string& e : walk.errors) ADD_FAILURE() << e;
  ASSERT_EQ(walk.sessions, 2);
  for (const Record& rec : walk.records) {
    EXPECT_EQ(rec.kind, rec.lsn < 0 ? RecordKind::kPregap : RecordKind::kMode1) << rec.offset;
  }
  const char* ids[2] = {"SESSION_1", "SESSION_2"};
  const char* files[2] = {"first", "second session"};
  for (int s = 0; s < 2; ++s) {
    const std::string iso = "s" + std::to_string(s) + ".iso";
    ws.put(iso, user_data_volume(image, walk, s));
    EXPECT_EQ(volume_id(ws, iso), ids[s]);
    const auto l = run_tool("isoinfo", {"-l", "-i", iso}, ws.dir);
    EXPECT_TRUE(contains(l.out, s == 0 ? "[     21 00]  A.TXT;1" : "[     21 00]  B.TXT;1"))
        << l.out;
    EXPECT_EQ(user_data_volume(image, walk, s).substr(21 * 2048, std::string(files[s]).size()),
              files[s]);
  }
}

// Descriptors at later sectors than the next free one: zero sectors fill the gaps and the
// terminator follows the last descriptor.
TEST(BuildSequence, DescriptorsAtTheirOwnLocations) {
  Workspace ws("sequence-descriptors");
  ws.put("a.txt", "abc");
  ws.put("disc.scr",
         "Disc out.img\n  Session CDROM\n    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n"
         "      Volume ISO9660 x.tr0\n        PrimaryVolume 20\n        EndPrimaryVolume\n"
         "        SupplementaryVolume 23\n        EndSupplementaryVolume\n      EndVolume\n"
         "      File A.TXT\n        FileSource a.txt\n        EndFileSource\n      EndFile\n"
         "    EndTrack\n    LeadOut MODE1\n    EndLeadOut\n  EndSession\nEndDisc\n");
  const auto r = ws.kwb({"disc"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string image = ws.get("out.img");
  const WalkResult walk = walk_image(image);
  for (const std::string& e : walk.errors) ADD_FAILURE() << e;
  const std::string v = user_data_volume(image, walk, 0);
  const std::string zero(2048, '\0');
  for (int lsn : {16, 17, 18, 19, 21, 22}) EXPECT_EQ(v.substr(lsn * 2048, 2048), zero) << lsn;
  EXPECT_EQ(v.substr(20 * 2048, 8), std::string("\x01"
                                                "CD001\x01\x00",
                                                8));
  EXPECT_EQ(v.substr(23 * 2048, 8), std::string("\x02"
                                                "CD001\x01\x01",
                                                8));
  EXPECT_EQ(v.substr(24 * 2048, 7), std::string("\xFF"
                                                "CD001\x01",
                                                7));
  // Path tables from 25: L 25, M 26, root 27; supplementary L 28, M 29, root 30.
  EXPECT_EQ(le32(v, 20 * 2048 + 140), 25u);
  EXPECT_EQ(be32(v, 20 * 2048 + 148), 26u);
  EXPECT_EQ(le32(v, 20 * 2048 + 156 + 2), 27u);
  EXPECT_EQ(le32(v, 23 * 2048 + 156 + 2), 30u);
  EXPECT_EQ(le32(v, 20 * 2048 + 80), 316u);
  EXPECT_EQ(le32(v, 23 * 2048 + 80), 316u);
}

// A session whose data track holds no files gets an empty root; its CD-DA track follows the
// volume structures at once.
TEST(BuildSequence, SessionWithoutFilesHasAnEmptyRoot) {
  KWB_REQUIRE_TOOLS("isoinfo");
  Workspace ws("sequence-empty-root");
  ws.put("au.raw", pattern(30000, 8));
  ws.put("disc.scr",
         "Disc empty.img\n  Session CDROM\n    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n"
         "      Volume ISO9660 e.tr0\n        PrimaryVolume 16\n"
         "          VolumeIdentifier \"EMPTY\"\n        EndPrimaryVolume\n      EndVolume\n"
         "    EndTrack\n    Track CDDA\n      FileSource au.raw\n      EndFileSource\n"
         "    EndTrack\n    LeadOut CDDA\n    EndLeadOut\n  EndSession\nEndDisc\n");
  const auto r = ws.kwb({"disc"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string image = ws.get("empty.img");
  const WalkResult walk = walk_image(image);
  for (const std::string& e : walk.errors) ADD_FAILURE() << e;
  // LSN 0..20 volume structures, 21..320 the CD-DA track (13 sectors of audio, padded to 300).
  EXPECT_EQ(image.size(), (150 + 21) * kData + 300 * 2450);
  ASSERT_EQ(walk.sessions, 1);
  ws.put("e.iso", user_data_volume(image, walk, 0));
  const auto l = run_tool("isoinfo", {"-l", "-i", "e.iso"}, ws.dir);
  const std::vector<std::string> out = lines(l.out);
  ASSERT_EQ(out.size(), 4u) << l.out;
  EXPECT_TRUE(contains(out[2], "[     20 02]  . ")) << l.out;
  EXPECT_TRUE(contains(out[3], "[     20 02]  .. ")) << l.out;
  const auto d = run_tool("isoinfo", {"-d", "-i", "e.iso"}, ws.dir);
  EXPECT_TRUE(contains(d.out, "Volume size is: 321\n")) << d.out;
  const std::string audio = pattern(30000, 8);
  EXPECT_TRUE(same_bytes(image.substr((150 + 21) * kData, 2352), audio.substr(0, 2352)));
}

// With /n the Mode 1 and Form 1 sectors carry no P and Q parity (the EDC is still made), also
// the volume structures made again at the end; the rest of the image is the same.
TEST(BuildSequence, NoEccLeavesTheParityOut) {
  Workspace ws("sequence-no-ecc");
  ws.put("a.bin", pattern(5000, 9));
  ws.put("b.bin", pattern(5000, 10));
  ws.put("disc.scr",
         "Disc out.img\n  Session ROMXA\n    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n"
         "      Volume ISO9660 x.tr0\n        PrimaryVolume 16\n        EndPrimaryVolume\n"
         "      EndVolume\n      File A.BIN\n        FileSource a.bin\n        EndFileSource\n"
         "      EndFile\n    EndTrack\n    Track MODE2\n      File B.BIN\n"
         "        FileSource b.bin\n        EndFileSource\n      EndFile\n    EndTrack\n"
         "    LeadOut MODE2\n    EndLeadOut\n  EndSession\nEndDisc\n");
  ASSERT_EQ(ws.kwb({"disc", "/n"}).exitCode, 0);
  const std::string plain = ws.get("out.img");
  const WalkResult walk = walk_image(plain, false);
  for (const std::string& e : walk.errors) ADD_FAILURE() << e;
  ASSERT_EQ(walk.sessions, 1);
  ASSERT_EQ(ws.kwb({"disc"}).exitCode, 0);
  const std::string full = ws.get("out.img");
  ASSERT_EQ(full.size(), plain.size());
  const WalkResult fullWalk = walk_image(full);
  for (const std::string& e : fullWalk.errors) ADD_FAILURE() << e;
  // Record by record the same but for the parity (and the root's date of parsing).
  std::size_t differing = 0;
  for (const Record& r : walk.records) {
    const bool parity = r.kind == RecordKind::kMode1 || r.kind == RecordKind::kForm1 ||
                        r.kind == RecordKind::kPregap;
    const std::size_t end = parity ? 2076 : r.size;
    if (plain.compare(r.offset, end, full, r.offset, end) != 0) ++differing;
  }
  EXPECT_LE(differing, 4u);  // the descriptor and the root's records, which hold its date
}

}  // namespace
}  // namespace kwbtest
