// Test helpers: scratch directories, files, and running a program as a user would.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace testutil {

// A writable memory stream whose text a test reads back.
class MemoryStream {
 public:
  MemoryStream();
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  ~MemoryStream();

  std::FILE* get() const { return file_; }
  // Everything written since the last clear() (or since the start).
  std::string text();
  void clear();

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mark_ = 0;
  std::FILE* file_ = nullptr;
};

// A fresh, empty scratch directory for one test, named after `name`; removed when the test
// process ends (unless KWB_KEEP_TEST_TMP is set).
std::string scratch_dir(const std::string& name);

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

struct RunResult {
  int exitCode = -1;  // -1 when the program did not exit normally
  std::string out;    // standard output
  std::string err;    // standard error
};

// Runs `program` with `args` in `cwd` (empty: the current directory), adding `env` to the
// environment, with standard input from /dev/null.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd = "",
                      const std::map<std::string, std::string>& env = {});

// Applies carriage returns as a terminal would: text after a "\r" overwrites its line.
std::string apply_carriage_returns(const std::string& text);

// Sets the environment variable `name` to `value` (none: removes it) for one scope, then puts
// the old state back. `changed`, when given, runs after each change (tzset for TZ).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value, void (*changed)() = nullptr);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
  void (*changed_)();
};

// The full path of the named command on the PATH, or empty when it is not there.
std::string find_command(const std::string& name);

// True when the named command is on the PATH.
bool have_command(const std::string& name);

// True when a missing oracle tool must fail its test instead of skipping it: the environment
// variable CI is "true" (as continuous integration sets it). See testing/oracle_tools.h.
bool oracle_tools_required();

// The names of `names` that are not on the PATH, separated by ", "; empty when all are.
std::string missing_commands(const std::vector<std::string>& names);

}  // namespace testutil
