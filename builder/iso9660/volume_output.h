// Where the volume structures of a session go: the logical sectors of the system area,
// volume descriptors, path tables and directory records, and the in-place patches of file
// locations and the session size that come later.
//
// Results: the output's functions return 0, or -1 when nothing was written;
// emit_block_or_end reports a failure and stops the run with exit code 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/console.h"
#include "base/geometry.h"
#include "host/hostfs.h"
#include "sectors/xa_subheader.h"

namespace kwb {

// What one sector of the volume structures is. Outputs whose sectors carry a CD-ROM XA
// subheader may mark them by it (see VolumeOutput::emit_marked_block).
enum class VolumeSector : std::uint8_t {
  kPlain,              // system area, unused sectors, directory sectors, other descriptors
  kPrimaryDescriptor,  // a primary volume descriptor
  kLast,               // the terminator, the last sector of a path table, the last directory sector
};

// The submode of a Mode 2 Form 1 sector of volume structures that marks it as `kind`, as Video
// CDs and CD-i Bridge discs carry them: Data; Data and EOR on the primary descriptor; EOF,
// Data and EOR on the terminator, a path table's last sector and the last directory sector.
constexpr std::uint8_t xa_volume_submode(VolumeSector kind) {
  switch (kind) {
    case VolumeSector::kPrimaryDescriptor:
      return kSubmodeData | kSubmodeEor;
    case VolumeSector::kLast:
      return kSubmodeEof | kSubmodeData | kSubmodeEor;
    default:
      return kSubmodeData;
  }
}

class VolumeOutput {
 public:
  virtual ~VolumeOutput() = default;

  // As emit_block, for a sector that is `kind`; the default ignores the kind.
  virtual int emit_marked_block(const std::uint8_t* block, std::int32_t lsn, VolumeSector kind) {
    static_cast<void>(kind);
    return emit_block(block, lsn);
  }

  // Writes one sector holding the 2048 bytes at `block`, as logical sector `lsn`.
  // Returns 0, or -1 when the sector was not written.
  virtual int emit_block(const std::uint8_t* block, std::int32_t lsn) = 0;

  // Byte position in the target file of the first data byte of the next sector that
  // emit_block writes (in a disc image: the record's position plus 16 for Mode 1, plus 24
  // for Mode 2 Form 1; in a volume structure file: the sector's position).
  virtual std::int64_t next_data_position() = 0;

  // Writes `n` bytes in place at byte position `pos`, then puts the write position back to
  // the end of the file. Returns 0, or -1 when they were not written.
  virtual int patch(std::int64_t pos, const std::uint8_t* bytes, std::size_t n) = 0;

  // Writes every item of `items` (`n` of them, in ascending position, none overlapping
  // another) in place, like patch. The default calls patch for each; outputs in files write
  // them in few system calls. Returns 0, or -1 when not all were written.
  virtual int patch_all(const PlacedBytes* items, std::size_t n);
};

// Emits one sector, a `kind` sector, through `out`; when it is not written, reports run error
// -31 with `detail` (in a run, followed by ": " and the cause of the failed write) and ends
// the run with exit code 1.
void emit_block_or_end(Console& con, VolumeOutput& out, const std::uint8_t* block,
                       std::int32_t lsn, const char* detail,
                       VolumeSector kind = VolumeSector::kPlain);

// The volume structure file: the 2048 bytes of every sector appended as they are.
class VolumeFileOutput final : public VolumeOutput {
 public:
  // `file` stays owned by the caller and open while this object is used.
  explicit VolumeFileOutput(std::FILE* file);

  int emit_block(const std::uint8_t* block, std::int32_t lsn) override;
  std::int64_t next_data_position() override { return end_; }
  int patch(std::int64_t pos, const std::uint8_t* bytes, std::size_t n) override;
  int patch_all(const PlacedBytes* items, std::size_t n) override;

 private:
  std::FILE* file_;
  std::int64_t end_ = 0;
};

}  // namespace kwb
