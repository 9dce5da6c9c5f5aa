// The TOC and REL tables of a session: where every track, index point, ISO file and source
// file went on the disc. The session writers send an event for each of them as they write;
// the RTI file writer prints the tables at the end of the build.
//
// Units: every `lsn` is a logical sector number of the session (LSN 0 follows the session's
// 150 pregap sectors). Results: 0 when the event was recorded; kErrInternal (-98) or
// kErrMemory (-90) when it was reported on the console and dropped.
//
// Events arrive in writing order: track begin; per ISO file its begin, the begin and end of
// each of its sources, its end; extents bracket their interleaved files; track end.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/console.h"
#include "script/disc.h"
#include "base/run_options.h"
#include "sectors/xa_subheader.h"

namespace kwb {

// Control code of a data track entry.
constexpr std::uint8_t kControlData = 196;  // 0xC4
// Control codes of a CD-DA track entry: the base, or with preemphasis; plus 8 for four
// channels and 2 for a copy-permitted track.
constexpr std::uint8_t kControlAudio = 128;             // 0x80
constexpr std::uint8_t kControlAudioPreemphasis = 161;  // 0xA1
constexpr std::uint8_t kControlFourChannels = 8;
constexpr std::uint8_t kControlCopy = 2;

// ISO file name recorded for contents written without a `File` (a CD-DA track's sources).
inline constexpr char kDummyIsoName[] = "ISODUMMY;0";

// One track of the session, or the session's volume structure area (track number 0).
struct TocEntry {
  std::int32_t beginLsn = 0;          // first LSN; for a data track after the first, of its pregap
  std::int32_t endLsn = 0;            // last LSN; for an empty entry its beginLsn
  std::vector<std::int32_t> indexes;  // index points, in order
  std::uint16_t indexCount = 0;       // printed as "TotalINo" (1 when 0)
  std::uint16_t pregap = 0;           // sectors; 0 for entry 0 and CD-DA tracks
  std::uint16_t postgap = 0;          // sectors; 0 for entry 0 and CD-DA tracks
  std::uint16_t pause = 0;            // CD-DA: sectors of silence before the track; else 0
  std::uint8_t trackType = 0;         // TrackType: 1 CD-DA, 2 MODE0, 3 MODE1, 4 MODE2
  std::uint8_t trackNumber = 0;       // the track counter when the entry was made
  std::uint8_t controlCode = 0;
};

struct TocTable {
  std::string catalogNo;  // up to 13 digits, empty when the script gives none; kept by resets
  DiscType discType = kDiscCdrom;  // of the session
  std::int32_t leadOutLsn = 0;     // LSN at which the session's lead-out begins
  // The absolute LSN of the session's LSN 0 on the disc: 0, or where a later session lies
  // with absolute session addresses. The LSNs of the tables stay those of the session; the
  // writers of their files add it. Kept by resets: the build sequence sets it per session.
  std::int32_t addressBase = 0;
  std::vector<TocEntry> entries;   // in creation order
};

// One run of sectors taken from one MS-DOS source file.
struct RelSource {
  ShortText dosName;    // empty: a source without a file
  ShortText subSource;  // `SubSource` file name; empty: none
  std::uint32_t subEmpty = 0;
  std::int32_t startLsn = 0;  // first LSN written from the source
  std::int32_t endLsn = 0;    // last LSN written from it; 0 until the source ends
  std::int32_t fileSize = 0;  // bytes
  std::int32_t offset = 0;    // start offset in the source, bytes
  std::int32_t length = 0;    // bytes taken from the source
  // Subheader of its sectors: file number, channel number, submode, coding information.
  std::uint8_t smci[4] = {};
  std::uint16_t channel = 0;  // channel index of a channel-interleaved source, else 0
  std::uint16_t sourceSerial = 0;
  std::uint16_t channelUnitSize = 0;
  std::uint16_t channelGapSize = 0;
  std::uint32_t reallocation = 0;  // the channel's `Reallocation` flag
};

// One ISO file of the session.
struct RelIsoFile {
  ShortText isoName;           // the `File` identifier, kDummyIsoName without a `File`; empty: none
  std::uint16_t unitSize = 0;  // file interleave unit, sectors; 0 when not interleaved
  std::uint16_t gapSize = 0;   // file interleave gap, sectors
  std::uint16_t fileSerial = 0;  // the `File`'s serial; 0 without a `File`
  std::uint8_t localFileNo = 0;  // printed as "LocalFNo"
  std::uint8_t sourceCount = 0;  // printed as "TotalCNo"
  std::vector<RelSource> sources;
  // Not printed; kept for the disc map: the `File` (none without one) and the LSNs of its
  // first and last sector (lastLsn stays firstLsn - 1 until the file ends).
  const File* file = nullptr;
  std::int32_t firstLsn = 0;
  std::int32_t lastLsn = -1;
};

// The files of an extent that share one local file number.
struct RelGroup {
  std::uint16_t key = 0;  // the local file number
  std::vector<RelIsoFile> files;
};

// A single ISO file (kind 1) or an extent of file-interleaved files (kind 2).
struct RelItem {
  static constexpr std::uint8_t kSingleFile = 1;
  static constexpr std::uint8_t kExtent = 2;
  std::uint8_t kind = kSingleFile;
  std::vector<RelIsoFile> files;  // kind 1
  std::vector<RelGroup> groups;   // kind 2, in order of their first file
};

struct RelTrack {
  // A track may hold hundreds of thousands of items: a deque grows without moving them and
  // without the spare half that a vector's doubling leaves.
  std::deque<RelItem> items;
  std::uint16_t isoFileCount = 0;  // printed as "TotalFNo"
  std::uint8_t trackType = 0;      // TrackType; 1 for CD-DA tracks
  std::uint8_t trackNumber = 0;    // the track counter
};

struct RelTable {
  std::string imageFile;         // disc image file name; empty: none. Kept by resets
  std::int32_t leadInSize = 0;   // no part of the builder sets it
  std::vector<RelTrack> tracks;  // in creation order
};

// The TOC and REL tables with the track counter: one instance per build, reset at the start
// of every session, so that after the build it holds the last session.
struct TocRelTables {
  TocRelTables(Console& console, const RunOptions& runOptions)
      : con(&console), options(&runOptions) {}

  Console* con;               // receives reports and the track progress lines
  const RunOptions* options;  // printIso: no track progress lines
  TocTable toc;
  RelTable rel;
  std::uint8_t trackCounter = 0;  // 0 at the session start, raised at every track end
  // Name of the session's volume structure file (the `Volume` file, else the TR0 name):
  // recorded for track 0. Set before the volume structure entry is opened.
  std::string volumeFileName;
};

// Folds the volume structure entry into track 1: when the second entry is track 1 it takes
// the first entry's begin LSN, index points and pregap, and the first entry goes.
void fold_volume_toc_entries(std::vector<TocEntry>& entries);

// Clears both tables, the track counter, the lead-out LSN and the volume file name for a new
// session. The catalogue number and the image file name, set once before the first session,
// are kept; the disc type stays until the session sets its own.
void reset_session_tables(TocRelTables& t);

// What a file writer tells the REL table about the ISO file it writes.
struct RelFileInfo {
  const File* file = nullptr;    // none for the contents of a CD-DA track
  std::uint8_t localFileNo = 0;  // 0 outside extents; the group's number inside one
  std::uint16_t unitSize = 0;    // file interleave unit, sectors
  std::uint16_t gapSize = 0;     // file interleave gap, sectors
};

// What a source writer tells the REL table about the source it writes from.
struct RelSourceInfo {
  // The source block; none for a source without a file (such as the multiplexer's stream),
  // which is recorded without names, offset 0 and the subheader of Form 1 data.
  const FileSource* source = nullptr;
  std::int32_t fileSize = 0;  // bytes of the MS-DOS file
  std::int32_t length = 0;    // bytes taken from it
  std::uint16_t channel = 0;  // channel index; 0 when not channel-interleaved
  std::uint16_t sourceSerial = 0;
  std::uint32_t reallocation = 0;  // the channel's `Reallocation` flag
  std::uint16_t fileSerial = 0;    // serial of the source's `File` (finds it in an extent)
  // File offset of the first byte taken; -1: the source's `Offset` (a WAV source's audio
  // begins behind its header).
  std::int64_t fileOffset = -1;
};

// Submode byte recorded for sectors of `source`: 0x20 for a source that is not Form 1, plus
// 0x02 for VIDEO, 0x04 for AUDIO and the ADPCM types, 0x08 for every other type.
//
// This rule differs from the submode the sectors themselves carry (xa_source_submode in
// sectors/xa_subheader.h): one source record stands for every sector taken from the source
// and records the source as the script declares it, so the bits that change from sector to
// sector (EOF, Trigger, EOR) and the Real-time bit are not in it, and an MPEG_VIDEO source is
// recorded as Data although its sectors carry Video. The RTI files that emulators read hold
// exactly these values, so the rule must not follow the sector writers'.
std::uint8_t rel_submode(const FileSource& source);

// Opens a TOC entry for the data track `track` at `lsn`, or, with no track, the entry of the
// session's volume structure area, which takes `currentType` as its type (`currentType` is
// not read for a track). Also opens a REL track; at track counter 0 that holds the volume
// structure file as its one ISO file. Prints "\nTrack %d\n" unless printIso is set.
// Running out of memory for the volume structure item ends the builder with exit code 3.
int toc_track_begin(TocRelTables& t, const Track* track, TrackType currentType, std::int32_t lsn);

// Ends the current track before `lsn` (the entry is empty when `lsn` is its begin LSN); a
// track passed in gives its `PostGap` again. Closes the REL track, prints "Done" and the
// blank line twice unless printIso is set, and raises the track counter. The last entry
// must carry the track counter, else -98 "Unmatched TRACK No." and nothing changes.
int toc_track_end(TocRelTables& t, const Track* track, std::int32_t lsn);

// Raises the track counter with no entry, for a first track that has no directory, so that
// the next track is number 2.
void toc_raise_track_counter(TocRelTables& t);

// An index point of the current track at `lsn`; the same track counter check as the end.
int toc_index(TocRelTables& t, std::int32_t lsn);

// The same for CD-DA tracks: type 1, the track's `Pause`, control code by its
// `Preemphasis`, `Channels` and `Copy`; the end at `lsn` - 1 (never an empty entry).
int toc_cdda_track_begin(TocRelTables& t, const CddaTrack& track, std::int32_t lsn);
int toc_cdda_track_end(TocRelTables& t, const CddaTrack& track, std::int32_t lsn);

// An `Extent` of file-interleaved files begins (a new item of kind 2) or ends.
int rel_extent_begin(TocRelTables& t);
int rel_extent_end(TocRelTables& t);

// The contents of an ISO file begin or end at `lsn`. A file with local file number 0 gets an
// item of its own; one with another number joins the group of that number in the current
// extent (-98 "Not Call EXTENT_BEGIN" when no extent is open).
int rel_iso_file_begin(TocRelTables& t, const RelFileInfo& file, std::int32_t lsn);
int rel_iso_file_end(TocRelTables& t, const RelFileInfo& file, std::int32_t lsn);

// Sectors from a source begin at `lsn`, written with the subheader file number `fileNumber`
// and channel number `channelNumber` that are current at that moment; or end before `lsn`.
// The source belongs to the last ISO file begun, or inside an extent to the file whose serial
// is the source's `fileSerial`. A channel-interleaved source is found again at its end by
// its serial, any other source is the last one of its file.
int rel_source_begin(TocRelTables& t, const RelSourceInfo& source, std::uint8_t fileNumber,
                     std::uint8_t channelNumber, std::int32_t lsn);
int rel_source_end(TocRelTables& t, const RelSourceInfo& source, std::int32_t lsn);

}  // namespace kwb
