// What a new Linux user does first: names the script itself on the command line, writes
// Linux paths with `/` in it, takes WAV files as audio, and reads the disc back with
// standard tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "tests/disc_fixture.h"
#include "tests/image_walker.h"

namespace kwbtest {
namespace {

const std::string kLinuxPathsScript =
    "Define SRC src/docs\n"
    "Disc out/disc.img\n"
    "  Session CDROM\n"
    "    LeadIn MODE1\n"
    "    EndLeadIn\n"
    "    Track MODE1\n"
    "      Volume ISO9660 out/disc.tr0\n"
    "        PrimaryVolume 00:02:16\n"
    "          VolumeCreationDate 22/12/2026 10:00:00:00:0\n"
    "        EndPrimaryVolume\n"
    "      EndVolume\n"
    "      File MANUAL.TXT\n"
    "        RecordingDate 31/01/1995 08:30:00:00:0\n"
    "        FileSource src/docs/manual.txt\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "      File NOTES.TXT\n"
    "        FileSource \"src/docs/notes.txt\"\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "      File MIXED.TXT\n"
    "        FileSource [SRC]\\sub/mixed.txt\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "    EndTrack\n"
    "    LeadOut MODE1\n"
    "    EndLeadOut\n"
    "  EndSession\n"
    "EndDisc\n";

// `kwbpre32 disc.scr` builds the named script; its unquoted, quoted and mixed `/` paths reach
// their sources, and its dates still read as dates.
TEST(NewUser, ScriptNamedItselfWithLinuxPaths) {
  KWB_REQUIRE_TOOLS("isoinfo");
  Workspace ws("new-user-paths");
  ws.put("src/docs/manual.txt", pattern(5000, 1));
  ws.put("src/docs/notes.txt", "notes\n");
  ws.put("src/docs/sub/mixed.txt", "mixed separators\n");
  ws.put("disc.scr", kLinuxPathsScript);
  std::filesystem::create_directories(ws.path("out"));

  const auto r = ws.kwb({"disc.scr", "/s"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "script file = disc.scr\nrti    file = disc.rti\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "------:-2:")) << r.out;
  ASSERT_TRUE(ws.has("out/disc.img"));
  EXPECT_TRUE(ws.has("out/disc.rti"));  // the RTI file goes beside the image

  const std::string image = ws.get("out/disc.img");
  const WalkResult walk = walk_image(image);
  EXPECT_TRUE(walk.errors.empty()) << walk.errors.front();
  ws.put("volume.iso", user_data_volume(image, walk, 0));
  struct Expected {
    const char* iso;
    std::string bytes;
  } files[] = {{"/MANUAL.TXT;1", pattern(5000, 1)},
               {"/NOTES.TXT;1", "notes\n"},
               {"/MIXED.TXT;1", "mixed separators\n"}};
  for (const Expected& f : files) {
    const auto x = run_tool("isoinfo", {"-i", "volume.iso", "-x", f.iso}, ws.dir);
    EXPECT_EQ(x.exitCode, 0) << x.err;
    EXPECT_TRUE(same_bytes(x.out, f.bytes)) << f.iso;
  }
  const auto l = run_tool("isoinfo", {"-l", "-i", "volume.iso"}, ws.dir);
  EXPECT_TRUE(contains(l.out, "5000 Jan 31 1995 [     21 00]  MANUAL.TXT;1")) << l.out;
  // The volume creation date of the primary volume descriptor (LSN 16, byte 813).
  EXPECT_EQ(ws.get("volume.iso").substr(16 * 2048 + 813, 16), "2026122210000000");
}

// A disc with a data track, a CD-DA track of a WAV file (as ffmpeg writes it, with a LIST
// chunk before its audio) and of the same audio raw, and a CD-DA track of a mono WAV file.
const std::string kWavScript =
    "Disc wav.img\n"
    "  Session CDROM\n"
    "    LeadIn MODE1\n"
    "    EndLeadIn\n"
    "    Track MODE1\n"
    "      Volume ISO9660 wav.tr0\n"
    "        PrimaryVolume 00:02:16\n"
    "        EndPrimaryVolume\n"
    "      EndVolume\n"
    "      File A.TXT\n"
    "        FileSource a.txt\n"
    "        EndFileSource\n"
    "      EndFile\n"
    "    EndTrack\n"
    "    Track CDDA\n"
    "      FileSource tone.wav\n"
    "      EndFileSource\n"
    "      FileSource tone.raw\n"
    "      EndFileSource\n"
    "    EndTrack\n"
    "    Track CDDA\n"
    "      FileSource mono.wav\n"
    "      EndFileSource\n"
    "    EndTrack\n"
    "    LeadOut CDDA\n"
    "    EndLeadOut\n"
    "  EndSession\n"
    "EndDisc\n";

// A CD-DA source with a RIFF/WAVE header of 44.1 kHz 16-bit stereo PCM gives the audio of its
// data chunk, and the RTI file the audio's length and place; any other WAV format is refused
// with a report that names the file and its format, and the build fails.
TEST(NewUser, WavAudioSources) {
  KWB_REQUIRE_TOOLS("ffmpeg");
  Workspace ws("new-user-wav");
  const std::string raw = pattern(3 * 2352 + 100, 7);  // 1789 stereo samples of 16 bits
  ws.put("tone.raw", raw);
  ws.put("a.txt", "data\n");
  ws.put("disc.scr", kWavScript);
  for (const auto& [out, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"tone.wav", {}}, {"mono.wav", {"-ac", "1", "-ar", "22050"}}}) {
    std::vector<std::string> cmd = {"-v", "error", "-f", "s16le", "-ar", "44100", "-ac", "2",
                                    "-i", "tone.raw"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    cmd.push_back(out);
    const auto f = run_tool("ffmpeg", cmd, ws.dir);
    ASSERT_EQ(f.exitCode, 0) << f.err;
  }
  const std::string wav = ws.get("tone.wav");
  const std::size_t audioAt = wav.find("data") + 8;
  ASSERT_GT(audioAt, 44u);  // ffmpeg's LIST chunk comes first
  ASSERT_EQ(wav.substr(audioAt), raw);

  const auto r = ws.kwb({"disc.scr", "/s", "/k"});  // /k: the image of the failed build stays
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "\n------:-71: WAV audio must be PCM, 2 channels, 44100 Hz, 16 "
                              "bits; left out: file = mono.wav (PCM, 1 channel, 22050 Hz, 16 "
                              "bits)\n"))
      << r.out;

  const std::string image = ws.get("wav.img");
  const WalkResult walk = walk_image(image);
  ASSERT_TRUE(walk.errors.empty()) << walk.errors.front();
  std::string audio;
  for (const Record& rec : walk.records) {
    if (rec.kind == RecordKind::kCdda) audio += payload(image, rec);
  }
  // Track 2: the WAV file's audio in 4 sectors, then the raw file's, then silence; track 3
  // holds only silence.
  const std::string sectors = raw + std::string(4 * 2352 - raw.size(), '\0');
  ASSERT_EQ(audio.size(), 600u * 2352u);
  EXPECT_TRUE(same_bytes(audio.substr(0, sectors.size()), sectors));
  EXPECT_TRUE(same_bytes(audio.substr(sectors.size(), sectors.size()), sectors));
  EXPECT_EQ(audio.find_first_not_of('\0', 2 * sectors.size()), std::string::npos);

  const std::string rti = ws.get("disc.rti");
  EXPECT_TRUE(contains(rti, "\t\t\tDosFile\ttone.wav\r\n\t\t\t\tDosLength\t7156\t" +
                                std::to_string(audioAt) + "\r\n"))
      << rti;
  EXPECT_TRUE(contains(rti, "\t\t\tDosFile\ttone.raw\r\n\t\t\t\tDosLength\t7156\t0\r\n"))
      << rti;
  EXPECT_FALSE(contains(rti, "mono.wav")) << rti;
}

}  // namespace
}  // namespace kwbtest
