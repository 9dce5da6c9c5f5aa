// Golden tests of the parser: scripts in, exact console text out.
#include "script/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/diagnostics.h"
#include "script/script_testing.h"

namespace kwb {
namespace {

using testing::parse_text;

// A disc whose one track is a Mode 1 track; `body` starts in line 10 inside the track.
std::string data_disc(const std::string& body) {
  return "Disc d.img\n"
         "Session CDROM\n"
         "LeadIn MODE1\n"
         "EndLeadIn\n"
         "Track MODE1\n"
         "Volume ISO9660 v.tr0\n"
         "PrimaryVolume 00:02:16\n"
         "EndPrimaryVolume\n"
         "EndVolume\n" +
         body +
         "EndTrack\n"
         "LeadOut MODE1\n"
         "EndLeadOut\n"
         "EndSession\n"
         "EndDisc\n";
}

// A disc whose second track (`type`) holds `body`, from line 12.
std::string second_track(const std::string& sessionType, const std::string& type,
                         const std::string& body) {
  return "Disc d.img\n"
         "Session " + sessionType + "\n"
         "LeadIn MODE1\n"
         "EndLeadIn\n"
         "Track MODE1\n"
         "Volume ISO9660 v.tr0\n"
         "PrimaryVolume 00:02:16\n"
         "EndPrimaryVolume\n"
         "EndVolume\n"
         "EndTrack\n"
         "Track " + type + "\n" +
         body +
         "EndTrack\n"
         "LeadOut " + type + "\n"
         "EndLeadOut\n"
         "EndSession\n"
         "EndDisc\n";
}

// The session has to be of a type that takes Mode 2 tracks. In a CDROM session the track line
// itself would be reported, before the body is reached.
std::string mode2_disc(const std::string& body) { return second_track("ROMXA", "MODE2", body); }
// A CD-DA track is accepted in a plain CDROM session as long as a data track precedes it, and the
// Mode 1 track of second_track is that track.
std::string cdda_disc(const std::string& body) { return second_track("CDROM", "CDDA", body); }

// A session of a disc: `body` starts in line 3.
std::string disc_with(const std::string& body) {
  return "Disc d.img\nSession CDROM\n" + body + "EndSession\nEndDisc\n";
}

const std::string kLeadIn = "LeadIn MODE1\nEndLeadIn\n";
const std::string kFirstTrack =
    "Track MODE1\nVolume ISO9660 v.tr0\nPrimaryVolume 00:02:16\nEndPrimaryVolume\nEndVolume\n"
    "EndTrack\n";
const std::string kLeadOut = "LeadOut MODE1\nEndLeadOut\n";
// The start of a disc, inside its first track (five lines; nothing closes).
const std::string kInTrack = "Disc d\nSession CDROM\nLeadIn MODE1\nEndLeadIn\nTrack MODE1\n";
// A file with one source: four lines.
const std::string kFile = "File F.DAT\nFileSource f.dat\nEndFileSource\nEndFile\n";

// A disc of one `discType` session whose first track is Mode 2, with a Form 1 file that
// uses the Mode 2 commands.
std::string mode2_first_disc(const std::string& discType) {
  // The lead-in stays MODE1 although the first track is Mode 2, because a MODE2 lead-in is
  // refused. The lead-out is MODE2 to agree with the last track. FileNo, DataType and
  // CodingInformation are there so that a clean parse also shows the Mode 2 commands being
  // accepted in a first track.
  return "Disc d.img\nSession " + discType + "\n" + kLeadIn +
         "Track MODE2\nVolume ISO9660 v.tr0\nPrimaryVolume 00:02:16\nEndPrimaryVolume\n"
         "EndVolume\nFile F.DAT\nFileNo 1\nFileSource f.dat\nDataType FORM1\n"
         "CodingInformation 0\nEndFileSource\nEndFile\nEndTrack\nLeadOut MODE2\nEndLeadOut\n"
         "EndSession\nEndDisc\n";
}

// Joins n copies of s with nothing between them, so s brings its own newline when it stands for
// script lines. An n of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One row of the golden table. The members are filled in this order by the braces of each row, so
// a new member belongs at the end with a default value, or the rows have to change.
struct Case {
  // Printed when a check of the row fails. It is the only thing that tells the rows apart in the
  // test output, so it should be unique.
  const char* name;
  // The text of the main script, which appears as t.scr in the diagnostics.
  std::string script;
  // The complete console text, compared character by character, including the newline that ends
  // each diagnostic. An empty text has a second meaning: the parse must then return a disc.
  std::string out;
  // Files the script can include, as name and content. The default lets rows without includes
  // leave it out. The names are found without regard to case: a row includes INC.SCR and supplies
  // inc.scr, while the diagnostic keeps the spelling used in the script.
  std::map<std::string, std::string> files = {};
};

// Builds the whole table anew on each call. Two tests use it: one runs the rows, the other
// searches their expected texts for the messages of the catalogue. The larger scripts are put
// together first because their line numbers follow from the repeat counts.
std::vector<Case> golden_cases() {
  std::string nested;
  for (int i = 1; i <= 10; ++i) nested += "Directory D" + std::to_string(i) + "\n";
  // There are as many closings as openings, the refused tenth included. The expected text has a
  // single diagnostic, so none of these lines may add one.
  nested += repeat("EndDirectory\n", 10);
  std::string manyFiles = "Extent\n";
  // The names run from F0 to F255, all different and well under the nine characters at which a
  // name is refused. Each file gets an interleave of its own, because a second file in the same
  // interleave is a different diagnostic. The count is then the one thing wrong with this script.
  for (int i = 0; i < 256; ++i) {
    manyFiles += "FileInterleave 1 0\nFile F" + std::to_string(i) +
                 "\nFileSource f\nEndFileSource\nEndFile\nEndFileInterleave\n";
  }
  manyFiles += "EndExtent\n";
  const std::string manyTracks =
      disc_with(kLeadIn + kFirstTrack + repeat("Track MODE1\n" + kFile + "EndTrack\n", 255) +
                kLeadOut);
  const std::string extentHead = "Extent\nFileInterleave 1 0\nFile A\n";
  const std::string extentTail = "FileSource a\nEndFileSource\nEndFile\nEndFileInterleave\n";
  return {
      // Tokens and statements.
      {"valid example", data_disc(kFile), ""},
      {"twenty arguments", "EndDisc 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n",
       "t.scr (1): String length error\nt.scr (2): Disc is not defined\n"},
      {"nineteen arguments fit a statement",
       "EndDisc 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19\n",
       "t.scr (1): Illegal paramerter 1\nt.scr (2): Disc is not defined\n"},
      {"illegal character", "Disc d.img `\n",
       "t.scr (1): Illegal character\nt.scr (2): Disc is not defined\n"},
      {"broken Shift-JIS pair", "Disc d.img\nFile A\x83\n", "t.scr (2): Illegal character\n"},
      {"no command", "ControlCode 1\nhello\n42\n",
       "t.scr (1): Illegal token\nt.scr (2): Illegal token\nt.scr (3): Illegal token\n"
       "t.scr (4): Disc is not defined\n"},
      {"quoted identifier alone", data_disc("File \"A\"\nFileSource a\nEndFileSource\nEndFile\n"),
       ""},
      {"quoted identifier and a name", data_disc("File \"A\" B\n"),
       "t.scr (10): Illegal paramerter 2\n"},
      {"missing argument", data_disc("Extent\nFileInterleave 5\nEndExtent\n"),
       "t.scr (11): Illegal paramerter 2\n"},
      {"end of file with a comment", data_disc("File A\nFileSource a\nEndFileSource\nEndFile ;x\n"),
       ""},
      {"macro errors", "Define A Disc\n[A] d.img\n[B]\n[A\n",
       "t.scr (3): Macro 'B' is not defined\nt.scr (3): Illegal token\n"
       "t.scr (4): Expected CloseBracket\nt.scr (4): Illegal token\n"},
      {"keyword as macro name", "Define File x\n",
       "t.scr (1): Illegal paramerter 1\nt.scr (2): Disc is not defined\n"},
      // Includes.
      // Every file that ends without a disc reports it, included files too.
      {"third level of Include", "Include a.scr\n", "b.scr (2): Illegal nesting of Include\n"
       "b.scr (3): Disc is not defined\na.scr (2): Disc is not defined\n"
       "t.scr (2): Disc is not defined\n",
       {{"a.scr", "Include b.scr\n"}, {"b.scr", "\nInclude c.scr\n"}, {"c.scr", "\n"}}},
      {"missing include", "Include missing.scr\nDisc x\n",
       "t.scr (1): Cannot open file 'missing.scr'\n"},
      // After a diagnostic no record is made, so the Disc of line 2 does not count.
      {"include name", "Include \"a b\"\nDisc x\n",
       "t.scr (1): Illegal MS-DOS filename 'a b'\nt.scr (3): Disc is not defined\n"},
      {"definitions included before the disc", "Include defs.scr\nDisc x\n",
       "defs.scr (2): Disc is not defined\nt.scr (3): Disc is not defined\n",
       {{"defs.scr", "Define A a\n"}}},
      {"diagnostic in an included file", "Disc d.img\nInclude INC.SCR\nhello\n",
       "INC.SCR (2): Illegal token\nt.scr (3): Illegal token\n", {{"inc.scr", "\nfoo"}}},
      // Block rules.
      {"two discs", data_disc("") + "Disc b.img\nEndDisc\n",
       "t.scr (15): Disc is already defined\n"},
      {"disc inside a block", data_disc("Disc x\nEndDisc\n"),
       "t.scr (10): Disc is already defined\n"},
      {"track outside a session", "Disc d\nTrack MODE1\n",
       "t.scr (2): Illegal definition in 'Session' block\n"},
      {"file command in a track", data_disc("Pack\n"),
       "t.scr (10): Illegal definition in 'File' block\n"},
      {"catalogue number in a session", disc_with("CatalogNo 1\n"),
       "t.scr (3): Illegal definition in 'Disc' block\n"},
      {"stream command in a multiplex",
       data_disc("File M\nMpegMultiplex\nBitRate 1.0\nEndMpegMultiplex\nEndFile\n"),
       "t.scr (12): Illegal definition in 'FileSource or MpegMultiplex' block\n"},
      {"file source in a data track", data_disc("FileSource a\nEndFileSource\n"),
       "t.scr (10): Illegal definition in 'File or Channel' block\n"},
      {"EndTrack in a session", disc_with(kLeadIn + "EndTrack\n"), "t.scr (5): Expected 'Track'\n"},
      {"EndDisc with nothing open", "EndDisc\n",
       "t.scr (1): Expected 'Disc'\nt.scr (2): Disc is not defined\n"},
      {"EndFile with nothing open", "Disc d\nEndDisc\nEndFile\n",
       "t.scr (2): 'Session' block is not defined\nt.scr (3): Expected 'File'\n"},
      {"EndDirectory in a track", data_disc("EndDirectory\n"), "t.scr (10): Expected 'Directory'\n"},
      {"EndFileSource in a data track", data_disc("EndFileSource\n"),
       "t.scr (10): 'Track' block is not closed\n"},
      {"EndFileSource in a CD-DA track", cdda_disc("EndFileSource\n" + kFile),
       "t.scr (12): Expected 'FileSource'\n"},
      {"EndSession in a track", "Disc d\nSession CDROM\nLeadIn MODE1\nEndLeadIn\nTrack MODE1\n"
       "EndSession\n", "t.scr (6): 'Track' block is not closed\n"},
      {"EndVolume in a primary volume", kInTrack + "Volume ISO9660 v\nPrimaryVolume 16\nEndVolume\n",
       "t.scr (8): 'PrimaryVolume' block is not closed\n"},
      {"EndVolume in a supplementary volume",
       kInTrack + "Volume ISO9660 v\nSupplementaryVolume 16\nEndVolume\n",
       "t.scr (8): 'SupplementaryVolume' block is not closed\n"},
      {"EndVolume in a boot record", kInTrack + "Volume ISO9660 v\nBootRecord 16\nEndVolume\n",
       "t.scr (8): 'BootRecord' block is not closed\n"},
      {"EndVolume in a volume partition",
       kInTrack + "Volume ISO9660 v\nVolumePartition 16\nEndVolume\n",
       "t.scr (8): 'VolumePartition' block is not closed\n"},
      {"ten nested directories", data_disc(nested), "t.scr (19): Illegal nesting of Directory\n"},
      {"Pregap in a CD-DA track", cdda_disc("Pregap 2\n" + kFile),
       "t.scr (12): Illegal command in CDDA track\n"},
      {"Volume in a CD-DA track", cdda_disc("Volume ISO9660 v\nEndVolume\n" + kFile),
       "t.scr (12): Illegal command in CDDA track\n"},
      {"Pause in a data track", data_disc("Pause 2\n"),
       "t.scr (10): This command can be defined in CDDA track only\n"},
      {"SubSource in a data track", data_disc("File A\nFileSource a\nSubSource s\n"
       "EndFileSource\nEndFile\n"), "t.scr (12): This command can be defined in CDDA track only\n"},
      // Building the tree.
      {"second LeadIn", disc_with(kLeadIn + kLeadIn + kFirstTrack + kLeadOut),
       "t.scr (5): LeadIn is already defined\n"},
      {"second LeadOut", disc_with(kLeadIn + kFirstTrack + kLeadOut + kLeadOut),
       "t.scr (13): LeadOut is already defined\n"},
      {"data track after a CD-DA track",
       disc_with(kLeadIn + kFirstTrack + "Track CDDA\nFileSource a.da\nEndFileSource\nEndTrack\n"
                 "Track MODE1\n" + kFile + "EndTrack\n" + kLeadOut),
       "t.scr (15): CDDA Track is already defined\n"},
      {"files in the CD-DA first track",
       disc_with(kLeadIn + "Track CDDA\n" + kFile + "EndTrack\nLeadOut CDDA\nEndLeadOut\n"),
       "t.scr (6): CDDA Track cannot be defined in first track\n"},
      {"directory in a CD-DA track of an audio session",
       disc_with(kLeadIn + "Track CDDA\nFileSource a.da\nEndFileSource\nEndTrack\n"
                 "Track CDDA\nDirectory D\nEndDirectory\nEndTrack\nLeadOut CDDA\nEndLeadOut\n"),
       "t.scr (10): CDDA Track cannot be defined in first track\n"},
      {"empty CD-DA first track",
       disc_with(kLeadIn + "Track CDDA\nPause 150\nEndTrack\nLeadOut CDDA\nEndLeadOut\n"),
       "t.scr (7): 'FileSource' block is not defined\n"},
      {"track before the lead-in", disc_with(kFirstTrack + kLeadIn + kLeadOut),
       "t.scr (3): LeadIn is not defined\n"},
      {"lead-out type", disc_with(kLeadIn + kFirstTrack + "LeadOut MODE2\nEndLeadOut\n"),
       "t.scr (11): Illegal LeadOut tracktype\n"},
      {"lead-out without tracks", disc_with(kLeadIn + kLeadOut),
       "t.scr (5): Any track is not defined before LeadOut is start\n"},
      {"Mode 2 track in a CD-ROM session",
       disc_with(kLeadIn + kFirstTrack + "Track MODE2\n" + kFile + "EndTrack\n" +
                 "LeadOut MODE2\nEndLeadOut\n"),
       "t.scr (11): Illegal track type on DiscType 'CDROM'\n"},
      {"first track Mode 2 in a ROMXA session", mode2_first_disc("ROMXA"), ""},
      {"first track Mode 2 in a CDI session", mode2_first_disc("CDI"), ""},
      {"first track Mode 0", "Disc d\nSession ROMXA\nLeadIn MODE1\nEndLeadIn\nTrack MODE0\n",
       "t.scr (5): Illegal track type in First track\n"},
      {"first track Mode 2 in a SEMIXA session",
       "Disc d\nSession SEMIXA\nLeadIn MODE1\nEndLeadIn\nTrack MODE2\n",
       "t.scr (5): Illegal track type in First track\n"},
      {"first track Mode 2 in a CD-ROM session",
       "Disc d\nSession CDROM\nLeadIn MODE1\nEndLeadIn\nTrack MODE2\n",
       "t.scr (5): Illegal track type on DiscType 'CDROM'\n"
       "t.scr (5): Illegal track type in First track\n"},
      {"256 tracks", manyTracks, "t.scr (1535): Illegal track number\n"},
      {"empty session", disc_with(""),
       "t.scr (3): 'LeadIn' block is not defined\nt.scr (3): 'LeadOut' block is not defined\n"
       "t.scr (3): 'Volume' block is not defined\nt.scr (3): 'Track' block is not defined\n"},
      {"disc without session", "Disc d.img\nEndDisc\n",
       "t.scr (2): 'Session' block is not defined\n"},
      {"volume without primary descriptor",
       disc_with(kLeadIn + "Track MODE1\nVolume ISO9660 v.tr0\nBootRecord 16\nEndBootRecord\n"
                 "EndVolume\nEndTrack\n"),
       "t.scr (9): 'PrimaryVolume' block is not defined\n"},
      {"file without source", data_disc("File A\nEndFile\n"),
       "t.scr (11): 'FileSource' block is not defined\n"},
      {"extent without interleave", data_disc("Extent\nEndExtent\n"),
       "t.scr (11): 'FileInterleave' block is not defined\n"},
      {"interleave without file", data_disc("Extent\nFileInterleave 1 0\nEndFileInterleave\n"
       "EndExtent\n"), "t.scr (12): 'File' block is not defined\n"},
      {"multiplex without stream", data_disc("File M\nMpegMultiplex\nEndMpegMultiplex\nEndFile\n"),
       "t.scr (12): 'MpegStream' block is not defined\n"},
      {"SameName without supplementary volume",
       data_disc("File A\nSameName \"A\"\nFileSource a\nEndFileSource\nEndFile\n"),
       "t.scr (11): 'SupplementaryVolume' block is not defined\n"},
      {"empty data track", mode2_disc(""), "t.scr (12): 'File' block is not defined\n"},
      {"empty CD-DA track", cdda_disc(""), "t.scr (12): 'File or FileSource' block is not defined\n"},
      {"stream without bit rate",
       data_disc("File M\nMpegMultiplex\nMpegStream v.m1v VIDEO\nEndMpegStream\n"
                 "EndMpegMultiplex\nEndFile\n"),
       "t.scr (13): BitRate is not defined\n"},
      {"begin after end", data_disc("File A\nEndTimeS 20\nBeginTimeS 30\nFileSource a\n"
       "EndFileSource\nEndFile\n"), "t.scr (12): BeginTime and EndTime cannot be defined in a block\n"},
      {"end after begin", data_disc("File A\nBeginTimeS 30\nEndTimeS 20\nFileSource a\n"
       "EndFileSource\nEndFile\n"), "t.scr (12): BeginTime and EndTime cannot be defined in a block\n"},
      {"E times of an interleaved file",
       data_disc(extentHead + "BeginTimeE +\nEndTimeE 00:00:10\n" + extentTail + "EndExtent\n"),
       "t.scr (14): BeginTime and EndTime cannot be defined in a block\n"},
      {"F times of a channel source",
       data_disc("File A\nChannel 1\nFileSource a\nEndTimeF -\nBeginTimeF 5\nEndFileSource\n"
                 "EndChannel\nEndFile\n"),
       "t.scr (14): BeginTime and EndTime cannot be defined in a block\n"},
      {"file source and channel",
       data_disc("File A\nFileSource a\nEndFileSource\nChannel 1\nEndChannel\nEndFile\n"),
       "t.scr (13): Filesource type error in a ISO-file\n"},
      {"channel source and multiplex",
       data_disc("File A\nChannel 1\nFileSource a\nEndFileSource\nMpegMultiplex\n"
                 "EndMpegMultiplex\nEndChannel\nEndFile\n"),
       "t.scr (14): Filesource type error in a CHANNEL\n"},
      {"E time outside an interleave", data_disc("File A\nBeginTimeE 10\n"
       "FileSource a\nEndFileSource\nEndFile\n"),
       "t.scr (11): Definition error of BeginTimeE and EndTimeE\n"},
      {"channel commands outside a channel",
       data_disc("File A\nFileSource a\nUnitSize 2\nBeginTimeF 5\nGapSize 1\nEndFileSource\n"
                 "EndFile\n"),
       "t.scr (12): Definition error of 'UnitSize & GapSize'\n"
       "t.scr (13): Definition error of 'BeginTimeF and EndTimeF'\n"
       "t.scr (14): Definition error of 'UnitSize & GapSize'\n"},
      {"two multiplexes",
       data_disc("File A\nMpegMultiplex\nMpegStream a AUDIO\nBitRate 1.0\nEndMpegStream\n"
                 "EndMpegMultiplex\nMpegMultiplex\nEndMpegMultiplex\nEndFile\n"),
       "t.scr (16): Mpegmultiplex can be defined once in a block\n"},
      {"files and sources in a CD-DA track",
       cdda_disc(kFile + "FileSource b\nEndFileSource\n"),
       "t.scr (16): Filesource definition error in the CDDA track\n"},
      {"sources and files in a CD-DA track",
       cdda_disc("FileSource b\nEndFileSource\n" + kFile),
       "t.scr (14): Filesource definition error in the CDDA track\n"},
      {"some file numbers", mode2_disc(extentHead + extentTail +
       "FileInterleave 1 0\nFile B\nFileNo 2\n" + extentTail + "EndExtent\n"),
       "t.scr (26): All 'FileNo's are not defined\n"},
      {"first file number only", mode2_disc(extentHead + "FileNo 2\n" + extentTail +
       "FileInterleave 1 0\nFile B\n" + extentTail + "EndExtent\n"),
       "t.scr (26): All 'FileNo's are not defined\n"},
      {"equal file numbers", mode2_disc(extentHead + "FileNo 3\n" + extentTail +
       "FileInterleave 1 0\nFile B\nFileNo 3\n" + extentTail + "EndExtent\n"),
       "t.scr (27): FileNo error\n"},
      {"256 files in an extent", data_disc(manyFiles), "t.scr (1547): Too many ISOFiles\n"},
      {"two files in an interleave",
       data_disc(extentHead + "FileSource a\nEndFileSource\nEndFile\nFile B\n" + extentTail +
                 "EndExtent\n"),
       "t.scr (16): ISOFILE definition error\n"},
      {"two channels of one number",
       data_disc("File A\nChannel 1\nFileSource a\nEndFileSource\nEndChannel\nChannel 1\n"
                 "EndChannel\nEndFile\n"),
       "t.scr (15): Channel number is already defined\n"},
      // Values.
      {"MS-DOS name", "Disc \"a b\"\n",
       "t.scr (1): Illegal MS-DOS filename 'a b'\nt.scr (2): Disc is not defined\n"},
      {"ISO file name", data_disc("File abc\nFileSource a\nEndFileSource\nEndFile\n"),
       "t.scr (10): Illegal ISO filename 'abc'\n"},
      {"nine characters", data_disc("File ABCDEFGHI\nFileSource a\nEndFileSource\nEndFile\n"),
       "t.scr (10): Illegal ISO filename 'ABCDEFGHI'\n"},
      {"MS-DOS name of a file", data_disc("File A \"b c\"\nFileSource a\nEndFileSource\nEndFile\n"),
       "t.scr (10): Illegal MS-DOS filename 'b c'\n"},
      {"directory name", data_disc("Directory SUB.1\nEndDirectory\n"),
       "t.scr (10): Illegal DIRECTORY name 'SUB.1'\n"},
      {"disc type", "Disc d\nSession cdrom\n", "t.scr (2): Illegal Disc type 'cdrom'\n"},
      {"track type", "Disc d\nSession CDROM\nLeadIn MODE3\n", "t.scr (3): Illegal Track type 'MODE3'\n"},
      {"lead-in type", "Disc d\nSession CDROM\nLeadIn MODE2\n",
       "t.scr (3): Illegal track type in LeadIn area\n"},
      {"msf seconds", mode2_disc("File A\nTrigger 00:60:00\nFileSource a\nEndFileSource\nEndFile\n"),
       "t.scr (13): Illegal Offset\n"},
      {"stream type", data_disc("File A\nMpegMultiplex\nMpegStream a.mp2 FOO\nEndMpegStream\n"
       "EndMpegMultiplex\nEndFile\n"), "t.scr (12): Illegal Stream type 'FOO'\n"},
      {"volume type", kInTrack + "Volume UDF v\n",
       "t.scr (6): Illegal Volume type 'UDF'\n"},
      {"descriptor before 00:02:16", kInTrack + "Volume ISO9660 v\nPrimaryVolume 00:02:15\n", "t.scr (7): Illegal location of Primary Volume Descriptor\n"},
      {"catalogue number", "Disc d\nCatalogNo 12a\n", "t.scr (2): Illegal Catalog number\n"},
      {"session addressing", "Disc d\nSessionAddressing ABSOLUT\n",
       "t.scr (2): Illegal SessionAddressing 'ABSOLUT'\n"},
      {"switch", cdda_disc("Copy YES\n" + kFile), "t.scr (12): Illegal Switch 'YES'\n"},
      {"attributes", data_disc("File A\nAttributes SECRET\nSysReadAttributes OWNER GRUOP WORLD\n"
       "FileSource a\nEndFileSource\nEndFile\n"),
       "t.scr (11): Illegal Attribute 'SECRET'\nt.scr (12): Illegal Attribute 'GRUOP'\n"},
      {"date", data_disc("File A\nRecordingDate 1/13/1995 0:0:0:0:0\nFileSource a\n"
       "EndFileSource\nEndFile\n"), "t.scr (11): Illegal Date or Time\n"},
      {"file number", mode2_disc("File A\nFileNo 0\nFileSource a\nEndFileSource\nEndFile\n"),
       "t.scr (13): Illegal FileNo\n"},
      {"source type", data_disc("File A\nFileSource a\nSourceType FOO\nEndFileSource\nEndFile\n"),
       "t.scr (12): Illegal Source type 'FOO'\n"},
      {"data type", mode2_disc("File A\nFileSource a\nDataType FORM3\nEndFileSource\nEndFile\n"),
       "t.scr (14): Illegal Data type 'FORM3'\n"},
      {"data type of an audio stream",
       mode2_disc("File M\nMpegMultiplex\nMpegStream a AUDIO\nBitRate 1.0\nDataType FORM2\n"
                  "EndMpegStream\nEndMpegMultiplex\nEndFile\n"),
       "t.scr (16): Illegal Data type 'FORM'\n"},
      {"schedule", mode2_disc("File M\nMpegMultiplex\nSchedule FAST\nEndMpegMultiplex\nEndFile\n"),
       "t.scr (14): Illegal Schedule 'FAST'\n"},
      {"coding information",
       mode2_disc("File A\nFileSource a\nCodingInformation 256\nEndFileSource\nEndFile\n"),
       "t.scr (14): Illegal CodingInfomation\n"},
      {"identifier", kInTrack + "Volume ISO9660 v\nPrimaryVolume 16\nVolumeIdentifier \"lower\"\n", "t.scr (8): Illegal character in Identifier 'lower'\n"},
      {"Shift-JIS identifier outside a supplementary volume",
       kInTrack + "Volume ISO9660 v\nPrimaryVolume 16\nVolumeIdentifier \"\x83\x66\"\n",
       "t.scr (8): Illegal character in Identifier '\x83\x66'\n"},
      {"escape sequence", kInTrack + "Volume ISO9660 v\nSupplementaryVolume 16\nEscapeSequences EUC\n",
       "t.scr (8): Illegal Escape Sequence 'EUC'\n"},
      {"unit size", data_disc("File A\nChannel 0\nFileSource a\nUnitSize 0\nEndFileSource\nEndChannel\nEndFile\n"),
       "t.scr (13): Illegal Unit size\n"},
      {"unit size beyond 16 bits", data_disc("File A\nChannel 0\nFileSource a\nUnitSize 65536\nEndFileSource\nEndChannel\n"
       "EndFile\n"),
       "t.scr (13): Illegal Unit size\n"},
      {"channel count", cdda_disc("Channels 3\n" + kFile), "t.scr (12): Illegal Channel count\n"},
      {"BeginTimeS at 00:02:16", data_disc("File A\nBeginTimeS 00:02:16\nEndFile\n"),
       "t.scr (11): Illegal BeginTimeS\n"},
      {"extent at 00:02:16", data_disc("Extent 00:02:16\nEndExtent\n"), "t.scr (10): Illegal ExtentTime\n"},
      {"interleave unit size", data_disc("Extent\nFileInterleave 0 1\nEndFileInterleave\nEndExtent\n"),
       "t.scr (11): Illegal Unit size\n"},
      {"channel number", data_disc("File A\nChannel 256\nEndChannel\nEndFile\n"), "t.scr (11): Illegal Channel number\n"},
      {"sector rate", data_disc("File A\nSectorRate 0\nEndFile\n"), "t.scr (11): Illegal SectorRate\n"},
      {"bit rate", data_disc("File A\nFileSource a\nBitRate 0.0\nEndFileSource\nEndFile\n"), "t.scr (12): Illegal BitRate\n"},
      {"logical block size", kInTrack + "Volume ISO9660 v\nPrimaryVolume 16\nLogicalBlockSize 4096\n", "t.scr (8): Illegal Logical Block size\n"},
      {"no disc", "", "t.scr (1): Disc is not defined\n"},
      {"import of a missing folder", data_disc("Import nothere\n"),
       "t.scr (10): Cannot import folder 'nothere'\n"},
      {"Mode 2 command in a Mode 1 track", data_disc("File A\nTrigger 10\nEndFile\n"),
       "t.scr (11): This command can be used in MODE2 track only\n"},
      {"VideoCD in a Mode 1 track",
       data_disc("File A\nMpegMultiplex\nVideoCD\nEndMpegMultiplex\nEndFile\n"),
       "t.scr (12): This command can be used in MODE2 track only\n"},
      {"Mode 2 source command in a Mode 1 track", data_disc("File A\nFileSource a\nAutoEOR\nEndFileSource\nEndFile\n"),
       "t.scr (12): This command can be used in MODE2 track only\n"},
      {"min length above 16 bits", data_disc("File A\nMinLength 65536\nEndFile\n"),
       "t.scr (11): Illegal MinLength\n"},
      {"time above 31 bits", data_disc("File A\nTrigger 2147483648\nEndFile\n"),
       "t.scr (11): Illegal value of 'Trigger'\n"},
  };
}

// Runs each row as a parse of its own, so a diagnostic in one row cannot affect the next. The
// checks are EXPECT and not ASSERT, so one failing row does not hide the others.
TEST(ParserGolden, Diagnostics) {
  // The range expression is a temporary vector. The loop keeps it alive until it ends, so the
  // reference to each row stays valid.
  for (const Case& c : golden_cases()) {
    const auto run = parse_text(c.script, c.files);
    EXPECT_EQ(run.out, c.out) << c.name;
    // Holds both directions of the contract of parse_script: a disc without diagnostics, and no
    // disc as soon as one was printed. A row that prints the right text but still returns a disc
    // fails here.
    EXPECT_EQ(run.disc != nullptr, c.out.empty()) << c.name;
  }
}

// Every message of the catalogue appears in some golden case. Out of memory is reached by
// the allocation test; a 64th open block cannot be reached within 20 diagnostics and is
// checked on the block rules directly.
TEST(ParserGolden, EveryDiagnosticIsReached) {
  // The search runs over the expected texts of the table, not over fresh output. It proves
  // something about the parser only together with the Diagnostics test, which shows that those
  // texts are really printed.
  std::string all;
  for (const Case& c : golden_cases()) all += c.out;
  for (const DiagnosticMessage& m : script_diagnostic_messages()) {
    if (m.number == kDiagOutOfMemory || m.number == kDiagBlockNesting) continue;
    // The exact text of this message is checked by ScriptThatCannotBeOpened, and for an included
    // file by the row "missing include".
    if (m.number == kDiagCannotOpen) continue;  // below
    const std::string text = m.text;
    // The printed line has a value where the catalogue text has its placeholder, so the text
    // cannot be searched for as a whole. It is split at the first placeholder into the part before
    // and the part after.
    const std::size_t mark = text.find("%s");
    // The leading colon and space tie the match to the start of the message, right after the file
    // name and line. Without a placeholder mark is npos, and substr then takes the whole text.
    const std::string head = ": " + text.substr(0, mark);
    // The 2 skips the two characters of the placeholder. A text of the form "Macro '%s' is not
    // defined" gives the head ": Macro '" and a tail that starts with the closing quote. The
    // newline makes the tail match only at the end of a line.
    const std::string tail = mark == std::string::npos ? "\n" : text.substr(mark + 2) + "\n";
    bool found = false;
    // Stopping at the first hit would not do, because different messages can share a head.
    // "'Session' block is not defined" and "'Track' block is not closed" both begin with a quote
    // after the colon, and only the tail tells them apart. Each further search starts one
    // character past the last hit, so the loop comes to an end.
    for (std::size_t at = all.find(head); at != std::string::npos && !found;
         at = all.find(head, at + 1)) {
      // The expected texts end in a newline, so one is found after each hit. The line cut out
      // below starts at the colon, without file name and line number, and keeps its newline for
      // the comparison with the tail.
      const std::size_t end = all.find('\n', at);
      const std::string line = all.substr(at, end - at + 1);
      // The length is tested first for two reasons: head and tail may not overlap, and the
      // subtraction in the comparison, being unsigned, must not wrap around. For ": Macro 'B' is
      // not defined" with its newline the line has 27 characters, the head 9 and the tail 17. The
      // sum of 26 fits, and the comparison starts at position 10, just after the B.
      found = line.size() >= head.size() + tail.size() &&
              line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    }
    // Names the message that no row produces. Whoever adds a message to the catalogue meets this
    // failure until a golden row for it exists.
    EXPECT_TRUE(found) << m.number << " " << m.text;
  }
}

// Here the main script itself is missing, which the table cannot express, since its rows always
// supply the text of t.scr. The parse therefore runs directly on a file system without files.
TEST(ParserGolden, ScriptThatCannotBeOpened) {
  MemoryFileSystem none;
  testing::CapturedConsole con;
  EXPECT_EQ(parse_script("nothere.scr", con.console(), none), nullptr);
  // No script is open yet, so there is no line to name: a space and the colon follow the file name
  // directly. A missing include is reported with the line of its Include instead, as in "t.scr
  // (1): Cannot open file 'missing.scr'".
  EXPECT_EQ(con.text(), "nothere.scr : Cannot open file 'nothere.scr'\n");
}

// Checks both sides of the limit. With exactly twenty diagnostics the parse still reaches the end
// of the file, and the twentieth is the one made there. The twenty-first is still printed, but
// nothing after it.
TEST(ParserGolden, TwentyDiagnosticsFinishTheParseTheTwentyFirstEndsIt) {
  std::string twenty;
  for (int i = 1; i <= 19; ++i) twenty += "t.scr (" + std::to_string(i) + "): Illegal token\n";
  twenty += "t.scr (20): Disc is not defined\n";
  auto run = parse_text(repeat("hello\n", 19));
  EXPECT_EQ(run.out, twenty);
  EXPECT_EQ(run.disc, nullptr);

  std::string twentyOne;
  for (int i = 1; i <= 21; ++i) twentyOne += "t.scr (" + std::to_string(i) + "): Illegal token\n";
  run = parse_text(repeat("hello\n", 25));
  EXPECT_EQ(run.out, twentyOne);
  EXPECT_EQ(run.disc, nullptr);
}

TEST(ParserGolden, IncludedFilesShareTheBlocks) {
  // A block opened in an included file is closed in the including one, and the other way.
  const std::string head =
      "Disc d.img\nSession CDROM\nLeadIn MODE1\nEndLeadIn\nTrack MODE1\nVolume ISO9660 v\n";
  // VOL.SCR is read while the Volume block of t.scr is open, so its PrimaryVolume has to attach to
  // that block. In the other direction tail.scr closes the session and the disc that t.scr opened.
  // The include name is in capitals and the supplied file in small letters, so this also depends
  // on names being found without regard to case.
  auto run = parse_text(head + "Include VOL.SCR\nEndVolume\nEndTrack\nInclude tail.scr\n",
                        {{"vol.scr", "PrimaryVolume 16\nEndPrimaryVolume\n"},
                         {"tail.scr", "LeadOut MODE1\nEndLeadOut\nEndSession\nEndDisc\n"}});
  // An included file that ends before there is a disc reports that, as the row "definitions
  // included before the disc" shows. Here Disc comes before both includes, so their ends stay
  // silent.
  EXPECT_EQ(run.out, "");
  // An ASSERT, because the lines below go through the pointer and must not run without a disc.
  ASSERT_NE(run.disc, nullptr);
  // The single descriptor is the one from vol.scr. A count of zero would mean that the block
  // opened in the included file was lost on the way back to t.scr.
  EXPECT_EQ(run.disc->sessions.at(0)->volume.descriptors.size(), 1u);
  // The lead-out stands in tail.scr, so its type shows that the commands of an included file reach
  // the session opened by the including one.
  EXPECT_EQ(run.disc->sessions.at(0)->leadOutType, kTrackMode1);
}

TEST(ParserGolden, MacroDefinedOnOneLineServesTheNext) {
  // The replaced ten characters are exactly "Disc d.img", so the newline after them stays and the
  // rest of the script is unchanged. The macro Q is not used afterwards. It is there to show that
  // a quoted value with a space is accepted in a definition.
  auto run = parse_text("Define IMG out\\disc.img\nDefine Q \"x y\"\n" +
                        data_disc(kFile).replace(0, 10, "Disc [IMG]"));
  EXPECT_EQ(run.out, "");
  ASSERT_NE(run.disc, nullptr);
  // The macro's text arrives in the tree unchanged, with its single backslash; the doubled one is
  // C++ spelling.
  EXPECT_EQ(run.disc->imageFile, "out\\disc.img");
}

// `/` separates directories wherever `\` does, quoted or not; dates keep their slashes.
TEST(ParserGolden, LinuxSeparatorsInMsDosNames) {
  // One file with four sources, each spelling a path in a different way: plain, quoted, a macro
  // with a slash joined to it, and an absolute path that mixes both separators. The macro WHEN
  // holds a date with slashes, which RecordingDate has to accept after the replacement.
  std::string script =
      "Define SRC src/docs\n"
      "Define WHEN 22/12/2026\n" +
      data_disc("File A.TXT out/a.txt\n"
                "RecordingDate [WHEN] 10:00:00:00:-4\n"
                "FileSource src/docs/manual.txt\nEndFileSource\n"
                "FileSource \"src/docs/manual.txt\"\nEndFileSource\n"
                "FileSource [SRC]/x.txt\nEndFileSource\n"
                "FileSource /abs/x\\y/z.txt\nEndFileSource\n"
                "EndFile\n");
  // The Define lines come first, so the Disc line has to be searched for and is not at position 0.
  // The 11 covers "Disc d.img" and its newline. Two lines take its place, which adds an include
  // whose path is written with a slash.
  script.replace(script.find("Disc d.img\n"), 11, "Disc out/disc.img\nInclude inc/inc.scr\n");
  // The file is supplied under a name with a backslash but included with a slash. The parse
  // succeeds only if both spellings lead to the same file.
  auto run = parse_text(script, {{"inc\\inc.scr", "; nothing\n"}});
  EXPECT_EQ(run.out, "");
  ASSERT_NE(run.disc, nullptr);
  // The slash is kept as written and not turned into a backslash, so code that uses the image name
  // has to cope with either separator.
  EXPECT_EQ(run.disc->imageFile, "out/disc.img");
  // Where names are d-characters a slash is refused as before.
  run = parse_text(data_disc("Directory A/B\nEndDirectory\n"));
  EXPECT_EQ(run.out, "t.scr (10): Illegal DIRECTORY name 'A/B'\n");
}

}  // namespace
}  // namespace kwb
