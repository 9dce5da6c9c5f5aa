// The CD-ROM XA subheader of a Mode 2 sector: four bytes (file number, channel number,
// submode, coding information) at bytes 16..19 of the record, repeated at 20..23.
//
// One definition of the submode bits for everything that makes or records a subheader: the
// sector writers, the content writer, the TOC and REL tables and the MPEG multiplexer. (The
// REL table records a submode of its own rule per source; see rel_submode in layout/toc_rel.h.)
// The bits and the subheader itself are in sectors/xa_submode.h. Header only; no function
// here fails.
#pragma once

#include <cstdint>
#include <cstring>

#include "script/disc.h"
#include "sectors/xa_submode.h"

namespace kwb {

// The submode type bit that a Mode 2 sector of a `type` source carries: Video for VIDEO and
// MPEG_VIDEO, Data for DATA, Audio for AUDIO and the ADPCM types; 0 for the types that give
// no Mode 2 sector (CDDA, ISO11172).
constexpr std::uint8_t xa_sector_type_bit(SourceType type) {
  switch (type) {
    case kSourceVideo:
    case kSourceMpegVideo:
      return kSubmodeVideo;
    case kSourceData:
      return kSubmodeData;
    case kSourceAudio:
    case kSourceMonoA:
    case kSourceMonoB:
    case kSourceMonoC:
    case kSourceStereoA:
    case kSourceStereoB:
    case kSourceStereoC:
      return kSubmodeAudio;
    default:
      return 0;
  }
}

// The submode of a source sector apart from its Form 2, Trigger and EOR bits: the type bit,
// Real-time when the source is real-time, EOF on the file's last sector.
constexpr std::uint8_t xa_source_submode(SourceType type, bool realtime, bool endOfFile) {
  std::uint8_t submode = xa_sector_type_bit(type);
  if (realtime) submode |= kSubmodeRealtime;
  if (endOfFile) submode |= kSubmodeEof;
  return submode;
}

// Stores `subheader` at bytes 16..19 of the raw record `sector` and its copy at 20..23.
inline void put_xa_subheader(std::uint8_t* sector, const XaSubheader& subheader) {
  std::uint8_t* s = sector + kSubheaderOffset;
  s[0] = subheader.fileNumber;
  s[1] = subheader.channelNumber;
  s[2] = subheader.submode;
  s[3] = subheader.coding;
  std::memcpy(s + 4, s, 4);
}

}  // namespace kwb
