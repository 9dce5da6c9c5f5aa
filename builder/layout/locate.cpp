#include "layout/locate.h"

#include <algorithm>

#include "base/bytes.h"
#include "base/geometry.h"

namespace kwb {
namespace {

std::uint32_t sectors_for(std::uint32_t bytes) {
  return (bytes + kUserDataBytes - 1) / kUserDataBytes;
}

// Places the four path tables of one volume from `lsn`; returns the next free LSN.
std::int32_t place_path_tables(std::uint32_t tableSize, bool optionalL, bool optionalM,
                               std::int32_t lsn, std::array<std::uint32_t, 4>& out) {
  const auto d = static_cast<std::int32_t>(sectors_for(tableSize));
  // Clearing first leaves 0 as the LSN of an optional table that is not placed.
  out = {};
  out[kPathL] = static_cast<std::uint32_t>(lsn);
  lsn += d;
  out[kPathM] = static_cast<std::uint32_t>(lsn);
  lsn += d;
  if (optionalL) {
    out[kPathOptionalL] = static_cast<std::uint32_t>(lsn);
    lsn += d;
  }
  if (optionalM) {
    out[kPathOptionalM] = static_cast<std::uint32_t>(lsn);
    lsn += d;
  }
  return lsn;
}

// Writes the extent at the session's `lsn` into `record`, at its address on the disc.
void set_extent(const SessionLayout& layout, std::uint8_t* record, std::int32_t lsn,
                std::uint32_t sectors) {
  put_both32(record + kRecLocation, static_cast<std::uint32_t>(lsn + layout.addressBase));
  put_both32(record + kRecDataLength, sectors * kUserDataBytes);
}

// Assigns the extent of directory `d` (whose parent is `parent`) at `a` and of its whole
// subtree behind it; returns the next free LSN.
std::int32_t assign_primary(Console& con, SessionLayout& layout, DirEntry& d,
                            const DirEntry& parent, std::int32_t a) {
  if (!d.is_directory()) return a;
  count_down_progress(con, layout);
  DirectoryPart& part = *d.dir;
  part.location = a;
  part.sectors = extent_sectors(d, false);
  set_extent(layout, d.record.data(), part.location, part.sectors);
  if (part.pathEntry) part.pathEntry->location = static_cast<std::uint32_t>(a + layout.addressBase);
  set_extent(layout, part.children[0]->record.data(), part.location, part.sectors);
  set_extent(layout, part.children[1]->record.data(), parent.dir->location, parent.dir->sectors);
  a += static_cast<std::int32_t>(part.sectors);
  for (std::size_t i = 2; i < part.children.size(); ++i) {
    DirEntry& e = *part.children[i];
    put_both32(e.record.data() + kRecLocation, static_cast<std::uint32_t>(a + layout.addressBase));
    a = assign_primary(con, layout, e, d, a);
  }
  return a;
}

std::int32_t assign_secondary(Console& con, SessionLayout& layout, DirEntry& d,
                              const DirEntry& parent, std::int32_t a) {
  if (!d.is_directory()) return a;
  count_down_progress(con, layout);
  DirectoryPart& part = *d.dir;
  part.secondaryLocation = a;
  part.secondarySectors = extent_sectors(d, true);
  set_extent(layout, d.secondaryRecord.data(), part.secondaryLocation, part.secondarySectors);
  if (part.pathEntry && part.pathEntry->secondary) {
    part.pathEntry->secondary->location = static_cast<std::uint32_t>(a + layout.addressBase);
  }
  const std::vector<DirEntry*>& list = part.secondaryChildren;
  set_extent(layout, list[0]->secondaryRecord.data(), part.secondaryLocation,
             part.secondarySectors);
  set_extent(layout, list[1]->secondaryRecord.data(), parent.dir->secondaryLocation,
             parent.dir->secondarySectors);
  a += static_cast<std::int32_t>(part.secondarySectors);
  for (std::size_t i = 2; i < list.size(); ++i) {
    DirEntry& e = *list[i];
    put_both32(e.secondaryRecord.data() + kRecLocation,
               static_cast<std::uint32_t>(a + layout.addressBase));
    a = assign_secondary(con, layout, e, d, a);
  }
  return a;
}

}  // namespace

void measure_descriptor_set(const Session& session, SessionLayout& layout) {
  std::int64_t n = kFirstDescriptorLsn;
  std::uint32_t count = 0;
  for (const auto& vd : session.volume.descriptors) {
    if (!vd) continue;
    // An entry whose location is already taken moves to the next free LSN: locations 16, 0 and 16
    // end up at 16, 17 and 18, which puts the terminator at 19.
    n = std::max<std::int64_t>(n, vd->location.value) + 1;
    ++count;
  }
  // The terminator counts as a descriptor too.
  layout.descriptorCount = static_cast<std::uint16_t>(count + 1);
  layout.descriptorSetEnd = static_cast<std::int32_t>(n);
  layout.locateStart = static_cast<std::int32_t>(n + 1);
}

std::uint32_t extent_sectors(const DirEntry& dir, bool secondary) {
  const std::vector<DirEntry*>& list = secondary ? dir.dir->secondaryChildren : dir.dir->children;
  std::uint32_t sectors = 1;
  std::uint32_t used = 0;
  for (const DirEntry* e : list) {
    const std::uint32_t len = secondary ? e->secondaryRecord[kRecLength] : e->record[kRecLength];
    if (used + len >= kUserDataBytes) {
      ++sectors;
      used = 0;
    }
    used += len;
  }
  return std::max(sectors, sectors_for(dir.dir->minLength));
}

std::int32_t locate(Console& con, SessionLayout& layout, std::int32_t start) {
  merge_track_roots(layout);
  // Without a root there is nothing to place, and the volume structures end where they would have
  // begun.
  if (layout.rootEntry == nullptr) {
    layout.volumeStructureEnd = start;
    return start;
  }
  DirEntry& root = *layout.rootEntry;
  sort_directory(con, layout, root);

  std::int32_t a = place_path_tables(layout.primaryPathTableSize, layout.optionalLPath,
                                     layout.optionalMPath, start, layout.primaryPathLsn);
  a = assign_primary(con, layout, root, root, a);

  if (layout.supplementaryPresent) {
    sort_secondary(con, layout, root);
    a = place_path_tables(layout.secondaryPathTableSize, layout.secondaryOptionalLPath,
                          layout.secondaryOptionalMPath, a, layout.secondaryPathLsn);
    layout.secondaryRoot = &root;
    a = assign_secondary(con, layout, root, root, a);
  }
  layout.volumeStructureEnd = a;
  return a;
}

}  // namespace kwb
