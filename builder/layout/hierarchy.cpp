/*
 * Turns the directory trees of a session's tracks into the entries, directory record images and
 * path lists of an ISO 9660 volume. `analyse_hierarchy` reads the volume descriptors, then lets a
 * `Scanner` walk each track's root depth-first; what it finds goes into the shared
 * `SessionLayout`, and the record images get their names, dates and attributes but no location or
 * size. `merge_track_roots` then joins the roots of several tracks into one. After that
 * `sort_directory` orders the primary lists, and `sort_secondary` builds a second order from the
 * supplementary identifiers. `free_hierarchy` drops the entries and lists at the end.
 */
#include "layout/hierarchy.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "base/bytes.h"
#include "layout/locate.h"
#include "base/stop.h"

namespace kwb {
namespace {

// Subdirectories of one directory: self and parent plus the subdirectories may not exceed
// this count of entries.
constexpr std::uint32_t kMaxListDirectories = 255;

std::string_view as_view(const ShortText& s) { return s.view(); }

// XA read and execute bits of a block.
std::uint16_t permission_bits(const SystemUseFields& f) {
  // Files and directories both pass through here, so the two kinds of record translate the same
  // fields in the same way.
  std::uint16_t bits = 0;
  if (f.sysReadOwner) bits |= kXaOwnerRead;
  if (f.sysExecuteOwner) bits |= kXaOwnerExecute;
  if (f.sysReadGroup) bits |= kXaGroupRead;
  if (f.sysExecuteGroup) bits |= kXaGroupExecute;
  if (f.sysReadWorld) bits |= kXaWorldRead;
  if (f.sysExecuteWorld) bits |= kXaWorldExecute;
  return bits;
}

// A file that mixes Form 1 and Form 2 sources gets both bits. Empty slots and sources of another
// data type add nothing, so an empty list yields 0.
std::uint16_t form_bits_of(const SourceList& sources) {
  std::uint16_t bits = 0;
  for (const auto& s : sources) {
    if (!s) continue;
    if (s->dataType == kForm1) bits |= kXaForm1;
    if (s->dataType == kForm2) bits |= kXaForm2;
  }
  return bits;
}

// Form and interleave bits of a file by its kind of source.
std::uint16_t file_form_bits(const File& f) {
  switch (f.sourceKind) {
    case kContentSources:
      return form_bits_of(f.sources);
    case kContentMultiplex: {
      // A Video CD's MPEG file is Form 2 without the interleaved bit.
      const MpegMultiplex* m = f.extras().multiplex.get();
      if (m != nullptr && m->videoCd != 0) return kXaForm2;
      return kXaForm2 | kXaInterleaved;
    }
    case kContentChannels: {
      const FileExtras& x = f.extras();
      // With a sector rate given, the answer is Form 2 and interleaved whatever the sources say;
      // without one, the form bits are collected from the sources of every channel.
      if (x.sectorRate != 0) return kXaForm2 | kXaInterleaved;
      std::uint16_t bits = kXaInterleaved;
      for (const auto& c : x.channels) {
        if (c) bits |= form_bits_of(c->sources);
      }
      return bits;
    }
    // Other kinds of content leave the form bits clear; `add_file` can still add the interleaved
    // bit for a file of an extent.
    default:
      return 0;
  }
}

// What one record is made of.
struct RecordFields {
  // The view does not own its bytes, so the name must outlive the call to `build_record`.
  std::string_view identifier;  // bytes; one byte 0x00 or 0x01 for root, self and parent
  // Must be set before `build_record`, which dereferences it without a test.
  const DateTime* date = nullptr;
  std::uint8_t flags = 0;
  std::uint8_t unitSize = 0;
  std::uint8_t gapSize = 0;
  // Must agree with the flag used to size the image: it decides whether the record ends in an XA
  // field, and the three fields below are written only then.
  bool xa = false;
  std::uint32_t ownerId = 0;
  std::uint16_t xaAttributes = 0;
  std::uint8_t fileNumber = 0;
};

// Writes the parts of a record that depend on the name. ISO 9660 starts the identifier at byte 33,
// so an identifier of even length would give an odd record and gets a zero pad byte: 8 characters
// end at 33 + 8 = 41, and the pad makes it 42. An odd length needs no pad.
void put_identifier(std::uint8_t* rec, std::string_view id, bool xa) {
  const std::size_t n = id.size();
  rec[kRecLength] = static_cast<std::uint8_t>(record_length(n, xa));
  rec[kRecIdentifierLength] = static_cast<std::uint8_t>(n);
  std::memcpy(rec + kRecIdentifier, id.data(), n);
  if (n % 2 == 0) rec[kRecIdentifier + n] = 0;
}

// Fills an image that already has the full record length. Location and data size are not written
// here and keep the zeros the image came with.
void build_record(std::uint8_t* rec, const RecordFields& f) {
  put_identifier(rec, f.identifier, f.xa);
  rec[kRecExtAttrLength] = 0;
  const DateTime& d = *f.date;
  // The year is stored as a count from 1900, so 2024 becomes 124.
  rec[kRecDate + 0] = static_cast<std::uint8_t>(d.year - 1900);
  rec[kRecDate + 1] = d.month;
  rec[kRecDate + 2] = d.day;
  rec[kRecDate + 3] = d.hour;
  rec[kRecDate + 4] = d.minute;
  rec[kRecDate + 5] = d.second;
  // The cast keeps the two's complement bits of a negative offset: -4 is stored as 0xFC.
  rec[kRecDate + 6] = static_cast<std::uint8_t>(d.gmtOffset);
  rec[kRecFlags] = f.flags;
  rec[kRecUnitSize] = f.unitSize;
  rec[kRecGapSize] = f.gapSize;
  put_both16(rec + kRecVolumeSequence, 1);
  if (f.xa) {
    // The XA field is found from the end of the record through its length byte, so
    // `put_identifier` must have run first.
    std::uint8_t* xa = rec + rec[kRecLength] - kXaFieldLength;
    put_be32(xa + kXaOwnerId, f.ownerId);
    put_be16(xa + kXaAttributes, f.xaAttributes);
    xa[kXaSignature] = 'X';
    xa[kXaSignature + 1] = 'A';
    xa[kXaFileNumber] = f.fileNumber;
  }
}

// The secondary image: bytes 1 to 31 of the primary one, its own identifier, and the
// primary XA field, when there is one, at its end.
void build_secondary(std::uint8_t* sec, const std::uint8_t* primary, std::string_view id,
                     bool xa) {
  // Byte 0 is the record length and byte 32 the identifier length. Both depend on the name, so
  // they are left out of the copy and set by `put_identifier` for the secondary name. The primary
  // image must be complete by now.
  std::memcpy(sec + 1, primary + 1, 31);
  put_identifier(sec, id, xa);
  if (xa) {
    // Each end is computed from that image's own length byte, because the two names, and so the
    // two records, may differ in length.
    std::memcpy(sec + sec[kRecLength] - kXaFieldLength,
                primary + primary[kRecLength] - kXaFieldLength, kXaFieldLength);
  }
}

// The key under which a path entry is unique: level, parent number, identifier.
std::string path_key(std::uint32_t level, std::uint16_t parent, std::string_view id) {
  // The numbers take a fixed six bytes, so no two different triples can give the same key. Level
  // 2, parent 1, "ABC" becomes 02 00 00 00 01 00 41 42 43.
  std::string key;
  key.reserve(6 + id.size());
  for (int i = 0; i < 4; ++i) key += static_cast<char>((level >> (8 * i)) & 0xFF);
  key += static_cast<char>(parent & 0xFF);
  key += static_cast<char>(parent >> 8);
  key.append(id.data(), id.size());
  return key;
}

// Path table order: level, then parent number, then identifier. The bytes are compared as
// unsigned, since a signed `char` would put those above 0x7F before the ASCII letters.
bool path_less(const PathEntry* a, const PathEntry* b) {
  if (a->level != b->level) return a->level < b->level;
  if (a->parentNumber != b->parentNumber) return a->parentNumber < b->parentNumber;
  return std::lexicographical_compare(
      a->identifier.begin(), a->identifier.end(), b->identifier.begin(), b->identifier.end(),
      [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

// Walks the directories of a whole session. One scanner serves all tracks, because the directory
// numbers and the sets of used path keys run on from track to track. It keeps references to the
// console, session and layout, which must outlive it.
class Scanner {
 public:
  Scanner(Console& con, const Session& session, SessionLayout& layout)
      : con_(con), session_(session), layout_(layout) {}

  bool scan_tracks();

 private:
  bool scan_track_root(const Directory& root, TrackType type);
  DirEntry* scan_directory(const Directory& d, std::uint32_t level, std::uint16_t parentNumber,
                           const Directory& parentBlock, std::uint16_t number);
  PathEntry* add_path_entries(const Directory& d, std::uint32_t level,
                              std::uint16_t parentNumber, std::uint16_t number);
  PathEntry* insert_path(PathList& list, std::unordered_set<std::string>& keys,
                         std::uint32_t& tableSize, std::uint32_t level, std::uint16_t parent,
                         std::uint16_t number, std::string_view id);
  DirEntry& new_entry(EntryKind kind);
  // Takes the zeroed record images of `e` from the store, for identifiers of these lengths.
  void take_records(DirEntry& e, std::size_t idLength, std::size_t secondaryIdLength);
  void fill_directory_record(DirEntry& e, const Directory& block, std::string_view id,
                             std::string_view secondaryId);
  bool add_file(DirEntry& dir, const File& f, std::uint8_t unit, std::uint8_t gap,
                bool interleaved);
  bool check_identifier(std::string_view id, const ShortText& name);

  Console& con_;
  const Session& session_;
  SessionLayout& layout_;
  // This and `xa_` are set by `scan_track_root` for each root before any record of that track is
  // built.
  TrackType trackType_ = kTrackNone;
  bool xa_ = false;
  // Wider than the 16 bits of a directory number, so that passing the limit can be detected before
  // the value is narrowed.
  std::uint32_t nextNumber_ = 2;  // the root of every track is number 1
  // The lists have separate key sets because two directories can differ in their primary names and
  // still share a supplementary one.
  std::unordered_set<std::string> primaryKeys_;
  std::unordered_set<std::string> secondaryKeys_;

 public:
  // Name of the directory or file being made, for the out-of-memory report.
  const ShortText* currentName = nullptr;
};

void Scanner::take_records(DirEntry& e, std::size_t idLength, std::size_t secondaryIdLength) {
  // `xa_` must be the same flag that later goes to `build_record`; otherwise the XA field would
  // not match the length of the image.
  e.record = RecordImage(layout_.records.take(record_length(idLength, xa_)));
  if (layout_.supplementaryPresent) {
    e.secondaryRecord =
        RecordImage(layout_.records.take(record_length(secondaryIdLength, xa_)));
  }
}

// Entries and directory parts are linked by address while more are being added, so their
// containers must not move elements as they grow. Self and parent entries get no directory part.
DirEntry& Scanner::new_entry(EntryKind kind) {
  DirEntry& e = layout_.entries.emplace_back();
  e.kind = kind;
  if (kind == EntryKind::kDirectory) e.dir = &layout_.directories.emplace_back();
  return e;
}

// Accepts 1 to `kMaxIdentifierLength` bytes. `name` serves the report only. Callers check before
// they take an image, since the length must fit one byte of the record.
bool Scanner::check_identifier(std::string_view id, const ShortText& name) {
  if (!id.empty() && id.size() <= kMaxIdentifierLength) return true;
  set_detail(con_, "Invalid identifier length, name=%s", name.c_str());
  report_run_error(con_, kErrInternal);
  return false;
}

PathEntry* Scanner::insert_path(PathList& list, std::unordered_set<std::string>& keys,
                                std::uint32_t& tableSize, std::uint32_t level,
                                std::uint16_t parent, std::uint16_t number,
                                std::string_view id) {
  // The entry is stored before the duplicate test, so the caller gets a valid pointer in either
  // case. A duplicate is reported but neither listed nor counted in the table size.
  PathEntry& p = layout_.pathEntries.emplace_back();
  p.level = level;
  p.number = number;
  p.parentNumber = parent;
  p.identifier.assign(id.data(), id.size());
  // The root's stored identifier is empty, yet its length is 1: ISO 9660 records the root in a
  // path table as a single zero byte.
  p.identifierLength = static_cast<std::uint8_t>(level == 1 ? 1 : id.size());
  if (!keys.insert(path_key(level, parent, id)).second) {
    // Not listed; the sort of the directory ends the run on the same duplicate.
    set_detail(con_, "level=%u, parent=%u, name=%s", static_cast<unsigned>(level),
               static_cast<unsigned>(parent), p.identifier.c_str());
    report_run_error(con_, kErrSameName);
    return &p;
  }
  list.push_back(&p);
  tableSize += path_record_size(p.identifierLength);
  return &p;
}

// The path entries of directory `d`: for a later track's root the root entry already
// listed; otherwise a new entry in the primary list and, with a supplementary volume, its
// twin in the secondary list. Returns the primary entry.
PathEntry* Scanner::add_path_entries(const Directory& d, std::uint32_t level,
                                     std::uint16_t parentNumber, std::uint16_t number) {
  // The first root is listed before anything else and the lists are sorted only after the scan, so
  // the front entry is the root here. All tracks share it, since they end up under one root.
  if (level == 1 && !layout_.primaryPaths.empty()) return layout_.primaryPaths.front();
  const std::string_view name = level == 1 ? std::string_view() : as_view(d.name);
  PathEntry* primary = insert_path(layout_.primaryPaths, primaryKeys_,
                                   layout_.primaryPathTableSize, level, parentNumber, number,
                                   name);
  if (layout_.supplementaryPresent) {
    // A directory without a supplementary name of its own uses its primary name in the secondary
    // list too.
    const std::string_view sameName =
        level == 1 ? std::string_view() : as_view(d.sameName.empty() ? d.name : d.sameName);
    primary->secondary =
        insert_path(layout_.secondaryPaths, secondaryKeys_, layout_.secondaryPathTableSize,
                    level, parentNumber, number, sameName);
  }
  return primary;
}

// `block` supplies date, attributes and owner, and `id` the name. They are separate because a
// directory's block also describes its self entry, and the parent's block its parent entry.
void Scanner::fill_directory_record(DirEntry& e, const Directory& block, std::string_view id,
                                    std::string_view secondaryId) {
  RecordFields f;
  f.identifier = id;
  f.date = &block.recordingDate;
  f.flags = kFlagDirectory;
  if (block.attributes & kAttrHidden) f.flags |= kFlagHidden;
  if (block.attributes & kAttrRecord) f.flags |= kFlagRecord;
  f.xa = xa_;
  f.ownerId = block.sysOwnerId;
  f.xaAttributes = static_cast<std::uint16_t>(kXaDirectory | permission_bits(block));
  if (trackType_ == kTrackCdda) f.xaAttributes |= kXaCdda;
  // On a disc whose first track is Mode 2 every directory lies in Form 1 sectors of that
  // track, and its record says so, as those of Video CDs do.
  if (trackType_ == kTrackMode2 && session_.firstTrack &&
      session_.firstTrack->trackType == kTrackMode2) {
    f.xaAttributes |= kXaForm1;
  }
  // The order matters: the images are taken at their final lengths, the primary is built, and then
  // the secondary copies from it.
  take_records(e, id.size(), secondaryId.size());
  build_record(e.record.data(), f);
  if (layout_.supplementaryPresent) {
    build_secondary(e.secondaryRecord.data(), e.record.data(), secondaryId, xa_);
  }
}

// Makes the entry and record images of one file and appends it to `dir` in script order; sorting
// comes later. Returns false, with the error reported, when an identifier has an invalid length.
bool Scanner::add_file(DirEntry& dir, const File& f, std::uint8_t unit, std::uint8_t gap,
                       bool interleaved) {
  currentName = &f.isoName;
  const std::string_view id = as_view(f.isoName);
  const ShortText& sameName = f.extras().sameName;
  const std::string_view secondaryId = as_view(sameName.empty() ? f.isoName : sameName);
  if (!check_identifier(id, f.isoName)) return false;
  // An empty `sameName` is replaced by the ISO name, which has just passed, so a failure here
  // concerns `sameName` itself and the report names the right text.
  if (layout_.supplementaryPresent && !check_identifier(secondaryId, sameName)) return false;
  DirEntry& e = new_entry(EntryKind::kFile);
  e.file = &f;
  RecordFields r;
  r.identifier = id;
  r.date = &f.recordingDate;
  if (f.attributes & kAttrHidden) r.flags |= kFlagHidden;
  if (f.attributes & kAttrRecord) r.flags |= kFlagRecord;
  r.unitSize = unit;
  r.gapSize = gap;
  r.xa = xa_;
  r.ownerId = f.sysOwnerId;
  std::uint16_t attributes = permission_bits(f);
  // Files of an audio track carry the CD-DA bit in place of form bits taken from their sources.
  if (trackType_ != kTrackCdda) attributes |= file_form_bits(f);
  if (interleaved) attributes |= kXaInterleaved;
  if (trackType_ == kTrackCdda) attributes |= kXaCdda;
  r.xaAttributes = attributes;
  r.fileNumber = static_cast<std::uint8_t>(f.fileNo);
  take_records(e, id.size(), secondaryId.size());
  build_record(e.record.data(), r);
  if (layout_.supplementaryPresent) {
    build_secondary(e.secondaryRecord.data(), e.record.data(), secondaryId, xa_);
  }
  dir.dir->children.push_back(&e);
  ++layout_.fileCount;
  layout_.firstFileOrdinal = std::min(layout_.firstFileOrdinal, f.ordinal);
  layout_.lastFileOrdinal = std::max(layout_.lastFileOrdinal, f.ordinal);
  return true;
}

// Makes the entry for `d`, then its files, then its subdirectories by recursion. Returns null once
// an error has been reported; each level passes the null up, so the scan stops there.
DirEntry* Scanner::scan_directory(const Directory& d, std::uint32_t level,
                                  std::uint16_t parentNumber, const Directory& parentBlock,
                                  std::uint16_t number) {
  currentName = &d.name;
  const bool root = level == 1;
  static constexpr char kSelfId[] = {0x00};
  static constexpr char kParentId[] = {0x01};
  // The length is given explicitly because a view made from a 0x00 byte as a C string would be
  // empty.
  const std::string_view id = root ? std::string_view(kSelfId, 1) : as_view(d.name);
  const std::string_view secondaryId =
      root ? id : as_view(d.sameName.empty() ? d.name : d.sameName);
  if (!root) {
    if (!check_identifier(id, d.name)) return nullptr;
    if (layout_.supplementaryPresent && !check_identifier(secondaryId, d.sameName)) {
      return nullptr;
    }
  }

  PathEntry* path = add_path_entries(d, level, parentNumber, number);

  print_text(con_, ".");
  ++layout_.directoryCount;

  DirEntry& self = new_entry(EntryKind::kDirectory);
  DirectoryPart& part = *self.dir;
  part.pathEntry = path;
  part.minLength = d.minLength;
  fill_directory_record(self, d, id, secondaryId);

  // The same directory is described twice: `self`, under its own name, goes into the parent's
  // list, and `dot`, under the 0x00 identifier, into its own.
  DirEntry& dot = new_entry(EntryKind::kSelf);
  fill_directory_record(dot, d, std::string_view(kSelfId, 1), std::string_view(kSelfId, 1));
  DirEntry& dotdot = new_entry(EntryKind::kParent);
  fill_directory_record(dotdot, parentBlock, std::string_view(kParentId, 1),
                        std::string_view(kParentId, 1));
  // Self and parent must be the first two children: `merge_track_roots` skips exactly these two
  // positions.
  part.children.push_back(&dot);
  part.children.push_back(&dotdot);

  for (const ContentItem& item : d.contents) {
    if (const File* f = item.file()) {
      // A file outside an extent has unit and gap size 0, which in ISO 9660 means it is not
      // interleaved.
      if (!add_file(self, *f, 0, 0, false)) return nullptr;
    } else if (const Extent* e = item.extent()) {
      for (const auto& fi : e->fileInterleaves) {
        if (!fi || !fi->file) continue;
        if (!add_file(self, *fi->file, static_cast<std::uint8_t>(fi->unitSize),
                      static_cast<std::uint8_t>(fi->gapSize), true)) {
          return nullptr;
        }
      }
    } else {
      set_detail(con_, "Invalid File kind, code=%d", static_cast<int>(item.kind()));
      report_run_error(con_, kErrInternal);
      return nullptr;
    }
  }

  std::uint32_t subdirectories = 0;
  for (const auto& child : d.children) {
    if (!child) continue;
    ++subdirectories;
    // The 2 stands for self and parent. 253 subdirectories give 255 and pass; the 254th gives 256
    // and ends the scan. Files do not count.
    if (2 + subdirectories > kMaxListDirectories) {
      set_detail(con_, "scanning directory ...\\%s", d.name.c_str());
      report_run_error(con_, kErrHierarchyLimit);
      return nullptr;
    }
    if (nextNumber_ > kMaxDirectoryNumber) {
      // Path tables number directories with 16 bits; more cannot be recorded.
      set_detail(con_, "scanning directory ...\\%s", child->name.c_str());
      report_run_error(con_, kErrHierarchyLimit);
      return nullptr;
    }
    // The number is taken before the recursion, so numbers follow the depth-first walk: with root
    // 1, its first child is 2, that child's own child 3, and the root's second child 4.
    const auto childNumber = static_cast<std::uint16_t>(nextNumber_++);
    DirEntry* sub = scan_directory(*child, level + 1, number, d, childNumber);
    if (sub == nullptr) return nullptr;
    part.children.push_back(sub);
  }
  // Self and parent are included: three files and one subdirectory give 6.
  part.entryCount = static_cast<std::uint32_t>(part.children.size());
  part.children.shrink_to_fit();
  return &self;
}

bool Scanner::scan_track_root(const Directory& root, TrackType type) {
  trackType_ = type;
  // Mode 2 records carry the XA field; those of audio directories do so only on the two XA disc
  // types.
  xa_ = type == kTrackMode2 ||
        (type == kTrackCdda && (session_.discType == kDiscRomxa ||
                                session_.discType == kDiscSemixa));
  // A root is its own parent, so it passes itself as the parent block and 1 as both numbers.
  DirEntry* entry = scan_directory(root, 1, 1, root, 1);
  if (entry == nullptr) return false;
  // Inserting at the front leaves the first scanned root at the back, where `merge_track_roots`
  // looks for it.
  layout_.trackRoots.insert(layout_.trackRoots.begin(), entry);
  return true;
}

bool Scanner::scan_tracks() {
  bool any = false;
  if (session_.firstTrack && session_.firstTrack->root) {
    if (!scan_track_root(*session_.firstTrack->root, session_.firstTrack->trackType)) {
      return false;
    }
    any = true;
  }
  for (const auto& t : session_.tracks) {
    if (!t || !t->root) continue;
    if (!scan_track_root(*t->root, t->trackType)) return false;
    any = true;
  }
  for (const auto& t : session_.cddaTracks) {
    // Only audio tracks whose source is directories have a tree to scan.
    if (!t || t->sourceKind != CddaTrack::kDirectories || !t->root) continue;
    if (!scan_track_root(*t->root, kTrackCdda)) return false;
    any = true;
  }
  if (any) return true;

  // No track holds a directory: the session still gets a complete volume, with an empty
  // root in the mode of its first data track (the mode of its volume structures).
  auto empty = std::make_unique<Directory>();
  // The current time is a fallback; the creation date of the first primary volume descriptor
  // replaces it when there is one.
  empty->recordingDate = current_datetime();
  for (const auto& vd : session_.volume.descriptors) {
    if (vd && vd->kind == kPrimaryVolume) {
      empty->recordingDate = vd->creationDate;
      break;
    }
  }
  TrackType type = kTrackMode1;
  if (session_.firstTrack) {
    type = session_.firstTrack->trackType;
  } else if (!session_.tracks.empty() && session_.tracks.front()) {
    type = session_.tracks.front()->trackType;
  }
  // Whatever is not Mode 2, an audio type included, is treated as Mode 1, because the volume needs
  // a data mode.
  if (type != kTrackMode2) type = kTrackMode1;
  // The layout takes ownership before the scan. `currentName` will point into this directory, and
  // the out-of-memory report in `analyse_hierarchy` reads it after this function has been left.
  layout_.emptyRoot = std::move(empty);
  return scan_track_root(*layout_.emptyRoot, type);
}

// Entry of a list being sorted, with what the comparison needs.
struct SortItem {
  DirEntry* entry;
  std::uint32_t index;  // position in the list before the sort
  // Points into the record image, so the image must stay in place while the list is sorted.
  const std::uint8_t* id;
  std::uint8_t length;
  std::uint8_t cut;   // length up to the first ';'
  std::uint8_t rank;  // 0 self (0x00), 1 parent (0x01), 2 any other identifier
};

// Compares as unsigned bytes; when one identifier is a prefix of the other, the shorter comes
// first.
int compare_bytes(const std::uint8_t* a, std::size_t an, const std::uint8_t* b,
                  std::size_t bn) {
  const int c = std::memcmp(a, b, std::min(an, bn));
  if (c != 0) return c;
  return an < bn ? -1 : (an > bn ? 1 : 0);
}

// The order of entries within a directory: self, parent, then by identifier cut at the
// first ";" and, when those are equal, by the whole identifier (byte-wise).
bool item_less(const SortItem& a, const SortItem& b) {
  // Cutting at the ";" changes the order: as whole strings "AB1;1" would precede "AB;1", since "1"
  // is below ";". Cut, "AB" is a prefix of "AB1" and comes first.
  if (a.rank != b.rank) return a.rank < b.rank;
  // Two entries of the same special rank are equivalent; returning false both ways keeps the
  // strict ordering that the sort requires.
  if (a.rank < 2) return false;
  const int c = compare_bytes(a.id, a.cut, b.id, b.cut);
  if (c != 0) return c < 0;
  return compare_bytes(a.id, a.length, b.id, b.length) < 0;
}

bool item_same(const SortItem& a, const SortItem& b) {
  return a.rank == b.rank && a.length == b.length && std::memcmp(a.id, b.id, a.length) == 0;
}

// Stable sort of `list` by the identifiers of the primary or secondary images into `out`.
// Two entries with the same identifier end the run: the one reported is the first entry, in
// list order, that has an equal one before it (as an insertion sort meets it).
void sort_entries(Console& con, const std::vector<DirEntry*>& list, bool secondary,
                  std::vector<DirEntry*>& out) {
  std::vector<SortItem> items;
  items.reserve(list.size());
  for (std::uint32_t i = 0; i < list.size(); ++i) {
    DirEntry* e = list[i];
    // Secondary images exist only with a supplementary volume, so the secondary sort must not be
    // asked for without one.
    const std::uint8_t* rec = secondary ? e->secondaryRecord.data() : e->record.data();
    SortItem it{e, i, rec + kRecIdentifier, rec[kRecIdentifierLength], 0, 2};
    // "FILE.TXT;1" has length 10 and cut 8. Without a ";" the cut is the whole length.
    const void* semi = std::memchr(it.id, ';', it.length);
    it.cut = semi ? static_cast<std::uint8_t>(static_cast<const std::uint8_t*>(semi) - it.id)
                  : it.length;
    if (it.length == 1 && it.id[0] <= 0x01) it.rank = it.id[0];
    items.push_back(it);
  }
  std::stable_sort(items.begin(), items.end(), item_less);
  const SortItem* duplicate = nullptr;
  // Equal identifiers are neighbours after the sort, and stability keeps them in list order, so
  // the right one of each pair is the later one. For the list X, Y, Y, X the candidates have
  // indexes 3 and 2, and the Y at index 2 is reported.
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (item_same(items[i - 1], items[i]) &&
        (duplicate == nullptr || items[i].index < duplicate->index)) {
      duplicate = &items[i];
    }
  }
  if (duplicate != nullptr) {
    // An identifier in a record has no terminating zero, so it is copied by length before it is
    // printed.
    const std::string name(reinterpret_cast<const char*>(duplicate->id), duplicate->length);
    set_detail(con, " name=%s", name.c_str());
    report_run_error(con, kErrSameName);
    stop_run(con, 1);
  }
  out.clear();
  out.reserve(items.size());
  for (const SortItem& it : items) out.push_back(it.entry);
}

}  // namespace

// Returns false after a reported error, and the layout may then hold part of the hierarchy.
bool analyse_hierarchy(Console& con, const Session& session, SessionLayout& layout) {
  layout.discType = session.discType;
  // Must come before the scan: `supplementaryPresent` decides whether secondary images and path
  // entries are made at all.
  for (const auto& vd : session.volume.descriptors) {
    if (!vd) continue;
    if (vd->kind == kPrimaryVolume) {
      layout.optionalLPath = vd->optionalLPath != 0;
      layout.optionalMPath = vd->optionalMPath != 0;
    } else if (vd->kind == kSupplementaryVolume) {
      layout.secondaryOptionalLPath = vd->optionalLPath != 0;
      layout.secondaryOptionalMPath = vd->optionalMPath != 0;
      layout.supplementaryPresent = true;
    }
  }
  measure_descriptor_set(session, layout);
  Scanner scanner(con, session, layout);
  try {
    if (!scanner.scan_tracks()) return false;
    // The lists hold pointers, so sorting them moves no entry and the links from directories to
    // their path entries stay valid.
    std::stable_sort(layout.primaryPaths.begin(), layout.primaryPaths.end(), path_less);
    std::stable_sort(layout.secondaryPaths.begin(), layout.secondaryPaths.end(), path_less);
  } catch (const std::bad_alloc&) {
    // Memory can run out at any depth of the scan, so the report names the directory or file begun
    // last.
    set_detail(con, "scanning directory ...\\%s",
               scanner.currentName ? scanner.currentName->c_str() : "");
    report_run_error(con, kErrMemory);
    return false;
  }
  return true;
}

// Moves the children of the later roots into the root scanned first and makes that the root of the
// volume. Without any root the layout is left as it is.
void merge_track_roots(SessionLayout& layout) {
  if (layout.trackRoots.empty()) return;
  DirEntry* merged = layout.trackRoots.back();
  // trackRoots holds the most recent first: walk it backwards for track order.
  for (auto it = layout.trackRoots.rbegin() + 1; it != layout.trackRoots.rend(); ++it) {
    std::vector<DirEntry*>& others = (*it)->dir->children;
    std::vector<DirEntry*>& list = merged->dir->children;
    // Starts at 2 to leave out the other root's self and parent entries; the merged root keeps its
    // own pair.
    for (std::size_t i = 2; i < others.size(); ++i) list.push_back(others[i]);
    others.clear();
  }
  // The scan's count is out of date after the merge: roots with 5 and 4 children give 5 + 2 = 7.
  merged->dir->entryCount = static_cast<std::uint32_t>(merged->dir->children.size());
  layout.trackRoots.assign(1, merged);
  layout.rootEntry = merged;
}

// Prints a mark at each even count above zero: starting from 5, the marks come at 4 and 2.
void count_down_progress(Console& con, SessionLayout& layout) {
  if (layout.progressCount > 0 && layout.progressCount % 2 == 0) print_progress_mark(con);
  --layout.progressCount;
}

// Prints the marks still due, so that the length of the progress line does not depend on how many
// directories were sorted.
void finish_progress(Console& con, SessionLayout& layout) {
  while (layout.progressCount > 0) count_down_progress(con, layout);
}

// Replaces the list by its sorted form, then descends. Self and parent entries have no directory
// part, so the recursion must not enter them.
void sort_directory(Console& con, SessionLayout& layout, DirEntry& dir) {
  count_down_progress(con, layout);
  std::vector<DirEntry*>& list = dir.dir->children;
  std::vector<DirEntry*> sorted;
  sort_entries(con, list, false, sorted);
  list.swap(sorted);
  for (DirEntry* e : list) {
    if (e->is_directory()) sort_directory(con, layout, *e);
  }
}

// Leaves `children` in primary order and writes the supplementary order to `secondaryChildren`.
// Every directory counts once more towards the progress here.
void sort_secondary(Console& con, SessionLayout& layout, DirEntry& dir) {
  count_down_progress(con, layout);
  sort_entries(con, dir.dir->children, true, dir.dir->secondaryChildren);
  for (DirEntry* e : dir.dir->children) {
    if (e->is_directory()) sort_secondary(con, layout, *e);
  }
}

// The lists of pointers are emptied before the entries they point to, and the record store last,
// since the entries refer to images taken from it. Counts, table sizes and `emptyRoot` are not
// reset.
void free_hierarchy(SessionLayout& layout) {
  layout.primaryPaths.clear();
  layout.secondaryPaths.clear();
  layout.trackRoots.clear();
  layout.rootEntry = nullptr;
  layout.secondaryRoot = nullptr;
  layout.entries.clear();
  layout.directories.clear();
  layout.pathEntries.clear();
  layout.records.clear();
}

}  // namespace kwb
