#include "base/stop.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/run_context.h"

namespace kwb {
namespace {

// The run whose temporary files the signal handler removes: the one process-wide value,
// because a signal reaches the process, not a run.
RunStop* watchedRun = nullptr;

void on_stop_signal(int sig) {
  RunStop* run = watchedRun;
  if (run != nullptr) {
    for (const std::string& path : run->temps.paths()) ::unlink(path.c_str());
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void TempFiles::add(const std::string& path) {
  StopSignalsHeld block;
  if (std::find(paths_.begin(), paths_.end(), path) == paths_.end()) paths_.push_back(path);
}

int TempFiles::remove(const std::string& path) {
  // Deleted before it is forgotten: a signal between the two finds nothing to delete.
  const int result = std::remove(path.c_str()) == 0 ? 0 : -1;
  forget(path);
  return result;
}

void TempFiles::forget(const std::string& path) {
  StopSignalsHeld block;
  paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
}

int TempFiles::remove_all() {
  StopSignalsHeld block;
  int result = 0;
  for (const std::string& path : paths_) {
    if (std::remove(path.c_str()) != 0) result = -1;
  }
  paths_.clear();
  return result;
}

RunStop* run_stop(Console& con) { return con.run != nullptr ? &con.run->stop : nullptr; }

TempFiles* temp_files(Console& con) {
  RunStop* stop = run_stop(con);
  return stop != nullptr ? &stop->temps : nullptr;
}

StopSignalsHeld::StopSignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &set, &saved_);
}

StopSignalsHeld::~StopSignalsHeld() {
  ::sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

void watch_stop_signals(RunStop& stop) {
  watchedRun = &stop;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

void stop_run(Console& con, int exitCode) {
  if (RunStop* stop = run_stop(con)) {
    stop->temps.remove_all();
    if (stop->stop) stop->stop(con, exitCode);
  }
  end_run(con, exitCode);
}

}  // namespace kwb
