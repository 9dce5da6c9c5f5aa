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
  KWB_REQUIRE_TOOLS("cd-info", "cd-read");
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
  KWB_REQUIRE_TOOLS("chdman");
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
  KWB_REQUIRE_TOOLS("bchunk", "isoinfo", "cd-read");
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
  KWB_REQUIRE_TOOLS("isoinfo", "xorriso", "7z", "bsdtar");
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


// The CloneCD subcode file read as the CD standard lays out the Q channel: control and ADR,
// then for ADR 1 the track number, the index, the relative time, a zero byte and the
// absolute time, for ADR 2 the 13 catalogue digits and the absolute frame, all BCD; the last
// 16 bits a CRC with the generator x^16 + x^12 + x^5 + 1 over the 80 bits before it, sent
// inverted. The positions are checked against the cue sheet.
struct CueTrack {
  int number = 0;
  bool audio = false;
  int flags = 0;                // Q control bits from FLAGS (and 4 for data)
  std::map<int, int> indexes;   // index -> LBA
};

int cue_time(const std::string& t) {
  return (std::stoi(t.substr(0, 2)) * 60 + std::stoi(t.substr(3, 2))) * 75 + std::stoi(t.substr(6, 2));
}

std::vector<CueTrack> read_cue(const std::string& cue, std::string& catalog) {
  std::vector<CueTrack> tracks;
  std::istringstream in(cue);
  std::string word;
  while (in >> word) {
    if (word == "CATALOG") {
      in >> catalog;
    } else if (word == "TRACK") {
      CueTrack t;
      std::string mode;
      in >> t.number >> mode;
      t.audio = mode == "AUDIO";
      t.flags = t.audio ? 0 : 4;
      tracks.push_back(t);
    } else if (word == "FLAGS") {
      std::string line;
      std::getline(in, line);
      if (contains(line, "DCP")) tracks.back().flags |= 2;
      if (contains(line, "PRE")) tracks.back().flags |= 1;
      if (contains(line, "4CH")) tracks.back().flags |= 8;
    } else if (word == "INDEX") {
      int n = 0;
      std::string at;
      in >> n >> at;
      tracks.back().indexes[n] = cue_time(at);
    }
  }
  return tracks;
}

// The CRC register fed bit by bit, first bit the top bit of the first byte.
bool q_crc_ok(const unsigned char* q) {
  unsigned reg = 0;
  for (int i = 0; i < 80; ++i) {
    const unsigned bit = (q[i / 8] >> (7 - i % 8)) & 1u;
    const unsigned top = (reg >> 15) & 1u;
    reg = (reg << 1) & 0xFFFFu;
    if ((top ^ bit) != 0) reg ^= 0x1021u;
  }
  const unsigned stored = (unsigned{q[10]} << 8 | q[11]) ^ 0xFFFFu;
  return reg == stored;
}

int from_bcd(unsigned char b) { return (b >> 4) * 10 + (b & 15); }
int msf_frames(const unsigned char* m) {
  return (from_bcd(m[0]) * 60 + from_bcd(m[1])) * 75 + from_bcd(m[2]);
}

TEST(Interchange, SubcodeQPositionsAgreeWithTheCueSheet) {
  const Built& b = built();
  std::string catalog;
  const std::vector<CueTrack> tracks = read_cue(b.ws.get("disc.cue"), catalog);
  ASSERT_EQ(tracks.size(), 4u);
  ASSERT_EQ(catalog, "4988001234567");
  const std::string sub = b.ws.get("disc-cd.sub");
  const std::string subSource = source("sub1.bin");
  ASSERT_EQ(sub.size() % 96, 0u);
  const int records = static_cast<int>(sub.size() / 96);
  ASSERT_EQ(records, kLeadOut);
  int catalogFrames = 0;
  int sinceCatalog = 0;
  for (int lba = 0; lba < records; ++lba) {
    const auto* r = reinterpret_cast<const unsigned char*>(sub.data()) + lba * 96;
    const unsigned char* q = r + 12;
    ASSERT_TRUE(q_crc_ok(q)) << "Q CRC at " << lba;
    // The track and index the cue sheet gives this sector.
    const CueTrack* t = nullptr;
    for (const CueTrack& c : tracks) {
      if (c.indexes.begin()->second <= lba) t = &c;
    }
    ASSERT_NE(t, nullptr);
    int index = 0;
    for (const auto& [n, at] : t->indexes) {
      if (at <= lba) index = n;
    }
    const int index1 = t->indexes.at(1);
    EXPECT_EQ(q[0] >> 4, t->flags) << lba;
    const bool pause = index == 0;
    for (int i = 0; i < 12; ++i) ASSERT_EQ(r[i], pause ? 0xFF : 0x00) << "P at " << lba;
    if ((q[0] & 15) == 2) {
      ++catalogFrames;
      sinceCatalog = 0;
      std::string digits;
      for (int j = 0; j < 13; ++j) digits += static_cast<char>('0' + ((q[1 + j / 2] >> (j % 2 ? 0 : 4)) & 15));
      EXPECT_EQ(digits, catalog) << lba;
      EXPECT_EQ(from_bcd(q[9]), (lba + 150) % 75) << lba;
    } else {
      ASSERT_EQ(q[0] & 15, 1) << lba;
      ASSERT_LT(++sinceCatalog, 100) << "no catalog frame in 100 sectors before " << lba;
      EXPECT_EQ(from_bcd(q[1]), t->number) << lba;
      EXPECT_EQ(from_bcd(q[2]), index) << lba;
      EXPECT_EQ(msf_frames(q + 3), pause ? index1 - lba : lba - index1) << lba;
      EXPECT_EQ(q[6], 0) << lba;
      EXPECT_EQ(msf_frames(q + 7), lba + 150) << lba;
    }
    // R to W: bits 5 to 0 of the 96 symbols after the two sync symbols of each SubSource
    // record; au1 takes its records from its fourth sector on (SubEmpty 3).
    const int k = lba - 946 - 3;
    for (int ch = 0; ch < 6; ++ch) {
      for (int bit = 0; bit < 96; ++bit) {
        const int got = (r[24 + ch * 12 + bit / 8] >> (7 - bit % 8)) & 1;
        const int want = k >= 0 && k < 7
                             ? (static_cast<unsigned char>(subSource[static_cast<std::size_t>(k) * 98 + 2 + static_cast<std::size_t>(bit)]) >> (5 - ch)) & 1
                             : 0;
        ASSERT_EQ(got, want) << "channel " << "RSTUVW"[ch] << " at " << lba;
      }
    }
  }
  EXPECT_EQ(catalogFrames, (records + 99) / 100);
}



// The CloneCD control file read as INI sections and checked against the cue sheet and the
// size of the image: every track's point at its INDEX 01, A0/A1 the first and last track, A2
// the end of the file, the control bits of the FLAGS, and each [TRACK n] with the cue's
// indexes.
TEST(Interchange, CloneCdEntriesAgreeWithTheCueSheet) {
  const Built& b = built();
  std::string catalog;
  const std::vector<CueTrack> tracks = read_cue(b.ws.get("disc.cue"), catalog);
  std::map<std::string, std::map<std::string, std::string>> ini;
  std::istringstream in(b.ws.get("disc-cd.ccd"));
  std::string line, section;
  while (std::getline(in, line)) {
    ASSERT_TRUE(line.ends_with("\r")) << line;
    line.pop_back();
    if (line.starts_with("[")) {
      section = line;
    } else {
      const std::size_t eq = line.find('=');
      ASSERT_NE(eq, std::string::npos) << line;
      ini[section][line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  EXPECT_EQ(ini["[CloneCD]"]["Version"], "3");
  EXPECT_EQ(ini["[Disc]"]["CATALOG"], catalog);
  const int entries = std::stoi(ini["[Disc]"]["TocEntries"]);
  EXPECT_EQ(entries, 3 + static_cast<int>(tracks.size()));
  const int records = static_cast<int>(b.ws.get("disc-cd.img").size() / kRaw);
  std::map<int, std::map<std::string, std::string>> byPoint;
  for (int n = 0; n < entries; ++n) {
    auto& e = ini["[Entry " + std::to_string(n) + "]"];
    byPoint[std::stoi(e["Point"], nullptr, 16)] = e;
    const int plba = std::stoi(e["PLBA"]);
    const int msf = (std::stoi(e["PMin"]) * 60 + std::stoi(e["PSec"])) * 75 + std::stoi(e["PFrame"]);
    EXPECT_EQ(plba, msf - 150) << n;
  }
  EXPECT_EQ(std::stoi(byPoint[0xA0]["PMin"]), tracks.front().number);
  EXPECT_EQ(std::stoi(byPoint[0xA1]["PMin"]), tracks.back().number);
  EXPECT_EQ(std::stoi(byPoint[0xA2]["PLBA"]), records);
  for (const CueTrack& t : tracks) {
    auto& e = byPoint[t.number];
    EXPECT_EQ(std::stoi(e["PLBA"]), t.indexes.at(1)) << t.number;
    EXPECT_EQ(std::stoi(e["Control"], nullptr, 16), t.flags) << t.number;
    auto& track = ini["[TRACK " + std::to_string(t.number) + "]"];
    EXPECT_EQ(track["MODE"], t.audio ? "0" : t.number == 1 ? "1" : "2") << t.number;
    for (const auto& [n, at] : t.indexes) {
      EXPECT_EQ(track["INDEX " + std::to_string(n)], std::to_string(at)) << t.number;
    }
  }
}

TEST(Interchange, ACatalogueOfFewerDigitsIsLeftOut) {
  Workspace ws("interchange-catalog");
  put_sources(ws);
  std::string text = script("disc.dsk");
  const std::string full = "CatalogNo 4988001234567";
  text.replace(text.find(full), full.size(), "CatalogNo 12345");
  ws.put("disc.scr", text);
  const auto r = ws.kwb({"disc", "/x"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "catalogue number 12345 is not 13 digits: the interchange files "
                              "leave it out\n"))
      << r.out;
  EXPECT_FALSE(contains(ws.get("disc.cue"), "CATALOG"));
  EXPECT_EQ(ws.get("disc.toc").size(), 10u * 8);  // no catalog line
}

// /x changes nothing of the build's own outputs, and no interchange file takes the name of
// the disc image, of a source, or of another interchange file.
TEST(Interchange, NamesNeverClash) {
  struct Case {
    const char* image;
    const char* extraSource;  // a source file that bears an interchange name, or null
    const char* line;         // what the build says
    const char* cueFile;      // the FILE of the cue sheet
  };
  const Case cases[] = {
      {"disc.img", nullptr, "interchange file = disc-cd.img\n", "disc.bin"},
      {"disc.iso", nullptr, "no interchange file disc.iso: the name belongs to disc.iso\n",
       "disc.bin"},
      {"disc.bin", nullptr, "no interchange file disc.bin: the name belongs to disc.bin\n",
       "disc-cd.img"},
      {"disc.dsk", "disc.cue", "no interchange file disc.cue: the name belongs to disc.cue\n",
       nullptr},
  };
  for (const Case& c : cases) {
    Workspace ws("interchange-names");
    put_sources(ws);
    std::string text = script(c.image);
    if (c.extraSource != nullptr) {
      ws.put(c.extraSource, "a source, not an output");
      const std::string au3 = "FileSource au3.raw";
      text.replace(text.find(au3), au3.size(), std::string("FileSource ") + c.extraSource);
    }
    ws.put("disc.scr", text);
    const auto plain = ws.kwb({"disc"});
    ASSERT_EQ(plain.exitCode, 0) << plain.out;
    const std::string image = ws.get(c.image);
    const std::string rti = ws.get("disc.rti");
    const auto r = ws.kwb({"disc", "/x"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, c.line)) << c.image << "\n" << r.out;
    EXPECT_EQ(contains(r.out, "zelkcdw reads the disc image as disc.dsk, not as "),
              std::string(c.image) != "disc.dsk")
        << r.out;
    // The same image, but for the root directory's date (the time of the run) in the volume
    // structures at LSN 16 to 21.
    const std::string again = ws.get(c.image);
    ASSERT_EQ(again.size(), image.size()) << c.image;
    const std::size_t volume = (150 + 16) * kRaw;
    const std::size_t files = (150 + 22) * kRaw;
    EXPECT_TRUE(same_bytes(again.substr(0, volume), image.substr(0, volume))) << c.image;
    EXPECT_TRUE(same_bytes(again.substr(files), image.substr(files))) << c.image;
    EXPECT_EQ(ws.get("disc.rti"), rti) << c.image;
    if (c.extraSource != nullptr) {
      EXPECT_EQ(ws.get(c.extraSource), "a source, not an output");
    }
    if (c.cueFile != nullptr) {
      EXPECT_TRUE(contains(ws.get("disc.cue"), std::string("FILE \"") + c.cueFile + "\" BINARY"))
          << c.image;
    }
  }
}

TEST(Interchange, SeveralSessionsGetNoTocFile) {
  Workspace ws("interchange-sessions");
  put_sources(ws);
  std::string text = script("disc.dsk");
  const std::string second =
      "  Session ROMXA\n"
      "    LeadIn MODE1\n"
      "    EndLeadIn\n"
      "    Track MODE1\n"
      "      Volume ISO9660 disc2.tr0\n"
      "        PrimaryVolume 00:02:16\n"
      "          VolumeIdentifier \"SECOND\"\n"
      "        EndPrimaryVolume\n"
      "      EndVolume\n"
      "      File D.DAT\n"
      "        FileSource b.bin\n"
      "        EndFileSource\n"
      "      EndFile\n"
      "    EndTrack\n"
      "    LeadOut MODE1\n"
      "      Empty 10\n"
      "    EndLeadOut\n"
      "  EndSession\n";
  text.insert(text.find("EndDisc"), second);
  ws.put("disc.scr", text);
  const auto r = ws.kwb({"disc", "/x"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "no interchange file disc.toc: a disc-at-once cue sheet holds one "
                              "session\n"))
      << r.out;
  EXPECT_FALSE(ws.has("disc.toc"));
  const std::string cue = ws.get("disc.cue");
  EXPECT_TRUE(contains(cue, "REM LEAD-OUT 00:00:20\r\nREM SESSION 02\r\n  TRACK 05 MODE1/2352\r\n"
                            "    INDEX 01 00:20:46\r\n"))
      << cue;
  EXPECT_TRUE(contains(ws.get("disc-cd.ccd"), "Sessions=2\r\n"));
  // The file holds each session's program area: 1546 records, then the second session's.
  const std::string bin = ws.get("disc.bin");
  const std::string image = ws.get("disc.dsk");
  const std::size_t session2 = (150 + 796) * kRaw + (1546 - 796 + 20) * kCddaRecord;
  ASSERT_EQ(bin.size() % kRaw, 0u);
  const std::size_t records2 = bin.size() / kRaw - 1546;
  EXPECT_EQ(records2, 316u);
  EXPECT_TRUE(same_bytes(bin.substr(1546 * kRaw), image.substr(session2 + 150 * kRaw, records2 * kRaw)));
  EXPECT_EQ(ws.get("disc-cd.sub").size(), 96 * (1546 + records2));
}

TEST(Interchange, NothingWithoutAnImage) {
  Workspace ws("interchange-p");
  put_sources(ws);
  ws.put("disc.scr", script("disc.dsk"));
  const auto r = ws.kwb({"disc", "/p", "/x"});
  EXPECT_TRUE(contains(r.out, "no interchange files without a disc image\n")) << r.out;
  EXPECT_FALSE(ws.has("disc.cue"));
  EXPECT_FALSE(ws.has("disc.toc"));
}

// A record file or ISO image that takes no more bytes (a full disk) ends the run with exit
// code 1 and a write error that names it, whichever thread wrote it; the disc image of the
// run is not put in place.
TEST(Interchange, AFailedWriteOfAnInterchangeFileEndsTheRun) {
  for (const char* file : {"disc-cd.img", "disc.iso"}) {
    Workspace ws(std::string("interchange-full-") + file);
    put_sources(ws);
    ws.put("disc.scr", script("disc.dsk"));
    ws.sh(std::string("ln -s /dev/full ") + file);
    const auto r = ws.kwb({"disc", "/x"});
    EXPECT_EQ(r.exitCode, 1) << file << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, "write error")) << file << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, std::string(file) + ": No space left on device")) << file << "\n"
                                                                                  << r.out;
    EXPECT_FALSE(ws.has("disc.dsk")) << file;
  }
}

}  // namespace
}  // namespace kwbtest
