#include "frontend/writeloop.h"

#include "common/bytes.h"
#include "cuesheet/lines.h"
#include "common/console.h"

namespace zelk {

std::int32_t index_end_frame(const Disc& plan, std::size_t t, std::size_t ix) {
  const std::vector<Index>& indexes = plan.tracks[t].indexes;
  if (ix + 1 < indexes.size()) return indexes[ix + 1].start;
  if (t + 1 < plan.tracks.size() && !plan.tracks[t + 1].indexes.empty()) {
    return plan.tracks[t + 1].indexes.front().start;
  }
  return plan.leadOutFrame;
}

// Only whole sectors count: 2352-byte sectors give 27. A size of zero or less gives 0 instead of a
// division by zero.
int chunk_sectors(int sectorSize) {
  return sectorSize > 0 ? static_cast<int>(kWriteBufferSize / static_cast<std::size_t>(sectorSize))
                        : 0;
}

// The speed digit appears twice in the flags, so speed 4 in test mode gives 0x40034400. Any other
// speed gives -1, which the caller must test before narrowing the result to 32 bits.
std::int64_t open_flags_for(int speed, bool testMode) {
  std::int64_t flags = 0x40020000;
  switch (speed) {
    case 1:
      flags |= 0x1100;
      break;
    case 2:
      flags |= 0x2200;
      break;
    case 4:
      flags |= 0x4400;
      break;
    default:
      return -1;
  }
  if (testMode) flags |= 0x00010000;
  return flags;
}

// Works in place and stops at the first unknown mode, with the lines before it already changed.
// Track bytes are BCD, so 0x01 to 0x99 selects the real tracks and leaves the lead-in and lead-out
// lines alone.
int apply_transfer_forms(std::uint8_t* cue, std::size_t length, DataFileKind kind, const Channel& err) {
  for (std::size_t i = 0; i + kLineSize <= length; i += kLineSize) {
    std::uint8_t* line = cue + i;
    if (line_type(line) != kLinePosition) continue;
    if (line[kPosTrack] < 0x01 || line[kPosTrack] > 0x99) continue;
    const int form = transfer_form_for_mode(kind, line[kPosForm]);
    if (form < 0) {
      report_unknown_mode(err, line[kPosForm]);
      return -1;
    }
    line[kPosFlags] = static_cast<std::uint8_t>(form);
  }
  return 0;
}

// The first line with the lead-out's track number decides; without one, `leadOut` is left
// untouched.
int find_lead_out(const std::uint8_t* cue, std::size_t length, LeadOut& leadOut) {
  for (std::size_t i = 0; i + kLineSize <= length; i += kLineSize) {
    const std::uint8_t* line = cue + i;
    if (line[kPosTrack] != kLeadOutTrack) continue;
    for (int j = 0; j < 3; ++j) leadOut.msf[j] = line[kPosMsf + static_cast<std::size_t>(j)];
    leadOut.frame = msf_to_frame(leadOut.msf);
    return 0;
  }
  return -1;
}

void show_progress(Spinner& spinner, const Channel& err) {
  static constexpr char kMarks[] = "-\\|/";
  // Every third call draws a mark; the backspace after it lets the next mark overwrite it.
  if (++spinner.calls > 2) {
    spinner.calls = 0;
    print(err, "%c\b", kMarks[spinner.phase]);
    spinner.phase = (spinner.phase + 1) % 4;
    flush(err);
  }
}

WriteResult write_image(const Disc& plan, DataFileKind kind, ImageFile& image, std::uint8_t* buffer,
                        ChunkWriter& writer, Spinner& spinner, const Channel& err) {
  std::int32_t position = 0;
  for (std::size_t t = 0; t < plan.tracks.size(); ++t) {
    for (std::size_t i = 0; i < plan.tracks[t].indexes.size(); ++i) {
      const Index& ix = plan.tracks[t].indexes[i];
      const std::int32_t end = index_end_frame(plan, t, i);
      const int sectorSize = sector_size_for_mode(kind, ix.form);
      if (sectorSize < 0) {
        report_unknown_mode(err, ix.form);
        return {kWriteBadMode, position};
      }
      std::int32_t chunk = chunk_sectors(sectorSize);
      for (position = ix.start; position < end; position += chunk) {
        if (end - position < chunk) chunk = end - position;
        show_progress(spinner, err);
        const std::size_t bytes =
            static_cast<std::size_t>(chunk) * static_cast<std::size_t>(sectorSize);
        if (image.read(buffer, bytes, err) != 0) return {kWriteImageFailed, position};
        if (writer.write_chunk(sectorSize, static_cast<int>(chunk), buffer) != 0) {
          return {kWriteDriveFailed, position};
        }
      }
    }
  }
  return {kWriteDone, position};
}

}  // namespace zelk
