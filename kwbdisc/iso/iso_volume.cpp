/*
 * Reads one session's ISO 9660 volume into an IsoVolume and offers the sector arithmetic for its
 * files. read_iso_volume clears the result and lets Reader::run walk the descriptors from LSN 16.
 * Each primary or supplementary descriptor with a usable root record yields its two path tables
 * and, when its blocks are 2048 bytes, its directory tree. Sectors come through read_block, which
 * gives nullptr for a record without 2048 bytes of user data, so callers test it before they look
 * at a byte. Damage is appended to volume.problems, and reading goes on where it can.
 */
#include "iso/iso_volume.h"

#include <cstring>
#include <deque>
#include <set>

namespace kwbdisc {
namespace {

// Bounds on what a damaged volume can make the reader do: 64 descriptor sectors (LSN 16 to 79) and
// 4194304 entries in each descriptor's hierarchy.
constexpr int kMaxDescriptors = 64;
constexpr std::size_t kMaxEntries = 4u << 20;

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[3]) | static_cast<std::uint32_t>(p[2]) << 8 |
         static_cast<std::uint32_t>(p[1]) << 16 | static_cast<std::uint32_t>(p[0]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint16_t be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[1] | p[0] << 8);
}

// Drops the padding at the end only; spaces and zero bytes inside the field stay.
std::string trimmed(const std::uint8_t* p, std::size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// A Joliet name (UCS-2, big-endian) as UTF-8.
std::string from_ucs2(const std::uint8_t* p, std::size_t n) {
  std::string out;
  // Takes two bytes at a time, so an odd last byte is left out. 0x00E9 becomes C3 A9 and 0x20AC
  // becomes E2 82 AC.
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    const unsigned c = static_cast<unsigned>(p[i]) << 8 | p[i + 1];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// State of one read_iso_volume call. It holds references only, so the image, session and volume
// must outlive it.
struct Reader {
  const DiscImage& image;
  const Session& session;
  IsoVolume& volume;

  void problem(std::int32_t lsn, const std::string& file, const std::string& text) {
    volume.problems.push_back(IsoProblem{lsn, file, text});
  }

  // Decodes the directory record at `p` (length `len`, checked to fit). Returns false when
  // the record is malformed (reported).
  bool decode(const std::uint8_t* p, std::uint32_t len, bool joliet, std::int32_t lsn,
              std::uint32_t offset, const std::string& where, DirectoryRecord& r) {
    const std::uint8_t nameLen = p[32];
    // The name starts at byte 33, so this check must come before any byte of it is read. A 40-byte
    // record has room for a name of 7 bytes at most.
    if (33u + nameLen > len) {
      problem(lsn, where, "directory record at byte " + std::to_string(offset) +
                              ": its name runs past the record");
      return false;
    }
    r.extent = static_cast<std::int32_t>(le32(p + 2));
    r.size = le32(p + 10);
    // Both-endian numbers are stored twice. A mismatch is reported but the record is kept, with
    // the little-endian values.
    if (le32(p + 2) != be32(p + 6) || le32(p + 10) != be32(p + 14)) {
      problem(lsn, where, "directory record at byte " + std::to_string(offset) +
                              ": its little- and big-endian fields differ");
    }
    // An extent that does not fit a signed LSN becomes -1 instead of whatever negative number the
    // cast gave.
    if (le32(p + 2) > 0x7FFFFFFFu) r.extent = -1;
    std::memcpy(r.date, p + 18, 7);
    r.flags = p[25];
    r.unitSize = p[26];
    r.gapSize = p[27];
    r.recordLsn = lsn;
    r.recordOffset = offset;
    // The single bytes 0 and 1 stand for the directory itself and its parent. They are caught
    // before the Joliet conversion, which needs two bytes for a character and would return an
    // empty name.
    if (nameLen == 1 && (p[33] == 0 || p[33] == 1)) {
      r.identifier = p[33] == 0 ? "." : "..";
    } else {
      r.identifier = joliet ? from_ucs2(p + 33, nameLen)
                            : std::string(reinterpret_cast<const char*>(p + 33), nameLen);
    }
    // The system use field: CD-ROM XA attributes are 14 bytes with "XA" at bytes 6 and 7.
    const std::uint32_t su = 33u + nameLen + ((nameLen & 1) == 0 ? 1u : 0u);
    // The field starts at an even offset: a 7-byte name ends at 40 and needs no pad, a 6-byte name
    // ends at 39 and gets one. With su at 40 the record must be at least 54 bytes long to hold the
    // attributes.
    if (su + 14 <= len && p[su + 6] == 'X' && p[su + 7] == 'A') {
      r.xa.present = true;
      r.xa.group = be16(p + su);
      r.xa.user = be16(p + su + 2);
      r.xa.attributes = be16(p + su + 4);
      r.xa.fileNumber = p[su + 8];
    }
    return true;
  }

  // Gathers the whole table in memory first, since an entry may cross a sector boundary, then
  // splits it into entries. A start of 0 means there is no such table. On a fault the entries
  // already read stay in `out`.
  void read_path_table(const VolumeDescriptor& d, std::int32_t start, bool bigEndian,
                       std::vector<PathTableEntry>& out) {
    if (start == 0) return;
    const std::uint32_t size = d.pathTableSize;
    // The size comes from the disc and decides the allocation below, so more than 64 MiB is
    // refused before any memory is taken.
    if (size > (64u << 20)) {
      problem(d.lsn, "", "path table size " + std::to_string(size) + " is not credible");
      return;
    }
    std::vector<std::uint8_t> bytes(size);
    for (std::uint32_t done = 0; done < size; done += 2048) {
      const std::int32_t lsn = start + static_cast<std::int32_t>(done / 2048);
      const std::uint8_t* b = read_block(image, session, lsn);
      if (b == nullptr) {
        problem(lsn, "", std::string(bigEndian ? "M" : "L") +
                             " path table: sector is not a readable 2048-byte block");
        return;
      }
      // The last sector is copied only as far as the table reaches: for a size of 2058 the second
      // pass copies 10 bytes.
      std::memcpy(bytes.data() + done, b, std::min<std::uint32_t>(2048, size - done));
    }
    std::uint32_t pos = 0;
    while (pos < size) {
      const std::uint8_t len = bytes[pos];
      // Checked before the entry's fields are read, so that they lie inside `bytes`. The pad byte
      // is not counted, so a last entry without its pad is accepted.
      if (len == 0 || pos + 8u + len > size) {
        problem(start + static_cast<std::int32_t>(pos / 2048), "",
                std::string(bigEndian ? "M" : "L") + " path table: entry at byte " +
                    std::to_string(pos) + " runs past the table");
        return;
      }
      PathTableEntry e;
      const std::uint8_t* p = bytes.data() + pos;
      e.extent = static_cast<std::int32_t>(bigEndian ? be32(p + 2) : le32(p + 2));
      e.parent = bigEndian ? be16(p + 6) : le16(p + 6);
      e.identifier = d.joliet ? from_ucs2(p + 8, len)
                              : (len == 1 && p[8] == 0 ? std::string("\1")
                                                       : std::string(reinterpret_cast<const char*>(p + 8), len));
      out.push_back(e);
      // Entries are padded to an even length: a 1-byte name takes 8 + 1 + 1 = 10 bytes.
      pos += 8u + len + (len & 1u);
    }
  }

  // Walks the tree breadth first with a queue of indexes into d.entries, so a parent stands before
  // its children. d.root must have been decoded already.
  void read_hierarchy(VolumeDescriptor& d) {
    std::set<std::int32_t> visited;
    IsoEntry root;
    root.path = "/";
    root.record = d.root;
    d.entries.push_back(root);
    std::deque<int> queue{0};
    while (!queue.empty()) {
      const int dirIndex = queue.front();
      queue.pop_front();
      // Copies, not references: the push_back on d.entries below may move the entries while this
      // directory is still being read.
      const DirectoryRecord dir = d.entries[static_cast<std::size_t>(dirIndex)].record;
      const std::string dirPath = d.entries[static_cast<std::size_t>(dirIndex)].path;
      const int depth = d.entries[static_cast<std::size_t>(dirIndex)].depth;
      // Each extent is read once per hierarchy. Without this a directory that points back to an
      // ancestor would be entered again and again.
      if (!visited.insert(dir.extent).second) {
        problem(dir.recordLsn, dirPath, "directory extent LSN " + std::to_string(dir.extent) +
                                            " is listed a second time");
        continue;
      }
      const std::int32_t blocks = data_blocks(dir);
      if (blocks > (1 << 20)) {
        problem(dir.recordLsn, dirPath, "directory size " + std::to_string(dir.size) + " is not credible");
        continue;
      }
      for (std::int32_t k = 0; k < blocks; ++k) {
        const std::int32_t lsn = dir.extent + k;
        const std::uint8_t* b = read_block(image, session, lsn);
        if (b == nullptr) {
          problem(lsn, dirPath, "directory sector is not a readable 2048-byte block of the session");
          break;
        }
        std::uint32_t off = 0;
        // The last block ends where the directory's size does: with a size of 3000 the second
        // block is read up to byte 952. A size that is a multiple of 2048 uses the whole block.
        const std::uint32_t limit = k + 1 == blocks && dir.size % 2048 != 0 ? dir.size % 2048 : 2048;
        int recordNo = 0;
        while (off < limit) {
          const std::uint32_t len = b[off];
          if (len == 0) break;  // the rest of the sector is unused
          // 34 bytes is the shortest record, 33 fixed ones and a 1-byte name. Past a bad length
          // the next record cannot be found, so the rest of this sector is given up and the next
          // sector is tried.
          if (len < 34 || off + len > 2048) {
            problem(lsn, dirPath, "directory record at byte " + std::to_string(off) +
                                      " (length " + std::to_string(len) +
                                      ") runs past its sector or is too short");
            break;
          }
          DirectoryRecord r;
          const bool ok = decode(b + off, len, d.joliet, lsn, off, dirPath, r);
          // Moved on before the result is tested, so that a malformed record is stepped over and
          // the loop advances.
          off += len;
          ++recordNo;
          if (!ok) continue;
          if (k == 0 && recordNo <= 2) {
            if (recordNo == 1 && r.extent != dir.extent) {
              problem(lsn, dirPath, "the directory's own record (.) names LSN " +
                                        std::to_string(r.extent) + ", not its extent");
            }
            if (r.identifier == "." || r.identifier == "..") continue;
          }
          if (r.identifier == "." || r.identifier == "..") continue;
          if (d.entries.size() >= kMaxEntries) {
            problem(lsn, dirPath, "more entries than this reader keeps");
            return;
          }
          IsoEntry e;
          e.path = (dirPath == "/" ? "/" : dirPath + "/") + r.identifier;
          e.record = r;
          e.parent = dirIndex;
          e.depth = depth + 1;
          d.entries.push_back(e);
          if (r.directory()) {
            // The entry stays in the list, but a directory at depth 65 is not queued, so its
            // contents are not read.
            if (depth + 1 > 64) {
              problem(lsn, e.path, "directories nested deeper than 64 levels");
              continue;
            }
            queue.push_back(static_cast<int>(d.entries.size()) - 1);
          }
        }
      }
    }
  }

  // Returns 1 only when LSN 16 holds no descriptor. A later sector that is not one ends the set
  // with a problem and 0, and the descriptors read before it are kept.
  int run() {
    for (int i = 0; i < kMaxDescriptors; ++i) {
      const std::int32_t lsn = 16 + i;
      const std::uint8_t* b = read_block(image, session, lsn);
      if (b == nullptr || std::memcmp(b + 1, "CD001", 5) != 0) {
        if (i == 0) return 1;
        problem(lsn, "", "volume descriptor expected (no terminator before it)");
        return 0;
      }
      VolumeDescriptor d;
      d.lsn = lsn;
      d.type = b[0];
      if (b[6] != 1) problem(lsn, "", "volume descriptor version " + std::to_string(b[6]) + ", not 1");
      if (d.type == 255) {
        volume.terminatorLsn = lsn;
        volume.descriptors.push_back(d);
        break;
      }
      if (d.type == 1 || d.type == 2) {
        // The escape sequences for Joliet's three levels. Another supplementary descriptor has its
        // names read as plain bytes, like the primary one.
        d.joliet = d.type == 2 && b[88] == 0x25 && b[89] == 0x2F &&
                   (b[90] == 0x40 || b[90] == 0x43 || b[90] == 0x45);
        d.systemId = d.joliet ? from_ucs2(b + 8, 32) : trimmed(b + 8, 32);
        d.volumeId = d.joliet ? from_ucs2(b + 40, 32) : trimmed(b + 40, 32);
        while (!d.systemId.empty() && d.systemId.back() == ' ') d.systemId.pop_back();
        while (!d.volumeId.empty() && d.volumeId.back() == ' ') d.volumeId.pop_back();
        d.volumeSpaceSize = le32(b + 80);
        if (le32(b + 80) != be32(b + 84)) problem(lsn, "", "volume space size: the two byte orders differ");
        d.blockSize = le16(b + 128);
        if (d.blockSize != 2048) {
          problem(lsn, "", "logical block size " + std::to_string(d.blockSize) + ", not 2048");
        }
        d.pathTableSize = le32(b + 132);
        if (le32(b + 132) != be32(b + 136)) problem(lsn, "", "path table size: the two byte orders differ");
        d.lPathTable = static_cast<std::int32_t>(le32(b + 140) & 0x7FFFFFFF);
        d.mPathTable = static_cast<std::int32_t>(be32(b + 148) & 0x7FFFFFFF);
        // The root record is fixed at 34 bytes here, whatever larger length it states, so its name
        // has at most one byte and no XA attributes are found.
        if (b[156] < 34 || !decode(b + 156, 34, d.joliet, lsn, 156, "/", d.root)) {
          problem(lsn, "", "the root directory record is malformed");
        } else {
          d.root.identifier = "/";
          read_path_table(d, d.lPathTable, false, d.lTable);
          read_path_table(d, d.mPathTable, true, d.mTable);
          // Extents are used directly as LSNs of 2048-byte sectors, which holds only for this
          // block size.
          if (d.blockSize == 2048) read_hierarchy(d);
        }
      }
      volume.descriptors.push_back(std::move(d));
    }
    // The loop ends without a terminator only when all 64 sectors held descriptors.
    if (volume.terminatorLsn < 0 && !volume.descriptors.empty() &&
        volume.problems.empty()) {
      problem(16 + kMaxDescriptors, "", "no volume descriptor set terminator");
    }
    return 0;
  }
};

}  // namespace

std::int32_t data_blocks(const DirectoryRecord& r) {
  // Added in 64 bits, as a size near 4 GiB would wrap in 32. 4096 bytes give 2 blocks, 4097 give 3
  // and 0 gives 0.
  return static_cast<std::int32_t>((static_cast<std::uint64_t>(r.size) + 2047) / 2048);
}

std::int32_t extent_sectors(const DirectoryRecord& r) {
  const std::int32_t blocks = data_blocks(r);
  if (!r.interleaved() || blocks == 0) return blocks;
  // The last block's position: whole units before it, each followed by its gap.
  const std::int32_t last = blocks - 1;
  // Five blocks in units of 2 with gaps of 3: last is 4, so 4 / 2 * 5 + 0 + 1 = 11 sectors, with
  // no gap counted after the last block.
  return last / r.unitSize * (r.unitSize + r.gapSize) + last % r.unitSize + 1;
}

bool extent_has_sector(const DirectoryRecord& r, std::int32_t index) {
  if (!r.interleaved()) return index >= 0 && index < data_blocks(r);
  if (index < 0 || index >= extent_sectors(r)) return false;
  return index % (r.unitSize + r.gapSize) < r.unitSize;  // the span ends on the last block
}

// The pointer leads into `descriptors` and is valid only while that vector is unchanged.
const VolumeDescriptor* IsoVolume::primary() const {
  for (const VolumeDescriptor& d : descriptors) {
    if (d.type == 1) return &d;
  }
  return nullptr;
}

const std::uint8_t* read_block(const DiscImage& image, const Session& session, std::int32_t lsn) {
  RecordKind kind = RecordKind::kData;
  const std::uint8_t* r = record_at(image, session, lsn, &kind);
  if (r == nullptr) return nullptr;
  const std::uint8_t* data = nullptr;
  if (kind == RecordKind::kAudio) return nullptr;
  // Byte 15 of a raw data record is the mode in its header; a Mode 0 sector carries no user data.
  if (kind == RecordKind::kData && r[15] == 0) return nullptr;
  return user_data(r, kind, &data) == 2048 ? data : nullptr;
}

int read_iso_volume(const DiscImage& image, const Session& session, IsoVolume& volume) {
  // Clears what an earlier call left, so that old problems or a terminator LSN do not mix with the
  // new result.
  volume = IsoVolume();
  Reader reader{image, session, volume};
  return reader.run();
}

}  // namespace kwbdisc
