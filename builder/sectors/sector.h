// Sector writers: every sector of the disc is assembled here (sync, header, subheader,
// payload, EDC, ECC) and written to the open sector outputs.
//
// Units: `lsn` is a logical sector number of the session (its header address is lsn + 150
// frames); `frame` an absolute frame number (75 to the second). Every writer returns
// lsn + 1 (frame + 1) when it wrote a record and the value unchanged when it wrote none:
// no sector output open, no header possible (minute above 80, negative address), or a
// source that gives no sector of that kind. A write to an output that takes fewer bytes
// than asked ends the program with exit code 1 and no report.
//
// The writer state is one SectorWriter per run; the Parts that lay out and write tracks set
// its context and outputs. The sector buffer is reused, so writing allocates nothing.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/console.h"
#include "script/disc.h"
#include "sectors/edc_ecc.h"
#include "host/hostfs.h"

namespace kwb {

// An LSN that is not given (no trigger, no EOR position).
constexpr std::int32_t kNoLsn = INT32_MIN;

// Stream buffer of the disc image file, in bytes: large, so that runs of sectors reach the
// host in few writes.
constexpr std::size_t kImageBufferSize = std::size_t{1} << 20;

// Payload bytes of one sector, by kind.
constexpr std::uint32_t kUserDataBytes = 2048;   // Mode 1 and Mode 2 Form 1
constexpr std::uint32_t kForm2DataBytes = 2324;  // Mode 2 Form 2
constexpr std::uint32_t kAdpcmDataBytes = 2304;  // Mode 2 Form 2 of an ADPCM audio source
constexpr std::uint32_t kSubheaderBytes = 8;     // the subheader and its copy
// ADPCM audio source types (MONO_A to STEREO_C).
inline bool is_adpcm(SourceType type) { return type >= kSourceMonoA && type <= kSourceStereoC; }

// Submode bits of the CD-ROM XA subheader (byte 2).
constexpr std::uint8_t kSubmodeEof = 0x80;
constexpr std::uint8_t kSubmodeRealtime = 0x40;
constexpr std::uint8_t kSubmodeForm2 = 0x20;
constexpr std::uint8_t kSubmodeTrigger = 0x10;
constexpr std::uint8_t kSubmodeData = 0x08;
constexpr std::uint8_t kSubmodeAudio = 0x04;
constexpr std::uint8_t kSubmodeVideo = 0x02;
constexpr std::uint8_t kSubmodeEor = 0x01;

// What the writers read of the track and file being written.
struct SectorContext {
  std::uint8_t trackMode = kTrackNone;  // TrackType: 1 CD-DA, 2 Mode 0, 3 Mode 1, 4 Mode 2
  std::uint8_t sourceForm = kForm1;     // DataType of the current Mode 2 source
  std::uint8_t fileNumber = 0;          // subheader byte 0
  std::uint8_t channelNumber = 0;       // subheader byte 1
};

// A side output that takes every record written to the disc image, as it is written (the
// interchange files). `length` is 2352 or 2450 (a CD-DA record with its 98 subcode bytes).
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void take_record(const std::uint8_t* record, std::size_t length) = 0;
};

// The five sector outputs; each absent (null) or an open stream owned by the Part that
// opened it. The writers only write to them.
struct SectorOutputs {
  std::FILE* imageOut = nullptr;    // disc image: every record in full
  std::FILE* subcodeOut = nullptr;  // subcode of CD-DA sectors (the image while one is built)
  std::FILE* sessionOut = nullptr;  // session image file: every record in full
  std::FILE* fileOut = nullptr;     // copy of the file being written: every record in full
  std::FILE* mpegOut = nullptr;     // multiplexed MPEG stream: bytes 16..2347 of each record
  RecordSink* imageSink = nullptr;  // receives each record that goes to imageOut
};

// The payload of a source sector, read from the current source straight into the sector
// buffer.
class SectorPayload {
 public:
  virtual ~SectorPayload() = default;
  // Fills at most `count` bytes at `dest` and returns how many it filled. The writers leave
  // the rest of the `count` bytes zero.
  virtual std::size_t fill(std::uint8_t* dest, std::size_t count) = 0;
  // Fills the 98 subcode bytes of a CD-DA sector at `dest`, which are zero on entry. The
  // default leaves them zero.
  virtual void fill_subcode(std::uint8_t* dest);
};

// Positions of a file that mark sectors in their subheader, as LSNs or kNoLsn.
struct FileMarks {
  std::int32_t triggerLsn = kNoLsn;  // the sector gets the Trigger bit
  std::int32_t eorLsn = kNoLsn;      // the sector gets the EOR bit
};

// What the source-sector writers need to know of the current source and its file.
struct SectorSource {
  SectorPayload* payload = nullptr;  // null: the payload stays zero
  SourceType sourceType = kSourceData;
  std::uint8_t codingInformation = 0;  // subheader byte 3
  std::uint8_t realtime = 0;           // Real-time bit
  std::uint8_t subHeader = 0;          // the data carry a ready subheader ahead of each block
  std::uint8_t endOfFile = 0;          // this sector is the last of the file: EOF bit
  FileMarks file;
};

// Volume-structure records written to the disc image: `count` records of 2352 bytes from
// byte `offset` on, all of `mode` (1: Mode 1, 2: Mode 2 Form 1).
struct VolumeRun {
  std::int64_t offset = 0;
  std::int32_t count = 0;
  std::uint8_t mode = 0;
};

// The sector writer state of a run.
struct SectorWriter {
  SectorWriter(const SectorTables& codeTables, Console& console)
      : tables(&codeTables), con(&console) {}
  SectorWriter(const SectorWriter&) = delete;
  SectorWriter& operator=(const SectorWriter&) = delete;

  const SectorTables* tables;
  Console* con;  // receives the reports of refresh_volume_sectors
  SectorContext context;
  SectorOutputs outputs;
  int noEcc = 0;  // `/n`: no P and Q parity (the EDC is always made)
  // Bytes written to imageOut so far: the position in the image of the next record. The
  // layout Parts take patch positions from it (record position + 16 or + 24).
  std::int64_t imagePosition = 0;
  // Where the volume-structure records of every session lie in the image, in order; the
  // final refresh re-encodes them.
  std::vector<VolumeRun> volumeRuns;
  // The sector buffer: 2352 bytes and the 98 subcode bytes of a CD-DA record.
  alignas(64) std::uint8_t buffer[kCddaRecordBytes] = {};
};

// Creates the disc image file `dosName` (see create_output) with a kImageBufferSize buffer.
HostFile create_image_output(const std::string& dosName);

// True when imageOut, sessionOut or fileOut is open.
bool any_sector_output(const SectorOutputs& outputs);

// Writes a finished record of `length` bytes (2352 or 2450): to imageOut, sessionOut and
// fileOut in that order, then bytes 16..2347 to mpegOut; counts imagePosition. A record that
// goes to imageOut also goes to imageSink.
void emit_sector(SectorWriter& w, const std::uint8_t* record, std::size_t length);

// One sector of volume structures (2048 bytes at `block`): Mode 1 when trackMode is Mode 1,
// Mode 2 Form 1 (subheader file and channel of the context, submode Data, coding 0) when it
// is Mode 2, nothing otherwise. A record that reaches the image is noted in volumeRuns.
std::int32_t write_volume_block(SectorWriter& w, const std::uint8_t* block, std::int32_t lsn);

// One gap sector of the kind of trackMode: CD-DA a zero record of 2450 bytes (audio and
// subcode) to every output that takes records, and the 98 zero subcode bytes to a subcode
// output of its own (`/p`); Mode 0; Mode 1 with zero data; the empty Mode 2 sector (submode 0x00, with
// Trigger and EOR of `file` when given, Form 2 EDC). `file` may be null.
std::int32_t write_dummy_sector(SectorWriter& w, const FileMarks* file, std::int32_t lsn);

// One empty sector of `kind` (a TrackType: Mode 0, 1 or 2) addressed at the absolute
// `frame`; returns frame + 1 when written.
std::int32_t write_pregap_sector(SectorWriter& w, std::uint8_t kind, std::int32_t frame);

// One Mode 0 sector: header, 2336 zero bytes.
std::int32_t write_mode0_sector(SectorWriter& w, std::int32_t lsn);

// One Mode 1 sector with 2048 bytes of the source at byte 16.
std::int32_t write_mode1_sector(SectorWriter& w, const SectorSource& source, std::int32_t lsn);

// One Mode 2 Form 1 sector: 2048 bytes of the source at byte 24 (2056 at byte 16 with
// subHeader). Source types other than 2..11 give no sector.
std::int32_t write_form1_sector(SectorWriter& w, const SectorSource& source, std::int32_t lsn);

// One Mode 2 Form 2 sector: 2324 bytes at byte 24 (2304 for the ADPCM types, the last 20
// then zero), 8 bytes more at byte 16 with subHeader. Source types other than 2..11 give
// no sector.
std::int32_t write_form2_sector(SectorWriter& w, const SectorSource& source, std::int32_t lsn);

// One CD-DA record: 2352 audio bytes of the source and its 98 subcode bytes. With none of
// imageOut, sessionOut and fileOut open only the subcode goes out, to subcodeOut; a subcode
// output other than the image also receives the subcode while those take the record.
std::int32_t write_cdda_sector(SectorWriter& w, const SectorSource& source, std::int32_t lsn);

// Re-encodes, after the image has been written and closed, every volume-structure record
// noted in w.volumeRuns in the image file `imageName`, in the mode it was written in, so
// that the patched ones get a valid EDC and ECC. Returns 0, or the reported run error:
// -30 (cannot open) or -32 (read failure; the rest stays as it is). A failed write reports
// -31 and ends the program with exit code 1. Detail "disc image file = %s".
int refresh_volume_sectors(SectorWriter& w, const std::string& imageName);

}  // namespace kwb
