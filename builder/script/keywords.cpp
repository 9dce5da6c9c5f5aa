/*
 * Translates between keyword codes and their spellings in both directions. One constant table in
 * code order serves the way from code to word by plain indexing. For the way back, an array of
 * pointers into that table is sorted once, on the first lookup that needs it, and then searched by
 * halving. Sorting and searching share one comparison that ignores letter case, and they must go
 * on sharing it, or the search would miss words that are present.
 */
#include "script/keywords.h"

#include <algorithm>
#include <array>

namespace kwb {
namespace {

// The position of a row is its code minus kFirstKeyword, and keyword_word indexes by it without
// looking at `code`. A new keyword therefore goes in at the same place here and in the enum. No
// two words may differ only in case, as find_keyword could then return either.
constexpr KeywordEntry kKeywords[] = {
    {kKwDisc, "Disc"},
    {kKwEndDisc, "EndDisc"},
    {kKwSession, "Session"},
    {kKwEndSession, "EndSession"},
    {kKwLeadIn, "LeadIn"},
    {kKwEndLeadIn, "EndLeadIn"},
    {kKwLeadOut, "LeadOut"},
    {kKwEndLeadOut, "EndLeadOut"},
    {kKwTrack, "Track"},
    {kKwEndTrack, "EndTrack"},
    {kKwVolume, "Volume"},
    {kKwEndVolume, "EndVolume"},
    {kKwPrimaryVolume, "PrimaryVolume"},
    {kKwEndPrimaryVolume, "EndPrimaryVolume"},
    {kKwSupplementaryVolume, "SupplementaryVolume"},
    {kKwEndSupplementaryVolume, "EndSupplementaryVolume"},
    {kKwBootRecord, "BootRecord"},
    {kKwEndBootRecord, "EndBootRecord"},
    {kKwVolumePartition, "VolumePartition"},
    {kKwEndVolumePartition, "EndVolumePartition"},
    {kKwDirectory, "Directory"},
    {kKwEndDirectory, "EndDirectory"},
    {kKwExtent, "Extent"},
    {kKwEndExtent, "EndExtent"},
    {kKwFileInterleave, "FileInterleave"},
    {kKwEndFileInterleave, "EndFileInterleave"},
    {kKwFile, "File"},
    {kKwEndFile, "EndFile"},
    {kKwFileSource, "FileSource"},
    {kKwEndFileSource, "EndFileSource"},
    {kKwMpegMultiplex, "MpegMultiplex"},
    {kKwEndMpegMultiplex, "EndMpegMultiplex"},
    {kKwMpegStream, "MpegStream"},
    {kKwEndMpegStream, "EndMpegStream"},
    {kKwChannel, "Channel"},
    {kKwEndChannel, "EndChannel"},
    {kKwInclude, "Include"},
    {kKwDefine, "Define"},
    {kKwCatalogNo, "CatalogNo"},
    {kKwSystemArea, "SystemArea"},
    {kKwEmpty, "Empty"},
    {kKwPostGap, "PostGap"},
    {kKwPregap, "Pregap"},
    {kKwPause, "Pause"},
    {kKwPreemphasis, "Preemphasis"},
    {kKwChannels, "Channels"},
    {kKwCopy, "Copy"},
    {kKwSystemIdentifier, "SystemIdentifier"},
    {kKwVolumeIdentifier, "VolumeIdentifier"},
    {kKwLogicalBlockSize, "LogicalBlockSize"},
    {kKwLpath, "Lpath"},
    {kKwMpath, "Mpath"},
    {kKwOptionalLPath, "OptionalLPath"},
    {kKwOptionalMPath, "OptionalMPath"},
    {kKwVolumeSetIdentifier, "VolumeSetIdentifier"},
    {kKwPublisherIdentifier, "PublisherIdentifier"},
    {kKwDataPreparerIdentifier, "DataPreparerIdentifier"},
    {kKwApplicationIdentifier, "ApplicationIdentifier"},
    {kKwCopyrightFileIdentifier, "CopyrightFileIdentifier"},
    {kKwAbstractFileIdentifier, "AbstractFileIdentifier"},
    {kKwBibliographicFileIdentifier, "BibliographicFileIdentifier"},
    {kKwVolumeCreationDate, "VolumeCreationDate"},
    {kKwVolumeModificationDate, "VolumeModificationDate"},
    {kKwVolumeExpirationDate, "VolumeExpirationDate"},
    {kKwVolumeEffectiveDate, "VolumeEffectiveDate"},
    {kKwApplicationUse, "ApplicationUse"},
    {kKwEscapeSequences, "EscapeSequences"},
    {kKwBootSystemIdentifier, "BootSystemIdentifier"},
    {kKwBootIdentifier, "BootIdentifier"},
    {kKwBootSystemUse, "BootSystemUse"},
    {kKwSystemUse, "SystemUse"},
    {kKwVolumePartitionIdentifier, "VolumePartitionIdentifier"},
    {kKwVolumePartitionData, "VolumePartitionData"},
    {kKwAttributes, "Attributes"},
    {kKwMinLength, "MinLength"},
    {kKwRecordingDate, "RecordingDate"},
    {kKwSysOwnerID, "SysOwnerID"},
    {kKwSysReadAttributes, "SysReadAttributes"},
    {kKwSysExecuteAttributes, "SysExecuteAttributes"},
    {kKwSameName, "SameName"},
    {kKwBeginTimeS, "BeginTimeS"},
    {kKwEndTimeS, "EndTimeS"},
    {kKwBeginTimeE, "BeginTimeE"},
    {kKwEndTimeE, "EndTimeE"},
    {kKwTrigger, "Trigger"},
    {kKwEors, "Eors"},
    {kKwFileNo, "FileNo"},
    {kKwSectorRate, "SectorRate"},
    {kKwPack, "Pack"},
    {kKwSourceType, "SourceType"},
    {kKwBeginTimeF, "BeginTimeF"},
    {kKwEndTimeF, "EndTimeF"},
    {kKwUnitSize, "UnitSize"},
    {kKwGapSize, "GapSize"},
    {kKwSubHeader, "SubHeader"},
    {kKwOffset, "Offset"},
    {kKwCodingInformation, "CodingInformation"},
    {kKwSubSource, "SubSource"},
    {kKwSubEmpty, "SubEmpty"},
    {kKwBitRate, "BitRate"},
    {kKwDataType, "DataType"},
    {kKwMpegFlush, "MpegFlush"},
    {kKwAutoEOR, "AutoEOR"},
    {kKwRealtime, "Realtime"},
    {kKwPacksOnly, "PacksOnly"},
    {kKwSchedule, "Schedule"},
    {kKwVideoCD, "VideoCD"},
    {kKwReallocation, "Reallocation"},
    {kKwRootRecordingDate, "RootRecordingDate"},
    {kKwSessionAddressing, "SessionAddressing"},
    {kKwImport, "Import"},
    {kKwControlCode, "ControlCode"},
};

// Catches a row missing from the table or one too many, but not two rows swapped; the order is
// checked by the keyword test.
static_assert(std::size(kKeywords) == kKeywordCount);

// Works on ASCII alone and takes no account of the locale: bytes from 0x80 up come back unchanged,
// so an accented letter never matches a plain one.
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// -1, 0 or 1 as `a` sorts before, with or after `b`, letters compared without case.
int compare_folded(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so that bytes from 0x80 up sort after the letters whether or not plain
    // `char` is signed.
    const auto x = static_cast<unsigned char>(fold(a[i]));
    const auto y = static_cast<unsigned char>(fold(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // The shared part is equal here, so length decides: "File" sorts before "FileNo", and "Dis" is
  // not taken for "Disc".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The table sorted by folded spelling, for binary search.
struct SortedKeywords {
  std::array<const KeywordEntry*, kKeywordCount> entries{};
  SortedKeywords() {
    // Only pointers are sorted, so kKeywords itself stays in code order. They remain valid because
    // the table has static storage.
    for (int i = 0; i < kKeywordCount; ++i) entries[static_cast<std::size_t>(i)] = &kKeywords[i];
    std::sort(entries.begin(), entries.end(), [](const KeywordEntry* a, const KeywordEntry* b) {
      return compare_folded(a->word, b->word) < 0;
    });
  }
};

// The local static is built on the first call, once even if several threads arrive together, and
// is not changed afterwards.
const SortedKeywords& sorted_keywords() {
  static const SortedKeywords sorted;
  return sorted;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::span<const KeywordEntry> keyword_table() { return kKeywords; }

// Halves the sorted array until the word is found or the range is empty; 112 entries take at most
// seven comparisons.
Keyword find_keyword(std::string_view word) {
  // The empty test must come first, since `word[0]` needs a character. Every table word starts
  // with a letter, so this only spares a search that would fail.
  if (word.empty() || !is_letter(word[0])) return kKwNone;
  const auto& entries = sorted_keywords().entries;
  std::size_t lo = 0;
  std::size_t hi = entries.size();
  // A match, if there is one, lies in [lo, hi): `lo` is included and `hi` is not.
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const int c = compare_folded(word, entries[mid]->word);
    if (c == 0) return entries[mid]->code;
    if (c < 0) {
      hi = mid;
    } else {
      // The + 1 guarantees progress: with lo = 5 and hi = 6, mid is 5, and setting `lo` to `mid`
      // would loop for ever.
      lo = mid + 1;
    }
  }
  return kKwNone;
}

const char* keyword_word(int code) {
  // Must precede the indexing: kKwNone is 0 and would give index -11. Codes 11 to 122 map to rows
  // 0 to 111.
  if (code < kFirstKeyword || code > kKwLast) return "";
  return kKeywords[code - kFirstKeyword].word;
}

}  // namespace kwb
