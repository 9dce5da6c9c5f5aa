// The statement table of the script language: for every keyword the argument forms of its
// statement, the reader modes of its first two arguments, the block it opens or closes, the
// blocks it may stand in, its CD-DA rule and the block that diagnostic 67 names for it.
//
// Results: tables and table lookups; a form that does not match is a FormMatch result, not
// a failure.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "script/keywords.h"
#include "script/reader.h"

namespace kwb {

// A statement is one line of at most 20 tokens: a keyword and up to 19 arguments.
constexpr int kMaxStatementTokens = 20;

enum BlockKind : std::uint8_t {
  kBlockNone = 0,
  kBlockDisc,
  kBlockSession,
  kBlockLeadIn,
  kBlockLeadOut,
  kBlockTrack,
  kBlockVolume,
  kBlockPrimaryVolume,
  kBlockSupplementaryVolume,
  kBlockBootRecord,
  kBlockVolumePartition,
  kBlockDirectory,
  kBlockExtent,
  kBlockFileInterleave,
  kBlockFile,
  kBlockFileSource,
  kBlockMpegMultiplex,
  kBlockMpegStream,
  kBlockChannel,
  kBlockLast = kBlockChannel,
};

// The block's name as diagnostics print it ("Track" for both kinds of track).
const char* block_name(BlockKind kind);

// Where a statement stands: the innermost open block, with CD-DA and data tracks told apart.
// A rule lists the places it may stand in as a set of these bits.
enum Place : std::uint32_t {
  kPlaceTop = 1u << 0,  // no block open
  kPlaceDisc = 1u << 1,
  kPlaceSession = 1u << 2,
  kPlaceLeadIn = 1u << 3,
  kPlaceLeadOut = 1u << 4,
  kPlaceDataTrack = 1u << 5,
  kPlaceCddaTrack = 1u << 6,
  kPlaceVolume = 1u << 7,
  kPlacePrimaryVolume = 1u << 8,
  kPlaceSupplementaryVolume = 1u << 9,
  kPlaceBootRecord = 1u << 10,
  kPlaceVolumePartition = 1u << 11,
  kPlaceDirectory = 1u << 12,
  kPlaceExtent = 1u << 13,
  kPlaceFileInterleave = 1u << 14,
  kPlaceFile = 1u << 15,
  kPlaceFileSource = 1u << 16,
  kPlaceMpegMultiplex = 1u << 17,
  kPlaceMpegStream = 1u << 18,
  kPlaceChannel = 1u << 19,
  kPlaceTrack = kPlaceDataTrack | kPlaceCddaTrack,
};

// The place bit of an open block (`inCdda` tells the two kinds of track apart).
std::uint32_t place_of(BlockKind kind, bool inCdda);

enum CddaRule : std::uint8_t {
  kCddaAny = 0,    // legal inside and outside CD-DA tracks
  kCddaNever = 1,  // not in CD-DA: diagnostic 112 there
  kCddaOnly = 2,   // CD-DA only: diagnostic 113 elsewhere
};

struct StatementRule {
  Keyword keyword;
  // The argument forms, separated by commas ("" is the form without arguments); nullptr for a
  // keyword that begins no statement. Letters: w word, s quoted string, N name (word or
  // string), n integer, r real, M msf (n:n:n), D date (n/n/n n:n:n:n:n, the last number may
  // have a minus), + plus, - minus.
  const char* forms;
  std::uint8_t mode1;  // reader mode of the first argument
  std::uint8_t mode2;  // reader mode of the second argument
  BlockKind opens;
  BlockKind closes;
  std::uint32_t places;  // where the statement may stand; 0: anywhere
  CddaRule cdda;
  const char* misplaced;  // the block that diagnostic 67 names
};

// The rule of a token kind that is a keyword, or nullptr.
const StatementRule* statement_rule(int tokenKind);

// The whole table, in keyword order.
std::span<const StatementRule> statement_rules();

// The rule of the statement that opens `kind`.
const StatementRule& opener_rule(BlockKind kind);

// The tokens of one statement.
struct Statement {
  std::array<Token, kMaxStatementTokens> tokens;
  int count = 0;

  int kind(int i) const { return tokens[static_cast<std::size_t>(i)].kind; }
  const std::string& text(int i) const { return tokens[static_cast<std::size_t>(i)].text; }
  std::uint32_t integer(int i) const { return tokens[static_cast<std::size_t>(i)].integer; }
  double real(int i) const { return tokens[static_cast<std::size_t>(i)].real; }
  int arguments() const { return count - 1; }
};

struct FormMatch {
  bool matched = false;
  int leading = 0;  // most leading tokens, the keyword included, that some form matched
};

// Matches the statement against the forms of its rule (`rule` may be nullptr).
FormMatch match_forms(const StatementRule* rule, const Statement& st);

// The argument forms of `rule` spelt out as token kinds (each N and D gives two forms).
std::span<const std::vector<int>> expanded_forms(const StatementRule& rule);

}  // namespace kwb
