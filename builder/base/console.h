// The builder's console: run error reports and the output shapes that every writing phase
// shares. All builder console text goes through here, to one injected stream.
//
// Results: none; every function prints and returns (end_run, which ends the process, aside).
#pragma once

#include <cstdint>
#include <cstdio>

#if defined(__GNUC__)
#define KWB_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KWB_PRINTF(fmt, args)
#endif

namespace kwb {

// Longest detail text, in characters (the field holds one more byte for the terminator).
constexpr int kDetailCapacity = 255;

// Text printed behind "Done" to blank the rest of a progress line: 32 spaces.
inline constexpr char kBlankLine[] = "                                ";

// Run error codes (negative). Their report lines are in console.cpp.
enum RunError : int {
  kErrSomeFatal = -99,
  kErrInternal = -98,
  kErrMemory = -90,
  kErrMoveLocation = -65,
  kErrChannelOverlap = -64,
  kErrNoBaseEndBegin = -63,
  kErrNoBaseEndEnd = -62,
  kErrOverSpace = -61,
  kErrOverlapped = -60,
  kErrSameName = -51,
  kErrHierarchyLimit = -50,
  kErrRead2 = -33,
  kErrRead = -32,
  kErrWrite = -31,
  kErrOpen = -30,
  kErrUnsupported = -70,  // content this build cannot write yet (general report format)
  kErrAudioFormat = -71,  // a WAV source that holds no CD-DA audio (general report format)
  kErrProjectKey = -2,
  kErrUsage = -1,
};

struct RunContext;

// Console state of one run.
struct Console {
  std::FILE* out = stdout;
  // Warnings and the closing summary of a failed build, which must be seen apart from the
  // log on standard output.
  std::FILE* err = stderr;
  // `/s`: progress counters are not printed (headings and marks always are).
  bool silent = false;
  // `out` is a terminal: "Done" over a progress line also clears the rest of the line.
  bool terminal = false;
  // `out` is a log (no terminal): a progress counter is printed again only when it has gone
  // on by 1% of its total or a second has passed (its last count always is), so that the log
  // of a large file stays small. Set by main; a console of no run prints every count.
  bool throttleCounters = false;
  // State of the counter being throttled: its total, the count and time of the last print.
  long counterTotal = -1;
  long counterPrinted = 0;
  long counterCalls = 0;
  std::int64_t counterPrintedAt = 0;
  // The shared detail text of the next run error report; at most kDetailCapacity characters.
  char detail[kDetailCapacity + 1] = {};
  // The run this console belongs to (base/run_context.h): how it stops, its outputs and its
  // failure counts. None: a console of no run (unit tests).
  RunContext* run = nullptr;
};

// Formats the detail text; anything beyond kDetailCapacity characters is cut.
void set_detail(Console& con, const char* format, ...) KWB_PRINTF(2, 3);
void clear_detail(Console& con);

// Prints a line end, then the report line of `code` with the prefix "------:" and the detail
// text (code -1: the usage text instead). A -90 report is counted in the run's failure counts
// (FailureCounts::memoryShortfalls).
// Returns; what follows is the caller's decision.
void report_run_error(Console& con, int code);

// Plain text with no shape of its own (file name lines, headings): printf-style.
void print_text(Console& con, const char* format, ...) KWB_PRINTF(2, 3);

// A line on the error stream (`err`) only: printf-style, the caller gives the line end.
void print_warning(Console& con, const char* format, ...) KWB_PRINTF(2, 3);

// Phase heading: `text` and a line end.
void print_heading(Console& con, const char* text);

// Progress marks: a word such as "Locating ", one "o" per step, closed by " Done\n".
void print_progress_word(Console& con, const char* word);
void print_progress_mark(Console& con);
void print_progress_done(Console& con);

// Progress counter "\r<name>:(<done>/<total>)", rewritten in place; nothing when silent.
void print_counter(Console& con, const char* name, long done, long total);
// "Done" over a progress line: on a terminal followed by the control sequence that clears the
// rest of the line (so that no letters of a longer text stay behind it), else as it is.
void print_done(Console& con);

// Closes a counter line with "...Done\n"; nothing when silent.
void print_counter_done(Console& con);
// Closes a counter line with "Done" and the blank line; nothing when silent.
void print_counter_blank_done(Console& con);

// Sector event line: the LSN as six digits, a colon, then the formatted event (which carries
// its own line end). With `overCounter` a carriage return first puts it over a counter.
void print_sector_event(Console& con, bool overCounter, long lsn, const char* format, ...)
    KWB_PRINTF(4, 5);

// Flushes the console and ends the process with `exitCode` (open streams are closed by the
// normal exit). Library code stops a run through stop_run (base/stop.h), which ends here.
[[noreturn]] void end_run(Console& con, int exitCode);

}  // namespace kwb
