/*
 * Holds the grammar of the script language as one constant table and answers questions about it. A
 * token kind leads to its row by subtracting the first keyword's number, so the rows must stand in
 * keyword order. The compact argument patterns of the rows are spelt out once, on first use, into
 * sequences of token kinds, and a statement is then compared with those sequences token by token.
 * Block kinds index two further tables, one for names and one for the place bits that a row's
 * `places` is made of. Nothing here changes after it has been built, so the references, pointers
 * and spans handed out stay valid.
 */
#include "script/grammar.h"

#include <vector>

namespace kwb {
namespace {

// The descriptor commands are legal in both kinds of volume descriptor, while boot records and
// volume partitions have place bits of their own and must be added explicitly, as
// `SystemIdentifier` does.
constexpr std::uint32_t kVolumeDescriptors = kPlacePrimaryVolume | kPlaceSupplementaryVolume;
constexpr std::uint32_t kDirectoryOrFile = kPlaceDirectory | kPlaceFile;

// Modes: D = MS-DOS names, K = keywords, G = digits, M = macro text.
constexpr std::uint8_t K = kModeKeywords;
constexpr std::uint8_t G = kModeDigits;
constexpr std::uint8_t D = kModeDosNames;
constexpr std::uint8_t M = kModeMacroText;

// Row i belongs to the keyword kFirstKeyword + i, so a new keyword needs its row at the matching
// position, not at the end. Closing statements have 0 in `places`, which means anywhere: only
// their `closes` column ties them to a block. The last column is fixed diagnostic wording and may
// name fewer blocks than `places` allows: `FileSource` may also stand in a CD-DA track, yet its
// text is "File or Channel". An empty piece between commas is a form too, so ",M,n" lets `Extent`
// stand without arguments.
constexpr StatementRule kRules[] = {
    // keyword, forms, modes, opens, closes, places, CD-DA rule, block named by diagnostic 67
    {kKwDisc, "N", D, K, kBlockDisc, kBlockNone, kPlaceTop, kCddaAny, ""},
    {kKwEndDisc, "", K, K, kBlockNone, kBlockDisc, 0, kCddaAny, ""},
    {kKwSession, "w,wN", K, D, kBlockSession, kBlockNone, kPlaceDisc, kCddaAny, "Disc"},
    {kKwEndSession, "", K, K, kBlockNone, kBlockSession, 0, kCddaAny, ""},
    {kKwLeadIn, "w", K, K, kBlockLeadIn, kBlockNone, kPlaceSession, kCddaAny, "Session"},
    {kKwEndLeadIn, "", K, K, kBlockNone, kBlockLeadIn, 0, kCddaAny, ""},
    {kKwLeadOut, "w", K, K, kBlockLeadOut, kBlockNone, kPlaceSession, kCddaAny, "Session"},
    {kKwEndLeadOut, "", K, K, kBlockNone, kBlockLeadOut, 0, kCddaAny, ""},
    {kKwTrack, "w", K, K, kBlockTrack, kBlockNone, kPlaceSession, kCddaAny, "Session"},
    {kKwEndTrack, "", K, K, kBlockNone, kBlockTrack, 0, kCddaAny, ""},
    {kKwVolume, "wN", K, D, kBlockVolume, kBlockNone, kPlaceTrack, kCddaNever, "Track"},
    {kKwEndVolume, "", K, K, kBlockNone, kBlockVolume, 0, kCddaAny, ""},
    {kKwPrimaryVolume, "M,n", K, K, kBlockPrimaryVolume, kBlockNone, kPlaceVolume, kCddaAny,
     "Volume"},
    {kKwEndPrimaryVolume, "", K, K, kBlockNone, kBlockPrimaryVolume, 0, kCddaAny, ""},
    {kKwSupplementaryVolume, "M,n", K, K, kBlockSupplementaryVolume, kBlockNone, kPlaceVolume,
     kCddaAny, "Volume"},
    {kKwEndSupplementaryVolume, "", K, K, kBlockNone, kBlockSupplementaryVolume, 0, kCddaAny,
     ""},
    {kKwBootRecord, "M,n", K, K, kBlockBootRecord, kBlockNone, kPlaceVolume, kCddaAny, "Volume"},
    {kKwEndBootRecord, "", K, K, kBlockNone, kBlockBootRecord, 0, kCddaAny, ""},
    {kKwVolumePartition, "M,n", K, K, kBlockVolumePartition, kBlockNone, kPlaceVolume, kCddaAny,
     "Volume"},
    {kKwEndVolumePartition, "", K, K, kBlockNone, kBlockVolumePartition, 0, kCddaAny, ""},
    {kKwDirectory, "w", D, K, kBlockDirectory, kBlockNone, kPlaceTrack | kPlaceDirectory,
     kCddaAny, "Track or Directory"},
    {kKwEndDirectory, "", K, K, kBlockNone, kBlockDirectory, 0, kCddaAny, ""},
    {kKwExtent, ",M,n", K, K, kBlockExtent, kBlockNone, kPlaceTrack | kPlaceDirectory,
     kCddaNever, "Track or Directory"},
    {kKwEndExtent, "", K, K, kBlockNone, kBlockExtent, 0, kCddaAny, ""},
    {kKwFileInterleave, "nn", K, K, kBlockFileInterleave, kBlockNone, kPlaceExtent, kCddaAny,
     "Extent"},
    {kKwEndFileInterleave, "", K, K, kBlockNone, kBlockFileInterleave, 0, kCddaAny, ""},
    {kKwFile, "w,wN,s", D, D, kBlockFile, kBlockNone,
     kPlaceTrack | kPlaceDirectory | kPlaceFileInterleave, kCddaAny,
     "Track or Directory or FileInterleave"},
    {kKwEndFile, "", K, K, kBlockNone, kBlockFile, 0, kCddaAny, ""},
    {kKwFileSource, "N", D, K, kBlockFileSource, kBlockNone,
     kPlaceCddaTrack | kPlaceFile | kPlaceChannel, kCddaAny, "File or Channel"},
    {kKwEndFileSource, "", K, K, kBlockNone, kBlockFileSource, 0, kCddaAny, ""},
    {kKwMpegMultiplex, ",N", D, K, kBlockMpegMultiplex, kBlockNone, kPlaceFile | kPlaceChannel,
     kCddaNever, "File or Channel"},
    {kKwEndMpegMultiplex, "", K, K, kBlockNone, kBlockMpegMultiplex, 0, kCddaAny, ""},
    {kKwMpegStream, "Nw", D, K, kBlockMpegStream, kBlockNone, kPlaceMpegMultiplex, kCddaAny,
     "MpegMultiplex"},
    {kKwEndMpegStream, "", K, K, kBlockNone, kBlockMpegStream, 0, kCddaAny, ""},
    {kKwChannel, "n", K, K, kBlockChannel, kBlockNone, kPlaceFile, kCddaNever, "File or Channel"},
    {kKwEndChannel, "", K, K, kBlockNone, kBlockChannel, 0, kCddaAny, ""},
    {kKwInclude, "N", D, K, kBlockNone, kBlockNone, 0, kCddaAny, ""},
    {kKwDefine, "wN", K, M, kBlockNone, kBlockNone, 0, kCddaAny, ""},
    {kKwCatalogNo, "w", G, K, kBlockNone, kBlockNone, kPlaceDisc, kCddaAny, "Disc"},
    {kKwSystemArea, "N", D, K, kBlockNone, kBlockNone, kPlaceSession, kCddaAny, "Session"},
    {kKwEmpty, "n", K, K, kBlockNone, kBlockNone, kPlaceLeadIn | kPlaceLeadOut, kCddaAny,
     "LeadIn or LeadOut"},
    {kKwPostGap, "n", K, K, kBlockNone, kBlockNone, kPlaceTrack | kPlaceLeadIn, kCddaNever,
     "Track or LeadIn"},
    {kKwPregap, "n", K, K, kBlockNone, kBlockNone, kPlaceTrack, kCddaNever, "Track"},
    {kKwPause, "n", K, K, kBlockNone, kBlockNone, kPlaceTrack, kCddaOnly, "Track"},
    {kKwPreemphasis, "w", K, K, kBlockNone, kBlockNone, kPlaceTrack, kCddaOnly, "Track"},
    {kKwChannels, "n", K, K, kBlockNone, kBlockNone, kPlaceTrack, kCddaOnly, "Track"},
    {kKwCopy, "w", K, K, kBlockNone, kBlockNone, kPlaceTrack, kCddaOnly, "Track"},
    {kKwSystemIdentifier, "s", K, K, kBlockNone, kBlockNone,
     kVolumeDescriptors | kPlaceVolumePartition, kCddaAny, "PrimaryVolume"},
    {kKwVolumeIdentifier, "s", K, K, kBlockNone, kBlockNone, kVolumeDescriptors, kCddaAny,
     "PrimaryVolume"},
    {kKwLogicalBlockSize, "n", K, K, kBlockNone, kBlockNone, kVolumeDescriptors, kCddaAny,
     "PrimaryVolume"},
    {kKwLpath, "", K, K, kBlockNone, kBlockNone, kVolumeDescriptors, kCddaAny, "PrimaryVolume"},
    {kKwMpath, "", K, K, kBlockNone, kBlockNone, kVolumeDescriptors, kCddaAny, "PrimaryVolume"},
    {kKwOptionalLPath, "", K, K, kBlockNone, kBlockNone, kVolumeDescriptors, kCddaAny,
     "PrimaryVolume"},
    {kKwOptionalMPath, "", K, K, kBlockNone, kBlockNone, kVolumeDescriptors, kCddaAny,
     "PrimaryVolume"},
    {kKwVolumeSetIdentifier, "s", K, K, kBlockNone, kBlockNone, kVolumeDescriptors, kCddaAny,
     "PrimaryVolume"},
    {kKwPublisherIdentifier, "s", K, K, kBlockNone, kBlockNone, kVolumeDescriptors, kCddaAny,
     "PrimaryVolume"},
    {kKwDataPreparerIdentifier, "s", K, K, kBlockNone, kBlockNone, kVolumeDescriptors,
     kCddaAny, "PrimaryVolume"},
    {kKwApplicationIdentifier, "s", K, K, kBlockNone, kBlockNone, kVolumeDescriptors, kCddaAny,
     "PrimaryVolume"},
    {kKwCopyrightFileIdentifier, "s", K, K, kBlockNone, kBlockNone, kVolumeDescriptors,
     kCddaAny, "PrimaryVolume"},
    {kKwAbstractFileIdentifier, "s", K, K, kBlockNone, kBlockNone, kVolumeDescriptors,
     kCddaAny, "PrimaryVolume"},
    {kKwBibliographicFileIdentifier, "s", K, K, kBlockNone, kBlockNone, kVolumeDescriptors,
     kCddaAny, "PrimaryVolume"},
    {kKwVolumeCreationDate, "D", K, K, kBlockNone, kBlockNone, kVolumeDescriptors, kCddaAny,
     "PrimaryVolume"},
    {kKwVolumeModificationDate, "D", K, K, kBlockNone, kBlockNone, kVolumeDescriptors,
     kCddaAny, "PrimaryVolume"},
    {kKwVolumeExpirationDate, "D", K, K, kBlockNone, kBlockNone, kVolumeDescriptors, kCddaAny,
     "PrimaryVolume"},
    {kKwVolumeEffectiveDate, "D", K, K, kBlockNone, kBlockNone, kVolumeDescriptors, kCddaAny,
     "PrimaryVolume"},
    {kKwApplicationUse, "N", D, K, kBlockNone, kBlockNone, kVolumeDescriptors, kCddaAny,
     "PrimaryVolume"},
    {kKwEscapeSequences, "w", K, K, kBlockNone, kBlockNone, kPlaceSupplementaryVolume,
     kCddaAny, "PrimaryVolume"},
    {kKwBootSystemIdentifier, "s", K, K, kBlockNone, kBlockNone, kPlaceBootRecord, kCddaAny,
     "BootRecord"},
    {kKwBootIdentifier, "s", K, K, kBlockNone, kBlockNone, kPlaceBootRecord, kCddaAny,
     "BootRecord"},
    {kKwBootSystemUse, "N", D, K, kBlockNone, kBlockNone, kPlaceBootRecord, kCddaAny,
     "BootRecord"},
    {kKwSystemUse, "N", D, K, kBlockNone, kBlockNone, kPlaceVolumePartition, kCddaAny,
     "VolumePartition"},
    {kKwVolumePartitionIdentifier, "s", K, K, kBlockNone, kBlockNone, kPlaceVolumePartition,
     kCddaAny, "VolumePartition"},
    {kKwVolumePartitionData, "N", D, K, kBlockNone, kBlockNone, kPlaceVolumePartition, kCddaAny,
     "VolumePartition"},
    {kKwAttributes, "w", K, K, kBlockNone, kBlockNone, kDirectoryOrFile, kCddaAny,
     "Directory or File"},
    {kKwMinLength, "n", K, K, kBlockNone, kBlockNone, kDirectoryOrFile, kCddaAny,
     "Directory or File"},
    {kKwRecordingDate, "D", K, K, kBlockNone, kBlockNone, kDirectoryOrFile, kCddaAny,
     "Directory or File"},
    {kKwSysOwnerID, "n", K, K, kBlockNone, kBlockNone, kDirectoryOrFile | kPlaceTrack,
     kCddaAny, "Directory or File"},
    {kKwSysReadAttributes, "www", K, K, kBlockNone, kBlockNone, kDirectoryOrFile | kPlaceTrack,
     kCddaAny, "Directory or File"},
    {kKwSysExecuteAttributes, "www", K, K, kBlockNone, kBlockNone, kDirectoryOrFile | kPlaceTrack,
     kCddaAny, "Directory or File"},
    {kKwSameName, "s", K, K, kBlockNone, kBlockNone, kDirectoryOrFile, kCddaAny,
     "Directory or File"},
    {kKwBeginTimeS, "M,n", K, K, kBlockNone, kBlockNone, kPlaceFile, kCddaNever, "File"},
    {kKwEndTimeS, "M,n", K, K, kBlockNone, kBlockNone, kPlaceFile, kCddaNever, "File"},
    {kKwBeginTimeE, "M,+,n", K, K, kBlockNone, kBlockNone, kPlaceFile, kCddaNever, "File"},
    {kKwEndTimeE, "M,-,n", K, K, kBlockNone, kBlockNone, kPlaceFile, kCddaNever, "File"},
    {kKwTrigger, "M,n", K, K, kBlockNone, kBlockNone, kPlaceFile, kCddaNever, "File"},
    {kKwEors, "M,n", K, K, kBlockNone, kBlockNone, kPlaceFile, kCddaNever, "File"},
    {kKwFileNo, "n", K, K, kBlockNone, kBlockNone, kPlaceFile, kCddaNever, "File"},
    {kKwSectorRate, "n,", K, K, kBlockNone, kBlockNone, kPlaceFile, kCddaNever, "File"},
    {kKwPack, "", K, K, kBlockNone, kBlockNone, kPlaceFile, kCddaNever, "File"},
    {kKwSourceType, "w", K, K, kBlockNone, kBlockNone, kPlaceFileSource, kCddaNever,
     "FileSource"},
    {kKwBeginTimeF, "M,+,n", K, K, kBlockNone, kBlockNone, kPlaceFileSource, kCddaNever,
     "FileSource"},
    {kKwEndTimeF, "M,-,n", K, K, kBlockNone, kBlockNone, kPlaceFileSource, kCddaNever,
     "FileSource"},
    {kKwUnitSize, "n", K, K, kBlockNone, kBlockNone, kPlaceFileSource, kCddaNever, "FileSource"},
    {kKwGapSize, "n", K, K, kBlockNone, kBlockNone, kPlaceFileSource, kCddaNever, "FileSource"},
    {kKwSubHeader, "", K, K, kBlockNone, kBlockNone, kPlaceFileSource, kCddaNever, "FileSource"},
    {kKwOffset, "nn", K, K, kBlockNone, kBlockNone, kPlaceFileSource, kCddaNever, "FileSource"},
    {kKwCodingInformation, "n", K, K, kBlockNone, kBlockNone, kPlaceFileSource, kCddaNever,
     "FileSource"},
    {kKwSubSource, "N", D, K, kBlockNone, kBlockNone, kPlaceFileSource, kCddaOnly, "FileSource"},
    {kKwSubEmpty, "n", K, K, kBlockNone, kBlockNone, kPlaceFileSource, kCddaOnly, "FileSource"},
    {kKwBitRate, "r,rn", K, K, kBlockNone, kBlockNone, kPlaceFileSource | kPlaceMpegStream,
     kCddaNever, "FileSource or MpegMultiplex"},
    {kKwDataType, "w", K, K, kBlockNone, kBlockNone, kPlaceFileSource | kPlaceMpegStream,
     kCddaNever, "FileSource or MpegMultiplex"},
    {kKwMpegFlush, "", K, K, kBlockNone, kBlockNone, kPlaceFileSource | kPlaceMpegStream,
     kCddaNever, "FileSource or MpegMultiplex"},
    {kKwAutoEOR, "", K, K, kBlockNone, kBlockNone, kPlaceFileSource | kPlaceMpegMultiplex,
     kCddaNever, "FileSource or MpegMultiplex"},
    {kKwRealtime, "", K, K, kBlockNone, kBlockNone, kPlaceFileSource | kPlaceMpegMultiplex,
     kCddaNever, "FileSource or MpegMultiplex"},
    {kKwPacksOnly, "", K, K, kBlockNone, kBlockNone, kPlaceMpegMultiplex, kCddaNever,
     "MpegMultiplex"},
    {kKwSchedule, "w", K, K, kBlockNone, kBlockNone, kPlaceMpegMultiplex, kCddaNever,
     "MpegMultiplex"},
    {kKwVideoCD, "", K, K, kBlockNone, kBlockNone, kPlaceMpegMultiplex, kCddaNever,
     "MpegMultiplex"},
    {kKwReallocation, "", K, K, kBlockNone, kBlockNone, kPlaceChannel, kCddaNever, "Channel"},
    {kKwRootRecordingDate, "D", K, K, kBlockNone, kBlockNone, kPlaceTrack, kCddaAny, "Track"},
    {kKwSessionAddressing, "w", K, K, kBlockNone, kBlockNone, kPlaceDisc, kCddaAny, "Disc"},
    {kKwImport, "N", D, K, kBlockNone, kBlockNone, kPlaceTrack | kPlaceDirectory, kCddaAny,
     "Track or Directory"},
    {kKwControlCode, nullptr, K, K, kBlockNone, kBlockNone, 0, kCddaAny, ""},
};

// Catches a missing or surplus row at compile time, but not two rows that have changed places; the
// lookup by subtraction would then return the wrong rule. The order is checked by the unit test
// that looks up each row by its own keyword.
static_assert(std::size(kRules) == kKeywordCount);

// Indexed by BlockKind, so the order must follow the enum. Entry 0 stands for kBlockNone and is
// empty. The names must also equal the opening keyword's spelling, and with "End" in front the
// closing keyword's, which the unit tests check.
constexpr const char* kBlockNames[] = {
    "",           "Disc",          "Session",    "LeadIn",
    "LeadOut",    "Track",         "Volume",     "PrimaryVolume",
    "SupplementaryVolume", "BootRecord", "VolumePartition", "Directory",
    "Extent",     "FileInterleave", "File",      "FileSource",
    "MpegMultiplex", "MpegStream", "Channel",
};

// One more than kBlockLast because kBlockNone takes entry 0: the last block has number 18, so
// there are 19 entries.
static_assert(std::size(kBlockNames) == kBlockLast + 1);

// Also indexed by BlockKind. A shift by the block number could not replace this table: up to
// `Track` the two agree (block 5, bit 5), but the second track bit pushes the rest up by one, so
// `Volume` is block 6 and bit 7. The entry for `Track` is the data track; place_of() handles the
// CD-DA one before it looks here.
constexpr std::uint32_t kBlockPlaces[] = {
    kPlaceTop,           kPlaceDisc,          kPlaceSession,       kPlaceLeadIn,
    kPlaceLeadOut,       kPlaceDataTrack,     kPlaceVolume,        kPlacePrimaryVolume,
    kPlaceSupplementaryVolume, kPlaceBootRecord, kPlaceVolumePartition, kPlaceDirectory,
    kPlaceExtent,        kPlaceFileInterleave, kPlaceFile,         kPlaceFileSource,
    kPlaceMpegMultiplex, kPlaceMpegStream,    kPlaceChannel,
};

// A block added to the enum without a place bit here fails to compile instead of reading past the
// end in place_of().
static_assert(std::size(kBlockPlaces) == kBlockLast + 1);

// Appends to `out` every spelt-out form of `pattern` (one form, without commas).
void expand(const std::string& pattern, std::size_t at, std::vector<int> prefix,
            std::vector<std::vector<int>>& out) {
  // The pattern is used up, so the prefix is a complete form. An empty pattern arrives here at
  // once and yields one empty form, which is how a statement without arguments gets something to
  // match.
  if (at == pattern.size()) {
    out.push_back(std::move(prefix));
    return;
  }
  // Extends a copy of the prefix and goes on with the next letter. The copy matters for letters
  // with alternatives: the second call must start from the same prefix as the first, not from what
  // the first one added.
  const auto go = [&](std::initializer_list<int> kinds) {
    std::vector<int> next = prefix;
    next.insert(next.end(), kinds);
    expand(pattern, at + 1, std::move(next), out);
  };
  switch (pattern[at]) {
    case 'w': go({kTokWord}); break;
    case 's': go({kTokString}); break;
    // Two alternatives double the number of forms from here on, the word before the string. "wN"
    // therefore gives word word, then word string.
    case 'N': go({kTokWord}); go({kTokString}); break;
    case 'n': go({kTokInteger}); break;
    case 'r': go({kTokReal}); break;
    case '+': go({kTokPlus}); break;
    case '-': go({kTokMinus}); break;
    // One letter can stand for several tokens: a time is five of them, three integers with a colon
    // between each two.
    case 'M': go({kTokInteger, kTokColon, kTokInteger, kTokColon, kTokInteger}); break;
    case 'D': {
      // day/month/year hour:minute:second:hundredths:offset, the offset perhaps negative
      std::vector<int> plain = prefix;
      // The 13 tokens that both spellings of a date share, up to and including the colon before
      // the offset. Year and hour stand next to each other without a token between them.
      plain.insert(plain.end(), {kTokInteger, kTokSlash, kTokInteger, kTokSlash, kTokInteger,
                                 kTokInteger, kTokColon, kTokInteger, kTokColon, kTokInteger,
                                 kTokColon, kTokInteger, kTokColon});
      // Copied before the last number is added, so that the two spellings part only here: 14
      // tokens with a plain offset, 15 with a minus in front of it.
      std::vector<int> negative = plain;
      plain.push_back(kTokInteger);
      negative.push_back(kTokMinus);
      negative.push_back(kTokInteger);
      expand(pattern, at + 1, std::move(plain), out);
      expand(pattern, at + 1, std::move(negative), out);
      break;
    }
    // A letter that is not in the list ends the recursion without adding a form; it is not
    // skipped. A mistyped pattern thus loses its form, and statements written that way no longer
    // match.
    default: break;
  }
}

// The spelt-out forms of each keyword, in the order of the pattern and in the same slot numbering
// as kRules. Building them once saves expanding the patterns for each statement that is matched.
struct FormTable {
  std::vector<std::vector<int>> forms[kKeywordCount];
  FormTable() {
    for (const StatementRule& rule : kRules) {
      // A keyword that begins no statement keeps an empty list, which differs from the list with
      // one empty form that the pattern "" produces.
      if (rule.forms == nullptr) continue;
      auto& out = forms[rule.keyword - kFirstKeyword];
      const std::string all = rule.forms;
      std::size_t start = 0;
      // The loop ends after the piece that has no comma behind it, not at the end of the string,
      // so a trailing comma still gives an empty last piece. For "n," the first piece is "n", then
      // start becomes 2, the length of the string, and substr() returns "": `SectorRate` may stand
      // with or without its number.
      for (;;) {
        const std::size_t comma = all.find(',', start);
        expand(all.substr(start, comma == std::string::npos ? std::string::npos : comma - start),
               0, {}, out);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
  }
};

// The table is built at the first call, not at program start, and the language makes that
// initialisation happen once even if several threads arrive together. It is never rebuilt, so
// spans into it remain valid.
const FormTable& form_table() {
  static const FormTable table;
  return table;
}

}  // namespace

// A kind beyond the last block gives an empty string, so callers can print the result without
// checking for null.
const char* block_name(BlockKind kind) {
  return kind <= kBlockLast ? kBlockNames[kind] : "";
}

// `inCdda` changes the answer for the track block itself and for no other: a `FileSource` inside a
// CD-DA track still gives kPlaceFileSource. A kind beyond the last block gives 0, a value that
// shares no bit with any `places` set.
std::uint32_t place_of(BlockKind kind, bool inCdda) {
  if (kind == kBlockTrack && inCdda) return kPlaceCddaTrack;
  return kind <= kBlockLast ? kBlockPlaces[kind] : 0;
}

// Accepts any token kind, so the parser's first token can be passed unchecked; words, strings and
// the end of the line fall outside the keyword range and give nullptr. The pointer leads into the
// static table, so two lookups of one keyword return the same address.
const StatementRule* statement_rule(int tokenKind) {
  if (tokenKind < kFirstKeyword || tokenKind > kKwLast) return nullptr;
  return &kRules[tokenKind - kFirstKeyword];
}

std::span<const StatementRule> statement_rules() { return kRules; }

// Searches for the first row whose `opens` equals `kind`, so it relies on each block having a
// single opening statement. Pass a real block: for kBlockNone the search would stop at the first
// row that opens nothing, which is `EndDisc`.
const StatementRule& opener_rule(BlockKind kind) {
  for (const StatementRule& rule : kRules) {
    if (rule.opens == kind) return rule;
  }
  // Reached just for a kind that no row opens; the function returns a reference, so some row has
  // to be given.
  return kRules[0];
}

// The result is a view into the shared table, not a copy. It is empty for a keyword without forms.
std::span<const std::vector<int>> expanded_forms(const StatementRule& rule) {
  return form_table().forms[rule.keyword - kFirstKeyword];
}

// Tries the forms in table order and stops at the first that fits completely. If none fits,
// `leading` is the longest fitting beginning over all forms, so the token at that index is the
// first one that no form could accept. `File "a" b` shows it: the form with a lone string takes
// one argument, the forms that start with a word take none, and `leading` is 2, the index of `b`.
FormMatch match_forms(const StatementRule* rule, const Statement& st) {
  FormMatch m;
  // Without forms `leading` stays 0. For a keyword with forms it is at least 1, since the keyword
  // itself counts.
  if (rule == nullptr || rule->forms == nullptr) return m;
  for (const std::vector<int>& form : expanded_forms(*rule)) {
    const int args = st.arguments();
    int j = 0;
    // Token 0 is the keyword, so argument j is token j + 1. The two length tests must come before
    // the comparison, because they keep the index inside the form and inside the statement.
    while (j < static_cast<int>(form.size()) && j < args &&
           st.kind(j + 1) == form[static_cast<std::size_t>(j)]) {
      ++j;
    }
    // Both lengths must be used up. If just the form is, the statement has surplus arguments; if
    // just the statement is, arguments are missing. `FileInterleave 1` stops with j = 1 of 2 and
    // reports `leading` 2, equal to its token count, so the trouble lies at the end of the line.
    if (j == static_cast<int>(form.size()) && j == args) {
      m.matched = true;
      m.leading = st.count;
      return m;
    }
    // Keeps the maximum, because a later form may fit worse than an earlier one. For `File a b c`
    // the forms give 2, 3, 2 and 1, and the answer is 3.
    if (j + 1 > m.leading) m.leading = j + 1;
  }
  return m;
}

}  // namespace kwb
