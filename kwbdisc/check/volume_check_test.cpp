/*
 * Writes small Mode 1 images to a scratch directory, reads them back through open_image and
 * read_iso_volume, and tests what check_volume reports. check() covers that whole path and can
 * alter the sectors before they are written; text() flattens the problems for comparison and
 * failure messages. The tests either want no problem at all or look for a particular one.
 */
#include "check/volume_check.h"

#include <gtest/gtest.h>

#include "image/image_test_util.h"
#include "testing/testutil.h"

namespace kwbdisc {
namespace {

using testimage::IsoFileSpec;
using testimage::Sector;

// edit is a plain function pointer, so a lambda passed here cannot capture anything.
std::vector<CheckProblem> check(const std::vector<IsoFileSpec>& files, std::int32_t blocks,
                                void (*edit)(std::vector<Sector>&) = nullptr) {
  std::vector<Sector> s = testimage::mode1_sectors(testimage::make_volume(files, blocks));
  if (edit != nullptr) edit(s);
  const std::string dir = testutil::scratch_dir("kwbdisc_volume");
  testutil::write_file(dir + "/v.img", testimage::builder_image(s));
  DiscImage image;
  std::string error;
  EXPECT_EQ(open_image(dir + "/v.img", {}, image, error), kOpenOk) << error;
  IsoVolume v;
  EXPECT_EQ(read_iso_volume(image, image.sessions[0], v), 0);
  VolumeCounts counts;
  std::vector<CheckProblem> problems;
  check_volume(image, image.sessions[0], v, counts, problems);
  return problems;
}

std::string text(const std::vector<CheckProblem>& p) {
  std::string t;
  for (const CheckProblem& x : p) t += "LSN " + std::to_string(x.lsn) + " " + x.file + ": " + x.text + "\n";
  return t;
}

TEST(CheckVolume, SoundVolumesPass) {
  // An empty file given the next file's extent (as genisoimage does) overlaps nothing.
  EXPECT_EQ(text(check({{"A.TXT;1", 21, 3000}, {"EMPTY.TXT;1", 23, 0}, {"B.TXT;1", 23, 10}}, 24)), "");
  // One file under two names.
  EXPECT_EQ(text(check({{"A.TXT;1", 21, 3000}, {"LINK.TXT;1", 21, 3000}}, 24)), "");
}

// An extent outside the session is expected at LSN 20, where the directory record lies, and the
// other faults at the sectors themselves. LONG.TXT needs LSN 22 to 24, one more than the 24 blocks
// hold.
TEST(CheckVolume, FaultsAreNamedByLsnAndFile) {
  struct Case {
    const char* what;
    std::vector<IsoFileSpec> files;
    std::int32_t lsn;
    const char* file;
    const char* text;
  } cases[] = {
      {"extent past the session", {{"A.TXT;1", 21, 100}, {"FAR.TXT;1", 5000, 100}}, 20, "/FAR.TXT;1", "outside the session"},
      {"extent running past the end", {{"LONG.TXT;1", 22, 3 * 2048}}, 20, "/LONG.TXT;1", "outside the session"},
      {"overlapping extents", {{"A.TXT;1", 21, 4096}, {"B.TXT;1", 22, 100}}, 22, "/B.TXT;1", "overlaps /A.TXT;1"},
      {"file over the descriptors", {{"A.TXT;1", 17, 100}}, 17, "/A.TXT;1", "overlaps the volume descriptors"},
      {"XA Form 2 over Form 1 sectors", {{"X.XA;1", 21, 2048, true, 0x1555, 0}}, 21, "/X.XA;1", "Mode 2 data"},
  };
  for (const Case& c : cases) {
    const std::vector<CheckProblem> p = check(c.files, 24);
    bool found = false;
    // Other problems in the list do not fail the case; one must match in LSN, file and text.
    for (const CheckProblem& x : p) {
      found = found || (x.lsn == c.lsn && x.file == c.file && x.text.find(c.text) != std::string::npos);
    }
    EXPECT_TRUE(found) << c.what << ":\n" << text(p);
  }
}

TEST(CheckVolume, PathTableAgainstTheHierarchy) {
  const std::vector<CheckProblem> p = check({{"A.TXT;1", 21, 10}}, 24, [](std::vector<Sector>& s) {
    // An entry's extent starts at its byte 2. Only the L table is changed, so it disagrees with
    // both the hierarchy and the M table.
    testimage::put32le(s[18].data, 2, 23);  // the L table's root moves
  });
  EXPECT_NE(text(p).find("L path table gives LSN 23"), std::string::npos) << text(p);
  EXPECT_NE(text(p).find("M path table differs"), std::string::npos) << text(p);
}

TEST(CheckVolume, XaFileNumberAgainstTheSubheaders) {
  const std::vector<CheckProblem> p =
      check({{"F.XA;1", 21, 2 * 2048, true, 0x0D55, 2}}, 24, [](std::vector<Sector>& s) {
        // Sector 21 agrees with file number 2 and sector 22 does not, so the single problem must
        // stand at 22 and not at the start of the file.
        for (int i : {21, 22}) {
          s[static_cast<std::size_t>(i)].kind = Sector::kForm1;
          s[static_cast<std::size_t>(i)].fileNumber = i == 21 ? 2 : 1;
        }
      });
  ASSERT_EQ(p.size(), 1u) << text(p);
  EXPECT_EQ(p[0].lsn, 22);
  EXPECT_NE(p[0].text.find("file number"), std::string::npos);
}

}  // namespace
}  // namespace kwbdisc
