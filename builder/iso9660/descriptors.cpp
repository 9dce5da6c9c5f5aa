/*
 * Writes the sectors that open a session's volume. The caller runs write_system_area,
 * write_descriptors and write_terminator in that order, handing each the LSN the one before
 * returned. Each sector is built in a zeroed block and passed to emit_block_or_end, which ends the
 * run on a write failure, so no result is checked here. Trouble with an optional input file is
 * reported and counted under lostInputs, and writing goes on. The volume space size isn't known
 * yet, so its positions are collected in the patch table.
 */
#include "iso9660/descriptors.h"

#include <algorithm>
#include <array>
#include <memory>
#include <cstdio>
#include <cstring>

#include "base/run_context.h"
#include "host/file_system.h"
#include "host/hostfs.h"
#include "base/bytes.h"
#include "layout/locate.h"

namespace kwb {
namespace {

constexpr char kStandardId[] = "CD001";

using Block = std::uint8_t[kLogicalBlockBytes];

// Identifier copy rule: the text cut to the field width, then spaces up to the width.
void put_text(std::uint8_t* p, std::size_t width, const std::string& text) {
  // Text longer than the field is cut without notice, and an empty text gives a field of spaces.
  // No terminating zero is written.
  const std::size_t n = std::min(width, text.size());
  std::memcpy(p, text.data(), n);
  std::memset(p + n, ' ', width - n);
}

// Seventeen-byte date and time: 16 decimal digits and the offset from Greenwich.
void put_date17(std::uint8_t* p, const DateTime& d) {
  char digits[32];
  // The remainders hold each part to its width, so the text is 4 + 6 * 2 = 16 digits: 5 March
  // 2024, 07:08:09.10 becomes 2024030507080910. The copy below leaves out the terminating zero, as
  // byte 16 belongs to the offset.
  std::snprintf(digits, sizeof digits, "%04u%02u%02u%02u%02u%02u%02u",
                static_cast<unsigned>(d.year % 10000), static_cast<unsigned>(d.month % 100),
                static_cast<unsigned>(d.day % 100), static_cast<unsigned>(d.hour % 100),
                static_cast<unsigned>(d.minute % 100), static_cast<unsigned>(d.second % 100),
                static_cast<unsigned>(d.hundredths % 100));
  std::memcpy(p, digits, 16);
  p[16] = static_cast<std::uint8_t>(d.gmtOffset);
}

void put_header(std::uint8_t* block, std::uint8_t type) {
  block[kVdType] = type;
  std::memcpy(block + kVdStandardId, kStandardId, 5);
  block[kVdVersion] = 1;
}

// Opens the side input `name` (a regular file) in the run's file system, the host's files
// when the run names none.
std::unique_ptr<InputFile> open_side_input(Console& con, const std::string& name) {
  HostFileSystem host;
  return run_file_system(con, host).open_regular(name);
}

// Reads exactly `n` bytes of the file `name` into `dest`. Returns 0, -30 when the file cannot
// be opened, -32 when it yields fewer bytes.
int read_exactly(Console& con, const std::string& name, std::uint8_t* dest, std::size_t n) {
  const std::unique_ptr<InputFile> f = open_side_input(con, name);
  if (!f) return kErrOpen;
  // A file longer than the field is accepted, and only its first n bytes are used.
  return f->read(dest, n) == n ? 0 : kErrRead;
}

// Reads the optional file of a boot record or partition descriptor into its field; a file
// that cannot be opened or is too short is reported with `detailFormat` (%s: the name).
void read_field_file(Console& con, const std::string& name, std::uint8_t* dest, std::size_t n,
                     const char* detailFormat) {
  // No name means the script asked for no file, so the field stays zero and nothing is reported.
  if (name.empty()) return;
  const int rc = read_exactly(con, name, dest, n);
  if (rc == 0) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  set_detail(con, detailFormat, name.c_str());
#pragma GCC diagnostic pop
  report_run_error(con, rc);
  count_failure(con, &FailureCounts::lostInputs);
}

void read_application_use(Console& con, const std::string& name, std::uint8_t* dest) {
  const std::unique_ptr<InputFile> f = open_side_input(con, name);
  if (!f) {
    set_detail(con, "file = %s", name.c_str());
    report_run_error(con, kErrOpen);
    count_failure(con, &FailureCounts::lostInputs);
    return;
  }
  // Unlike read_field_file, this takes a file shorter than the area: the count is ignored and only
  // a read failure is reported. The bytes after a short file keep the zeros the block started
  // with.
  f->read(dest, kApplicationUseSize);
  if (f->failed()) {
    set_detail(con, "reading APPLICATION USE AREA");
    report_run_error(con, kErrRead);
    count_failure(con, &FailureCounts::lostInputs);
  }
}

// Fills one block for either kind of volume descriptor. It relies on the caller having zeroed the
// block, because reserved fields, absent path tables and a missing root record are simply left
// alone.
void build_volume_descriptor(Console& con, std::uint8_t* b, const VolumeDescriptor& vd,
                             const Session& session, const SessionLayout& layout) {
  const bool primary = vd.kind == kPrimaryVolume;
  put_header(b, primary ? kVdTypePrimary : kVdTypeSupplementary);
  b[kVdFlags] = primary ? 0 : 1;
  put_text(b + kVdSystemId, 32, vd.systemIdentifier);
  put_text(b + kVdVolumeId, 32, vd.volumeIdentifier);
  // A placeholder: write_descriptors records where this field lands in the output so the size can
  // be filled in later.
  put_both32(b + kVdVolumeSpaceSize, 0);
  if (!primary) {
    b[kVdEscapeSequences + 0] = 0x24;
    b[kVdEscapeSequences + 1] = 0x2B;
    b[kVdEscapeSequences + 2] = 0x3A;
  }
  put_both16(b + kVdVolumeSetSize, 1);
  put_both16(b + kVdVolumeSequenceNumber, 1);
  put_both16(b + kVdLogicalBlockSize, vd.logicalBlockSize);
  // The path tables at their addresses on the disc; a table that is not there stays 0.
  std::array<std::uint32_t, 4> lsns = primary ? layout.primaryPathLsn : layout.secondaryPathLsn;
  for (std::uint32_t& lsn : lsns) {
    // Layout LSNs count from the session's start, while the descriptor needs disc addresses. With
    // an address base of 1000, a table at LSN 20 is recorded as 1020. Zero means no table and must
    // not be shifted, or the field would point at the session's first sector.
    if (lsn != 0) lsn += static_cast<std::uint32_t>(layout.addressBase);
  }
  put_both32(b + kVdPathTableSize,
             primary ? layout.primaryPathTableSize : layout.secondaryPathTableSize);
  put_le32(b + kVdTypeLPath, lsns[kPathL]);
  put_le32(b + kVdOptionalTypeLPath, lsns[kPathOptionalL]);
  put_be32(b + kVdTypeMPath, lsns[kPathM]);
  put_be32(b + kVdOptionalTypeMPath, lsns[kPathOptionalM]);
  const DirEntry* root = primary ? layout.rootEntry : layout.secondaryRoot;
  if (root != nullptr) {
    // The two hierarchies keep separate records for the same kind of entry, so the supplementary
    // descriptor must take secondaryRecord.
    const std::uint8_t* rec = primary ? root->record.data() : root->secondaryRecord.data();
    std::memcpy(b + kVdRootRecord, rec, kRootRecordLength);
    // The copy is cut to the fixed size of the root field, so the length byte that came with the
    // record is replaced to match.
    b[kVdRootRecord] = static_cast<std::uint8_t>(kRootRecordLength);
  }
  put_text(b + kVdVolumeSetId, 128, vd.volumeSetIdentifier);
  put_text(b + kVdPublisherId, 128, vd.publisherIdentifier);
  put_text(b + kVdDataPreparerId, 128, vd.dataPreparerIdentifier);
  put_text(b + kVdApplicationId, 128, vd.applicationIdentifier);
  put_text(b + kVdCopyrightFileId, 37, vd.copyrightFileIdentifier);
  put_text(b + kVdAbstractFileId, 37, vd.abstractFileIdentifier);
  put_text(b + kVdBibliographicFileId, 37, vd.bibliographicFileIdentifier);
  put_date17(b + kVdCreationDate, vd.creationDate);
  put_date17(b + kVdModificationDate, vd.modificationDate);
  put_date17(b + kVdExpirationDate, vd.expirationDate);
  put_date17(b + kVdEffectiveDate, vd.effectiveDate);
  b[kVdFileStructureVersion] = 1;
  // The ApplicationUse file counts only for the two XA disc types. Once it is named there, it
  // rules out the mark below, even if it can't be read. The mark starts at byte 883 + 141 = 1024
  // and is copied without its terminating zero.
  if ((session.discType == kDiscRomxa || session.discType == kDiscSemixa) &&
      !vd.applicationUseFile.empty()) {
    read_application_use(con, vd.applicationUseFile, b + kVdApplicationUse);
  } else if (primary && session.firstTrack && session.firstTrack->trackType == kTrackMode2) {
    // The CD-ROM XA mark that Video CD and CD-i Bridge players look for.
    std::memcpy(b + kVdApplicationUse + kXaMarkOffset, kXaMark, sizeof kXaMark - 1);
  }
}

void build_boot_record(Console& con, std::uint8_t* b, const VolumeDescriptor& vd) {
  put_header(b, kVdTypeBoot);
  put_text(b + kBootSystemId, 32, vd.bootSystemIdentifier);
  put_text(b + kBootId, 32, vd.bootIdentifier);
  // The system use field runs from byte 71 to the end of the sector: 71 + 1977 = 2048.
  read_field_file(con, vd.bootSystemUseFile, b + kBootSystemUse, kBootSystemUseSize,
                  "Unable to get Boot Record file=%s");
}

void build_partition(Console& con, std::uint8_t* b, const VolumeDescriptor& vd) {
  put_header(b, kVdTypePartition);
  put_text(b + kVpdSystemId, 32, vd.systemIdentifier);
  put_text(b + kVpdPartitionId, 32, vd.volumePartitionIdentifier);
  read_field_file(con, vd.volumePartitionDataFile, b + kVpdPartitionData,
                  kVpdPartitionDataSize, "Unable to get Volume Partition Data; file=%s");
  read_field_file(con, vd.systemUseFile, b + kVpdSystemUse, kVpdSystemUseSize,
                  "Unable to get System Use Field of VPD file=%s");
}

}  // namespace

// Copies the SystemArea file sector by sector, then fills up with zero sectors. If the file can't
// be opened, the LSN hasn't moved and the whole area comes out as zeros.
std::int32_t write_system_area(Console& con, const RunOptions& options, VolumeOutput& out,
                               std::int32_t lsn, const Session& session) {
  static constexpr const char* kDetail = "writing SYSTEM AREA";
  Block block;
  if (options.printIso) print_sector_event(con, false, lsn, "write System Area\n");
  if (!session.systemAreaFile.empty()) {
    const std::unique_ptr<InputFile> f = open_side_input(con, session.systemAreaFile);
    if (!f) {
      set_detail(con, "file = %s", session.systemAreaFile.c_str());
      report_run_error(con, kErrOpen);
      count_failure(con, &FailureCounts::lostInputs);
    } else {
      for (;;) {
        // Cleared before each read so that a short last block is padded with zeros rather than
        // with bytes of the previous one. A file of 5000 bytes fills LSNs 0 and 1, puts its last
        // 904 bytes in LSN 2 and leaves 3 to 15 to the padding loop.
        std::memset(block, 0, sizeof block);
        const std::size_t n = f->read(block, sizeof block);
        if (n > 0) {
          // Tested only when a read brought data, so a file of exactly 16 sectors passes without a
          // report. For a longer one the 16 sectors already written stay, and the rest is left
          // out.
          if (lsn >= kFirstDescriptorLsn) {
            set_detail(con, "too big SYSTEM AREA, omitted");
            report_run_error(con, kErrRead);
            count_failure(con, &FailureCounts::lostInputs);
            break;
          }
          emit_block_or_end(con, out, block, lsn, kDetail);
          ++lsn;
        }
        // A short read is either the end of the file or a failure, and failed() tells them apart.
        // In both cases the bytes that did arrive have been written already.
        if (n < sizeof block) {
          if (f->failed()) {
            set_detail(con, "reading SYSTEM AREA");
            report_run_error(con, kErrRead);
            count_failure(con, &FailureCounts::lostInputs);
          }
          break;
        }
      }
    }
  }
  std::memset(block, 0, sizeof block);
  while (lsn < kFirstDescriptorLsn) {
    emit_block_or_end(con, out, block, lsn, kDetail);
    ++lsn;
  }
  return lsn;
}

// Takes the entries in script order without sorting them. An entry whose location is already
// behind the current LSN follows the previous descriptor directly.
std::int32_t write_descriptors(Console& con, const RunOptions& options, VolumeOutput& out,
                               std::int32_t lsn, const Session& session,
                               const SessionLayout& layout, VolumePatchTable& table) {
  Block block;
  for (const auto& entry : session.volume.descriptors) {
    if (!entry) continue;
    const VolumeDescriptor& vd = *entry;
    const char* zeroDetail = "Volume Descripter Set";
    const char* event = "write Primary Volume Descriptor\n";
    // The kind is checked before anything is written, so an entry of another kind takes up no
    // sector, not even the zero sectors before its location.
    switch (vd.kind) {
      case kPrimaryVolume:
        break;
      case kSupplementaryVolume:
        zeroDetail = "Secondary Volume Descripter Set";
        event = "Secondary Volume Descriptor\n";
        break;
      case kBootRecord:
        zeroDetail = "Boot Record";
        event = "Boot Record\n";
        break;
      case kVolumePartition:
        zeroDetail = "Volume Partition Descripter Set";
        event = "Volume Partition Descriptor\n";
        break;
      default:
        continue;
    }
    // The cleared block serves twice: as the zero sectors of the gap and as the blank the build
    // functions fill in. It must be cleared for each entry, since it still holds the previous
    // descriptor.
    std::memset(block, 0, sizeof block);
    // With the next sector at 17 and a location of 20, LSNs 17, 18 and 19 become zero sectors and
    // the descriptor goes to 20.
    while (lsn < vd.location.value) {
      emit_block_or_end(con, out, block, lsn, zeroDetail);
      ++lsn;
    }
    if (options.printIso) print_sector_event(con, false, lsn, "%s", event);
    switch (vd.kind) {
      case kPrimaryVolume:
      case kSupplementaryVolume:
        build_volume_descriptor(con, block, vd, session, layout);
        // This must come before the block is emitted, while the next data position is still the
        // start of this descriptor. The size field lies 80 bytes further on.
        table.volumeSpaceSizePositions.push_back(out.next_data_position() +
                                                 static_cast<std::int64_t>(kVdVolumeSpaceSize));
        break;
      case kBootRecord:
        build_boot_record(con, block, vd);
        break;
      default:
        build_partition(con, block, vd);
        break;
    }
    // The primary descriptor is marked for the output; the other kinds go out as plain sectors.
    emit_block_or_end(con, out, block, lsn, "writing PVD record",
                      vd.kind == kPrimaryVolume ? VolumeSector::kPrimaryDescriptor
                                                : VolumeSector::kPlain);
    ++lsn;
  }
  return lsn;
}

std::int32_t write_terminator(Console& con, const RunOptions& options, VolumeOutput& out,
                              std::int32_t lsn) {
  Block block;
  std::memset(block, 0, sizeof block);
  // A terminator is just the common header with type 255; the rest of the sector stays zero.
  put_header(block, kVdTypeTerminator);
  if (options.printIso) {
    print_sector_event(con, false, lsn, "write Volume Description Terminatior\n");
  }
  // Marked as kLast, so no descriptor may be written after this call.
  emit_block_or_end(con, out, block, lsn, "writing VDT recored", VolumeSector::kLast);
  return lsn + 1;
}

}  // namespace kwb
