// The ISO 9660 hierarchy of one session: the directory entries with the exact bytes of their
// directory records (primary and, with a supplementary volume, secondary), the two path table
// lists, and the counters that the location phase and the volume writers read.
//
// The session layout is built from the read-only disc description tree and owned by the
// caller; nothing of the tree is changed. All tracks of a session share one hierarchy: the
// root directories of the tracks are merged into one root before the location phase.
//
// Results: analyse_hierarchy returns true, or false after a report; the others return
// nothing, and a duplicate name found by the sort stops the run with exit code 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "layout/record_store.h"
#include "script/disc.h"

namespace kwb {

// Directory record image, byte offsets.
constexpr std::size_t kRecLength = 0;             // 1 byte: record length
constexpr std::size_t kRecExtAttrLength = 1;      // 1 byte: extended attribute length, 0
constexpr std::size_t kRecLocation = 2;           // 8 bytes: LSN, both byte orders
constexpr std::size_t kRecDataLength = 10;        // 8 bytes: bytes, both byte orders
constexpr std::size_t kRecDate = 18;              // 7 bytes: recording date
constexpr std::size_t kRecFlags = 25;             // 1 byte: file flags
constexpr std::size_t kRecUnitSize = 26;          // 1 byte: file unit size
constexpr std::size_t kRecGapSize = 27;           // 1 byte: interleave gap size
constexpr std::size_t kRecVolumeSequence = 28;    // 4 bytes: 1, both byte orders
constexpr std::size_t kRecIdentifierLength = 32;  // 1 byte: n
constexpr std::size_t kRecIdentifier = 33;        // n bytes, then a pad byte when n is even

// Identifiers of directories and files have at most 31 bytes.
constexpr std::size_t kMaxIdentifierLength = 31;
// CD-ROM XA system use field at the end of a record.
constexpr std::size_t kXaFieldLength = 14;
// Longest record image: 33 + 31 bytes of identifier + 14 (or 33 + 30 + 1 + 14).
constexpr std::size_t kMaxRecordLength = 78;
// The 34-byte root record that a volume descriptor repeats has this length.
constexpr std::size_t kRootRecordLength = 34;

// XA field, offsets from its start.
constexpr std::size_t kXaOwnerId = 0;     // 4 bytes, big-endian
constexpr std::size_t kXaAttributes = 4;  // 2 bytes, big-endian
constexpr std::size_t kXaSignature = 6;   // "XA"
constexpr std::size_t kXaFileNumber = 8;  // 1 byte

// XA attribute bits.
constexpr std::uint16_t kXaOwnerRead = 1u << 0;
constexpr std::uint16_t kXaOwnerExecute = 1u << 2;
constexpr std::uint16_t kXaGroupRead = 1u << 4;
constexpr std::uint16_t kXaGroupExecute = 1u << 6;
constexpr std::uint16_t kXaWorldRead = 1u << 8;
constexpr std::uint16_t kXaWorldExecute = 1u << 10;
constexpr std::uint16_t kXaForm1 = 1u << 11;
constexpr std::uint16_t kXaForm2 = 1u << 12;
constexpr std::uint16_t kXaInterleaved = 1u << 13;
constexpr std::uint16_t kXaCdda = 1u << 14;
constexpr std::uint16_t kXaDirectory = 1u << 15;

// File flags of a record.
constexpr std::uint8_t kFlagHidden = 0x01;
constexpr std::uint8_t kFlagDirectory = 0x02;
constexpr std::uint8_t kFlagRecord = 0x08;

// Highest directory number a path table can hold (16-bit parent numbers).
constexpr std::uint32_t kMaxDirectoryNumber = 65535;

// Record length for an identifier of `n` bytes, with or without the XA field.
constexpr std::size_t record_length(std::size_t n, bool xa) {
  return 33 + n + (n % 2 == 0 ? 1 : 0) + (xa ? kXaFieldLength : 0);
}

// The identifier bytes of a record image.
inline std::string_view record_identifier(const std::uint8_t* record) {
  return {reinterpret_cast<const char*>(record + kRecIdentifier), record[kRecIdentifierLength]};
}

// One directory of a volume in a path table list.
struct PathEntry {
  PathEntry* secondary = nullptr;  // in a primary entry: the twin in the secondary list
  std::uint32_t level = 0;         // 1 for the root
  std::uint8_t identifierLength = 0;  // 1 for the root
  std::uint8_t extendedAttributeLength = 0;
  std::uint32_t location = 0;  // LSN of the directory's extent (location phase)
  std::uint16_t number = 0;    // scan order number, renumbered before the L table is written
  std::uint16_t parentNumber = 0;
  std::string identifier;  // empty for the root (written as the single byte 0x00)
};

// A path table list in its order: sorted by level, parent number and identifier.
using PathList = std::vector<PathEntry*>;

// Bytes of one path table record for an identifier of `n` bytes.
constexpr std::uint32_t path_record_size(std::size_t n) {
  return static_cast<std::uint32_t>(8 + n + (n % 2 == 1 ? 1 : 0));
}

enum class EntryKind : std::uint8_t { kDirectory, kFile, kSelf, kParent };

struct DirEntry;

// What only a directory's entry has: its list of entries and its extents. Kept apart from
// `DirEntry` so that the entry of a file, by far the most common, stays small.
struct DirectoryPart {
  std::uint16_t minLength = 0;   // MinLength in bytes
  std::uint32_t entryCount = 0;  // entries of the list, self and parent included
  // The list in primary order; the self and parent entries are always first.
  std::vector<DirEntry*> children;
  // With a supplementary volume: the same entries in secondary order.
  std::vector<DirEntry*> secondaryChildren;
  PathEntry* pathEntry = nullptr;
  // Extents assigned by the location phase, LSN and sectors.
  std::int32_t location = 0;
  std::uint32_t sectors = 0;
  std::int32_t secondaryLocation = 0;
  std::uint32_t secondarySectors = 0;
};

// One directory record to be written.
struct DirEntry {
  EntryKind kind = EntryKind::kFile;
  // Which one is set follows from `kind`; self and parent entries have neither.
  union {
    const File* file = nullptr;  // file entries: the File block; the key of its patch sites
    DirectoryPart* dir;          // directories: never null for them
  };
  // Record images in the layout's record store, each of its own length; the first byte is
  // the record length. The secondary image is present only when the session has a
  // supplementary volume (otherwise it reads as zero bytes).
  RecordImage record;
  RecordImage secondaryRecord;

  bool is_directory() const { return kind == EntryKind::kDirectory; }
};

// Layout state of the session being built; a fresh one for every session.
struct SessionLayout {
  // Storage of every entry and of the directories' parts; neither ever moves.
  std::deque<DirEntry> entries;
  std::deque<DirectoryPart> directories;
  std::deque<PathEntry> pathEntries;
  RecordStore records;  // the record images of `entries`

  // Hierarchy analysis.
  PathList primaryPaths;
  PathList secondaryPaths;
  // Root entry of each scanned track, most recently scanned first; after the merge only the
  // merged root.
  std::vector<DirEntry*> trackRoots;
  std::uint32_t fileCount = 0;       // file entries made for the session
  // Lowest and highest ordinal of the session's files; first > last when it has none.
  std::uint32_t firstFileOrdinal = 0xFFFFFFFFu;
  std::uint32_t lastFileOrdinal = 0;
  std::uint32_t directoryCount = 0;  // directories scanned
  std::uint32_t primaryPathTableSize = 0;    // bytes
  std::uint32_t secondaryPathTableSize = 0;  // bytes
  bool supplementaryPresent = false;
  bool optionalLPath = false;
  bool optionalMPath = false;
  bool secondaryOptionalLPath = false;
  bool secondaryOptionalMPath = false;
  DiscType discType = kDiscCdrom;
  // Stands in for the root directory when no track of the session has one.
  std::unique_ptr<Directory> emptyRoot;

  // Location phase.
  // The absolute LSN of the session's LSN 0, which every location written into the volume
  // structures adds (directory records, path table records, descriptors); 0 unless a later
  // session lies at its absolute place. The LSNs kept here stay those of the session.
  std::int32_t addressBase = 0;
  std::uint16_t descriptorCount = 0;  // volume entries plus 1 for the terminator
  std::int32_t descriptorSetEnd = 0;  // LSN of the terminator
  std::int32_t locateStart = 0;       // LSN after the terminator
  // Path table LSNs in the order: type L, optional type L, type M, optional type M (0: none).
  std::array<std::uint32_t, 4> primaryPathLsn{};
  std::array<std::uint32_t, 4> secondaryPathLsn{};
  DirEntry* rootEntry = nullptr;
  // The supplementary volume's view of the root: its secondary record is the one that the
  // supplementary volume descriptor repeats.
  DirEntry* secondaryRoot = nullptr;
  std::int32_t volumeStructureEnd = 0;  // first LSN after the last directory extent

  // Progress marks of the location phase: set by the build sequence to twice
  // `directoryCount`, counted down once per directory visited by the sorts and assignments.
  long progressCount = 0;
};

// Path table LSN slots.
constexpr std::size_t kPathL = 0;
constexpr std::size_t kPathOptionalL = 1;
constexpr std::size_t kPathM = 2;
constexpr std::size_t kPathOptionalM = 3;

// Scans all tracks of `session` into `layout`, which must be fresh: the volume pass (path
// table flags, the descriptor set of measure_descriptor_set), then the track pass.
// Prints "." per directory. When no track holds a root directory the session gets an empty
// root, so that its volume is still complete. Returns true on success; false after a report
// (-50 too many subdirectories or directories, -98 unexpected content, -90 out of memory).
// A duplicate path entry is reported (-51) and scanning goes on; the sort ends the run on it.
bool analyse_hierarchy(Console& con, const Session& session, SessionLayout& layout);

// Appends the entries of every other track root (without their self and parent entries) to
// the root of the first scanned track, in track order, and sets `rootEntry`.
void merge_track_roots(SessionLayout& layout);

// Sorts the list of `dir` and, recursively, of every directory in it (primary identifiers;
// self and parent stay first). Two equal identifiers in one directory: report -51 and end
// the run with exit code 1.
void sort_directory(Console& con, SessionLayout& layout, DirEntry& dir);

// The same on the secondary identifiers, building each directory's `secondaryChildren`;
// the primary order is kept. Recurses in primary list order.
void sort_secondary(Console& con, SessionLayout& layout, DirEntry& dir);

// One step of the location phase's progress: prints "o" when the counter is positive and
// even, then decreases it.
void count_down_progress(Console& con, SessionLayout& layout);

// Prints the rest of the marks: an "o" for every even value while counting down to 0.
void finish_progress(Console& con, SessionLayout& layout);

// Frees the directory hierarchy and the path lists (the locations stay readable).
void free_hierarchy(SessionLayout& layout);

}  // namespace kwb
