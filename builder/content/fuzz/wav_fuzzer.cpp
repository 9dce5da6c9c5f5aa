// libFuzzer target over the RIFF/WAVE header reader of CD-DA sources: each input is a whole
// source file, read from memory. The layout found must lie within the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "content/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  bytes.push_back(0);  // fmemopen wants a buffer of at least one byte
  std::FILE* f = fmemopen(bytes.data(), size == 0 ? 1 : size, "rb");
  if (f == nullptr) std::abort();
  kwb::WavLayout layout;
  const kwb::WavProbe probe = kwb::probe_wav(f, static_cast<std::int64_t>(size), layout);
  std::fclose(f);
  if (probe == kwb::kWavCdAudio || probe == kwb::kWavOtherFormat) {
    if (layout.dataOffset < 0 || layout.dataLength < 0 ||
        layout.dataOffset + layout.dataLength > static_cast<std::int64_t>(size)) {
      std::abort();
    }
  }
  (void)kwb::describe_wav(probe, layout);
  return 0;
}
