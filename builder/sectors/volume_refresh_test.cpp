/*
 * Builds small disc images through the sector writers, patches fields inside already encoded
 * volume sectors, then runs refresh_volume_sectors and checks the result byte by byte.
 * ImageBuilder appends the sectors of each session in order while its writer collects the volume
 * runs that the pass later follows. The image has to be closed before it is read back or
 * refreshed. Validity is judged with the ref functions, and described_pass supplies a second,
 * simpler pass to compare with. The remaining tests drive the open, read and write failures and
 * check the reported text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "sectors/sector.h"
#include "sectors/sector_reference.h"
#include "sectors/sector_test_util.h"
#include "testing/testutil.h"

namespace kwb {
namespace {

using namespace testing_sectors;
using Bytes = std::vector<std::uint8_t>;

// Size of a raw record without subcode. It is 64-bit, so offsets computed from it are too; audio
// records in these images are 98 bytes longer (2450).
constexpr std::int64_t kRecord = 2352;

Bytes read_bytes(const std::string& path) {
  const std::string s = testutil::read_file(path);
  return Bytes(s.begin(), s.end());
}

// Writes a disc image session by session through the sector writers, the way the build
// sequence does, and patches fields into volume structures the way the volume patches do.
class ImageBuilder {
 public:
  // Image and subcode outputs share one file, so the 98 subcode bytes of an audio sector land
  // right after its 2352 bytes and shift every later offset.
  ImageBuilder(Console& con, const std::string& path, bool noEcc)
      : w(tables(), con), file(create_image_output(con, path)) {
    w.noEcc = noEcc ? 1 : 0;
    w.outputs.imageOut = file.get();
    w.outputs.subcodeOut = file.get();
  }

  // Both sessions use this Mode 1 pregap, even the one whose track is Mode 2. Its 150 records move
  // the session's LSN 0 by 150 * 2352 = 352800 bytes.
  void pregap() {
    for (std::int32_t frame = 0; frame < 150; ++frame) {
      EXPECT_EQ(write_pregap_sector(w, kTrackMode1, {}, frame), frame + 1);
    }
  }

  // System area, volume descriptors, path tables and directory records from LSN 0 to
  // `end` - 1; returns the image positions of the data bytes of LSN 16 and of `dirLsn`.
  void volume(std::uint8_t trackMode, std::int32_t end, std::int32_t dirLsn, std::int64_t& pvdData,
              std::int64_t& dirData) {
    w.context.trackMode = trackMode;
    // User data follow 12 sync and 4 header bytes in Mode 1; Mode 2 puts an 8-byte subheader in
    // between, hence 24.
    const std::int64_t dataOffset = trackMode == kTrackMode1 ? 16 : 24;
    std::uint8_t block[2048];
    for (std::int32_t lsn = 0; lsn < end; ++lsn) {
      // The 16 system area sectors are zero and the rest random. No real descriptors are needed,
      // since only the encoding around the data is checked.
      for (auto& b : block) b = lsn < 16 ? 0 : static_cast<std::uint8_t>(rng());
      // The position is taken before the write, while imagePosition is still the start of this
      // record. `end` must exceed both 16 and `dirLsn`, or an output keeps its old value.
      if (lsn == 16) pvdData = w.imagePosition + dataOffset;
      if (lsn == dirLsn) dirData = w.imagePosition + dataOffset;
      ASSERT_EQ(write_volume_block(w, block, XaSubheader{fileNumber, 0, kSubmodeData, 0}, lsn),
                lsn + 1);
    }
  }

  std::int32_t mode1_data(std::int32_t lsn, int count) {
    w.context.trackMode = kTrackMode1;
    BytesPayload payload(random_bytes(rng, 2048 * static_cast<std::size_t>(count)));
    SectorSource src;
    src.payload = &payload;
    for (int i = 0; i < count; ++i) lsn = write_mode1_sector(w, src, lsn);
    return lsn;
  }

  std::int32_t mode2_data(std::int32_t lsn, int count) {
    w.context.trackMode = kTrackMode2;
    // 2324 bytes per sector is the Form 2 size, so the payload also covers the Form 1 sectors,
    // which hold only 2048.
    BytesPayload payload(random_bytes(rng, 2324 * static_cast<std::size_t>(count)));
    SectorSource src;
    src.payload = &payload;
    src.sourceType = kSourceVideo;
    src.subheader = XaSubheader{fileNumber, 0, kSubmodeVideo, 0};
    for (int i = 0; i < count; ++i) {
      // Even steps give Form 1 and odd steps Form 2, so both kinds of file data follow the volume
      // structures and must survive the pass unchanged.
      lsn = (i % 2) ? write_form2_sector(w, src, lsn) : write_form1_sector(w, src, lsn);
    }
    return lsn;
  }

  std::int32_t cdda(std::int32_t lsn, int count) {
    w.context.trackMode = kTrackCdda;
    BytesPayload payload(random_bytes(rng, 2352 * static_cast<std::size_t>(count)));
    payload.subcode.assign(98, 0x40);
    SectorSource src;
    src.payload = &payload;
    for (int i = 0; i < count; ++i) {
      // Every third sector, starting with the first, is a dummy: with count 9 these are i = 0, 3
      // and 6. In an audio track they too count as 2450-byte records.
      lsn = (i % 3) ? write_cdda_sector(w, src, lsn) : write_dummy_sector(w, XaSubheader{fileNumber, 0, 0, 0}, lsn);
    }
    return lsn;
  }

  std::int32_t lead_out(std::uint8_t trackMode, std::int32_t lsn, int count) {
    w.context.trackMode = trackMode;
    for (int i = 0; i < count; ++i) lsn = write_dummy_sector(w, XaSubheader{fileNumber, 0, 0, 0}, lsn);
    return lsn;
  }

  // Writes `value` at `position` as a both-byte-order 32-bit field, then returns to the end.
  void patch(std::int64_t position, std::uint32_t value) {
    std::uint8_t field[8];
    // Little-endian copy first, big-endian copy after it: 22 becomes 16 00 00 00 00 00 00 16 in
    // hex.
    for (int i = 0; i < 4; ++i) {
      field[i] = static_cast<std::uint8_t>(value >> (8 * i));
      field[7 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    std::FILE* f = file.get();
    ASSERT_EQ(fseeko(f, static_cast<off_t>(position), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(field, 1, 8, f), 8u);
    // The writers append to this same stream, so without the seek the next sector would overwrite
    // the bytes after the patched field.
    ASSERT_EQ(fseeko(f, 0, SEEK_END), 0);
  }

  // Closing flushes the buffered sectors and patches to disk. The outputs are reset because the
  // writer would otherwise keep pointers to a closed stream; its volume runs stay for the refresh.
  void close() {
    ASSERT_EQ(file.close(), 0);
    w.outputs = SectorOutputs{};
  }

  // The fixed seed makes the image contents the same on each run.
  std::mt19937 rng{77};
  std::uint8_t fileNumber = 0;  // subheader file number of the Mode 2 sectors
  SectorWriter w;
  OutputFile file;
};

// Mode 1 has its EDC at 2064 over bytes 0 to 2063, then 8 zero bytes. Form 1 has it at 2072 over
// the 2056 bytes from the subheader on, leaving out sync and header. The last 276 bytes are
// parity, or zero when `noEcc` is set.
bool volume_record_valid(const std::uint8_t* r, std::uint8_t mode, bool noEcc) {
  if (mode == 1) {
    return le32(r + 2064) == ref::edc(r, 2064) && all_zero(r + 2068, 8) &&
           (noEcc ? all_zero(r + 2076, 276) : ref::ecc_valid(r));
  }
  return le32(r + 2072) == ref::edc(r + 16, 2056) &&
         (noEcc ? all_zero(r + 2076, 276) : ref::ecc_valid_form1(r));
}

// The pass as first described: from LSN 16 of the first session, `count` records, all
// taken as Mode 1.
void described_pass(const std::string& path, int count, bool noEcc) {
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  // (150 pregap + 16) * 2352 = 390432, which holds only for an image that starts with a pregap.
  ASSERT_EQ(std::fseek(f, 390432, SEEK_SET), 0);
  std::uint8_t r[2352];
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(std::fread(r, 1, sizeof r, f), sizeof r);
    const std::uint32_t edc = ref::edc(r, 2064);
    for (int k = 0; k < 4; ++k) r[2064 + k] = static_cast<std::uint8_t>(edc >> (8 * k));
    // The EDC and these zeros must be in place before the parity is made, because the parity
    // covers them.
    std::fill(r + 2068, r + 2076, 0);
    if (!noEcc) ref::ecc(r);
    ASSERT_EQ(std::fseek(f, -2352, SEEK_CUR), 0);
    ASSERT_EQ(std::fwrite(r, 1, sizeof r, f), sizeof r);
    // C requires a positioning call between a write and the next read on an update stream, even
    // one that moves nowhere.
    ASSERT_EQ(std::fseek(f, 0, SEEK_CUR), 0);
  }
  std::fclose(f);
}

class VolumeRefreshTest : public ::testing::Test {
 protected:
  // Set in the body because `report` is declared after `con` and is not yet constructed when `con`
  // is.
  VolumeRefreshTest() { con.out = report.get(); }
  std::string reported() {
    const Bytes b = report.bytes();
    return std::string(b.begin(), b.end());
  }
  Console con;
  Capture report;
};

TEST_F(VolumeRefreshTest, EveryPatchedStructureOfEverySessionIsValidAfterwards) {
  for (bool noEcc : {false, true}) {
    SCOPED_TRACE(noEcc ? "/n" : "with ECC");
    const std::string dir = testutil::scratch_dir("refresh_sessions");
    const std::string path = dir + "/disc.dsk";
    ImageBuilder b(con, path, noEcc);
    std::int64_t pvd1 = 0, dir1 = 0, pvd2 = 0, dir2 = 0;

    // Session 1: Mode 1 volume, a data track, an audio track (2450-byte records).
    b.pregap();
    b.volume(kTrackMode1, 22, 20, pvd1, dir1);
    const std::int64_t dataSector = b.w.imagePosition;  // LSN 22: file data
    std::int32_t lsn = b.mode1_data(22, 8);
    lsn = b.cdda(lsn, 9);
    lsn = b.lead_out(kTrackMode1, lsn, 4);
    b.patch(dir1 + 2, 22);
    b.patch(dir1 + 10, 8 * 2048);
    // The volume size leaves out the 4 lead-out sectors: 22 + 8 + 9 = 39.
    b.patch(pvd1 + 80, static_cast<std::uint32_t>(lsn - 4));
    b.patch(dataSector + 16 + 100, 0xDEADBEEF);  // a file's own bytes: not re-encoded

    // Session 2: Mode 2 Form 1 volume structures of a CD-ROM XA session.
    b.pregap();
    b.fileNumber = 1;
    b.volume(kTrackMode2, 23, 21, pvd2, dir2);
    lsn = b.mode2_data(23, 6);
    lsn = b.lead_out(kTrackMode2, lsn, 3);
    b.patch(dir2 + 2, 23);
    b.patch(dir2 + 10, 6 * 2048);
    b.patch(pvd2 + 80, static_cast<std::uint32_t>(lsn - 3));
    const std::vector<VolumeRun> runs = b.w.volumeRuns;
    b.close();

    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].offset, 150 * kRecord);
    EXPECT_EQ(runs[0].count, 22);
    EXPECT_EQ(runs[0].mode, 1);
    // Session 1 takes 22 volume, 8 data and 4 lead-out records between the two pregaps, plus 9
    // audio records of 2450 bytes: 334 * 2352 + 22050 = 807618.
    EXPECT_EQ(runs[1].offset, (150 + 22 + 8 + 4 + 150) * kRecord + 9 * 2450);
    EXPECT_EQ(runs[1].count, 23);
    EXPECT_EQ(runs[1].mode, 2);

    const Bytes before = read_bytes(path);
    // The patches left stale codes behind.
    EXPECT_FALSE(volume_record_valid(before.data() + pvd2 - 24, 2, noEcc));
    // The saved positions point at user data, so 16 (Mode 1) or 24 (Mode 2) is subtracted to reach
    // the start of the record.
    EXPECT_FALSE(volume_record_valid(before.data() + dir1 - 16, 1, noEcc));

    ASSERT_EQ(refresh_volume_sectors(b.w, path), 0);
    EXPECT_EQ(reported(), "");
    const Bytes after = read_bytes(path);
    ASSERT_EQ(after.size(), before.size());

    // Marks each byte that belongs to a volume run; whatever stays unmarked must be identical
    // before and after.
    std::vector<bool> covered(after.size(), false);
    for (const VolumeRun& run : runs) {
      for (std::int32_t k = 0; k < run.count; ++k) {
        const std::int64_t at = run.offset + k * kRecord;
        const std::uint8_t* r = after.data() + at;
        EXPECT_TRUE(volume_record_valid(r, run.mode, noEcc)) << "record at " << at;
        // Only the EDC and the parity change.
        const std::size_t codes = run.mode == 1 ? 2064 : 2072;
        EXPECT_TRUE(std::equal(r, r + codes, before.data() + at)) << "record at " << at;
        std::fill(covered.begin() + at, covered.begin() + at + kRecord, true);
      }
    }
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (!covered[i] && after[i] != before[i]) {
        ADD_FAILURE() << "byte " << i << " outside the volume structures changed";
        break;
      }
    }

    // The pass as first described re-encodes LSN 16..22 of the first session as Mode 1,
    // file data included, and leaves the second session's structures stale.
    const std::string copy = dir + "/described.dsk";
    testutil::write_file(copy, std::string(before.begin(), before.end()));
    described_pass(copy, 7, noEcc);
    const Bytes old = read_bytes(copy);
    // LSN 22 differs only because its data were patched earlier, leaving its codes stale.
    // Re-encoding an unpatched sector would give the same bytes back.
    EXPECT_FALSE(std::equal(old.begin() + dataSector, old.begin() + dataSector + kRecord,
                            before.begin() + dataSector));
    EXPECT_FALSE(volume_record_valid(old.data() + pvd2 - 24, 2, noEcc));
  }
}

TEST_F(VolumeRefreshTest, SingleSessionIsByteIdenticalToTheDescribedPass) {
  for (bool noEcc : {false, true}) {
    SCOPED_TRACE(noEcc ? "/n" : "with ECC");
    const std::string dir = testutil::scratch_dir("refresh_single");
    const std::string path = dir + "/disc.dsk";
    ImageBuilder b(con, path, noEcc);
    std::int64_t pvd = 0, dirData = 0;
    b.pregap();
    b.volume(kTrackMode1, 30, 25, pvd, dirData);
    std::int32_t lsn = b.mode1_data(30, 5);
    lsn = b.cdda(lsn, 4);
    lsn = b.lead_out(kTrackMode1, lsn, 3);
    b.patch(dirData + 2, 30);
    b.patch(dirData + 10, 5 * 2048);
    // The 8-byte field covers data bytes 2028 to 2035, so a change close to the end of the block
    // is encoded as well.
    b.patch(dirData + 2048 - 20, 12345);
    b.patch(pvd + 80, static_cast<std::uint32_t>(lsn - 3));
    b.close();

    const std::string copy = dir + "/described.dsk";
    testutil::write_file(copy, testutil::read_file(path));
    // Covers the 14 records of LSN 16 to 29, while the refresh also takes LSN 0 to 15. Those were
    // never patched, so encoding them again must not change them.
    described_pass(copy, 30 - 16, noEcc);
    ASSERT_EQ(refresh_volume_sectors(b.w, path), 0);
    EXPECT_TRUE(read_bytes(path) == read_bytes(copy));
  }
}

TEST_F(VolumeRefreshTest, MissingImageIsReported) {
  SectorWriter w(tables(), con);
  // The image is opened before the runs are visited, so this entry is never used.
  w.volumeRuns.push_back(VolumeRun{0, 1, 1});
  const std::string dir = testutil::scratch_dir("refresh_missing");
  const std::string name = dir + "/none.dsk";
  EXPECT_EQ(refresh_volume_sectors(w, name), kErrOpen);
  EXPECT_EQ(reported(), "\n------: open error:disc image file = " + name + "\n");
}

TEST_F(VolumeRefreshTest, ShortImageStopsThePassWithAReadError) {
  const std::string dir = testutil::scratch_dir("refresh_short");
  const std::string path = dir + "/disc.dsk";
  ImageBuilder b(con, path, false);
  std::int64_t pvd = 0, dirData = 0;
  // No pregap here, so LSN n starts at n * 2352.
  b.volume(kTrackMode1, 20, 18, pvd, dirData);
  b.patch(pvd + 80, 1000);
  b.patch(dirData + 2, 2000);
  b.close();
  // The image ends inside LSN 18.
  const std::string full = testutil::read_file(path);
  // Records 0 to 17 stay whole; the read of LSN 18 gets 100 bytes instead of 2352 and the pass
  // returns before writing that record.
  testutil::write_file(path, full.substr(0, 18 * 2352 + 100));
  ASSERT_EQ(refresh_volume_sectors(b.w, path), kErrRead);
  EXPECT_EQ(reported(), "\n------: read error:disc image file = " + path + "\n");
  const Bytes after = read_bytes(path);
  ASSERT_EQ(after.size(), 18u * 2352u + 100u);
  EXPECT_TRUE(volume_record_valid(after.data() + 16 * 2352, 1, false));  // done before
  const std::string tail = full.substr(18 * 2352, 100);
  EXPECT_EQ(std::string(after.begin() + 18 * 2352, after.end()), tail);  // left as it was
}

TEST_F(VolumeRefreshTest, FailedWriteEndsTheRun) {
  // On Linux this device reads as zeros and fails writes for lack of space, so the pass gets
  // through its read and fails when writing back.
  std::FILE* probe = std::fopen("/dev/full", "r+b");
  if (probe == nullptr) GTEST_SKIP() << "/dev/full is not available";
  std::fclose(probe);
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The death test matches the child's stderr, so the report must go there and not to the capture
  // file.
  con.out = stderr;
  SectorWriter w(tables(), con);
  w.volumeRuns.push_back(VolumeRun{0, 2, 1});
  EXPECT_EXIT(refresh_volume_sectors(w, "/dev/full"), ::testing::ExitedWithCode(1),
              "------: write error:disc image file = /dev/full\n");
}

}  // namespace
}  // namespace kwb
