#include "config/config.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace zelk {
namespace {

// Longest line piece read at once, in characters.
constexpr int kLinePiece = 127;

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

bool has_directory_part(const char* path) {
  return std::strchr(path, '/') != nullptr || std::strchr(path, '\\') != nullptr;
}

}  // namespace

int cnf_set_path(ConfigFile& config, const char* programPath, const char* fileName) {
  if (programPath == nullptr || programPath[0] == '\0') return -1;
  if (fileName == nullptr) fileName = kConfigFileName;
  if (fileName[0] == '\0') return -1;

  const std::string program(programPath);
  const std::size_t separator = program.find_last_of("\\/");
  std::string& path = config.path;
  if (separator == std::string::npos) {
    path = fileName;
  } else {
    path = program.substr(0, separator + 1) + fileName;
  }
  return ::access(path.c_str(), R_OK) == 0 ? 0 : -1;
}

const std::string& cnf_path(const ConfigFile& config) { return config.path; }

int cnf_get(const ConfigFile& config, const char* key, const char* format, void* value) {
  if (key == nullptr || format == nullptr || value == nullptr) return -1;
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(config.path.c_str(), "r"));
  if (!file) return -1;

  const std::string lineFormat = "%127s" + std::string(format);
  char line[kLinePiece + 1];
  while (std::fgets(line, sizeof line, file.get()) != nullptr) {
    char word[kLinePiece + 1];
    if (std::sscanf(line, "%127s", word) != 1 || word[0] == '#') continue;
    if (std::strcmp(word, key) != 0) continue;
    char field[kLinePiece + 1];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The value format comes from the calling code, never from the file.
    const int fields = std::sscanf(line, lineFormat.c_str(), field, value);
#pragma GCC diagnostic pop
    return fields == 2 ? 0 : -1;
  }
  return -1;
}

std::string program_location(const char* argv0) {
  const std::string given = argv0 != nullptr ? argv0 : "";
  if (has_directory_part(given.c_str())) return given;
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return given;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(n));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace zelk
