// Test helpers of the script parser's tests: scripts written to a scratch directory, the
// console captured, the parser run in that directory.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "base/console.h"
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

// Makes `dir` the current directory for one scope.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& dir);
  ~CurrentDirectory();
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  std::string old_;
};

// A fresh scratch directory holding `files` (name to contents).
std::string make_script_dir(const std::map<std::string, std::string>& files);

struct ParseRun {
  std::unique_ptr<Disc> disc;
  std::string out;  // the console output of the parse
};

// Writes `script` as "t.scr" (and `files` beside it) into a fresh scratch directory and
// parses it there.
ParseRun parse_text(const std::string& script,
                    const std::map<std::string, std::string>& files = {});

}  // namespace kwb::testing
