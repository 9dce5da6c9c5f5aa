// MPEG-1 audio stream check: walks the frames of an elementary audio stream (ISO 11172-3)
// from header to header, prints the stream's parameters and writes its time stamp file (one
// record per frame: offset, presentation time twice; then a stop record and the terminator).
//
// Console lines (through base/console.h): "Mpeg Audio stream check start", the parameter
// line of the first frame, the warnings of the walk, "Mpeg Audio stream check end" and an
// empty line. Frames are not decoded and CRCs are not tested.
#pragma once

#include <cstdint>
#include <string>

#include "base/console.h"
#include "mpeg/stamp_file.h"
#include "mpeg/stream_io.h"

namespace kwb {

// What the check found in the first frame.
struct AudioCheckInfo {
  int layer = 0;          // 1, 2, 3 (4: the reserved layer field)
  int kbitRate = 0;       // bit rate of the first frame, kbit/s
  unsigned sampleRate = 0;  // Hz
  int mode = 0;           // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
  long frames = 0;        // frames stamped
  // A check that refused the stream: why and the byte of the stream where it stopped.
  std::string failure;
  std::int64_t failedAt = -1;
};

// Frame length in bytes of a Layer I or II frame (0 for any other layer or a bit rate or
// sampling frequency index without a value): Layer II floor(144000 kbit/s / fs), plus one
// with padding when the division leaves a remainder; Layer I (floor(12000 kbit/s / fs) +
// padding) x 4.
std::uint32_t audio_frame_length(int layer, int bitRateIndex, int sampleRateIndex, int padding);

// Walks `stream` and writes its stamps to `stamps` (which the check finishes). Returns 1 when
// the stream can be multiplexed: at least one good frame, and the walk ran to the end of the
// stream or to bytes that are no frame header. Returns 0 when the frame parameters changed,
// the first frame has an unsupported layer (III or reserved), a bit rate index of 0 (free
// format) or 15, the reserved sampling frequency, the stream (when its size is known) ends
// inside the first frame, or the stamps could not be written.
// `scriptBitRate` is the script's bit rate in bit/s; a later frame with the first frame's
// bit rate index but another rate than it counts as changed.
int check_mpeg_audio(Console& con, ByteReader& stream, StampWriter& stamps, long scriptBitRate,
                     AudioCheckInfo* info);

// Opens `streamName`, creates the next stamp file of `namer` ('a' numbers; its name into
// `stampName`) and runs the check. An open failure prints its line and returns 0; no stamp
// file is made when the stream cannot be opened.
int check_mpeg_audio_stream(Console& con, StreamStore& store, StampNamer& namer,
                            const std::string& streamName, long scriptBitRate,
                            std::string& stampName, AudioCheckInfo* info);

}  // namespace kwb
