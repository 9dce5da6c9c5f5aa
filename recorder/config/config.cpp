#include "config/config.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/input_file.h"

namespace zelk {
namespace {

bool has_directory_part(const char* path) {
  return std::strchr(path, '/') != nullptr || std::strchr(path, '\\') != nullptr;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The next word of `line` from `at` on; empty at the end of the line.
std::string_view next_word(std::string_view line, std::size_t& at) {
  while (at < line.size() && is_blank(line[at])) ++at;
  const std::size_t from = at;
  while (at < line.size() && !is_blank(line[at])) ++at;
  return line.substr(from, at - from);
}

// Finds the first line of `text` whose first word is `key` (comment lines skipped) and sets
// `rest` to what follows the key on that line. False when no line has the key.
bool find_setting(std::string_view text, std::string_view key, std::string_view& rest) {
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(from, end - from);
    from = end + 1;
    std::size_t at = 0;
    const std::string_view word = next_word(line, at);
    if (word.empty() || word[0] == '#' || word != key) continue;
    rest = line.substr(at);
    return true;
  }
  return false;
}

// The whole file, or empty text when it is missing, not a regular file or too large.
std::string file_text(const ConfigFile& config) {
  std::string text;
  int error = 0;
  if (read_input_file(config.path, kConfigFileLimit, text, error) != kInputOk) text.clear();
  return text;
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
  FilePtr file;
  std::int64_t size = 0;
  int error = 0;
  return open_input_file(path, file, size, error) == kInputOk ? 0 : -1;
}

const std::string& cnf_path(const ConfigFile& config) { return config.path; }

int cnf_get(const ConfigFile& config, const char* key, const char* format, void* value) {
  if (key == nullptr || format == nullptr || value == nullptr) return -1;
  const std::string text = file_text(config);
  std::string_view rest;
  if (!find_setting(text, key, rest)) return -1;
  const std::string values(rest);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The value format comes from the calling code, never from the file.
  return std::sscanf(values.c_str(), format, value) == 1 ? 0 : -1;
#pragma GCC diagnostic pop
}

int cnf_number_in_text(const std::string& text, const char* key, long min, long max, long& value) {
  if (key == nullptr) return kCnfMissing;
  std::string_view rest;
  if (!find_setting(text, key, rest)) return kCnfMissing;
  std::size_t at = 0;
  const std::string_view word = next_word(rest, at);
  std::size_t i = 0;
  const bool negative = !word.empty() && word[0] == '-';
  if (!word.empty() && (word[0] == '-' || word[0] == '+')) ++i;
  if (i == word.size()) return kCnfMissing;
  // Digits beyond any range are still a number, only out of range: the value saturates.
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 62;
  std::uint64_t magnitude = 0;
  for (; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return kCnfMissing;
    magnitude = magnitude < kSaturated / 10
                    ? magnitude * 10 + static_cast<std::uint64_t>(word[i] - '0')
                    : kSaturated;
  }
  const std::int64_t number =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (number < min || number > max) return kCnfOutOfRange;
  value = static_cast<long>(number);
  return kCnfFound;
}

int cnf_get_number(const ConfigFile& config, const char* key, long min, long max, long& value) {
  return cnf_number_in_text(file_text(config), key, min, max, value);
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
