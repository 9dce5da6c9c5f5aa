/*
 * Opens files without blocking, checks the type on the open descriptor and only then hands it to a
 * stdio stream. Checking the descriptor instead of the path means that the file tested is the file
 * read. read_input_file builds on that opener and enforces its limit twice, and input_problem
 * turns the result and error pair of either function into text.
 */
#include "common/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace zelk {

int open_input_file(const std::string& path, FilePtr& file, std::int64_t& size, int& error) {
  file.reset();
  size = 0;
  error = 0;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer; the flag is taken back once
  // the file is known to be regular.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return kInputSystemError;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    error = errno;
    ::close(fd);
    return kInputSystemError;
  }
  if (!S_ISREG(status.st_mode)) {
    // Zero marks the other refused types, which have no errno of their own; input_problem tells
    // the two apart by this value.
    error = S_ISDIR(status.st_mode) ? EISDIR : 0;
    ::close(fd);
    return kInputNotRegular;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = errno;
    ::close(fd);
    return kInputSystemError;
  }
  std::FILE* stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    error = errno;
    ::close(fd);
    return kInputSystemError;
  }
  // From here the stream owns the descriptor and FilePtr closes both; the failure paths above had
  // to close it themselves.
  file.reset(stream);
  size = static_cast<std::int64_t>(status.st_size);
  return kInputOk;
}

int read_input_file(const std::string& path, std::size_t limit, std::string& text, int& error) {
  text.clear();
  FilePtr file;
  std::int64_t size = 0;
  const int opened = open_input_file(path, file, size, error);
  if (opened != kInputOk) return opened;
  if (static_cast<std::uint64_t>(size) > limit) return kInputTooLarge;
  // The file may grow while it is read: the limit holds for what is read, too.
  text.reserve(static_cast<std::size_t>(size));
  char chunk[4096];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
    if (n == 0) break;
    // The text never exceeds the limit, so the subtraction cannot wrap. With a limit of 10000 and
    // 8192 bytes read, a chunk of 1809 is refused because 1808 remain.
    if (n > limit - text.size()) {
      text.clear();
      return kInputTooLarge;
    }
    text.append(chunk, n);
  }
  // fread returns 0 both at the end of the file and on an error, so the two are separated here,
  // and a partial text is dropped.
  if (std::ferror(file.get()) != 0) {
    error = errno != 0 ? errno : EIO;
    text.clear();
    return kInputSystemError;
  }
  return kInputOk;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  std::error_code ignored;
  const std::filesystem::path pa = std::filesystem::weakly_canonical(a, ignored);
  const std::filesystem::path pb = std::filesystem::weakly_canonical(b, ignored);
  // A failed resolution gives an empty path; without this check two failures would compare as the
  // same file.
  return !pa.empty() && pa == pb;
}

std::string input_problem(int result, int error) {
  switch (result) {
    case kInputNotRegular:
      return error == EISDIR ? std::strerror(EISDIR) : "Not a regular file";
    case kInputTooLarge:
      return std::strerror(EFBIG);
    default:
      return std::strerror(error != 0 ? error : EIO);
  }
}

}  // namespace zelk
