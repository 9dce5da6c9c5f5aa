/*
 * Lets tests run the script parser on strings and read back what it printed. parse_text puts the
 * script and its companion files in a MemoryFileSystem, parses with a console backed by a
 * temporary file, then reads that file into the result. make_script_dir writes real files instead,
 * into a directory numbered by a static counter.
 */
#include "script/script_testing.h"

#include <stdexcept>

#include "script/parser.h"
#include "testing/testutil.h"

namespace kwb::testing {

CapturedConsole::CapturedConsole() {
  con_.out = std::tmpfile();
  if (con_.out == nullptr) throw std::runtime_error("tmpfile");
}

CapturedConsole::~CapturedConsole() { std::fclose(con_.out); }

std::string CapturedConsole::text() {
  std::fflush(con_.out);
  const long end = std::ftell(con_.out);
  std::string s(static_cast<std::size_t>(end), '\0');
  std::rewind(con_.out);
  const std::size_t n = std::fread(s.data(), 1, s.size(), con_.out);
  s.resize(n);
  // Going back to the end lets printing resume there and makes the next ftell give the full length
  // again.
  std::fseek(con_.out, 0, SEEK_END);
  return s;
}

std::string make_script_dir(const std::map<std::string, std::string>& files) {
  static int counter = 0;
  const std::string dir = testutil::scratch_dir("script" + std::to_string(++counter));
  for (const auto& [name, contents] : files) testutil::write_file(dir + "/" + name, contents);
  return dir;
}

MemoryFileSystem memory_files(const std::map<std::string, std::string>& files) {
  MemoryFileSystem fs;
  for (const auto& [name, contents] : files) fs.add(name, contents);
  return fs;
}

ParseRun parse_text(const std::string& script, const std::map<std::string, std::string>& files) {
  MemoryFileSystem fs = memory_files(files);
  fs.add("t.scr", script);
  CapturedConsole con;
  ParseRun run;
  run.disc = parse_script("t.scr", con.console(), fs);
  run.out = con.text();
  return run;
}

}  // namespace kwb::testing
