// MPEG-1 video stream check: finds the sequence header of an elementary video stream
// (ISO 11172-2), prints its picture rate and bit rate, and scans its group of pictures and
// picture start codes up to the sequence end code, writing one time stamp record per
// picture (offset of its start code, decoding time, presentation time) and the closing
// record (-1, 0, 0). Pictures are not decoded.
#pragma once

#include <cstdint>
#include <string>

#include "base/console.h"
#include "mpeg/stamp_file.h"
#include "mpeg/stream_io.h"

namespace kwb {

// What the check found.
struct VideoCheckInfo {
  int pictureRateCode = 0;       // 1..8 have a frame period
  long bitRate = 0;              // bit/s (the header's field x 400)
  int vbvBufferSize = 0;         // units of 16384 bits
  std::int32_t firstVbvDelay = -1;  // vbv_delay of the first picture header; -1: no picture
  long pictures = 0;             // pictures stamped
  // The file ended after its pictures without the sequence end code: the stream is taken
  // to end with its file, and the end code 00 00 01 B7 is to be put behind its bytes.
  bool endCodeAdded = false;
  // A check that refused the stream: why (its report line without the indent) and the byte
  // of the stream where it stopped.
  std::string failure;
  std::int64_t failedAt = -1;
};

// Time of picture `k` in 1/90000 s at picture rate code `code` (1..8); 0 for other codes.
std::int64_t picture_time(int code, std::int64_t k);

// Scans `stream` and writes its stamps to `stamps` (which the check finishes). Returns 1
// when the sequence end code was reached, or the file ended behind at least one picture
// (then "   file end. no sequence end code: the stream ends with the file, 00 00 01 B7
// added." and info->endCodeAdded), in a stream with a picture rate code of 1 to 8 and every
// stamp was written; 0 otherwise (the check then ends with its message; the stamp file is
// closed with its closing record). MPEG-2 video (a sequence extension) and a later sequence
// header with another picture size or picture rate than the first end the check with 0 as
// well.
int check_mpeg_video(Console& con, ByteReader& stream, StampWriter& stamps, long scriptBitRate,
                     VideoCheckInfo* info);

// Prints the start line, opens `streamName`, creates the next stamp file of `namer` ('v'
// numbers; its name into `stampName`) and runs the check. An open failure prints its line
// and returns 0.
int check_mpeg_video_stream(Console& con, StreamStore& store, StampNamer& namer,
                            const std::string& streamName, long scriptBitRate,
                            std::string& stampName, VideoCheckInfo* info);

}  // namespace kwb
