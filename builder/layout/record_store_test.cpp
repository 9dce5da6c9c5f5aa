#include "layout/record_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace kwb {
namespace {

TEST(RecordStore, TakesZeroedBytesThatDoNotOverlapAcrossBlocks) {
  RecordStore store;
  std::set<std::uint8_t*> seen;
  std::uint8_t* last = nullptr;
  // 78-byte records do not divide a block: the rest of a block is skipped, never split.
  for (int i = 0; i < 3000; ++i) {
    std::uint8_t* p = store.take(78);
    for (int k = 0; k < 78; ++k) ASSERT_EQ(p[k], 0) << i;
    std::memset(p, 0xFF, 78);
    if (last != nullptr && p != last + 78) {
      // A new block began: the old one had no room for 78 more bytes.
      EXPECT_TRUE(seen.insert(p).second);
    }
    last = p;
  }
  store.clear();
  EXPECT_EQ(store.take(RecordStore::kBlockBytes)[RecordStore::kBlockBytes - 1], 0);
}

TEST(RecordImage, AnImageNeverTakenReadsAsZero) {
  const RecordImage absent;
  EXPECT_FALSE(absent.present());
  EXPECT_EQ(absent[0], 0);
  EXPECT_EQ(absent.data()[77], 0);
  RecordStore store;
  RecordImage image(store.take(34));
  image[0] = 34;
  EXPECT_TRUE(image.present());
  EXPECT_EQ(static_cast<const RecordImage&>(image)[0], 34);
}

}  // namespace
}  // namespace kwb
