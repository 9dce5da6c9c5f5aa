/*
 * Checks the console's output byte for byte, and the failure counts that reports leave in a run.
 * Most tests print through a Capture, a console of no run writing to a memory stream, and compare
 * the collected text. The counting test uses a whole RunContext instead, because counts exist only
 * where the console has a run.
 */
#include "base/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/run_context.h"
#include "testing/testutil.h"

namespace kwb {
namespace {

// Captures what a Console prints.
struct Capture {
  // Only `out` is redirected. The other defaults matter to the expected texts: without throttling
  // each counter call prints, and without a terminal "Done" carries no control sequence.
  Capture() { con.out = stream.get(); }
  std::string text() { return stream.text(); }
  testutil::MemoryStream stream;
  Console con;
};

struct ReportCase {
  int code;
  const char* expected;
};

// -2 and -7 stand for codes without a report line of their own, which print the number after the
// prefix.
TEST(ReportRunError, EveryCodeHasItsLine) {
  const ReportCase cases[] = {
      {-99, "\n------: Some Fatal: D\n"},
      {-98, "\n------: Internal Error (maybe BUG): D\n"},
      {-90, "\n------: Less Memory for This Program: D\n"},
      {-65, "\n------: Move Location:D\n"},
      {-64, "\n------: Relocation Channel Overlapped to Same Channel:D\n"},
      {-63, "\n------: Not Specifed Base End Time for BeginTime{E,F}[+] ):D\n"},
      {-62, "\n------: Not Specifed Base End Time for EndTime{E,F}[-] ):D\n"},
      {-61, "\n------: Over specified File or Extent Space: D"},
      {-60, "\n------: Overlapped Sector, check Unitsize and Gapsize: D\n"},
      {-51, "\n------: Same Directory or File Name :D\n"},
      {-50, "\n------: over limit of directory hierarchy:D\n"},
      {-33, "\n------: read error:D\n"},
      {-32, "\n------: read error:D\n"},
      {-31, "\n------: write error:D\n"},
      {-30, "\n------: open error:D\n"},
      {-2, "\n------:-2: D\n"},
      {-7, "\n------:-7: D\n"},
  };
  for (const ReportCase& c : cases) {
    // A fresh capture for each case, so that the text holds this report alone.
    Capture cap;
    set_detail(cap.con, "%s", "D");
    report_run_error(cap.con, c.code);
    EXPECT_EQ(cap.text(), c.expected) << "code " << c.code;
  }
}

// Memory reports count in the failures of the console's run, and only there; a console of no
// run prints the same line and counts nothing.
TEST(ReportRunError, MemoryReportsCountInTheRunsFailures) {
  RunContext run;
  testutil::MemoryStream stream;
  run.con.out = stream.get();
  report_run_error(run.con, kErrMemory);
  report_run_error(run.con, kErrOpen);
  report_run_error(run.con, kErrMemory);
  // The open error between the two memory reports is not counted: report_run_error leaves such
  // failures to its caller, which is why the other counts stay 0 until count_failure is called.
  EXPECT_EQ(run.failures.memoryShortfalls, 2);
  EXPECT_EQ(run.failures.lostInputs + run.failures.lostItems + run.failures.lostOutputs, 0);
  count_failure(run.con, &FailureCounts::lostInputs);
  EXPECT_EQ(run.failures.lostInputs, 1);

  // No detail was set, so the line ends right behind the colon and space.
  Capture bare;
  report_run_error(bare.con, kErrMemory);
  count_failure(bare.con, &FailureCounts::lostItems);  // nothing to count in
  EXPECT_EQ(bare.text(), "\n------: Less Memory for This Program: \n");
}

TEST(ReportRunError, UsageIsPrintedInsteadOfALine) {
  Capture cap;
  report_run_error(cap.con, kErrUsage);
  const std::string text = cap.text();
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the text begins with this line.
  EXPECT_EQ(text.rfind("\nUSAGE: ZADEROVU <file name> /i /c /d /f /a /e /n /l\n", 0), 0u);
  EXPECT_EQ(text.find("------"), std::string::npos);
}

TEST(SetDetail, LongTextIsCutAtTheField) {
  Capture cap;
  const std::string longName(1000, 'x');
  set_detail(cap.con, "file = %s", longName.c_str());
  // The field keeps "file = " (7 characters) and 248 of the 1000 x, 255 in all, with the
  // terminator in the last byte.
  EXPECT_EQ(std::string(cap.con.detail).size(), static_cast<std::size_t>(kDetailCapacity));
  EXPECT_EQ(std::string(cap.con.detail).rfind("file = xxx", 0), 0u);
}

TEST(ConsoleShapes, MarksCountersAndEvents) {
  Capture cap;
  print_heading(cap.con, "Session Start");
  print_progress_word(cap.con, "Locating ");
  print_progress_mark(cap.con);
  print_progress_mark(cap.con);
  print_progress_done(cap.con);
  print_counter(cap.con, "CDDA", 3, 10);
  print_counter_done(cap.con);
  print_sector_event(cap.con, false, 16, "write %s\n", "PVD");
  // Seven digits show that the number is padded to six but never cut, and the carriage return
  // comes before it.
  print_sector_event(cap.con, true, 1234567, "x\n");
  print_counter(cap.con, "F", 1, 2);
  // This closing writes no line end, so the expected text stops at the 32 spaces.
  print_counter_blank_done(cap.con);
  EXPECT_EQ(cap.text(), std::string("Session Start\nLocating oo Done\n\rCDDA:(3/10)...Done\n"
                                    "000016:write PVD\n\r1234567:x\n\rF:(1/2)Done") +
                            kBlankLine);
  EXPECT_EQ(std::string(kBlankLine).size(), 32u);
}

TEST(ConsoleShapes, SilentDropsOnlyCounters) {
  Capture cap;
  cap.con.silent = true;
  print_counter(cap.con, "CDDA", 3, 10);
  print_counter_done(cap.con);
  print_counter_blank_done(cap.con);
  // Words and marks do not look at `silent`, so their line is all that remains of the output.
  print_progress_word(cap.con, "Making ");
  print_progress_mark(cap.con);
  print_progress_done(cap.con);
  EXPECT_EQ(cap.text(), "Making o Done\n");
}

}  // namespace
}  // namespace kwb
