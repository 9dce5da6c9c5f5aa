#include "content/wav.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"

namespace kwb {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::int64_t kRiffHeaderBytes = 12;  // "RIFF", size, "WAVE"
constexpr std::int64_t kChunkHeaderBytes = 8;  // id, size
constexpr std::size_t kFmtBytes = 16;          // the fields every "fmt " chunk has
constexpr std::size_t kExtensibleFmtBytes = 40;

// Reads `n` bytes at `offset`; false when the file does not hold them.
bool read_at(InputFile& f, std::int64_t offset, unsigned char* dest, std::size_t n) {
  return offset >= 0 && f.read_at(offset, dest, n) == n;
}

// Reads the "fmt " chunk body of `size` bytes at `offset` into `layout`.
bool read_format(InputFile& f, std::int64_t offset, std::uint32_t size, WavLayout& layout) {
  if (size < kFmtBytes) return false;
  unsigned char fmt[kExtensibleFmtBytes] = {};
  const std::size_t n = size >= kExtensibleFmtBytes ? kExtensibleFmtBytes : kFmtBytes;
  if (!read_at(f, offset, fmt, n)) return false;
  layout.formatTag = get_le16(fmt);
  layout.channels = get_le16(fmt + 2);
  layout.sampleRate = get_le32(fmt + 4);
  layout.blockAlign = get_le16(fmt + 12);
  layout.bitsPerSample = get_le16(fmt + 14);
  // An extensible header names its real format in the first two bytes of its sub-format.
  if (layout.formatTag == kFormatExtensible && n == kExtensibleFmtBytes) {
    layout.formatTag = get_le16(fmt + 24);
  }
  return true;
}

bool is_cd_audio(const WavLayout& l) {
  return l.formatTag == kFormatPcm && l.channels == 2 && l.sampleRate == 44100 &&
         l.bitsPerSample == 16;
}

}  // namespace

WavProbe probe_wav(InputFile& f, std::int64_t fileSize, WavLayout& layout) {
  layout = WavLayout{};
  unsigned char head[kRiffHeaderBytes];
  if (fileSize < kRiffHeaderBytes || !read_at(f, 0, head, sizeof head)) return kWavNone;
  if (std::memcmp(head + 8, "WAVE", 4) == 0 &&
      (std::memcmp(head, "RIFX", 4) == 0 || std::memcmp(head, "RF64", 4) == 0)) {
    // WAVE audio in a container this reader does not take: never burned as raw audio.
    std::memcpy(layout.container, head, 4);
    return kWavOtherContainer;
  }
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
    return kWavNone;
  }
  bool haveFormat = false;
  std::int64_t at = kRiffHeaderBytes;
  while (at + kChunkHeaderBytes <= fileSize) {
    unsigned char chunk[kChunkHeaderBytes];
    if (!read_at(f, at, chunk, sizeof chunk)) break;
    const std::uint32_t size = get_le32(chunk + 4);
    const std::int64_t body = at + kChunkHeaderBytes;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      haveFormat = read_format(f, body, size, layout);
      if (!haveFormat) return kWavMalformed;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return kWavMalformed;
      layout.dataOffset = body;
      // A size beyond the file (as a stream writer leaves it) means: to the end of the file.
      layout.dataLength = std::min<std::int64_t>(size, fileSize - body);
      layout.declaredLength = size;
      return is_cd_audio(layout) ? kWavCdAudio : kWavOtherFormat;
    }
    at = body + size + (size & 1);
  }
  return kWavMalformed;
}

bool wav_data_cut(const WavLayout& layout) {
  return layout.declaredLength != kWavSizeUnknown && layout.dataLength < layout.declaredLength;
}

std::string describe_wav(WavProbe probe, const WavLayout& l) {
  if (probe == kWavOtherContainer) {
    return l.container[3] == 'X' ? "RIFX/WAVE, big-endian samples" : "RF64/WAVE";
  }
  if (probe == kWavMalformed) {
    return l.formatTag == 0 && l.channels == 0
               ? "RIFF/WAVE without a usable format chunk before its data chunk"
               : "RIFF/WAVE without a data chunk";
  }
  char text[128];
  const char* format = l.formatTag == kFormatPcm ? "PCM" : nullptr;
  char tag[32];
  if (format == nullptr) {
    std::snprintf(tag, sizeof tag, "format %u", static_cast<unsigned>(l.formatTag));
    format = tag;
  }
  std::snprintf(text, sizeof text, "%s, %u channel%s, %lu Hz, %u bits", format,
                static_cast<unsigned>(l.channels), l.channels == 1 ? "" : "s",
                static_cast<unsigned long>(l.sampleRate), static_cast<unsigned>(l.bitsPerSample));
  return text;
}

}  // namespace kwb
