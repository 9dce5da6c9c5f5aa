/*
 * Helpers for the stream tests: a store that keeps its files in memory and can be told to fail,
 * and builders that pack header fields into bytes. The store hands out readers that can deliver
 * short reads or an error at a chosen offset, so the code under test meets such input without real
 * files. The builders work out frame lengths and bit fields themselves instead of calling the code
 * under test.
 */
#include "mpeg/mpeg_testing.h"

#include <algorithm>

namespace kwb::mpeg_testing {

// The count is cut to the bytes left, then to the chunk, then to the distance to the error. With
// 10 bytes, chunk 4 and an error after 6, reads of 8 return 4, 2 and then -1.
long BytesReader::read(std::uint8_t* dest, std::size_t count) {
  // Returning here also keeps errorAfter_ - pos_ below from wrapping around.
  if (pos_ >= errorAfter_) return -1;
  std::size_t n = std::min(count, bytes_->size() - std::min(pos_, bytes_->size()));
  if (chunk_ != 0) n = std::min(n, chunk_);
  n = std::min(n, errorAfter_ - pos_);
  if (n > 0) std::memcpy(dest, bytes_->data() + pos_, n);
  pos_ += n;
  return static_cast<long>(n);
}

// Skipping past the end stops at the end and still reports success; the next read then returns 0,
// or -1 if the error offset has been reached.
int BytesReader::skip(std::int64_t count) {
  pos_ = std::min(bytes_->size(), pos_ + static_cast<std::size_t>(count));
  return 0;
}

std::unique_ptr<ByteReader> MemoryStore::open(const std::string& name) {
  auto it = files.find(name);
  if (it == files.end()) return nullptr;
  auto err = readErrorAfter.find(name);
  return std::make_unique<BytesReader>(it->second, chunk,
                                       err == readErrorAfter.end() ? SIZE_MAX : err->second);
}

// A refused name adds no entry. A name listed in failingWrites is still created with success; the
// flag is only passed on to its writer.
CreateResult MemoryStore::create(const std::string& name, bool exclusive,
                                 std::unique_ptr<ByteWriter>& out) {
  if (name.empty() || name.find('?') != std::string::npos) return kCreateFailed;
  if (exclusive && files.count(name) != 0) return kCreateTaken;
  Bytes& b = files[name];
  b.clear();
  const bool failing =
      std::find(failingWrites.begin(), failingWrites.end(), name) != failingWrites.end();
  out = std::make_unique<BytesWriter>(b, failing);
  return kCreated;
}

int MemoryStore::remove(const std::string& name) {
  // Recorded before the erase, so attempts on names that do not exist are listed too.
  removed.push_back(name);
  return files.erase(name) != 0 ? 0 : -1;
}

// Words are little-endian, and one to three bytes left at the end are dropped. Four 0xFF bytes
// give -1.
std::vector<std::int32_t> words_of(const Bytes& f) {
  std::vector<std::int32_t> w;
  for (std::size_t i = 0; i + 4 <= f.size(); i += 4) {
    w.push_back(static_cast<std::int32_t>(std::uint32_t{f[i]} | std::uint32_t{f[i + 1]} << 8 |
                                          std::uint32_t{f[i + 2]} << 16 |
                                          std::uint32_t{f[i + 3]} << 24));
  }
  return w;
}

// The length must be at least 4 for the header. The 0x55 filler cannot pass for a sync byte, so a
// walk that lands inside a body shows up as a warning.
Bytes audio_frame(int layer, int bitRateIndex, int sampleRateIndex, int padding, int mode,
                  std::size_t length) {
  Bytes b(length, 0x55);
  b[0] = 0xFF;
  // Layer 2 gives 0xFD; layer 4 gives the reserved field value 0.
  b[1] = static_cast<std::uint8_t>(0xF0 | 0x08 | ((4 - layer) & 3) << 1 | 1);
  b[2] = static_cast<std::uint8_t>(bitRateIndex << 4 | sampleRateIndex << 2 | padding << 1);
  b[3] = static_cast<std::uint8_t>(mode << 6);
  return b;
}

Bytes layer2_stream(int frames, int bitRateIndex, int sampleRateIndex, int paddedEvery) {
  static constexpr int kRates[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256,
                                     320, 384, 0};
  static constexpr int kFs[3] = {44100, 48000, 32000};
  Bytes out;
  for (int i = 0; i < frames; ++i) {
    // Frames are counted from 1, so paddedEvery 2 pads the second and fourth of five; 0 pads none.
    const int pad = paddedEvery != 0 && (i + 1) % paddedEvery == 0 ? 1 : 0;
    const int base = 144000 * kRates[bitRateIndex] / kFs[sampleRateIndex];
    const bool rem = 144000 * kRates[bitRateIndex] % kFs[sampleRateIndex] != 0;
    const Bytes f = audio_frame(2, bitRateIndex, sampleRateIndex, pad, 0,
                                static_cast<std::size_t>(base + (pad && rem ? 1 : 0)));
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

// Bit fields cross byte borders: bitRateField 2875 with vbvSize 20 becomes 02 CE E0 A0 at the end
// of the sequence header.
Bytes video_stream(int rateCode, std::uint32_t bitRateField, int vbvSize, int vbvDelay,
                   const std::vector<std::vector<VideoPicture>>& groups, std::size_t bodyBytes,
                   bool noEnd) {
  Bytes b = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0,
             static_cast<std::uint8_t>(0x10 | rateCode),
             static_cast<std::uint8_t>(bitRateField >> 10),
             static_cast<std::uint8_t>(bitRateField >> 2),
             static_cast<std::uint8_t>(((bitRateField & 3) << 6) | 0x20 | ((vbvSize >> 5) & 0x1F)),
             static_cast<std::uint8_t>((vbvSize & 0x1F) << 3)};
  for (const auto& group : groups) {
    const Bytes gop = {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40};
    b.insert(b.end(), gop.begin(), gop.end());
    for (const VideoPicture& p : group) {
      // The ten-bit temporal reference is split 8 and 2, the sixteen-bit vbvDelay 3, 8 and 5.
      const Bytes pic = {0x00, 0x00, 0x01, 0x00,
                         static_cast<std::uint8_t>(p.temporalReference >> 2),
                         static_cast<std::uint8_t>(((p.temporalReference & 3) << 6) |
                                                   (p.type << 3) | ((vbvDelay >> 13) & 7)),
                         static_cast<std::uint8_t>(vbvDelay >> 5),
                         static_cast<std::uint8_t>((vbvDelay & 0x1F) << 3)};
      b.insert(b.end(), pic.begin(), pic.end());
      // Body bytes are 0x80 or more, so no start code can appear inside a picture.
      for (std::size_t i = 0; i < bodyBytes; ++i) b.push_back(static_cast<std::uint8_t>(0x80 | (i % 97)));
    }
  }
  if (!noEnd) {
    const Bytes end = {0x00, 0x00, 0x01, 0xB7};
    b.insert(b.end(), end.begin(), end.end());
  }
  return b;
}

}  // namespace kwb::mpeg_testing
