#include "script/script_testing.h"

#include <unistd.h>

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
  std::fseek(con_.out, 0, SEEK_END);
  return s;
}

CurrentDirectory::CurrentDirectory(const std::string& dir) {
  char buf[4096];
  if (::getcwd(buf, sizeof buf) == nullptr) throw std::runtime_error("getcwd");
  old_ = buf;
  if (::chdir(dir.c_str()) != 0) throw std::runtime_error("chdir " + dir);
}

CurrentDirectory::~CurrentDirectory() {
  if (::chdir(old_.c_str()) != 0) std::perror("chdir");
}

std::string make_script_dir(const std::map<std::string, std::string>& files) {
  static int counter = 0;
  const std::string dir = testutil::scratch_dir("script" + std::to_string(++counter));
  for (const auto& [name, contents] : files) testutil::write_file(dir + "/" + name, contents);
  return dir;
}

ParseRun parse_text(const std::string& script, const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> all = files;
  all["t.scr"] = script;
  const std::string dir = make_script_dir(all);
  CurrentDirectory cd(dir);
  CapturedConsole con;
  ParseRun run;
  run.disc = parse_script("t.scr", con.console());
  run.out = con.text();
  return run;
}

}  // namespace kwb::testing
