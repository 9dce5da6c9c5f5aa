/*
 * Remembers where the location fields of each file's directory records lie in the output, and
 * fills them in once sector numbers and lengths are known. A table indexed by file ordinal is
 * filled through set and read back through find. The values go out either at once, one field per
 * write, or gathered by a patcher that sorts them by position and writes them in batches. Both
 * ways add the table's addressBase to the sector number, and a failed write is reported before the
 * run is stopped.
 */
#include "iso9660/patches.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "base/stop.h"

namespace kwb {
namespace {

void patch_or_end(Console& con, VolumeOutput& out, std::int64_t pos, const std::uint8_t* field,
                  const char* detail) {
  if (out.patch(pos, field, 8) == 0) return;
  set_detail(con, "%s", detail);
  report_run_error(con, kErrWrite);
  stop_run(con, 1);
}

}  // namespace

void FilePatchSiteTable::reserve(std::uint32_t first, std::uint32_t last) {
  clear();
  if (last < first) return;
  base_ = first;
  // Both ends count: 70000 to 70002 gives 3 slots. Widening first keeps the full 32-bit range from
  // wrapping to 0.
  slots_.resize(std::size_t{last} - first + 1);
}

// A file's index is its ordinal less base_. With base_ 70000 and 3 slots, ordinal 69990 puts 10
// free slots in front and becomes the base; ordinal 80000 then grows the table to 10011 slots.
void FilePatchSiteTable::set(const File& file, bool secondary, std::int64_t position) {
  if (slots_.empty()) base_ = file.ordinal;
  if (file.ordinal < base_) {
    // Below the range: the slots move up to make room in front.
    const std::size_t shift = base_ - file.ordinal;
    slots_.insert(slots_.begin(), shift, Slot{});
    // Both vectors share one index, so the secondary sites must shift by the same amount.
    if (!secondary_.empty()) secondary_.insert(secondary_.begin(), shift, 0);
    base_ = file.ordinal;
  }
  const std::size_t i = file.ordinal - base_;
  if (i >= slots_.size()) slots_.resize(i + 1);
  Slot& slot = slots_[i];
  // Another file with the same ordinal takes the slot over: the count stays, and both old
  // positions are dropped so that it can't inherit them.
  if (slot.file != &file) {
    if (slot.file == nullptr) ++count_;
    slot.file = &file;
    slot.primaryLocation = 0;
    if (i < secondary_.size()) secondary_[i] = 0;
  }
  if (!secondary) {
    slot.primaryLocation = position;
    return;
  }
  if (secondary_.size() < slots_.size()) secondary_.resize(slots_.size());
  secondary_[i] = position;
}

bool FilePatchSiteTable::find(const File& file, FilePatchSites& sites) const {
  if (file.ordinal < base_) return false;
  const std::size_t i = file.ordinal - base_;
  if (i >= slots_.size() || slots_[i].file != &file) return false;
  sites.primaryLocation = slots_[i].primaryLocation;
  // secondary_ may be shorter than slots_, since it grows to full length only when a secondary
  // site is set.
  sites.secondaryLocation = i < secondary_.size() ? secondary_[i] : 0;
  return true;
}

void FilePatchSiteTable::clear() {
  slots_.clear();
  secondary_.clear();
  base_ = 0;
  count_ = 0;
}

int set_file_location(Console& con, VolumeOutput& out, const VolumePatchTable& table,
                      const File& file, std::int32_t lsn, std::uint32_t length) {
  FilePatchSites s;
  if (!table.files.find(file, s) || s.primaryLocation == 0) return 1;
  std::uint8_t field[8];
  put_both32(field, static_cast<std::uint32_t>(lsn + table.addressBase));
  patch_or_end(con, out, s.primaryLocation, field, "setting Location to Directory Records\n");
  if (s.secondaryLocation != 0) {
    patch_or_end(con, out, s.secondaryLocation, field, "setting Location to Directory Records\n");
  }
  put_both32(field, length);
  patch_or_end(con, out, s.primaryLocation + kSizeAfterLocation, field,
               "set File Size into Directory Records\n");
  if (s.secondaryLocation != 0) {
    patch_or_end(con, out, s.secondaryLocation + kSizeAfterLocation, field,
                 "set File Size into Directory Records\n");
  }
  return 0;
}

int FileLocationPatcher::set(const File& file, std::int32_t lsn, std::uint32_t length) {
  FilePatchSites sites;
  if (!table_.files.find(file, sites) || sites.primaryLocation == 0) return 1;
  // The location and the data length behind it, as one run of 16 bytes.
  std::uint8_t fields[16];
  put_both32(fields, static_cast<std::uint32_t>(lsn + table_.addressBase));
  put_both32(fields + kSizeAfterLocation, length);
  add(sites.primaryLocation, fields, 16);
  if (sites.secondaryLocation != 0) add(sites.secondaryLocation, fields, 16);
  // Checked after both records are in, so pending_ can reach kFlushAt + 1.
  if (pending_.size() >= kFlushAt) flush();
  return 0;
}

void FileLocationPatcher::add(std::int64_t position, const std::uint8_t* bytes, std::size_t n) {
  PlacedBytes& p = pending_.emplace_back();
  p.position = position;
  p.length = static_cast<std::uint8_t>(n);
  std::memcpy(p.bytes, bytes, n);
}

void FileLocationPatcher::flush() {
  if (pending_.empty()) return;
  std::sort(pending_.begin(), pending_.end(),
            [](const PlacedBytes& a, const PlacedBytes& b) { return a.position < b.position; });
  const int rc = out_.patch_all(pending_.data(), pending_.size());
  // Emptied before the result is examined, so a stop routine that throws leaves no entries behind
  // to be written again.
  pending_.clear();
  if (rc == 0) return;
  set_detail(con_, "%s", "setting Location to Directory Records\n");
  report_run_error(con_, kErrWrite);
  stop_run(con_, 1);
}

void patch_session_size(Console& con, VolumeOutput& out, const VolumePatchTable& table,
                        std::int32_t size) {
  std::uint8_t field[8];
  put_both32(field, static_cast<std::uint32_t>(size + table.addressBase));
  for (const std::int64_t pos : table.volumeSpaceSizePositions) {
    patch_or_end(con, out, pos, field, "set session size to PVD(SVD)");
  }
}

}  // namespace kwb
