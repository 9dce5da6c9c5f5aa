// End-to-end tests of kwbdisc: discs built by the real kwbpre32 from the annotated examples
// (with and without /x), damaged at chosen LSNs and checked; images made by other tools
// (genisoimage, xorriso, vcdimager) checked; list and extract against isoinfo, bsdtar and
// the sources.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sectors/edc_ecc.h"
#include "testing/oracle_tools.h"
#include "testing/testutil.h"

namespace {

std::string kwbdisc() { return KWBDISC_PATH; }

// A scratch directory holding a copy of the examples.
std::string examples_copy(const std::string& name) {
  const std::string dir = testutil::scratch_dir(name);
  const testutil::RunResult r =
      testutil::run_program("/bin/cp", {"-r", std::string(KWB_EXAMPLES_DIR) + "/.", dir});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return dir;
}

testutil::RunResult build(const std::string& dir, const std::string& script, bool x) {
  std::vector<std::string> args{script, "/s"};
  if (x) args.push_back("/x");
  testutil::RunResult r = testutil::run_program(KWBPRE32_PATH, args, dir);
  EXPECT_EQ(r.exitCode, 0) << script << "\n" << r.out << r.err;
  return r;
}

testutil::RunResult disc(const std::vector<std::string>& args, const std::string& cwd = "") {
  return testutil::run_program(kwbdisc(), args, cwd);
}

// Flips bit 0 of the byte at `offset` of the file.
void flip(const std::string& path, std::uint64_t offset, std::uint8_t mask = 1) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.good()) << path;
  f.seekg(static_cast<std::streamoff>(offset));
  char c = 0;
  f.read(&c, 1);
  c = static_cast<char>(c ^ static_cast<char>(mask));
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(&c, 1);
}

// The record of LSN `lsn` of session 1 of the builder's image (no CD-DA before it).
std::uint64_t record_offset(std::int32_t lsn) { return static_cast<std::uint64_t>(150 + lsn) * 2352; }

// Changes a Mode 1 sector's user data with `edit` and encodes its EDC and ECC again, so that
// only the change of the volume structures remains to be found.
template <typename Edit>
void edit_mode1(const std::string& path, std::int32_t lsn, Edit edit) {
  std::string bytes = testutil::read_file(path);
  auto* r = reinterpret_cast<std::uint8_t*>(&bytes[record_offset(lsn)]);
  edit(r + 16);
  static kwb::SectorTables tables;
  kwb::init_sector_tables(tables);
  kwb::finish_mode1(tables, r, false);
  testutil::write_file(path, bytes);
}

// The offset of the directory record named `name` in a 2048-byte directory block.
std::size_t record_named(const std::uint8_t* block, const std::string& name) {
  std::size_t at = 0;
  while (at < 2048 && block[at] != 0) {
    if (block[at + 32] == name.size() && std::memcmp(block + at + 33, name.data(), name.size()) == 0) return at;
    at += block[at];
  }
  ADD_FAILURE() << name << " not found";
  return 0;
}

void put_both32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    p[7 - i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

bool has_line(const std::string& report, const std::string& start, const std::string& text) {
  for (const std::string& line : {report}) {
    std::size_t pos = 0;
    while ((pos = line.find(start, pos)) != std::string::npos) {
      const std::size_t end = line.find('\n', pos);
      if (line.substr(pos, end - pos).find(text) != std::string::npos) return true;
      ++pos;
    }
  }
  return false;
}

TEST(KwbdiscCheck, EveryExampleInEveryFormatPasses) {
  const std::string dir = examples_copy("kwbdisc_examples");
  struct Example {
    const char* script;
    const char* base;
  } examples[] = {{"disc.scr", "example"}, {"mixed.scr", "mixed"},       {"xa.scr", "xa"},
                  {"multisession.scr", "multi"}, {"interleave.scr", "interleave"}, {"mpeg.scr", "mpeg"}};
  for (const Example& e : examples) {
    for (bool x : {false, true}) {
      build(dir, e.script, x);
      const std::string base = dir + "/" + e.base;
      std::vector<std::string> images{base + ".img"};
      if (x) {
        images.push_back(base + ".cue");
        images.push_back(base + "-cd.ccd");
        if (testutil::file_exists(base + ".iso")) images.push_back(base + ".iso");
      }
      for (const std::string& image : images) {
        const testutil::RunResult r = disc({"check", image});
        EXPECT_EQ(r.exitCode, 0) << image << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("problems: 0\n"), std::string::npos) << r.out;
      }
      const std::string rti = std::string(e.script).substr(0, std::string(e.script).find('.')) + ".rti";
      const testutil::RunResult r = disc({"check", "--rti", dir + "/" + rti, base + ".img"});
      EXPECT_EQ(r.exitCode, 0) << e.script << "\n" << r.out << r.err;
      EXPECT_EQ(r.out.find("sources compared: 0"), std::string::npos) << r.out;
    }
  }
}

// The faults of a table, each made in a fresh copy of the XA example's image (Mode 1 track
// 1 with README.TXT at LSN 22, the XA directory at LSN 21; Mode 2 track 2 with FORM1.TXT at
// LSN 466, Form 1, and FORM2.DAT at LSN 467, Form 2) and found by its LSN.
TEST(KwbdiscCheck, EachFaultOfTheTableIsNamedByItsLsn) {
  const std::string dir = examples_copy("kwbdisc_faults");
  build(dir, "xa.scr", true);
  const std::string image = dir + "/xa.img";
  const std::string pristine = testutil::read_file(image);
  const std::string sub = dir + "/xa-cd.sub";
  const std::string pristineSub = testutil::read_file(sub);
  struct Fault {
    const char* what;
    void (*make)(const std::string& image, const std::string& sub);
    const char* file;  // the file checked: image or sub (the CloneCD sheet)
    bool rti;
    const char* line;  // the start of the report line: "session 1 LSN n"
    const char* text;
  } faults[] = {
      {"a flipped bit in user data", [](const std::string& i, const std::string&) { flip(i, record_offset(22) + 16 + 5); },
       "image", false, "session 1 LSN 22 /README.TXT;1", "EDC does not match"},
      {"a flipped bit in Form 2 user data", [](const std::string& i, const std::string&) { flip(i, record_offset(467) + 24 + 100); },
       "image", false, "session 1 LSN 467 /XA/FORM2.DAT;1", "EDC does not match"},
      {"a flipped bit in the EDC", [](const std::string& i, const std::string&) { flip(i, record_offset(466) + 2073); },
       "image", false, "session 1 LSN 466 /XA/FORM1.TXT;1", "EDC does not match"},
      {"a flipped bit in the ECC", [](const std::string& i, const std::string&) { flip(i, record_offset(300) + 2200); },
       "image", false, "session 1 LSN 300", "ECC"},
      {"a flipped bit in the header", [](const std::string& i, const std::string&) { flip(i, record_offset(123) + 14, 4); },
       "image", false, "session 1 LSN 123", "header address"},
      {"a flipped bit in a subheader copy", [](const std::string& i, const std::string&) { flip(i, record_offset(467) + 21); },
       "image", false, "session 1 LSN 467", "copies of the XA subheader differ"},
      {"a flipped bit in the first subheader", [](const std::string& i, const std::string&) { flip(i, record_offset(600) + 16); },
       "image", false, "session 1 LSN 600", "copies of the XA subheader differ"},
      {"a flipped bit in a Q CRC", [](const std::string&, const std::string& s) { flip(s, 100 * 96 + 12 + 10); },
       "sub", false, "session 1 LSN 100", "Q subcode CRC"},
      {"a directory record past the volume", [](const std::string& i, const std::string&) {
         edit_mode1(i, 20, [](std::uint8_t* b) { put_both32(b + record_named(b, "README.TXT;1") + 2, 9000); });
       }, "image", false, "session 1 LSN 20 /README.TXT;1", "outside the session"},
      {"overlapping extents", [](const std::string& i, const std::string&) {
         edit_mode1(i, 21, [](std::uint8_t* b) { put_both32(b + record_named(b, "FORM1.TXT;1") + 2, 22); });
       }, "image", false, "session 1 LSN 22", "overlaps"},
      {"a file shorter than its source", [](const std::string& i, const std::string&) {
         edit_mode1(i, 20, [](std::uint8_t* b) { put_both32(b + record_named(b, "README.TXT;1") + 10, 20); });
       }, "image", true, "session 1 LSN 20 /README.TXT;1", "shorter than its sources"},
  };
  for (const Fault& f : faults) {
    testutil::write_file(image, pristine);
    testutil::write_file(sub, pristineSub);
    f.make(image, sub);
    std::vector<std::string> args{"check"};
    if (f.rti) {
      args.push_back("--rti");
      args.push_back(dir + "/xa.rti");
    }
    args.push_back(std::string(f.file) == "sub" ? dir + "/xa-cd.ccd" : image);
    const testutil::RunResult r = disc(args);
    EXPECT_EQ(r.exitCode, 1) << f.what << "\n" << r.out;
    EXPECT_TRUE(has_line(r.out, f.line, f.text)) << f.what << "\n" << r.out;
  }
}

TEST(KwbdiscCheck, ImagesOfOtherToolsPass) {
  KWB_REQUIRE_TOOLS("genisoimage", "xorriso", "vcdimager", "ffmpeg");
  const std::string dir = examples_copy("kwbdisc_peers");
  testutil::run_program("/bin/mkdir", {"-p", dir + "/tree/SUB/DEEP"});
  testutil::write_file(dir + "/tree/A.TXT", std::string(5000, 'a'));
  testutil::run_program("/bin/mkdir", {"-p", dir + "/tree/SUB/DEEP"});
  testutil::write_file(dir + "/tree/SUB/EMPTY.DAT", "");
  testutil::write_file(dir + "/tree/SUB/DEEP/B.BIN", std::string(70000, 'b'));
  testutil::write_file(dir + "/tree/Z.TXT", "z");
  struct Peer {
    const char* program;
    std::vector<std::string> args;
    const char* image;
  } peers[] = {
      {"genisoimage", {"-quiet", "-o", "g.iso", "tree"}, "g.iso"},
      {"genisoimage", {"-quiet", "-R", "-J", "-o", "gj.iso", "tree"}, "gj.iso"},
      {"xorriso", {"-as", "mkisofs", "-quiet", "-R", "-J", "-o", "x.iso", "tree"}, "x.iso"},
  };
  for (const Peer& p : peers) {
    const testutil::RunResult made = testutil::run_program(testutil::find_command(p.program), p.args, dir);
    ASSERT_EQ(made.exitCode, 0) << p.program << made.err;
    const testutil::RunResult r = disc({"check", dir + "/" + p.image});
    EXPECT_EQ(r.exitCode, 0) << p.image << "\n" << r.out << r.err;
  }
  // A Video CD: its MPEG file lies in track 2, beyond the volume space size of its
  // descriptor, inside the session.
  const testutil::RunResult mpg = testutil::run_program(
      testutil::find_command("ffmpeg"),
      {"-loglevel", "error", "-f", "lavfi", "-i", "testsrc=duration=2:size=352x240:rate=29.97", "-f", "lavfi",
       "-i", "sine=duration=2:sample_rate=44100", "-target", "ntsc-vcd", "v.mpg"},
      dir);
  ASSERT_EQ(mpg.exitCode, 0) << mpg.err;
  const testutil::RunResult vcd = testutil::run_program(
      testutil::find_command("vcdimager"), {"-t", "vcd2", "-c", "v.cue", "-b", "v.bin", "v.mpg"}, dir);
  ASSERT_EQ(vcd.exitCode, 0) << vcd.out << vcd.err;
  const testutil::RunResult r = disc({"check", dir + "/v.cue"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const testutil::RunResult list = disc({"list", dir + "/v.cue"});
  EXPECT_NE(list.out.find("/MPEGAV/AVSEQ01.DAT;1"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("form2"), std::string::npos) << list.out;
}

TEST(KwbdiscExtract, FilesEqualTheSourcesAndBsdtarsExtraction) {
  KWB_REQUIRE_TOOLS("genisoimage", "bsdtar");
  const std::string dir = examples_copy("kwbdisc_extract");
  build(dir, "mixed.scr", true);
  const testutil::RunResult r = disc({"extract", dir + "/mixed.img", dir + "/out"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(testutil::read_file(dir + "/out/README.TXT"), testutil::read_file(dir + "/readme.txt"));
  // The CD-DA tracks as WAV: 44-byte header, then the track's audio (without the RTI file
  // its pause, which the records do not tell from the audio, comes first).
  const std::string wav = testutil::read_file(dir + "/out/track02.wav");
  const std::string tone = testutil::read_file(dir + "/audio/tone441.raw");
  ASSERT_GT(wav.size(), 44 + tone.size());
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // Without the RTI file nothing tells the two CD-DA tracks apart: the second follows in the
  // same file, each a pause of 150 sectors and 300 of audio.
  EXPECT_EQ(wav.size() - 44, 900u * 2352);
  EXPECT_EQ(wav.substr(44 + 150 * 2352, tone.size()), tone);
  // bsdtar reads the builder's ISO image; the files agree.
  testutil::run_program("/bin/mkdir", {"-p", dir + "/ref"});
  const testutil::RunResult t = testutil::run_program(testutil::find_command("bsdtar"),
                                                      {"-xf", dir + "/mixed.iso", "-C", dir + "/ref"});
  ASSERT_EQ(t.exitCode, 0) << t.err;
  const std::string ref = testutil::file_exists(dir + "/ref/README.TXT") ? dir + "/ref/README.TXT" : dir + "/ref/readme.txt";
  EXPECT_EQ(testutil::read_file(dir + "/out/README.TXT"), testutil::read_file(ref));
  // A tree of genisoimage's, extracted whole.
  testutil::run_program("/bin/mkdir", {"-p", dir + "/tree/SUB"});
  testutil::write_file(dir + "/tree/A.TXT", std::string(5000, 'a'));
  testutil::write_file(dir + "/tree/SUB/B.BIN", std::string(70001, 'b'));
  testutil::write_file(dir + "/tree/SUB/EMPTY.DAT", "");
  ASSERT_EQ(testutil::run_program(testutil::find_command("genisoimage"), {"-quiet", "-o", "g.iso", "tree"}, dir).exitCode, 0);
  ASSERT_EQ(disc({"extract", dir + "/g.iso", dir + "/gout"}).exitCode, 0);
  EXPECT_EQ(testutil::read_file(dir + "/gout/A.TXT"), std::string(5000, 'a'));
  EXPECT_EQ(testutil::read_file(dir + "/gout/SUB/B.BIN"), std::string(70001, 'b'));
  EXPECT_TRUE(testutil::file_exists(dir + "/gout/SUB/EMPTY.DAT"));
  EXPECT_EQ(testutil::read_file(dir + "/gout/SUB/EMPTY.DAT"), "");
}

TEST(KwbdiscList, FilesAgreeWithIsoinfoAndShowInterleave) {
  KWB_REQUIRE_TOOLS("isoinfo");
  const std::string dir = examples_copy("kwbdisc_list");
  build(dir, "interleave.scr", true);
  const testutil::RunResult list = disc({"list", dir + "/interleave.img"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  // isoinfo's listing of the ISO image names the same extents: "[ lsn 00]" per file.
  const testutil::RunResult info = testutil::run_program(testutil::find_command("isoinfo"),
                                                         {"-l", "-i", dir + "/interleave.iso"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  int files = 0;
  for (std::size_t pos = 0; (pos = info.out.find("[ ", pos)) != std::string::npos; ++pos) {
    const std::size_t end = info.out.find(' ', pos + 2);
    const std::string lsn = info.out.substr(pos + 2, end - pos - 2);
    const std::size_t nameAt = info.out.find("]  ", pos);
    const std::size_t eol = info.out.find('\n', nameAt);
    std::string name = info.out.substr(nameAt + 3, eol - nameAt - 3);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name == "." || name == "..") continue;
    ++files;
    EXPECT_NE(list.out.find(name + "  LSN " + lsn), std::string::npos) << name << " at " << lsn << "\n" << list.out;
  }
  EXPECT_GT(files, 2);
  // Interleave shows as runs of sectors by file number and channel.
  EXPECT_NE(list.out.find("channel 1"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("interleave unit 1 gap 1"), std::string::npos) << list.out;
  const testutil::RunResult json = disc({"list", "--json", dir + "/interleave.img"});
  ASSERT_EQ(json.exitCode, 0);
  EXPECT_EQ(json.out.substr(0, 9), "{\"image\":");
  EXPECT_NE(json.out.find("\"runs\":[{\"firstLsn\":"), std::string::npos);
}

}  // namespace
