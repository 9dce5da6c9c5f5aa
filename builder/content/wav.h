// RIFF/WAVE audio files as CD-DA sources. A CD-DA source is raw audio: 16-bit little-endian
// stereo samples at 44.1 kHz, 2352 bytes to a sector. A source that begins with a RIFF/WAVE
// header is read from its data chunk instead, when the header says it holds exactly that
// audio (PCM, 2 channels, 44100 Hz, 16 bits); any other WAV format cannot be burned as CD-DA
// and is refused.
//
// The header is read chunk by chunk ("RIFF" size "WAVE", then chunks of a four-letter id, a
// 32-bit little-endian size and a body padded to an even length); chunks other than "fmt "
// and "data" are stepped over, and no chunk is read past the end of the file.
#pragma once

#include <cstdint>
#include <string>

#include "host/file_system.h"

namespace kwb {

// What a file's first bytes say it is.
enum WavProbe : int {
  kWavNone = 0,          // no RIFF/WAVE header: raw audio from byte 0
  kWavCdAudio = 1,       // RIFF/WAVE holding CD-DA audio: read `dataOffset`..+`dataLength`
  kWavOtherFormat = -1,  // RIFF/WAVE in a format that is not CD-DA audio (described)
  kWavMalformed = -2,    // RIFF/WAVE without a usable "fmt " chunk before a "data" chunk
  kWavOtherContainer = -3,  // a WAVE file of another container: RIFX (big-endian), RF64
};

struct WavLayout {
  std::uint16_t formatTag = 0;  // 1 PCM, 3 IEEE float, 0xFFFE extensible (its sub-format)
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;  // samples per second and channel
  std::uint16_t bitsPerSample = 0;
  std::uint16_t blockAlign = 0;   // bytes of one sample of every channel
  std::int64_t dataOffset = 0;    // file offset of the data chunk's first byte
  std::int64_t dataLength = 0;    // bytes of audio: the chunk's size, cut at the file's end
  std::int64_t declaredLength = 0;  // the data chunk's size field (0xFFFFFFFF: to the end)
  char container[5] = "RIFF";     // the file's first four bytes: RIFF, RIFX or RF64
};

// The data chunk's size field of a file written as a stream, whose length was not known:
// the audio runs to the end of the file.
constexpr std::int64_t kWavSizeUnknown = 0xFFFFFFFF;

// True when the data chunk of `layout` is shorter in the file than its size field says (a
// file cut short); the audio then ends with the file.
bool wav_data_cut(const WavLayout& layout);

// Reads the header of the open file `f` of `fileSize` bytes (where it was read last is left
// anywhere) and fills `layout` as far as the header goes.
WavProbe probe_wav(InputFile& f, std::int64_t fileSize, WavLayout& layout);

// The format of `layout` for a report, as in "PCM, 1 channel, 22050 Hz, 8 bits" or
// "format 3, 2 channels, 44100 Hz, 32 bits"; for kWavMalformed the fault instead, for
// kWavOtherContainer the container ("RIFX/WAVE, big-endian samples", "RF64/WAVE").
std::string describe_wav(WavProbe probe, const WavLayout& layout);

}  // namespace kwb
