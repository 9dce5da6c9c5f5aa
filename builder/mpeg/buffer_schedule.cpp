/*
 * Decides which stream gets a sector and works out the rate and start delay that streams need. The
 * choice asks the decoder model for deadlines and fill, while the other two functions read a stamp
 * file once from front to back.
 */
#include "mpeg/buffer_schedule.h"

#include <algorithm>
#include <cmath>

#include "mpeg/stamp_file.h"

namespace kwb {

int choose_by_buffer(DecoderBufferModel& model, const ScheduleCandidate* candidates,
                     std::size_t n, double firstByte, double lastByte) {
  int best = -1;
  double bestDeadline = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const ScheduleCandidate& c = candidates[i];
    const double deadline = model.next_deadline(c.model);
    const std::int64_t fill = model.fill_at(c.model, firstByte);
    const std::int64_t size = model.figures(c.model).bufferBytes;
    const bool late = deadline <= lastByte;
    // An empty buffer takes a packet of any size, since otherwise one larger than the buffer could
    // never be sent. A size of 0 or less means no limit.
    const bool room = fill == 0 || size <= 0 || fill + c.packetBytes <= size;
    if (!late && !room) continue;
    // On equal deadlines the earlier candidate keeps the sector.
    if (best < 0 || deadline < bestDeadline) {
      best = static_cast<int>(i);
      bestDeadline = deadline;
    }
  }
  return best;
}

double needed_rate(ByteReader& stampFile, std::int64_t length, std::int64_t timeOffset,
                   bool video) {
  StampReader reader(stampFile);
  StampRecord r;
  std::int64_t last = 0;
  while (reader.next(r)) {
    // Records at or past the end, such as the stop record, are not access units.
    if (r.offset >= length) break;
    last = video ? r.first : r.second;
  }
  const std::int64_t span = last + timeOffset;
  if (span <= 0) return 0;
  return static_cast<double>(length) * 8.0 * 90000.0 / static_cast<double>(span);
}

std::int64_t needed_start_delay(ByteReader& stampFile, std::int64_t length,
                                double bytesPerSecond) {
  if (!(bytesPerSecond > 0)) return 0;
  StampReader reader(stampFile);
  StampRecord r;
  bool any = false;
  std::int64_t time = 0;  // decoding time of the picture before `r`
  double worst = 0;
  const auto check = [&](std::int64_t end) {
    const double arrives = static_cast<double>(end) / bytesPerSecond * 90000.0;
    // Starting from 0 keeps the delay from going negative. A picture whole at tick 18000 but due
    // at 9000 asks for 9000.
    worst = std::max(worst, arrives - static_cast<double>(time));
  };
  while (reader.next(r)) {
    // A picture ends where the next record begins, so each is checked one record late and the last
    // against `length`.
    if (any) check(r.offset);
    time = r.first;
    any = true;
  }
  if (!any) return 0;
  check(length);
  return static_cast<std::int64_t>(std::ceil(worst));
}

}  // namespace kwb
