/*
 * Appends volume sectors to an output and later overwrites bytes inside them. The file-backed
 * output counts its own end position from what it has written, and emit_block_or_end turns a
 * failed write into a reported error that stops the run.
 */
#include "iso9660/volume_output.h"

#include <sys/types.h>

#include <cerrno>
#include <cstring>

#include "host/hostfs.h"
#include "base/stop.h"

namespace kwb {

void emit_block_or_end(Console& con, VolumeOutput& out, const std::uint8_t* block,
                       std::int32_t lsn, const char* detail, VolumeSector kind) {
  const int before = errno;
  // Cleared so that a stale value is not reported as the cause; a success puts the caller's value
  // back.
  errno = 0;
  if (out.emit_marked_block(block, lsn, kind) == 0) {
    errno = before;
    return;
  }
  // In a run, the cause of the failed write follows the detail.
  const int error = errno;
  // A null file fails without setting errno, so no cause is appended then.
  if (run_stop(con) != nullptr && error != 0) {
    set_detail(con, "%s: %s", detail, std::strerror(error));
  } else {
    set_detail(con, "%s", detail);
  }
  report_run_error(con, kErrWrite);
  stop_run(con, 1);
}

VolumeFileOutput::VolumeFileOutput(std::FILE* file) : file_(file) {
  const off_t pos = file_ != nullptr ? ::ftello(file_) : -1;
  // A file already at byte 4096 starts there; a null file or failed ftello counts from 0.
  end_ = pos > 0 ? static_cast<std::int64_t>(pos) : 0;
}

int VolumeFileOutput::emit_block(const std::uint8_t* block, std::int32_t /*lsn*/) {
  if (file_ == nullptr) return -1;
  if (std::fwrite(block, 1, kLogicalBlockBytes, file_) != kLogicalBlockBytes) return -1;
  end_ += static_cast<std::int64_t>(kLogicalBlockBytes);
  return 0;
}

int VolumeFileOutput::patch(std::int64_t pos, const std::uint8_t* bytes, std::size_t n) {
  if (file_ == nullptr) return -1;
  return write_at(file_, pos, bytes, n);
}

int VolumeFileOutput::patch_all(const PlacedBytes* items, std::size_t n) {
  return write_all_at(file_, items, n);
}

int VolumeOutput::patch_all(const PlacedBytes* items, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // Items before the failing one stay written.
    if (patch(items[i].position, items[i].bytes, items[i].length) != 0) return -1;
  }
  return 0;
}

}  // namespace kwb
