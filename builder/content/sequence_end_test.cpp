/*
 * Runs find_sequence_end over small buffers, each paired with the expected offset or -1.
 */
#include "content/sequence_end.h"

#include <gtest/gtest.h>

#include <vector>

namespace kwb {
namespace {

TEST(SequenceEnd, FindsTheFirstWholeCode) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    long at;
  };
  // In the row "behind data", offset 1 reads 00 00 00 01 and fails, so the scan must advance by
  // single bytes to match at 2.
  const Case cases[] = {
      {"empty", {}, -1},
      {"shorter than a code", {0x00, 0x01, 0xB7}, -1},
      {"the code alone", {0x00, 0x00, 0x01, 0xB7}, 0},
      {"behind data", {0x12, 0x00, 0x00, 0x00, 0x01, 0xB7, 0x00}, 2},
      {"the first of two", {0x00, 0x00, 0x01, 0xB7, 0x00, 0x00, 0x01, 0xB7}, 0},
      {"another start code", {0x00, 0x00, 0x01, 0xB3, 0x00, 0x00, 0x01, 0xB8}, -1},
      {"cut at the end", {0x55, 0x00, 0x00, 0x01}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_sequence_end(c.bytes.data(), c.bytes.size()), c.at) << c.what;
  }
}

}  // namespace
}  // namespace kwb
