// The check of the image before the disc is written: a write-once disc whose recording stops
// for want of sectors is lost, so the image must hold every sector the cue sheet sends before
// the drive receives the cue sheet.
#pragma once

#include <cstdint>
#include <string>

#include "common/console.h"
#include "cuesheet/disc.h"
#include "frontend/datafile.h"

namespace zelk {

// Bytes of the image that the write loop reads for `plan` (write_image), the skipped leading
// records of kinds 1 and 2 included: for every index with frames, its frames times the
// sector size of its mode. -1 after "Unknown data mode [%02x]" on `err` when an index has a
// mode byte without a sector size, as the write loop would report it.
std::int64_t image_bytes_read(const Disc& plan, DataFileKind kind, const Channel& err);

// Compares the image's length with what the write loop reads. A shorter image is refused
// with "Error:Data file is too short for the cue sheet: <name> holds <size> bytes, the cue
// sheet needs <needed>"; a longer one is written with "Warning:Data file is longer than the
// cue sheet: bytes <needed> to <size - 1> of <name> (<n> bytes) are not written". Both on
// `out`. Returns 0 when the disc can be written, -1 when it is refused.
int check_image_length(const Channel& out, const std::string& name, std::int64_t size,
                       std::int64_t needed);

}  // namespace zelk
