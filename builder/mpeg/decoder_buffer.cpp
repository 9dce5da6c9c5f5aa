/*
 * Models the decoder's input buffers: bytes arrive in deliveries, and access units leave at their
 * decoding times. Each stream keeps a ring of units pulled from its feed; a unit is first
 * completed, when its last byte arrives, and then removed. feed_pack turns the packets of a pack
 * into deliveries, and figures on fill, margins and faults gather along the way. Deliveries are
 * expected in stream order with rising times, and end_stream or finish must follow the last one,
 * since the final unit's end is not known before that.
 */
#include "mpeg/decoder_buffer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "mpeg/mux_layout.h"

namespace kwb {
namespace {

// The end of a final unit while its stream is still running: no delivery reaches it, so the unit
// stays incomplete until end_stream sets its real end.
constexpr std::int64_t kOpenEnd = std::numeric_limits<std::int64_t>::max();
// Later than any real time, so a stream with nothing left to send loses to every stream that has a
// deadline.
constexpr double kNoDeadline = 1e300;

}  // namespace

// -1 marks an id without a stream.
DecoderBufferModel::DecoderBufferModel() { std::fill(std::begin(ids_), std::end(ids_), -1); }

int DecoderBufferModel::add_stream(std::uint8_t streamId, AccessUnitFeed* feed,
                                   std::int64_t bufferBytes) {
  Stream st;
  st.id = streamId;
  st.feed = feed;
  st.fig.bufferBytes = bufferBytes;
  st.feedDone = feed == nullptr;
  // The ring size must stay a power of two, because deliver wraps the head with a mask. Growth
  // doubles it, which keeps this true.
  st.ring.resize(16);
  streams_.push_back(std::move(st));
  const int index = static_cast<int>(streams_.size()) - 1;
  ids_[streamId] = index;
  return index;
}

// Queues one unit. A unit ends where the next one starts, so the feed is read one entry ahead and
// that entry is kept as pending: starts 0, 731 and 1463 give a first unit ending at 731. Returns
// false when the feed has no more units.
bool DecoderBufferModel::pull(Stream& st) {
  if (st.feedDone) return false;
  if (!st.havePending) {
    if (!st.feed->next(st.pendingStart, st.pendingTime)) {
      st.feedDone = true;
      return false;
    }
    st.havePending = true;
  }
  Unit u;
  u.time = st.pendingTime;
  std::int64_t start = 0;
  double time = 0;
  if (st.feed->next(start, time)) {
    u.end = start;
    st.pendingStart = start;
    st.pendingTime = time;
  } else {
    st.feedDone = true;
    st.havePending = false;
    u.end = st.ended ? st.fig.delivered : kOpenEnd;
  }
  // Offsets that go back (a stamp file that is not a stream's) give empty units.
  const std::int64_t before = st.count > 0 ? st.at(st.count - 1).end : st.removed;
  if (u.end < before) u.end = before;
  if (st.count == st.ring.size()) {
    std::vector<Unit> grown(st.ring.size() * 2);
    // Copies in queue order, which unrolls a wrapped ring, so the head can go back to 0.
    for (std::size_t k = 0; k < st.count; ++k) grown[k] = st.at(k);
    st.ring.swap(grown);
    st.head = 0;
  }
  st.at(st.count) = u;
  ++st.count;
  return true;
}

// The peak is tracked for every buffer, overflow just for those with a size above 0. The count is
// of checks that found too much, so one long overflow can add several.
void DecoderBufferModel::check_fill(Stream& st, std::int64_t fill, double time) {
  BufferFigures& f = st.fig;
  if (fill > f.peakFill) {
    f.peakFill = fill;
    f.peakTime = time;
  }
  if (f.bufferBytes > 0 && fill > f.bufferBytes) {
    if (f.overflows == 0) f.firstOverflowTime = time;
    ++f.overflows;
    f.worstOverflow = std::max(f.worstOverflow, fill - f.bufferBytes);
  }
}

// The margin is decoding time less arrival of the last byte. A unit due at 9000 and whole at 9090
// has a margin of -90 ticks, 1 ms late; arriving exactly on time is not late.
void DecoderBufferModel::complete(Stream& st, Unit& u, double time) {
  u.done = true;
  u.complete = time;
  BufferFigures& f = st.fig;
  const double margin = u.time - time;
  if (!f.anyUnit || margin < f.leastMargin) {
    f.leastMargin = margin;
    f.leastMarginTime = u.time;
  }
  f.anyUnit = true;
  if (margin < 0) {
    if (f.underflows == 0) f.firstUnderflowTime = u.time;
    ++f.underflows;
    f.worstUnderflow = std::max(f.worstUnderflow, -margin);
  }
}

// Spreads the arrival of the bytes evenly between the two times, then completes units, removes
// those that leave by `lastTime` and checks the fill. `delivered` and `lastTime` keep their old
// values until the end, because the steps before need the state ahead of this delivery.
void DecoderBufferModel::deliver(int s, std::int64_t bytes, double firstTime, double lastTime) {
  if (bytes <= 0) return;
  Stream& st = streams_[static_cast<std::size_t>(s)];
  const std::int64_t pos = st.fig.delivered;
  const std::int64_t newEnd = pos + bytes;
  const double step = bytes > 1 ? (lastTime - firstTime) / static_cast<double>(bytes - 1) : 0.0;
  // Queue every unit whose last byte is in this delivery, and complete them.
  while (st.count == 0 || st.at(st.count - 1).end <= newEnd) {
    if (!pull(st)) break;
  }
  for (; st.done < st.count; ++st.done) {
    Unit& u = st.at(st.done);
    if (u.end > newEnd) break;
    // A unit that ended in earlier data, such as an empty one, counts as whole at the previous
    // delivery's last byte.
    const double at = u.end <= pos ? st.lastTime
                                   : firstTime + static_cast<double>(u.end - pos - 1) * step;
    complete(st, u, at);
  }
  // Units leave at their decoding time, a late one when its last byte has come.
  while (st.count > 0) {
    Unit& u = st.at(0);
    if (!u.done) break;
    const double leaves = std::max(u.time, u.complete);
    if (leaves > lastTime) break;
    std::int64_t arrived = pos;
    if (leaves >= firstTime) {
      // The + 1 counts the byte that arrives at `firstTime` itself. With a step of 2 ticks, a unit
      // leaving 5 ticks after it finds 3 new bytes in the buffer.
      arrived = step > 0 ? pos + static_cast<std::int64_t>(std::floor((leaves - firstTime) / step)) + 1
                         : newEnd;
      arrived = std::min(arrived, newEnd);
    }
    // Measured just before the unit is taken out, when the fill is at a local high.
    check_fill(st, arrived - st.removed, leaves);
    st.removed = std::max(st.removed, u.end);
    st.head = (st.head + 1) & (st.ring.size() - 1);
    --st.count;
    // `done` counts from the head of the queue, so it has to drop along with `count`.
    --st.done;
  }
  st.fig.delivered = newEnd;
  st.lastTime = lastTime;
  check_fill(st, newEnd - st.removed, lastTime);
}

void DecoderBufferModel::end_stream(int s) {
  Stream& st = streams_[static_cast<std::size_t>(s)];
  if (st.ended) return;
  // Must be set before the pulls, so that a final unit queued now ends at the delivered bytes and
  // not at the open end.
  st.ended = true;
  while (pull(st)) {
  }
  for (std::size_t k = 0; k < st.count; ++k) {
    Unit& u = st.at(k);
    // Units queued earlier with an open end, or reaching past the data, are cut to what was
    // delivered. Those still incomplete are timed at the last byte.
    if (u.end > st.fig.delivered) u.end = st.fig.delivered;
    if (!u.done) complete(st, u, st.lastTime);
  }
  st.done = st.count;
}

// Ends each stream and empties its queue. No fill is checked here: without further bytes it can
// only fall.
void DecoderBufferModel::finish() {
  for (std::size_t s = 0; s < streams_.size(); ++s) {
    end_stream(static_cast<int>(s));
    Stream& st = streams_[s];
    if (st.count > 0) st.removed = std::max(st.removed, st.at(st.count - 1).end);
    st.count = 0;
    st.done = 0;
  }
}

// Looks ahead without removing anything. Units leave in order, so the search stops at the first
// that is incomplete or still present at `time`.
std::int64_t DecoderBufferModel::fill_at(int s, double time) const {
  const Stream& st = streams_[static_cast<std::size_t>(s)];
  std::int64_t removed = st.removed;
  for (std::size_t k = 0; k < st.count; ++k) {
    const Unit& u = st.at(k);
    if (!u.done || std::max(u.time, u.complete) > time) break;
    removed = std::max(removed, u.end);
  }
  return st.fig.delivered - removed;
}

// The decoding time of the first unit whose last byte has not been delivered. It may pull that
// unit from the feed, so asking can lengthen the queue.
double DecoderBufferModel::next_deadline(int s) {
  Stream& st = streams_[static_cast<std::size_t>(s)];
  for (std::size_t k = st.done;; ++k) {
    if (k == st.count && !pull(st)) return kNoDeadline;
    const Unit& u = st.at(k);
    if (!u.done) return u.time;
  }
}

// Walks one MPEG-1 pack and delivers its packets to the model. Without a valid pack header, `pack`
// stays unset and nothing is delivered. A non-null `firstStamps` is indexed by stream id and must
// start out negative, as a negative entry means no stamp yet.
PackWalk feed_pack(DecoderBufferModel& model, const std::uint8_t* data, std::size_t size,
                   double* firstStamps) {
  PackWalk w;
  if (size < kPackHeaderBytes || data[0] != 0 || data[1] != 0 || data[2] != 1 ||
      data[3] != 0xBA || (data[4] & 0xF0) != 0x20) {
    return w;
  }
  w.pack = true;
  w.scr = static_cast<double>(get_clock(data + 4));
  const std::uint32_t muxRate = (std::uint32_t{data[9] & 0x7Fu} << 15) |
                                (std::uint32_t{data[10]} << 7) | (data[11] >> 1);
  // The rate field counts units of 50 bytes per second: 3528 is 176400 bytes/s, or about 0.51
  // ticks a byte.
  const double tick = muxRate > 0 ? 90000.0 / (static_cast<double>(muxRate) * 50.0) : 0.0;
  const auto arrival = [&](std::size_t p) {
    // The clock reference belongs to the byte at offset 8, the last of its field, so bytes before
    // it arrive earlier.
    return w.scr + (static_cast<double>(p) - 8.0) * tick;
  };
  std::size_t p = kPackHeaderBytes;
  while (p + 4 <= size && data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 1) {
    const std::uint8_t code = data[p + 3];
    if (code == 0xB9) {
      w.endCode = true;
      p += 4;
      break;
    }
    // Codes below 0xBB, such as the next pack's 0xBA, end the walk, which leaves `bytes` at the
    // start of what follows.
    if (code < 0xBB || p + 6 > size) break;
    const std::size_t end =
        std::min(size, p + 6 + ((std::size_t{data[p + 4]} << 8) | data[p + 5]));
    if (code == 0xBB) {
      // System header: the buffer bounds of its streams (0xB8: every audio stream, 0xB9:
      // every video stream).
      for (std::size_t q = p + 12; q + 3 <= end && (data[q] & 0x80) != 0; q += 3) {
        const std::uint8_t id = data[q];
        const std::int64_t bound = ((data[q + 1] & 0x1F) << 8) | data[q + 2];
        // The flag bit selects the unit: a bound of 46 with it set is 47104 bytes, and 32 without
        // it is 4096.
        const std::int64_t bytes = bound * ((data[q + 1] & 0x20) != 0 ? 1024 : 128);
        for (int id2 = 0xC0; id2 <= 0xEF; ++id2) {
          const bool named = id2 == id || (id == 0xB8 && id2 < 0xE0) || (id == 0xB9 && id2 >= 0xE0);
          const int index = model.index_of(static_cast<std::uint8_t>(id2));
          if (named && index >= 0) model.set_buffer_size(index, bytes);
        }
      }
    } else if (const int index = model.index_of(code); index >= 0) {
      std::size_t q = p + 6;
      while (q < end && data[q] == 0xFF) ++q;
      // The two-byte buffer field is stepped over; sizes are taken from the system header.
      if (q + 2 <= end && (data[q] & 0xC0) == 0x40) q += 2;
      double stamp = -1;
      if (q < end && (data[q] & 0xF0) == 0x20 && q + 5 <= end) {
        stamp = static_cast<double>(get_clock(data + q));
        q += 5;
      } else if (q < end && (data[q] & 0xF0) == 0x30 && q + 10 <= end) {
        // With both stamps present the second, the decoding time, is the one kept.
        stamp = static_cast<double>(get_clock(data + q + 5));
        q += 10;
      } else if (q < end && data[q] == 0x0F) {
        q += 1;
      }
      if (firstStamps != nullptr && stamp >= 0 && firstStamps[code] < 0) firstStamps[code] = stamp;
      if (end > q) {
        // Just the bytes after the packet header enter the buffer, so the times are those of the
        // first and last payload byte.
        model.deliver(index, static_cast<std::int64_t>(end - q), arrival(q), arrival(end - 1));
      }
    }
    p = end;
  }
  w.bytes = p;
  return w;
}

// Prints one line for each stream with an overflow or underflow and returns the number of lines.
// `numbers` and `letters` are indexed like the model's streams and need an entry for each.
int print_buffer_problems(Console& con, const DecoderBufferModel& model, const int* numbers,
                          const char* const* letters) {
  int lines = 0;
  for (std::size_t s = 0; s < model.streams(); ++s) {
    const BufferFigures& f = model.figures(static_cast<int>(s));
    if (f.overflows == 0 && f.underflows == 0) continue;
    print_text(con, "   Decoder buffer #%d %s:", numbers[s], letters[s]);
    if (f.overflows > 0) {
      print_text(con, " overflow at %.3f s, worst %lld bytes above %lld",
                 f.firstOverflowTime / 90000.0, static_cast<long long>(f.worstOverflow),
                 static_cast<long long>(f.bufferBytes));
    }
    if (f.underflows > 0) {
      print_text(con, "%s underflow at %.3f s, worst %.1f ms late (%ld access units)",
                 f.overflows > 0 ? ";" : "", f.firstUnderflowTime / 90000.0,
                 f.worstUnderflow / 90.0, f.underflows);
    }
    print_text(con, "\n");
    ++lines;
  }
  return lines;
}

}  // namespace kwb
