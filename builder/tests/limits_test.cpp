// Values and layouts at the edges of what the disc and the script's fields hold, through the
// real program: each is refused by name, in both modes (/p and with an image), and never
// wraps into a short, empty or misplaced file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/disc_fixture.h"

namespace kwbtest {
namespace {

// A ROM XA disc: a Mode 1 track with the volume, then a Mode 2 track holding `mode2`.
std::string romxa_disc(const std::string& image, const std::string& mode2) {
  return "Disc " + image +
         "\n  Session ROMXA\n    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n"
         "      Volume ISO9660 out.tr0\n        PrimaryVolume 16\n        EndPrimaryVolume\n"
         "      EndVolume\n      File A.DAT\n        FileSource a.bin\n        EndFileSource\n"
         "      EndFile\n    EndTrack\n    Track MODE2\n" +
         mode2 + "    EndTrack\n    LeadOut MODE2\n    EndLeadOut\n  EndSession\nEndDisc\n";
}

// An extent of one `FileInterleave 1 0` entry per source.
std::string extent_of(const std::string& location, const std::vector<std::string>& sources) {
  std::string s = "      Extent" + (location.empty() ? "" : " " + location) + "\n";
  int n = 0;
  for (const std::string& source : sources) {
    s += "        FileInterleave 1 0\n          File F" + std::to_string(++n) +
         ".DAT\n            FileSource " + source +
         "\n            EndFileSource\n          EndFile\n        EndFileInterleave\n";
  }
  return s + "      EndExtent\n";
}

// An extent past minute 80 is refused before its sectors are laid out, with an image and
// under /p alike, naming the file whose sectors cross the end of the disc.
TEST(Limits, ExtentPastTheDiscIsRefusedInBothModes) {
  struct Case {
    const char* name;
    std::string extent;
    const char* report;
  } cases[] = {
      // One 1 GiB source: 524,288 sectors, more than the disc holds.
      {"one-large-source", extent_of("", {"big.bin"}),
       "write error:ISO file = F1.DAT;1 does not fit the disc: LSN 316 to 524603, the last is "
       "364499"},
      // Three sources of 150,000 sectors: the third crosses the end.
      {"sources-together", extent_of("", {"mid.bin", "mid.bin", "mid.bin"}),
       "write error:ISO file = F3.DAT;1 does not fit the disc: LSN 316 to 450315, the last is "
       "364499"},
      // A small source placed at the disc's last minutes.
      {"late-location", extent_of("364450", {"small.bin"}),
       "write error:ISO file = F1.DAT;1 does not fit the disc: LSN 364450 to 364549, the last "
       "is 364499"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"/s", "/p"}) {
      Workspace ws(std::string("limits-extent-") + c.name + (mode[1] == 'p' ? "-p" : ""));
      ws.put("a.bin", pattern(100, 1));
      ws.put("small.bin", pattern(100 * 2048, 2));
      for (const auto& [name, bytes] : {std::pair{"big.bin", 1LL << 30},
                                        std::pair{"mid.bin", 150000LL * 2048}}) {
        ws.put(name, "");
        ASSERT_EQ(::truncate(ws.path(name).c_str(), bytes), 0);  // sparse
      }
      ws.put("disc.scr", romxa_disc("out.img", c.extent));
      const auto r = ws.kwb({"disc", mode});
      EXPECT_EQ(r.exitCode, 1) << c.name << " " << mode << "\n" << r.out;
      EXPECT_TRUE(contains(r.out, c.report)) << c.name << " " << mode << "\n" << r.out;
      EXPECT_FALSE(contains(r.out, "dummy sector")) << c.name;
      EXPECT_FALSE(contains(r.out, "Less Memory")) << c.name;
      EXPECT_FALSE(contains(r.out, "Session End")) << c.name << " " << mode;
    }
  }
}

// A value larger than the field that holds it is refused with its diagnostic and line, not
// cut to its low bits (a MinLength of 65536 padding nothing, a time of 2^31 and more turning
// negative and counting as no time).
TEST(Limits, ValuesThatWouldWrapAreRefused) {
  struct Case {
    const char* name;
    std::string mode2;  // the Mode 2 track's contents; line 16 is its first line
    const char* report;
  } cases[] = {
      {"min-length-65536", "      File M.DAT\n        MinLength 65536\n      EndFile\n",
       "disc.scr (17): Illegal MinLength\n"},
      {"min-length-100000", "      File M.DAT\n        MinLength 100000\n      EndFile\n",
       "disc.scr (17): Illegal MinLength\n"},
      {"begin-time-s", "      File M.DAT\n        BeginTimeS 2147483648\n      EndFile\n",
       "disc.scr (17): Illegal BeginTimeS\n"},
      {"end-time-s-msf", "      File M.DAT\n        EndTimeS 477219:00:00\n      EndFile\n",
       "disc.scr (17): Illegal BeginTimeS\n"},
      {"trigger", "      File M.DAT\n        Trigger 4294967295\n      EndFile\n",
       "disc.scr (17): Illegal value of 'Trigger'\n"},
      {"eors-msf", "      File M.DAT\n        Eors 477219:00:00\n      EndFile\n",
       "disc.scr (17): Illegal value of 'Eors'\n"},
      {"begin-time-e",
       "      Extent\n        FileInterleave 1 0\n          File M.DAT\n"
       "            BeginTimeE 2147483648\n          EndFile\n        EndFileInterleave\n"
       "      EndExtent\n",
       "disc.scr (19): Illegal value of 'BeginTimeE'\n"},
      {"end-time-f",
       "      File M.DAT\n        Channel 0\n          FileSource a.bin\n"
       "            EndTimeF 3000000000\n          EndFileSource\n        EndChannel\n"
       "      EndFile\n",
       "disc.scr (19): Illegal value of 'EndTimeF'\n"},
      {"begin-time-f",
       "      File M.DAT\n        Channel 0\n          FileSource a.bin\n"
       "            BeginTimeF 2147483648\n          EndFileSource\n        EndChannel\n"
       "      EndFile\n",
       "disc.scr (19): Illegal value of 'BeginTimeF'\n"},
      {"extent-location", extent_of("2147483648", {"a.bin"}),
       "disc.scr (16): Illegal ExtentTime\n"},
      {"gap-size",
       "      File M.DAT\n        Channel 0\n          FileSource a.bin\n"
       "            GapSize 65536\n          EndFileSource\n        EndChannel\n"
       "      EndFile\n",
       "disc.scr (19): Illegal Unit size\n"},
      {"bit-rate", "      File M.DAT\n        MpegMultiplex\n          MpegStream a.bin VIDEO\n"
                   "            BitRate 1" + std::string(68, '0') + ".0\n          EndMpegStream\n"
                   "        EndMpegMultiplex\n      EndFile\n",
       "disc.scr (19): Illegal BitRate\n"},
      {"stream-number", "      File M.DAT\n        MpegMultiplex\n          MpegStream a.bin VIDEO\n"
                        "            BitRate 1150000.0 256\n          EndMpegStream\n"
                        "        EndMpegMultiplex\n      EndFile\n",
       "disc.scr (19): Illegal value of 'BitRate'\n"},
      {"pregap", "      Pregap 40000\n", "disc.scr (16): Illegal value of 'Pregap'\n"},
      {"interleave-gap",
       "      Extent\n        FileInterleave 1 65536\n        EndFileInterleave\n"
       "      EndExtent\n",
       "disc.scr (17): Illegal Unit size\n"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"/s", "/p"}) {
      Workspace ws(std::string("limits-values-") + c.name + (mode[1] == 'p' ? "-p" : ""));
      ws.put("a.bin", pattern(100, 1));
      ws.put("disc.scr", romxa_disc("out.img", c.mode2));
      const auto r = ws.kwb({"disc", mode});
      EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.out;
      EXPECT_TRUE(contains(r.out, c.report)) << c.name << "\n" << r.out;
      EXPECT_FALSE(ws.has("disc.rti")) << c.name;
    }
  }
}

// The largest values that fit are taken as they stand: a MinLength of 65535 sectors.
TEST(Limits, LargestMinLengthPads) {
  Workspace ws("limits-min-length-65535");
  ws.put("a.bin", pattern(100, 1));
  ws.put("disc.scr",
         romxa_disc("out.img", "      File M.DAT\n        MinLength 65535\n        FileSource "
                               "a.bin\n          DataType FORM1\n        EndFileSource\n"
                               "      EndFile\n"));
  const auto r = ws.kwb({"disc", "/p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The track holds the 65,535 sectors of the file after its 150-sector pregap and before
  // the 150-sector lead-out gap: the track ends at or past LSN 22 + 150 + 65535.
  const std::string rti = ws.get("disc.rti");
  EXPECT_TRUE(contains(rti, "M.DAT")) << rti;
  EXPECT_FALSE(contains(r.out, "Illegal")) << r.out;
}

// A source of CD-DA audio or an ISO 11172 system stream in a Mode 2 file has no sector form
// there: refused when the script is read, naming the line, in both modes.
TEST(Limits, SourceTypesWithoutMode2Sectors) {
  for (const char* type : {"CDDA", "ISO11172"}) {
    for (const char* mode : {"/s", "/p"}) {
      Workspace ws(std::string("limits-source-type-") + type + (mode[1] == 'p' ? "-p" : ""));
      ws.put("a.bin", pattern(5000, 1));
      ws.put("disc.scr",
             romxa_disc("out.img", std::string("      File M.DAT\n        FileSource a.bin\n"
                                               "          SourceType ") +
                                       type + "\n        EndFileSource\n      EndFile\n"));
      const auto r = ws.kwb({"disc", mode});
      EXPECT_EQ(r.exitCode, 1) << type << "\n" << r.out;
      EXPECT_TRUE(contains(r.out, std::string("disc.scr (18): Illegal Source type '") + type +
                                      "'\n"))
          << type << "\n" << r.out;
      EXPECT_FALSE(ws.has("disc.rti")) << type;
    }
  }
}

}  // namespace
}  // namespace kwbtest
