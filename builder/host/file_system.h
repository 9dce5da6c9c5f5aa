// The file-system seam of the inputs read before the build: the project file and the script
// with its includes, opened by their MS-DOS names and read front to back. HostFileSystem
// reads the host's files through the host file layer (host/hostfs.h); the tests and fuzz
// targets hold them in memory instead (host/memory_file_system.h), without touching the disk
// or the current directory.
//
// Results: the open functions return the open file, or none when the name does not stand for
// a file of that kind that can be opened; read returns the bytes it delivered (0 at the end
// and after a read error, which failed() then tells).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "host/hostfs.h"

namespace kwb {

// An open file, read front to back.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to `n` bytes into `dest`.
  virtual std::size_t read(unsigned char* dest, std::size_t n) = 0;
  // True once a read has failed.
  virtual bool failed() const = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens the regular file named `dosName` for reading as text (not a directory, device or
  // pipe: a script must come to an end).
  virtual std::unique_ptr<InputFile> open_regular(const std::string& dosName) = 0;
  // Opens the existing file named `dosName` that is not a directory, for reading as text.
  virtual std::unique_ptr<InputFile> open_existing(const std::string& dosName) = 0;
  // True when `dosName` names a device, pipe or socket: a file that exists but is never read.
  virtual bool names_special_file(const std::string&) { return false; }
};

// The host's files, named by the MS-DOS rules of the host file layer.
class HostFileSystem final : public FileSystem {
 public:
  std::unique_ptr<InputFile> open_regular(const std::string& dosName) override;
  std::unique_ptr<InputFile> open_existing(const std::string& dosName) override;
  bool names_special_file(const std::string& dosName) override;
};

}  // namespace kwb
