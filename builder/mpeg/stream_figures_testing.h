// Test and benchmark helper: the decoder-buffer figures of a whole MPEG-1 system stream,
// whoever multiplexed it (this builder's multiplexer, mplex, ffmpeg), so that schedules can
// be compared on the same elementary streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mpeg/decoder_buffer.h"

namespace kwb::mpeg_testing {

struct SystemStreamFigures {
  bool ok = false;
  std::string error;
  BufferFigures video, audio;  // of stream ids 0xE0 and 0xC0
  std::size_t packs = 0;
};

// Runs the buffer model over `system`, a system stream of plain packs (starting with a pack
// header) or of records of `recordBytes` bytes each holding a pack at `packOffset` (the
// multiplexer's 2332-byte records: 8, its 2352-byte sectors: 24). The access units come from
// the stamp files that the checks make of `video` and `audio`; their times are moved so that
// each stream's first unit decodes at the first time stamp the system stream gives it.
SystemStreamFigures system_stream_figures(const std::vector<std::uint8_t>& system,
                                          const std::vector<std::uint8_t>& video,
                                          const std::vector<std::uint8_t>& audio,
                                          std::size_t recordBytes = 0,
                                          std::size_t packOffset = 0);

}  // namespace kwb::mpeg_testing
