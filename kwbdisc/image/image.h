// A disc image opened for reading: its format, found from the file's content, and its
// sessions, tracks and records, so that every sector is read in place by session and LSN.
//
// Formats read:
// - the builder's image: per session 150 pregap records (LSN -150 to -1), then LSN 0 up;
//   data records of 2352 bytes (sync first), CD-DA records of 2450 bytes (2352 audio bytes
//   and 98 subcode bytes); a session begins where a data record's header address restarts;
// - 2352-byte records from LSN 0 without a sheet (a .bin alone);
// - a cue sheet over one file of 2352-byte records (REM SESSION for several sessions);
// - a CloneCD image: the .ccd, its .img of 2352-byte records and its .sub of 96 bytes a
//   record (P to W, 12 bytes each);
// - an ISO image of 2048-byte blocks (CD001 at byte 32769).
//
// LSNs count from LSN 0 of each session (negative in the builder's pregap records); a data
// sector's header address is its LSN plus the session's address base (150).
//
// Results: open_image returns 0, or a kOpen* code with the cause in `error`. The lookups
// return nullptr for an LSN without a record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/mapped_file.h"

namespace kwbdisc {

constexpr std::uint32_t kRecordBytes = 2352;      // data record, CD-DA audio
constexpr std::uint32_t kBuilderCddaBytes = 2450;  // CD-DA record of the builder's image
constexpr std::uint32_t kBuilderSubcodeBytes = 98;
constexpr std::uint32_t kCloneCdSubBytes = 96;
constexpr std::uint32_t kBlockBytes = 2048;
constexpr std::int32_t kPregapSectors = 150;

enum class ImageFormat : std::uint8_t { kUnknown, kBuilder, kRaw, kCue, kCloneCd, kIso };

// "builder", "raw", "cue", "clonecd", "iso", "unknown".
const char* format_name(ImageFormat format);
// The format named `name` (one of the names above); kUnknown for any other.
ImageFormat format_from_name(const std::string& name);

// What a record holds.
enum class RecordKind : std::uint8_t {
  kData,   // a data sector of 2352 bytes: sync, header, ...
  kAudio,  // CD-DA: 2352 audio bytes (plus 98 subcode bytes in the builder's image)
  kBlock,  // a 2048-byte block of user data (ISO image)
};

// A run of records of one kind that lie one after the other in the file.
struct RecordRun {
  std::int32_t firstLsn = 0;
  std::int32_t count = 0;
  std::uint64_t offset = 0;  // of the first record in the file
  std::uint32_t bytes = 0;   // each record's size in the file
  RecordKind kind = RecordKind::kData;
};

struct TrackIndex {
  int number = 0;
  std::int32_t lsn = 0;
};

// Track modes: 0, 1, 2 (data), kModeAudio, or kModeUnknown.
constexpr int kModeAudio = 99;
constexpr int kModeUnknown = -1;

struct Track {
  int number = 0;
  int mode = kModeUnknown;
  int control = -1;  // Q control bits (and the RTI's high bits), -1 when not known
  std::int32_t firstLsn = 0;  // its first sector (index 0 when it has one)
  std::int32_t lastLsn = 0;
  std::vector<TrackIndex> indexes;
};

struct Session {
  int number = 1;
  std::int32_t firstLsn = 0;  // -150 in the builder's image, else 0
  std::int32_t endLsn = 0;    // one past the last record
  std::int32_t addressBase = kPregapSectors;
  std::vector<RecordRun> runs;
  std::vector<Track> tracks;
  std::string trackSource;      // where the tracks come from: "records", "cue sheet", ...
  std::uint64_t firstRecord = 0;  // index of the session's first record in the file
};

enum class SubcodeLayout : std::uint8_t {
  kNone,
  kBuilder98,   // after each CD-DA record's audio: 2 sync symbols, 96 symbols of bits P..W
  kCloneCd96,   // the .sub file: P, Q, R, ..., W, 12 bytes each, per record
};

struct DiscImage {
  ImageFormat format = ImageFormat::kUnknown;
  std::string path;      // as given
  std::string dataPath;  // the file of the records
  std::string subPath;   // the CloneCD .sub, or empty
  MappedFile data;
  MappedFile sub;
  SubcodeLayout subcode = SubcodeLayout::kNone;
  std::vector<Session> sessions;
  std::vector<std::string> notes;  // what the reader found odd but could read past
};

enum : int {
  kOpenOk = 0,
  kOpenUnreadable = 1,    // a file cannot be read
  kOpenUnrecognised = 2,  // the content is not one of the formats
  kOpenMalformed = 3,     // a sheet or layout that cannot be used
};

struct OpenOptions {
  ImageFormat format = ImageFormat::kUnknown;  // kUnknown: found from the content
};

int open_image(const std::string& path, const OpenOptions& options, DiscImage& image,
               std::string& error);

// The format of a file whose first bytes (or all of it) are `head` and whose size is
// `size`, from its content; `name` (its extension) decides only between layouts the content
// allows both of. Never reads past `head`.
ImageFormat detect_format(const std::uint8_t* head, std::size_t headBytes, std::uint64_t size,
                          const std::string& name);

// The run holding `lsn` in `session`, or nullptr.
const RecordRun* find_run(const Session& session, std::int32_t lsn);
// The record of `lsn` (its first byte), or nullptr.
const std::uint8_t* record_at(const DiscImage& image, const Session& session, std::int32_t lsn,
                              RecordKind* kind = nullptr);

// The user data of a record: Mode 1 2048 bytes at 16, Mode 2 Form 1 2048 at 24, Form 2 2324
// at 24, Mode 0 2336 at 16, CD-DA 2352 at 0, a block 2048 at 0. Returns the size (0 for a
// data record of an unknown mode) and sets `data`.
std::uint32_t user_data(const std::uint8_t* record, RecordKind kind, const std::uint8_t** data);

// The 12 Q-channel bytes of `lsn` when the image carries subcode for it (CD-DA records of
// the builder's image, every record of a CloneCD image); false otherwise.
bool q_channel(const DiscImage& image, const Session& session, std::int32_t lsn,
               std::uint8_t* q);

// The tracks of the builder's image or of records without a sheet, from the records: a
// track begins where the kind or mode of the records changes.
void tracks_from_records(const DiscImage& image, Session& session, int firstNumber);

// BCD helpers: the value of a BCD byte, -1 when it is not BCD.
int from_bcd(std::uint8_t b);
// The frame number of a header's minute, second, frame (BCD), or -1.
std::int32_t header_frame(const std::uint8_t* header);

}  // namespace kwbdisc
