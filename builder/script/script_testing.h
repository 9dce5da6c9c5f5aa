// Test helpers of the script parser's tests: scripts held in an in-memory file system, the
// console captured; nothing changes the current directory.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "base/console.h"
#include "host/memory_file_system.h"
#include "script/disc.h"

namespace kwb::testing {

// A console whose output goes to a temporary file and can be read back.
class CapturedConsole {
 public:
  CapturedConsole();
  ~CapturedConsole();
  CapturedConsole(const CapturedConsole&) = delete;
  CapturedConsole& operator=(const CapturedConsole&) = delete;
  Console& console() { return con_; }
  // Everything printed so far.
  std::string text();

 private:
  Console con_;
};

// A fresh scratch directory holding `files` (name to contents).
std::string make_script_dir(const std::map<std::string, std::string>& files);

struct ParseRun {
  std::unique_ptr<Disc> disc;
  std::string out;  // the console output of the parse
};

// An in-memory file system holding `files` (name to contents).
MemoryFileSystem memory_files(const std::map<std::string, std::string>& files);

// Parses `script` as "t.scr", with `files` beside it, from an in-memory file system.
ParseRun parse_text(const std::string& script,
                    const std::map<std::string, std::string>& files = {});

}  // namespace kwb::testing
