/*
 * Prints a run's reports, headings, progress and sector events, and keeps the detail by which a
 * closing summary can name the first loss. A caller sets the shared detail text, then calls
 * report_run_error, which notes the detail in the run, counts a memory shortfall and prints the
 * line of the code. Other failures are counted by the caller after the report, and the loss names
 * rely on that order. A report does not clear the detail, so the next one repeats it unless it is
 * set anew or cleared. Counter throttling keeps its state in the Console and follows one counter
 * at a time.
 */
#include "base/console.h"

#include <chrono>
#include <cstdarg>
#include <cstdlib>

#include "base/run_context.h"

namespace kwb {
namespace {

constexpr const char kPrefix[] = "------:";

constexpr const char* kUsage[] = {
    "USAGE: ZADEROVU <file name> /i /c /d /f /a /e /n /l\n",
    "  file name: specify the file defined script file and RTI output file\n",
    "  /i : print ISO9660 information in process\n",
    "  /c : print channel No. of earch sectore \n",
    "  /d : print source DOS file information in process\n",
    "  /f : print file No. of earch sectore File Interleaved \n",
    "  /p : Not build CD-ROM disk image, for Direct DOS mode Emulation\n",
    "  /a : same as specified /i /c /f /d \n",
    "  /e : set ECC in CD-ROM disk image. (default)\n",
    "  /n : Not set ECC in CD-ROM disk image, for fast make \n",
    "  /s : Silence, Not print progress report of making\n",
};

struct ReportFormat {
  int code;
  const char* format;  // prefix in the first %s, detail text in the last
};

// Each format must take exactly two strings: it reaches fprintf as a variable, so the compiler
// cannot check an entry against the arguments.
constexpr ReportFormat kReports[] = {
    {kErrSomeFatal, "%s Some Fatal: %s\n"},
    {kErrInternal, "%s Internal Error (maybe BUG): %s\n"},
    {kErrMemory, "%s Less Memory for This Program: %s\n"},
    {kErrMoveLocation, "%s Move Location:%s\n"},
    {kErrChannelOverlap, "%s Relocation Channel Overlapped to Same Channel:%s\n"},
    {kErrNoBaseEndBegin, "%s Not Specifed Base End Time for BeginTime{E,F}[+] ):%s\n"},
    {kErrNoBaseEndEnd, "%s Not Specifed Base End Time for EndTime{E,F}[-] ):%s\n"},
    {kErrOverSpace, "%s Over specified File or Extent Space: %s"},
    {kErrOverlapped, "%s Overlapped Sector, check Unitsize and Gapsize: %s\n"},
    {kErrSameName, "%s Same Directory or File Name :%s\n"},
    {kErrHierarchyLimit, "%s over limit of directory hierarchy:%s\n"},
    {kErrRead2, "%s read error:%s\n"},
    {kErrRead, "%s read error:%s\n"},
    {kErrWrite, "%s write error:%s\n"},
    {kErrOpen, "%s open error:%s\n"},
};

}  // namespace

void set_detail(Console& con, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(con.detail, sizeof con.detail, format, args);
  va_end(args);
}

void clear_detail(Console& con) { con.detail[0] = '\0'; }

namespace {

// Keeps the detail of the report that was followed by the run's first counted failure.
void note_loss_names(Console& con, int code) {
  if (con.run == nullptr) return;
  LossNames& names = con.run->losses;
  // `last` still holds the previous report here, so a failure counted by now belongs to that one:
  // "a.dat" is reported and counted, then the report of "b.dat" moves "a.dat" into `first`.
  if (names.first[0] == '\0' && con.run->failures.any()) {
    std::snprintf(names.first, sizeof names.first, "%s", names.last);
  }
  std::snprintf(names.last, sizeof names.last, "%s", con.detail);
  // A memory report is itself a loss, counted right after this call, so its detail is kept at
  // once.
  if (code == kErrMemory && names.first[0] == '\0') {
    std::snprintf(names.first, sizeof names.first, "%s", con.detail);
  }
}

}  // namespace

const char* first_loss(const RunContext& run) {
  if (run.losses.first[0] != '\0' || !run.failures.any()) return run.losses.first;
  // A failure was counted but no report has come since to fill `first`, so the loss is still in
  // `last`.
  return run.losses.last;
}

void report_run_error(Console& con, int code) {
  // Must run before the count below: with the count already raised, an earlier report that lost
  // nothing would be kept as the first loss.
  note_loss_names(con, code);
  if (code == kErrMemory) count_failure(con, &FailureCounts::memoryShortfalls);
  std::fputc('\n', con.out);
  if (code == kErrUsage) {
    for (const char* line : kUsage) std::fputs(line, con.out);
    return;
  }
  for (const ReportFormat& r : kReports) {
    if (r.code == code) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      std::fprintf(con.out, r.format, kPrefix, con.detail);
#pragma GCC diagnostic pop
      return;
    }
  }
  // A code without a table entry prints its number instead: -2 with detail D gives "------:-2: D".
  std::fprintf(con.out, "%s%d: %s\n", kPrefix, code, con.detail);
}

void print_text(Console& con, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(con.out, format, args);
  va_end(args);
}

void print_warning(Console& con, const char* format, ...) {
  std::fflush(con.out);  // a terminal shows both streams in the order they were written
  va_list args;
  va_start(args, format);
  std::vfprintf(con.err, format, args);
  va_end(args);
}

void print_heading(Console& con, const char* text) {
  std::fputs(text, con.out);
  std::fputc('\n', con.out);
}

void print_progress_word(Console& con, const char* word) { std::fputs(word, con.out); }

void print_progress_mark(Console& con) { std::fputc('o', con.out); }

void print_progress_done(Console& con) { std::fputs(" Done\n", con.out); }

namespace {

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// True when a throttled counter is to be printed at `done` of `total`.
bool counter_due(Console& con, long done, long total) {
  // A count below the last printed one means that another counter with the same total has begun.
  if (total != con.counterTotal || done < con.counterPrinted || done <= 1 || done >= total) {
    con.counterTotal = total;  // a new counter, its first or its last count
    con.counterCalls = 0;
    return true;
  }
  // With a total of 5000 the step is 50: after 100 was printed, 149 is not yet due and 150 is.
  // Below a total of 100 the step is 0, so each count prints.
  if (done - con.counterPrinted >= total / 100) return true;
  // The clock is read once every 256 counts, which costs nothing beside a sector.
  if ((++con.counterCalls & 255) != 0) return false;
  return now_ms() - con.counterPrintedAt >= 1000;
}

}  // namespace

void print_counter(Console& con, const char* name, long done, long total) {
  if (con.silent) return;
  if (con.throttleCounters) {
    if (!counter_due(con, done, total)) return;
    con.counterPrinted = done;
    con.counterPrintedAt = now_ms();
  }
  std::fprintf(con.out, "\r%s:(%ld/%ld)", name, done, total);
}

void print_done(Console& con) {
  std::fputs(con.terminal ? "Done\x1b[K" : "Done", con.out);
}

void print_counter_done(Console& con) {
  if (con.silent) return;
  std::fputs("...Done\n", con.out);
}

void print_counter_blank_done(Console& con) {
  if (con.silent) return;
  print_done(con);
  std::fputs(kBlankLine, con.out);
}

void print_sector_event(Console& con, bool overCounter, long lsn, const char* format, ...) {
  if (overCounter) std::fputc('\r', con.out);
  // Six digits is the least width, not a limit: a longer number is printed whole.
  std::fprintf(con.out, "%06ld:", lsn);
  va_list args;
  va_start(args, format);
  std::vfprintf(con.out, format, args);
  va_end(args);
}

// std::exit does not unwind the stack, so destructors of the callers' local objects do not run;
// stop_run therefore removes the temporary files before it comes here.
void end_run(Console& con, int exitCode) {
  std::fflush(con.out);
  std::exit(exitCode);
}

}  // namespace kwb
