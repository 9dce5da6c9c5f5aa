// Test helpers of the MPEG modules: streams in memory, and elementary streams built byte by
// byte from the ISO 11172 header layouts.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "mpeg/stamp_file.h"
#include "mpeg/stream_io.h"
#include "testing/testutil.h"

namespace kwb::mpeg_testing {

using Bytes = std::vector<std::uint8_t>;

// Files in memory. Readers hand out at most `chunk` bytes per read (0: all asked for), so
// that tests see short reads; a name in `readErrorAfter` fails its reads after that many
// bytes.
class MemoryStore : public StreamStore {
 public:
  std::map<std::string, Bytes> files;
  std::size_t chunk = 0;
  std::map<std::string, std::size_t> readErrorAfter;
  std::vector<std::string> failingWrites;  // files whose writes fail
  std::vector<std::string> removed;

  std::unique_ptr<ByteReader> open(const std::string& name) override;
  CreateResult create(const std::string& name, bool exclusive,
                      std::unique_ptr<ByteWriter>& out) override;
  int remove(const std::string& name) override;
  bool has(const std::string& name) const { return files.count(name) != 0; }
};

// A reader over bytes that lives with the test.
class BytesReader : public ByteReader {
 public:
  BytesReader(const Bytes& bytes, std::size_t chunk = 0, std::size_t errorAfter = SIZE_MAX)
      : bytes_(&bytes), chunk_(chunk), errorAfter_(errorAfter) {}
  long read(std::uint8_t* dest, std::size_t count) override;
  int skip(std::int64_t count) override;
  std::int64_t size() override { return static_cast<std::int64_t>(bytes_->size()); }

 private:
  const Bytes* bytes_;
  std::size_t pos_ = 0;
  std::size_t chunk_;
  std::size_t errorAfter_;
};

// A writer into bytes.
class BytesWriter : public ByteWriter {
 public:
  explicit BytesWriter(Bytes& bytes, bool failing = false) : bytes_(&bytes), failing_(failing) {}
  int write(const std::uint8_t* data, std::size_t count) override {
    if (closed_ || failing_) return -1;
    bytes_->insert(bytes_->end(), data, data + count);
    return 0;
  }
  int close() override {
    closed_ = true;
    return 0;
  }

 private:
  Bytes* bytes_;
  bool failing_;
  bool closed_ = false;
};

// Little-endian 32-bit words of a stamp file.
std::vector<std::int32_t> words_of(const Bytes& stampFile);

// An MPEG-1 audio frame header (Layer 1..3 as 1..3) followed by filler up to `length`.
Bytes audio_frame(int layer, int bitRateIndex, int sampleRateIndex, int padding, int mode,
                  std::size_t length);

// A Layer II stream of `frames` frames at the given indexes, each frame of its computed
// length (with the padding bit set on the frames where `paddedEvery` divides the count + 1,
// 0: never).
Bytes layer2_stream(int frames, int bitRateIndex, int sampleRateIndex, int paddedEvery);

// A small MPEG-1 video elementary stream: a sequence header (352x240, `rateCode`, bit rate
// field `bitRateField`, vbv_buffer_size `vbvSize`), then per group of pictures a group
// header and pictures of (temporal reference, coding type) with `bodyBytes` of filler
// (never a start code) each, then the sequence end code unless `noEnd`.
struct VideoPicture {
  int temporalReference;
  int type;  // 1 I, 2 P, 3 B
};
Bytes video_stream(int rateCode, std::uint32_t bitRateField, int vbvSize, int vbvDelay,
                   const std::vector<std::vector<VideoPicture>>& groups, std::size_t bodyBytes,
                   bool noEnd = false);

// What a stream check of a test did.
template <typename Info>
struct Checked {
  int result = -1;
  std::string console;    // everything it printed
  std::string stampName;  // the stamp file it made
  std::vector<std::int32_t> stamps;  // that file's words
  Info info;
};

// Runs `check` (check_mpeg_audio_stream or check_mpeg_video_stream) on `stream`, stored as
// "S" in a memory store whose readers give `chunk` bytes at a time (0: all) and fail after
// `errorAfter` bytes (0: never); stamp files go to `directory`.
template <typename Info, typename CheckFn>
Checked<Info> run_check(CheckFn check, const Bytes& stream, long scriptRate,
                        const std::string& directory = "", std::size_t chunk = 0,
                        std::size_t errorAfter = 0) {
  testutil::MemoryStream text;
  Console con;
  con.out = text.get();
  MemoryStore store;
  store.chunk = chunk;
  store.files["S"] = stream;
  if (errorAfter != 0) store.readErrorAfter["S"] = errorAfter;
  StampNamer namer;
  namer.directory = directory;
  Checked<Info> c;
  c.result = check(con, store, namer, "S", scriptRate, c.stampName, &c.info);
  std::fflush(con.out);
  c.console = text.text();
  c.stamps = words_of(store.files[c.stampName]);
  return c;
}

}  // namespace kwb::mpeg_testing
