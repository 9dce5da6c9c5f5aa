#include "script/diagnostics.h"

#include <cstdio>

namespace kwb {
namespace {

// The message catalogue. The texts are the builder's own and are printed exactly as they
// stand here; users and tools match on them.
constexpr DiagnosticMessage kMessages[] = {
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
    {160, "Illegal SessionAddressing '%s'"},
    {161, "Illegal Schedule '%s'"},
    {162, "Cannot import folder '%s'"},
    {163, "Illegal MinLength"},
    {164, "Illegal value of '%s'"},
};

// Writes by length, so the view needs no terminating zero and may be a slice of a longer text. The
// bytes are never taken as a format string, so a percent sign in a file name or argument comes out
// as it is.
void put(Console& con, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), con.out);
}

}  // namespace

// The span refers to a table with static storage, so it and the texts stay valid for the whole
// run.
std::span<const DiagnosticMessage> script_diagnostic_messages() { return kMessages; }

// Searches by number because the numbers have gaps (3 is followed by 5, 10 by 16) and cannot serve
// as an index. The first match wins, so a number must stand in the table only once.
const char* script_diagnostic_message(int number) {
  for (const DiagnosticMessage& m : kMessages) {
    if (m.number == number) return m.text;
  }
  return nullptr;
}

// Example: file "INC.SCR", lineNumber 11, number 10 and argument "NAME" print "INC.SCR (12): Macro
// 'NAME' is not defined".
void report_script_error(ScriptDiagnostics& diag, const ScriptPosition& at, int number,
                         std::string_view argument) {
  // Leaves before anything is printed or counted, so the count keeps the value it had when the run
  // was stopped.
  if (diag.stopped) return;
  Console& con = diag.con;
  put(con, at.fileName);
  put(con, " ");
  // lineNumber counts the line ends already passed, so 0 means the first line and 1 is added for
  // display. With -1 the bracket is left out but the space before it is already written, giving
  // "disc.scr : ".
  if (at.lineNumber >= 0) print_text(con, "(%ld)", static_cast<long>(at.lineNumber) + 1);
  put(con, ": ");
  const char* text = script_diagnostic_message(number);
  // A string_view must not be built from a null pointer. A number without an entry therefore
  // prints an empty message, and is still counted below.
  const std::string_view message = text != nullptr ? text : "";
  // Only the first mark is replaced, which is enough as no catalogue text holds two. A text
  // without a mark drops the argument silently.
  const std::size_t mark = message.find("%s");
  if (mark == std::string_view::npos) {
    put(con, message);
  } else {
    put(con, message.substr(0, mark));
    put(con, argument);
    // Skips the two characters of "%s" itself.
    put(con, message.substr(mark + 2));
  }
  put(con, "\n");
  ++diag.count;
  // The count is raised before this test, so the 20th report gives 20 > 20 and the run goes on,
  // while the 21st stops it. The two numbers named here stop it even as the first report. The flag
  // is set after the line is out, so the stopping diagnostic itself is still seen.
  if (diag.count > kMaxScriptDiagnostics || number == kDiagOutOfMemory ||
      number == kDiagCannotOpen) {
    diag.stopped = true;
  }
}

}  // namespace kwb
