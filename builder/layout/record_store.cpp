/*
 * Serves requests one behind the other from the last block; a request that does not fit opens a
 * new block.
 */
#include "layout/record_store.h"

#include <cstring>

namespace kwb {

std::uint8_t* RecordStore::take(std::size_t n) {
  if (used_ + n > kBlockBytes) {
    blocks_.push_back(std::make_unique<std::uint8_t[]>(kBlockBytes));  // zeroed
    used_ = 0;
  }
  std::uint8_t* bytes = blocks_.back().get() + used_;
  used_ += n;
  return bytes;
}

void RecordStore::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  // Counts as a full block, so the next `take` allocates before it uses `blocks_.back()`.
  used_ = kBlockBytes;
}

}  // namespace kwb
