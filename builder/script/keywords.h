// The keyword table of the script language: every word that begins a statement, and
// `ControlCode`, which is a keyword but begins none. Keywords match without regard to the case
// of the letters A to Z; the reader returns a keyword as its code (from 11, below the symbol
// tokens at 256).
//
// Results: find_keyword returns the keyword, or kKwNone for any other word.
#pragma once

#include <span>
#include <string_view>

namespace kwb {

enum Keyword : int {
  kKwNone = 0,
  // Blocks and their closing words.
  kKwDisc = 11,
  kKwEndDisc,
  kKwSession,
  kKwEndSession,
  kKwLeadIn,
  kKwEndLeadIn,
  kKwLeadOut,
  kKwEndLeadOut,
  kKwTrack,
  kKwEndTrack,
  kKwVolume,
  kKwEndVolume,
  kKwPrimaryVolume,
  kKwEndPrimaryVolume,
  kKwSupplementaryVolume,
  kKwEndSupplementaryVolume,
  kKwBootRecord,
  kKwEndBootRecord,
  kKwVolumePartition,
  kKwEndVolumePartition,
  kKwDirectory,
  kKwEndDirectory,
  kKwExtent,
  kKwEndExtent,
  kKwFileInterleave,
  kKwEndFileInterleave,
  kKwFile,
  kKwEndFile,
  kKwFileSource,
  kKwEndFileSource,
  kKwMpegMultiplex,
  kKwEndMpegMultiplex,
  kKwMpegStream,
  kKwEndMpegStream,
  kKwChannel,
  kKwEndChannel,
  // Anywhere.
  kKwInclude,
  kKwDefine,
  // Disc, session, lead-in and lead-out, tracks.
  kKwCatalogNo,
  kKwSystemArea,
  kKwEmpty,
  kKwPostGap,
  kKwPregap,
  kKwPause,
  kKwPreemphasis,
  kKwChannels,
  kKwCopy,
  // Volume descriptors.
  kKwSystemIdentifier,
  kKwVolumeIdentifier,
  kKwLogicalBlockSize,
  kKwLpath,
  kKwMpath,
  kKwOptionalLPath,
  kKwOptionalMPath,
  kKwVolumeSetIdentifier,
  kKwPublisherIdentifier,
  kKwDataPreparerIdentifier,
  kKwApplicationIdentifier,
  kKwCopyrightFileIdentifier,
  kKwAbstractFileIdentifier,
  kKwBibliographicFileIdentifier,
  kKwVolumeCreationDate,
  kKwVolumeModificationDate,
  kKwVolumeExpirationDate,
  kKwVolumeEffectiveDate,
  kKwApplicationUse,
  kKwEscapeSequences,
  kKwBootSystemIdentifier,
  kKwBootIdentifier,
  kKwBootSystemUse,
  kKwSystemUse,
  kKwVolumePartitionIdentifier,
  kKwVolumePartitionData,
  // Directories and files.
  kKwAttributes,
  kKwMinLength,
  kKwRecordingDate,
  kKwSysOwnerID,
  kKwSysReadAttributes,
  kKwSysExecuteAttributes,
  kKwSameName,
  kKwBeginTimeS,
  kKwEndTimeS,
  kKwBeginTimeE,
  kKwEndTimeE,
  kKwTrigger,
  kKwEors,
  kKwFileNo,
  kKwSectorRate,
  kKwPack,
  // Sources, channels and MPEG streams.
  kKwSourceType,
  kKwBeginTimeF,
  kKwEndTimeF,
  kKwUnitSize,
  kKwGapSize,
  kKwSubHeader,
  kKwOffset,
  kKwCodingInformation,
  kKwSubSource,
  kKwSubEmpty,
  kKwBitRate,
  kKwDataType,
  kKwMpegFlush,
  kKwAutoEOR,
  kKwRealtime,
  kKwPacksOnly,
  kKwSchedule,
  kKwVideoCD,
  kKwReallocation,
  // A track.
  kKwRootRecordingDate,
  // The disc.
  kKwSessionAddressing,
  // A folder of the host into a track or directory.
  kKwImport,
  // A keyword that begins no statement.
  kKwControlCode,
  kKwLast = kKwControlCode,
};

constexpr int kFirstKeyword = kKwDisc;
constexpr int kKeywordCount = kKwLast - kFirstKeyword + 1;

struct KeywordEntry {
  Keyword code;
  const char* word;  // as scripts usually spell it
};

// The whole table, in code order.
std::span<const KeywordEntry> keyword_table();

// The code of `word` when it is a keyword (letters A to Z compared without case), else
// kKwNone. A word whose first character is not a letter is never a keyword.
Keyword find_keyword(std::string_view word);

// The spelling of a keyword code, or "" for a code that is none.
const char* keyword_word(int code);

}  // namespace kwb
