// Test helper of the recorder's suites: a C stream whose text a test can read back.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zelktest {

// A writable memory stream. `text()` flushes and returns everything written so far.
class Capture {
 public:
  Capture() : file_(::open_memstream(&data_, &size_)) {}
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  ~Capture() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(data_);
  }

  std::FILE* get() const { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(data_ != nullptr ? data_ : "", size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

}  // namespace zelktest
