// The system target decoder of ISO 11172-1 (2.4.2), as far as its input buffers go: one
// buffer per audio or video stream, which the bytes of the stream's packets enter at the
// pack's mux rate and which each access unit (a picture, an audio frame) leaves whole at its
// decoding time. The model reports per stream the fullest the buffer got, how early the
// last byte of an access unit came before its decoding time at the least, and the first and
// worst overflow (more bytes than the buffer holds) and underflow (an access unit not all
// there at its decoding time; it then leaves as soon as its last byte comes).
//
// The model is driven by packs (feed_pack walks one pack's headers and never looks at the
// packet data, so that a planning run that reads no stream bytes can use it) or by
// deliver(); the access units come from a feed per stream. Times are 90 kHz clock ticks.
//
// Memory: a queue per stream of the access units in its buffer; it grows only while the
// buffer holds more units than ever before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/console.h"

namespace kwb {

// The access units of one stream, in stream order.
class AccessUnitFeed {
 public:
  virtual ~AccessUnitFeed() = default;
  // The next unit: the stream offset of its first byte and its decoding time. False when
  // there is none. A unit ends where the next begins; the last one at the end of the stream.
  virtual bool next(std::int64_t& start, double& decodeTime) = 0;
};

// What the model found for one stream.
struct BufferFigures {
  std::int64_t bufferBytes = 0;   // the buffer's size
  std::int64_t peakFill = 0;      // bytes
  double peakTime = 0;            // ticks
  bool anyUnit = false;           // an access unit was completed
  double leastMargin = 0;         // ticks from the last byte of a unit to its decoding time
  double leastMarginTime = 0;     // the decoding time of that unit
  long overflows = 0;             // moments the buffer was found over its size
  double firstOverflowTime = 0;
  std::int64_t worstOverflow = 0;  // bytes above the size
  long underflows = 0;             // access units late
  double firstUnderflowTime = 0;   // the decoding time of the first late unit
  double worstUnderflow = 0;       // ticks late
  std::int64_t delivered = 0;      // bytes that entered the buffer
};

class DecoderBufferModel {
 public:
  DecoderBufferModel();
  // Adds a stream of MPEG stream id `streamId` whose access units come from `feed` (kept,
  // not owned; none: no units). `bufferBytes` may be set later (set_buffer_size, or the
  // system header that feed_pack meets). Returns the stream's index.
  int add_stream(std::uint8_t streamId, AccessUnitFeed* feed, std::int64_t bufferBytes = 0);
  // The index of the stream of `streamId`, or -1.
  int index_of(std::uint8_t streamId) const { return ids_[streamId]; }
  std::size_t streams() const { return streams_.size(); }
  void set_buffer_size(int s, std::int64_t bytes) { streams_[static_cast<std::size_t>(s)].fig.bufferBytes = bytes; }

  // `bytes` bytes of stream `s` enter its buffer, the first at `firstTime`, the last at
  // `lastTime`, evenly in between. Times never go back.
  void deliver(int s, std::int64_t bytes, double firstTime, double lastTime);
  // No more bytes come for `s`: its last access unit ends with the bytes delivered.
  void end_stream(int s);
  // Every stream ends; the units still in the buffers leave.
  void finish();

  // For a schedule: the bytes in the buffer of `s` at `time` when nothing more comes, and the
  // decoding time of the first unit not yet all delivered (a very large value when none).
  std::int64_t fill_at(int s, double time) const;
  double next_deadline(int s);
  bool ended(int s) const { return streams_[static_cast<std::size_t>(s)].ended; }

  const BufferFigures& figures(int s) const { return streams_[static_cast<std::size_t>(s)].fig; }

 private:
  struct Unit {
    std::int64_t end = 0;  // stream offset behind its last byte
    double time = 0;       // decoding time
    double complete = 0;   // the time its last byte came
    bool done = false;     // all its bytes came
  };
  struct Stream {
    std::uint8_t id = 0;
    AccessUnitFeed* feed = nullptr;
    BufferFigures fig;
    std::int64_t removed = 0;  // bytes that left
    double lastTime = 0;       // arrival of the last byte delivered
    bool ended = false;
    // Look-ahead of the feed: the unit not yet queued.
    bool havePending = false;
    bool feedDone = false;
    std::int64_t pendingStart = 0;
    double pendingTime = 0;
    // Queued units (ring of a power-of-two size): those delivered but not yet removed, then
    // at most the ones needed to see ahead. The first `done` of them are complete (units
    // complete in stream order), so that a buffer that holds many units is not walked
    // through for each delivery.
    std::vector<Unit> ring;
    std::size_t head = 0, count = 0, done = 0;
    Unit& at(std::size_t k) { return ring[(head + k) & (ring.size() - 1)]; }
    const Unit& at(std::size_t k) const { return ring[(head + k) & (ring.size() - 1)]; }
  };
  // Queues the next unit of the feed; false when there is none.
  bool pull(Stream& st);
  void check_fill(Stream& st, std::int64_t fill, double time);
  void complete(Stream& st, Unit& u, double time);

  std::vector<Stream> streams_;
  int ids_[256];
};

// What feed_pack saw of a pack.
struct PackWalk {
  std::size_t bytes = 0;      // the pack's length (to the next start code it cannot use)
  bool pack = false;          // it began with a pack header
  bool endCode = false;       // an end code 00 00 01 B9 was met
  double scr = 0;             // ticks
};

// Walks the pack at `data` (`size` bytes): reads its SCR and mux rate, takes the stream
// buffer bounds of a system header for the model's streams, and delivers the data bytes of
// each packet of a model stream at the times the pack's bytes arrive (the byte holding the
// SCR's last bit at the SCR, one byte each 1 / (mux_rate x 50) s after it). The walk ends at
// the end of `size`, at another pack header, an end code, or bytes that are no start code.
// `firstStamps`: when not null, 256 entries (by stream id, -1 when none yet) that get the
// first time stamp of each stream (its DTS, else its PTS).
PackWalk feed_pack(DecoderBufferModel& model, const std::uint8_t* data, std::size_t size,
                   double* firstStamps = nullptr);

// Prints one line for each stream of `model` that overflowed or underflowed:
// "   Decoder buffer #<n> <letter>: overflow at <s> s, worst <bytes> bytes above <size>"
// and/or "underflow at <s> s, worst <ms> ms late (<count> access units)", joined by "; ".
// `numbers` and `letters`: the stream number and type letter printed for each model stream.
// Returns the number of lines printed.
int print_buffer_problems(Console& con, const DecoderBufferModel& model, const int* numbers,
                          const char* const* letters);

}  // namespace kwb
