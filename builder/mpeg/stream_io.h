// Byte streams of the MPEG checks and the multiplexer: the elementary stream files, the time
// stamp files and the output file, reached through small interfaces so that the checks and
// the multiplexer run on host files in the builder and on memory in tests. The streams are
// read through the builder's input seam (host/file_system.h).
//
// Results: counts are bytes; -1 is a failure. Nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/stop.h"
#include "host/file_system.h"
#include "host/hostfs.h"
#include "host/run_output.h"

namespace kwb {

// A stream read from its start.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads up to `count` bytes into `dest`: the bytes read, 0 at the end, -1 on a read error.
  // Fewer than `count` bytes are returned only at the end of the stream or on an error.
  virtual long read(std::uint8_t* dest, std::size_t count) = 0;
  // Moves `count` bytes forward (at most to the end): 0, or -1 when that fails.
  virtual int skip(std::int64_t count) = 0;
  // Length of the stream in bytes, or -1 when it cannot be measured.
  virtual std::int64_t size() = 0;
};

// A stream written from its start.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  // Writes all `count` bytes: 0, or -1 when not all of them were written.
  virtual int write(const std::uint8_t* data, std::size_t count) = 0;
  // Flushes and closes: 0, or -1 when data may have been lost. Later writes fail.
  virtual int close() = 0;
};

// Result of StreamStore::create.
enum CreateResult : int {
  kCreated = 0,
  kCreateTaken = 1,    // exclusive: a file of that name is already there (left untouched)
  kCreateFailed = -1,  // cannot be created
};

// The files the checks and the multiplexer use, by MS-DOS name.
class StreamStore {
 public:
  virtual ~StreamStore() = default;
  // Opens an existing file for reading; none when it cannot be found or opened.
  virtual std::unique_ptr<ByteReader> open(const std::string& name) = 0;
  // Creates a file for writing into `out`. `exclusive`: never replaces an existing file
  // (kCreateTaken); otherwise an existing file is truncated.
  virtual CreateResult create(const std::string& name, bool exclusive,
                              std::unique_ptr<ByteWriter>& out) = 0;
  // Removes a file that this run created: 0, or -1.
  virtual int remove(const std::string& name) = 0;
};

// Files read through a file system of the input seam and created as host files through the
// host file layer (MS-DOS names; created names are lower-cased). With a registry, every file
// created exclusively (the time stamp files) is registered as a temporary file of the run
// until it is removed, so that a run that stops removes it too.
class HostStreamStore : public StreamStore {
 public:
  // `temps`: where the work files made exclusively are registered; `con`: the run whose
  // outputs the other files are (create_run_output), none: they are created in place;
  // `files`: where the streams are read, none: the host's files.
  explicit HostStreamStore(TempFiles* temps = nullptr, Console* con = nullptr,
                           FileSystem* files = nullptr)
      : temps_(temps), con_(con), files_(files != nullptr ? files : &hostFiles_) {}
  std::unique_ptr<ByteReader> open(const std::string& name) override;
  CreateResult create(const std::string& name, bool exclusive,
                      std::unique_ptr<ByteWriter>& out) override;
  int remove(const std::string& name) override;

 private:
  TempFiles* temps_;
  Console* con_;
  HostFileSystem hostFiles_;
  FileSystem* files_;
  // The work files this store made exclusively (the time stamp files): host files, read
  // back from the host even when the streams come from another file system.
  std::vector<std::string> made_;
};

// A stream of an input file of the seam, read from its start.
class InputFileReader : public ByteReader {
 public:
  explicit InputFileReader(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}
  long read(std::uint8_t* dest, std::size_t count) override;
  int skip(std::int64_t count) override;
  std::int64_t size() override { return file_->size(); }

 private:
  std::unique_ptr<InputFile> file_;
  std::int64_t pos_ = 0;  // byte of the file that the next read begins with
};

// Reads everything a reader still gives into `dest` until `count` bytes or its end: the
// bytes read, or -1 on a read error before any byte.
long read_full(ByteReader& reader, std::uint8_t* dest, std::size_t count);

}  // namespace kwb
