#include "mpeg/stream_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kwb {
namespace {

// Stream buffer of stream and stamp files: the checks and the multiplexer read in large
// blocks of their own, so a small library buffer is enough.
constexpr std::size_t kStreamBuffer = 32767;

class HostWriter : public ByteWriter {
 public:
  explicit HostWriter(OutputFile file) : file_(std::move(file)) {}
  int write(const std::uint8_t* data, std::size_t count) override {
    if (!file_) return -1;
    return file_.write(data, count);
  }
  int close() override { return file_ ? file_.close() : 0; }

 private:
  OutputFile file_;
};

}  // namespace

long InputFileReader::read(std::uint8_t* dest, std::size_t count) {
  const std::size_t n = file_->read_at(pos_, dest, count);
  if (n == 0 && file_->failed()) return -1;
  pos_ += static_cast<std::int64_t>(n);
  return static_cast<long>(n);
}

int InputFileReader::skip(std::int64_t count) {
  if (pos_ + count < 0) return -1;
  pos_ += count;
  return 0;
}

std::unique_ptr<ByteReader> HostStreamStore::open(const std::string& name) {
  const bool made = std::find(made_.begin(), made_.end(), name) != made_.end();
  std::unique_ptr<InputFile> f = (made ? &hostFiles_ : files_)->open_regular(name, kStreamBuffer);
  if (!f) return nullptr;
  return std::make_unique<InputFileReader>(std::move(f));
}

CreateResult HostStreamStore::create(const std::string& name, bool exclusive,
                                     std::unique_ptr<ByteWriter>& out) {
  out.reset();
  if (!exclusive) {
    OutputFile f = con_ != nullptr ? create_run_output(*con_, name) : OutputFile(create_output(name));
    if (!f) return kCreateFailed;
    out = std::make_unique<HostWriter>(std::move(f));
    return kCreated;
  }
  std::string path;
  if (resolve_output(name, path) != 0) return kCreateFailed;
  // "x": the open fails when the file exists, so nothing that was there is replaced.
  StopSignalsHeld held;  // made and registered as one step
  std::FILE* fp = std::fopen(path.c_str(), "w+bx");
  if (fp == nullptr) return errno == EEXIST ? kCreateTaken : kCreateFailed;
  auto buffer = std::make_unique<char[]>(kOutputBufferSize);
  std::setvbuf(fp, buffer.get(), _IOFBF, kOutputBufferSize);
  out = std::make_unique<HostWriter>(OutputFile(HostFile(fp, std::move(buffer))));
  if (temps_ != nullptr) temps_->add(path);
  made_.push_back(name);
  return kCreated;
}

int HostStreamStore::remove(const std::string& name) {
  made_.erase(std::remove(made_.begin(), made_.end(), name), made_.end());
  // An output of the run is still pending under its temporary name: given up, not committed.
  if (con_ != nullptr && discard_run_output(*con_, name) == 0) return 0;
  std::string path;
  if (resolve_existing(name, path) != 0) return -1;
  if (temps_ != nullptr) return temps_->remove(path);
  return std::remove(path.c_str()) == 0 ? 0 : -1;
}

long read_full(ByteReader& reader, std::uint8_t* dest, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    const long n = reader.read(dest + got, count - got);
    // After an error the bytes already read are returned, so the caller sees a short count instead
    // of -1.
    if (n < 0) return got > 0 ? static_cast<long>(got) : -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

}  // namespace kwb
