// The disc description tree: the parsed form of a disc description script.
//
// One `Disc` owns every record below it. Records are named after the script blocks that
// create them and fields after the commands that set them. Lists keep script order. The
// parser builds the tree in one pass; afterwards it is read-only.
//
// Results: plain records; the two date functions cannot fail.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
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
// The local time now, as above: the default date of records created by the parser.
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

// An MS-DOS source file of a file, channel or CD-DA track. The fields are ordered by size
// so that the record has no padding: a disc may have hundreds of thousands of them.
struct FileSource {
  ShortText name;
  ShortText subSource;  // subcode file of a CD-DA source; empty = none
  double bitRate = 0;
  std::uint32_t offset = 0;  // byte position in the source at which reading starts
  std::uint32_t length = 0;  // bytes to use; 0 = the size of the file
  TimeValue beginTimeF;      // frames
  TimeValue endTimeF;        // frames
  std::uint16_t unitSize = 1;  // channel interleave unit
  std::uint16_t gapSize = 0;   // channel interleave gap
  std::uint16_t subEmpty = 0;
  std::uint8_t subHeader = 0;
  std::uint8_t bitRateArgument = 0;
  std::uint8_t beginTimeFRelative = 0;  // 1: `BeginTimeF +`
  std::uint8_t endTimeFRelative = 0;    // 255: `EndTimeF -`
  DataType dataType = kForm1;
  std::uint8_t autoEor = 0;
  std::uint8_t codingInformation = 0;
  std::uint8_t realtime = 0;
  SourceType sourceType = kSourceData;
  std::uint8_t mpegFlush = 0;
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

struct MpegMultiplex {
  std::string name;  // empty = none
  std::uint8_t autoEor = 0;
  std::uint8_t realtime = 0;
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

// The fields are ordered by size so that the record has little padding: a disc may have
// hundreds of thousands of them.
struct File : SystemUseFields {
  std::uint16_t serial = 0;  // number of the File block over the whole script, from 1
  // Files before this one over the whole script, from 0: unlike the serial it never wraps,
  // so per-file tables can be indexed by it.
  std::uint32_t ordinal = 0;
  std::uint8_t attributes = 0;
  std::uint8_t pack = 0;
  ShortText isoName;   // ISO 9660 file identifier, with its version
  ShortText dosName;   // copy of every sector written for the file; empty = none
  ShortText sameName;  // identifier in the supplementary volume; empty = none
  TimeValue beginTimeS, endTimeS;  // LSN
  TimeValue trigger, eors;         // frames
  TimeValue beginTimeE;            // frames
  TimeValue endTimeE;              // frames
  DateTime recordingDate;
  std::uint16_t minLength = 0;
  std::uint16_t sectorRate = 0;
  std::uint16_t fileNo = 0;  // subheader file number 1..255; 0 = not given
  std::uint8_t beginTimeERelative = 0;  // 1: `BeginTimeE +`
  std::uint8_t endTimeERelative = 0;    // 255: `EndTimeE -`
  FileContent sourceKind = kContentNone;
  SourceList sources;
  std::unique_ptr<MpegMultiplex> multiplex;
  std::vector<std::unique_ptr<Channel>> channels;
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

// A `File` or `Extent` of a directory, in script order.
struct ContentItem {
  static constexpr std::uint8_t kFile = 1;
  static constexpr std::uint8_t kExtent = 2;
  std::uint8_t kind = 0;
  std::unique_ptr<File> file;
  std::unique_ptr<Extent> extent;
};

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

struct Disc {
  char catalogNo[14] = {};  // up to 13 decimal digits, zero-terminated
  std::string imageFile;
  std::vector<std::unique_ptr<Session>> sessions;
  std::vector<std::string> includedScripts;  // every `Include` read, in the order read
};

}  // namespace kwb
