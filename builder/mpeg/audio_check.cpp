/*
 * Steps through an audio stream by reading four header bytes, working out the frame length from
 * them and skipping the rest of the frame. The stream version opens the input and the stamp file,
 * then hands both to the walk, which carries the byte position, the frame count and the previous
 * header from frame to frame. Faults met before the first frame is stamped refuse the stream;
 * later, lost sync merely ends the walk, while changed parameters still refuse it. Once the walk
 * has begun, every way out writes a stop record and the terminator and finishes the stamps.
 */
#include "mpeg/audio_check.h"

namespace kwb {
namespace {

// Bit rates in kbit/s by layer (1..3) and index (0 free format, 15 forbidden: 0).
constexpr int kBitRates[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
};
// Index 3 has no rate. Its 0 must be caught before it is used, because the rate is a divisor in
// the length and time formulas.
constexpr unsigned kSampleRates[4] = {44100, 48000, 32000, 0};
constexpr const char* kLayerNames[3] = {"I", "II", "III"};
constexpr const char* kModeNames[4] = {"stereo", "j-stereo", "dual-ch", "single-ch"};

// Gives 0 for anything outside the table, so the reserved layer, which split_header turns into 4,
// cannot index past the three rows.
int table_bit_rate(int layer, int index) {
  if (layer < 1 || layer > 3 || index < 0 || index > 15) return 0;
  return kBitRates[layer - 1][index];
}

struct Header {
  int layer, bitRateIndex, sampleRateIndex, padding, mode;
};

// The layer field counts backwards: 3 is Layer I, 2 is Layer II, 1 is Layer III, and 0 becomes 4.
// The caller must have tested the sync bits already.
Header split_header(const std::uint8_t* b) {
  Header h{};
  h.layer = 4 - ((b[1] >> 1) & 3);
  h.bitRateIndex = b[2] >> 4;
  h.sampleRateIndex = (b[2] >> 2) & 3;
  h.padding = (b[2] >> 1) & 1;
  h.mode = b[3] >> 6;
  return h;
}

}  // namespace

std::uint32_t audio_frame_length(int layer, int bitRateIndex, int sampleRateIndex, int padding) {
  const int kbit = table_bit_rate(layer, bitRateIndex);
  if (kbit == 0 || sampleRateIndex < 0 || sampleRateIndex > 2) return 0;
  const std::uint32_t fs = kSampleRates[sampleRateIndex];
  const auto k = static_cast<std::uint32_t>(kbit);
  if (layer == 2) {
    const std::uint32_t length = 144000u * k / fs;
    // 224 kbit/s at 44100 Hz gives 731 and a remainder, so padding makes 732. At 48000 Hz it
    // divides evenly into 672, and the padding bit adds nothing.
    return length + ((padding != 0 && 144000u * k % fs != 0) ? 1u : 0u);
  }
  // Padding is added before the multiplication because it is a whole four-byte slot: 384 kbit/s at
  // 44100 Hz gives 104 slots, or 105 with padding, which is 420 bytes.
  if (layer == 1) return (12000u * k / fs + static_cast<std::uint32_t>(padding != 0)) * 4u;
  return 0;
}

int check_mpeg_audio(Console& con, ByteReader& stream, StampWriter& stamps, long scriptBitRate,
                     AudioCheckInfo* info) {
  print_text(con, "Mpeg Audio stream check start\n");
  long n = 0;
  std::int64_t pos = 0;
  std::int32_t t = 0;
  Header prev{0, 0, 0, 0, 0};
  bool good = true;
  AudioCheckInfo found;
  const std::int64_t streamSize = stream.size();  // -1: not known
  // Records the reason and the current position. Printing is left to the caller, since an empty
  // stream is refused without a warning line.
  const auto refuse = [&](const char* why) {
    good = false;
    found.failure = why;
    found.failedAt = pos;
  };
  for (;;) {
    std::uint8_t b[4];
    if (read_full(stream, b, 4) != 4) break;
    if (b[0] != 0xFF || b[1] < 0xF0) {
      print_text(con, "   warning:sync word cannot be located\n");
      if (n == 0) refuse("sync word cannot be located");
      break;
    }
    const Header h = split_header(b);
    // The script rate is compared here for each frame but acted on from the second one. A 192
    // kbit/s stream with a script rate of 224000 thus gets one frame stamped before it is refused.
    const bool changed =
        h.layer != prev.layer || h.bitRateIndex != prev.bitRateIndex ||
        (scriptBitRate != static_cast<long>(table_bit_rate(h.layer, h.bitRateIndex)) * 1000) ||
        h.sampleRateIndex != prev.sampleRateIndex;
    prev = h;
    if (changed && n > 0) {
      print_text(con, "   Frame parameters changed in this frame\n");
      found.failure = "frame parameters changed";
      found.failedAt = pos;
      // The changed frame is not stamped as a frame; its offset and time become the stop record
      // that closes the frames before it.
      stamps.put({static_cast<std::int32_t>(pos), t, t});
      stamps.put_terminator_word();
      stamps.finish();
      print_text(con, "Mpeg Audio stream check end\n\n");
      if (info != nullptr) *info = found;
      return 0;
    }
    if (n == 0) {
      // Every table value is checked before it is printed.
      if (h.layer < 1 || h.layer > 3) {
        print_text(con, "   Illegal MPEG Audio layer\n");
        refuse("illegal MPEG audio layer");
        break;
      }
      if (table_bit_rate(h.layer, h.bitRateIndex) == 0) {
        print_text(con, "   Illegal MPEG Audio bit rate index %d\n", h.bitRateIndex);
        refuse("illegal MPEG audio bit rate index");
        break;
      }
      if (kSampleRates[h.sampleRateIndex] == 0) {
        print_text(con, "   Illegal MPEG Audio sampling frequency index %d\n",
                   h.sampleRateIndex);
        refuse("illegal MPEG audio sampling frequency index");
        break;
      }
      found.layer = h.layer;
      found.kbitRate = table_bit_rate(h.layer, h.bitRateIndex);
      found.sampleRate = kSampleRates[h.sampleRateIndex];
      found.mode = h.mode;
      print_text(con, "   layer %s bitrate %d fs %u mode %s ch %d\n", kLayerNames[h.layer - 1],
                 found.kbitRate, found.sampleRate, kModeNames[h.mode], h.mode == 3 ? 1 : 2);
    }
    // Layer III passes the table checks above and has its parameters printed, but its length is 0,
    // so it is refused here.
    const std::uint32_t length =
        audio_frame_length(h.layer, h.bitRateIndex, h.sampleRateIndex, h.padding);
    if (length == 0) {
      print_text(con, "   Illegal MPEG Audio layer\n");
      refuse("illegal MPEG audio layer");
      break;
    }
    // Tested for the first frame alone. A later frame that is cut short is still stamped and
    // counted.
    if (n == 0 && streamSize >= 0 && pos + length > streamSize) {
      // Not one whole frame: nothing the multiplex could hold.
      print_text(con, "   first frame cut short: %lld of %u bytes\n",
                 static_cast<long long>(streamSize - pos), static_cast<unsigned>(length));
      refuse("first frame cut short");
      break;
    }
    const double samples = h.layer == 2 ? 1152.0 : 384.0;
    stamps.put({static_cast<std::int32_t>(pos), t, t});
    // The four header bytes are already consumed, so only the remainder is skipped.
    if (stream.skip(static_cast<std::int64_t>(length) - 4) != 0) {
      // The walk ends at the next read.
    }
    ++n;
    found.frames = n;
    // Computed from the frame count instead of adding a rounded step, so the fractions are not
    // lost. At 44100 Hz a Layer II frame lasts 2351.02 ticks: after 49 frames the time is 115200,
    // where adding 2351 each time would give 115199.
    t = static_cast<std::int32_t>(samples * 90000.0 * static_cast<double>(n) /
                                  static_cast<double>(kSampleRates[h.sampleRateIndex]));
    pos += length;
  }
  // Reached without an earlier refusal when the stream holds fewer than four bytes.
  if (n == 0 && good) refuse("no frame");  // not one frame to multiplex
  stamps.put({static_cast<std::int32_t>(pos), t, t});
  stamps.put_terminator_word();
  // A stamp file that could not be written turns an otherwise good walk into a 0 result.
  if (stamps.finish() != 0) good = false;
  print_text(con, "Mpeg Audio stream check end\n\n");
  if (info != nullptr) *info = found;
  return good ? 1 : 0;
}

int check_mpeg_audio_stream(Console& con, StreamStore& store, StampNamer& namer,
                            const std::string& streamName, long scriptBitRate,
                            std::string& stampName, AudioCheckInfo* info) {
  std::unique_ptr<ByteReader> stream;
  std::unique_ptr<ByteWriter> out;
  // On failure the function leaves before the check starts, so `info` keeps whatever the caller
  // had in it.
  if (open_check_files(con, store, namer, 'a', "audio", streamName, stream, stampName, out) != 0) {
    return 0;
  }
  StampWriter stamps(*out);
  return check_mpeg_audio(con, *stream, stamps, scriptBitRate, info);
}

}  // namespace kwb
