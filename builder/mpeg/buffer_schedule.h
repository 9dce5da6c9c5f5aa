// The decoder-driven schedule of the multiplexer (`Schedule BUFFER`): which audio or video
// stream the next sector goes to, by the system target decoder's buffers (decoder_buffer.h).
// The stream whose decoder needs data soonest gets the sector when its buffer has room for a
// whole packet; a stream that would be late gets it whatever its room; when none may take
// it, the sector is padding.
//
// The rate a stream really needs (needed_rate) replaces its script bit rate in the check
// that the streams fit the sectors: all its bytes in the time up to the decoding time of its
// last access unit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mpeg/decoder_buffer.h"
#include "mpeg/stream_io.h"

namespace kwb {

struct ScheduleCandidate {
  int model = -1;                // the stream's index in the model
  std::int64_t packetBytes = 0;  // stream bytes its next packet carries
};

// The index into `candidates` (`n` of them) of the stream that gets the sector whose
// packet data begin to arrive at `firstByte` and end at `lastByte` (ticks), or -1 for a
// padding sector.
int choose_by_buffer(DecoderBufferModel& model, const ScheduleCandidate* candidates,
                     std::size_t n, double firstByte, double lastByte);

// The bit rate (bit/s) that a stream of `length` bytes needs to be in its decoder by the
// decoding time of its last access unit: its stamp file's last record inside the stream
// (decoding time for video, presentation time for audio) plus `timeOffset`, counted from
// clock 0, where the multiplex begins. 0 when that time is not above 0.
double needed_rate(ByteReader& stampFile, std::int64_t length, std::int64_t timeOffset,
                   bool video);

// The least time (ticks) from the start of a multiplex to the first decoding time of a video
// stream of `length` bytes whose bytes arrive at `bytesPerSecond` from its start, so that
// every picture of its stamp file is whole at its decoding time: the most, over the
// pictures, of the arrival of a picture's last byte less its decoding time. 0 when the file
// has no picture.
std::int64_t needed_start_delay(ByteReader& stampFile, std::int64_t length,
                                double bytesPerSecond);

}  // namespace kwb
