// The disc description tree: the parsed form of a disc description script.
//
// One `Disc` owns every record below it. Records are named after the script blocks that
// create them and fields after the commands that set them. Lists keep script order. The
// parser builds the tree in one pass; afterwards it is read-only.
//
// A disc may hold hundreds of thousands of files and sources, so `File` and `FileSource`
// keep only the fields that nearly all of them use; the fields that few scripts set lie in
// `FileExtras` and `FileSourceExtras`, read through extras() and made by the parser through
// edit_extras() when a command first sets one (see `RareFields`).
//
// Results: plain records; the two date functions cannot fail.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "script/owned_list.h"
#include "script/short_text.h"

namespace kwb {

// A location or time that may be missing. `value` is an LSN for locations, a count of frames
// (75 to the second) for times inside interleaved areas.
struct TimeValue {
  static constexpr std::uint8_t kGiven = 0;
  static constexpr std::uint8_t kNotGiven = 255;
  std::uint8_t kind = kNotGiven;
  std::int32_t value = 0;

  bool given() const { return kind == kGiven; }
  // A time not given becomes given with value 0 (what the end of some blocks does).
  void settle() {
    if (!given()) {
      kind = kGiven;
      value = 0;
    }
  }
};

// The rarely set fields of a record, held apart so that the many records that set none of
// them stay small: no record of their own until the first edit, and until then one shared,
// read-only record of the defaults stands in. `T` has settle_times(), which the end of the
// owning block runs; the owner keeps whether it has run (a byte that fits its padding), so
// that the defaults read afterwards are settled as well.
//
// Results: edit() throws std::bad_alloc when memory runs out (the parser reports it).
template <typename T>
class RareFields {
 public:
  const T& read(bool settled) const { return own_ ? *own_ : defaults(settled); }
  T& edit(bool settled) {
    if (!own_) {
      auto made = std::make_unique<T>();
      if (settled) made->settle_times();
      own_ = std::move(made);
    }
    return *own_;
  }
  void settle() {
    if (own_) own_->settle_times();
  }

 private:
  static const T& defaults(bool settled) {
    static const T fresh;
    static const T settledDefaults = [] {
      T made;
      made.settle_times();
      return made;
    }();
    return settled ? settledDefaults : fresh;
  }

  std::unique_ptr<T> own_;
};

// A date and time as ISO 9660 records hold it.
struct DateTime {
  std::uint16_t year = 0;  // full year
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::int8_t gmtOffset = 0;  // units of 15 minutes from Greenwich, east positive
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint8_t hundredths = 0;
};

// The local time of `t`, hundredths 0, with the local zone's offset in whole hours (truncated
// toward zero) times 4.
DateTime local_datetime(std::time_t t);
// The UTC time of `t`, hundredths 0, offset 0.
DateTime utc_datetime(std::time_t t);
// The time that `SOURCE_DATE_EPOCH` gives (seconds since 1970-01-01 00:00 UTC, decimal digits
// only): true and `out` set when the variable is set to such a value, false otherwise.
bool source_date_epoch(std::time_t& out);
// The default date of records that the script does not date: the time of `SOURCE_DATE_EPOCH`
// in UTC when it is set (so that two builds of one script give the same image), else the
// local time now, as above.
DateTime current_datetime();

enum DiscType : std::uint8_t { kDiscCdrom = 1, kDiscCdi = 2, kDiscRomxa = 3, kDiscSemixa = 4 };
enum TrackType : std::uint8_t { kTrackNone = 0, kTrackCdda = 1, kTrackMode0 = 2,
                                kTrackMode1 = 3, kTrackMode2 = 4 };
enum SourceType : std::uint8_t {
  kSourceCdda = 1, kSourceVideo = 2, kSourceData = 3, kSourceAudio = 4, kSourceMonoA = 5,
  kSourceMonoB = 6, kSourceMonoC = 7, kSourceStereoA = 8, kSourceStereoB = 9,
  kSourceStereoC = 10, kSourceMpegVideo = 11, kSourceIso11172 = 12
};
enum StreamType : std::uint8_t { kStreamVideo = 2, kStreamData = 3, kStreamAudio = 4 };
enum DataType : std::uint8_t { kForm1 = 1, kForm2 = 2 };
// What a `File` or `Channel` holds: its content kind, set by the first block of it.
enum FileContent : std::uint8_t {
  kContentNone = 0,       // nothing yet
  kContentSources = 1,    // FileSource blocks
  kContentMultiplex = 2,  // an MpegMultiplex
  kContentChannels = 3,   // Channel blocks (a File only)
};
enum DescriptorKind : std::uint8_t { kPrimaryVolume = 1, kSupplementaryVolume = 2,
                                     kBootRecord = 3, kVolumePartition = 4 };

struct Directory;
struct File;
struct MpegMultiplex;

// The fields of a `FileSource` that few scripts set: subcode, bit rate, F times and the
// channel interleave sizes. A source holds them only once its block sets one of them.
struct FileSourceExtras {
  ShortText subSource;  // subcode file of a CD-DA source; empty = none
  double bitRate = 0;
  TimeValue beginTimeF;        // frames
  TimeValue endTimeF;          // frames
  std::uint16_t unitSize = 1;  // channel interleave unit
  std::uint16_t gapSize = 0;   // channel interleave gap
  std::uint16_t subEmpty = 0;
  std::uint8_t bitRateArgument = 0;
  std::uint8_t beginTimeFRelative = 0;  // 1: `BeginTimeF +`
  std::uint8_t endTimeFRelative = 0;    // 255: `EndTimeF -`

  void settle_times() {
    beginTimeF.settle();
    endTimeF.settle();
  }
};

// An MS-DOS source file of a file, channel or CD-DA track. A disc may have hundreds of
// thousands of them, so the record keeps only the fields that every source uses, ordered by
// size so that it has no padding; the rest lie in `FileSourceExtras`.
//
// Readers get the rare fields through extras(): the source's own record, or, when its block
// set none of them, a shared read-only record of the defaults. The parser changes them
// through edit_extras(), which makes the source's own record on first use. At the end of
// the block settle_times() turns F times that were not given into 0.
struct FileSource {
 public:
  ShortText name;
  std::uint32_t offset = 0;  // byte position in the source at which reading starts
  std::uint32_t length = 0;  // bytes to use; 0 = the size of the file
  std::uint8_t subHeader = 0;
  DataType dataType = kForm1;
  std::uint8_t autoEor = 0;
  std::uint8_t codingInformation = 0;
  std::uint8_t realtime = 0;
  SourceType sourceType = kSourceData;
  std::uint8_t mpegFlush = 0;

  const FileSourceExtras& extras() const { return extras_.read(timesSettled_ != 0); }
  // Throws std::bad_alloc when memory runs out (the parser reports it).
  FileSourceExtras& edit_extras() { return extras_.edit(timesSettled_ != 0); }
  // Not-given F times become given with value 0.
  void settle_times() {
    timesSettled_ = 1;
    extras_.settle();
  }

 private:
  std::uint8_t timesSettled_ = 0;  // settle_times() has run
  RareFields<FileSourceExtras> extras_;
};

// The sources of a file, channel or CD-DA track, in script order.
using SourceList = OwnedList<FileSource>;

struct MpegStream {
  std::string name;  // MS-DOS source file
  StreamType streamType = kStreamData;
  DataType dataType = kForm1;
  double bitRate = 0;
  std::uint8_t bitRateArgument = 0;
  std::uint8_t mpegFlush = 0;
};

// How the multiplexer gives out its sectors (`Schedule`).
enum MuxSchedule : std::uint8_t {
  kScheduleRate = 0,    // RATE: by the streams' bit rates
  kScheduleBuffer = 1,  // BUFFER: by what the decoder's buffers need
};

struct MpegMultiplex {
  std::string name;  // empty = none
  std::uint8_t autoEor = 0;
  std::uint8_t realtime = 0;
  MuxSchedule schedule = kScheduleRate;
  std::uint8_t videoCd = 0;  // `VideoCD`: the Video CD conventions
  std::uint8_t packsOnly = 0;  // `PacksOnly`: the output holds the packs alone
  std::vector<std::unique_ptr<MpegStream>> streams;
};

struct Channel {
  std::uint8_t number = 0;
  std::uint8_t reallocation = 0;
  FileContent sourceKind = kContentNone;  // FileSource blocks or an MpegMultiplex
  SourceList sources;
  std::unique_ptr<MpegMultiplex> multiplex;
};

// Fields shared by `Directory` and `File` (the `Sys...` commands).
struct SystemUseFields {
  std::uint32_t sysOwnerId = 0;
  std::uint8_t sysReadOwner = 1, sysReadGroup = 1, sysReadWorld = 1;
  std::uint8_t sysExecuteOwner = 0, sysExecuteGroup = 0, sysExecuteWorld = 0;
};

// File attribute bits (`Attributes`).
constexpr std::uint8_t kAttrHidden = 1;
constexpr std::uint8_t kAttrRecord = 2;

// The fields of a `File` that few scripts set: the copy file, the supplementary name, the
// S, E and trigger times, the minimum length, the sector rate and the multiplexed or
// channel-interleaved contents. A file holds them only once its block sets one of them.
struct FileExtras {
  ShortText dosName;   // copy of every sector written for the file; empty = none
  ShortText sameName;  // identifier in the supplementary volume; empty = none
  TimeValue beginTimeS, endTimeS;  // LSN
  TimeValue trigger, eors;         // frames
  TimeValue beginTimeE;            // frames
  TimeValue endTimeE;              // frames
  std::uint16_t minLength = 0;
  std::uint16_t sectorRate = 0;
  std::uint8_t beginTimeERelative = 0;  // 1: `BeginTimeE +`
  std::uint8_t endTimeERelative = 0;    // 255: `EndTimeE -`
  std::unique_ptr<MpegMultiplex> multiplex;
  std::vector<std::unique_ptr<Channel>> channels;

  void settle_times() {
    beginTimeS.settle();
    endTimeS.settle();
    beginTimeE.settle();
    endTimeE.settle();
  }
};

// A disc may have hundreds of thousands of files, so the record keeps only the fields that
// nearly every file uses, ordered by size so that it has little padding; the rest lie in
// `FileExtras`.
//
// Readers get the rare fields through extras(): the file's own record, or, when its block
// set none of them, a shared read-only record of the defaults. The parser changes them
// through edit_extras(), which makes the file's own record on first use. At the end of the
// block settle_times() turns S and E times that were not given into 0 (trigger and eors stay
// not given).
struct File : SystemUseFields {
 public:
  std::uint16_t serial = 0;  // number of the File block over the whole script, from 1
  // Files before this one over the whole script, from 0: unlike the serial it never wraps,
  // so per-file tables can be indexed by it.
  std::uint32_t ordinal = 0;
  ShortText isoName;  // ISO 9660 file identifier, with its version
  SourceList sources;
  DateTime recordingDate;
  std::uint16_t fileNo = 0;  // subheader file number 1..255; 0 = not given
  std::uint8_t attributes = 0;
  std::uint8_t pack = 0;
  FileContent sourceKind = kContentNone;

  const FileExtras& extras() const { return extras_.read(timesSettled_ != 0); }
  // Throws std::bad_alloc when memory runs out (the parser reports it).
  FileExtras& edit_extras() { return extras_.edit(timesSettled_ != 0); }
  // Not-given S and E times become given with value 0.
  void settle_times() {
    timesSettled_ = 1;
    extras_.settle();
  }

 private:
  std::uint8_t timesSettled_ = 0;  // settle_times() has run
  RareFields<FileExtras> extras_;
};

struct FileInterleave {
  std::uint16_t unitSize = 0;  // never 0
  std::uint16_t gapSize = 0;
  std::unique_ptr<File> file;  // the one File of the block
};

struct Extent {
  TimeValue location;  // LSN; kind 0 value 0 when the block has no argument
  std::vector<std::unique_ptr<FileInterleave>> fileInterleaves;
};

// A `File` or `Extent` of a directory, in script order: the one record it owns. A directory
// may hold hundreds of thousands of them, so the item is one pointer and the variant's index.
struct ContentItem {
  static constexpr std::uint8_t kFile = 1;
  static constexpr std::uint8_t kExtent = 2;

  ContentItem() = default;
  explicit ContentItem(std::unique_ptr<File> file) : record_(std::move(file)) {}
  explicit ContentItem(std::unique_ptr<Extent> extent) : record_(std::move(extent)) {}

  // kFile, kExtent, or 0 for an item that holds no record (made empty or moved from).
  std::uint8_t kind() const { return file() ? kFile : extent() ? kExtent : 0; }
  File* file() const {
    const auto* p = std::get_if<std::unique_ptr<File>>(&record_);
    return p ? p->get() : nullptr;
  }
  Extent* extent() const {
    const auto* p = std::get_if<std::unique_ptr<Extent>>(&record_);
    return p ? p->get() : nullptr;
  }

 private:
  std::variant<std::unique_ptr<File>, std::unique_ptr<Extent>> record_;
};
// One pointer and the index, and moved (never copied) when a directory's list grows.
static_assert(sizeof(ContentItem) <= 2 * sizeof(void*));
static_assert(std::is_nothrow_move_constructible_v<ContentItem>);

struct Directory : SystemUseFields {
  std::vector<std::unique_ptr<Directory>> children;
  ShortText name;  // empty for a track's root
  ShortText sameName;
  std::uint8_t attributes = 0;
  std::uint16_t minLength = 0;
  DateTime recordingDate;
  std::vector<ContentItem> contents;
};

// A data track (MODE0, MODE1 or MODE2).
struct Track {
  TrackType trackType = kTrackNone;
  std::int16_t pregap = 0;
  std::unique_ptr<Directory> root;  // created with the track's first Directory, File or Extent
  std::int16_t postGap = 0;
  bool rootDateGiven = false;  // `RootRecordingDate`: the root's date when it is created
  DateTime rootDate;
  // `SysOwnerID`, `SysReadAttributes` and `SysExecuteAttributes` given in the track itself:
  // the XA fields of its root directory (given before the root exists, taken when it is made).
  bool rootSysGiven = false;
  SystemUseFields rootSys;
};

// A `Track` block of type CDDA.
struct CddaTrack {
  static constexpr std::uint8_t kDirectories = 1;
  static constexpr std::uint8_t kFileSources = 2;
  std::int16_t pause = 0;
  std::uint8_t preemphasis = 0;
  std::uint16_t channels = 0;  // 2 or 4
  std::uint8_t copy = 0;
  std::uint8_t sourceKind = 0;
  std::unique_ptr<Directory> root;                  // kind 1: an unnamed root directory
  SourceList sources;  // kind 2
  bool rootDateGiven = false;  // as in Track
  DateTime rootDate;
};

struct VolumeDescriptor {
  DescriptorKind kind = kPrimaryVolume;
  TimeValue location;  // LSN
  // Primary and supplementary volume descriptors.
  std::uint8_t escapeSequences = 1;  // 1 = SHIFTJIS (supplementary only)
  std::string systemIdentifier;      // also the volume partition's
  std::string volumeIdentifier;
  std::uint16_t logicalBlockSize = 2048;
  std::uint8_t lpath = 0, mpath = 0, optionalLPath = 0, optionalMPath = 0;
  std::string volumeSetIdentifier, publisherIdentifier, dataPreparerIdentifier,
      applicationIdentifier;
  std::string copyrightFileIdentifier, abstractFileIdentifier, bibliographicFileIdentifier;
  DateTime creationDate, modificationDate;  // default: time of parsing
  DateTime expirationDate, effectiveDate;   // default: all zero
  std::string applicationUseFile;
  // Boot record.
  std::string bootSystemIdentifier, bootIdentifier, bootSystemUseFile;
  // Volume partition.
  std::string volumePartitionIdentifier, volumePartitionDataFile, systemUseFile;
};

struct Volume {
  std::uint8_t volumeType = 0;  // 1 = ISO9660
  std::string volumeFile;       // volume structures when no image is built; empty = none
  std::vector<std::unique_ptr<VolumeDescriptor>> descriptors;
};

struct Session {
  DiscType discType = kDiscCdrom;
  std::string sessionImageFile;  // copy of every sector of the session; empty = none
  TrackType leadInType = kTrackNone;  // always MODE1 once set
  std::int16_t leadInEmpty = 0;
  std::int16_t leadInPostGap = 0;
  std::string systemAreaFile;
  Volume volume;
  std::unique_ptr<Track> firstTrack;  // the disc's first track (first session only): MODE1
  std::vector<std::unique_ptr<Track>> tracks;          // data tracks after the first
  std::vector<std::unique_ptr<CddaTrack>> cddaTracks;  // follow all data tracks
  TrackType leadOutType = kTrackNone;
  std::int16_t leadOutEmpty = 0;
};

// Where the sessions after the first lie (`SessionAddressing`). Relative: each session's
// sectors count from LSN 0 again, its ISO 9660 locations from its own LSN 0. Absolute: each
// session lies where a recorded disc has it, behind the lead-out of the session before, the
// next lead-in and its pregap (next_session_start, base/geometry.h).
enum SessionAddressing : std::uint8_t {
  kSessionsRelative = 0,
  kSessionsAbsolute = 1,
};

// Where the statements that name a build's inputs lie in the script (`FileSource` and
// `MpegMultiplex`), so that a report of the build can name the script file and line of the
// statement concerned. 12 bytes a statement (its record's address and its place), in
// vectors of their own: the records of the tree keep their size.
struct ScriptPlaces {
  std::vector<std::string> scripts;  // the script files that hold the statements
  std::vector<const void*> records;  // sorted by finish()
  std::vector<std::uint32_t> places;  // script index << 24 | line, beside its record

  // Records that `record` was made by the statement at `line` of the script `script`.
  // Throws std::bad_alloc when memory runs out (the parser reports it).
  void add(const void* record, std::string_view script, std::int32_t line);
  // Sorts the records for find(); called once after parsing.
  void finish();
  // The script file and line of the statement that made `record`: true when known.
  bool find(const void* record, std::string& script, std::int32_t& line) const;
};

struct Disc {
  char catalogNo[14] = {};  // up to 13 decimal digits, zero-terminated
  SessionAddressing sessionAddressing = kSessionsRelative;
  std::string imageFile;
  std::vector<std::unique_ptr<Session>> sessions;
  std::vector<std::string> includedScripts;  // every `Include` read, in the order read
  ScriptPlaces places;
};

}  // namespace kwb
