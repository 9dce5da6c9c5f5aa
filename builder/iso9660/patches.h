// Fields of the volume structures that are written as 0 and filled in later: each file's
// location and data length in its directory records, and the volume space size of every
// primary and supplementary volume descriptor. The sites are byte positions in the output
// target, recorded while the structures are written; the table outlives the hierarchy and
// lives until the session's tracks have been written.
//
// Results: set_file_location returns 0, or 1 when the file has no record; a write that fails
// is reported (-31) and stops the run with exit code 1.
#pragma once

#include <cstdint>
#include <vector>

#include "base/console.h"
#include "iso9660/volume_output.h"
#include "script/disc.h"

namespace kwb {

// Byte positions of one file's location fields in its directory records; 0 = no such
// record. The data length field of a record follows its location field.
struct FilePatchSites {
  std::int64_t primaryLocation = 0;    // location of extent field, primary record
  std::int64_t secondaryLocation = 0;  // location of extent field, secondary record
};
// Bytes from a record's location field to its data length field.
constexpr std::int64_t kSizeAfterLocation = 8;

// The patch sites of a session's files, keyed by the File block itself but stored by its
// ordinal: 16 bytes a file (8 more with a supplementary volume) and no hashing, for sessions
// of hundreds of thousands of files. A session's files have neighbouring ordinals, so the
// table spans only their range.
//
// Results: set throws std::bad_alloc when memory runs out, as a vector does.
class FilePatchSiteTable {
 public:
  // Makes room for the ordinals `first` to `last`, the range of the session's files.
  void reserve(std::uint32_t first, std::uint32_t last);
  // Records the position of the location field of `file`'s primary or secondary record.
  void set(const File& file, bool secondary, std::int64_t position);
  // The sites of `file`; false when it has none.
  bool find(const File& file, FilePatchSites& sites) const;
  std::size_t size() const { return count_; }  // files with sites
  void clear();

 private:
  struct Slot {
    const File* file = nullptr;  // none: a free slot
    std::int64_t primaryLocation = 0;
  };
  // Slot i: the file of ordinal base_ + i. The secondary sites, by the same index, are made
  // only when a secondary record is met.
  std::vector<Slot> slots_;
  std::vector<std::int64_t> secondary_;
  std::uint32_t base_ = 0;
  std::size_t count_ = 0;
};

struct VolumePatchTable {
  // The absolute LSN of the session's LSN 0, added to every file location and to the session
  // size written here: 0, or where a later session lies with absolute session addresses.
  std::int32_t addressBase = 0;
  // Volume space size fields, one per written primary or supplementary descriptor.
  std::vector<std::int64_t> volumeSpaceSizePositions;
  // File location and file size location tables: unique within the run however many files
  // there are (the 16-bit file serial wraps, the ordinal does not).
  FilePatchSiteTable files;
};

// Writes `lsn` (of the session; the table's addressBase is added) and `length` (bytes), both
// byte orders, into every directory record of
// `file` already in `out`, then puts the write position back to the end. Returns 0, or 1
// when the file has no record in the table (nothing is written). A failed write reports -31
// and ends the run with exit code 1.
int set_file_location(Console& con, VolumeOutput& out, const VolumePatchTable& table,
                      const File& file, std::int32_t lsn, std::uint32_t length);

// Writes file locations and data lengths into the directory records of an output, like
// set_file_location, but gathered: the fields wait in memory (a location and the data length
// behind it as one run of 16 bytes) and go out in position order, many records of a
// directory in one read and write, when kFlushAt have gathered and at flush(). Everything
// must be flushed before the output is read, refreshed or closed.
class FileLocationPatcher {
 public:
  static constexpr std::size_t kFlushAt = 16384;

  FileLocationPatcher(Console& con, VolumeOutput& out, const VolumePatchTable& table)
      : con_(con), out_(out), table_(table) {}
  FileLocationPatcher(const FileLocationPatcher&) = delete;
  FileLocationPatcher& operator=(const FileLocationPatcher&) = delete;

  // Notes `lsn` and `length` for every directory record of `file`. Returns 0, or 1 when the
  // file has no record in the table (nothing is noted).
  int set(const File& file, std::int32_t lsn, std::uint32_t length);

  // Writes what has gathered. A failed write reports -31 ("setting Location to Directory
  // Records") and ends the run with exit code 1.
  void flush();

  std::size_t pending() const { return pending_.size(); }

 private:
  void add(std::int64_t position, const std::uint8_t* bytes, std::size_t n);

  Console& con_;
  VolumeOutput& out_;
  const VolumePatchTable& table_;
  std::vector<PlacedBytes> pending_;
};

// Writes the session size (LSN of the lead-out) plus the table's addressBase, both byte
// orders, into every recorded volume space size field of `out`: the volume space counts
// from LSN 0 of the disc. A failed write reports -31 and ends the run with exit code 1.
void patch_session_size(Console& con, VolumeOutput& out, const VolumePatchTable& table,
                        std::int32_t size);

}  // namespace kwb
