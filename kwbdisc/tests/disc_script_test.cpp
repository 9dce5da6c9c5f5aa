// A host folder into a disc: kwbpre32's `Import` of a folder of a thousand files (with
// subdirectories, long and colliding names) read back by isoinfo, and the script that
// `kwbdisc script` writes of the same folder, which builds the same image.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/oracle_tools.h"
#include "testing/testutil.h"

namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> kEpoch{{"SOURCE_DATE_EPOCH", "1700000000"}};

testutil::RunResult run(const std::string& program, const std::vector<std::string>& args,
                        const std::string& cwd,
                        const std::map<std::string, std::string>& env = {}) {
  const std::string path =
      program.find('/') == std::string::npos ? testutil::find_command(program) : program;
  return testutil::run_program(path, args, cwd, env);
}

// The folder: 1,000 files f000.dat to f999.dat, a few with long and colliding names, and
// subdirectories (one with a long name, one nested).
// With `blanks` false the names hold no blank (a script can name every file).
std::string make_folder(const std::string& name, bool blanks = true) {
  const std::string gap = blanks ? " " : "-";
  const std::string dir = testutil::scratch_dir(name);
  const std::string src = dir + "/src";
  fs::create_directories(src + "/Sub" + gap + "Folder" + gap + "Long/inner");
  fs::create_directories(src + "/docs");
  for (int i = 0; i < 990; ++i) {
    char file[16];
    std::snprintf(file, sizeof file, "f%03d.dat", i);
    testutil::write_file(src + "/" + file, std::string(static_cast<std::size_t>(i % 7) * 300 + 1,
                                                       static_cast<char>('a' + i % 26)));
  }
  testutil::write_file(src + "/Annual" + gap + "Report" + gap + "2023.pdf", "report");
  testutil::write_file(src + "/Annual" + gap + "Report" + gap + "2024.pdf", "report 2");
  testutil::write_file(src + "/annual_r.pdf", "short one");
  testutil::write_file(src + "/archive.tar.gz", "tar");
  testutil::write_file(src + "/README", "readme");
  testutil::write_file(src + "/docs/manual.txt", "manual");
  testutil::write_file(src + "/docs/MANUAL.TXT.bak", "backup");
  testutil::write_file(src + "/Sub" + gap + "Folder" + gap + "Long/inner/deep.bin", "deep");
  testutil::write_file(src + "/Sub" + gap + "Folder" + gap + "Long/notes.text", "notes");
  testutil::write_file(src + "/docs/index.htm", "index");
  fs::create_directory_symlink("..", src + "/docs/up");  // a loop: left out
  return dir;
}

const std::string kHead =
    "Disc disc.img\n  Session CDROM\n    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n"
    "      Volume ISO9660 disc.tr0\n        PrimaryVolume 00:02:16\n        EndPrimaryVolume\n"
    "      EndVolume\n";
const std::string kTail =
    "    EndTrack\n    LeadOut MODE1\n    EndLeadOut\n  EndSession\nEndDisc\n";

std::set<std::string> lines_of(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.insert(line);
  }
  return out;
}

TEST(KwbdiscScript, ImportedFolderListsTheDocumentedNames) {
  KWB_REQUIRE_TOOLS("isoinfo");
  const std::string dir = make_folder("kwbdisc_import_folder");
  testutil::write_file(dir + "/import.scr", kHead + "      Import src\n" + kTail);
  const testutil::RunResult b = run(KWBPRE32_PATH, {"import.scr", "/s", "/x"}, dir, kEpoch);
  ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
  // Each renamed file and directory is reported, in the order of the folder.
  for (const char* line : {
           "       Import file = src\\Annual Report 2023.pdf as ANNUAL_R.PDF;1\n"
           "       Import file = src\\Annual Report 2024.pdf as ANNUAL_1.PDF;1\n",
           "       Import directory = src\\Sub Folder Long as SUB_FOLD\n",
           "       Import file = src\\Sub Folder Long\\notes.text as NOTES.TEX;1\n",
           "       Import file = src\\annual_r.pdf as ANNUAL_2.PDF;1\n"
           "       Import file = src\\archive.tar.gz as ARCHIVE_.GZ;1\n",
           "       Import file = src\\docs\\MANUAL.TXT.bak as MANUAL_T.BAK;1\n",
           "       Import directory = src\\docs\\up skipped: a link to a directory\n"}) {
    EXPECT_NE(b.out.find(line), std::string::npos) << line << "\n" << b.out;
  }
  EXPECT_EQ(b.out.find("f000.dat"), std::string::npos);  // not renamed, not reported
  const testutil::RunResult f = run("isoinfo", {"-f", "-i", "disc.iso"}, dir);
  ASSERT_EQ(f.exitCode, 0) << f.err;
  const std::set<std::string> names = lines_of(f.out);
  std::set<std::string> want = {
      "/ANNUAL_R.PDF;1", "/ANNUAL_1.PDF;1", "/ANNUAL_2.PDF;1", "/ARCHIVE_.GZ;1", "/README;1",
      "/DOCS", "/DOCS/MANUAL.TXT;1", "/DOCS/MANUAL_T.BAK;1", "/DOCS/INDEX.HTM;1",
      "/SUB_FOLD", "/SUB_FOLD/NOTES.TEX;1", "/SUB_FOLD/INNER", "/SUB_FOLD/INNER/DEEP.BIN;1"};
  for (int i = 0; i < 990; ++i) {
    char file[20];
    std::snprintf(file, sizeof file, "/F%03d.DAT;1", i);
    want.insert(file);
  }
  EXPECT_EQ(names, want);
  EXPECT_EQ(names.size(), 1003u);  // a thousand files and three directories
  // The files hold their sources.
  const testutil::RunResult x =
      run("isoinfo", {"-i", "disc.iso", "-x", "/ANNUAL_1.PDF;1"}, dir);
  EXPECT_EQ(x.out, "report 2");
  const testutil::RunResult l = run("isoinfo", {"-l", "-i", "disc.iso"}, dir);
  EXPECT_NE(l.out.find("Directory listing of /SUB_FOLD/INNER/"), std::string::npos) << l.out;
}

TEST(KwbdiscScript, TheWrittenScriptBuildsTheImageOfImport) {
  const std::string dir = make_folder("kwbdisc_script_folder", false);
  fs::create_directories(dir + "/a");
  fs::create_directories(dir + "/b");
  testutil::write_file(dir + "/a/import.scr", kHead + "      Import ../src\n" + kTail);
  const testutil::RunResult i = run(KWBPRE32_PATH, {"import.scr", "/s"}, dir + "/a", kEpoch);
  ASSERT_EQ(i.exitCode, 0) << i.out << i.err;
  const testutil::RunResult s = run(KWBDISC_PATH, {"script", "-o", "b/disc.scr", "src"}, dir);
  EXPECT_EQ(s.exitCode, 0) << s.err;  // the loop is left out as Import leaves it out
  const std::string script = testutil::read_file(dir + "/b/disc.scr");
  EXPECT_NE(script.find("      ; Annual-Report-2024.pdf\n      File ANNUAL_1.PDF\n"
                        "        FileSource src\\Annual-Report-2024.pdf\n"),
            std::string::npos)
      << script;
  // The script names its sources from where kbwpre32 runs: put it beside the folder.
  fs::rename(dir + "/b/disc.scr", dir + "/disc_b.scr");
  const testutil::RunResult b = run(KWBPRE32_PATH, {"disc_b.scr", "/s"}, dir, kEpoch);
  ASSERT_EQ(b.exitCode, 0) << b.out << b.err << script;
  const std::string imported = testutil::read_file(dir + "/a/disc.img");
  const std::string written = testutil::read_file(dir + "/disc.img");
  ASSERT_EQ(imported.size(), written.size());
  EXPECT_TRUE(imported == written) << script;
  // To standard output, the same script.
  const testutil::RunResult o = run(KWBDISC_PATH, {"script", "src"}, dir);
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out, script);
}

// A name that a script cannot hold (a blank in it) is left out, named on the error stream and
// in a comment, and the exit code is 2; the names of the others are those of Import.
TEST(KwbdiscScript, NamesAScriptCannotHoldAreLeftOut) {
  const std::string dir = make_folder("kwbdisc_script_blanks");
  const testutil::RunResult s = run(KWBDISC_PATH, {"script", "src"}, dir);
  EXPECT_EQ(s.exitCode, 2);
  EXPECT_NE(s.err.find("kwbdisc: left out: src\\Annual Report 2023.pdf (no MS-DOS name"),
            std::string::npos)
      << s.err;
  EXPECT_NE(s.out.find("      ; left out: src\\Sub Folder Long (no MS-DOS name"),
            std::string::npos);
  EXPECT_NE(s.out.find("      File ANNUAL_2.PDF\n        FileSource src\\annual_r.pdf\n"),
            std::string::npos)
      << s.out;
  const testutil::RunResult missing = run(KWBDISC_PATH, {"script", "nothere"}, dir);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "kwbdisc: nothere is no folder\n");
  EXPECT_EQ(run(KWBDISC_PATH, {"script"}, dir).exitCode, 2);
}

}  // namespace
