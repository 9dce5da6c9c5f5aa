// The outputs of a run: every file the builder writes (disc image, session images, volume
// structure files, RTI file, `File` copies, subcode files, MPEG outputs and stamp files, the
// disc map page, the interchange files) is created here.
//
// Before anything is written, check_run_files compares every output the run will make with
// every input it reads and with every other output, as host files (device and inode of a file
// that exists, the absolute resolved name of one that does not), so that no output replaces
// an input or another output.
//
// While the run writes, each output lives under a temporary name in its own directory,
// registered with the run's temporary files (base/stop.h): a run that stops, fails or is
// interrupted leaves the files that were there before as they were. commit_run_outputs renames
// them into place when the build has succeeded; that costs one rename per output, so replacing
// an earlier output costs no more than writing a new one. The outputs are made, opened again,
// put in place and discarded through the run's file system (RunStop::files, the host's files
// when it names none; host/file_system.h), which tests and fuzz targets hold in memory. A
// console without a run (Console::run empty) creates outputs in place, as unit tests expect.
//
// Two builds never write into one directory at the same time: check_run_files takes an
// exclusive lock (flock) on the directory of every output of a run before it compares the
// files, and the run holds it until it ends, past the commit. A build that finds a directory
// locked says so on a line of its own ("waiting for the build that writes into <dir>") and
// waits for that build to end; directories are locked in one order (device and inode), so
// two builds waiting for each other cannot stall. Only a run that asks for it
// (RunStop::lockOutputs, the program's run) locks.
//
// Results: 0 for success, -1 for failure (reported where the function says so).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/console.h"
#include "host/file_system.h"
#include "host/hostfs.h"

namespace kwb {

// A file the run names, with what it is for the reports ("source", "disc image file", ...).
struct RunFile {
  std::string dosName;
  std::string role;
  bool output = false;
  // An output that several statements may name for the same purpose, each replacing the last
  // (the volume structure file of every session): repeats of it with the same role are allowed.
  bool replaceable = false;
};

// The files of a run in their order, handed one by one to a visitor: a walk may be made
// more than once, and gives the same files each time. A run of hundreds of thousands of
// sources is checked this way without a list of them in memory.
using RunFileVisitor = std::function<void(const RunFile&)>;
using RunFileWalk = std::function<void(const RunFileVisitor&)>;

// Compares the outputs among the files of `walk` with every input and every other output.
// Returns 0, or reports the first output that stands for the same host file as another one
// (open error with the detail "<role> = <name> is the same file as <role> = <name>") and
// returns -1. First means: of the clashing pairs, the one whose later file comes first, and of
// those the one whose earlier file comes first. Inputs that do not exist, outputs whose
// directory does not exist, and devices or pipes cannot clash. Only the outputs are kept in
// memory; the walk is made twice. An output that is a pipe or socket is refused first (open
// error "<role> = <name> is a pipe or socket, not a file"). The output directories are
// locked first, as said above.
int check_run_files(Console& con, const RunFileWalk& walk);
// The same over a list.
int check_run_files(Console& con, const std::vector<RunFile>& files);

// Creates the output `dosName` (the final component lower-cased, like create_output) under a
// temporary name beside it, with a stream buffer of `bufferSize` bytes. An output of the same
// name created earlier in the run is dropped (the new one replaces it). Empty when it cannot
// be created; errno tells why. An output that exists as a device or pipe (the null device) is
// opened and written in place.
OutputFile create_run_output(Console& con, const std::string& dosName,
                             std::size_t bufferSize = kOutputBufferSize);

// The path at which the output `dosName` can be opened again while it is written, or, when it
// is no pending output, the existing file `dosName`'s host path. Returns 0 or -1.
int run_output_path(Console& con, const std::string& dosName, std::string& hostPath);

// Opens the output `dosName` (pending, else the existing file) again for reading and writing.
// Empty when it cannot.
OutputFile reopen_run_output(Console& con, const std::string& dosName);

// Opens the output `dosName` (pending, else the existing file) again for reading, through the
// input side of the run's file system. None when it cannot.
std::unique_ptr<InputFile> read_run_output(Console& con, const std::string& dosName);

// Gives the output `dosName` the second name `linkName` (a hard link), itself an output of
// the run that appears when the build succeeds. Returns 0 or -1 (errno).
int link_run_output(Console& con, const std::string& dosName, const std::string& linkName);

// Gives up the pending output `dosName`: its temporary file is removed and it is not put in
// place, so that the file of that name stays as it was. Without a run, or for an output that
// is not pending, nothing happens.
void drop_run_output(Console& con, const std::string& dosName);

// Renames every pending output into place. Returns 0, or -1 after reporting each output that
// could not be put in place (write error with the output's name and the cause); the others
// are in place.
int commit_run_outputs(Console& con);

// Removes every pending output's temporary file; the files of those names stay as they were.
void discard_run_outputs(Console& con);

// The same for the one pending output `dosName` (a file the build gives up, such as the
// output of a failed multiplex): it is not put in place by the commit. Returns 0, or -1 when
// `dosName` is no pending output.
int discard_run_output(Console& con, const std::string& dosName);

// Reports a failed write of the output `name`, write error "file = <name>: <cause>" with the
// cause of errno, and stops the run with exit code 1.
[[noreturn]] void stop_on_write_failure(Console& con, const std::string& name);

// The same for the output whose stream is `out` (named by the run's outputs, else unnamed).
[[noreturn]] void stop_on_stream_failure(Console& con, std::FILE* out);

// Prints the cause of the last failed system call (errno) for the output `name` on a line of
// its own, "<name>: <cause>", after a write or open report.
void report_output_cause(Console& con, const std::string& name, int error);

}  // namespace kwb
