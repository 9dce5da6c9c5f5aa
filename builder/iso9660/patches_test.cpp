/*
 * Checks that values filled in after the volume structures are written reach the right bytes, and
 * that a failed write ends the run with the right message. Most tests patch a volume held in
 * memory, whose failPatchAt picks the patch call that fails, so the order of calls inside the
 * patching functions matters here. Failures are observed either through the text captured by
 * fatal_output or through a stop routine that throws. The last test writes a real file instead, to
 * check that patching and appending can alternate.
 */
#include "iso9660/patches.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>

#include "base/run_context.h"
#include "base/stop.h"
#include "host/hostfs.h"
#include "base/bytes.h"
#include "iso9660/volume_fixtures.h"

namespace kwb {
namespace {

using fixtures::CapturedConsole;
using fixtures::TreeBuilder;
using fixtures::WrittenVolume;

// The boot record between the two volume descriptors shows that sites are recorded by descriptor
// kind: its bytes at the same offset must stay 0.
TEST(SessionSize, EveryPrimaryAndSupplementaryDescriptorGetsIt) {
  TreeBuilder b;
  auto s = b.session();
  b.descriptor(*s, kPrimaryVolume, 16);
  b.descriptor(*s, kBootRecord, 17);
  b.descriptor(*s, kSupplementaryVolume, 18);
  b.first_track(*s);
  CapturedConsole cc;
  MemoryVolumeOutput out;
  WrittenVolume v;
  fixtures::write_volume(cc.con, RunOptions{}, *s, out, v);
  ASSERT_EQ(v.patches.volumeSpaceSizePositions.size(), 2u);
  patch_session_size(cc.con, out, v.patches, 20000);
  for (std::size_t lsn : {16u, 18u}) {
    // The volume space size lies at byte 80 of a descriptor, as four little-endian bytes followed
    // by the same number big-endian at byte 84.
    const std::uint8_t* p = out.block(lsn) + 80;
    EXPECT_EQ(get_le32(p), 20000u);
    EXPECT_EQ(get_be32(p + 4), 20000u);
  }
  EXPECT_EQ(get_le32(out.block(17) + 80), 0u);
  // One call per descriptor, since both byte orders go out as a single 8-byte field.
  EXPECT_EQ(out.patchCalls, 2);
}

TEST(SessionSize, FailedWriteEndsTheRun) {
  const std::string out = fixtures::fatal_output("session_size_fail", [](Console& con) {
    MemoryVolumeOutput mem;
    std::uint8_t zero[2048] = {};
    mem.emit_block(zero, 0);
    // The write at 80 succeeds and the one at 90 fails, so the error check must cover more than
    // the first position.
    mem.failPatchAt = 1;
    VolumePatchTable table;
    table.volumeSpaceSizePositions = {80, 90};
    patch_session_size(con, mem, table, 1);
  });
  EXPECT_EQ(out, "\n------: write error:set session size to PVD(SVD)\n");
}

TEST(FilePatchSiteTable, KeysByTheFileItselfOverAnyRangeOfOrdinals) {
  File files[4];
  const std::uint32_t ordinals[] = {70000, 70002, 69990, 80000};
  for (int i = 0; i < 4; ++i) files[i].ordinal = ordinals[i];
  FilePatchSiteTable t;
  t.reserve(70000, 70002);
  // The secondary sites get 3 entries here, before the table grows. They must then move along when
  // ordinal 69990 adds 10 slots in front, or the 7 would turn up under the wrong file.
  t.set(files[0], true, 7);                                     // a secondary site first
  for (int i = 0; i < 4; ++i) t.set(files[i], false, 100 + i);  // in range, below, above
  t.set(files[3], true, 9);
  EXPECT_EQ(t.size(), 4u);
  const std::int64_t secondary[] = {7, 0, 0, 9};
  for (int i = 0; i < 4; ++i) {
    FilePatchSites sites;
    ASSERT_TRUE(t.find(files[i], sites)) << i;
    EXPECT_EQ(sites.primaryLocation, 100 + i);
    EXPECT_EQ(sites.secondaryLocation, secondary[i]) << i;
  }
  // Another File of a taken ordinal has no sites; one out of the range neither.
  FilePatchSites sites;
  File other;
  // Three different ways to miss: 70000 has a slot held by another File, 5 lies below the base,
  // and 90000 lies past the last slot.
  for (const std::uint32_t ordinal : {70000u, 5u, 90000u}) {
    other.ordinal = ordinal;
    EXPECT_FALSE(t.find(other, sites)) << ordinal;
  }
  // It takes the slot of its ordinal afresh.
  other.ordinal = 70000;
  // The earlier holder had 100 and 7. The new one must show 55 and 0, so the old secondary site
  // may not survive the change of owner.
  t.set(other, false, 55);
  ASSERT_TRUE(t.find(other, sites));
  EXPECT_EQ(sites.primaryLocation, 55);
  EXPECT_EQ(sites.secondaryLocation, 0);
  EXPECT_FALSE(t.find(files[0], sites));
  t.clear();
  EXPECT_FALSE(t.find(files[1], sites));
  EXPECT_EQ(t.size(), 0u);
}

TEST(FileLocation, FileWithoutRecordIsLeftAlone) {
  CapturedConsole cc;
  MemoryVolumeOutput mem;
  std::uint8_t zero[2048] = {};
  mem.emit_block(zero, 0);
  VolumePatchTable table;
  File f;
  EXPECT_EQ(set_file_location(cc.con, mem, table, f, 100, 200), 1);
  // Now the file is in the table, but position 0 stands for no record, so the result is the same
  // and nothing is written.
  table.files.set(f, false, 0);
  EXPECT_EQ(set_file_location(cc.con, mem, table, f, 100, 200), 1);
  EXPECT_EQ(mem.patchCalls, 0);
  EXPECT_EQ(cc.text(), "");
}

TEST(FileLocation, FailedWritesEndTheRunWithTheirDetail) {
  struct Case {
    long failAt;
    bool secondary;
    const char* detail;
  };
  // Locations go out before sizes. With one record, call 0 is the location and call 1 the size;
  // with two, calls 0 and 1 are locations and calls 2 and 3 sizes. Call 1 therefore gives a
  // different detail depending on the secondary record.
  const Case cases[] = {
      {0, false, "setting Location to Directory Records\n"},
      {1, true, "setting Location to Directory Records\n"},
      {1, false, "set File Size into Directory Records\n"},
      {3, true, "set File Size into Directory Records\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string out =
        fixtures::fatal_output("file_location_fail" + std::to_string(n++), [&](Console& con) {
          MemoryVolumeOutput mem;
          std::uint8_t zero[2048] = {};
          mem.emit_block(zero, 0);
          mem.failPatchAt = c.failAt;
          VolumePatchTable table;
          File f;
          table.files.set(f, false, 100);
          if (c.secondary) table.files.set(f, true, 300);
          set_file_location(con, mem, table, f, 1, 2);
        });
    // The detail already ends in a line break, so the output closes with two.
    EXPECT_EQ(out, std::string("\n------: write error:") + c.detail + "\n");
  }
}

// Thrown by the stop routine of the test below in place of ending the process.
struct Stopped {
  int exitCode;
};

// Both ways of patching must hand exit code 1 to the run's own stop routine, with the same message
// and with the registered temporary file already deleted.
TEST(FileLocation, FailedWritesStopThroughTheRunsStopRoutine) {
  // Each way a directory record patch can fail: one record at a time, and gathered.
  const std::function<void(Console&, VolumeOutput&, const VolumePatchTable&, const File&)>
      patchers[] = {
          [](Console& con, VolumeOutput& out, const VolumePatchTable& table, const File& f) {
            set_file_location(con, out, table, f, 1, 2);
          },
          [](Console& con, VolumeOutput& out, const VolumePatchTable& table, const File& f) {
            FileLocationPatcher patcher(con, out, table);
            patcher.set(f, 1, 2);
            patcher.flush();
          },
      };
  const std::string dir = testutil::scratch_dir("file_location_stop") + "/";
  for (std::size_t i = 0; i < std::size(patchers); ++i) {
    CapturedConsole cc;
    RunContext run;
    // The run's console writes to the captured output, so the message can be read from cc although
    // the patchers are given run.con.
    run.con.out = cc.con.out;
    RunStop& stop = run.stop;
    testutil::write_file(dir + "kwb000.tmp", "pattern");
    stop.temps.add(dir + "kwb000.tmp");
    bool tempGone = false;
    stop.stop = [&](Console&, int exitCode) {
      // Looked up inside the routine, because the point is that the file is gone by the time the
      // routine is called.
      tempGone = !testutil::file_exists(dir + "kwb000.tmp");
      // Throwing leaves the patcher at once, so no further field is written after the failure.
      throw Stopped{exitCode};
    };
    MemoryVolumeOutput mem;
    std::uint8_t zero[2048] = {};
    mem.emit_block(zero, 0);
    // The very first write fails, which is a location in both ways; that is why one expected text
    // serves for both.
    mem.failPatchAt = 0;
    VolumePatchTable table;
    File f;
    table.files.set(f, false, 100);
    int exitCode = 0;
    try {
      patchers[i](run.con, mem, table, f);
    } catch (const Stopped& s) {
      exitCode = s.exitCode;
    }
    EXPECT_EQ(exitCode, 1) << i;
    EXPECT_TRUE(tempGone) << i;
    EXPECT_EQ(cc.text(), "\n------: write error:setting Location to Directory Records\n\n") << i;
  }
}

TEST(VolumeFile, PatchesInPlaceAndAppendsBehindTheEnd) {
  const std::string dir = testutil::scratch_dir("volume_file");
  HostFile f = create_output(dir + "/VOL.TR0");
  ASSERT_TRUE(f);
  VolumeFileOutput out(f.get());
  std::uint8_t block[2048];
  std::memset(block, 'a', sizeof block);
  EXPECT_EQ(out.next_data_position(), 0);
  EXPECT_EQ(out.emit_block(block, 0), 0);
  EXPECT_EQ(out.next_data_position(), 2048);
  const std::uint8_t patch[3] = {'X', 'Y', 'Z'};
  EXPECT_EQ(out.patch(10, patch, 3), 0);
  std::memset(block, 'b', sizeof block);
  // This block must land at 2048 although the last write ended at byte 13: a patch may not leave
  // the append position behind it.
  EXPECT_EQ(out.emit_block(block, 1), 0);
  EXPECT_EQ(out.next_data_position(), 4096);
  // Closed before reading back, so that everything written has reached the file.
  ASSERT_EQ(f.close(), 0);
  const std::string got = testutil::read_file(dir + "/vol.tr0");
  std::string expected = std::string(2048, 'a') + std::string(2048, 'b');
  // Replaces three bytes by three, so the expected length stays 4096 and a patch that inserted or
  // cut bytes would show.
  expected.replace(10, 3, "XYZ");
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace kwb
