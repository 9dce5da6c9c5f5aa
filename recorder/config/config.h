// The configuration file movan.cnf: text lines of at most 127 characters (a longer line is
// read in pieces of 127). The first word of a line is its key, compared exactly; a line whose
// first word begins with "#" is a comment. The first line with the key decides.
//
// Known key: YCD_ID, the SCSI ID of the CDR100 (decimal, 0 to 7), read by the CDR100 driver
// when the write run's SCSI ID is negative.
//
// The path of the file is part of the run's state (ConfigFile), empty at start and set only
// by `cnf_set_path`.
#pragma once

#include <string>

namespace zelk {

inline constexpr char kConfigFileName[] = "movan.cnf";

struct ConfigFile {
  std::string path;
};

// Sets the path to the file `fileName` (null: "movan.cnf") in the directory of `programPath`
// (the part up to and including its last "\" or "/"; without one, the file name alone).
// Returns 0 when that file can be read, else -1; the path is kept in either case. An empty or
// null program path, or an empty file name, give -1 and leave the path as it was.
int cnf_set_path(ConfigFile& config, const char* programPath, const char* fileName);

// The current configuration file path.
const std::string& cnf_path(const ConfigFile& config);

// Looks up `key` and converts its line with "%s" followed by `format` (a scanf conversion of
// one value, such as "%d", matching the type `value` points to). Returns 0 when the first
// line with the key gives both fields, else -1 (also when the file cannot be opened).
int cnf_get(const ConfigFile& config, const char* key, const char* format, void* value);

// The path of the running program for `cnf_set_path`: `argv0` when it has a directory part,
// else the path of the running executable (or `argv0` when that cannot be read).
std::string program_location(const char* argv0);

}  // namespace zelk
