// Script diagnostics: the numbered messages of the script reader and parser, printed with the
// script's file name and line, counted, and turned into a stop state when the run must end.
//
// The library never ends the process itself: a diagnostic that ends the run (the 21st, out of
// memory, a script that cannot be opened) sets `stopped`; the reader then delivers no more
// tokens, the parser unwinds and returns no disc, and the program ends with exit code 1.
//
// Results: none; a report counts and, when the run must end, sets `stopped`.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/console.h"

namespace kwb {

// Diagnostics a run may print and go on; the next one ends it.
constexpr int kMaxScriptDiagnostics = 20;

// Diagnostic numbers (positive; run errors of the build are negative).
enum ScriptDiagnostic : int {
  kDiagStringLength = 1,
  kDiagOutOfMemory = 2,
  kDiagIllegalCharacter = 3,
  kDiagIllegalToken = 5,
  kDiagIllegalParameter = 6,
  kDiagIncludeNesting = 7,
  kDiagCannotOpen = 8,
  kDiagExpectedCloseBracket = 9,
  kDiagMacroUndefined = 10,
  kDiagDiscDefined = 16,
  kDiagLeadInDefined = 17,
  kDiagLeadOutDefined = 18,
  kDiagCddaTrackDefined = 19,
  kDiagCddaFirstTrack = 20,
  kDiagBeginWithEnd = 21,
  kDiagEndWithBegin = 22,
  kDiagFileSourceType = 23,
  kDiagChannelSourceType = 24,
  kDiagTimeEOutsideInterleave = 25,
  kDiagOutsideChannel = 26,
  kDiagLeadInUndefined = 30,
  kDiagLeadOutType = 31,
  kDiagMultiplexTwice = 32,
  kDiagBlockUndefined = 33,
  kDiagBitRateUndefined = 34,
  kDiagTrackNumber = 35,
  kDiagNoTrackBeforeLeadOut = 36,
  kDiagCddaSourceKind = 37,
  kDiagTrackTypeOnCdrom = 38,
  kDiagFileNoMissing = 39,
  kDiagFileNoTwice = 40,
  kDiagTooManyFiles = 41,
  kDiagInterleaveFileTwice = 42,
  kDiagChannelTwice = 43,
  kDiagFirstTrackType = 44,
  kDiagBlockNesting = 64,
  kDiagExpected = 66,
  kDiagIllegalDefinition = 67,
  kDiagDirectoryNesting = 68,
  kDiagBlockNotClosed = 69,
  kDiagNotInCdda = 112,
  kDiagCddaOnly = 113,
  kDiagDosName = 128,
  kDiagIsoName = 129,
  kDiagDirectoryName = 130,
  kDiagDiscType = 131,
  kDiagTrackType = 132,
  kDiagOffset = 133,
  kDiagStreamType = 134,
  kDiagVolumeType = 135,
  kDiagDescriptorLocation = 136,
  kDiagCatalogNumber = 137,
  kDiagSwitch = 138,
  kDiagAttribute = 139,
  kDiagDate = 140,
  kDiagFileNo = 141,
  kDiagSourceType = 142,
  kDiagDataType = 143,
  kDiagCodingInformation = 144,
  kDiagIdentifier = 145,
  kDiagEscapeSequence = 146,
  kDiagUnitSize = 147,
  kDiagChannelCount = 148,
  kDiagBeginTimeS = 149,
  kDiagExtentTime = 150,
  kDiagInterleaveUnitSize = 151,
  kDiagChannelNumber = 152,
  kDiagSectorRate = 154,
  kDiagBitRate = 155,
  kDiagLogicalBlockSize = 156,
  kDiagDiscUndefined = 157,
  kDiagMode2Only = 158,
  kDiagLeadInType = 159,
  kDiagSessionAddressing = 160,
  kDiagSchedule = 161,
  kDiagImportFolder = 162,
  kDiagMinLength = 163,
  kDiagValueRange = 164,
};

// One entry of the message catalogue; "%s" marks where the argument goes.
struct DiagnosticMessage {
  int number;
  const char* text;
};

// The whole catalogue, in ascending order of number.
std::span<const DiagnosticMessage> script_diagnostic_messages();

// The message of `number`, or nullptr when there is none.
const char* script_diagnostic_message(int number);

// Where a diagnostic points: the script file being read and the number of line ends passed
// in it (-1 before the first script is opened: no line number is printed then).
struct ScriptPosition {
  std::string_view fileName;
  std::int32_t lineNumber = -1;
};

// Counting state of one parse.
struct ScriptDiagnostics {
  explicit ScriptDiagnostics(Console& console) : con(console) {}
  Console& con;
  int count = 0;         // diagnostics printed so far; any count above 0 fails the parse
  bool stopped = false;  // the run has to end: nothing more is read, checked or printed
};

// Prints "<file> (<line>): <message>" (no "(<line>)" before the first script is opened),
// with `argument` in place of the message's "%s", counts it, and sets the stop state on the
// 21st diagnostic and on diagnostics 2 and 8. Prints nothing once stopped.
void report_script_error(ScriptDiagnostics& diag, const ScriptPosition& at, int number,
                         std::string_view argument = {});

}  // namespace kwb
