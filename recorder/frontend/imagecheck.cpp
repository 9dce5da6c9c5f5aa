/*
 * Adds up the image bytes that writing a plan consumes and compares the sum with the file's
 * length; a sum of -1 must stop the run in between, because every file length would meet it.
 */
#include "frontend/imagecheck.h"

#include "frontend/writeloop.h"

namespace zelk {

std::int64_t image_bytes_read(const Disc& plan, DataFileKind kind, const Channel& err) {
  std::int64_t bytes = kind == kKindDsk ? 0 : kSkippedBytes;
  for (std::size_t t = 0; t < plan.tracks.size(); ++t) {
    for (std::size_t i = 0; i < plan.tracks[t].indexes.size(); ++i) {
      const Index& ix = plan.tracks[t].indexes[i];
      const int sectorSize = sector_size_for_mode(kind, ix.form);
      if (sectorSize < 0) {
        report_unknown_mode(err, ix.form);
        return -1;
      }
      // Widening to 64 bits before the subtraction keeps the frame count and its product with the
      // sector size from overflowing an int. An index that ends at or before its start adds
      // nothing instead of lowering the sum.
      const std::int64_t frames = std::int64_t{index_end_frame(plan, t, i)} - ix.start;
      if (frames > 0) bytes += frames * sectorSize;
    }
  }
  return bytes;
}

int check_image_length(const Channel& out, const std::string& name, std::int64_t size,
                       std::int64_t needed) {
  if (size < needed) {
    print(out,
          "Error:Data file is too short for the cue sheet: %s holds %lld bytes, the cue sheet "
          "needs %lld\n",
          name.c_str(), static_cast<long long>(size), static_cast<long long>(needed));
    return -1;
  }
  if (size > needed) {
    print(out,
          "Warning:Data file is longer than the cue sheet: bytes %lld to %lld of %s (%lld bytes) "
          "are not written\n",
          static_cast<long long>(needed), static_cast<long long>(size - 1), name.c_str(),
          static_cast<long long>(size - needed));
  }
  return 0;
}

}  // namespace zelk
