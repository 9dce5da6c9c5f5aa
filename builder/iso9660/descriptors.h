// The first sectors of a session's volume: the system area (LSNs 0 to 15), the volume
// descriptors of the session's volume entries in script order, each at its own location with
// zero sectors before it, and the volume descriptor set terminator.
//
// Each writer takes the LSN of the next sector to write and returns the LSN after its last
// sector. A sector that cannot be written reports run error -31 and ends the run with exit
// code 1. Optional input files that cannot be opened or read are reported and writing goes on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/console.h"
#include "script/disc.h"
#include "layout/hierarchy.h"
#include "base/run_options.h"
#include "iso9660/patches.h"
#include "iso9660/volume_output.h"

namespace kwb {

// Primary and supplementary volume descriptor, byte offsets.
constexpr std::size_t kVdType = 0;
constexpr std::size_t kVdStandardId = 1;  // "CD001"
constexpr std::size_t kVdVersion = 6;
constexpr std::size_t kVdFlags = 7;
constexpr std::size_t kVdSystemId = 8;               // 32
constexpr std::size_t kVdVolumeId = 40;              // 32
constexpr std::size_t kVdVolumeSpaceSize = 80;       // 8, both byte orders
constexpr std::size_t kVdEscapeSequences = 88;       // 32
constexpr std::size_t kVdVolumeSetSize = 120;        // 4
constexpr std::size_t kVdVolumeSequenceNumber = 124; // 4
constexpr std::size_t kVdLogicalBlockSize = 128;     // 4
constexpr std::size_t kVdPathTableSize = 132;        // 8
constexpr std::size_t kVdTypeLPath = 140;            // 4, little-endian
constexpr std::size_t kVdOptionalTypeLPath = 144;    // 4, little-endian
constexpr std::size_t kVdTypeMPath = 148;            // 4, big-endian
constexpr std::size_t kVdOptionalTypeMPath = 152;    // 4, big-endian
constexpr std::size_t kVdRootRecord = 156;           // 34
constexpr std::size_t kVdVolumeSetId = 190;          // 128
constexpr std::size_t kVdPublisherId = 318;          // 128
constexpr std::size_t kVdDataPreparerId = 446;       // 128
constexpr std::size_t kVdApplicationId = 574;        // 128
constexpr std::size_t kVdCopyrightFileId = 702;      // 37
constexpr std::size_t kVdAbstractFileId = 739;       // 37
constexpr std::size_t kVdBibliographicFileId = 776;  // 37
constexpr std::size_t kVdCreationDate = 813;         // 17
constexpr std::size_t kVdModificationDate = 830;     // 17
constexpr std::size_t kVdExpirationDate = 847;       // 17
constexpr std::size_t kVdEffectiveDate = 864;        // 17
constexpr std::size_t kVdFileStructureVersion = 881;
constexpr std::size_t kVdApplicationUse = 883;       // 512
// The CD-ROM XA mark in the application use area of the primary descriptor of a disc whose
// first track is Mode 2 (when no ApplicationUse file fills the area): byte 1024 of the sector.
constexpr std::size_t kXaMarkOffset = 141;
constexpr char kXaMark[] = "CD-XA001";
constexpr std::size_t kApplicationUseSize = 512;

// Boot record, byte offsets.
constexpr std::size_t kBootSystemId = 7;    // 32
constexpr std::size_t kBootId = 39;         // 32
constexpr std::size_t kBootSystemUse = 71;  // 1977
constexpr std::size_t kBootSystemUseSize = 1977;

// Volume partition descriptor, byte offsets.
constexpr std::size_t kVpdSystemId = 8;            // 32
constexpr std::size_t kVpdPartitionId = 40;        // 32
constexpr std::size_t kVpdPartitionData = 72;      // 16
constexpr std::size_t kVpdPartitionDataSize = 16;
constexpr std::size_t kVpdSystemUse = 88;          // 1960
constexpr std::size_t kVpdSystemUseSize = 1960;

// Descriptor types.
constexpr std::uint8_t kVdTypeBoot = 0;
constexpr std::uint8_t kVdTypePrimary = 1;
constexpr std::uint8_t kVdTypeSupplementary = 2;
constexpr std::uint8_t kVdTypePartition = 3;
constexpr std::uint8_t kVdTypeTerminator = 255;

// The system area from `lsn` (0) to LSN 15: the session's SystemArea file, padded with zero
// sectors, or 16 zero sectors. Returns 16.
std::int32_t write_system_area(Console& con, const RunOptions& options, VolumeOutput& out,
                               std::int32_t lsn, const Session& session);

// The session's volume entries in script order, each at the larger of its location and
// `lsn`. Records the volume space size position of every primary and supplementary
// descriptor in `table`. Returns the LSN after the last descriptor.
std::int32_t write_descriptors(Console& con, const RunOptions& options, VolumeOutput& out,
                               std::int32_t lsn, const Session& session,
                               const SessionLayout& layout, VolumePatchTable& table);

// The terminator at `lsn`; returns lsn + 1.
std::int32_t write_terminator(Console& con, const RunOptions& options, VolumeOutput& out,
                              std::int32_t lsn);

}  // namespace kwb
