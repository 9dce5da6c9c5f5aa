// Every example script of examples/ is built by the real kwbpre32 in a copy of the folder,
// and read back: each session's ISO 9660 volume by xorriso (every file extracted and
// compared with its source, and no file more), the CD-DA audio from the image's records, and
// the RTI file of the mixed-mode example against the one the RTI manual shows, and the TOC
// file that the TOC manual shows for it burned by zelkcdw through the emulated drive. A new example
// must be added to the table, so that none rots.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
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
  int cddaRecords = 0;                              // of the whole image; -1: not counted
  // The volume holds an interleaved extent, which xorriso refuses to load (and which readers
  // of contiguous files cannot extract): its names are listed with isoinfo instead, and its
  // contents are read back as streams.
  bool extent = false;
  std::vector<XaStream> streams;
  // The multiplexed file's copy (2332-byte records: the subheader, then the pack): its packs
  // are the real-time Form 2 sectors of the image (video, audio and empty ones), and ffprobe
  // finds a video and an audio stream in them.
  const char* mpegOut = nullptr;
  // Makes the inputs that the example does not ship, in the copy of examples/; false (with
  // the test failed) when a tool failed.
  bool (*prepare)(const Workspace&) = nullptr;
};

// The Video CD example's inputs, made as its script's comments and the script manual show:
// a two-second MPEG-1 system stream from ffmpeg (2324-byte packs), and the info files of
// the Video CD that vcdimager (vcdxgen, vcdxbuild) makes of it, vcd.bin and vcd.cue, copied
// out of its track 1 with isoinfo.
bool make_videocd_inputs(const Workspace& ws) {
  fs::create_directories(ws.path("videocd"));
  const auto ff = run_tool("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc=size=352x240:rate=29.97", "-f", "lavfi", "-i",
                                      "sine", "-t", "2", "-target", "ntsc-vcd",
                                      "videocd/avseq01.mpg"},
                           ws.dir);
  EXPECT_EQ(ff.exitCode, 0) << ff.err;
  const auto gen = run_tool("vcdxgen", {"-o", "vcd.xml", "videocd/avseq01.mpg"}, ws.dir);
  EXPECT_EQ(gen.exitCode, 0) << gen.err;
  const auto build = run_tool("vcdxbuild", {"-c", "vcd.cue", "-b", "vcd.bin", "vcd.xml"}, ws.dir);
  EXPECT_EQ(build.exitCode, 0) << build.err;
  if (ff.exitCode != 0 || gen.exitCode != 0 || build.exitCode != 0) return false;
  // Track 1 of vcd.bin as 2048-byte blocks: the user data of its Form 1 sectors.
  const std::string bin = ws.get("vcd.bin");
  std::string track1;
  for (std::size_t lsn = 0; lsn < 300 && (lsn + 1) * 2352 <= bin.size(); ++lsn) {
    track1 += bin.substr(lsn * 2352 + 24, 2048);
  }
  ws.put("vcdtrack1.iso", track1);
  for (const char* name : {"VCD/INFO.VCD", "VCD/ENTRIES.VCD", "VCD/LOT.VCD", "VCD/PSD.VCD",
                           "EXT/LOT_X.VCD", "EXT/PSD_X.VCD"}) {
    const auto x = run_tool("isoinfo", {"-i", "vcdtrack1.iso", "-x", "/" + std::string(name) + ";1"},
                            ws.dir);
    EXPECT_EQ(x.exitCode, 0) << name << x.err;
    if (x.exitCode != 0 || x.out.empty()) return false;
    std::string file = fs::path(name).filename().string();
    std::transform(file.begin(), file.end(), file.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    ws.put("videocd/" + file, x.out);
  }
  return true;
}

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
      {"multisession-abs.scr",
       "multi-abs.img",
       "multisession-abs.rti",
       {{{"README.TXT", "readme.txt"}},
        {{"README.TXT", "readme.txt"},
         {"DOCS/NOTES.TXT", "docs/notes.txt"},
         {"SESSION2.TXT", "session2.txt"}}},
       {},
       0,
       false,
       {},
       nullptr},
      {"enhanced.scr",
       "enhanced.img",
       "enhanced.rti",
       {{}, {{"README.TXT", "readme.txt"}, {"DOCS/NOTES.TXT", "docs/notes.txt"}}},
       {"audio/tone441.raw", "audio/tone882.raw"},
       150 + 300 + 150 + 300,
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
      {"videocd.scr",
       "videocd.img",
       "videocd.rti",
       {{{"VCD/INFO.VCD", "videocd/info.vcd"},
         {"VCD/ENTRIES.VCD", "videocd/entries.vcd"},
         {"VCD/LOT.VCD", "videocd/lot.vcd"},
         {"VCD/PSD.VCD", "videocd/psd.vcd"},
         {"EXT/LOT_X.VCD", "videocd/lot_x.vcd"},
         {"EXT/PSD_X.VCD", "videocd/psd_x.vcd"},
         {"MPEGAV/AVSEQ01.DAT", "videocd/avseq01.mpg", true}}},
       {},
       0,
       false,
       {{1, 1, "videocd/avseq01.mpg"}},
       nullptr,
       make_videocd_inputs},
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
  KWB_REQUIRE_TOOLS("xorriso", "ffmpeg", "vcdxgen", "vcdxbuild", "isoinfo");
  for (const Example& ex : examples()) {
    SCOPED_TRACE(ex.script);
    Workspace ws(std::string("example-") + ex.script);
    fs::copy(kExamples, ws.dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (ex.prepare != nullptr && !ex.prepare(ws)) continue;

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
      // A session at its absolute place is read where it lies on the disc.
      const std::int32_t base = walk.sessionBases[s];
      ws.put(iso, disc_data_volume(image, walk, static_cast<int>(s)));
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
      // xorriso loads a later session only behind a volume of the first; behind an audio
      // session each file is read by isoinfo at the session's start instead.
      const bool behindAudio = base != 0 && ex.sessions[0].empty();
      std::set<std::string> expected;
      if (behindAudio) {
        KWB_REQUIRE_TOOLS("isoinfo");
        const auto l = run_tool("isoinfo", {"-i", iso, "-T", std::to_string(base), "-f"}, ws.dir);
        ASSERT_EQ(l.exitCode, 0) << l.err;
        std::set<std::string> listed;
        for (const std::string& line : lines(l.out)) {
          if (line.size() > 2 && line.compare(line.size() - 2, 2, ";1") == 0) {
            listed.insert(line.substr(1, line.size() - 3));
          }
        }
        for (const ExampleFile& f : ex.sessions[s]) expected.insert(f.path);
        EXPECT_EQ(listed, expected) << "session at " << base << ":\n" << l.out << l.err;
      } else {
        const auto x = run_tool("xorriso",
                                {"-osirrox", "on", "-load", "sbsector", std::to_string(base),
                                 "-indev", iso, "-extract", "/", out},
                                ws.dir);
        ASSERT_EQ(x.exitCode, 0) << x.err;
        for (const ExampleFile& f : ex.sessions[s]) expected.insert(f.path);
        EXPECT_EQ(files_below(ws.path(out)), expected);
      }
      for (const ExampleFile& f : ex.sessions[s]) {
        if (f.source == nullptr) continue;
        std::string got;
        if (behindAudio) {
          const auto x = run_tool("isoinfo", {"-i", iso, "-T", std::to_string(base), "-x",
                                              "/" + std::string(f.path) + ";1"},
                                  ws.dir);
          EXPECT_EQ(x.exitCode, 0) << x.err;
          got = x.out;
        } else {
          got = ws.get(out + "/" + f.path);
        }
        const std::string source = ws.get(f.source);
        EXPECT_TRUE(same_bytes(got, f.form2 ? form2_view(source) : source)) << f.path;
      }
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
    if (ex.cddaRecords >= 0) {
      EXPECT_EQ(cdda, ex.cddaRecords);
    }
    std::size_t from = 0;
    for (const char* source : ex.audio) {
      const std::size_t at = audio.find(ws.get(source), from);
      ASSERT_NE(at, std::string::npos) << source;
      EXPECT_EQ(at % 2352, 0u) << source;
      from = at + 1;
    }
  }
}

// What vcd-info lists of a Video CD's ISO 9660 records that track 1 makes the same on every
// Video CD with these files: for each file and directory (not "." and ".."), its
// attributes, file number and name, and for a file its LSN and size. The records of the
// directories themselves lie where each builder puts its directories.
std::vector<std::string> vcd_info_records(const std::string& listing) {
  std::vector<std::string> records;
  for (const std::string& line : lines(listing)) {
    std::stringstream in(line);
    std::string kind, attributes, owner, group, fn, number, lsnWord, lsn, size;
    if (!(in >> kind >> attributes >> owner >> group >> fn >> number >> lsnWord >> lsn >> size)) {
      continue;
    }
    if ((kind != "d" && kind != "-") || fn != "[fn" || lsnWord != "[LSN") continue;
    std::string name;
    std::getline(in, name);
    name = name.substr(name.find_last_of(' ') + 1);
    records.push_back(attributes + " " + number + " " + name +
                      (kind == "-" ? " " + lsn + " " + size : std::string()));
  }
  return records;
}

// The text of vcd-info from the line that starts with `from` to the one before `to`.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find("\n" + from);
  if (at == std::string::npos) return {};
  const std::size_t end = text.find("\n" + to, at + 1);
  return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at);
}

// The Video CD example read by the Video CD tools as they read vcdimager's own disc of the
// same stream and info files: vcd-info finds a Video CD 2.0 without a warning, reads every
// info file as on vcdimager's disc and lists the same records of track 1; vcdxrip rips the
// stream that went in; track 1 has 300 sectors and track 2 its index 1 at LSN 450; the
// volume-structure and info-file sectors of track 1 carry vcdimager's subheaders; cdrdao
// takes the cue sheet as a CD-ROM XA disc and reads it.
TEST(Examples, VideoCdReadsAsVcdimagersDisc) {
  KWB_REQUIRE_TOOLS("ffmpeg", "vcdxgen", "vcdxbuild", "isoinfo", "vcd-info", "vcdxrip", "cdrdao");
  Workspace ws("example-videocd");
  fs::copy(kExamples, ws.dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  ASSERT_TRUE(make_videocd_inputs(ws));
  const auto r = ws.kwb({"videocd.scr", "/s", "/x"});
  ASSERT_EQ(r.exitCode, 0) << r.out;

  const auto ours = run_tool("vcd-info", {"-B", "videocd.bin"}, ws.dir);
  const auto theirs = run_tool("vcd-info", {"-B", "vcd.bin"}, ws.dir);
  ASSERT_EQ(ours.exitCode, 0) << ours.out << ours.err;
  ASSERT_EQ(theirs.exitCode, 0) << theirs.out << theirs.err;
  const std::string text = ours.out + ours.err;
  EXPECT_TRUE(contains(text, "VCD 2.0 detected")) << text;
  EXPECT_FALSE(contains(text, "WARN")) << text;
  EXPECT_FALSE(contains(text, "ERROR")) << text;
  EXPECT_TRUE(contains(text, "XA marker present: yes")) << text;
  const std::string infoFiles = between(ours.out, "VCD/INFO.VCD", "CD-ROM TRACKS");
  EXPECT_TRUE(contains(infoFiles, "EXT/PSD_X.VCD")) << ours.out;
  EXPECT_EQ(infoFiles, between(theirs.out, "VCD/INFO.VCD", "CD-ROM TRACKS"));
  // The records of track 1, the root's "." and ".." with them; AVSEQ01.DAT lies in track 2.
  std::vector<std::string> ourRecords = vcd_info_records(ours.out);
  std::vector<std::string> theirRecords = vcd_info_records(theirs.out);
  const auto inTrack2 = [](const std::string& rec) { return contains(rec, "AVSEQ01.DAT"); };
  std::erase_if(ourRecords, inTrack2);
  std::erase_if(theirRecords, inTrack2);
  EXPECT_EQ(ourRecords.size(), 17u) << ours.out;
  EXPECT_EQ(ourRecords, theirRecords);
  EXPECT_TRUE(contains(ours.out, "  2: 00:08:00  000450  XA")) << ours.out;

  fs::create_directories(ws.path("rip"));
  const auto rip = run_tool("vcdxrip", {"-b", "../videocd.bin"}, ws.path("rip"));
  EXPECT_EQ(rip.exitCode, 0) << rip.out << rip.err;
  EXPECT_TRUE(same_bytes(ws.get("rip/avseq01.mpg"), ws.get("videocd/avseq01.mpg")));

  // Subheaders (file, channel, submode, coding) of track 1: where both discs hold the same
  // thing (system area, descriptor and terminator, the info files) they are vcdimager's;
  // the path tables and the last directory sector end a structure (0x89), the other
  // directory sectors are data (0x08).
  const std::string bin = ws.get("videocd.bin");
  const std::string vcd = ws.get("vcd.bin");
  const auto subheader = [](const std::string& image, std::size_t lsn) {
    return image.substr(lsn * 2352 + 16, 4) + "|" + image.substr(lsn * 2352 + 20, 4);
  };
  for (std::size_t lsn = 0; lsn < 258; ++lsn) {
    if ((lsn >= 18 && lsn < 150) || (lsn > 184 && lsn < 225)) continue;
    EXPECT_EQ(subheader(bin, lsn), subheader(vcd, lsn)) << "LSN " << lsn;
  }
  const std::string pvd = bin.substr(16 * 2352 + 24, 2048);
  EXPECT_EQ(pvd.substr(1024, 8), "CD-XA001");
  std::set<std::size_t> ends = {le32(pvd, 140), be32(pvd, 148)};
  std::size_t lastDirectory = 0;
  for (std::size_t lsn = 18; lsn < 30; ++lsn) {
    if (lsn != *ends.begin() && lsn != *ends.rbegin() &&
        static_cast<std::uint8_t>(bin[lsn * 2352 + 18]) != 0) {
      lastDirectory = lsn;
    }
  }
  ends.insert(lastDirectory);
  EXPECT_EQ(ends.size(), 3u);
  for (std::size_t lsn = 18; lsn <= *ends.rbegin(); ++lsn) {
    const int expected = ends.count(lsn) != 0 ? 0x89 : 0x08;
    EXPECT_EQ(static_cast<std::uint8_t>(bin[lsn * 2352 + 18]), expected) << "LSN " << lsn;
    EXPECT_EQ(static_cast<std::uint8_t>(bin[lsn * 2352 + 22]), expected) << "LSN " << lsn;
  }

  const auto toc = run_tool("cdrdao", {"show-toc", "videocd.cue"}, ws.dir);
  EXPECT_EQ(toc.exitCode, 0) << toc.out << toc.err;
  const std::string tocText = toc.out + toc.err;
  EXPECT_TRUE(contains(tocText, "TOC TYPE: CD_ROM_XA")) << tocText;
  EXPECT_TRUE(contains(tocText, "END    00:04:00(   300)")) << tocText;
  EXPECT_TRUE(contains(tocText, "START  00:06:00(   450)")) << tocText;
  const auto read = run_tool("cdrdao", {"read-test", "videocd.cue"}, ws.dir);
  EXPECT_EQ(read.exitCode, 0) << read.out << read.err;
  EXPECT_TRUE(contains(read.out + read.err, "Read 900 blocks.")) << read.out << read.err;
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
