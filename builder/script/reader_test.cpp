/*
 * Feeds small scripts to the reader and compares the tokens and diagnostics it produces with
 * expected text. Table rows go through run_cases to read_all, which opens the text as t.scr in an
 * in-memory file system, calls next_token until the end of the file and joins what show makes of
 * each token. The later tests call the reader step by step, because line numbers, suspended
 * scripts and failed opens have to be checked between calls.
 */
#include "script/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/keywords.h"
#include "script/script_testing.h"
#include "testing/testutil.h"

namespace kwb {
namespace {

using testing::CapturedConsole;
using testing::memory_files;

// A readable form of one token: its kind and text.
std::string show(const Token& t) {
  // Integers show their value, not their text, so 007 appears as I7 and 32-bit wrapping becomes
  // visible. A kind without its own case is taken for a keyword code.
  switch (t.kind) {
    case kTokIllegal: return "?(" + t.text + ")";
    case kTokInteger: return "I" + std::to_string(t.integer);
    case kTokWord: return "W(" + t.text + ")";
    case kTokSymbol: return "Y(" + t.text + ")";
    case kTokString: return "S(" + t.text + ")";
    case kTokReal: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "R%g", t.real);
      return buf;
    }
    case kTokEndOfLine: return "EOL";
    case kTokEndOfFile: return "EOF";
    case kTokColon: return ":";
    case kTokSemicolon: return ";";
    case kTokSlash: return "/";
    case kTokMinus: return "-";
    case kTokPlus: return "+";
    case kTokPoint: return ".";
    default: return std::string("K(") + keyword_word(t.kind) + ")";
  }
}

struct ReadRun {
  std::string tokens;  // shown tokens, blank-separated, up to the end of the file
  std::string out;     // diagnostics
};

// Macros must be defined before the first next_token call, because references are expanded while
// characters are fetched.
ReadRun read_all(const std::string& text, int mode,
                 const std::vector<std::pair<std::string, std::string>>& macros = {}) {
  MemoryFileSystem files = memory_files({{"t.scr", text}});
  CapturedConsole con;
  ScriptDiagnostics diag(con.console());
  Reader r(diag, files);
  ReadRun run;
  if (open_main_script(r, "t.scr") == 0) {
    for (const auto& [name, value] : macros) define_macro(r, name, value);
    Token t;
    // The bound ends the loop if the reader never reports the end of the file; the missing EOF
    // then fails the comparison.
    for (int guard = 0; guard < 10000; ++guard) {
      const int kind = next_token(r, mode, t);
      if (!run.tokens.empty()) run.tokens += ' ';
      run.tokens += show(t);
      if (kind == kTokEndOfFile) break;
    }
  }
  run.out = con.text();
  return run;
}

// A row that leaves out `out` still checks something: it demands that no diagnostic is printed.
struct Case {
  const char* name;
  std::string text;
  int mode;
  std::string tokens;
  std::string out = "";
};

void run_cases(const std::vector<Case>& cases,
               const std::vector<std::pair<std::string, std::string>>& macros = {}) {
  // Every row gets a new reader, file system and console, so a diagnostic or a stopped run cannot
  // affect the next row.
  for (const Case& c : cases) {
    const ReadRun run = read_all(c.text, c.mode, macros);
    EXPECT_EQ(run.tokens, c.tokens) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
  }
}

// A `;` opens a comment only at a line start or after white space, so FILE.DAT;1 stays whole.
// Words continue with more characters than they start with: in mode 0 `@`, `]` and `\` may follow
// a letter but cannot begin a word. That is why D:\AUDIO splits there: the colon ends D, and the
// backslash then stands alone as an illegal token.
TEST(Reader, WordsKeywordsAndComments) {
  run_cases({
      {"iso name with version is one word", "FILE.DAT;1\n", 0, "W(FILE.DAT;1) EOL EOF"},
      {"comment after a blank", "File A.B ; the file\nEndFile\n", 0,
       "K(File) W(A.B) EOL K(EndFile) EOL EOF"},
      {"comment after a tab", "EndFile\t;x\n", 0, "K(EndFile) EOL EOF"},
      {"comment at line start", ";Disc x\nDisc\n", 0, "EOL K(Disc) EOL EOF"},
      {"blank line", "  \t \v\f\r\n", 0, "EOL EOF"},
      {"keywords ignore case", "disc DISC Disc dIsC\n", 0, "K(Disc) K(Disc) K(Disc) K(Disc) EOL EOF"},
      {"underscore word is no keyword", "_Disc Disc_\n", 0, "W(_Disc) W(Disc_) EOL EOF"},
      {"ControlCode is a keyword", "ControlCode\n", 0, "K(ControlCode) EOL EOF"},
      {"no keywords in mode 2", "Disc\n", 2, "W(Disc) EOL EOF"},
      {"no line end at the end", "EndFile", 0, "K(EndFile) EOF"},
      {"empty file", "", 0, "EOF"},
      {"words continue with brackets and at", "A@B]C\n", 0, "W(A@B]C) EOL EOF"},
      {"mode 1 words begin with digits", "4988001234567 12AB\n", 1,
       "W(4988001234567) W(12AB) EOL EOF"},
      {"mode 0 digits then letters", "12AB\n", 0, "I12 W(AB) EOL EOF"},
      {"mode 2 MS-DOS path", "D:\\AUDIO\\TRACK1.DA\n", 2, "W(D:\\AUDIO\\TRACK1.DA) EOL EOF"},
      {"mode 2 Linux path", "src/docs/manual.txt /abs\n", 2,
       "W(src/docs/manual.txt) W(/abs) EOL EOF"},
      {"mode 3 macro text with slashes", "src/a 22/12/2026\n", 3,
       "W(src/a) W(22/12/2026) EOL EOF"},
      {"mode 0 path stops at the colon", "D:\\AUDIO\n", 0, "W(D) : ?(\\) W(AUDIO) EOL EOF"},
      {"mode 2 punctuation starts words", "-x {a} (b) ~c .d\n", 2,
       "W(-x) W({a}) W((b)) W(~c) W(.d) EOL EOF"},
      {"mode 3 is as mode 2", "#1$\n", 3, "W(#1$) EOL EOF"},
  });
}

// 4294967297 is 2^32 + 1 and wraps to 1. A number takes one point at most, so 1.5.3 gives 1.5, a
// point and 3. `[` is absent from the symbols row because it would start a macro reference. The
// NUL row passes an explicit length, since a string built from the bare literal would end at the
// NUL.
TEST(Reader, NumbersAndSymbols) {
  run_cases({
      {"integer", "42 007\n", 0, "I42 I7 EOL EOF"},
      {"real", "1.5 1. 0.25\n", 0, "R1.5 R1 R0.25 EOL EOF"},
      {"minus is its own token", "-1 +2\n", 0, "- I1 + I2 EOL EOF"},
      {"integers wrap in 32 bits", "4294967297 4294967295\n", 0, "I1 I4294967295 EOL EOF"},
      {"msf", "00:02:16\n", 0, "I0 : I2 : I16 EOL EOF"},
      {"date", "31/12/1995\n", 0, "I31 / I12 / I1995 EOL EOF"},
      {"real then point", "1.5.3\n", 0, "R1.5 . I3 EOL EOF"},
      {"semicolon token", "1;\n", 0, "I1 ; EOL EOF"},
      {"symbols", "! % & ' ( ) * , < = > ? ] ^ { } | ~\n", 0,
       "Y(!) Y(%) Y(&) Y(') Y(() Y()) Y(*) Y(,) Y(<) Y(=) Y(>) Y(?) Y(]) Y(^) Y({) Y(}) Y(|) "
       "Y(~) EOL EOF"},
      {"illegal characters", "# $ \\ @ ` \x01\n", 0, "?(#) ?($) ?(\\) ?(@) ?(`) ?(\x01) EOL EOF"},
      {"a NUL byte is a character", std::string("A\0B\n", 4), 0,
       "W(A) ?(" + std::string(1, '\0') + ") W(B) EOL EOF"},
      {"half-width katakana starts no word", "\xB1\n", 0, "?(\xB1) EOL EOF"},
  });
}

// The reader sets its string flag before it fetches the character after the opening quote. Without
// that order, the tab in the row with tabs and semicolons would become a blank and the `;` behind
// it would start a comment. In the pair 95 5C the second byte equals a backslash, but it belongs
// to the character and so does not escape the closing quote.
TEST(Reader, QuotedStrings) {
  run_cases({
      {"plain", "\"A B\"\n", 0, "S(A B) EOL EOF"},
      {"empty", "\"\"\n", 0, "S() EOL EOF"},
      {"escaped quote", "\"a\\\"b\" \"c\\d\"\n", 0, "S(a\"b) S(c\\d) EOL EOF"},
      {"keeps tabs and semicolons", "\"\t; x\"\n", 0, "S(\t; x) EOL EOF"},
      {"runs over line ends", "\"a\nb\" x\n", 0, "S(a\nb) W(x) EOL EOF"},
      {"unterminated at the end", "\"abc", 0, "S(abc) EOF"},
      {"Shift-JIS pair ending in a backslash", "\"\x95\x5C\" x\n", 0,
       "S(\x95\x5C) W(x) EOL EOF"},
      {"string then semicolon", "\"x\";\n", 0, "S(x) ; EOL EOF"},
  });
}

// A lead byte without a valid second byte makes the whole word illegal, including the letters
// already read. The byte that follows is only peeked at, so the line end or blank after it is
// still delivered.
TEST(Reader, ShiftJisWords) {
  run_cases({
      {"pair in a word", "A\x83\x5C\x83\x74\x83\x67\n", 0, "W(A\x83\x5C\x83\x74\x83\x67) EOL EOF"},
      {"word of pairs", "\x83\x66\x81\x5B\x83\x5E\n", 0, "W(\x83\x66\x81\x5B\x83\x5E) EOL EOF"},
      {"lead byte last on the line", "A\x83\n", 0, "?(A\x83) EOL EOF"},
      {"lead byte before a blank", "\x83 B\n", 0, "?(\x83) W(B) EOL EOF"},
      {"lead byte at the end of the file", "\x83", 0, "?(\x83) EOF"},
  });
}

TEST(Reader, Macros) {
  // SELF, P and Q never reach plain text, so only the expansion budget ends them. After 64
  // expansions, an even number, the P and Q cycle stands at [P] again, which is the text its row
  // expects.
  const std::vector<std::pair<std::string, std::string>> macros = {
      {"A", "Disc"},  {"B", "x"},        {"Cx", "nested"}, {"E", ""},
      {"SELF", "[SELF]"}, {"P", "[Q]"}, {"Q", "[P]"},    {"NL", "a\nb"},
      {"L200", std::string(200, 'L')},
  };
  // A failed expansion leaves its `[` in the line, where it is read as a symbol or, inside a word,
  // as part of the word. In the row that outgrows the buffer, the first reference fits with 200 +
  // 7 bytes, but the second would need 200 + 200 + 1, more than 255.
  run_cases(
      {
          {"keyword from a macro", "[A] y\n", 0, "K(Disc) W(y) EOL EOF"},
          {"nested reference names the macro", "[C[B]]\n", 0, "W(nested) EOL EOF"},
          {"reference inside a word", "pre[B]post\n", 0, "W(prexpost) EOL EOF"},
          {"reference after a tab", "\t[B]\n", 0, "W(x) EOL EOF"},
          {"empty macro", "[E]\n", 0, "EOL EOF"},
          {"not expanded in a string", "\"[A]\"\n", 0, "S([A]) EOL EOF"},
          {"not expanded in a comment", "; [NOPE]\n", 0, "EOL EOF"},
          {"not expanded as a Shift-JIS trail byte", "\x81[B]\n", 0, "W(\x81[B]) EOL EOF"},
          {"undefined", "[NOPE] z\n", 0, "Y([) W(NOPE]) W(z) EOL EOF",
           "t.scr (1): Macro 'NOPE' is not defined\n"},
          {"no closing bracket", "\n[B\n", 0, "EOL Y([) W(B) EOL EOF",
           "t.scr (2): Expected CloseBracket\n"},
          {"expands to itself", "[SELF]\n", 0, "Y([) W(SELF]) EOL EOF",
           "t.scr (1): String length error\n"},
          {"cycle through two macros", "[P]\n", 0, "Y([) W(P]) EOL EOF",
           "t.scr (1): String length error\n"},
          {"line grows past 255 bytes", "[L200][L200]\n", 0,
           "W(" + std::string(200, 'L') + "[L200]) EOL EOF", "t.scr (1): String length error\n"},
          {"macro text with a line end", "[NL]\n", 0, "W(a) EOL W(b) EOL EOF"},
      },
      macros);
}

TEST(Reader, LongLines) {
  const std::string word300(300, 'W');
  const std::string cut(kMaxTokenText, 'W');
  // The row of 250 blanks and AB CD fills the first piece with exactly 255 bytes, so the line end
  // arrives alone in the second. A cut word or string is still consumed to its end and reported
  // once, not once per dropped byte.
  run_cases({
      {"long word is cut", word300 + "\n", 0, "W(" + cut + ") EOL EOF",
       "t.scr (1): String length error\n"},
      {"long line reads on", std::string(250, ' ') + "AB CD\n", 0, "W(AB) W(CD) EOL EOF"},
      {"long comment ends at the line end", "; " + std::string(400, 'x') + " Disc\nEndDisc\n", 0,
       "EOL K(EndDisc) EOL EOF"},
      {"comment starting after the first piece", std::string(260, ' ') + "; x Disc\nEndDisc\n", 0,
       "EOL K(EndDisc) EOL EOF"},
      {"long string is cut", "\"" + word300 + "\" x\n", 0, "S(" + cut + ") W(x) EOL EOF",
       "t.scr (1): String length error\n"},
  });
}

TEST(Reader, LineNumbersAndSkipping) {
  MemoryFileSystem files = memory_files({{"t.scr", "a b c\n\n\"x\ny\" d\ne"}});
  CapturedConsole con;
  ScriptDiagnostics diag(con.console());
  Reader r(diag, files);
  EXPECT_EQ(reader_position(r).lineNumber, -1);
  ASSERT_EQ(open_main_script(r, "t.scr"), 0);
  EXPECT_EQ(reader_position(r).lineNumber, 0);
  Token t;
  EXPECT_EQ(next_token(r, 0, t), kTokWord);
  skip_line(r);  // drops b and c, stops at the line end
  // A line end is counted when the reader moves past it, not when it becomes the current
  // character.
  EXPECT_EQ(reader_position(r).lineNumber, 0);
  EXPECT_EQ(next_token(r, 0, t), kTokEndOfLine);  // the empty second line
  EXPECT_EQ(reader_position(r).lineNumber, 1);
  EXPECT_EQ(next_token(r, 0, t), kTokString);
  // One line end was passed before the string and one inside it, which takes the count from 1 to
  // 3.
  EXPECT_EQ(reader_position(r).lineNumber, 3);  // the string ends in line 4
  EXPECT_EQ(next_token(r, 0, t), kTokWord);
  EXPECT_EQ(next_token(r, 0, t), kTokEndOfLine);
  skip_line(r);  // at a line end: nothing
  EXPECT_EQ(next_token(r, 0, t), kTokWord);
  EXPECT_EQ(t.text, "e");
  EXPECT_EQ(reader_position(r).lineNumber, 4);
  EXPECT_EQ(next_token(r, 0, t), kTokEndOfFile);
  // The end of the file is lasting: asking again gives the same token.
  EXPECT_EQ(next_token(r, 0, t), kTokEndOfFile);
  EXPECT_EQ(con.text(), "");
}

TEST(Reader, IncludedFileIsReadInTheMiddle) {
  MemoryFileSystem files = memory_files({{"t.scr", "a\nb\nc\n"}, {"inc.scr", "x\ny"}});
  CapturedConsole con;
  ScriptDiagnostics diag(con.console());
  Reader r(diag, files);
  ASSERT_EQ(open_main_script(r, "t.scr"), 0);
  Token t;
  EXPECT_EQ(next_token(r, 0, t), kTokWord);
  EXPECT_EQ(next_token(r, 0, t), kTokEndOfLine);
  // The script is suspended with its line end current but not yet counted, so the count is still 0
  // after pop_include.
  ASSERT_EQ(push_include(r, "INC.SCR"), 0);
  EXPECT_EQ(include_depth(r), 1);
  EXPECT_EQ(reader_position(r).fileName, "INC.SCR");
  std::string seen;
  while (next_token(r, 0, t) != kTokEndOfFile) seen += show(t) + " ";
  // The included text has no final line end, so none appears after y. Its end is reported as
  // kTokEndOfFile, and the caller has to call pop_include to go on.
  EXPECT_EQ(seen, "W(x) EOL W(y) ");
  EXPECT_EQ(reader_position(r).lineNumber, 1);
  pop_include(r);
  EXPECT_EQ(reader_position(r).fileName, "t.scr");
  EXPECT_EQ(reader_position(r).lineNumber, 0);
  seen.clear();
  while (next_token(r, 0, t) != kTokEndOfFile) seen += show(t) + " ";
  EXPECT_EQ(seen, "W(b) EOL W(c) EOL ");
  EXPECT_EQ(push_include(r, "missing.scr"), -1);
  EXPECT_TRUE(diag.stopped);
  // A failed push_include reports before it saves or replaces any state, so the message names the
  // including script. Three line ends were passed, and the printed line is one higher.
  EXPECT_EQ(con.text(), "t.scr (4): Cannot open file 'missing.scr'\n");
}

TEST(Reader, OnlyRegularFilesAreScripts) {
  HostFileSystem host;
  const std::string missing = testutil::scratch_dir("reader_regular") + "/nothere.scr";
  for (const std::string& name : {std::string("\\dev\\zero"), std::string("."), missing}) {
    // The stop is recorded in the diagnostics, not in the reader, so each name needs its own.
    CapturedConsole con;
    ScriptDiagnostics diag(con.console());
    Reader r(diag, host);
    EXPECT_EQ(open_main_script(r, name), -1) << name;
    // The line count is still -1 when the open fails, and the message then carries no line number.
    EXPECT_EQ(con.text(), std::string(name) + " : Cannot open file '" + name + "'\n");
    Token t;
    // A stopped run returns before any character is fetched; here the reader has no open file to
    // fetch from.
    EXPECT_EQ(next_token(r, 0, t), kTokEndOfFile);
  }
}

// The same rules through the in-memory file system: a directory is no script, and a read that
// fails is diagnostic 8 at the line reached (behind the last line end read).
TEST(Reader, DirectoriesAndFailedReadsInMemory) {
  MemoryFileSystem files;
  files.add_directory("SUB");
  files.add_unreadable("bad.scr", "a\nb\n");
  CapturedConsole con;
  ScriptDiagnostics diag(con.console());
  Reader r(diag, files);
  EXPECT_EQ(open_main_script(r, "sub"), -1);
  EXPECT_EQ(con.text(), "sub : Cannot open file 'sub'\n");
  CapturedConsole con2;
  ScriptDiagnostics diag2(con2.console());
  Reader r2(diag2, files);
  ASSERT_EQ(open_main_script(r2, "BAD.SCR"), 0);
  Token t;
  std::string seen;
  while (next_token(r2, 0, t) != kTokEndOfFile) seen += show(t) + " ";
  // Text read before the failure is still delivered. A piece ends at its line end without looking
  // further, so the failed read shows only when a third line is wanted.
  EXPECT_EQ(seen, "W(a) EOL W(b) EOL ");
  EXPECT_TRUE(diag2.stopped);
  EXPECT_EQ(con2.text(), "BAD.SCR (3): Cannot open file 'BAD.SCR'\n");
}

}  // namespace
}  // namespace kwb
