// Test helpers of the file writer and of the writers above it (track contents, channel
// interleave): a content writer with everything it writes through, its image and console in
// memory. Never linked into the program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "content/file_writer.h"
#include "testing/testutil.h"

namespace kwb::content_testing {

// Records the location and data length that each file is patched with, by its ISO name.
struct RecordingPatches : FilePatchTarget {
  struct Patch {
    std::int32_t lsn;
    std::uint32_t size;
  };
  std::map<std::string, Patch> byName;
  void set_file_location(const File& file, std::int32_t lsn, std::uint32_t size) override {
    byName[file.isoName.str()] = {lsn, size};
  }
};

// A fixture around one content writer and the five objects it writes through: the console
// (into a memory stream), the run options, the sector writer (image and subcode records into
// one memory stream), the TOC and REL tables, and the content writer itself, whose patches
// are recorded. No track is begun.
class ContentWriterTest : public ::testing::Test {
 protected:
  ContentWriterTest() {
    init_sector_tables(tables_);
    con_.out = conStream_.get();
    sw_.outputs.imageOut = image_.get();
    sw_.outputs.subcodeOut = image_.get();
    cw_.patches = &patches_;
  }

  // Begins a track of `mode` (a TrackType) in the sector writer and the TOC and REL tables,
  // at LSN 0.
  void begin_track(std::uint8_t mode) {
    sw_.context.trackMode = mode;
    Track track;
    track.trackType = static_cast<TrackType>(mode);
    toc_track_begin(tocRel_, &track, static_cast<TrackType>(mode), 0);
  }

  // Everything printed so far (since the last conStream_.clear()).
  std::string console() { return conStream_.text(); }
  // Every record written so far.
  std::string image() { return image_.text(); }
  // The n-th record written, when every record is a 2352-byte data sector.
  std::string record(std::size_t n) { return image().substr(n * kSectorBytes, kSectorBytes); }

  SectorTables tables_;
  testutil::MemoryStream conStream_;
  testutil::MemoryStream image_;
  Console con_;
  RunOptions options_;
  SectorWriter sw_{tables_, con_};
  TocRelTables tocRel_{con_, options_};
  FailureCounts failures_;
  ContentWriter cw_{con_, failures_, options_, sw_, tocRel_};
  RecordingPatches patches_;
};

}  // namespace kwb::content_testing
