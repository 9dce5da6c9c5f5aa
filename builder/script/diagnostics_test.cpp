/*
 * Checks the script diagnostics from two sides: the message catalogue against the table in the
 * script manual, and error reporting as a captured console shows it. The manual is read at run
 * time, so a message's number, text and position must change in both places together. Each
 * reporting case starts with its own console and counter, because the count and the stopped flag
 * build up from call to call.
 */
#include "script/diagnostics.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "script/script_testing.h"
#include "testing/testutil.h"

namespace kwb {
namespace {

using testing::CapturedConsole;

struct ManualEntry {
  int number;
  std::string text;  // the message, its placeholders as %s
};

// The rows of the diagnostics table of the script manual ("| No. | Message | Cause |"), in
// their order. A placeholder of the manual is a word in asterisks ('*name*', *n*): %s here.
std::vector<ManualEntry> manual_diagnostics() {
  const std::string doc = testutil::read_file(KWB_DOCS_DIR "/script-language.md");
  std::vector<ManualEntry> entries;
  const std::size_t start = doc.find("\n## 8. Diagnostics\n");
  if (start == std::string::npos) return entries;
  // Starts one past the heading's own newline, or it would find this heading again. When no
  // section follows, end is npos and substr takes the rest.
  const std::size_t end = doc.find("\n## ", start + 1);
  std::istringstream section(doc.substr(start, end - start));
  std::string line;
  while (std::getline(section, line)) {
    if (line.size() < 2 || line[0] != '|' || line[1] != ' ') continue;
    const std::size_t bar1 = line.find(" | ");
    // With bar1 at npos, bar1 + 3 wraps round to 2; the check below drops the line whatever this
    // finds.
    const std::size_t bar2 = line.find(" | ", bar1 + 3);
    if (bar1 == std::string::npos || bar2 == std::string::npos) continue;
    const std::string number = line.substr(2, bar1 - 2);
    // Drops the header row, whose first cell is "No.".
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string text;
    const std::string message = line.substr(bar1 + 3, bar2 - bar1 - 3);
    for (std::size_t at = 0; at < message.size(); ++at) {
      // In "'*name*'" the first asterisk finds its partner, %s is added and the index jumps to the
      // closing one, which the loop then steps past. An asterisk without a partner is kept.
      const std::size_t close = message[at] == '*' ? message.find('*', at + 1) : std::string::npos;
      if (close != std::string::npos) {
        text += "%s";
        at = close;
      } else {
        text += message[at];
      }
    }
    entries.push_back({std::stoi(number), text});
  }
  return entries;
}

// The catalogue is the one the script manual lists: every number with its exact text, in
// the same order, and no number that the manual does not know.
TEST(Diagnostics, CatalogueIsTheManualsTable) {
  const std::vector<ManualEntry> manual = manual_diagnostics();
  ASSERT_GT(manual.size(), 50u) << "no diagnostics table in docs/script-language.md";
  const auto all = script_diagnostic_messages();
  // Outlives the first loop, so that the longer list's surplus entries are each reported by one of
  // the two loops after it.
  std::size_t i = 0;
  for (; i < all.size() && i < manual.size(); ++i) {
    EXPECT_EQ(all[i].number, manual[i].number) << "entry " << i;
    EXPECT_EQ(all[i].text, manual[i].text) << all[i].number;
    const char* found = script_diagnostic_message(manual[i].number);
    ASSERT_NE(found, nullptr) << manual[i].number;
    EXPECT_EQ(found, manual[i].text) << manual[i].number;
  }
  for (; i < all.size(); ++i) ADD_FAILURE() << all[i].number << " is not in the manual";
  for (; i < manual.size(); ++i) ADD_FAILURE() << manual[i].number << " is not in the catalogue";
  EXPECT_EQ(script_diagnostic_message(4), nullptr);
  EXPECT_EQ(script_diagnostic_message(-1), nullptr);
}

TEST(Diagnostics, LineFormat) {
  CapturedConsole con;
  ScriptDiagnostics diag(con.console());
  // Lines are passed counting from 0 and printed from 1; -1 leaves the number out.
  report_script_error(diag, {"disc.scr", -1}, kDiagDiscUndefined);
  report_script_error(diag, {"disc.scr", 0}, kDiagIllegalParameter, "2");
  report_script_error(diag, {"INC.SCR", 11}, kDiagMacroUndefined, "NAME");
  // The message has no placeholder, so the argument is dropped.
  report_script_error(diag, {"", 4}, kDiagIllegalToken, "ignored");
  EXPECT_EQ(con.text(),
            "disc.scr : Disc is not defined\n"
            "disc.scr (1): Illegal paramerter 2\n"
            "INC.SCR (12): Macro 'NAME' is not defined\n"
            " (5): Illegal token\n");
  EXPECT_EQ(diag.count, 4);
  EXPECT_FALSE(diag.stopped);
}

TEST(Diagnostics, TheTwentyFirstStopsTheRun) {
  CapturedConsole con;
  ScriptDiagnostics diag(con.console());
  for (int i = 0; i < 20; ++i) report_script_error(diag, {"s", i}, kDiagIllegalToken);
  EXPECT_FALSE(diag.stopped);
  report_script_error(diag, {"s", 20}, kDiagIllegalToken);
  EXPECT_TRUE(diag.stopped);
  report_script_error(diag, {"s", 21}, kDiagIllegalToken);  // nothing more is printed
  const std::string out = con.text();
  // The expected line is 22 characters with its newline; had the last call printed, the output
  // would end in "s (22)" instead.
  EXPECT_EQ(out.substr(out.size() - 22), "s (21): Illegal token\n");
  EXPECT_EQ(diag.count, 21);
}

TEST(Diagnostics, OutOfMemoryAndUnopenableFilesStopAtOnce) {
  for (const int number : {kDiagOutOfMemory, kDiagCannotOpen}) {
    CapturedConsole con;
    ScriptDiagnostics diag(con.console());
    report_script_error(diag, {"s", 0}, number, "x");
    EXPECT_TRUE(diag.stopped) << number;
    EXPECT_EQ(diag.count, 1);
  }
}

}  // namespace
}  // namespace kwb
