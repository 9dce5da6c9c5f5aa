// libFuzzer target over the script reader and parser. Each input is written to a script file
// in a scratch directory and parsed there, so that `Include` reads real files: the input
// itself, two small scripts placed beside it, or names that do not exist.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/console.h"
#include "script/parser.h"

namespace {

std::FILE* g_console = nullptr;

void write_file(const char* name, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

void write_text(const char* name, const std::string& text) {
  write_file(name, text.data(), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  char dir[] = "/tmp/kwb-script-fuzz-XXXXXX";
  if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) std::abort();
  write_text("inc1.scr", "Define X File\n[X] A.DAT\nFileSource a\nEndFileSource\nEndFile\n");
  write_text("inc2.scr", "Include INC1.SCR\nDirectory D\nEndDirectory\n");
  g_console = std::fopen("/dev/null", "w");
  if (g_console == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  write_file("fuzz.scr", data, size);
  kwb::Console con;
  con.out = g_console;
  const auto disc = kwb::parse_script("fuzz.scr", con);
  return 0;
}
