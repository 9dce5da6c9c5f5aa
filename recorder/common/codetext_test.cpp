/*
 * Checks look-up order, the fallback text and the end of the walk on small tables.
 */
#include "common/codetext.h"

#include <gtest/gtest.h>

#include <string>

namespace zelk {
namespace {

// Code 0x0200 appears twice to test the order, and the empty text of code 7 shows that only a null
// pointer ends the table.
const CodeText kTable[] = {
    {0x00, "Good"}, {0x0200, "Check condition"}, {0x0200, "second entry"}, {7, ""}, {0, nullptr}};

TEST(CodeText, SearchedFromTheStartWithUndefForMissingCodes) {
  EXPECT_STREQ(code_text(kTable, 0), "Good");
  EXPECT_STREQ(code_text(kTable, 0x0200), "Check condition");
  EXPECT_STREQ(code_text(kTable, 7), "");
  EXPECT_STREQ(code_text(kTable, 8), "Undef");
  EXPECT_EQ(find_code_text(kTable, 8), nullptr);
  const CodeText empty[] = {{5, nullptr}};
  EXPECT_STREQ(code_text(empty, 5), "Undef");  // the end entry is never a match
  EXPECT_STREQ(code_text(nullptr, 5), "Undef");
}

}  // namespace
}  // namespace zelk
