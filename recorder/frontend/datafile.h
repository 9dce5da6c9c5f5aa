// The disc image as the recorder reads it. Three kinds of file, found by their extension:
//   kind 0  <prefix>.dsk  2450-byte records for CD-DA sectors, 2352-byte records for data
//                         sectors (the builder's disc image), read from byte 0
//   kind 1  <prefix>.dsc  2450-byte records for every sector, the first 4650 skipped
//   kind 2  <prefix>.emu  as kind 1
// A 2450-byte record is 2352 main-channel bytes and 98 subcode bytes. Records are passed to
// the recorder unchanged; record k (after the skipped ones) is disc frame s + k, s being the
// start of the first index of the cue sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include "common/console.h"

namespace zelk {

enum DataFileKind : int { kKindDsk = 0, kKindDsc = 1, kKindEmu = 2 };

constexpr int kRawSectorSize = 2352;
constexpr int kSubcodeSectorSize = 2450;
// Leading records of .dsc and .emu files that are not part of the disc, and their bytes.
constexpr long kSkippedSectors = 4650;
constexpr long kSkippedBytes = kSkippedSectors * kSubcodeSectorSize;  // 11 392 500
// Bytes of the image read from the file at a time.
constexpr std::size_t kImageReadChunk = std::size_t{4} << 20;

// "<prefix>.dsk", "<prefix>.dsc" or "<prefix>.emu".
std::string data_file_name(const std::string& prefix, DataFileKind kind);
std::string toc_file_name(const std::string& prefix);

// Result of the search for the image file of a prefix.
enum FindResult : int {
  kFound = 0,
  kBadLength = -1,  // a .dsc or .emu file whose length is not a multiple of 2450
  kNoDataFile = -2  // none of the three files exists
};

// Looks for <prefix>.dsk (any length), then <prefix>.dsc, then <prefix>.emu, and sets `kind`.
FindResult find_data_file(const std::string& prefix, DataFileKind& kind);

// Bytes of one image record for a CDR100 mode byte (0 CD-DA, 2 to 5 data): 2450 for CD-DA and
// for every sector of kinds 1 and 2, else 2352. -1 for any other mode byte.
int sector_size_for_mode(DataFileKind kind, std::uint8_t mode);

// Transfer form byte of a cue sheet track line for a CDR100 mode byte: kind 0 gives 0xB0,
// 0x07, 0x05, 0x07, 0x07 for modes 0, 2, 3, 4, 5; kinds 1 and 2 give 0x90, 0x97, 0x95, 0x97,
// 0x97. -1 for any other mode byte.
int transfer_form_for_mode(DataFileKind kind, std::uint8_t mode);

// Prints the message for a mode byte that neither table knows.
void report_unknown_mode(const Channel& err, std::uint8_t mode);

// The image file open for reading, records in sequence; closed when the object goes.
class ImageFile {
 public:
  ImageFile() = default;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;
  ~ImageFile();

  // Opens `name` for binary reading and, for kinds 1 and 2, moves to byte 11 392 500.
  // Returns 0, or -1 after printing "<name>: <reason>" on `err` (also for a file that is not
  // a regular file: "Is a directory", "Not a regular file").
  int open(const std::string& name, DataFileKind kind, const Channel& err);

  // Reads exactly `bytes` bytes into `buffer`. Returns 0, or -1 after printing
  // "<name>: <reason>" on `err` (the reason "Unexpected end of file" when the image ends).
  int read(std::uint8_t* buffer, std::size_t bytes, const Channel& err);

  const std::string& name() const { return name_; }
  // Length of the file in bytes, when it was opened.
  std::int64_t size() const { return size_; }

 private:
  std::FILE* file_ = nullptr;
  // Stream buffer of file_: the image is read in chunks of this size, however small the
  // reads of the write loop.
  std::unique_ptr<char[]> buffer_;
  std::string name_;
  std::int64_t size_ = 0;
};

}  // namespace zelk
