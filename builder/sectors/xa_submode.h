// The bits and place of the CD-ROM XA subheader in a raw 2352-byte Mode 2 record: four
// bytes (file number, channel number, submode, coding information) at bytes 16..19, repeated
// at 20..23. Includes nothing of another folder, so that a reader of images can share it.
// Header only; no function here fails.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace kwb
