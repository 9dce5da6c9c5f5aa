// `Import`: the names it makes, and the tree it builds from a folder held in memory.
#include "script/import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/script_testing.h"

namespace kwb {
namespace {

using testing::parse_text;

// A file name is split at its last dot before either part is cut, so "archive.tar.gz" gives
// ARCHIVE_.GZ, the eighth base character being the replaced first dot. An empty extension drops
// its dot ("trailing."), while an empty base keeps it (".PRO").
TEST(ImportNames, PlainNames) {
  struct Case {
    const char* host;
    bool directory;
    const char* iso;
  };
  const Case cases[] = {
      {"readme.txt", false, "README.TXT"},
      {"README.TXT", false, "README.TXT"},
      {"Long File Name.jpeg", false, "LONG_FIL.JPE"},
      {"archive.tar.gz", false, "ARCHIVE_.GZ"},
      {"no_extension", false, "NO_EXTEN"},
      {"trailing.", false, "TRAILING"},
      {".profile", false, ".PRO"},
      {"caf\xC3\xA9-au-lait.txt", false, "CAF__AU_.TXT"},
      {"a+b=c.d-e", false, "A_B_C.D_E"},
      {"my docs", true, "MY_DOCS"},
      {"subdirectory.old", true, "SUBDIREC"},
      {"\xE2\x82\xAC", true, "_"},
      {"...", false, "__"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(import_plain_name(c.host, c.directory), c.iso) << c.host;
  }
}

// The set holds whole names, extension included. LONGNAME.TXT and LONGNA_1.TXT are both taken, so
// the next number gives LONGNA_2.TXT; SHORT has room for the suffix and keeps its full base.
TEST(ImportNames, CollisionsTakeTheFirstFreeNumber) {
  const std::set<std::string> taken = {"LONGNAME.TXT", "LONGNA_1.TXT", "DIR", "SHORT",
                                       "SHORT_1"};
  EXPECT_EQ(import_unique_name("FREE.TXT", false, taken), "FREE.TXT");
  EXPECT_EQ(import_unique_name("LONGNAME.TXT", false, taken), "LONGNA_2.TXT");
  EXPECT_EQ(import_unique_name("DIR", true, taken), "DIR_1");
  EXPECT_EQ(import_unique_name("SHORT", false, taken), "SHORT_2");
  std::set<std::string> many;
  // Each result enters the set before the next is asked for, so ten rounds give the plain name and
  // _1 to _9. The eleventh name needs a three-character suffix, which leaves five for the base:
  // ABCDE_10.
  for (int n = 0; n < 10; ++n) many.insert(import_unique_name("ABCDEFGH", true, many));
  EXPECT_EQ(many.count("ABCDEFGH"), 1u);
  EXPECT_EQ(many.count("ABCDEF_9"), 1u);
  EXPECT_EQ(import_unique_name("ABCDEFGH", true, many), "ABCDE_10");
}

const std::string kHead =
    "Disc d.img\nSession CDROM\nLeadIn MODE1\nEndLeadIn\nTrack MODE1\n"
    "Volume ISO9660 v\nPrimaryVolume 16\nEndPrimaryVolume\nEndVolume\n";
const std::string kTail = "EndTrack\nLeadOut MODE1\nEndLeadOut\nEndSession\nEndDisc\n";

// Lists only the files directly in `d`, in content order, as "ISO name=source name". Each file
// must have at least one source, because `front()` is read unchecked.
std::vector<std::string> file_names(const Directory& d) {
  std::vector<std::string> out;
  for (const ContentItem& item : d.contents) {
    if (const File* f = item.file()) {
      out.push_back(std::string(f->isoName.view()) + "=" +
                    std::string(f->sources.front()->name.view()));
    }
  }
  return out;
}

// Host names sort by byte, capitals before small letters, so "Long Name One.text" comes before
// "b.txt". The hand-written FIRST.TXT already holds its name, so the imported first.txt becomes
// FIRST_1.TXT.
TEST(Import, BuildsTheFolderInSortedOrderWithReportedRenames) {
  const auto run = parse_text(kHead + "File FIRST.TXT\nFileSource first\nEndFileSource\n"
                                      "EndFile\nImport src\n" + kTail,
                              {{"first", "1"},
                               {"src/b.txt", "b"},
                               {"src/A.TXT", "a"},
                               {"src/first.txt", "clash with the hand-written file"},
                               {"src/Long Name One.text", "1"},
                               {"src/Long Name Two.text", "2"},
                               {"src/sub/deep/x.bin", "x"},
                               {"src/sub/y", "y"}});
  ASSERT_NE(run.disc, nullptr) << run.out;
  const Directory& root = *run.disc->sessions[0]->firstTrack->root;
  EXPECT_EQ(file_names(root),
            (std::vector<std::string>{"FIRST.TXT;1=first", "A.TXT;1=src\\A.TXT",
                                      "LONG_NAM.TEX;1=src\\Long Name One.text",
                                      "LONG_N_1.TEX;1=src\\Long Name Two.text",
                                      "B.TXT;1=src\\b.txt", "FIRST_1.TXT;1=src\\first.txt"}));
  ASSERT_EQ(root.children.size(), 1u);
  const Directory& sub = *root.children[0];
  EXPECT_EQ(sub.name.view(), "SUB");
  EXPECT_EQ(file_names(sub), (std::vector<std::string>{"Y;1=src\\sub\\y"}));
  ASSERT_EQ(sub.children.size(), 1u);
  EXPECT_EQ(file_names(*sub.children[0]),
            (std::vector<std::string>{"X.BIN;1=src\\sub\\deep\\x.bin"}));
  // A change of case alone is not reported: b.txt leaves no line, while "Long Name One.text" is
  // listed although it met no clash.
  EXPECT_EQ(run.out,
            "\n"
            "       Import file = src\\Long Name One.text as LONG_NAM.TEX;1\n"
            "       Import file = src\\Long Name Two.text as LONG_N_1.TEX;1\n"
            "       Import file = src\\first.txt as FIRST_1.TXT;1\n");
  // Every file has its serial and ordinal in the order of the script.
  EXPECT_EQ(root.contents[1].file()->ordinal, 1u);
  // FIRST.TXT took ordinal 0 and serial 1, the starting values in ParseState.
  EXPECT_EQ(root.contents[1].file()->serial, 2u);
}

TEST(Import, RefusesWhatIsNoFolder) {
  const std::string script = kHead + "Directory D\nImport one\nEndDirectory\n" + kTail;
  EXPECT_EQ(parse_text(script, {{"one", "a file"}}).out,
            "t.scr (11): Cannot import folder 'one'\n");
  EXPECT_EQ(parse_text(kHead + "Import \"a b\"\n" + kTail, {}).out,
            "t.scr (10): Illegal MS-DOS filename 'a b'\n");
  // The folder exists here; what is refused is its place, directly in the session.
  EXPECT_EQ(parse_text("Disc d.img\nSession CDROM\nImport x\n", {{"x/a", "a"}}).out,
            "t.scr (3): Illegal definition in 'Track or Directory' block\n");
}

// Eight open directories plus src/one make nine, which is kMaxDirectoryDepth; src/one/two would be
// the tenth.
TEST(Import, TooDeepAFolderIsTheNestingDiagnostic) {
  std::string script = kHead;
  for (int i = 0; i < 8; ++i) script += "Directory D" + std::to_string(i) + "\n";
  script += "Import src\n";
  for (int i = 0; i < 8; ++i) script += "EndDirectory\n";
  const auto ok = parse_text(script + kTail, {{"src/one/a", "a"}});
  EXPECT_NE(ok.disc, nullptr) << ok.out;
  const auto deep = parse_text(script + kTail, {{"src/one/two/a", "a"}, {"src/x/y/b", "b"}});
  EXPECT_EQ(deep.out, "t.scr (18): Illegal nesting of Directory\n");
}

}  // namespace
}  // namespace kwb
