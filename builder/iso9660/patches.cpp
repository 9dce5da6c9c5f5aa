#include "iso9660/patches.h"

#include <algorithm>
#include <cstring>

#include "layout/isofields.h"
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

int set_file_location(Console& con, VolumeOutput& out, const VolumePatchTable& table,
                      const File& file, std::int32_t lsn, std::uint32_t length) {
  const auto it = table.files.find(&file);
  if (it == table.files.end() || it->second.primaryLocation == 0) return 1;
  const FilePatchSites& s = it->second;
  std::uint8_t field[8];
  put_both32(field, static_cast<std::uint32_t>(lsn));
  patch_or_end(con, out, s.primaryLocation, field, "setting Location to Directory Records\n");
  if (s.secondaryLocation != 0) {
    patch_or_end(con, out, s.secondaryLocation, field, "setting Location to Directory Records\n");
  }
  put_both32(field, length);
  patch_or_end(con, out, s.primarySize, field, "set File Size into Directory Records\n");
  if (s.secondarySize != 0) {
    patch_or_end(con, out, s.secondarySize, field, "set File Size into Directory Records\n");
  }
  return 0;
}

int FileLocationPatcher::set(const File& file, std::int32_t lsn, std::uint32_t length) {
  const auto it = table_.files.find(&file);
  if (it == table_.files.end() || it->second.primaryLocation == 0) return 1;
  const FilePatchSites& s = it->second;
  std::uint8_t fields[16];
  put_both32(fields, static_cast<std::uint32_t>(lsn));
  put_both32(fields + 8, length);
  const auto note = [&](std::int64_t location, std::int64_t size) {
    if (size == location + 8) {
      add(location, fields, 16);
    } else {
      add(location, fields, 8);
      add(size, fields + 8, 8);
    }
  };
  note(s.primaryLocation, s.primarySize);
  if (s.secondaryLocation != 0) note(s.secondaryLocation, s.secondarySize);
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
  pending_.clear();
  if (rc == 0) return;
  set_detail(con_, "%s", "setting Location to Directory Records\n");
  report_run_error(con_, kErrWrite);
  end_run(con_, 1);
}

void patch_session_size(Console& con, VolumeOutput& out, const VolumePatchTable& table,
                        std::int32_t size) {
  std::uint8_t field[8];
  put_both32(field, static_cast<std::uint32_t>(size));
  for (const std::int64_t pos : table.volumeSpaceSizePositions) {
    patch_or_end(con, out, pos, field, "set session size to PVD(SVD)");
  }
}

}  // namespace kwb
