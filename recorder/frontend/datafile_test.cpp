/*
 * Tests the mode tables, the search for the image file and the reading of ImageFile, the last two
 * against real files in scratch directories. The tables are compared for all three kinds, the
 * search through small files written for each case, and the reader through files with a known
 * record at the place where reading must start. Messages are caught by a Capture and compared as
 * whole texts, so that the file name and the reason are both fixed.
 */
#include "frontend/datafile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/capture.h"
#include "testing/testutil.h"

namespace zelk {
namespace {

TEST(DataModes, SectorSizesAndTransferForms) {
  struct Case {
    // Held as int so that a failed check prints the mode as a number, not as a character.
    int mode;
    int dskSize, dscSize;
    int dskForm, dscForm;
  } cases[] = {
      {0, 2450, 2450, 0xB0, 0x90}, {2, 2352, 2450, 0x07, 0x97}, {3, 2352, 2450, 0x05, 0x95},
      {4, 2352, 2450, 0x07, 0x97}, {5, 2352, 2450, 0x07, 0x97}, {1, -1, -1, -1, -1},
      {6, -1, -1, -1, -1},         {0xFF, -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    const auto mode = static_cast<std::uint8_t>(c.mode);
    EXPECT_EQ(sector_size_for_mode(kKindDsk, mode), c.dskSize) << c.mode;
    EXPECT_EQ(sector_size_for_mode(kKindDsc, mode), c.dscSize) << c.mode;
    EXPECT_EQ(sector_size_for_mode(kKindEmu, mode), c.dscSize) << c.mode;
    EXPECT_EQ(transfer_form_for_mode(kKindDsk, mode), c.dskForm) << c.mode;
    EXPECT_EQ(transfer_form_for_mode(kKindDsc, mode), c.dscForm) << c.mode;
    EXPECT_EQ(transfer_form_for_mode(kKindEmu, mode), c.dscForm) << c.mode;
  }
  zelktest::Capture err;
  report_unknown_mode(err.get(), 6);
  EXPECT_EQ(err.text(), "Unknown data mode [06]\n");
}

TEST(DataFile, SearchOrderAndLengthCheck) {
  const std::string dir = testutil::scratch_dir("datafile-find");
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::size_t>> files;
    FindResult result;
    DataFileKind kind;
  } cases[] = {
      {"dsk of any length", {{"dsk", 7}}, kFound, kKindDsk},
      {"empty dsk", {{"dsk", 0}}, kFound, kKindDsk},
      {"dsk before a bad dsc", {{"dsk", 1}, {"dsc", 2451}}, kFound, kKindDsk},
      {"dsc of 2450", {{"dsc", 2450}}, kFound, kKindDsc},
      {"dsc of 2451", {{"dsc", 2451}}, kBadLength, kKindDsk},
      {"bad dsc before a good emu", {{"dsc", 2451}, {"emu", 4900}}, kBadLength, kKindDsk},
      {"emu of 4900", {{"emu", 4900}}, kFound, kKindEmu},
      {"emu of 4901", {{"emu", 4901}}, kBadLength, kKindDsk},
      {"nothing", {}, kNoDataFile, kKindDsk},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A prefix of its own for each case keeps the files of one case out of the search of the next.
    const std::string prefix = dir + "/disc" + std::to_string(n++);
    for (const auto& [ext, size] : c.files) {
      testutil::write_file(prefix + "." + ext, std::string(size, 'x'));
    }
    // Preset to kKindDsk, which the failing cases expect back: the search must leave `kind` alone
    // unless it finds a file.
    DataFileKind kind = kKindDsk;
    EXPECT_EQ(find_data_file(prefix, kind), c.result) << c.what;
    EXPECT_EQ(kind, c.kind) << c.what;
  }
  EXPECT_EQ(data_file_name("a/b", kKindDsk), "a/b.dsk");
  EXPECT_EQ(data_file_name("a/b", kKindDsc), "a/b.dsc");
  EXPECT_EQ(data_file_name("a/b", kKindEmu), "a/b.emu");
  EXPECT_EQ(toc_file_name("a/b"), "a/b.toc");
}

TEST(ImageFile, KindsOneAndTwoSkipTheLeadingSectors) {
  const std::string dir = testutil::scratch_dir("datafile-image");
  // The skipped part is filled with S, so a start even one byte early would read SRECORD instead
  // of RECORD0.
  std::string content(static_cast<std::size_t>(kSkippedBytes), 'S');
  content += "RECORD0";
  testutil::write_file(dir + "/d.dsc", content);
  testutil::write_file(dir + "/d.dsk", "RECORD0");

  // The same .dsc file is opened as kinds 1 and 2: the kind passed in, not the extension, decides
  // the skip.
  for (auto [name, kind] : {std::pair<const char*, DataFileKind>{"/d.dsc", kKindDsc},
                            {"/d.dsc", kKindEmu},
                            {"/d.dsk", kKindDsk}}) {
    zelktest::Capture err;
    ImageFile image;
    ASSERT_EQ(image.open(dir + name, kind, err.get()), 0);
    std::uint8_t buf[7];
    ASSERT_EQ(image.read(buf, 7, err.get()), 0);
    EXPECT_EQ(std::string(buf, buf + 7), "RECORD0");
    EXPECT_EQ(image.read(buf, 1, err.get()), -1);
    EXPECT_EQ(err.text(), dir + name + ": Unexpected end of file\n");
  }
}

TEST(ImageFile, ErrorsNameTheFile) {
  const std::string dir = testutil::scratch_dir("datafile-errors");
  zelktest::Capture err;
  ImageFile image;
  EXPECT_EQ(image.open(dir + "/none.dsk", kKindDsk, err.get()), -1);
  EXPECT_EQ(err.text(), dir + "/none.dsk: No such file or directory\n");

  // Only a regular file opens: a directory or a FIFO is refused at once, never read.
  zelktest::Capture dirErr;
  ImageFile asDir;
  EXPECT_EQ(asDir.open(dir, kKindDsk, dirErr.get()), -1);
  EXPECT_EQ(dirErr.text(), dir + ": Is a directory\n");
  // The FIFO has no writer, so a plain blocking open for reading would hang the test here.
  ASSERT_EQ(::mkfifo((dir + "/fifo.dsk").c_str(), 0600), 0);
  zelktest::Capture fifoErr;
  ImageFile asFifo;
  EXPECT_EQ(asFifo.open(dir + "/fifo.dsk", kKindDsk, fifoErr.get()), -1);
  EXPECT_EQ(fifoErr.text(), dir + "/fifo.dsk: Not a regular file\n");
  std::uint8_t buf[4];
  // The refused open leaves no stream, so the read fails with -1 and does not touch `buf`.
  EXPECT_EQ(asFifo.read(buf, 4, fifoErr.get()), -1);

  testutil::write_file(dir + "/five.dsk", "12345");
  ImageFile five;
  ASSERT_EQ(five.open(dir + "/five.dsk", kKindDsk, err.get()), 0);
  EXPECT_EQ(five.size(), 5);
}

}  // namespace
}  // namespace zelk
