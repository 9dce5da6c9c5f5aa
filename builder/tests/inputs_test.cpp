// Inputs the manual excludes, through the real program: MPEG streams the checks refuse, and
// WAV files that are cut short, in another container, or empty. Each is refused with a
// message (or, for a cut WAV file, burned with a warning); none passes silently.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/disc_fixture.h"

namespace kwbtest {
namespace {

// --- Small streams made here ---------------------------------------------------------------

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// A sequence header: 352x240 (or `width` x 240), 29.97 Hz, 1,150,000 bit/s.
std::string sequence_header(int width = 352) {
  return bytes({0, 0, 1, 0xB3, width >> 4, ((width & 15) << 4) | 0x00, 0xF0, 0x14, 0x02, 0xCE,
                0xE0, 0xA0});
}

std::string group_of_pictures() { return bytes({0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00}); }

// An I picture with temporal reference `tr`, and a slice of zero bytes.
std::string picture(int tr) {
  return bytes({0, 0, 1, 0x00, tr >> 2, ((tr & 3) << 6) | 0x0F, 0xFF, 0xF8, 0, 0, 1, 1}) +
         std::string(300, '\0');
}

std::string pictures(int from, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += picture(from + i);
  return s;
}

std::string sequence_end() { return bytes({0, 0, 1, 0xB7}); }

// MPEG-1 Layer II frames at 128 kbit/s, 44.1 kHz: header and zero bytes, 417 in all.
std::string audio_frames(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += bytes({0xFF, 0xFD, 0x80, 0x00}) + std::string(413, '\0');
  return s;
}

void le(std::string& out, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A WAVE file of CD audio: `container` ("RIFF", "RIFX", "RF64"), the data chunk's size field
// `declared`, and `actual` bytes of samples after it.
std::string wav(const std::string& container, std::uint32_t declared, std::uint32_t actual) {
  std::string w = container;
  le(w, 36 + declared, 4);
  w += "WAVEfmt ";
  le(w, 16, 4);
  le(w, 1, 2);
  le(w, 2, 2);
  le(w, 44100, 4);
  le(w, 176400, 4);
  le(w, 4, 2);
  le(w, 16, 2);
  w += "data";
  le(w, declared, 4);
  return w + pattern(actual, 3);
}

// A ROM XA disc whose Mode 2 track holds AV.MPG, multiplexed from v.m1v and a.mp2.
std::string mpeg_disc() {
  return "Disc out.img\n  Session ROMXA\n    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n"
         "      Volume ISO9660 out.tr0\n        PrimaryVolume 16\n        EndPrimaryVolume\n"
         "      EndVolume\n    EndTrack\n    Track MODE2\n      File AV.MPG\n        SectorRate 75\n"
         "        MpegMultiplex av.mpg\n          MpegStream v.m1v VIDEO\n"
         "            BitRate 1150000.0\n          EndMpegStream\n"
         "          MpegStream a.mp2 AUDIO\n            BitRate 128000.0\n"
         "          EndMpegStream\n        EndMpegMultiplex\n      EndFile\n    EndTrack\n"
         "    LeadOut MODE2\n    EndLeadOut\n  EndSession\nEndDisc\n";
}

// A CD-ROM disc of a Mode 1 track and a CD-DA track of the source `source`.
std::string cdda_disc(const std::string& source) {
  return "Disc out.img\n  Session CDROM\n    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n"
         "      Volume ISO9660 out.tr0\n        PrimaryVolume 16\n        EndPrimaryVolume\n"
         "      EndVolume\n      File A.DAT\n        FileSource a.bin\n        EndFileSource\n"
         "      EndFile\n    EndTrack\n    Track CDDA\n      FileSource " +
         source + "\n      EndFileSource\n    EndTrack\n    LeadOut CDDA\n    EndLeadOut\n"
                  "  EndSession\nEndDisc\n";
}

// The streams themselves multiplex: the cases below differ from them in one fault each.
TEST(Inputs, SmallStreamsMultiplex) {
  Workspace ws("inputs-mpeg-good");
  ws.put("v.m1v", sequence_header() + group_of_pictures() + pictures(0, 8) + sequence_end());
  ws.put("a.mp2", audio_frames(20));
  ws.put("disc.scr", mpeg_disc());
  const auto r = ws.kwb({"disc", "/s"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(ws.has("av.mpg"));
}

// Streams that ISO 11172 multiplexing cannot take are refused by their check, by message.
TEST(Inputs, StreamsTheChecksRefuse) {
  const std::string goodVideo =
      sequence_header() + group_of_pictures() + pictures(0, 8) + sequence_end();
  struct Case {
    const char* name;
    std::string video;
    std::string audio;
    const char* message;
    const char* place;  // the place line from the statement's line number on
  } cases[] = {
      {"mpeg-2 video",
       sequence_header() + bytes({0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00}) +
           group_of_pictures() + pictures(0, 8) + sequence_end(),
       audio_frames(20), "   MPEG-2 video (sequence extension): MPEG-1 video only\n",
       "14): MpegMultiplex of File AV.MPG;1, the video check of v.m1v stopped at byte 12: "
       "MPEG-2 video (sequence extension): MPEG-1 video only\n"},
      {"size changes",
       sequence_header() + group_of_pictures() + pictures(0, 4) + sequence_header(320) +
           group_of_pictures() + pictures(0, 4) + sequence_end(),
       audio_frames(20), "   picture size or rate changed at byte 1268\n", 
       "14): MpegMultiplex of File AV.MPG;1, the video check of v.m1v stopped at byte 1268: "
       "picture size or rate changed\n"},
      {"no picture", sequence_header() + group_of_pictures() + sequence_end(), audio_frames(20),
       "   no picture before the sequence end code\n", 
       "14): MpegMultiplex of File AV.MPG;1, the video check of v.m1v stopped at byte 20: "
       "no picture before the sequence end code\n"},
      {"four-byte audio frame", goodVideo, bytes({0xFF, 0xFD, 0x80, 0x00}),
       "   first frame cut short: 4 of 417 bytes\n", 
       "14): MpegMultiplex of File AV.MPG;1, the audio check of a.mp2 stopped at byte 0: "
       "first frame cut short\n"},
  };
  for (const Case& c : cases) {
    Workspace ws(std::string("inputs-mpeg-") + c.name);
    ws.put("v.m1v", c.video);
    ws.put("a.mp2", c.audio);
    ws.put("disc.scr", mpeg_disc());
    const auto r = ws.kwb({"disc", "/s"});
    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, c.message)) << c.name << "\n" << r.out;
    // The report of the file not written is followed by its statement's place and the cause.
    EXPECT_TRUE(contains(r.out, std::string("------: write error:MPEG Multiplex file = AV.MPG;1\n"
                                            "    at disc.scr (") + c.place))
        << c.name << "\n" << r.out;
    EXPECT_FALSE(ws.has("av.mpg")) << c.name;
  }
}

// A stream that becomes shorter while it is multiplexed (cut by another program once the
// multiplexed file is being written) ends the file's run with a message that names the cause,
// and the partial multiplex output is removed.
TEST(Inputs, StreamCutDuringTheMultiplex) {
  Workspace ws("inputs-mpeg-cut");
  ws.put("v.m1v", sequence_header() + group_of_pictures() + pictures(0, 8) + sequence_end());
  // Layer II at 224 kbit/s, 44.1 kHz: 731-byte frames, about 24 MB (fourteen minutes).
  std::string audio;
  const std::string frame = bytes({0xFF, 0xFD, 0xB0, 0x00}) + std::string(727, '\0');
  for (int i = 0; i < 33000; ++i) audio += frame;
  ws.put("a.mp2", audio);
  std::string script = mpeg_disc();
  script.replace(script.find("BitRate 128000.0"), 16, "BitRate 224000.0");
  ws.put("disc.scr", script);
  std::atomic<bool> done{false};
  std::atomic<bool> cut{false};
  std::thread cutter([&] {
    // Once the outputs hold 8 MB, the multiplexed file is being written. They are files
    // without names (O_TMPFILE) that the build holds open, or visible ones in its folder
    // where the file system makes no nameless files.
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::canonical(ws.dir, ec);
    while (!done) {
      std::uintmax_t written = 0;
      for (const auto& e : std::filesystem::directory_iterator(ws.dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name == "a.mp2" || name == "v.m1v" || name == "disc.scr") continue;
        const std::uintmax_t size = e.file_size(ec);
        if (!ec) written += size;
      }
      for (const auto& p : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = p.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code pe;
        if (std::filesystem::read_symlink(p.path() / "cwd", pe) != dir || pe) continue;
        for (const auto& fd : std::filesystem::directory_iterator(p.path() / "fd", pe)) {
          const std::string target = std::filesystem::read_symlink(fd.path(), pe).string();
          if (pe || target.find(" (deleted)") == std::string::npos) continue;
          const std::uintmax_t size = std::filesystem::file_size(fd.path(), pe);
          if (!pe) written += size;
        }
      }
      if (written > 8u << 20) {
        cut = ::truncate(ws.path("a.mp2").c_str(), 4 * 731) == 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const auto r = ws.kwb({"disc", "/s"});
  done = true;
  cutter.join();
  ASSERT_TRUE(cut) << "the stream was not cut while it was multiplexed\n" << r.out;
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "shorter than when ")) << r.out;
  EXPECT_TRUE(contains(r.out, "------: write error:MPEG Multiplex file = AV.MPG;1\n")) << r.out;
  EXPECT_FALSE(ws.has("av.mpg")) << r.out;
}

// WAV sources the CD-DA reader does not burn as they stand: a file in another container is
// refused like any other format; one with no audio leaves its track without audio, refused;
// one cut short is burned as far as it goes, with a warning.
TEST(Inputs, WavFilesOutsideTheRules) {
  const std::uint32_t n = 2352 * 10;
  struct Case {
    const char* name;
    std::string bytes;
    int exitCode;
    const char* message;
  } cases[] = {
      {"rifx", wav("RIFX", n, n), 1,
       "------:-71: WAV audio must be PCM, 2 channels, 44100 Hz, 16 bits; left out: file = "
       "s.wav (RIFX/WAVE, big-endian samples)\n"},
      {"rf64", wav("RF64", n, n), 1,
       "------:-71: WAV audio must be PCM, 2 channels, 44100 Hz, 16 bits; left out: file = "
       "s.wav (RF64/WAVE)\n"},
      {"empty-data", wav("RIFF", 0, 0), 1,
       "------:-71: CD-DA track without audio: source = s.wav is empty\n"},
      {"empty-file", "", 1, "------:-71: CD-DA track without audio: source = s.wav is empty\n"},
      {"cut-short", wav("RIFF", n, n / 2), 0,
       "warning: WAV data chunk cut short: file = s.wav has 11760 of its 23520 bytes of "
       "audio\n"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"/s", "/p"}) {
      Workspace ws(std::string("inputs-wav-") + c.name + (mode[1] == 'p' ? "-p" : ""));
      ws.put("a.bin", pattern(3000, 1));
      ws.put("s.wav", c.bytes);
      ws.put("disc.scr", cdda_disc("s.wav"));
      const auto r = ws.kwb({"disc", mode});
      EXPECT_EQ(r.exitCode, c.exitCode) << c.name << " " << mode << "\n" << r.out;
      EXPECT_TRUE(contains(r.out, c.message)) << c.name << " " << mode << "\n" << r.out;
    }
  }
}

// What the manuals say of two corners agrees with what the program does: `Offset` is refused
// in a CD-DA track (so the WAV text does not offer it there), and a symbolic link at an
// interchange file's name is replaced by a regular file while the source it named stays.
TEST(Inputs, ManualsAgreeOnOffsetAndLinkedNames) {
  const std::string manual = testutil::read_file(KWB_DOCS_DIR "/script-language.md");
  EXPECT_FALSE(contains(manual, "`Offset`\ncounts from the first byte of the audio"));
  EXPECT_TRUE(contains(manual, "(`Offset` is no CD-DA\ncommand"));
  {
    Workspace ws("inputs-manual-offset");
    ws.put("a.bin", pattern(3000, 1));
    ws.put("s.wav", wav("RIFF", 2352 * 4, 2352 * 4));
    std::string script = cdda_disc("s.wav");
    script.replace(script.find("      EndFileSource\n    EndTrack\n    LeadOut"), 0,
                   "        Offset 4 0\n");
    ws.put("disc.scr", script);
    const auto r = ws.kwb({"disc", "/s"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "disc.scr (17): Illegal command in CDDA track\n")) << r.out;
  }
  const std::string interchange = testutil::read_file(KWB_DOCS_DIR "/interchange.md");
  EXPECT_TRUE(contains(interchange, "symbolic link at an interchange file's name")) << "manual";
  Workspace ws("inputs-manual-link");
  ws.put("a.bin", pattern(3000, 1));
  ws.put("s.wav", wav("RIFF", 2352 * 4, 2352 * 4));
  ws.put("disc.scr", cdda_disc("s.wav"));
  std::filesystem::create_symlink("a.bin", ws.path("out.iso"));
  const auto r = ws.kwb({"disc", "/x", "/s"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "interchange file = out.iso")) << r.out;
  EXPECT_FALSE(std::filesystem::is_symlink(ws.path("out.iso")));
  EXPECT_EQ(ws.get("a.bin"), pattern(3000, 1));
}

}  // namespace
}  // namespace kwbtest
