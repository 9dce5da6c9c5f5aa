/*
 * Turns a numbered list of directories into path tables and a laid-out tree into directory
 * extents, sector by sector. For path tables the list is put in order and numbered first, then its
 * records are packed across sector ends by PathTableSink. For extents DirectoryWriter walks the
 * tree in pre-order, fills up to each assigned location with zero sectors, and notes where the
 * location field of each file record lies so that it can be patched later. The primary directories
 * must be written before the secondary ones, because only that call reserves the file table that
 * both fill.
 */
#include "iso9660/directories.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/bytes.h"
#include "base/stop.h"

namespace kwb {
namespace {

// Ties the distance used for patching to the record layout: if the two disagreed, a patched size
// would land in the wrong field.
static_assert(kRecDataLength - kRecLocation == kSizeAfterLocation);

using Block = std::uint8_t[kLogicalBlockBytes];

// Parent numbers must already be the new ones. Bytes are compared as unsigned, since with a signed
// char an identifier byte from 0x80 up would sort before the letters.
bool identifier_less(const PathEntry* a, const PathEntry* b) {
  if (a->parentNumber != b->parentNumber) return a->parentNumber < b->parentNumber;
  return std::lexicographical_compare(
      a->identifier.begin(), a->identifier.end(), b->identifier.begin(), b->identifier.end(),
      [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

// Works down the levels, because a level can be ordered only when its parents have their final
// numbers. Suppose B is 2, A is 3, BB has parent 2 and AA parent 3: the first pass makes A 2 and B
// 3, so AA gets parent 2, BB gets parent 3, and AA comes first.
void renumber(PathList& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const PathEntry* a, const PathEntry* b) { return a->level < b->level; });
  // Sized by the highest old number rather than by the list length, since old numbers may have
  // gaps. An empty list gives one unused element.
  std::uint32_t highest = 0;
  for (const PathEntry* p : list) highest = std::max<std::uint32_t>(highest, p->number);
  // New number of each directory, indexed by its old number (unique within a session).
  std::vector<std::uint16_t> renumbered(highest + 1, 0);
  std::uint32_t next = 1;
  for (std::size_t i = 0; i < list.size();) {
    std::size_t j = i;
    while (j < list.size() && list[j]->level == list[i]->level) ++j;
    for (std::size_t k = i; k < j; ++k) {
      PathEntry* p = list[k];
      // The root is its own parent, and its old number has no entry in the map yet at this point,
      // so it can't be looked up.
      if (p->level <= 1) {
        p->parentNumber = 1;
      } else {
        // The bound check keeps an unknown parent number from reading past the map; such a
        // directory gets parent 0.
        p->parentNumber = p->parentNumber < renumbered.size() ? renumbered[p->parentNumber] : 0;
      }
    }
    std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(i),
                     list.begin() + static_cast<std::ptrdiff_t>(j), identifier_less);
    for (std::size_t k = i; k < j; ++k) {
      // The old number is the index, so this has to come before the next line overwrites it.
      renumbered[list[k]->number] = static_cast<std::uint16_t>(next);
      list[k]->number = static_cast<std::uint16_t>(next);
      ++next;
    }
    i = j;
  }
}

// Fills sectors with path table records as they come; records run across sectors.
class PathTableSink {
 public:
  // `bytes`: the size of the table, whose last sector is marked as such.
  PathTableSink(Console& con, VolumeOutput& out, std::int32_t lsn, std::uint32_t bytes)
      : con_(con), out_(out), lsn_(lsn),
        lastLsn_(lsn + static_cast<std::int32_t>((bytes + kLogicalBlockBytes - 1) /
                                                 kLogicalBlockBytes) -
                 1) {
    std::memset(block_, 0, sizeof block_);
  }

  void put(const std::uint8_t* bytes, std::size_t n) {
    while (n > 0) {
      // A record may be split: with 2038 bytes used, a 12-byte record puts 10 bytes here and 2 in
      // the next sector.
      const std::size_t take = std::min(n, kLogicalBlockBytes - used_);
      std::memcpy(block_ + used_, bytes, take);
      used_ += take;
      bytes += take;
      n -= take;
      // A full sector goes out at once, so there is room whenever the loop starts and `take` is
      // never zero.
      if (used_ == kLogicalBlockBytes) flush();
    }
  }

  std::int32_t finish() {
    // A table that ends exactly on a sector boundary has already been flushed and must not get an
    // extra zero sector.
    if (used_ > 0) flush();
    return lsn_;
  }

 private:
  void flush() {
    emit_block_or_end(con_, out_, block_, lsn_, "writing PATH table",
                      lsn_ == lastLsn_ ? VolumeSector::kLast : VolumeSector::kPlain);
    ++lsn_;
    used_ = 0;
    std::memset(block_, 0, sizeof block_);
  }

  Console& con_;
  VolumeOutput& out_;
  std::int32_t lsn_;
  // The sector count rounded up, minus one, from the start: 2050 bytes from LSN 18 need 2 sectors,
  // so this is 19. It must be known in advance because a sector's kind is passed along when it is
  // emitted.
  std::int32_t lastLsn_;
  std::size_t used_ = 0;
  // Bytes from used_ on are zero between calls, which is what zero-fills the last sector.
  Block block_;
};

// Failure details of one volume's directory writer.
struct DirectoryDetails {
  // Applies to a sector sent out because the next record does not fit; lastSector applies to the
  // one with the final records, and the other two to zero sectors around them.
  const char* fullSector;
  const char* lastSector;
  const char* zeroBefore;
  const char* zeroAfter;
};

constexpr DirectoryDetails kPrimaryDetails{"writing PATH table", "writing PATH table",
                                           "writing Dir records", "writing Dir records"};
constexpr DirectoryDetails kSecondaryDetails{"writing Directory Recoreds",
                                             "writing Directory Records",
                                             "writing Directory Records",
                                             "writing Directory Records"};

// One LSN counter and one sector buffer serve the whole recursion. That works because an extent is
// completely emitted before its subdirectories are entered.
class DirectoryWriter {
 public:
  DirectoryWriter(Console& con, const RunOptions& options, VolumeOutput& out,
                  VolumePatchTable& table, bool secondary, const DirEntry& root)
      : con_(con), options_(options), out_(out), table_(table), secondary_(secondary),
        root_(root), details_(secondary ? kSecondaryDetails : kPrimaryDetails) {}

  std::int32_t write(const DirEntry& dir, std::int32_t lsn);

 private:
  void emit(const std::uint8_t* block, const char* detail,
            VolumeSector kind = VolumeSector::kPlain) {
    emit_block_or_end(con_, out_, block, lsn_, detail, kind);
    ++lsn_;
  }
  void write_extent(const DirEntry& dir);

  Console& con_;
  const RunOptions& options_;
  VolumeOutput& out_;
  VolumePatchTable& table_;
  bool secondary_;
  const DirEntry& root_;
  const DirEntry* lastExtent_ = nullptr;  // written last; its last sector is marked as such
  DirectoryDetails details_;
  std::int32_t lsn_ = 0;
  Block block_;
};

// The directory whose extent the pre-order walk from `dir` writes last: the last
// subdirectory, down to one without subdirectories.
const DirEntry* last_extent(const DirEntry& dir, bool secondary) {
  const DirEntry* d = &dir;
  for (;;) {
    const std::vector<DirEntry*>& list = secondary ? d->dir->secondaryChildren : d->dir->children;
    const DirEntry* next = nullptr;
    // The first two entries are the records for the directory itself and its parent. Following
    // them would lead back up and the walk would not end.
    for (std::size_t i = 2; i < list.size(); ++i) {
      if (list[i]->is_directory()) next = list[i];
    }
    if (next == nullptr) return d;
    d = next;
  }
}

std::int32_t DirectoryWriter::write(const DirEntry& dir, std::int32_t lsn) {
  lsn_ = lsn;
  lastExtent_ = last_extent(dir, secondary_);
  write_extent(dir);
  return lsn_;
}

void DirectoryWriter::write_extent(const DirEntry& dir) {
  const std::int32_t location = secondary_ ? dir.dir->secondaryLocation : dir.dir->location;
  const std::uint32_t size = secondary_ ? dir.dir->secondarySectors : dir.dir->sectors;
  const std::vector<DirEntry*>& list = secondary_ ? dir.dir->secondaryChildren : dir.dir->children;

  // A directory may be placed beyond the current LSN; the gap gets zero sectors so that it starts
  // where its parent's record points.
  std::memset(block_, 0, sizeof block_);
  while (lsn_ < location) emit(block_, details_.zeroBefore);

  if (options_.printIso) {
    if (&dir == &root_) {
      print_sector_event(con_, false, lsn_, "write Directory Records for Directory <root>\n");
    } else {
      const std::string_view id =
          record_identifier(secondary_ ? dir.secondaryRecord.data() : dir.record.data());
      print_sector_event(con_, false, lsn_, "write Directory Records for Directory %.*s\n",
                         static_cast<int>(id.size()), id.data());
    }
  }

  const std::int32_t first = lsn_;
  std::size_t used = 0;
  // Asked for before the sector is emitted, as this is where its data will begin. It is asked
  // again after each full sector instead of being advanced by a fixed amount.
  std::int64_t sectorPosition = out_.next_data_position();
  for (const DirEntry* e : list) {
    const std::uint8_t* rec = secondary_ ? e->secondaryRecord.data() : e->record.data();
    const std::size_t len = rec[kRecLength];
    // With `>=`, a record that would fill the sector exactly also moves on: 2014 + 34 = 2048
    // starts a new one. At least one zero byte therefore follows the last record of a sector and
    // ends its list.
    if (used + len >= kLogicalBlockBytes) {
      emit(block_, details_.fullSector);
      std::memset(block_, 0, sizeof block_);
      used = 0;
      sectorPosition = out_.next_data_position();
    }
    std::memcpy(block_ + used, rec, len);
    if (e->kind == EntryKind::kFile && e->file != nullptr) {
      // Remembers the location field, not the record. A record at byte 68 of a sector whose data
      // begins at 40960 gives 40960 + 68 + 2 = 41030.
      table_.files.set(*e->file, secondary_,
                       sectorPosition + static_cast<std::int64_t>(used) +
                           static_cast<std::int64_t>(kRecLocation));
    }
    used += len;
  }
  const bool lastExtent = &dir == lastExtent_;
  const auto marked = [&] {
    // Counts the sector about to be written. With a size of 3, the first two give 1 and 2 and stay
    // plain, and the third is marked. It has to be called before emit() advances lsn_.
    return lastExtent && static_cast<std::uint32_t>(lsn_ + 1 - first) >= size
               ? VolumeSector::kLast
               : VolumeSector::kPlain;
  };
  emit(block_, details_.lastSector, marked());

  std::memset(block_, 0, sizeof block_);
  while (static_cast<std::uint32_t>(lsn_ - first) < size) {
    emit(block_, details_.zeroAfter, marked());
  }

  // Must visit subdirectories in the order in which locations were assigned, since output only
  // moves forward and a lower location can't be reached again.
  for (std::size_t i = 2; i < list.size(); ++i) {
    if (list[i]->is_directory()) write_extent(*list[i]);
  }
}

}  // namespace

void renumber_path_list(Console& con, PathList& list) {
  try {
    renumber(list);
  } catch (const std::bad_alloc&) {
    set_detail(con, "Making Path table, renumbering array");
    report_run_error(con, kErrMemory);
    stop_run(con, 1);
  }
}

std::int32_t write_path_table(Console& con, const RunOptions& options, PathList& list,
                              PathTableType type, VolumeOutput& out, std::int32_t lsn,
                              bool renumber) {
  // Reorders the caller's list in place, so a second table of the same list can be written without
  // renumbering.
  if (renumber) renumber_path_list(con, list);
  const bool little = type == PathTableType::kL;
  if (options.printIso) {
    print_sector_event(con, false, lsn, little ? "write L-path Table \n" : "write M-path Table \n");
  }
  std::uint32_t bytes = 0;
  for (const PathEntry* p : list) {
    const bool root = p->identifier.empty();
    // The identifier length is a single byte, hence the cap of 255. The loop below must use the
    // same cap, or the last sector would be worked out wrongly.
    bytes += path_record_size(root ? 1 : std::min<std::size_t>(p->identifier.size(), 255));
  }
  PathTableSink sink(con, out, lsn, bytes);
  std::uint8_t rec[8 + 256 + 1];
  for (const PathEntry* p : list) {
    const bool root = p->identifier.empty();
    const std::size_t n = root ? 1 : std::min<std::size_t>(p->identifier.size(), 255);
    // Clearing the record also supplies the zero identifier of the root and the pad byte after an
    // odd length.
    std::memset(rec, 0, sizeof rec);
    rec[kPtIdentifierLength] = static_cast<std::uint8_t>(n);
    rec[kPtExtAttrLength] = p->extendedAttributeLength;
    if (little) {
      put_le32(rec + kPtLocation, p->location);
      put_le16(rec + kPtParentNumber, p->parentNumber);
    } else {
      put_be32(rec + kPtLocation, p->location);
      put_be16(rec + kPtParentNumber, p->parentNumber);
    }
    if (!root) std::memcpy(rec + kPtIdentifier, p->identifier.data(), n);
    sink.put(rec, path_record_size(n));
  }
  return sink.finish();
}

std::int32_t write_directories(Console& con, const RunOptions& options, VolumeOutput& out,
                               std::int32_t lsn, const SessionLayout& layout,
                               VolumePatchTable& table) {
  try {
    table.files.reserve(layout.firstFileOrdinal, layout.lastFileOrdinal);
  } catch (const std::bad_alloc&) {
    set_detail(con, "File Location Table Area");
    report_run_error(con, kErrMemory);
    // Nothing has been written yet, so the caller gets its own LSN back; the run is not stopped
    // here as it is when renumbering fails.
    return lsn;
  }
  if (layout.rootEntry == nullptr) return lsn;
  DirectoryWriter writer(con, options, out, table, false, *layout.rootEntry);
  return writer.write(*layout.rootEntry, lsn);
}

std::int32_t write_secondary_directories(Console& con, const RunOptions& options,
                                         VolumeOutput& out, std::int32_t lsn,
                                         const SessionLayout& layout,
                                         VolumePatchTable& table) {
  if (layout.secondaryRoot == nullptr) return lsn;
  DirectoryWriter writer(con, options, out, table, true, *layout.secondaryRoot);
  return writer.write(*layout.secondaryRoot, lsn);
}

}  // namespace kwb
