/*
 * Checks that a ShortText matches the std::string it was made from on both sides of the 15-byte
 * limit, through copies, moves and assignments, and that it can be assigned a part of itself.
 */
#include "script/short_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kwb {
namespace {

TEST(ShortText, KeepsEveryLengthAroundTheInlineLimit) {
  for (std::size_t n : {0u, 1u, 14u, 15u, 16u, 31u, 300u}) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
    ShortText t(s);
    EXPECT_EQ(t.size(), n);
    EXPECT_EQ(t.empty(), n == 0);
    EXPECT_EQ(t, s);
    EXPECT_EQ(std::string(t.c_str()), s) << "terminated at its end";
    ShortText copy = t;
    EXPECT_EQ(copy, s);
    ShortText moved = std::move(copy);
    EXPECT_EQ(moved, s);
    // A moved-from text must be empty, not merely destructible.
    EXPECT_TRUE(copy.empty());
    copy = moved;
    EXPECT_EQ(copy, s);
    copy = "X";
    EXPECT_EQ(copy, "X");
    copy = std::string(s);
    EXPECT_EQ(copy.str(), s);
  }
}

TEST(ShortText, AssignsFromItsOwnBytes) {
  ShortText t("A LONG NAME OF MORE THAN FIFTEEN BYTES");
  // The view points into the heap block that this assignment frees.
  t = std::string_view(t).substr(2);
  EXPECT_EQ(t, "LONG NAME OF MORE THAN FIFTEEN BYTES");
  t = std::string_view(t).substr(0, 4);
  EXPECT_EQ(t, "LONG");
  t = std::string_view(t).substr(1);
  EXPECT_EQ(t, "ONG");
  t.clear();
  EXPECT_EQ(t, "");
  EXPECT_EQ(t.c_str()[0], '\0');
}

}  // namespace
}  // namespace kwb
