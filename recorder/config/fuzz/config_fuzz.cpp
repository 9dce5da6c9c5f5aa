// Fuzz target: movan.cnf. The input is the text of a configuration file; it is searched for
// YCD_ID as the CDR100 driver reads it (a whole number from 0 to 7), for a number of any
// range, and, once written to a file, through the file readers. Any crash, sanitizer report,
// leak, hang, a value outside its range, or a result that differs from a plain reading of the
// same lines (split at line ends, words split at blanks) is a finding.
//
// Seeds (corpus/): a file with comments and the key, a key without a number, a long comment
// line, an out-of-range number.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "config/config.h"

namespace zelk {
namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The value word of the first line whose first word is `key`, read plainly; false when no
// line has the key.
bool plain_value(const std::string& text, const std::string& key, std::string& value) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    for (char& c : line) {
      if (c == '\t' || c == '\r' || c == '\v' || c == '\f') c = ' ';
    }
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first[0] == '#' || first != key) continue;
    value.clear();
    words >> value;
    return true;
  }
  return false;
}

// What the plain reading expects of a look-up in `min` to `max`.
int expected_result(const std::string& text, long min, long max, long& value) {
  std::string word;
  if (!plain_value(text, "YCD_ID", word)) return kCnfMissing;
  std::size_t digits = word.size();
  std::size_t i = 0;
  if (!word.empty() && (word[0] == '-' || word[0] == '+')) {
    ++i;
    --digits;
  }
  if (digits == 0) return kCnfMissing;
  for (std::size_t k = i; k < word.size(); ++k) {
    if (word[k] < '0' || word[k] > '9') return kCnfMissing;
  }
  errno = 0;
  const long long number = std::strtoll(word.c_str(), nullptr, 10);
  if (errno == ERANGE || number < min || number > max) return kCnfOutOfRange;
  value = static_cast<long>(number);
  return kCnfFound;
}

void look_up(const std::string& text, long min, long max) {
  long value = LONG_MIN;
  const int result = cnf_number_in_text(text, "YCD_ID", min, max, value);
  long expected = LONG_MIN;
  check(result == expected_result(text, min, max, expected));
  check(value == expected);
  if (result == kCnfFound) check(value >= min && value <= max);
}

// A new scratch file in TMPDIR (the system's temporary folder when unset), empty on
// return; the caller removes it. An empty name when none could be made.
std::string scratch_file() {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
                     "/zelk-cnf-fuzz-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return std::string();
  ::close(fd);
  return name;
}

// Reads the number through a scratch file that holds `text`.
void through_the_file(const std::string& path, const std::string& text) {
  // A file that could not be written whole (a full disk) says nothing about the reader.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !written) return;
  ConfigFile config;
  config.path = path;
  long value = LONG_MIN;
  const int result = cnf_get_number(config, "YCD_ID", 0, 7, value);
  long direct = LONG_MIN;
  if (text.size() <= kConfigFileLimit) {
    check(result == cnf_number_in_text(text, "YCD_ID", 0, 7, direct));
    check(value == direct);
  } else {
    check(result == kCnfMissing);
  }
  int scanned = 0;
  (void)cnf_get(config, "YCD_ID", "%d", &scanned);
}

// The file readers over `text`, each input in a scratch file of its own that is removed
// again, so that a run leaves nothing in the temporary folder.
void through_a_file(const std::string& text) {
  const std::string path = scratch_file();
  if (path.empty()) return;
  through_the_file(path, text);
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace zelk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  zelk::look_up(text, 0, 7);
  zelk::look_up(text, LONG_MIN / 4, LONG_MAX / 4);
  if (size > 0 && data[0] % 8 == 0) zelk::through_a_file(text);
  return 0;
}
