// RIFF/WAVE headers of CD-DA sources: which files are WAV, where their audio lies, and the
// formats that are refused with their descriptions.
#include "content/wav.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "host/memory_file_system.h"

namespace kwb {
namespace {

// The braces make a two-character string from a list of chars, so a zero byte is kept as a
// character instead of ending the string.
std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// Low half first: 44100 (0xAC44) becomes the bytes 44 AC 00 00.
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// `size` is written as given, so a case can declare a length its body does not have. The pad byte
// follows the real body length, not `size`.
std::string chunk(const std::string& id, const std::string& body, std::uint32_t size) {
  return id + le32(size) + body + (body.size() % 2 != 0 ? std::string(1, '\0') : "");
}
// The size field leaves out the pad byte: "abc" declares 3 and takes 4 bytes after its header.
std::string chunk(const std::string& id, const std::string& body) {
  return chunk(id, body, static_cast<std::uint32_t>(body.size()));
}

// Builds the 16 bytes of a plain format body. For 2 channels of 16 bits `align` is 4, which at
// 44100 Hz gives a byte rate of 176400.
std::string fmt(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits) {
  const unsigned align = channels * bits / 8;
  return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

// The RIFF size can stay 0 because probe_wav compares only the two four-letter marks of this
// 12-byte header.
std::string riff(const std::string& chunks) { return "RIFF" + le32(0) + "WAVE" + chunks; }

const std::string kCd = fmt(1, 2, 44100, 16);
// An extensible header whose sub-format is PCM.
const std::string kExtensiblePcm = fmt(0xFFFE, 2, 44100, 16) + le16(22) + le16(16) +
                                   le32(3) + le16(1) + std::string(14, '\x11');

// Keeps the verdict beside the layout, since describe_wav needs both.
struct Probed {
  WavProbe probe;
  WavLayout layout;
};

// Runs probe_wav on `bytes` as a whole file, passing its true length. The layout is returned by
// value, so it outlives the file system made here.
Probed probe(const std::string& bytes) {
  MemoryFileSystem files;
  files.add("t.wav", bytes);
  std::unique_ptr<InputFile> f = files.open_regular("t.wav");
  Probed p{};
  p.probe = probe_wav(*f, static_cast<std::int64_t>(bytes.size()), p.layout);
  return p;
}

// The expected offsets add up the headers: 12 (RIFF) + 8 + 16 (format chunk) + 8 (data header) =
// 44. The padded "LIST" chunk adds 8 + 3 + 1 for 56, and a 40-byte extensible format gives 68. A
// refused format still has its data located, while malformed files and other containers leave both
// numbers 0.
TEST(Wav, WhereTheAudioLies) {
  const std::string audio(1000, 'a');
  struct Case {
    const char* what;
    std::string bytes;
    WavProbe probe;
    std::int64_t offset;
    std::int64_t length;
  } cases[] = {
      {"raw audio", std::string(100, 'x'), kWavNone, 0, 0},
      {"empty file", "", kWavNone, 0, 0},
      {"RIFF of another kind", "RIFF" + le32(4) + "AVI " + chunk("data", audio), kWavNone, 0, 0},
      {"cut RIFF header", "RIFF" + le32(4), kWavNone, 0, 0},
      {"canonical header", riff(chunk("fmt ", kCd) + chunk("data", audio)), kWavCdAudio, 44,
       1000},
      {"odd chunk padded before the format", riff(chunk("LIST", "abc") + chunk("fmt ", kCd) +
                                                  chunk("data", audio)),
       kWavCdAudio, 56, 1000},
      {"extensible PCM", riff(chunk("fmt ", kExtensiblePcm) + chunk("data", audio)),
       kWavCdAudio, 68, 1000},
      {"data size past the end", riff(chunk("fmt ", kCd)) + "data" + le32(5000) + audio,
       kWavCdAudio, 44, 1000},
      {"streamed data size", riff(chunk("fmt ", kCd)) + "data" + le32(0xFFFFFFFF) + audio,
       kWavCdAudio, 44, 1000},
      {"mono", riff(chunk("fmt ", fmt(1, 1, 44100, 16)) + chunk("data", audio)),
       kWavOtherFormat, 44, 1000},
      {"data before the format", riff(chunk("data", audio) + chunk("fmt ", kCd)), kWavMalformed,
       0, 0},
      {"no data chunk", riff(chunk("fmt ", kCd)), kWavMalformed, 0, 0},
      {"short format chunk", riff(chunk("fmt ", kCd.substr(0, 10)) + chunk("data", audio)),
       kWavMalformed, 0, 0},
      {"chunk size past the end", riff(chunk("LIST", "", 0xFFFFFFF0)), kWavMalformed, 0, 0},
      {"big-endian RIFX", "RIFX" + le32(0) + "WAVE" + chunk("fmt ", kCd) + chunk("data", audio),
       kWavOtherContainer, 0, 0},
      {"RF64", "RF64" + le32(0xFFFFFFFF) + "WAVE" + chunk("fmt ", kCd) + chunk("data", audio),
       kWavOtherContainer, 0, 0},
  };
  // The expectations do not stop the loop, so the case name is what tells which row failed.
  for (const Case& c : cases) {
    const Probed p = probe(c.bytes);
    EXPECT_EQ(p.probe, c.probe) << c.what;
    EXPECT_EQ(p.layout.dataOffset, c.offset) << c.what;
    EXPECT_EQ(p.layout.dataLength, c.length) << c.what;
  }
}

// A data chunk whose size field reaches past the file is cut short, unless the field is the
// size a stream writer leaves (0xFFFFFFFF); the other containers are named.
TEST(Wav, CutDataAndOtherContainers) {
  const std::string audio(1000, 'a');
  // 1000 bytes are present where 5000 are declared. In the next check the declared size is larger
  // still, but it is the stream value and so does not count as a cut.
  EXPECT_TRUE(wav_data_cut(probe(riff(chunk("fmt ", kCd)) + "data" + le32(5000) + audio).layout));
  EXPECT_FALSE(wav_data_cut(
      probe(riff(chunk("fmt ", kCd)) + "data" + le32(0xFFFFFFFF) + audio).layout));
  EXPECT_FALSE(wav_data_cut(probe(riff(chunk("fmt ", kCd) + chunk("data", audio))).layout));
  // No data chunk is needed here: the container is decided from the first 12 bytes, before the
  // chunks are read.
  const Probed rifx = probe("RIFX" + le32(0) + "WAVE" + chunk("fmt ", kCd));
  EXPECT_EQ(describe_wav(rifx.probe, rifx.layout), "RIFX/WAVE, big-endian samples");
  const Probed rf64 = probe("RF64" + le32(0) + "WAVE" + chunk("fmt ", kCd));
  EXPECT_EQ(describe_wav(rf64.probe, rf64.layout), "RF64/WAVE");
}

// Every row departs from CD-DA audio in at least one of tag, channel count, rate or sample size.
// The first row also covers the singular "channel".
TEST(Wav, RefusedFormatsAreDescribed) {
  struct Case {
    std::string format;
    std::string description;
  } cases[] = {
      {fmt(1, 1, 22050, 8), "PCM, 1 channel, 22050 Hz, 8 bits"},
      {fmt(1, 2, 48000, 16), "PCM, 2 channels, 48000 Hz, 16 bits"},
      {fmt(1, 2, 44100, 24), "PCM, 2 channels, 44100 Hz, 24 bits"},
      {fmt(3, 2, 44100, 32), "format 3, 2 channels, 44100 Hz, 32 bits"},
      {fmt(1, 4, 44100, 16), "PCM, 4 channels, 44100 Hz, 16 bits"},
  };
  for (const Case& c : cases) {
    // Four bytes of data are enough, because the verdict comes from the format fields once a data
    // chunk is found.
    const Probed p = probe(riff(chunk("fmt ", c.format) + chunk("data", "abcd")));
    EXPECT_EQ(p.probe, kWavOtherFormat) << c.description;
    EXPECT_EQ(describe_wav(p.probe, p.layout), c.description);
  }
  // Both files are malformed, and the text depends on how far the layout was filled: here the
  // format was read, below the data chunk came first and the tag and channel count are still 0.
  EXPECT_EQ(describe_wav(kWavMalformed, probe(riff(chunk("fmt ", kCd))).layout),
            "RIFF/WAVE without a data chunk");
  EXPECT_EQ(describe_wav(kWavMalformed, probe(riff(chunk("data", "x"))).layout),
            "RIFF/WAVE without a usable format chunk before its data chunk");
}

}  // namespace
}  // namespace kwb
