// An audio CD, built by the real program from WAV and raw sources with /x, and read by the
// tools a user of audio CDs has: cd-info, cdrdao (show-toc, read-test) and bchunk through the
// cue sheet, and zelkcdw burning it from the TOC file through the emulated CDR100. And an
// audio session followed by a data session, as an Enhanced CD has them.
//
// The disc, by hand (one CDROM session without a volume):
//   pregap: 150 silent CD-DA records (00:00:00 to 00:01:74), index 0 of track 1;
//   track 1: one.wav, 320 sectors exactly, LSN 0..319;
//   track 2: pause 320..469, two.wav (250 sample frames short of 310 sectors) 470..779;
//   track 3: three.raw (3 sectors, Copy TRUE) 780..782, padded to 1079;
//   lead-out at 1080, 10 sectors in the image.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/disc_fixture.h"
#include "tests/image_walker.h"

namespace kwbtest {
namespace {

constexpr std::size_t kRaw = 2352;
constexpr std::size_t kRecord = 2450;
constexpr std::int32_t kLeadOut = 1080;

// A 44.1 kHz 16-bit stereo PCM WAV file holding `audio`.
std::string wav(const std::string& audio) {
  auto u32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  auto u16 = [](std::uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
  return "RIFF" + u32(static_cast<std::uint32_t>(36 + audio.size())) + "WAVEfmt " + u32(16) + u16(1) +
         u16(2) + u32(44100) + u32(44100 * 4) + u16(4) + u16(16) + "data" +
         u32(static_cast<std::uint32_t>(audio.size())) + audio;
}

std::string one() { return pattern(320 * kRaw, 901); }
std::string two() { return pattern(310 * kRaw - 1000, 902); }
std::string three() { return pattern(3 * kRaw, 903); }

const char kScript[] =
    "Disc audio.img\n"
    "  Session CDROM\n"
    "    LeadIn MODE1\n"
    "    EndLeadIn\n"
    "    Track CDDA\n"
    "      FileSource one.wav\n"
    "      EndFileSource\n"
    "    EndTrack\n"
    "    Track CDDA\n"
    "      Pause 150\n"
    "      FileSource two.wav\n"
    "      EndFileSource\n"
    "    EndTrack\n"
    "    Track CDDA\n"
    "      Copy TRUE\n"
    "      FileSource three.raw\n"
    "      EndFileSource\n"
    "    EndTrack\n"
    "    LeadOut CDDA\n"
    "      Empty 10\n"
    "    EndLeadOut\n"
    "  EndSession\n"
    "EndDisc\n";

// One build with /x, shared by the tests.
struct Built {
  Workspace ws{"audio-cd"};
  testutil::RunResult run;
  std::string image;
};

const Built& built() {
  static Built* b = [] {
    auto* x = new Built;
    x->ws.put("one.wav", wav(one()));
    x->ws.put("two.wav", wav(two()));
    x->ws.put("three.raw", three());
    x->ws.put("audio.scr", kScript);
    x->run = x->ws.kwb({"audio.scr", "/x"});
    x->image = x->ws.get("audio.img");
    return x;
  }();
  return *b;
}

// The audio of the disc from LSN 0, as the tracks hold it: sources padded with silence.
std::string disc_audio() {
  std::string audio = one();
  audio.append(150 * kRaw, '\0');
  audio += two();
  audio.resize(780 * kRaw, '\0');
  audio += three();
  audio.resize(kLeadOut * kRaw, '\0');
  return audio;
}

TEST(AudioCd, ImageIsAnAudioSessionBehindASilentPregap) {
  const Built& b = built();
  ASSERT_EQ(b.run.exitCode, 0) << b.run.out;
  EXPECT_FALSE(contains(b.run.out, "------:")) << b.run.out;
  // No volume: no analysis, no volume structures, no .iso.
  EXPECT_FALSE(contains(b.run.out, "Analization")) << b.run.out;
  EXPECT_TRUE(contains(b.run.out, "no interchange file audio.iso: the first session has no data track\n"))
      << b.run.out;
  EXPECT_FALSE(b.ws.has("audio.iso"));
  EXPECT_FALSE(b.ws.has("audio.tr0"));

  ASSERT_EQ(b.image.size(), (150 + kLeadOut + 10) * kRecord);
  EXPECT_EQ(b.image.substr(0, 150 * kRecord), std::string(150 * kRecord, '\0'));
  const WalkResult walk = walk_image(b.image);
  EXPECT_TRUE(walk.errors.empty()) << walk.errors.front();
  EXPECT_EQ(walk.sessions, 1);
  std::string audio;
  for (const Record& r : walk.records) {
    ASSERT_EQ(r.kind, RecordKind::kCdda);
    if (r.lsn >= 0 && r.lsn < kLeadOut) audio += payload(b.image, r);
  }
  EXPECT_TRUE(same_bytes(audio, disc_audio()));
  EXPECT_TRUE(same_bytes(b.ws.get("audio.bin"), disc_audio()));

  const std::string rti = b.ws.get("audio.rti");
  EXPECT_TRUE(contains(rti, "  Tno    1\r\n    ControlCode 128\r\n    BeginTime 00:00:00\r\n"
                            "    TotalINo 1\r\n    Index 00:02:00\r\n    EndTime 00:06:19\r\n"
                            "    Mode 99\r\n"))
      << rti;
  EXPECT_TRUE(contains(rti, "  Tno    2\r\n    ControlCode 128\r\n    BeginTime 00:06:20\r\n"
                            "    Pause 150\r\n    TotalINo 1\r\n    Index 00:08:20\r\n"))
      << rti;
  EXPECT_TRUE(contains(rti, "  Tno    3\r\n    ControlCode 130\r\n")) << rti;
  EXPECT_TRUE(contains(rti, "LeadOut 00:16:30\r\n")) << rti;
  EXPECT_FALSE(contains(rti, "Tno    0")) << rti;
  EXPECT_FALSE(contains(rti, ".tr0")) << rti;
}

TEST(AudioCd, TocFileSaysCdDaWorkedOutByHand) {
  const std::string expected = std::string(
      "\x01\x00\x00\x00\x00\x00\x00\x00"   // lead-in: audio control, CD-DA form, disc type CD-DA
      "\x01\x01\x00\x00\x00\x00\x00\x00"   // track 1 index 0: the silent pregap
      "\x01\x01\x01\x00\x00\x00\x02\x00"   // track 1 index 1, LSN 0
      "\x01\x02\x00\x00\x00\x00\x06\x20"   // track 2 pause, LSN 320
      "\x01\x02\x01\x00\x00\x00\x08\x20"   // track 2 index 1, LSN 470
      "\x21\x03\x01\x00\x00\x00\x12\x30"   // track 3, copy permitted, LSN 780
      "\x21\xaa\x01\x00\x00\x00\x16\x30",  // lead-out, LSN 1080
      7 * 8);
  EXPECT_TRUE(same_bytes(built().ws.get("audio.toc"), expected));
}

TEST(AudioCd, ZelkcdwBurnsTheImageFromTheTocFile) {
  const Built& b = built();
  testutil::write_file(b.ws.path("emu.cnf"), "output burned.bin\nlog emu.log\n");
  std::filesystem::remove(b.ws.path("audio.dsk"));
  std::filesystem::create_symlink("audio.img", b.ws.path("audio.dsk"));
  const auto r = testutil::run_program(ZELKCDW_PATH, {"audio"}, b.ws.dir,
                                       {{"SCSIMGR", "emulator:emu.cnf"}});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(r.err.ends_with("Complete           \n")) << r.err;
  // Everything up to the lead-out, which the drive writes itself.
  EXPECT_TRUE(same_bytes(b.ws.get("burned.bin"), b.image.substr(0, (150 + kLeadOut) * kRecord)));
  EXPECT_TRUE(contains(b.ws.get("emu.log"), ", 0 burn check findings")) << b.ws.get("emu.log");
}

TEST(AudioCd, CdInfoSeesAnAudioDisc) {
  KWB_REQUIRE_TOOLS("cd-info");
  const auto r = run_tool("cd-info", {"--no-device-info", "--no-cddb", "--cue-file", "audio.cue"},
                          built().ws.dir);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string& o = r.out;
  EXPECT_TRUE(contains(o, "Disc mode is listed as: CD-DA")) << o;
  EXPECT_TRUE(contains(o, "  1: 00:02:00  000000 audio  false  no    2        no")) << o;
  EXPECT_TRUE(contains(o, "  2: 00:08:20  000470 audio  false  no    2        no")) << o;
  EXPECT_TRUE(contains(o, "  3: 00:12:30  000780 audio  false  yes   2        no")) << o;
  EXPECT_TRUE(contains(o, "170: 00:16:30  001080 leadout")) << o;
  EXPECT_FALSE(contains(o, "ISO 9660")) << o;
}

TEST(AudioCd, CdrdaoReadsACdDaToc) {
  KWB_REQUIRE_TOOLS("cdrdao");
  const Built& b = built();
  const auto toc = run_tool("cdrdao", {"show-toc", "audio.cue"}, b.ws.dir);
  ASSERT_EQ(toc.exitCode, 0) << toc.out << toc.err;
  const std::string o = toc.out + toc.err;
  EXPECT_TRUE(contains(o, "TOC TYPE: CD_DA")) << o;
  EXPECT_TRUE(contains(o, "TRACK  3  Mode AUDIO:\n          COPY PERMITTED")) << o;
  EXPECT_TRUE(contains(o, "          PREGAP 00:02:00(   150)\n          START  00:06:20(   470)"))
      << o;
  const auto test = run_tool("cdrdao", {"read-test", "audio.cue"}, b.ws.dir);
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
  EXPECT_TRUE(contains(test.out + test.err, "Read 1080 blocks.")) << test.out << test.err;
}

// bchunk ends each track where the next one's last INDEX begins: track 1 holds its source,
// track 2 its source and the padding to 310 sectors, track 3 its source padded to 300.
TEST(AudioCd, BchunkWavTracksHoldTheWavData) {
  KWB_REQUIRE_TOOLS("bchunk");
  const Built& b = built();
  const auto r = run_tool("bchunk", {"-w", "audio.bin", "audio.cue", "split"}, b.ws.dir);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::string padded2 = two();
  padded2.resize(310 * kRaw, '\0');
  std::string padded3 = three();
  padded3.resize(300 * kRaw, '\0');
  EXPECT_TRUE(same_bytes(b.ws.get("split01.wav").substr(44), one()));
  EXPECT_TRUE(same_bytes(b.ws.get("split02.wav").substr(44), padded2));
  EXPECT_TRUE(same_bytes(b.ws.get("split03.wav").substr(44), padded3));
  // Their WAV headers say what the sources' say.
  EXPECT_EQ(b.ws.get("split01.wav").substr(0, 44), wav(one()).substr(0, 44));
}

// An audio session, then a data session with its volume: the data session is built as any
// later session is, from its own LSN 0 behind its own Mode 1 pregap.
TEST(AudioCd, AudioSessionThenDataSession) {
  KWB_REQUIRE_TOOLS("xorriso");
  Workspace ws("audio-then-data");
  ws.put("one.raw", pattern(5 * kRaw, 911));
  ws.put("a.txt", pattern(3000, 912));
  ws.put("enhanced.scr",
         "Disc cd.img\n"
         "  Session CDROM\n    LeadIn MODE1\n    EndLeadIn\n"
         "    Track CDDA\n      FileSource one.raw\n      EndFileSource\n    EndTrack\n"
         "    LeadOut CDDA\n      Empty 20\n    EndLeadOut\n  EndSession\n"
         "  Session ROMXA\n    LeadIn MODE1\n    EndLeadIn\n"
         "    Track MODE2\n      Volume ISO9660 cd.tr0\n        PrimaryVolume 00:02:16\n"
         "          VolumeIdentifier \"EXTRA\"\n        EndPrimaryVolume\n      EndVolume\n"
         "      File A.TXT\n        FileSource a.txt\n        EndFileSource\n      EndFile\n"
         "    EndTrack\n    LeadOut MODE2\n    EndLeadOut\n  EndSession\n"
         "EndDisc\n");
  const auto r = ws.kwb({"enhanced.scr", "/s"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string image = ws.get("cd.img");
  const WalkResult walk = walk_image(image);
  ASSERT_TRUE(walk.errors.empty()) << walk.errors.front();
  ASSERT_EQ(walk.sessions, 2);
  std::size_t audio = 0;
  for (const Record& rec : walk.records) audio += rec.session == 0 && rec.kind == RecordKind::kCdda;
  EXPECT_EQ(audio, 150u + 300u + 20u);
  ws.put("s2.iso", user_data_volume(image, walk, 1));
  const auto x = run_tool("xorriso", {"-osirrox", "on", "-indev", "s2.iso", "-extract", "/", "out"},
                          ws.dir);
  ASSERT_EQ(x.exitCode, 0) << x.err;
  EXPECT_TRUE(same_bytes(ws.get("out/A.TXT"), ws.get("a.txt")));
  // The RTI file describes the last session: its first track, as in any later session.
  EXPECT_TRUE(contains(ws.get("enhanced.rti"), "DiscType RomXa\r\n")) << ws.get("enhanced.rti");
}

// Without a disc image (/p) an audio session writes no volume structure file; its CD-DA
// sources get their subcode files, as in any CD-DA track.
TEST(AudioCd, PreProcessRunWritesOnlySubcodeFiles) {
  Workspace ws("audio-cd-p");
  ws.put("one.wav", wav(one()));
  ws.put("two.wav", wav(two()));
  ws.put("three.raw", three());
  ws.put("audio.scr", kScript);
  const auto r = ws.kwb({"audio.scr", "/p", "/s"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "vds, path table")) << r.out;
  EXPECT_FALSE(ws.has("audio.tr0"));
  EXPECT_FALSE(ws.has("audio.img"));
  EXPECT_EQ(ws.get("kwb0000.qsb").size(), 320u * 98u);
  EXPECT_EQ(ws.get("kwb0002.qsb").size(), 3u * 98u);
  EXPECT_TRUE(contains(ws.get("audio.rti"), "LeadOut 00:16:30\r\n"));
}

}  // namespace
}  // namespace kwbtest
