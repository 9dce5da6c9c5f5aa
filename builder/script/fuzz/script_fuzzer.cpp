// libFuzzer target over the script reader and parser. Each input is parsed as the script
// "fuzz.scr" of an in-memory file system that also holds two small scripts, so that `Include`
// reads the input itself, those scripts, or names that do not exist. Nothing is written to
// disk.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/console.h"
#include "host/memory_file_system.h"
#include "script/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kwb::MemoryFileSystem files;
  files.add("inc1.scr", "Define X File\n[X] A.DAT\nFileSource a\nEndFileSource\nEndFile\n");
  files.add("inc2.scr", "Include INC1.SCR\nDirectory D\nEndDirectory\n");
  files.add("fuzz.scr", std::string(reinterpret_cast<const char*>(data), size));
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) std::abort();
  kwb::Console con;
  con.out = sink;
  const auto disc = kwb::parse_script("fuzz.scr", con, files);
  std::fclose(sink);
  return 0;
}
