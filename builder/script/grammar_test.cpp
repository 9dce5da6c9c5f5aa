/*
 * Checks the statement table for consistency with the keyword list, the block list and the
 * diagnostics, and then the pattern expansion and the matcher built on it. Several tests walk the
 * whole table instead of a sample, so a new or changed row is held against the expectations here
 * even if nobody wrote a case for it. Expected values are written out separately from the table,
 * which means that a deliberate change to the grammar has to be made in both places.
 */
#include "script/grammar.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kwb {
namespace {

// Guards the order of the rows, which the array size check at compile time cannot see.
TEST(Grammar, EveryKeywordHasItsRule) {
  const auto rules = statement_rules();
  ASSERT_EQ(static_cast<int>(rules.size()), kKeywordCount);
  for (const StatementRule& r : rules) {
    // Compares addresses, not contents: a row standing in the wrong position would be found under
    // another keyword and fail here.
    EXPECT_EQ(statement_rule(r.keyword), &r);
    if (r.keyword == kKwControlCode) {
      EXPECT_EQ(r.forms, nullptr);
    } else {
      EXPECT_NE(r.forms, nullptr) << keyword_word(r.keyword);
      // An empty list would mean that no spelling of the statement can match. A statement without
      // arguments still has one form, the empty one.
      EXPECT_FALSE(expanded_forms(r).empty()) << keyword_word(r.keyword);
    }
    // Value commands name the block of diagnostic 67; block statements and the commands
    // that may stand anywhere have no place rule to break.
    if (r.places != 0 && r.opens != kBlockDisc) {
      EXPECT_STRNE(r.misplaced, "") << keyword_word(r.keyword);
    }
  }
  // Token kinds outside the keyword range must give nullptr instead of an index outside the table.
  EXPECT_EQ(statement_rule(kTokWord), nullptr);
  EXPECT_EQ(statement_rule(kTokEndOfLine), nullptr);
}

// Starts at kBlockDisc because kBlockNone is the `opens` and `closes` value of each plain command
// and would be counted many times. Exactly one opener is required since opener_rule() returns the
// first it meets.
TEST(Grammar, BlocksOpenAndCloseInPairs) {
  for (int b = kBlockDisc; b <= kBlockLast; ++b) {
    const auto kind = static_cast<BlockKind>(b);
    int openers = 0;
    int closers = 0;
    for (const StatementRule& r : statement_rules()) {
      if (r.opens == kind) {
        ++openers;
        // Ties the block names used in diagnostics to the words that a script author types, so
        // `Track` opens the block called "Track" and `EndTrack` closes it.
        EXPECT_STREQ(keyword_word(r.keyword), block_name(kind));
      }
      if (r.closes == kind) {
        ++closers;
        EXPECT_EQ(std::string(keyword_word(r.keyword)), std::string("End") + block_name(kind));
      }
    }
    EXPECT_EQ(openers, 1) << block_name(kind);
    EXPECT_EQ(closers, 1) << block_name(kind);
    EXPECT_EQ(opener_rule(kind).opens, kind);
  }
}

TEST(Grammar, ReaderModesOfTheFirstTwoArguments) {
  // Lists just the exceptions, as raw mode numbers: 0 keywords, 1 digits, 2 MS-DOS names, 3 macro
  // text. A renumbering of the modes therefore shows up here as well.
  const std::map<Keyword, std::pair<int, int>> modes = {
      {kKwCatalogNo, {1, 0}},       {kKwFile, {2, 2}},          {kKwDirectory, {2, 0}},
      {kKwInclude, {2, 0}},         {kKwDisc, {2, 0}},          {kKwSystemArea, {2, 0}},
      {kKwFileSource, {2, 0}},      {kKwMpegMultiplex, {2, 0}}, {kKwMpegStream, {2, 0}},
      {kKwSubSource, {2, 0}},       {kKwApplicationUse, {2, 0}}, {kKwSystemUse, {2, 0}},
      {kKwBootSystemUse, {2, 0}},   {kKwVolumePartitionData, {2, 0}}, {kKwDefine, {0, 3}},
      {kKwSession, {0, 2}},         {kKwVolume, {0, 2}},        {kKwImport, {2, 0}},
  };
  // Keywords missing from the map must have mode 0 for both arguments, so a mode set by accident
  // on any other row fails too.
  for (const StatementRule& r : statement_rules()) {
    const auto it = modes.find(r.keyword);
    const std::pair<int, int> want = it == modes.end() ? std::pair{0, 0} : it->second;
    EXPECT_EQ(r.mode1, want.first) << keyword_word(r.keyword);
    EXPECT_EQ(r.mode2, want.second) << keyword_word(r.keyword);
  }
}

// The comparisons include the order of the forms: pieces from left to right, and for a name the
// word before the string.
TEST(Grammar, FormsSpellOutNamesTimesAndDates) {
  using Forms = std::vector<std::vector<int>>;
  // Copies the span into a vector, since spans have no equality operator.
  const auto forms = [](Keyword k) {
    const auto f = expanded_forms(*statement_rule(k));
    return Forms(f.begin(), f.end());
  };
  EXPECT_EQ(forms(kKwSession), (Forms{{kTokWord}, {kTokWord, kTokWord}, {kTokWord, kTokString}}));
  EXPECT_EQ(forms(kKwFile), (Forms{{kTokWord}, {kTokWord, kTokWord}, {kTokWord, kTokString},
                                   {kTokString}}));
  EXPECT_EQ(forms(kKwExtent),
            (Forms{{}, {kTokInteger, kTokColon, kTokInteger, kTokColon, kTokInteger},
                   {kTokInteger}}));
  EXPECT_EQ(forms(kKwBeginTimeE),
            (Forms{{kTokInteger, kTokColon, kTokInteger, kTokColon, kTokInteger},
                   {kTokPlus},
                   {kTokInteger}}));
  // The pattern "n," ends with a comma, which must give the empty form last; `Extent` above has it
  // first.
  EXPECT_EQ(forms(kKwSectorRate), (Forms{{kTokInteger}, {}}));
  EXPECT_EQ(forms(kKwBitRate), (Forms{{kTokReal}, {kTokReal, kTokInteger}}));
  const Forms dates = forms(kKwRecordingDate);
  // Both spellings share 13 tokens, so the minus of the longer one is at index 13, followed by the
  // offset.
  ASSERT_EQ(dates.size(), 2u);
  EXPECT_EQ(dates[0].size(), 14u);
  EXPECT_EQ(dates[1].size(), 15u);
  EXPECT_EQ(dates[1][13], kTokMinus);
  EXPECT_EQ(forms(kKwEndFile), (Forms{{}}));
}

// Fills in token kinds and nothing else, which is enough because match_forms() never looks at
// texts or numbers. The first kind is the keyword, and the list may hold at most
// kMaxStatementTokens entries.
Statement statement(std::vector<int> kinds) {
  Statement st;
  for (int k : kinds) st.tokens[static_cast<std::size_t>(st.count++)].kind = k;
  return st;
}

// `leading` includes the keyword. An incomplete time such as `PrimaryVolume 0:2` has all four of
// its tokens accepted and still does not match, while `EndFile x` stops right after the keyword
// and gives 1.
TEST(Grammar, MatchCountsTheLeadingTokensThatFit) {
  struct Case {
    std::vector<int> kinds;
    bool matched;
    int leading;
  } cases[] = {
      {{kKwFile, kTokString}, true, 2},
      {{kKwFile, kTokString, kTokWord}, false, 2},
      {{kKwFile, kTokWord, kTokWord, kTokWord}, false, 3},
      {{kKwFileInterleave, kTokInteger}, false, 2},
      {{kKwFileInterleave, kTokWord}, false, 1},
      {{kKwEndFile, kTokWord}, false, 1},
      {{kKwEndFile}, true, 1},
      {{kKwPrimaryVolume, kTokInteger, kTokColon, kTokInteger}, false, 4},
      {{kKwControlCode}, false, 0},
      {{kTokWord, kTokWord}, false, 0},
  };
  for (const Case& c : cases) {
    const Statement st = statement(c.kinds);
    // The last two cases reach the matcher's early return by different ways: `ControlCode` has a
    // rule without forms, and a plain word has no rule at all. Both give 0.
    const FormMatch m = match_forms(statement_rule(c.kinds[0]), st);
    EXPECT_EQ(m.matched, c.matched) << keyword_word(c.kinds[0]) << " " << c.kinds.size();
    EXPECT_EQ(m.leading, c.leading) << keyword_word(c.kinds[0]) << " " << c.kinds.size();
  }
}

// The block that diagnostic 67 names, by command group.
TEST(Grammar, MisplacedCommandsNameTheirBlock) {
  const std::map<std::string, std::vector<Keyword>> groups = {
      {"Disc", {kKwSession, kKwCatalogNo, kKwSessionAddressing}},
      {"Session", {kKwLeadIn, kKwLeadOut, kKwTrack, kKwSystemArea}},
      {"Track",
       {kKwVolume, kKwPregap, kKwPause, kKwPreemphasis, kKwChannels, kKwCopy,
        kKwRootRecordingDate}},
      {"Volume", {kKwPrimaryVolume, kKwSupplementaryVolume, kKwBootRecord, kKwVolumePartition}},
      {"LeadIn or LeadOut", {kKwEmpty}},
      {"Track or LeadIn", {kKwPostGap}},
      {"Track or Directory", {kKwDirectory, kKwExtent, kKwImport}},
      {"Extent", {kKwFileInterleave}},
      {"Track or Directory or FileInterleave", {kKwFile}},
      {"File or Channel", {kKwFileSource, kKwMpegMultiplex, kKwChannel}},
      {"MpegMultiplex", {kKwMpegStream, kKwPacksOnly, kKwSchedule, kKwVideoCD}},
      {"Directory or File",
       {kKwAttributes, kKwMinLength, kKwRecordingDate, kKwSysOwnerID, kKwSysReadAttributes,
        kKwSysExecuteAttributes, kKwSameName}},
      {"File",
       {kKwBeginTimeS, kKwEndTimeS, kKwBeginTimeE, kKwEndTimeE, kKwTrigger, kKwEors, kKwFileNo,
        kKwSectorRate, kKwPack}},
      {"FileSource",
       {kKwSourceType, kKwBeginTimeF, kKwEndTimeF, kKwUnitSize, kKwGapSize, kKwSubHeader,
        kKwOffset, kKwCodingInformation, kKwSubSource, kKwSubEmpty}},
      {"FileSource or MpegMultiplex",
       {kKwBitRate, kKwDataType, kKwMpegFlush, kKwAutoEOR, kKwRealtime}},
      {"Channel", {kKwReallocation}},
      {"PrimaryVolume",
       {kKwSystemIdentifier, kKwVolumeIdentifier, kKwLogicalBlockSize, kKwLpath, kKwMpath,
        kKwOptionalLPath, kKwOptionalMPath, kKwVolumeSetIdentifier, kKwPublisherIdentifier,
        kKwDataPreparerIdentifier, kKwApplicationIdentifier, kKwCopyrightFileIdentifier,
        kKwAbstractFileIdentifier, kKwBibliographicFileIdentifier, kKwVolumeCreationDate,
        kKwVolumeModificationDate, kKwVolumeExpirationDate, kKwVolumeEffectiveDate,
        kKwApplicationUse, kKwEscapeSequences}},
      {"VolumePartition", {kKwSystemUse, kKwVolumePartitionIdentifier, kKwVolumePartitionData}},
      {"BootRecord", {kKwBootSystemIdentifier, kKwBootIdentifier, kKwBootSystemUse}},
  };
  // Counts the checked keywords, so that the comparison at the end can reveal a row that the
  // groups above leave out.
  int named = 0;
  for (const auto& [name, keywords] : groups) {
    for (const Keyword k : keywords) {
      EXPECT_EQ(statement_rule(k)->misplaced, name) << keyword_word(k);
      ++named;
    }
  }
  int withPlaces = 0;
  for (const StatementRule& r : statement_rules()) {
    // `Disc` is left out because its diagnostic text is empty: it stands at the top, where there
    // is no block to name.
    if (r.places != 0 && r.opens != kBlockDisc) ++withPlaces;
  }
  // Fails when a command with a place rule is added to the table but to none of the groups.
  EXPECT_EQ(named, withPlaces);
}

}  // namespace
}  // namespace kwb
