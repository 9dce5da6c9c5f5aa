// The multiplex job of one file: its elementary streams as the multiplexer takes them, made
// from a `File`'s `MpegMultiplex` or from the channels of a channel-interleaved `File` with a
// `SectorRate`. Making a stream runs its check (audio or video), which writes its time stamp
// file; the job keeps what the multiplexer needs of the check for both of its runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/console.h"
#include "mpeg/stamp_file.h"
#include "mpeg/stream_io.h"
#include "script/disc.h"
#include "sectors/xa_subheader.h"

namespace kwb {

// Stream types of the multiplexer.
enum MuxStreamType : std::uint8_t {
  kMuxUnsupported = 0,  // "M"
  kMuxAudio = 1,        // "A"
  kMuxVideo = 2,        // "V"
  kMuxData = 3,         // "D"
};

struct MuxStream {
  std::string name;  // MS-DOS file of the elementary stream
  MuxStreamType type = kMuxData;
  double bitRate = 0;        // bit/s
  XaSubheader subheader;    // template of the stream's sectors
  std::uint8_t number = 0;   // stream number (the script's bit rate argument)
  std::uint8_t streamId = 0; // 0xC0 + number (audio), 0xE0 + number (video)
  std::string stampName;     // its time stamp file; empty for data streams
  bool zeroTail = false;     // 32 zero bytes follow the data
  bool flush = false;        // 16384 bytes of run-out before the data's last two bytes
  bool checked = true;       // the stream's check found it fit to multiplex
  // When the check refused it: which check, where it stopped and why, for the report's
  // place line ("the video check of v.m1v stopped at byte 1234: ...").
  std::string checkFailure;
  bool addEndCode = false;   // video without its end code: 00 00 01 B7 follows the file
  // Video: from the check.
  long videoBitRate = 0;          // bit/s of the sequence header
  int vbvBufferSize = 0;          // units of 16384 bits
  std::int32_t firstVbvDelay = 0; // of the first picture (0xFFFF: not given)
};

struct MuxJob {
  std::vector<MuxStream> streams;  // script order; a run refuses more than kMuxMaxStreams
  double sectorRate = 0;           // sectors per second
  std::string outputName;          // `mpegOut` file; empty for none
  int lostSources = 0;             // channel sources the multiplexer does not read (reported)
  // `PacksOnly`: the output file holds the packs alone, a plain MPEG-1 system stream.
  bool packsOnly = false;
  // The file and channel numbers of padding sectors (0 and 0 in a file of its own).
  std::uint8_t paddingFileNo = 0;
  std::uint8_t paddingChannel = 0;
  // Inside an extent: the file gets `shareUnit` of every shareUnit + shareGap sectors, and
  // is scheduled for that share of the sector rate. shareGap 0: all of them.
  std::uint16_t shareUnit = 0;
  std::uint16_t shareGap = 0;
  MuxSchedule schedule = kScheduleRate;
  // Video CD conventions: audio and video in channel 1, padding and margin sectors with the
  // file number, 30 empty sectors before the packs and 45 after them, end-of-record on the
  // end pack only, end-of-file on the last margin sector.
  bool videoCd = false;
  std::uint8_t fileNumber = 0;     // the File's FileNo (VideoCD padding and margins)
  // Set by a successful planning run.
  bool planned = false;
  std::uint32_t plannedCount = 0;
};

constexpr std::size_t kMuxMaxStreams = 10;

// Where the job's checks print and put their files.
struct MuxPrepare {
  Console* con;
  StreamStore* store;
  StampNamer* namer;
};

// Adds the stream of an `MpegStream` with the file number `fileNo` and channel `channel` and
// runs its check. `realtime`: the multiplex's Real-time flag (data streams).
void add_mpeg_stream(const MuxPrepare& env, MuxJob& job, const MpegStream& stream,
                     bool realtime, std::uint8_t fileNo, std::uint8_t channel);

// Adds the data stream of a channel's `FileSource`: its submode bits follow the source type
// (Video for VIDEO and MPEG_VIDEO, Data for DATA, Audio otherwise), Form 2 for FORM2, and an
// MPEG_VIDEO source gets the zero tail and its MpegFlush.
void add_channel_source(const MuxPrepare& env, MuxJob& job, const FileSource& source,
                        std::uint8_t fileNo, std::uint8_t channel);

// Builds the job of a `File` whose content is an MpegMultiplex (kind 2) or its channels
// (kind 3 with a SectorRate). A channel holds either one MpegMultiplex (a stream per
// MpegStream) or FileSources, of which only the first is multiplexed: every further one is
// reported ("[Mux ERROR] Channel %d: source %s is not multiplexed.") and counted in
// lostSources.
void build_mux_job(const MuxPrepare& env, const File& file, MuxJob& job);

// Removes the time stamp files of the job's streams (each once; their names are cleared).
void remove_stamp_files(StreamStore& store, MuxJob& job);

}  // namespace kwb
