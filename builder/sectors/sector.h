// Sector writers: every sector of the disc is assembled here (sync, header, subheader,
// payload, EDC, ECC) and written to the open sector outputs.
//
// Units: `lsn` is a logical sector number of the session (its header address is lsn + 150
// frames, plus the session's addressBase); `frame` a frame number of the session (75 to the
// second; its header address is frame plus addressBase). Every writer returns
// lsn + 1 (frame + 1) when it wrote a record and the value unchanged when it wrote none:
// no sector output open, no header possible (minute above 80, negative address), or a
// source that gives no sector of that kind. A write to an output that takes fewer bytes
// than asked stops the run (stop_run, base/stop.h) with exit code 1 and no report.
//
// The writer state is one SectorWriter per run; the build sequence and the track writers set
// its track mode and outputs. Every Mode 2 sector gets its subheader from the caller
// (XaSubheader, sectors/xa_subheader.h); the writers keep no file or channel numbers. The
// sector buffer is reused, so writing allocates nothing.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "base/console.h"
#include "script/disc.h"
#include "sectors/edc_ecc.h"
#include "sectors/image_pipeline.h"
#include "sectors/record_sink.h"
#include "sectors/xa_subheader.h"
#include "host/hostfs.h"
#include "host/run_output.h"

namespace kwb {

// An LSN that is not given (no trigger, no EOR position).
constexpr std::int32_t kNoLsn = INT32_MIN;

// Stream buffer of the disc image file, in bytes: large, so that runs of sectors reach the
// host in few writes.
constexpr std::size_t kImageBufferSize = std::size_t{1} << 20;

// Payload bytes of one sector, by kind (the others are in base/geometry.h).
constexpr std::uint32_t kAdpcmDataBytes = 2304;  // Mode 2 Form 2 of an ADPCM audio source
// ADPCM audio source types (MONO_A to STEREO_C).
inline bool is_adpcm(SourceType type) { return type >= kSourceMonoA && type <= kSourceStereoC; }

// What the writers read of the track being written.
struct SectorContext {
  std::uint8_t trackMode = kTrackNone;  // TrackType: 1 CD-DA, 2 Mode 0, 3 Mode 1, 4 Mode 2
};

// The five sector outputs; each absent (null) or an open stream owned by the module that
// opened it. The writers only write to them.
struct SectorOutputs {
  std::FILE* imageOut = nullptr;    // disc image: every record in full
  std::FILE* subcodeOut = nullptr;  // subcode of CD-DA sectors (the image while one is built)
  std::FILE* sessionOut = nullptr;  // session image file: every record in full
  std::FILE* fileOut = nullptr;     // copy of the file being written: every record in full
  std::FILE* mpegOut = nullptr;     // multiplexed MPEG stream: bytes 16..2347 of each record
  // Receives each record that goes to imageOut (sectors/record_sink.h): at once, or through
  // the pipeline when it serves the sink.
  RecordSink* imageSink = nullptr;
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

// One source sector as the source-sector writers take it: its payload and, for Mode 2, its
// subheader, which the caller makes (xa_source_submode and the file's marks).
struct SectorSource {
  SectorPayload* payload = nullptr;  // null: the payload stays zero
  // ADPCM types take 2304 bytes of a Form 2 sector; a type without a Mode 2 submode type bit
  // (xa_sector_type_bit 0) gives no Mode 2 sector.
  SourceType sourceType = kSourceData;
  std::uint8_t subHeader = 0;  // the data carry a ready subheader ahead of each block
  // The subheader of a Mode 2 sector whose data carry none; the Form 2 writer adds the Form 2
  // bit to its submode.
  XaSubheader subheader;
};

// Volume-structure records written to the disc image: `count` records of 2352 bytes from
// byte `offset` on, all of `mode` (1: Mode 1, 2: Mode 2 Form 1).
struct VolumeRun {
  std::int64_t offset = 0;
  std::int32_t count = 0;
  std::uint8_t mode = 0;
};

// Sees every finished record as it leaves for the outputs (the disc map's sector log).
class SectorListener {
 public:
  virtual ~SectorListener() = default;
  // `record`: `length` bytes (2352 for a data sector, 2450 for a CD-DA record). A record
  // that the image pipeline encodes later is seen with its header and subheader in place but
  // before its EDC and ECC.
  virtual void on_record(const std::uint8_t* record, std::size_t length) = 0;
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
  // Writes the image behind the writers while it is the only output that takes records;
  // none: every record is encoded and written at once. Owned by the build sequence, which
  // opened the image, for that image only.
  ImagePipeline* pipeline = nullptr;
  // Bytes written to imageOut so far: the position in the image of the next record. The
  // volume structure writers take patch positions from it (record position + 16 or + 24).
  std::int64_t imagePosition = 0;
  // The absolute LSN of the session's LSN 0, added to every header address: 0, or where a
  // later session lies on the disc with absolute session addresses. Set by the build
  // sequence at each session's start.
  std::int32_t addressBase = 0;
  // Where the volume-structure records of every session lie in the image, in order; the
  // final refresh re-encodes them.
  std::vector<VolumeRun> volumeRuns;
  SectorListener* listener = nullptr;  // none: records go to the outputs only
  // The sector buffer: 2352 bytes and the 98 subcode bytes of a CD-DA record.
  alignas(64) std::uint8_t buffer[kCddaRecordBytes] = {};
};

// Creates the disc image file `dosName` as an output of the run (see create_run_output: it is
// renamed into place, an earlier image deleted in the background) with a kImageBufferSize
// buffer. Without a run (Console::run empty) as create_replacing_output.
OutputFile create_image_output(Console& con, const std::string& dosName);

// Waits until every record the writers took has reached the image file, when a pipeline
// writes it; before the image is patched, read or closed. A failed write ends the program
// with exit code 1 and no report.
void drain_image_pipeline(SectorWriter& w);

// True when imageOut, sessionOut or fileOut is open.
bool any_sector_output(const SectorOutputs& outputs);

// Writes a finished record of `length` bytes (2352 or 2450): to imageOut, sessionOut and
// fileOut in that order, then bytes 16..2347 to mpegOut; counts imagePosition. A record that
// goes to imageOut also goes to imageSink.
void emit_sector(SectorWriter& w, const std::uint8_t* record, std::size_t length);

// Writes a record of `length` bytes that a source assembled (the multiplexer's sectors),
// complete but for `coding`: copied into the image pipeline when it takes the record, which
// encodes and writes it behind the source, else encoded and written at once as emit_sector
// does. The outputs get the same bytes either way.
void put_source_record(SectorWriter& w, const std::uint8_t* record, std::size_t length,
                       RecordCoding coding);

// One sector of volume structures (2048 bytes at `block`): Mode 1 when trackMode is Mode 1,
// Mode 2 Form 1 with `subheader` (the caller gives submode Data, coding 0) when it is Mode 2,
// nothing otherwise. A record that reaches the image is noted in volumeRuns.
std::int32_t write_volume_block(SectorWriter& w, const std::uint8_t* block,
                                const XaSubheader& subheader, std::int32_t lsn);

// One gap sector of the kind of trackMode: CD-DA a zero record of 2450 bytes (audio and
// subcode) to every output that takes records, and the 98 zero subcode bytes to a subcode
// output of its own (`/p`); Mode 0; Mode 1 with zero data; the empty Mode 2 sector with
// `subheader` as given (submode 0x00, or the Trigger and EOR marks of a file), coded by the
// form its submode declares: Form 1 (EDC, and P and Q parity unless noEcc) while the Form 2
// bit is clear, Form 2 (EDC only) when it is set.
std::int32_t write_dummy_sector(SectorWriter& w, const XaSubheader& subheader, std::int32_t lsn);

// One empty sector of `kind` (a TrackType: Mode 0, 1 or 2) addressed at the absolute
// `frame`, a Mode 2 one with `subheader`; for kind CD-DA the silent record of a CD-DA gap
// sector (as write_dummy_sector, no address). Returns frame + 1 when written.
std::int32_t write_pregap_sector(SectorWriter& w, std::uint8_t kind, const XaSubheader& subheader,
                                 std::int32_t frame);

// One Mode 0 sector: header, 2336 zero bytes.
std::int32_t write_mode0_sector(SectorWriter& w, std::int32_t lsn);

// One Mode 1 sector with 2048 bytes of the source at byte 16.
std::int32_t write_mode1_sector(SectorWriter& w, const SectorSource& source, std::int32_t lsn);

// One Mode 2 Form 1 sector: source.subheader and 2048 bytes of the source at byte 24 (2056
// at byte 16 with subHeader). Source types other than 2..11 give no sector.
std::int32_t write_form1_sector(SectorWriter& w, const SectorSource& source, std::int32_t lsn);

// One Mode 2 Form 2 sector: source.subheader with the Form 2 bit, 2324 bytes at byte 24
// (2304 for the ADPCM types, the last 20 then zero), 8 bytes more at byte 16 (and no
// subheader of ours) with subHeader. Source types other than 2..11 give no sector.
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
