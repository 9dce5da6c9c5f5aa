/*
 * Pins down what users see of the diagnostics: the catalogue texts, the layout of a printed line,
 * and the point at which reporting stops. The reporting tests write to a CapturedConsole and
 * compare its text with literal strings, then check the count and the stop flag in
 * ScriptDiagnostics. Each of them starts from a fresh pair of these, since a stopped state would
 * swallow later reports.
 */
#include "script/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

#include "script/script_testing.h"

namespace kwb {
namespace {

using testing::CapturedConsole;

// The catalogue as users see it: every number with its exact text.
TEST(Diagnostics, CatalogueTexts) {
  // A second, handwritten copy of the catalogue, so that any edit to a text or number there fails
  // here. The spelling counts byte for byte; a deliberate change has to be made in both tables.
  struct Case {
    int number;
    const char* text;
  } cases[] = {
      {1, "String length error"},
      {2, "Out of memory space"},
      {3, "Illegal character"},
      {5, "Illegal token"},
      {6, "Illegal paramerter %s"},
      {7, "Illegal nesting of Include"},
      {8, "Cannot open file '%s'"},
      {9, "Expected CloseBracket"},
      {10, "Macro '%s' is not defined"},
      {16, "Disc is already defined"},
      {17, "LeadIn is already defined"},
      {18, "LeadOut is already defined"},
      {19, "CDDA Track is already defined"},
      {20, "CDDA Track cannot be defined in first track"},
      {21, "BeginTime and EndTime cannot be defined in a block"},
      {22, "BeginTime and EndTime cannot be defined in a block"},
      {23, "Filesource type error in a ISO-file"},
      {24, "Filesource type error in a CHANNEL"},
      {25, "Definition error of BeginTimeE and EndTimeE"},
      {26, "Definition error of '%s'"},
      {30, "LeadIn is not defined"},
      {31, "Illegal LeadOut tracktype"},
      {32, "Mpegmultiplex can be defined once in a block"},
      {33, "'%s' block is not defined"},
      {34, "BitRate is not defined"},
      {35, "Illegal track number"},
      {36, "Any track is not defined before LeadOut is start"},
      {37, "Filesource definition error in the CDDA track"},
      {38, "Illegal track type on DiscType 'CDROM'"},
      {39, "All 'FileNo's are not defined"},
      {40, "FileNo error"},
      {41, "Too many ISOFiles"},
      {42, "ISOFILE definition error"},
      {43, "Channel number is already defined"},
      {44, "Illegal track type in First track"},
      {64, "Illegal nesting of Block"},
      {66, "Expected '%s'"},
      {67, "Illegal definition in '%s' block"},
      {68, "Illegal nesting of Directory"},
      {69, "'%s' block is not closed"},
      {112, "Illegal command in CDDA track"},
      {113, "This command can be defined in CDDA track only"},
      {128, "Illegal MS-DOS filename '%s'"},
      {129, "Illegal ISO filename '%s'"},
      {130, "Illegal DIRECTORY name '%s'"},
      {131, "Illegal Disc type '%s'"},
      {132, "Illegal Track type '%s'"},
      {133, "Illegal Offset"},
      {134, "Illegal Stream type '%s'"},
      {135, "Illegal Volume type '%s'"},
      {136, "Illegal location of Primary Volume Descriptor"},
      {137, "Illegal Catalog number"},
      {138, "Illegal Switch '%s'"},
      {139, "Illegal Attribute '%s'"},
      {140, "Illegal Date or Time"},
      {141, "Illegal FileNo"},
      {142, "Illegal Source type '%s'"},
      {143, "Illegal Data type '%s'"},
      {144, "Illegal CodingInfomation"},
      {145, "Illegal character in Identifier '%s'"},
      {146, "Illegal Escape Sequence '%s'"},
      {147, "Illegal Unit size"},
      {148, "Illegal Channel count"},
      {149, "Illegal BeginTimeS"},
      {150, "Illegal ExtentTime"},
      {151, "Illegal Unit size"},
      {152, "Illegal Channel number"},
      {154, "Illegal SectorRate"},
      {155, "Illegal BitRate"},
      {156, "Illegal Logical Block size"},
      {157, "Disc is not defined"},
      {158, "This command can be used in MODE2 track only"},
      {159, "Illegal track type in LeadIn area"},
  };
  const auto all = script_diagnostic_messages();
  // Has to be an ASSERT: the loop below indexes `cases` by the catalogue's size and would run past
  // its end if the catalogue were longer.
  ASSERT_EQ(all.size(), std::size(cases));
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Comparing entry by entry fixes the order as well as the content.
    EXPECT_EQ(all[i].number, cases[i].number);
    EXPECT_STREQ(all[i].text, cases[i].text) << cases[i].number;
    // Goes through the lookup too, which would return the earlier entry if a number appeared twice
    // with different texts.
    EXPECT_STREQ(script_diagnostic_message(cases[i].number), cases[i].text);
  }
  // 4 lies in a gap between two entries and -1 below the first; both must give null rather than a
  // neighbouring message.
  EXPECT_EQ(script_diagnostic_message(4), nullptr);
  EXPECT_EQ(script_diagnostic_message(-1), nullptr);
}

TEST(Diagnostics, LineFormat) {
  CapturedConsole con;
  ScriptDiagnostics diag(con.console());
  // With -1 there is no line number, yet the space after the file name stays, hence "disc.scr :"
  // in the expected text.
  report_script_error(diag, {"disc.scr", -1}, kDiagDiscUndefined);
  report_script_error(diag, {"disc.scr", 0}, kDiagIllegalParameter, "2");
  report_script_error(diag, {"INC.SCR", 11}, kDiagMacroUndefined, "NAME");
  // Two edge cases at once: an empty file name leaves the line starting with a space, and an
  // argument is dropped when the text has no mark for it.
  report_script_error(diag, {"", 4}, kDiagIllegalToken, "ignored");
  EXPECT_EQ(con.text(),
            "disc.scr : Disc is not defined\n"
            "disc.scr (1): Illegal paramerter 2\n"
            "INC.SCR (12): Macro 'NAME' is not defined\n"
            " (5): Illegal token\n");
  // Four reports are far below the limit, and none of their numbers is one that stops the run by
  // itself.
  EXPECT_EQ(diag.count, 4);
  EXPECT_FALSE(diag.stopped);
}

TEST(Diagnostics, TheTwentyFirstStopsTheRun) {
  CapturedConsole con;
  ScriptDiagnostics diag(con.console());
  // Fills the allowance exactly: the count is now 20, which is not yet above the limit.
  for (int i = 0; i < 20; ++i) report_script_error(diag, {"s", i}, kDiagIllegalToken);
  EXPECT_FALSE(diag.stopped);
  report_script_error(diag, {"s", 20}, kDiagIllegalToken);
  EXPECT_TRUE(diag.stopped);
  report_script_error(diag, {"s", 21}, kDiagIllegalToken);  // nothing more is printed
  const std::string out = con.text();
  // 22 is the length of the expected line with its newline. A further line for index 21 would be
  // just as long but read "s (22)", so this comparison would catch it.
  EXPECT_EQ(out.substr(out.size() - 22), "s (21): Illegal token\n");
  // Still 21 after 22 calls: the refused report is not counted either.
  EXPECT_EQ(diag.count, 21);
}

TEST(Diagnostics, OutOfMemoryAndUnopenableFilesStopAtOnce) {
  // The console and state are created inside the loop because the first number leaves its state
  // stopped, and the second would then print and count nothing.
  for (const int number : {kDiagOutOfMemory, kDiagCannotOpen}) {
    CapturedConsole con;
    ScriptDiagnostics diag(con.console());
    // The argument shows up only for the cannot-open message; the out-of-memory text has no mark
    // and drops it.
    report_script_error(diag, {"s", 0}, number, "x");
    EXPECT_TRUE(diag.stopped) << number;
    EXPECT_EQ(diag.count, 1);
  }
}

}  // namespace
}  // namespace kwb
