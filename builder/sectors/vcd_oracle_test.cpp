// Mode 2 sectors against a real producer: vcdimager writes a Video CD as raw 2352-byte
// sectors (Form 1 for its ISO 9660 and VCD structures, Form 2 for the MPEG stream). Each of
// its sectors is encoded again here from its subheader and user data at the same address,
// and all 2352 bytes must agree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "sectors/sector.h"
#include "sectors/sector_test_util.h"
#include "testing/oracle_tools.h"
#include "testing/testutil.h"

namespace kwb {
namespace {

using namespace testing_sectors;
using Bytes = std::vector<std::uint8_t>;

int from_bcd(std::uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

// Serves one sector's bytes from the image, from byte `start` on.
class ImagePayload : public SectorPayload {
 public:
  ImagePayload(const std::uint8_t* sector, std::size_t start) : from_(sector + start) {}
  std::size_t fill(std::uint8_t* dest, std::size_t count) override {
    std::memcpy(dest, from_, count);
    return count;
  }

 private:
  const std::uint8_t* from_;
};

// The source type that gives exactly the type bit of `submode`, or none.
bool source_type_of(std::uint8_t submode, SourceType& type) {
  switch (submode & (kSubmodeData | kSubmodeAudio | kSubmodeVideo)) {
    case kSubmodeData:
      type = kSourceData;
      return true;
    case kSubmodeAudio:
      type = kSourceAudio;
      return true;
    case kSubmodeVideo:
      type = kSourceVideo;
      return true;
    default:
      return false;
  }
}

class VcdOracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KWB_REQUIRE_TOOLS("ffmpeg", "vcdimager");
    const std::string ffmpeg = testutil::find_command("ffmpeg");
    const std::string vcdimager = testutil::find_command("vcdimager");
    dir = testutil::scratch_dir("vcd_oracle");
    const testutil::RunResult mpeg =
        testutil::run_program(ffmpeg,
                              {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                               "-i", "testsrc=duration=1.5:size=352x288:rate=25", "-f", "lavfi",
                               "-i", "sine=frequency=440:duration=1.5:sample_rate=44100", "-target",
                               "pal-vcd", "-shortest", "-y", "clip.mpg"},
                              dir);
    ASSERT_EQ(mpeg.exitCode, 0) << mpeg.err;
    const testutil::RunResult vcd = testutil::run_program(
        vcdimager, {"-t", "vcd2", "-c", "clip.cue", "-b", "clip.bin", "clip.mpg"}, dir);
    ASSERT_EQ(vcd.exitCode, 0) << vcd.out << vcd.err;
    const std::string bin = testutil::read_file(dir + "/clip.bin");
    image.assign(bin.begin(), bin.end());
    ASSERT_GT(image.size(), 0u);
    ASSERT_EQ(image.size() % 2352, 0u);
  }

  std::string dir;
  Bytes image;
};

TEST_F(VcdOracleTest, Mode2SectorsAgreeByteForByte) {
  Console con;
  SectorWriter w(tables(), con);
  Capture out;
  w.outputs.imageOut = out.get();
  w.context.trackMode = kTrackMode2;

  const std::size_t count = image.size() / 2352;
  int form1 = 0, form2 = 0, rebuilt = 0, zeroEdc = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* s = image.data() + i * 2352;
    ASSERT_EQ(s[15], 2) << "sector " << i << " is not Mode 2";
    const std::int32_t lsn = from_bcd(s[12]) * 4500 + from_bcd(s[13]) * 75 + from_bcd(s[14]) - 150;
    const std::uint8_t submode = s[18];
    const bool isForm2 = (submode & kSubmodeForm2) != 0;

    // Through the subheader that the data carry: every sector.
    ImagePayload withHeader(s, 16);
    SectorSource src;
    src.payload = &withHeader;
    src.subHeader = 1;
    src.sourceType = kSourceData;
    const std::int32_t next =
        isForm2 ? write_form2_sector(w, src, lsn) : write_form1_sector(w, src, lsn);
    ASSERT_EQ(next, lsn + 1) << "sector " << i;
    isForm2 ? ++form2 : ++form1;

    // Through a subheader built from the source's flags (xa_source_submode), where one type
    // bit is set.
    SourceType type;
    if (source_type_of(submode, type) && s[16] == s[20] && s[17] == s[21] && s[18] == s[22] &&
        s[19] == s[23]) {
      ImagePayload data(s, 24);
      SectorSource built;
      built.payload = &data;
      built.sourceType = type;
      built.subheader.fileNumber = s[16];
      built.subheader.channelNumber = s[17];
      built.subheader.submode = static_cast<std::uint8_t>(
          xa_source_submode(type, (submode & kSubmodeRealtime) != 0,
                            (submode & kSubmodeEof) != 0) |
          (submode & (kSubmodeTrigger | kSubmodeEor)));
      built.subheader.coding = s[19];
      ASSERT_EQ(isForm2 ? write_form2_sector(w, built, lsn) : write_form1_sector(w, built, lsn),
                lsn + 1);
      ++rebuilt;
    } else {
      // Keep the records in step: the same sector once more through its own subheader.
      ImagePayload again(s, 16);
      src.payload = &again;
      isForm2 ? write_form2_sector(w, src, lsn) : write_form1_sector(w, src, lsn);
    }
  }

  const Bytes ours = out.bytes();
  ASSERT_EQ(ours.size(), 2 * image.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* theirs = image.data() + i * 2352;
    for (int pass = 0; pass < 2; ++pass) {
      const std::uint8_t* mine = ours.data() + (2 * i + pass) * 2352;
      std::size_t compared = 2352;
      // A Form 2 sector may carry 0 in its EDC field, meaning "no EDC" (CD-ROM XA). This
      // vcdimager computes the EDC of every sector it writes; were a sector to carry 0,
      // everything but those four bytes is compared.
      if ((theirs[18] & kSubmodeForm2) && le32(theirs + 2348) == 0) {
        compared = 2348;
        if (pass == 0) ++zeroEdc;
      }
      for (std::size_t k = 0; k < compared; ++k) {
        if (mine[k] != theirs[k]) {
          FAIL() << "sector " << i << (pass == 0 ? " (own subheader)" : " (built subheader)")
                 << ", submode 0x" << std::hex << int{theirs[18]} << ": byte " << std::dec << k
                 << " is 0x" << std::hex << int{mine[k]} << ", vcdimager wrote 0x"
                 << int{theirs[k]};
        }
      }
    }
  }
  EXPECT_GT(form1, 100);
  EXPECT_GT(form2, 100);
  EXPECT_GT(rebuilt, 100);
  std::printf(
      "vcdimager sectors: %d Form 1, %d Form 2, %d with a built subheader, %d Form 2 "
      "without EDC\n",
      form1, form2, rebuilt, zeroEdc);
}

}  // namespace
}  // namespace kwb
