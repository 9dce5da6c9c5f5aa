// The file-system seam of the builder's inputs: the project file, the script with its
// includes, the source files of the disc's files and tracks (their sub sources and WAV
// headers too), and the MPEG streams. Each is looked up by its MS-DOS name (its kind and
// size measured in the same look-up), opened, and read front to back or at byte positions.
// HostFileSystem reads the host's files through the host file layer (host/hostfs.h) and
// keeps the directory listings of its look-ups; the tests and fuzz targets hold them in
// memory instead (host/memory_file_system.h), without touching the disk or the current
// directory.
//
// A read costs one virtual call whatever its size, so callers read a sector's bytes (or a
// block of them) at a time, never byte by byte. The outputs of a run are no inputs: they are
// made by the run's outputs (host/run_output.h).
//
// Results: the open functions return the open file, or none when the name does not stand for
// a regular file that can be opened; reads return the bytes they delivered, fewer than asked
// only at the end of the file and after a read error, which failed() then tells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/hostfs.h"

namespace kwb {

// An open input file.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to `n` bytes into `dest` from where the last read ended (at first the start).
  virtual std::size_t read(void* dest, std::size_t n) = 0;
  // Reads up to `n` bytes into `dest` from byte `pos` (0 or more); later reads go on
  // behind them. Reading on from where the last read ended costs no repositioning.
  virtual std::size_t read_at(std::int64_t pos, void* dest, std::size_t n) = 0;
  // Length of the file in bytes, or -1 when it cannot be measured.
  virtual std::int64_t size() = 0;
  // True once a read has failed.
  virtual bool failed() const = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Looks up `dosName`: what it names, and for a regular file `size` receives its length in
  // bytes (else -1) and `found` the name under which open_found opens it without looking it
  // up again.
  virtual FileKind resolve(const std::string& dosName, std::string& found,
                           std::int64_t& size) = 0;
  // Opens the regular file that resolve found as `found`, with a read buffer of
  // `bufferSize` bytes (0: a default). None when it cannot be opened; the host's files are
  // not asked again whether it is a regular file (one replaced since the look-up by a
  // directory or a pipe fails at its first read).
  virtual std::unique_ptr<InputFile> open_found(const std::string& found,
                                                std::size_t bufferSize = 0) = 0;

  // Size in bytes of the regular file `dosName`, or -1 when it is none (missing, a
  // directory, device or pipe); `found` as resolve gives it.
  std::int64_t measure(const std::string& dosName, std::string& found);
  // Opens the regular file `dosName` (not a directory, device or pipe: a script must come to
  // an end), with a stream buffer of `bufferSize` bytes (0: a default).
  std::unique_ptr<InputFile> open_regular(const std::string& dosName,
                                          std::size_t bufferSize = 0);
  // True when `dosName` names a device, pipe or socket: a file that exists but is never read.
  bool names_special_file(const std::string& dosName);
};

// The host's files, named by the MS-DOS rules of the host file layer. The listings of the
// directories it has looked in are kept for its later look-ups: one object serves a run.
class HostFileSystem final : public FileSystem {
 public:
  FileKind resolve(const std::string& dosName, std::string& found, std::int64_t& size) override;
  std::unique_ptr<InputFile> open_found(const std::string& found,
                                        std::size_t bufferSize = 0) override;

 private:
  HostNames names_;
};

}  // namespace kwb
