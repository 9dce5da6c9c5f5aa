// Test helpers (never linked into a program): the records that the TOC and REL events take.
#pragma once

#include <cstdint>

#include "script/disc.h"

namespace kwb::fixtures {

inline Track data_track(TrackType type, std::int16_t pregap, std::int16_t postGap) {
  Track track;
  track.trackType = type;
  track.pregap = pregap;
  track.postGap = postGap;
  return track;
}

inline File iso_file(const char* name, std::uint16_t serial) {
  File file;
  file.isoName = name;
  file.serial = serial;
  return file;
}

}  // namespace kwb::fixtures
