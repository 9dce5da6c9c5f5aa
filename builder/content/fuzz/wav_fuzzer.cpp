// libFuzzer target over the RIFF/WAVE header reader of CD-DA sources: each input is a whole
// source file, read from an in-memory file system. The layout found must lie within the file.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "content/wav.h"
#include "host/memory_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kwb::MemoryFileSystem files;
  files.add("source.wav", std::string(reinterpret_cast<const char*>(data), size));
  std::unique_ptr<kwb::InputFile> f = files.open_regular("source.wav");
  if (!f) std::abort();
  kwb::WavLayout layout;
  const kwb::WavProbe probe = kwb::probe_wav(*f, static_cast<std::int64_t>(size), layout);
  if (probe == kwb::kWavCdAudio || probe == kwb::kWavOtherFormat) {
    if (layout.dataOffset < 0 || layout.dataLength < 0 ||
        layout.dataOffset + layout.dataLength > static_cast<std::int64_t>(size)) {
      std::abort();
    }
  }
  (void)kwb::describe_wav(probe, layout);
  return 0;
}
