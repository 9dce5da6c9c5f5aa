#include "host/file_system.h"

#include <sys/stat.h>

#include <utility>

namespace kwb {
namespace {

class HostInputFile final : public InputFile {
 public:
  explicit HostInputFile(HostFile file) : file_(std::move(file)) {}
  std::size_t read(unsigned char* dest, std::size_t n) override {
    return std::fread(dest, 1, n, file_.get());
  }
  bool failed() const override { return std::ferror(file_.get()) != 0; }

 private:
  HostFile file_;
};

}  // namespace

std::unique_ptr<InputFile> HostFileSystem::open_regular(const std::string& dosName) {
  std::string hostPath;
  if (resolve_existing(dosName, hostPath) != 0) return nullptr;
  struct stat st{};
  if (::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  HostFile f = open_input(dosName, true);
  if (!f) return nullptr;
  return std::make_unique<HostInputFile>(std::move(f));
}

std::unique_ptr<InputFile> HostFileSystem::open_existing(const std::string& dosName) {
  if (!file_exists(dosName)) return nullptr;
  HostFile f = open_input(dosName, true);
  if (!f) return nullptr;
  return std::make_unique<HostInputFile>(std::move(f));
}

bool HostFileSystem::names_special_file(const std::string& dosName) {
  return special_file_exists(dosName) == 1;
}

}  // namespace kwb
