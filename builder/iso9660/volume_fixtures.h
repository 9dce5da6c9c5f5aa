// Test helpers (never linked into a program): the volume structures of one session written
// in the order of the build sequence, and file contents appended behind them so that the
// result is a complete ISO 9660 image that real tools can read.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "iso9660/descriptors.h"
#include "iso9660/directories.h"
#include "iso9660/memory_volume_output.h"
#include "layout/hierarchy.h"
#include "layout/hierarchy_fixtures.h"
#include "layout/locate.h"
#include "iso9660/patches.h"
#include "iso9660/volume_output.h"

namespace kwb::fixtures {

struct WrittenVolume {
  SessionLayout layout;
  VolumePatchTable patches;
  std::int32_t end = 0;  // LSN after the volume structures
};

// Analyses and locates `session`, then writes system area, descriptors, terminator, path
// tables and directory records of both volumes to `out`, as the build sequence does.
inline void write_volume(Console& con, const RunOptions& options, const Session& session,
                         VolumeOutput& out, WrittenVolume& v) {
  ASSERT_TRUE(analyse_hierarchy(con, session, v.layout));
  v.layout.progressCount = 2L * v.layout.directoryCount;
  const std::int32_t located = locate(con, v.layout, v.layout.locateStart);
  finish_progress(con, v.layout);
  SessionLayout& l = v.layout;
  std::int32_t lsn = write_system_area(con, options, out, 0, session);
  lsn = write_descriptors(con, options, out, lsn, session, l, v.patches);
  lsn = write_terminator(con, options, out, lsn);
  EXPECT_EQ(lsn, l.locateStart);
  lsn = write_path_table(con, options, l.primaryPaths, PathTableType::kL, out, lsn, true);
  lsn = write_path_table(con, options, l.primaryPaths, PathTableType::kM, out, lsn, false);
  if (l.optionalLPath) {
    lsn = write_path_table(con, options, l.primaryPaths, PathTableType::kL, out, lsn, false);
  }
  if (l.optionalMPath) {
    lsn = write_path_table(con, options, l.primaryPaths, PathTableType::kM, out, lsn, false);
  }
  lsn = write_directories(con, options, out, lsn, l, v.patches);
  if (l.supplementaryPresent) {
    lsn = write_path_table(con, options, l.secondaryPaths, PathTableType::kL, out, lsn, true);
    lsn = write_path_table(con, options, l.secondaryPaths, PathTableType::kM, out, lsn, false);
    if (l.secondaryOptionalLPath) {
      lsn = write_path_table(con, options, l.secondaryPaths, PathTableType::kL, out, lsn, false);
    }
    if (l.secondaryOptionalMPath) {
      lsn = write_path_table(con, options, l.secondaryPaths, PathTableType::kM, out, lsn, false);
    }
    lsn = write_secondary_directories(con, options, out, lsn, l, v.patches);
  }
  EXPECT_EQ(lsn, located);
  v.end = lsn;
}

// Appends each file's bytes from `lsn` (whole sectors, zero-padded), patches its location
// and length, then the session size. Returns the session size.
inline std::int32_t append_files(Console& con, VolumeOutput& out, const WrittenVolume& v,
                                 const std::vector<std::pair<const File*, std::string>>& files) {
  std::int32_t lsn = v.end;
  std::uint8_t block[kLogicalBlockBytes];
  for (const auto& [file, bytes] : files) {
    const std::int32_t first = lsn;
    for (std::size_t at = 0; at < bytes.size(); at += kLogicalBlockBytes) {
      std::memset(block, 0, sizeof block);
      std::memcpy(block, bytes.data() + at, std::min(bytes.size() - at, kLogicalBlockBytes));
      EXPECT_EQ(out.emit_block(block, lsn), 0);
      ++lsn;
    }
    EXPECT_EQ(set_file_location(con, out, v.patches, *file, first,
                                static_cast<std::uint32_t>(bytes.size())),
              0);
  }
  patch_session_size(con, out, v.patches, lsn);
  return lsn;
}

}  // namespace kwb::fixtures
