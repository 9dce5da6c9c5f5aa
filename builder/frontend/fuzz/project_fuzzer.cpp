// libFuzzer target over the project file reader: each input is the project file "fuzz.prj"
// of an in-memory file system, from which the run file names are resolved.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/console.h"
#include "base/run_options.h"
#include "frontend/options.h"
#include "host/memory_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kwb::MemoryFileSystem files;
  files.add("fuzz.prj", std::string(reinterpret_cast<const char*>(data), size));
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) std::abort();
  kwb::Console con;
  con.out = sink;
  kwb::RunFiles run;
  kwb::resolve_run_files(con, "fuzz.prj", run, files);
  std::fclose(sink);
  return 0;
}
