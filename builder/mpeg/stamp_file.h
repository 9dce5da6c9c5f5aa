// Time stamp files: the records that the audio and video checks write for every frame or
// picture of a stream, and that the multiplexer reads to put time stamps on its packets.
//
// Format: binary, little-endian records of three 32-bit signed integers (byte offset of the
// frame or picture in the stream, then two times in 1/90000 s: decoding and presentation for
// video, the presentation time twice for audio). The audio check ends the file with one
// 32-bit -1, the video check with the record (-1, 0, 0); a reader stops at either, or at the
// end of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/console.h"
#include "mpeg/stream_io.h"

namespace kwb {

struct StampRecord {
  std::int32_t offset = 0;
  std::int32_t first = 0;   // decoding time (video) or presentation time (audio)
  std::int32_t second = 0;  // presentation time
};

// Writes records to a stamp file through a small buffer. A failed write is remembered and
// reported by finish().
class StampWriter {
 public:
  explicit StampWriter(ByteWriter& out) : out_(&out) {}
  void put(const StampRecord& record);
  // The single 32-bit value -1 that ends an audio stamp file.
  void put_terminator_word();
  // Writes what is buffered and closes the file: 0, or -1 when any write failed.
  int finish();

 private:
  void put_word(std::int32_t value);
  void flush();
  ByteWriter* out_;
  std::uint8_t buffer_[4096] = {};
  std::size_t used_ = 0;
  bool failed_ = false;
};

// Reads records from a stamp file. next() gives false at the terminator (an offset of -1),
// at the end of the file, at a short record and on a read error; it keeps giving false
// after that.
class StampReader {
 public:
  explicit StampReader(ByteReader& in) : in_(&in) {}
  bool next(StampRecord& record);

 private:
  ByteReader* in_;
  std::uint8_t buffer_[4096] = {};
  std::size_t begin_ = 0, end_ = 0;
  bool done_ = false;
};

// Names and creates time stamp files: the directory, "a" (audio), "v" (video) or nothing
// (data), a number, ".tsf". The number counts up over the run from 1; a name that is taken
// by a file already there is passed over for the next number, so that no file is replaced.
struct StampNamer {
  std::string directory;  // with its final separator, or empty
  int counter = 0;        // last number used
};

// Creates the next free stamp file of `letter` ('a', 'v' or 0 for none) into `out` and sets
// `name`. Returns 0, or -1 when none can be created (`name` then holds the last name tried).
int create_stamp_file(StreamStore& store, StampNamer& namer, char letter, std::string& name,
                      std::unique_ptr<ByteWriter>& out);

// The two files of a stream check: opens `streamName` into `stream` and creates the next
// stamp file of `letter` into `out` (its name into `stampName`). A failure prints
// "   open error:mpeg <kind> stream = <name>" or "   open error:mpeg audio stamp file =
// <name>" (audio for both kinds, as the checks have always printed it) and returns -1;
// `stampName` is then empty unless the stamp file was made. Returns 0 when both are open.
int open_check_files(Console& con, StreamStore& store, StampNamer& namer, char letter,
                     const char* kind, const std::string& streamName,
                     std::unique_ptr<ByteReader>& stream, std::string& stampName,
                     std::unique_ptr<ByteWriter>& out);

}  // namespace kwb
