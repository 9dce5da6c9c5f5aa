// Input files of the recorder (the TOC file, the disc image, movan.cnf, the emulator's
// configuration): each must be a regular file. A FIFO, a device or a directory is refused
// before anything is read from it, and opening never waits for a writer of a FIFO.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace zelk {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Results of the openers below.
enum InputResult : int {
  kInputOk = 0,
  kInputSystemError = -1,  // it cannot be opened or read: `error` holds the errno value
  kInputNotRegular = -2,   // a directory, FIFO, device or socket
  kInputTooLarge = -3      // longer than the limit given
};

// Opens `path` for binary reading when it is a regular file; `size` receives its length in
// bytes. On failure `file` stays null.
int open_input_file(const std::string& path, FilePtr& file, std::int64_t& size, int& error);

// Reads the whole regular file `path` of at most `limit` bytes into `text`.
int read_input_file(const std::string& path, std::size_t limit, std::string& text, int& error);

// True when `a` and `b` name the same file: the same device and inode when both exist (hard
// and symbolic links included), else the same absolute path once "." and ".." are resolved.
bool same_file(const std::string& a, const std::string& b);

// The reason of a failed result for a message: the system's text for `error`, "Is a
// directory", "Not a regular file" or "File too large".
std::string input_problem(int result, int error);

}  // namespace zelk
