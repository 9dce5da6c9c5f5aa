// Discs of two sessions with `SessionAddressing ABSOLUTE`, built by the real program with /x
// and read back as a recorded disc is read: every sector header of the disc image and of the
// cue sheet's and CloneCD's record file is checked against the place that the cue sheet (its
// REM gaps) and the .ccd (its absolute INDEX positions and lead-outs) give that record; the
// second session's volume is read at its absolute start by isoinfo (-T) and xorriso
// (-load sbsector) from a file of 2048-byte blocks laid out as the disc, and its files
// extract equal to their sources. Without the command, or with RELATIVE, every output is
// the same as before.
//
// The discs:
//   data:     session 1 (CDROM): track 1 MODE1, A.DAT; lead-out with 5 sectors in the image.
//             session 2 (ROMXA): track 2 MODE1, B.DAT and SUB/C.DAT; track 3 MODE2, D.DAT.
//   enhanced: session 1 (CDROM): track 1 MODE1, README.TXT; track 2 CD-DA.
//             session 2 (ROMXA): track 3 MODE1, B.DAT and SUB/C.DAT.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "tests/disc_fixture.h"
#include "tests/image_walker.h"

namespace kwbtest {
namespace {

constexpr std::size_t kRaw = 2352;
constexpr std::size_t kCddaRecord = 2450;
constexpr std::int32_t kSession2Gap = 6750 + 4500 + 150;

struct Source {
  const char* name;
  std::size_t size;
};
const Source kSources[] = {{"a.bin", 5000}, {"b.bin", 3000}, {"c.bin", 7000},
                           {"d.bin", 2100}, {"readme.txt", 300}, {"au.raw", 9408}};

std::string source(const std::string& name) {
  std::uint32_t seed = 900;
  for (const Source& s : kSources) {
    if (name == s.name) return pattern(s.size, seed);
    ++seed;
  }
  ADD_FAILURE() << name;
  return {};
}

std::string file_block(const char* iso, const char* src) {
  return std::string("      File ") + iso + "\n        RecordingDate 01/01/1995 00:00:00:00:0\n" +
         "        FileSource " + src + "\n        EndFileSource\n      EndFile\n";
}

std::string volume(const char* id) {
  return std::string("      Volume ISO9660 ") + id + ".tr0\n        PrimaryVolume 00:02:16\n" +
         "          VolumeIdentifier \"" + id + "\"\n" +
         "          VolumeCreationDate 01/01/1995 00:00:00:00:0\n        EndPrimaryVolume\n" +
         "      EndVolume\n";
}

// Session 2 of both discs: B.DAT and SUB/C.DAT in a Mode 1 track, with `more` behind it;
// `leadOut`: the type of the last track.
std::string session2(const std::string& more, const std::string& leadOut) {
  return "  Session ROMXA\n    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n" + volume("TWO") +
         file_block("B.DAT", "b.bin") +
         "      Directory SUB\n        RecordingDate 01/01/1995 00:00:00:00:0\n" +
         file_block("C.DAT", "c.bin") + "      EndDirectory\n    EndTrack\n" + more +
         "    LeadOut " + leadOut + "\n    EndLeadOut\n  EndSession\n";
}

// `addressing`: the SessionAddressing line, or none.
std::string data_disc(const std::string& addressing) {
  return "Disc disc.img\n" + addressing + "  Session CDROM\n    LeadIn MODE1\n    EndLeadIn\n" +
         "    Track MODE1\n" + volume("ONE") + file_block("A.DAT", "a.bin") +
         "    EndTrack\n    LeadOut MODE1\n      Empty 5\n    EndLeadOut\n  EndSession\n" +
         session2("    Track MODE2\n" + file_block("D.DAT", "d.bin") + "    EndTrack\n", "MODE2") +
         "EndDisc\n";
}

std::string enhanced_disc(const std::string& addressing) {
  return "Disc disc.img\n" + addressing + "  Session CDROM\n    LeadIn MODE1\n    EndLeadIn\n" +
         "    Track MODE1\n" + volume("ONE") + file_block("README.TXT", "readme.txt") +
         "    EndTrack\n    Track CDDA\n      FileSource au.raw\n      EndFileSource\n" +
         "    EndTrack\n    LeadOut CDDA\n    EndLeadOut\n  EndSession\n" + session2("", "MODE1") +
         "EndDisc\n";
}

int bcd(char c) {
  const auto v = static_cast<std::uint8_t>(c);
  return (v >> 4) * 10 + (v & 0x0F);
}

// The header address of the data record at `at`, as an LSN of the disc; -1000000 for a
// record without the sync pattern (CD-DA).
std::int32_t header_lsn(const std::string& bytes, std::size_t at) {
  static const std::string kSync("\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x00", 12);
  if (bytes.compare(at, 12, kSync) != 0) return -1000000;
  return (bcd(bytes[at + 12]) * 60 + bcd(bytes[at + 13])) * 75 + bcd(bytes[at + 14]) - 150;
}

std::int32_t msf_frames(const std::string& msf) {
  int m = 0, s = 0, f = 0;
  std::sscanf(msf.c_str(), "%d:%d:%d", &m, &s, &f);
  return (m * 60 + s) * 75 + f;
}

// What the cue sheet says: per session the file records its tracks begin at, and how many
// sectors of the disc lie in front of each session that the file leaves out.
struct CueSessions {
  std::vector<std::int32_t> fileStart;  // INDEX of each session's first track (00 or 01)
  std::vector<std::int32_t> shift;      // disc LSN minus file record, per session
};

CueSessions read_cue(const std::string& cue) {
  CueSessions c;
  std::int32_t shift = 0;
  bool first = false;
  for (const std::string& raw : lines(cue)) {
    std::string line = raw;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream in(line);
    std::string a, b, t;
    in >> a >> b >> t;
    if (a == "REM" && b == "SESSION") {
      c.shift.push_back(shift);
      first = true;
    } else if (a == "REM" && (b == "LEAD-OUT" || b == "LEAD-IN" || b == "PREGAP")) {
      shift += msf_frames(t);
      if (b != "LEAD-OUT") c.shift.back() = shift;
    } else if (a == "INDEX" && first) {
      c.fileStart.push_back(msf_frames(t));
      first = false;
    }
  }
  return c;
}

// What the .ccd says: each session's first address (its first track's INDEX 0, else 1) and
// lead-out (A2), absolute.
struct CcdSessions {
  std::vector<std::int32_t> start;
  std::vector<std::int32_t> leadOut;
};

CcdSessions read_ccd(const std::string& ccd) {
  CcdSessions c;
  std::map<int, int> trackSession;
  int session = 0, point = 0, track = 0;
  bool inTrack = false;
  std::map<int, std::int32_t> firstIndex;
  for (const std::string& raw : lines(ccd)) {
    std::string line = raw;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("[TRACK ", 0) == 0) {
      inTrack = true;
      track = std::stoi(line.substr(7));
    } else if (line.rfind("Session=", 0) == 0) {
      session = std::stoi(line.substr(8));
    } else if (line.rfind("Point=", 0) == 0) {
      point = std::stoi(line.substr(6), nullptr, 16);
      if (point >= 1 && point <= 99) trackSession[point] = session;
    } else if (line.rfind("PLBA=", 0) == 0 && point == 0xA2) {
      if (static_cast<int>(c.leadOut.size()) < session) c.leadOut.resize(session);
      c.leadOut[session - 1] = std::stoi(line.substr(5));
    } else if (inTrack && line.rfind("INDEX ", 0) == 0 && !firstIndex.contains(track)) {
      firstIndex[track] = std::stoi(line.substr(line.find('=') + 1));
    }
  }
  for (const auto& [t, s] : trackSession) {
    if (static_cast<int>(c.start.size()) < s) c.start.push_back(firstIndex[t]);
  }
  return c;
}

// The 2048-byte blocks of the record file laid out at their disc LSNs (zero blocks in the
// gaps): what a reader of a recorded disc reads from its data tracks.
std::string disc_blocks(const std::string& bin, const std::vector<std::int32_t>& recordLsns) {
  std::string disc;
  for (std::size_t n = 0; n < recordLsns.size(); ++n) {
    const std::size_t at = n * kRaw;
    const std::int32_t lsn = header_lsn(bin, at);
    if (lsn < 0) continue;
    std::size_t data = 16;
    if (bin[at + 15] == 2) {
      if ((static_cast<std::uint8_t>(bin[at + 18]) & 0x20) != 0) continue;  // Form 2
      data = 24;
    }
    const std::size_t block = static_cast<std::size_t>(recordLsns[n]) * 2048;
    if (disc.size() < block + 2048) disc.resize(block + 2048, '\0');
    disc.replace(block, 2048, bin, at + data, 2048);
  }
  return disc;
}

struct Case {
  const char* name;
  std::string (*script)(const std::string&);
  std::int32_t session1LeadOut;                         // LSN
  std::vector<std::pair<const char*, const char*>> two;  // session 2's files and sources
};

const Case kCases[] = {
    {"data", data_disc, 316,  // track 1 padded to its least length
     {{"B.DAT", "b.bin"}, {"SUB/C.DAT", "c.bin"}, {"D.DAT", "d.bin"}}},
    {"enhanced", enhanced_disc, 0, {{"B.DAT", "b.bin"}, {"SUB/C.DAT", "c.bin"}}},
};

struct Built {
  Workspace ws;
  testutil::RunResult run;
  explicit Built(const Case& c, const std::string& addressing, const std::string& name)
      : ws(std::string("absolute-") + c.name + name) {
    for (const Source& s : kSources) ws.put(s.name, source(s.name));
    ws.put("disc.scr", c.script(addressing));
    run = ws.kwb({"disc.scr", "/s", "/x"});
  }
};

TEST(AbsoluteSessions, HeadersAgreeWithTheCueAndCcdAndSession2ReadsAtItsStart) {
  KWB_REQUIRE_TOOLS("isoinfo", "xorriso");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Built b(c, "  SessionAddressing ABSOLUTE\n", "");
    ASSERT_EQ(b.run.exitCode, 0) << b.run.out;
    const std::string bin = b.ws.get("disc.bin");
    const std::string image = b.ws.get("disc.img");
    const CueSessions cue = read_cue(b.ws.get("disc.cue"));
    const CcdSessions ccd = read_ccd(b.ws.get("disc-cd.ccd"));
    ASSERT_EQ(cue.shift.size(), 2u) << b.ws.get("disc.cue");
    ASSERT_EQ(ccd.start.size(), 2u) << b.ws.get("disc-cd.ccd");
    ASSERT_EQ(ccd.leadOut.size(), 2u);

    // Session 2 lies 11,400 sectors behind session 1's lead-out; the file holds none of it.
    EXPECT_EQ(cue.shift[0], 0);
    EXPECT_EQ(cue.shift[1], kSession2Gap);
    EXPECT_EQ(ccd.start[1], ccd.leadOut[0] + kSession2Gap);
    EXPECT_EQ(cue.fileStart[1] + cue.shift[1], ccd.start[1]);
    if (c.session1LeadOut != 0) {
      EXPECT_EQ(ccd.leadOut[0], c.session1LeadOut);
    }

    // Every record of the file at the place of both descriptions: the cue's records count on
    // through the file, the .ccd's continue each session from its first address, as
    // DiscImageCreator lays out the .img.
    const auto records = static_cast<std::int32_t>(bin.size() / kRaw);
    ASSERT_EQ(records, ccd.leadOut[0] + (ccd.leadOut[1] - ccd.start[1]));
    std::vector<std::int32_t> lsns;
    int wrong = 0;
    int data = 0;
    for (std::int32_t n = 0; n < records; ++n) {
      const int s = n >= cue.fileStart[1] ? 1 : 0;
      const std::int32_t byCue = n + cue.shift[s];
      const std::int32_t byCcd = s == 0 ? n : ccd.start[1] + (n - ccd.leadOut[0]);
      EXPECT_EQ(byCue, byCcd) << n;
      lsns.push_back(byCue);
      const std::int32_t header = header_lsn(bin, static_cast<std::size_t>(n) * kRaw);
      if (header == -1000000) continue;  // CD-DA
      ++data;
      if (header != byCue && ++wrong <= 5) ADD_FAILURE() << "record " << n << " reads " << header;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(data, 300);

    // The disc image: both pregaps, the program areas and session 1's lead-out sectors, each
    // header one behind the last within a session; session 2's pregap in front of its start.
    std::size_t at = 0;
    std::int32_t expected = -150;
    int session = 0;
    wrong = 0;
    while (at < image.size()) {
      const std::int32_t lsn = header_lsn(image, at);
      if (lsn == -1000000) {
        at += kCddaRecord;
        ++expected;
        continue;
      }
      if (lsn != expected && session == 0 && lsn == ccd.start[1] - 150) {
        session = 1;
        expected = lsn;
      }
      if (lsn != expected && ++wrong <= 5) ADD_FAILURE() << "image byte " << at << " reads " << lsn;
      at += kRaw;
      ++expected;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(session, 1);
    EXPECT_EQ(expected, ccd.leadOut[1]);

    // The CloneCD subcode says the same absolute time (Q bytes 7 to 9) for session 2.
    const std::string sub = b.ws.get("disc-cd.sub");
    ASSERT_EQ(sub.size(), bin.size() / kRaw * 96);
    const std::size_t q = static_cast<std::size_t>(cue.fileStart[1]) * 96 + 12;
    EXPECT_EQ((bcd(sub[q + 7]) * 60 + bcd(sub[q + 8])) * 75 + bcd(sub[q + 9]), ccd.start[1] + 150);

    // Session 2's volume, read where it begins on the disc: its own files, equal to their
    // sources; its volume space counts from LSN 0 of the disc up to its lead-out.
    b.ws.put("disc.iso2048", disc_blocks(bin, lsns));
    const std::string start = std::to_string(ccd.start[1]);
    const auto l = run_tool("isoinfo", {"-i", "disc.iso2048", "-T", start, "-f"}, b.ws.dir);
    ASSERT_EQ(l.exitCode, 0) << l.err;
    std::set<std::string> listed;
    for (const std::string& line : lines(l.out)) listed.insert(line);
    std::set<std::string> expectedNames{"/SUB"};
    for (const auto& [path, src] : c.two) expectedNames.insert("/" + std::string(path) + ";1");
    EXPECT_EQ(listed, expectedNames) << l.out;
    const auto d = run_tool("isoinfo", {"-i", "disc.iso2048", "-T", start, "-d"}, b.ws.dir);
    EXPECT_TRUE(contains(d.out, "Volume id: TWO\n")) << d.out;
    EXPECT_TRUE(contains(d.out, "Volume size is: " + std::to_string(ccd.leadOut[1]) + "\n"))
        << d.out;

    const auto x = run_tool("xorriso", {"-osirrox", "on", "-load", "sbsector", start, "-indev",
                                        "disc.iso2048", "-extract", "/", "two"},
                            b.ws.dir);
    ASSERT_EQ(x.exitCode, 0) << x.err;
    for (const auto& [path, src] : c.two) {
      EXPECT_TRUE(same_bytes(b.ws.get(std::string("two/") + path), source(src))) << path;
    }
    // Session 1 is where it always was.
    const auto one = run_tool("isoinfo", {"-i", "disc.iso2048", "-d"}, b.ws.dir);
    EXPECT_TRUE(contains(one.out, "Volume id: ONE\n")) << one.out;

    // The RTI file tells the last session at its absolute addresses.
    const std::string rti = b.ws.get("disc.rti");
    const std::int32_t end = ccd.leadOut[1] + 150;
    char leadOut[32];
    std::snprintf(leadOut, sizeof leadOut, "LeadOut %02d:%02d:%02d\r\n", end / 4500,
                  end / 75 % 60, end % 75);
    EXPECT_TRUE(contains(rti, leadOut)) << rti;
  }
}

// RELATIVE, given or not, changes no byte of any output.
TEST(AbsoluteSessions, RelativeIsTheDefaultAndChangesNothing) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Built plain(c, "", "-plain");
    const Built relative(c, "  SessionAddressing RELATIVE\n", "-relative");
    ASSERT_EQ(plain.run.exitCode, 0) << plain.run.out;
    ASSERT_EQ(relative.run.exitCode, 0) << relative.run.out;
    EXPECT_EQ(plain.run.out, relative.run.out);
    for (const char* name : {"disc.rti", "disc.cue", "disc-cd.ccd", "disc-cd.sub"}) {
      EXPECT_TRUE(same_bytes(plain.ws.get(name), relative.ws.get(name))) << name;
    }
    // The images differ only where the root directory's recording date (the time of the
    // parse) stands: in each session's primary volume descriptor and in its directories (the
    // root's own records, and the ".." record of every subdirectory).
    const std::string a = plain.ws.get("disc.img");
    const std::string b = relative.ws.get("disc.img");
    ASSERT_EQ(a.size(), b.size());
    const WalkResult walk = walk_image(a);
    ASSERT_TRUE(walk.errors.empty()) << walk.errors.front();
    ASSERT_EQ(walk.sessions, 2);
    for (const Record& r : walk.records) {
      if (a.compare(r.offset, r.size, b, r.offset, r.size) == 0) continue;
      const auto records = walk.session_records(r.session);
      const std::string pvd = payload(a, *records[16]);
      // The directories' first sectors, from the L path table (one sector each here).
      std::set<std::int32_t> directories;
      const std::string table = payload(a, *records[le32(pvd, 140)]);
      for (std::size_t at = 0; at + 8 <= le32(pvd, 132) && table[at] != 0;) {
        const std::size_t nameLength = static_cast<std::uint8_t>(table[at]);
        directories.insert(static_cast<std::int32_t>(le32(table, at + 2)));
        at += 8 + nameLength + (nameLength % 2);
      }
      EXPECT_TRUE(r.lsn == 16 || directories.count(r.lsn) == 1)
          << "session " << r.session << " LSN " << r.lsn;
    }
    // Session 2 counts from 00:02:00 again.
    const std::string cue = plain.ws.get("disc.cue");
    EXPECT_FALSE(contains(cue, "REM LEAD-IN")) << cue;
  }
}

}  // namespace
}  // namespace kwbtest
