/*
 * Checks an elementary video stream by its start codes and writes one stamp record per picture.
 * The first sequence header supplies the picture rate that turns picture counts into times;
 * nothing is stamped before it. After that, decoding times follow the order of pictures in the
 * stream, and presentation times follow the temporal references, counted from a base that moves
 * with the groups. A check that breaks off closes the stamp file through stop() and gives 0; 1
 * needs at least one picture and a stamp file written without error.
 */
#include "mpeg/video_check.h"

#include "content/sequence_end.h"
#include "mpeg/start_code.h"

namespace kwb {
namespace {

constexpr std::uint8_t kPictureCode = 0x00;
constexpr std::uint8_t kSequenceHeaderCode = 0xB3;
constexpr std::uint8_t kGroupCode = 0xB8;
constexpr std::uint8_t kExtensionCode = 0xB5;
constexpr int kSequenceExtensionId = 1;  // ISO 13818-2: the extension after an MPEG-2 header

// Indexed by the picture_rate code. Slot 0 has no text, so the code must be tested for 1 to 8
// before the lookup.
constexpr const char* kRateLines[9] = {
    nullptr,
    "   picture_rate = 23.976\n",
    "   picture_rate = 24\n",
    "   picture_rate = 25\n",
    "   picture_rate = 29.97\n",
    "   picture_rate = 30\n",
    "   picture_rate = 50\n",
    "   picture_rate = 59.94\n",
    "   picture_rate = 60\n",
};

// Ends a check that stopped early: its line, the closing record, the file closed, what was
// found handed out.
int stop(Console& con, StampWriter& stamps, std::int64_t offset, const char* line,
         const VideoCheckInfo& found, VideoCheckInfo* info, const char* cause = nullptr) {
  if (line != nullptr) print_text(con, "%s", line);
  stamps.put({-1, 0, 0});
  stamps.finish();
  if (info != nullptr) {
    *info = found;
    // The cause without the report's indent and line end.
    std::string why = cause != nullptr ? cause : line != nullptr ? line : "";
    while (!why.empty() && why.front() == ' ') why.erase(why.begin());
    while (!why.empty() && why.back() == '\n') why.pop_back();
    // Set after `found` is copied, since the copy would overwrite both fields.
    info->failure = why;
    info->failedAt = offset;
  }
  return 0;
}

}  // namespace

// Time of k picture periods in 1/90000 s, in whole numbers. Periods with a fraction are split: at
// code 1 (3753.75), k = 3 gives 11259 + 2 = 11261 and k = 4 gives exactly 15015. Working from the
// count each time keeps the rounding from adding up over a long stream.
std::int64_t picture_time(int code, std::int64_t k) {
  switch (code) {
    case 1: return 3753 * k + (3 * k) / 4;
    case 2: return 3750 * k;
    case 3: return 3600 * k;
    case 4: return 3003 * k;
    case 5: return 3000 * k;
    case 6: return 1800 * k;
    case 7: return 1501 * k + k / 2;
    case 8: return 1500 * k;
    default: return 0;
  }
}

int check_mpeg_video(Console& con, ByteReader& stream, StampWriter& stamps, long scriptBitRate,
                     VideoCheckInfo* info) {
  VideoCheckInfo found;
  StartCodeScanner scan(stream);
  std::int64_t offset = 0;
  std::uint8_t code = 0;
  constexpr const char* kNoEnd = "   file end. no sequence end code.\n";
  constexpr const char* kReadError = "   file read error.\n";
  constexpr const char* kEndAdded =
      "   file end. no sequence end code: the stream ends with the file, 00 00 01 B7 added.\n";
  for (;;) {
    const int r = scan.next(offset, code);
    if (r <= 0) {
      return stop(con, stamps, offset, r == 0 ? kNoEnd : kReadError, found, info);
    }
    if (code == kSequenceHeaderCode) break;
  }
  std::uint8_t h[8];
  const long got = scan.peek(h, sizeof h);
  // Seven bytes reach the end of the bit rate field; the eighth is needed only for the buffer
  // size, which stays 0 without it.
  if (got < 7) {
    return stop(con, stamps, offset, got < 0 ? kReadError : kNoEnd, found, info);
  }
  found.pictureRateCode = h[3] & 0x0F;
  // An 18-bit field in units of 400 bit/s: bytes 02 CE C0 give 2048 + 824 + 3 = 2875, so 1150000
  // bit/s.
  found.bitRate = static_cast<long>((std::uint32_t{h[4]} << 10) | (std::uint32_t{h[5]} << 2) |
                                    (std::uint32_t{h[6]} >> 6)) * 400;
  found.vbvBufferSize = got == 8 ? ((h[6] & 0x1F) << 5) | (h[7] >> 3) : 0;
  const int rate = found.pictureRateCode;
  if (rate >= 1 && rate <= 8) print_text(con, "%s", kRateLines[rate]);
  print_text(con, "   bit_rate = %ld  [in script = %ld]\n", found.bitRate, scriptBitRate);
  if (rate < 1 || rate > 8) {
    print_text(con, "   picture_rate code %d has no frame period\n", rate);
    return stop(con, stamps, offset, nullptr, found, info, "picture_rate code without a frame period");
  }
  std::int64_t i = 0;
  std::int64_t base = 0;
  bool group = false;
  for (;;) {
    const int r = scan.next(offset, code);
    if (r == 0 && found.pictures > 0) {
      // Pictures and no end code (a cut stream, or an encoder that writes none): the
      // stream ends with its file, and the multiplexer puts the code behind it.
      print_text(con, "%s", kEndAdded);
      found.endCodeAdded = true;
      break;
    }
    if (r <= 0) {
      return stop(con, stamps, offset, r == 0 ? kNoEnd : kReadError, found, info);
    }
    if (code == kSequenceEnd[3]) break;  // 00 00 01 B7
    if (code == kExtensionCode) {
      // A sequence extension makes the stream MPEG-2 video, which the multiplex cannot hold.
      std::uint8_t x = 0;
      const long n = scan.peek(&x, 1);
      if (n < 0) return stop(con, stamps, offset, kReadError, found, info);
      // The extension's id is in the upper four bits; extensions with another id are passed over.
      if (n == 1 && (x >> 4) == kSequenceExtensionId) {
        return stop(con, stamps, offset, "   MPEG-2 video (sequence extension): MPEG-1 video only\n",
                    found, info);
      }
    } else if (code == kSequenceHeaderCode) {
      // Every sequence header repeats the picture size and rate of the first one.
      std::uint8_t again[4];
      const long n = scan.peek(again, sizeof again);
      if (n < 0) return stop(con, stamps, offset, kReadError, found, info);
      if (n < 4) return stop(con, stamps, offset, kNoEnd, found, info);
      // The first three bytes hold width and height, 12 bits each. The upper half of the fourth is
      // masked out, so only its rate code must match; a changed bit rate is accepted.
      if (again[0] != h[0] || again[1] != h[1] || again[2] != h[2] ||
          (again[3] & 0x0F) != (h[3] & 0x0F)) {
        print_text(con, "   picture size or rate changed at byte %lld\n",
                   static_cast<long long>(offset));
        return stop(con, stamps, offset, nullptr, found, info, "picture size or rate changed");
      }
    } else if (code == kGroupCode) {
      group = true;
    } else if (code == kPictureCode) {
      std::uint8_t p[4];
      const long n = scan.peek(p, sizeof p);
      if (n < 0) {
        return stop(con, stamps, offset, kReadError, found, info);
      }
      if (n < 4) {
        // Cut inside the picture's header: the stream ends with the pictures before it.
        if (found.pictures == 0) return stop(con, stamps, offset, kNoEnd, found, info);
        print_text(con, "%s", kEndAdded);
        found.endCodeAdded = true;
        break;
      }
      const int temporalReference = (p[0] << 2) | (p[1] >> 6);
      const int type = (p[1] >> 3) & 7;
      // Negative means not set yet. The 16-bit value itself is never negative, so only the first
      // picture's delay is kept.
      if (found.firstVbvDelay < 0) {
        found.firstVbvDelay = ((p[1] & 7) << 13) | (p[2] << 5) | (p[3] >> 3);
      }
      if (type == 1 && group) {
        group = false;
        base = i;
      }
      // The added 1 delays display by a period, so that a picture sent ahead of its display order
      // is decoded in time. At 25 pictures a second, I, P, B, B with references 0, 3, 1, 2 decode
      // at 0, 3600, 7200, 10800 and are shown at 3600, 14400, 7200, 10800.
      stamps.put({static_cast<std::int32_t>(offset), static_cast<std::int32_t>(picture_time(rate, i)),
                  static_cast<std::int32_t>(picture_time(rate, temporalReference + base + 1))});
      ++i;
      found.pictures = i;
    }
  }
  if (found.pictures == 0) {
    return stop(con, stamps, offset, "   no picture before the sequence end code\n", found, info);
  }
  stamps.put({-1, 0, 0});
  // A failed write shows up only here; the figures are still handed out, but the result is 0.
  const int written = stamps.finish();
  print_text(con, "Mpeg video stream check end\n\n");
  if (info != nullptr) *info = found;
  return written == 0 ? 1 : 0;
}

int check_mpeg_video_stream(Console& con, StreamStore& store, StampNamer& namer,
                            const std::string& streamName, long scriptBitRate,
                            std::string& stampName, VideoCheckInfo* info) {
  print_text(con, "Mpeg video stream check start\n");
  std::unique_ptr<ByteReader> stream;
  std::unique_ptr<ByteWriter> out;
  if (open_check_files(con, store, namer, 'v', "video", streamName, stream, stampName, out) != 0) {
    return 0;
  }
  // The writer keeps a pointer to `out`, which must therefore outlive it; the check closes the
  // file through finish() on each of its paths.
  StampWriter stamps(*out);
  return check_mpeg_video(con, *stream, stamps, scriptBitRate, info);
}

}  // namespace kwb
