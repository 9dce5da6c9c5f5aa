/*
 * Finds the disc image of a prefix, gives the record size and transfer form for a mode byte, and
 * reads the image in sequence. The kind set by find_data_file is the one that both mode functions
 * and ImageFile::open expect, since it decides the record layout and the bytes skipped. After a
 * successful open, each read continues where the last one ended; failures of open and read are
 * printed with the file's name and returned as -1.
 */
#include "frontend/datafile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include "common/console.h"
#include "common/input_file.h"

namespace zelk {
namespace {

void report_system_error(const Channel& err, const std::string& name, int error) {
  print(err, "%s: %s\n", name.c_str(), std::strerror(error));
}

}  // namespace

std::string data_file_name(const std::string& prefix, DataFileKind kind) {
  switch (kind) {
    case kKindDsc:
      return prefix + ".dsc";
    case kKindEmu:
      return prefix + ".emu";
    case kKindDsk:
    default:
      return prefix + ".dsk";
  }
}

std::string toc_file_name(const std::string& prefix) { return prefix + ".toc"; }

FindResult find_data_file(const std::string& prefix, DataFileKind& kind) {
  struct stat status {};
  if (::stat(data_file_name(prefix, kKindDsk).c_str(), &status) == 0) {
    kind = kKindDsk;
    return kFound;
  }
  // A wrong length ends the search: with a .dsc of 2451 bytes (remainder 1) a good .emu is not
  // tried. `kind` is written only when the result is kFound.
  for (DataFileKind k : {kKindDsc, kKindEmu}) {
    if (::stat(data_file_name(prefix, k).c_str(), &status) == 0) {
      if (status.st_size % kSubcodeSectorSize != 0) return kBadLength;
      kind = k;
      return kFound;
    }
  }
  return kNoDataFile;
}

int sector_size_for_mode(DataFileKind kind, std::uint8_t mode) {
  switch (mode) {
    case 0:
      return kSubcodeSectorSize;
    case 2:
    case 3:
    case 4:
    case 5:
      return kind == kKindDsk ? kRawSectorSize : kSubcodeSectorSize;
    default:
      return -1;
  }
}

int transfer_form_for_mode(DataFileKind kind, std::uint8_t mode) {
  const bool subcode = kind != kKindDsk;
  switch (mode) {
    case 0:
      return subcode ? 0x90 : 0xB0;
    case 2:
    case 4:
    case 5:
      return subcode ? 0x97 : 0x07;
    case 3:
      return subcode ? 0x95 : 0x05;
    default:
      return -1;
  }
}

void report_unknown_mode(const Channel& err, std::uint8_t mode) {
  print(err, "Unknown data mode [%02x]\n", mode);
}

// The body runs before the members are destroyed, so the stream closes while buffer_, which it
// still uses, exists.
ImageFile::~ImageFile() {
  if (file_ != nullptr) std::fclose(file_);
}

int ImageFile::open(const std::string& name, DataFileKind kind, const Channel& err) {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  name_ = name;
  size_ = 0;
  // Only a regular file: a FIFO or a device would be read for ever or block the run, and a
  // directory reads as nothing.
  FilePtr opened;
  int error = 0;
  const int result = open_input_file(name, opened, size_, error);
  if (result != kInputOk) {
    print(err, "%s: %s\n", name.c_str(), input_problem(result, error).c_str());
    return -1;
  }
  file_ = opened.release();
  if (!buffer_) buffer_ = std::make_unique<char[]>(kImageReadChunk);
  // The buffer must be set before the seek, as setvbuf is only allowed ahead of other operations
  // on the stream.
  std::setvbuf(file_, buffer_.get(), _IOFBF, kImageReadChunk);
  if (kind == kKindDsc || kind == kKindEmu) {
    if (std::fseek(file_, kSkippedBytes, SEEK_SET) != 0 || std::ftell(file_) != kSkippedBytes) {
      report_system_error(err, name, errno != 0 ? errno : ESPIPE);
      return -1;
    }
  }
  return 0;
}

int ImageFile::read(std::uint8_t* buffer, std::size_t bytes, const Channel& err) {
  if (file_ == nullptr) {
    report_system_error(err, name_, EBADF);
    return -1;
  }
  // Cleared so that a short read cannot report the error of an earlier call.
  errno = 0;
  const std::size_t got = std::fread(buffer, 1, bytes, file_);
  if (got == bytes) return 0;
  if (std::ferror(file_) != 0) {
    report_system_error(err, name_, errno != 0 ? errno : EIO);
  } else {
    print(err, "%s: Unexpected end of file\n", name_.c_str());
  }
  return -1;
}

}  // namespace zelk
