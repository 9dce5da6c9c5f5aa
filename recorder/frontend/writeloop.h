// The data side of the write run: the transfer forms of the finished cue sheet, the lead-out
// it announces, the open flags of the recorder, the progress spinner, and the loop that
// streams the image to the recorder chunk by chunk.
//
// The loop knows nothing of the drive: each chunk goes to a ChunkWriter, which the CDR100
// driver side supplies (a WRITE(10) of `count` sectors of `sectorSize` bytes at address 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "frontend/datafile.h"
#include "cuesheet/disc.h"
#include "common/console.h"

namespace zelk {

// Bytes of the write buffer; a chunk is as many whole sectors as fit: 27 of 2352 bytes
// (63 504 bytes) or 26 of 2450 bytes (63 700 bytes).
constexpr std::size_t kWriteBufferSize = 65024;

// Sectors of one chunk for a sector size in bytes.
int chunk_sectors(int sectorSize);

// Open flags for the CDR100 driver: 0x40020000 (a writable disc is required, write-format
// flag) with the speed code in bits 8 to 15 (0x1100, 0x2200, 0x4400 for speeds 1, 2, 4) and
// bit 16 in test mode. -1 for a speed other than 1, 2 or 4.
std::int64_t open_flags_for(int speed, bool testMode);

// Puts the transfer form of its mode byte into byte 4 of every track line of the finished
// cue sheet (position lines of tracks 0x01 to 0x99; the lead-in and lead-out keep theirs).
// Returns 0, or -1 after "Unknown data mode [%02x]" on `err`.
int apply_transfer_forms(std::uint8_t* cue, std::size_t length, DataFileKind kind, const Channel& err);

// The lead-out line of a cue sheet: the first line whose byte 1 is 0xAA.
struct LeadOut {
  std::uint8_t msf[3];  // BCD minutes, seconds, frames, as in the line
  std::int32_t frame;   // the same as a frame count
};

// Returns 0 and fills `leadOut` when the cue sheet has a lead-out line, else -1. A lead-out
// at frame 0 is returned as found; the write run refuses it.
int find_lead_out(const std::uint8_t* cue, std::size_t length, LeadOut& leadOut);

// The spinner of the write loop: every third call writes the next of "-\|/" followed by a
// backspace.
struct Spinner {
  int calls = 0;
  int phase = 0;
};

void show_progress(Spinner& spinner, const Channel& err);

// Receiver of the chunks of the write loop.
class ChunkWriter {
 public:
  virtual ~ChunkWriter() = default;
  // Writes `count` sectors of `sectorSize` bytes from `data`; 0 or -1.
  virtual int write_chunk(int sectorSize, int count, const std::uint8_t* data) = 0;
};

enum WriteStatus : int {
  kWriteDone = 0,          // every index was written
  kWriteImageFailed = -1,  // the image could not be read (message printed)
  kWriteBadMode = -2,      // an index has a mode byte without a sector size (message printed)
  kWriteDriveFailed = -3   // the ChunkWriter failed (its report is the caller's)
};

struct WriteResult {
  WriteStatus status;
  std::int32_t position;  // the frame the loop reached; equal to the lead-out when complete
};

// End frame of index `ix` of track `t` (positions in `plan.tracks` and in that track's
// `indexes`): the next index's start, else the next track's first index, else the disc's
// lead-out.
std::int32_t index_end_frame(const Disc& plan, std::size_t t, std::size_t ix);

// Streams the image: for each track and each of its indexes in list order, the frames from
// the index start up to the next index's start (or the next track's first index, or the
// disc's lead-out) in chunks of whole sectors of the index's size. `buffer` holds
// kWriteBufferSize bytes. Messages and the spinner go to `err`.
WriteResult write_image(const Disc& plan, DataFileKind kind, ImageFile& image, std::uint8_t* buffer,
                        ChunkWriter& writer, Spinner& spinner, const Channel& err);

}  // namespace zelk
