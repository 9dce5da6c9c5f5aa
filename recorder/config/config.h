// The configuration file movan.cnf: a regular text file of at most kConfigFileLimit bytes,
// read line by line, each line whole whatever its length. The first word of a line (words
// are separated by blanks, tabs, carriage returns) is its key, compared exactly; a line whose
// first word begins with "#" is a comment. The first line with the key decides. A file that
// is missing, not a regular file or larger than the limit is read as one without any key.
//
// Known key: YCD_ID, the SCSI ID of the CDR100 (decimal, 0 to 7), read by the CDR100 driver
// when the write run's SCSI ID is negative.
//
// The path of the file is part of the run's state (ConfigFile), empty at start and set only
// by `cnf_set_path`.
#pragma once

#include <cstddef>
#include <string>

namespace zelk {

inline constexpr char kConfigFileName[] = "movan.cnf";

// Bytes of the largest configuration file that is read.
inline constexpr std::size_t kConfigFileLimit = 65536;

// Results of the number look-ups.
enum CnfResult : int {
  kCnfFound = 0,
  kCnfMissing = -1,    // no line with the key, or its value is not a whole decimal number
  kCnfOutOfRange = -2  // a number outside the range asked for (of any number of digits)
};

struct ConfigFile {
  std::string path;
};

// Sets the path to the file `fileName` (null: "movan.cnf") in the directory of `programPath`
// (the part up to and including its last "\" or "/"; without one, the file name alone).
// Returns 0 when that file is a regular file that can be read, else -1; the path is kept in
// either case. An empty or null program path, or an empty file name, give -1 and leave the
// path as it was.
int cnf_set_path(ConfigFile& config, const char* programPath, const char* fileName);

// The current configuration file path.
const std::string& cnf_path(const ConfigFile& config);

// Looks up `key` and converts its line with "%s" followed by `format` (a scanf conversion of
// one value, such as "%d", matching the type `value` points to). Returns 0 when the first
// line with the key gives both fields, else -1 (also when the file cannot be opened).
int cnf_get(const ConfigFile& config, const char* key, const char* format, void* value);

// Looks up `key` and reads its value, the second word of the line: a decimal number with an
// optional sign, the whole word. kCnfFound with `value` set when the number lies within `min`
// to `max`; kCnfOutOfRange when it does not; kCnfMissing when the first line with the key has
// no such number, or no line has the key.
int cnf_get_number(const ConfigFile& config, const char* key, long min, long max, long& value);

// The same look-up in the text of a configuration file.
int cnf_number_in_text(const std::string& text, const char* key, long min, long max, long& value);

// The path of the running program for `cnf_set_path`: `argv0` when it has a directory part,
// else the path of the running executable (or `argv0` when that cannot be read).
std::string program_location(const char* argv0);

}  // namespace zelk
