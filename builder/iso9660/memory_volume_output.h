// Test helper (never linked into the program): volume structure sectors kept in memory, for
// the tests and benchmarks of the volume structures.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "iso9660/volume_output.h"

namespace kwb {

// Sectors are appended like the volume structure file; a write can be made to fail.
class MemoryVolumeOutput final : public VolumeOutput {
 public:
  int emit_block(const std::uint8_t* block, std::int32_t lsn) override {
    if (failEmitAt >= 0 && static_cast<long>(lsns.size()) >= failEmitAt) return -1;
    data.insert(data.end(), block, block + kLogicalBlockBytes);
    lsns.push_back(lsn);
    return 0;
  }
  int emit_marked_block(const std::uint8_t* block, std::int32_t lsn,
                        VolumeSector kind) override {
    const int result = emit_block(block, lsn);
    if (result == 0) kinds.push_back(kind);
    return result;
  }
  std::int64_t next_data_position() override {
    return static_cast<std::int64_t>(data.size());
  }
  int patch(std::int64_t pos, const std::uint8_t* bytes, std::size_t n) override {
    const long call = patchCalls++;
    if (failPatchAt >= 0 && call >= failPatchAt) return -1;
    if (pos < 0 || static_cast<std::size_t>(pos) + n > data.size()) return -1;
    std::memcpy(data.data() + pos, bytes, n);
    return 0;
  }

  // The sector of the `index`th emit_block call (from 0).
  const std::uint8_t* block(std::size_t index) const { return data.data() + index * kLogicalBlockBytes; }
  std::size_t block_count() const { return data.size() / kLogicalBlockBytes; }

  std::vector<std::uint8_t> data;
  std::vector<std::int32_t> lsns;  // the LSN passed with each sector
  // The kind of each sector emitted through emit_marked_block (a plain emit_block adds none).
  std::vector<VolumeSector> kinds;
  long failEmitAt = -1;   // this emit_block call (from 0) and all after it fail
  long failPatchAt = -1;  // this patch call (from 0) and all after it fail
  long patchCalls = 0;
};

}  // namespace kwb
