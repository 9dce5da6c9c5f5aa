#include "mpeg/buffer_schedule.h"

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
    const bool room = fill == 0 || size <= 0 || fill + c.packetBytes <= size;
    if (!late && !room) continue;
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
    if (r.offset >= length) break;
    last = video ? r.first : r.second;
  }
  const std::int64_t span = last + timeOffset;
  if (span <= 0) return 0;
  return static_cast<double>(length) * 8.0 * 90000.0 / static_cast<double>(span);
}

}  // namespace kwb
