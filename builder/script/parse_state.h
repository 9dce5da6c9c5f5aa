// The state of one parse, shared by the block rules, the statement handlers and the driver.
//
// Results: the block rules return true when the statement may go on; the handlers report
// through the script diagnostics and return nothing.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <variant>
#include <vector>

#include "script/diagnostics.h"
#include "script/disc.h"
#include "script/grammar.h"
#include "script/reader.h"
#include "script/values.h"

namespace kwb {

// Blocks open at once, and `Directory` blocks nested in one another.
constexpr int kMaxOpenBlocks = 63;
constexpr int kMaxDirectoryDepth = 9;

// The record of an open block (none for `LeadIn` and `LeadOut`, and none once a diagnostic
// has been printed: from then on nothing is built).
using BlockRecord =
    std::variant<std::monostate, Disc*, Session*, Track*, CddaTrack*, Volume*, VolumeDescriptor*,
                 Directory*, Extent*, FileInterleave*, File*, FileSource*, MpegMultiplex*,
                 MpegStream*, Channel*>;

// Bits of `OpenBlock::timesGiven`.
constexpr std::uint8_t kGivenBeginS = 1, kGivenEndS = 2, kGivenBeginE = 4, kGivenEndE = 8;
constexpr std::uint8_t kGivenBeginF = 1, kGivenEndF = 2;

struct OpenBlock {
  BlockKind kind = kBlockNone;
  bool inCdda = false;  // the block is (or lies inside) a CD-DA track
  BlockRecord record;
  // What value checks need to know of the block, kept whether or not records are built.
  std::uint8_t streamType = 0;  // `MpegStream`: its stream type (0 when not valid)
  std::uint8_t timesGiven = 0;  // `File`: S and E times given; `FileSource`: F times given
};

struct ParseState {
  ParseState(Console& con, FileSystem& files) : diag(con), reader(diag, files) {}
  ParseState(const ParseState&) = delete;
  ParseState& operator=(const ParseState&) = delete;

  ScriptDiagnostics diag;
  Reader reader;
  std::vector<OpenBlock> blocks;  // innermost last
  std::unique_ptr<Disc> disc;
  int trackCount = 0;        // `Track` blocks of the whole disc (at most 255)
  int directoryDepth = 0;    // open `Directory` blocks
  std::uint16_t fileSerial = 1;  // the serial of the next `File`
  std::uint32_t fileOrdinal = 0;  // the ordinal of the next `File`
  TrackType currentTrackType = kTrackNone;  // of the last `LeadIn` or `Track`
  std::time_t clockSecond = -1;
  DateTime clockDate;
  std::uint8_t epochState = 0;
  bool importNoted = false;  // `Import` has printed a line (the first begins a line of its own)  // SOURCE_DATE_EPOCH: 0 not read yet, 1 set (clockDate), 2 unset

  // Records are built only while no diagnostic has been printed.
  bool building() const { return diag.count == 0 && !diag.stopped; }
  OpenBlock* innermost() { return blocks.empty() ? nullptr : &blocks.back(); }
  // The block around the innermost one, or nullptr.
  OpenBlock* enclosing() { return blocks.size() < 2 ? nullptr : &blocks[blocks.size() - 2]; }
  void report(int number, std::string_view argument = {}) {
    reader_report(reader, number, argument);
  }
};

// The default date of a new record: the time of SOURCE_DATE_EPOCH in UTC when it is set
// (read once), else the local time now (read once per second).
DateTime record_date(ParseState& ps);

// The record of type T of `block`, or nullptr.
template <typename T>
T* record_of(const OpenBlock* block) {
  if (block == nullptr) return nullptr;
  T* const* p = std::get_if<T*>(&block->record);
  return p != nullptr ? *p : nullptr;
}

// The block rules of a statement whose form matched: where it may stand, which block it opens
// or closes. Returns true when the statement may go on to its values; `closed` receives the
// block that a closing statement popped.
bool apply_block_rules(ParseState& ps, const StatementRule& rule, const Statement& st,
                       OpenBlock& closed);

// After the block rules: checks the statement's values and, while building, applies it to the
// tree.
// `closed` is the block that a closing statement popped.
void run_command(ParseState& ps, const StatementRule& rule, const Statement& st,
                 const OpenBlock& closed);

// The handlers of the block statements (opening and closing) and of the value commands.
void run_block_statement(ParseState& ps, const StatementRule& rule, const Statement& st,
                         const OpenBlock& closed);
void run_value_command(ParseState& ps, const StatementRule& rule, const Statement& st);

// `Import`: the files and directories below a host folder, as `Directory` and `File` blocks
// with one `FileSource` each (script/import.cpp).
void run_import(ParseState& ps, const Statement& st);

// A new directory record dated as the script dates records it does not date.
std::unique_ptr<Directory> new_directory(ParseState& ps);

// The directory that takes a `Directory`, `Extent`, `File` or `Import` in the block `parent`:
// the directory itself, or the root of the track (made on demand). nullptr, perhaps after a
// diagnostic, when there is none.
Directory* directory_for(ParseState& ps, const OpenBlock* parent);

// Reads an msf value from the arguments at `first`, `first` + 2 and `first` + 4.
Msf msf_at(const Statement& st, int first);

// Checks an MS-DOS name argument: false after diagnostic 128 naming it.
inline bool dos_name_ok(ParseState& ps, const std::string& name) {
  if (is_dos_name(name)) return true;
  ps.report(kDiagDosName, name);
  return false;
}

// An enumerated word of `table`, or -1 after diagnostic `number` naming it.
inline int word_arg(ParseState& ps, std::span<const WordValue> table, const std::string& word,
                    int number) {
  const int v = word_value(table, word);
  if (v < 0) ps.report(number, word);
  return v;
}

}  // namespace kwb
