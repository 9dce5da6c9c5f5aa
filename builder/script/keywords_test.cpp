/*
 * Checks the keyword table against the enum and then the lookup against the table. The first test
 * guards what the lookup code takes for granted, namely rows in code order and no duplicates; the
 * second looks up each word in three spellings and then tries near misses.
 */
#include "script/keywords.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace kwb {
namespace {

// The cast matters because `std::toupper` is undefined for negative values other than EOF.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(Keywords, TableHoldsEveryWordOnceInCodeOrder) {
  const auto table = keyword_table();
  ASSERT_EQ(table.size(), 112u);
  std::set<std::string> folded;
  int expected = kFirstKeyword;
  for (const KeywordEntry& k : table) {
    EXPECT_EQ(k.code, expected++) << k.word;
    EXPECT_GE(k.code, 11);
    EXPECT_LT(k.code, 256);  // the symbol tokens begin at 256
    // `insert` reports false for a word already seen in another case.
    EXPECT_TRUE(folded.insert(upper(k.word)).second) << k.word;
    EXPECT_STREQ(keyword_word(k.code), k.word);
  }
}

TEST(Keywords, LookupIgnoresTheCaseOfLetters) {
  for (const KeywordEntry& k : keyword_table()) {
    EXPECT_EQ(find_keyword(k.word), k.code) << k.word;
    EXPECT_EQ(find_keyword(upper(k.word)), k.code) << k.word;
    EXPECT_EQ(find_keyword(lower(k.word)), k.code) << k.word;
  }
  struct Case {
    const char* word;
    Keyword code;
  } cases[] = {
      {"dIsC", kKwDisc},          {"ENDFILESOURCE", kKwEndFileSource},
      {"controlcode", kKwControlCode}, {"Disc_", kKwNone},
      {"_Disc", kKwNone},         {"1Disc", kKwNone},
      {"Dis", kKwNone},           {"Discs", kKwNone},
      {"", kKwNone},              {"FILE.DAT", kKwNone},
      {"SysOwnerId", kKwSysOwnerID}, {"AUTOEOR", kKwAutoEOR},
      {"D\xC9SC", kKwNone},  // only A to Z fold
  };
  // "Dis" and "Discs" show that neither a prefix nor a longer word matches.
  for (const Case& c : cases) EXPECT_EQ(find_keyword(c.word), c.code) << c.word;
}

}  // namespace
}  // namespace kwb
