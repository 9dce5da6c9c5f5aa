// The ISO 9660 volume of one session, read from its sectors: the volume descriptors up to
// the terminator, the path tables, and every directory hierarchy (the primary one and each
// supplementary one) with the CD-ROM XA attributes of its records.
//
// The reader never trusts a length: a record that would cross its sector, a name longer than
// its record, a directory outside the session or visited twice is recorded as a problem and
// passed over, so that a damaged volume is read as far as it goes.
//
// Results: read_iso_volume returns 0 (a volume, perhaps with problems) or 1 (no volume
// descriptor at LSN 16: the session holds no ISO 9660 volume).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

namespace kwbdisc {

// XA attribute bits of a directory record's system use field (big-endian word).
constexpr std::uint16_t kXaForm1 = 0x0800;
constexpr std::uint16_t kXaForm2 = 0x1000;
constexpr std::uint16_t kXaInterleaved = 0x2000;
constexpr std::uint16_t kXaCdda = 0x4000;
constexpr std::uint16_t kXaDirectory = 0x8000;

struct XaAttributes {
  bool present = false;
  std::uint16_t group = 0, user = 0;
  std::uint16_t attributes = 0;
  std::uint8_t fileNumber = 0;
};

struct DirectoryRecord {
  std::int32_t extent = 0;
  std::uint32_t size = 0;
  std::uint8_t flags = 0;  // 0x02 directory, 0x80 multi-extent
  std::uint8_t unitSize = 0, gapSize = 0;
  std::uint8_t date[7] = {};
  std::string identifier;  // as recorded (Joliet names as UTF-8)
  XaAttributes xa;
  std::int32_t recordLsn = 0;  // where the record lies
  std::uint32_t recordOffset = 0;

  bool directory() const { return (flags & 0x02) != 0; }
  bool interleaved() const { return unitSize != 0; }
};

// The sectors a record's extent spans: its size in 2048-byte blocks, spread over units and
// gaps when the file is interleaved.
std::int32_t extent_sectors(const DirectoryRecord& record);
// The blocks of data the record holds (its size in 2048-byte blocks, rounded up).
std::int32_t data_blocks(const DirectoryRecord& record);
// True when the extent's `index`th sector (from its first) belongs to the file.
bool extent_has_sector(const DirectoryRecord& record, std::int32_t index);

struct IsoEntry {
  std::string path;  // "/DIR/FILE.TXT;1"; the root is "/"
  DirectoryRecord record;
  int parent = -1;  // index of the parent directory's entry, -1 for the root
  int depth = 0;
};

struct PathTableEntry {
  std::string identifier;
  std::int32_t extent = 0;
  int parent = 0;  // number of the parent entry, from 1
};

struct VolumeDescriptor {
  std::int32_t lsn = 0;
  std::uint8_t type = 0;  // 0 boot, 1 primary, 2 supplementary, 3 partition, 255 terminator
  bool joliet = false;
  std::string systemId, volumeId;
  std::uint32_t volumeSpaceSize = 0;
  std::uint16_t blockSize = 0;
  std::uint32_t pathTableSize = 0;
  std::int32_t lPathTable = 0, mPathTable = 0;
  DirectoryRecord root;
  // Read when type is 1 or 2.
  std::vector<PathTableEntry> lTable, mTable;
  std::vector<IsoEntry> entries;  // the hierarchy, breadth first; entries[0] is the root
};

struct IsoProblem {
  std::int32_t lsn = 0;
  std::string file;  // path of the entry concerned, or empty
  std::string text;
};

struct IsoVolume {
  std::vector<VolumeDescriptor> descriptors;  // the terminator included
  std::int32_t terminatorLsn = -1;
  std::vector<IsoProblem> problems;
  // The primary descriptor (the first of type 1), or nullptr.
  const VolumeDescriptor* primary() const;
};

int read_iso_volume(const DiscImage& image, const Session& session, IsoVolume& volume);

// The 2048 bytes of user data of `lsn` when its record has them (Mode 1, Mode 2 Form 1, a
// block), else nullptr.
const std::uint8_t* read_block(const DiscImage& image, const Session& session, std::int32_t lsn);

}  // namespace kwbdisc
