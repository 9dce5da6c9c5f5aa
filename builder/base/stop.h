// The one fatal path of the builder: a run that cannot go on (a short write, a lost output,
// exhausted memory for the REL table) ends through stop_run, which first removes the run's
// temporary files and then ends the process with the exit code, or hands the stop to the
// routine a test has put in its place.
//
// Temporary files are the "kwb..." work files that only live while a file is written (the
// channel interleave configuration, the file interleave pattern, MPEG time stamp files).
// Their writers register them when they create them and remove them when done; whatever is
// still registered when the run stops is removed then. Side files that the run leaves on
// purpose (subcode files, `File` copies) are never registered.
//
// Results: remove and remove_all return 0, or -1 when a file could not be deleted (it is
// forgotten all the same); stop_run does not return.
#pragma once

#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "base/console.h"

namespace kwb {

// The temporary files of one run, by the names they were created under.
class TempFiles {
 public:
  // Registers `path` (once; a second add of the same name does nothing).
  void add(const std::string& path);
  // Deletes `path` and forgets it.
  int remove(const std::string& path);
  // Forgets `path` without deleting it.
  void forget(const std::string& path);
  // Deletes every registered file, in the order of registration, and forgets them.
  int remove_all();
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  std::vector<std::string> paths_;
};

class FileSystem;

// An output of the run that is being written under a temporary name in its own directory, or
// as a file without a name there: put in place as `finalPath` when the build succeeds, removed
// (as a temporary file) otherwise.
struct PendingOutput {
  std::string tempPath;
  std::string finalPath;
  // The stream it was created with, to name the output of a failed write (compared, never
  // used: it may be closed already).
  const void* stream = nullptr;
  bool inPlace = false;  // a device written as it is: never renamed nor removed
  // A host file under the name `tempPath`, registered with the run's temporary files while
  // it is pending (an in-memory output has no such name).
  bool registered = false;
  // A descriptor that holds a host file made without a name (tempPath is then
  // /proc/self/fd/<fd>), so that a build that is killed leaves nothing behind; -1 for a file
  // with a name. Closed when the output is committed or discarded.
  int fd = -1;
};

// What a run does when it must stop: part of the run (base/run_context.h), reached through
// run_stop.
struct RunStop {
  RunStop() = default;
  RunStop(const RunStop&) = delete;
  RunStop& operator=(const RunStop&) = delete;
  ~RunStop();  // releases the locks

  TempFiles temps;
  // The outputs not yet in place, in the order of creation (host/run_output.h).
  std::vector<PendingOutput> outputs;
  // True: the output directories are locked against other builds (host/run_output.h), as
  // the program's run does; a run of a test or fuzz target locks nothing.
  bool lockOutputs = false;
  // Open descriptors of the output directories the run holds locked: released when the run
  // goes.
  std::vector<int> locks;
  // The file system (host/file_system.h) that the run's outputs are made in and its side
  // inputs read from; none: the host's files. Only the layers above use it.
  FileSystem* files = nullptr;
  // Ends the run once the temporary files are gone. Empty: end_run (flush the console, exit
  // with the code). A test may put a routine here that leaves by an exception of its own; a
  // routine that returns is followed by end_run.
  std::function<void(Console& con, int exitCode)> stop;
};

// The stop state of the run that `con` belongs to, or none for a console of no run (unit tests).
RunStop* run_stop(Console& con);

// The run's temporary file registry, or none when the console belongs to no run (unit tests).
TempFiles* temp_files(Console& con);

// Holds SIGINT and SIGTERM back while it lives (they take effect when it goes), in whatever
// thread it is made: for making a temporary file and registering it as one step, so that an
// interrupt never comes between, and for the commit of the outputs, which a stop signal
// cannot split. It takes a lock that the watching thread takes too (see watch_stop_signals).
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t saved_;  // the signal mask before
};

// Removes the registered temporary files of `stop` when the process receives SIGINT or
// SIGTERM, then ends it by that signal. Called before any other thread is made: it blocks the
// two signals in the calling thread, which every thread made later inherits, and takes them
// in a thread of its own, which waits for any StopSignalsHeld of any thread to go before it
// removes the files. One run per process may be watched.
void watch_stop_signals(RunStop& stop);

// Stops the run with `exitCode`: removes the registered temporary files, then ends it.
[[noreturn]] void stop_run(Console& con, int exitCode);

}  // namespace kwb
