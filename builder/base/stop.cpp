#include "base/stop.h"

#include <algorithm>
#include <cstdio>

namespace kwb {

void TempFiles::add(const std::string& path) {
  if (std::find(paths_.begin(), paths_.end(), path) == paths_.end()) paths_.push_back(path);
}

int TempFiles::remove(const std::string& path) {
  forget(path);
  return std::remove(path.c_str()) == 0 ? 0 : -1;
}

void TempFiles::forget(const std::string& path) {
  paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
}

int TempFiles::remove_all() {
  int result = 0;
  for (const std::string& path : paths_) {
    if (std::remove(path.c_str()) != 0) result = -1;
  }
  paths_.clear();
  return result;
}

TempFiles* temp_files(Console& con) { return con.stop != nullptr ? &con.stop->temps : nullptr; }

void stop_run(Console& con, int exitCode) {
  if (con.stop != nullptr) {
    con.stop->temps.remove_all();
    if (con.stop->stop) con.stop->stop(con, exitCode);
  }
  end_run(con, exitCode);
}

}  // namespace kwb
