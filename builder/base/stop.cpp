#include "base/stop.h"

#include <signal.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/run_context.h"

namespace kwb {
namespace {

// The run whose temporary files a stop signal removes: the one process-wide value, because
// a signal reaches the process, not a run.
RunStop* watchedRun = nullptr;

// Held while the registry changes, while an output is made and registered, and through the
// commit; the thread that takes the stop signals holds it while it removes the files, so it
// never sees a registry half changed nor splits a commit. Recursive: a holder registers.
std::recursive_mutex& stop_guard() {
  static std::recursive_mutex guard;
  return guard;
}

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

void remove_watched_temps() {
  RunStop* run = watchedRun;
  if (run != nullptr) {
    for (const std::string& path : run->temps.paths()) ::unlink(path.c_str());
  }
}

// The handler of a process whose signal thread could not be made.
void on_stop_signal(int sig) {
  remove_watched_temps();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The thread that takes the stop signals, which every other thread blocks: it removes the
// registered temporary files and ends the process by that signal, holding the guard to the
// end so that no file is made after the removal.
void take_stop_signals() {
  const sigset_t set = stop_signals();
  for (;;) {
    int sig = 0;
    if (::sigwait(&set, &sig) != 0) continue;
    stop_guard().lock();
    remove_watched_temps();
    ::signal(sig, SIG_DFL);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);  // ends the process by the signal
  }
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

RunStop::~RunStop() {
  {
    StopSignalsHeld held;
    if (watchedRun == this) watchedRun = nullptr;
  }
  for (const int fd : locks) ::close(fd);
}

StopSignalsHeld::StopSignalsHeld() {
  const sigset_t set = stop_signals();
  ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
  stop_guard().lock();
}

StopSignalsHeld::~StopSignalsHeld() {
  stop_guard().unlock();
  ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

void watch_stop_signals(RunStop& stop) {
  watchedRun = &stop;
  // Blocked here, before any other thread is made, so that every thread inherits the mask
  // and only the signal thread takes them.
  const sigset_t set = stop_signals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  try {
    std::thread(take_stop_signals).detach();
    return;
  } catch (const std::system_error&) {
  }
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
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
