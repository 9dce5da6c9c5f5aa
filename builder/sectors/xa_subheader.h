// The CD-ROM XA subheader of a Mode 2 sector: four bytes (file number, channel number,
// submode, coding information) at bytes 16..19 of the record, repeated at 20..23.
//
// One definition of the submode bits for everything that makes or records a subheader: the
// sector writers, the content writer, the TOC and REL tables and the MPEG multiplexer. (The
// REL table records a submode of its own rule per source; see rel_submode in layout/toc_rel.h.)
// Header only; no function here fails.
#pragma once

#include <cstdint>
#include <cstring>

#include "script/disc.h"

namespace kwb {

// Submode bits (subheader byte 2), from the high bit down.
constexpr std::uint8_t kSubmodeEof = 0x80;       // last sector of a file
constexpr std::uint8_t kSubmodeRealtime = 0x40;  // real-time sector
constexpr std::uint8_t kSubmodeForm2 = 0x20;     // Form 2 sector
constexpr std::uint8_t kSubmodeTrigger = 0x10;   // trigger
constexpr std::uint8_t kSubmodeData = 0x08;      // data
constexpr std::uint8_t kSubmodeAudio = 0x04;     // ADPCM audio
constexpr std::uint8_t kSubmodeVideo = 0x02;     // video
constexpr std::uint8_t kSubmodeEor = 0x01;       // last sector of a record

// Offset of the subheader in a raw 2352-byte record, and the bytes of the subheader and its
// copy.
constexpr std::size_t kSubheaderOffset = 16;
constexpr std::uint32_t kSubheaderBytes = 8;

// The four subheader bytes of one sector.
struct XaSubheader {
  std::uint8_t fileNumber = 0;     // byte 0
  std::uint8_t channelNumber = 0;  // byte 1
  std::uint8_t submode = 0;        // byte 2: the kSubmode bits
  std::uint8_t coding = 0;         // byte 3: coding information
};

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
