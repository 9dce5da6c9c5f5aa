// The script reader: turns the text of a disc description script into tokens.
//
// It reads the script line by line into a bounded line buffer (255 bytes; a longer line is
// read in pieces), strips comments, expands bracketed macro references in place, folds white
// space to blanks, and recognises words, keywords, numbers, quoted strings and symbols. It
// counts line ends for diagnostics and reads included scripts in the middle of the current
// one, saving and restoring its state around them. It also keeps the macros that `Define`
// makes.
//
// Characters come through a two-character window (`current` and the one after it). The
// character after `current` is fetched only when a token needs to look at it, so a line is
// never read before the statement in front of it has taken effect: a macro defined on one
// line can be used on the next, and a quoted string's first character is read as part of the
// string.
//
// Results: functions that open a script return 0, or -1 after a diagnostic that stops the
// run; next_token returns the kind of the token read (kTokEndOfFile once the run has
// stopped). Diagnostics go through the script diagnostics; the process is never ended here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/diagnostics.h"
#include "host/file_system.h"

namespace kwb {

// Longest line the line buffer holds, in bytes (a longer line is read in pieces).
constexpr int kMaxLineLength = 255;
// Longest text of a word, number or quoted string; longer ones are cut (diagnostic 1).
constexpr std::size_t kMaxTokenText = 255;
// Expansions tried for one macro reference position, nested references included; a macro
// that expands to itself, directly or through others, is stopped here (diagnostic 1).
constexpr int kMaxMacroExpansions = 64;
// Script files open at once: the main script and two levels of `Include`.
constexpr int kMaxIncludeDepth = 2;

// Token kinds (keywords are returned as their code, 11 to 116, see keywords.h).
enum TokenKind : int {
  kTokIllegal = 0,
  kTokInteger = 1,
  kTokWord = 2,
  kTokSymbol = 3,
  kTokString = 4,
  kTokReal = 5,
  kTokEndOfLine = 254,
  kTokEndOfFile = 255,
  kTokColon = 256,
  kTokSemicolon = 257,
  kTokSlash = 258,
  kTokMinus = 259,
  kTokPlus = 260,
  kTokPoint = 261,
};

// Reader modes: how permissive word reading is (the parser's table says which mode each
// argument is read in).
enum ReadMode : int {
  kModeKeywords = 0,  // words are looked up as keywords
  kModeDigits = 1,    // a word may begin with a digit
  kModeDosNames = 2,  // also the punctuation of MS-DOS names: ! # $ % & ' ( ) ^ ~ - { } \ / : @ .
  kModeMacroText = 3, // as mode 2
};

struct Token {
  int kind = kTokEndOfFile;
  std::string text;        // word, keyword, string, symbol or number text (at most 255)
  std::uint32_t integer = 0;  // integer value, wrapped in 32 bits
  double real = 0;            // value of a real
};

// One piece of a script line (at most 255 bytes), changed in place by macro expansion and
// comment removal.
struct LineBuffer {
  enum End : std::uint8_t { kNewline, kEndOfFile, kContinues };
  unsigned char bytes[kMaxLineLength + 1] = {};
  int length = 0;
  int pos = 0;
  End end = kNewline;       // how the piece ends: a line end, the file's end, or more of the line
  unsigned char before = '\n';  // the byte in front of the piece ('\n' at the start of a line)
};

// An open script file with its read buffer.
struct ScriptSource {
  std::unique_ptr<InputFile> file;
  std::string name;  // as the script or the `Include` statement gives it
  std::unique_ptr<unsigned char[]> buffer;
  std::size_t filled = 0;
  std::size_t next = 0;
  bool endOfFile = false;
};

// Everything that is saved and restored around an included script.
struct ReaderState {
  ScriptSource source;
  LineBuffer line;
  int current = ' ';
  int lookahead = ' ';
  bool haveLookahead = true;
  bool atEnd = false;
  bool inString = false;
  bool afterLead = false;       // the last byte delivered was a Shift-JIS lead byte
  std::int32_t lineNumber = -1;  // line ends passed; -1 before the first script is opened
};

struct Reader {
  Reader(ScriptDiagnostics& d, FileSystem& fileSystem) : diag(d), files(fileSystem) {}
  ScriptDiagnostics& diag;
  FileSystem& files;  // where the script and its includes are read from
  ReaderState state;
  std::vector<ReaderState> including;  // the scripts that included the current one
  std::unordered_map<std::string, std::string> macros;
};

// The file name and line that diagnostics print now.
ScriptPosition reader_position(const Reader& r);

// Reports a diagnostic at the reader's position.
void reader_report(Reader& r, int number, std::string_view argument = {});

// Opens the main script. On failure reports diagnostic 8 (the run stops) and returns -1.
int open_main_script(Reader& r, const std::string& name);

// Reads the next token in `mode` into `token`; returns its kind. Returns kTokEndOfFile at the
// end of the current script and whenever the run has stopped.
int next_token(Reader& r, int mode, Token& token);

// Drops the tokens up to the next line end or the end of the file, unless the current
// character already is one.
void skip_line(Reader& r);

// Suspends the current script and continues in the script `name`, from its first line.
// Returns 0, or -1 after diagnostic 8 (the name cannot be opened as a file: the run stops).
int push_include(Reader& r, const std::string& name);

// Ends an included script and continues in the one that included it where it stopped.
void pop_include(Reader& r);

// Number of scripts that are suspended by `Include` (0 in the main script).
int include_depth(const Reader& r);

// Makes macro `name` stand for `text`; an older macro of the same name is hidden.
void define_macro(Reader& r, const std::string& name, const std::string& text);

// The text of the newest macro of that name (names compare exactly), or nullptr.
const std::string* find_macro(const Reader& r, const std::string& name);

}  // namespace kwb
