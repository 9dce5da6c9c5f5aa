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
// block of them) at a time, never byte by byte.
//
// The same seam makes the run's outputs: each is created beside its final name (on the host
// as a file without a name in the final name's directory where the file system makes them,
// else under a hidden temporary name; as a file in memory in the tests and fuzz targets), written
// through a buffered stream, opened again while it is written, and put in place or discarded
// at the end of the run. The run's outputs (host/run_output.h) keep the list of them and
// decide when; the writers reach this seam only through there. An output's writes go to its
// stream directly (no virtual call per write), so the image pipeline writes its blocks as
// fast through the seam as without it.
//
// Results: the open functions return the open file, or none when the name does not stand for
// a regular file that can be opened; reads return the bytes they delivered, fewer than asked
// only at the end of the file and after a read error, which failed() then tells. The output
// functions return 0 or -1 (errno tells why), an empty OutputFile when nothing was created.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/stop.h"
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

// An output being written: a buffered stream that the writers put their bytes through (with
// write or std::fwrite on get()), and patch in place at byte positions.
class OutputFile {
 public:
  OutputFile() = default;
  explicit OutputFile(HostFile file) : file_(std::move(file)) {}

  std::FILE* get() const { return file_.get(); }
  explicit operator bool() const { return static_cast<bool>(file_); }
  // Writes all `n` bytes behind the last: 0, or -1 when not all were written.
  int write(const void* bytes, std::size_t n) {
    return std::fwrite(bytes, 1, n, file_.get()) == n ? 0 : -1;
  }
  // Writes `n` bytes at byte `pos` in place, as host write_at: 0 or -1.
  int write_at(std::int64_t pos, const void* bytes, std::size_t n) {
    return kwb::write_at(file_.get(), pos, bytes, n);
  }
  // Flushes and closes: 0, or -1 when data may have been lost.
  int close() { return file_.close(); }

 private:
  HostFile file_;
};

// One entry of a directory listing (list_found).
struct DirectoryEntry {
  std::string name;   // the entry's own name, as the directory holds it
  std::string found;  // the name under which resolve would have found it (for open_found,
                      // and list_found of a subdirectory)
  FileKind kind = FileKind::kMissing;  // what it names, a symbolic link followed
  bool link = false;  // the entry is a symbolic link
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
  // Lists the directory that resolve found as `found`: every entry but `.` and `..`, in no
  // particular order, into `entries`. Returns 0, or -1 when it cannot be read (a file system
  // that lists nothing returns -1).
  virtual int list_found(const std::string& found, std::vector<DirectoryEntry>& entries);

  // Size in bytes of the regular file `dosName`, or -1 when it is none (missing, a
  // directory, device or pipe); `found` as resolve gives it.
  std::int64_t measure(const std::string& dosName, std::string& found);
  // Opens the regular file `dosName` (not a directory, device or pipe: a script must come to
  // an end), with a stream buffer of `bufferSize` bytes (0: a default).
  std::unique_ptr<InputFile> open_regular(const std::string& dosName,
                                          std::size_t bufferSize = 0);
  // True when `dosName` names a device, pipe or socket: a file that exists but is never read.
  bool names_special_file(const std::string& dosName);

  // The outputs. `final` names the place an output takes at the commit (a host path, or the
  // name a memory file system keeps it under); `pending.tempPath` the name under which it is
  // opened again while it is written.

  // The final name of the output `dosName` (its directory must exist; its own name is
  // lower-cased). Returns 0 or -1.
  virtual int output_name(const std::string& dosName, std::string& final) = 0;
  // Creates the output `dosName` beside its final name, with a stream buffer of `bufferSize`
  // bytes, and describes it in `pending` (final name, temporary name, in place, registered).
  // An output that exists as a device is opened and written in place. Empty when nothing can
  // be created (errno tells why).
  virtual OutputFile create_beside(const std::string& dosName, std::size_t bufferSize,
                                   PendingOutput& pending) = 0;
  // Gives the pending output `of` the second name `linkName` (one file, two names at the
  // commit), described in `link`. Returns 0 or -1.
  virtual int link_beside(const PendingOutput& of, const std::string& linkName,
                          PendingOutput& link) = 0;
  // Opens the pending output at `tempPath` again for reading and writing. Empty when it cannot.
  virtual OutputFile reopen_output(const std::string& tempPath) = 0;
  // Readies the pending output for its commit: a host file without a name gets its hidden
  // temporary name beside the final one (`pending` then describes it so, registered), so that
  // the commit is one rename per output with nothing between them. Returns 0 or -1 (errno).
  virtual int prepare_commit(PendingOutput& /*pending*/) { return 0; }
  // Begins the commit of the readied outputs `ready`, before the first of them is put in
  // place: on the host, each directory of theirs gets a commit record of its renames beside
  // disk, so that a build killed among the renames is completed by the next build into that
  // directory. Returns 0, or -1 (errno) when a record cannot be written (the commit goes on
  // without it).
  virtual int begin_commit(const std::vector<PendingOutput>& /*ready*/) { return 0; }
  // Puts the pending output in place under its final name. Returns 0 or -1 (errno); on
  // failure the file of the final name stays as it was. An earlier file of that name is set
  // aside and deleted at end_commit.
  virtual int commit(const PendingOutput& pending) = 0;
  // Ends the commit once every output is in place: the records of begin_commit go, and the
  // earlier files that the commits set aside are deleted (in the background on the host).
  virtual void end_commit() {}
  // Removes the pending output; the file of its final name stays as it was.
  virtual void discard(const PendingOutput& pending) = 0;
};

// The host's files, named by the MS-DOS rules of the host file layer. The listings of the
// directories it has looked in are kept for its later look-ups: one object serves a run.
class HostFileSystem final : public FileSystem {
 public:
  FileKind resolve(const std::string& dosName, std::string& found, std::int64_t& size) override;
  std::unique_ptr<InputFile> open_found(const std::string& found,
                                        std::size_t bufferSize = 0) override;
  int list_found(const std::string& found, std::vector<DirectoryEntry>& entries) override;
  int output_name(const std::string& dosName, std::string& final) override;
  OutputFile create_beside(const std::string& dosName, std::size_t bufferSize,
                           PendingOutput& pending) override;
  int link_beside(const PendingOutput& of, const std::string& linkName,
                  PendingOutput& link) override;
  OutputFile reopen_output(const std::string& tempPath) override;
  int prepare_commit(PendingOutput& pending) override;
  int begin_commit(const std::vector<PendingOutput>& ready) override;
  int commit(const PendingOutput& pending) override;
  void end_commit() override;
  void discard(const PendingOutput& pending) override;

 private:
  HostNames names_;
  std::vector<std::string> journals_;  // the commit records of begin_commit
  std::vector<std::string> asides_;    // the earlier files the commits set aside
};

// The file system of the run that `con` belongs to (RunStop::files), or `fallback` when the
// run names none or there is no run.
FileSystem& run_file_system(Console& con, FileSystem& fallback);

}  // namespace kwb
