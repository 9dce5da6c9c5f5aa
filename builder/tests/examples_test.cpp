// Every example script of examples/ is built by the real kwbpre32 in a copy of the folder,
// and read back: each session's ISO 9660 volume by xorriso (every file extracted and
// compared with its source, and no file more), the CD-DA audio from the image's records, and
// the RTI file of the mixed-mode example against the one the RTI manual shows, and the TOC
// file that the TOC manual shows for it burned by zelkcdw through the emulated drive. A new example
// must be added to the table, so that none rots.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "tests/disc_fixture.h"
#include "tests/image_walker.h"

namespace kwbtest {
namespace {

namespace fs = std::filesystem;

const std::string kExamples = KWB_EXAMPLES_DIR;

struct ExampleFile {
  const char* path;    // in the volume, as extracted
  const char* source;  // in examples/; none for a file that the builder makes (a multiplex)
  bool form2 = false;  // Form 2 sectors: a reader of 2048-byte blocks sees 2048 of each 2324
};

// A stream of a real-time file: the sectors whose subheader carries `fileNumber` and
// `channel`, with Data, Audio or Video in their submode, hold `source` in their order.
struct XaStream {
  int fileNumber;
  int channel;
  const char* source;
};

struct Example {
  const char* script;
  const char* image;
  const char* rti;
  // The files of each session's volume; none for an audio session, which has no volume.
  std::vector<std::vector<ExampleFile>> sessions;
  std::vector<const char*> audio;                   // CD-DA sources, in track order
  int cddaRecords = 0;                              // of the whole image
  // The volume holds an interleaved extent, which xorriso refuses to load (and which readers
  // of contiguous files cannot extract): its names are listed with isoinfo instead, and its
  // contents are read back as streams.
  bool extent = false;
  std::vector<XaStream> streams;
  // The multiplexed file's copy (2332-byte records: the subheader, then the pack): its packs
  // are the real-time Form 2 sectors of the image (video, audio and empty ones), and ffprobe
  // finds a video and an audio stream in them.
  const char* mpegOut = nullptr;
};

const std::vector<Example>& examples() {
  static const std::vector<Example> all = {
      {"disc.scr",
       "example.img",
       "disc.rti",
       {{{"README.TXT", "readme.txt"}, {"DOCS/NOTES.TXT", "docs/notes.txt"}}},
       {},
       0,
       false,
       {},
       nullptr},
      {"mixed.scr",
       "mixed.img",
       "mixed.rti",
       {{{"README.TXT", "readme.txt"}}},
       {"audio/tone441.raw", "audio/tone882.raw"},
       2 * (150 + 300),
       false,
       {},
       nullptr},
      {"audio.scr",
       "audio.img",
       "audio.rti",
       {{}},  // one session, without a volume
       {"audio/tone441.raw", "audio/tone882.raw"},
       150 + 300 + 150 + 300,
       false,
       {},
       nullptr},
      {"xa.scr",
       "xa.img",
       "xa.rti",
       {{{"README.TXT", "readme.txt"},
         {"XA/FORM1.TXT", "xa/form1.txt"},
         {"XA/FORM2.DAT", "xa/form2.txt", true}}},
       {},
       0,
       false,
       {},
       nullptr},
      {"multisession.scr",
       "multi.img",
       "multisession.rti",
       {{{"README.TXT", "readme.txt"}},
        {{"README.TXT", "readme.txt"}, {"SESSION2.TXT", "session2.txt"}}},
       {},
       0,
       false,
       {},
       nullptr},
      {"interleave.scr",
       "interleave.img",
       "interleave.rti",
       {{{"README.TXT", "readme.txt"},
         {"SLIDES.DAT", nullptr},  // interleaved: read back as the streams below
         {"NOTES.DAT", nullptr},
         {"STEREO.XA", nullptr}}},
       {},
       0,
       true,
       {{1, 0, "interleave/slides.txt"},
        {2, 0, "interleave/notes.txt"},
        {0, 0, "interleave/left.txt"},
        {0, 1, "interleave/right.txt"}},
       nullptr},
      {"mpeg.scr",
       "mpeg.img",
       "mpeg.rti",
       {{{"README.TXT", "readme.txt"}, {"AV.MPG", nullptr}}},
       {},
       0,
       false,
       {},
       "av.mpg"},
  };
  return all;
}

// What a reader of 2048-byte blocks sees of a Form 2 file: the first 2048 bytes of each
// 2324-byte sector payload.
std::string form2_view(const std::string& bytes) {
  std::string view;
  for (std::size_t at = 0; at < bytes.size(); at += 2324) {
    view += bytes.substr(at, std::min<std::size_t>(2048, bytes.size() - at));
  }
  return view;
}

// The regular files below `dir`, as paths relative to it.
std::set<std::string> files_below(const std::string& dir) {
  std::set<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) found.insert(fs::relative(e.path(), dir).string());
  }
  return found;
}

// The text between "<!-- name -->\n```\n" and the next "```\n" in the manual `doc`.
std::string manual_block(const std::string& doc, const std::string& name) {
  const std::string manual = testutil::read_file(std::string(KWB_DOCS_DIR) + "/" + doc);
  const std::string begin = "<!-- " + name + " -->\n```\n";
  const std::size_t at = manual.find(begin);
  if (at == std::string::npos) return {};
  const std::size_t end = manual.find("```\n", at + begin.size());
  if (end == std::string::npos) return {};
  return manual.substr(at + begin.size(), end - at - begin.size());
}

// The bytes of a hex listing: each line's leading two-digit hex numbers, up to the first
// wider blank (the comment behind them).
std::string hex_bytes(const std::string& listing) {
  std::string out;
  for (const std::string& line : lines(listing)) {
    const std::string data = line.substr(0, line.find("   "));
    std::stringstream in(data);
    std::string byte;
    while (in >> byte) out += static_cast<char>(std::stoi(byte, nullptr, 16));
  }
  return out;
}

TEST(Examples, EveryScriptIsInTheTable) {
  std::set<std::string> scripts;
  for (const auto& e : fs::directory_iterator(kExamples)) {
    if (e.path().extension() == ".scr") scripts.insert(e.path().filename().string());
  }
  std::set<std::string> listed;
  for (const Example& ex : examples()) listed.insert(ex.script);
  EXPECT_EQ(scripts, listed);
}

TEST(Examples, EveryExampleBuildsAndReadsBack) {
  KWB_REQUIRE_TOOLS("xorriso");
  for (const Example& ex : examples()) {
    SCOPED_TRACE(ex.script);
    Workspace ws(std::string("example-") + ex.script);
    fs::copy(kExamples, ws.dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    const auto r = ws.kwb({ex.script, "/s"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "------:")) << r.out;
    EXPECT_TRUE(ws.has(ex.rti));
    const std::string image = ws.get(ex.image);
    const WalkResult walk = walk_image(image);
    ASSERT_TRUE(walk.errors.empty()) << walk.errors.front();
    ASSERT_EQ(walk.sessions, static_cast<int>(ex.sessions.size()));

    for (std::size_t s = 0; s < ex.sessions.size(); ++s) {
      if (ex.sessions[s].empty()) continue;  // an audio session has no volume
      const std::string iso = "session" + std::to_string(s + 1) + ".iso";
      const std::string out = "extracted" + std::to_string(s + 1);
      ws.put(iso, user_data_volume(image, walk, static_cast<int>(s)));
      if (ex.extent) {
        KWB_REQUIRE_TOOLS("isoinfo");
        const auto l = run_tool("isoinfo", {"-f", "-i", iso}, ws.dir);
        ASSERT_EQ(l.exitCode, 0) << l.err;
        std::set<std::string> expected;
        for (const ExampleFile& f : ex.sessions[s]) expected.insert("/" + std::string(f.path) + ";1");
        const std::vector<std::string> listed = lines(l.out);
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected) << l.out;
        continue;
      }
      const auto x = run_tool("xorriso", {"-osirrox", "on", "-indev", iso, "-extract", "/", out},
                              ws.dir);
      ASSERT_EQ(x.exitCode, 0) << x.err;
      std::set<std::string> expected;
      for (const ExampleFile& f : ex.sessions[s]) {
        expected.insert(f.path);
        if (f.source == nullptr) continue;
        const std::string source = ws.get(f.source);
        EXPECT_TRUE(same_bytes(ws.get(out + "/" + f.path), f.form2 ? form2_view(source) : source))
            << f.path;
      }
      EXPECT_EQ(files_below(ws.path(out)), expected);
    }

    for (const XaStream& st : ex.streams) {
      std::string data;
      for (const Record& rec : walk.records) {
        if (rec.kind != RecordKind::kForm1 && rec.kind != RecordKind::kForm2) continue;
        if (static_cast<std::uint8_t>(image[rec.offset + 16]) != st.fileNumber ||
            static_cast<std::uint8_t>(image[rec.offset + 17]) != st.channel ||
            (rec.submode & 0x0E) == 0) {
          continue;
        }
        data += payload(image, rec);
      }
      const std::string source = ws.get(st.source);
      ASSERT_GE(data.size(), source.size()) << st.source;
      EXPECT_TRUE(same_bytes(data.substr(0, source.size()), source)) << st.source;
      EXPECT_EQ(data.find_first_not_of('\0', source.size()), std::string::npos) << st.source;
    }

    if (ex.mpegOut != nullptr) {
      KWB_REQUIRE_TOOLS("ffprobe");
      std::string packs;
      for (const Record& rec : walk.records) {
        if (rec.kind == RecordKind::kForm2 && (rec.submode & 0x40) != 0) {
          packs += payload(image, rec);
        }
      }
      const std::string out = ws.get(ex.mpegOut);
      std::string copied;
      for (std::size_t at = 0; at + 2332 <= out.size(); at += 2332) copied += out.substr(at + 8, 2324);
      EXPECT_FALSE(packs.empty());
      EXPECT_TRUE(same_bytes(copied, packs));
      ws.put("system.mpg", packs);
      const auto p = run_tool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name",
                                          "-of", "csv=p=0", "system.mpg"},
                              ws.dir);
      EXPECT_EQ(p.exitCode, 0) << p.err;
      EXPECT_EQ(p.out, "mpeg1video\nmp2\n");
    }

    // The audio of each CD-DA source, in track order, at the start of a sector.
    std::string audio;
    int cdda = 0;
    for (const Record& rec : walk.records) {
      if (rec.kind != RecordKind::kCdda) continue;
      audio += payload(image, rec);
      ++cdda;
    }
    EXPECT_EQ(cdda, ex.cddaRecords);
    std::size_t from = 0;
    for (const char* source : ex.audio) {
      const std::size_t at = audio.find(ws.get(source), from);
      ASSERT_NE(at, std::string::npos) << source;
      EXPECT_EQ(at % 2352, 0u) << source;
      from = at + 1;
    }
  }
}

// The RTI manual shows the RTI file of the mixed-mode example: the one that is built.
TEST(Examples, RtiManualShowsTheMixedExampleAsBuilt) {
  Workspace ws("example-rti-manual");
  fs::copy(kExamples, ws.dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  ASSERT_EQ(ws.kwb({"mixed.scr", "/s"}).exitCode, 0);
  std::string built = ws.get("mixed.rti");
  built.erase(std::remove(built.begin(), built.end(), '\r'), built.end());

  EXPECT_EQ(manual_block("rti-file.md", "mixed.rti"), built);
}

// The TOC manual's TOC file of the mixed-mode example is the one that /x writes, and the
// recorder writes the example's image with it through the emulated CDR100 of examples/emu.cnf:
// the burned disc equals the image. No file is written by hand.
TEST(Examples, MixedExampleBurnsWithTheTocOfTheManual) {
  Workspace ws("example-burn");
  fs::copy(kExamples, ws.dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  ASSERT_EQ(ws.kwb({"mixed.scr", "/s", "/x"}).exitCode, 0);
  const std::string toc = hex_bytes(manual_block("toc-file.md", "mixed.toc"));
  ASSERT_EQ(toc.size(), 64u);
  EXPECT_TRUE(same_bytes(ws.get("mixed.toc"), toc));
  fs::create_symlink("mixed.img", ws.path("mixed.dsk"));

  const auto r = testutil::run_program(ZELKCDW_PATH, {"mixed"}, ws.dir,
                                       {{"SCSIMGR", "emulator:emu.cnf"}});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(r.err.ends_with("\rComplete           \n")) << r.err;
  EXPECT_TRUE(same_bytes(ws.get("burned.bin"), ws.get("mixed.img")));
  EXPECT_TRUE(contains(ws.get("emu.log"), ", 0 burn check findings")) << ws.get("emu.log");
}

// The audio example's TOC file with /x is the one of the TOC manual, whose lead-in says CD-DA,
// and the recorder burns the image with it through the emulated CDR100 of examples/emu.cnf:
// the burned disc equals the image.
TEST(Examples, AudioExampleBurnsWithTheTocOfTheManual) {
  Workspace ws("example-audio-burn");
  fs::copy(kExamples, ws.dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  ASSERT_EQ(ws.kwb({"audio.scr", "/s", "/x"}).exitCode, 0);
  const std::string toc = hex_bytes(manual_block("toc-file.md", "audio.toc"));
  ASSERT_EQ(toc.size(), 48u);
  EXPECT_TRUE(same_bytes(ws.get("audio.toc"), toc));
  fs::create_symlink("audio.img", ws.path("audio.dsk"));
  const auto r = testutil::run_program(ZELKCDW_PATH, {"audio"}, ws.dir,
                                       {{"SCSIMGR", "emulator:emu.cnf"}});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(same_bytes(ws.get("burned.bin"), ws.get("audio.img")));
  EXPECT_TRUE(contains(ws.get("emu.log"), ", 0 burn check findings")) << ws.get("emu.log");
}

}  // namespace
}  // namespace kwbtest
