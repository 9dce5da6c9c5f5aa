#include "script/reader.h"

#include <charconv>
#include <cstring>

#include "script/keywords.h"

namespace kwb {
namespace {

constexpr int kEof = -1;
constexpr std::size_t kReadBufferSize = 65536;

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// White space other than the line end; each is read as one blank.
bool is_blank_space(int c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}
bool is_sjis_lead(int c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool is_sjis_trail(int c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// The punctuation of MS-DOS names (drive colon and both directory separators, `\` and `/`,
// included), part of words in modes 2 and 3.
bool is_dos_punctuation(int c) {
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '(': case ')':
    case '^': case '~': case '-': case '{': case '}': case '\\': case '/': case ':':
    case '@': case '.':
      return true;
    default:
      return false;
  }
}

bool starts_word(int c, int mode) {
  if (is_letter(c) || c == '_' || is_sjis_lead(c)) return true;
  if (mode >= kModeDigits && is_digit(c)) return true;
  return mode >= kModeDosNames && is_dos_punctuation(c);
}

bool continues_word(int c, int mode) {
  if (is_digit(c) || is_letter(c) || c == '_' || c == ';' || c == '.') return true;
  if ((c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC)) return true;
  return mode >= kModeDosNames && is_dos_punctuation(c);
}

bool is_symbol(int c) {
  switch (c) {
    case '!': case '%': case '&': case '\'': case '(': case ')': case '*': case ',':
    case '<': case '=': case '>': case '?': case '[': case ']': case '^': case '{':
    case '}': case '|': case '~':
      return true;
    default:
      return false;
  }
}

// --- Script files -------------------------------------------------------------------------

bool fill(Reader& r, ScriptSource& s);

// Opens `name` as a script: it must be a regular file (a directory, device or pipe is not a
// script and could block or never end). A UTF-8 byte order mark at its start (as editors on
// other systems write one) is skipped, so that the first statement reads as written.
int open_source(Reader& r, const std::string& name, ScriptSource& out) {
  std::unique_ptr<InputFile> f = r.files.open_regular(name);
  if (!f) return -1;
  out.file = std::move(f);
  out.name = name;
  out.buffer = std::make_unique<unsigned char[]>(kReadBufferSize);
  out.filled = 0;
  out.next = 0;
  out.endOfFile = false;
  if (fill(r, out) && out.filled >= 3 && out.buffer[0] == 0xEF && out.buffer[1] == 0xBB &&
      out.buffer[2] == 0xBF) {
    out.next = 3;
  }
  return 0;
}

// Refills the read buffer. False at the end of the file; a read error is diagnostic 8.
bool fill(Reader& r, ScriptSource& s) {
  if (s.endOfFile) return false;
  s.filled = s.file->read(s.buffer.get(), kReadBufferSize);
  s.next = 0;
  if (s.filled > 0) return true;
  s.endOfFile = true;
  if (s.file->failed()) reader_report(r, kDiagCannotOpen, s.name);
  return false;
}

bool more_input(Reader& r, ScriptSource& s) { return s.next < s.filled || fill(r, s); }

// Reads the next piece of a line: up to and including its line end, at most 255 bytes.
bool read_piece(Reader& r) {
  ScriptSource& s = r.state.source;
  LineBuffer& line = r.state.line;
  const unsigned char before =
      (line.end == LineBuffer::kContinues && line.length > 0) ? line.bytes[line.length - 1]
                                                              : '\n';
  int n = 0;
  bool newline = false;
  while (n < kMaxLineLength && more_input(r, s)) {
    const std::size_t room = static_cast<std::size_t>(kMaxLineLength - n);
    const std::size_t want = std::min(s.filled - s.next, room);
    const unsigned char* from = s.buffer.get() + s.next;
    const void* nl = std::memchr(from, '\n', want);
    const std::size_t take =
        nl != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - from) + 1
                      : want;
    std::memcpy(line.bytes + n, from, take);
    n += static_cast<int>(take);
    s.next += take;
    if (nl != nullptr) {
      newline = true;
      break;
    }
  }
  if (n == 0) return false;
  line.length = n;
  line.pos = 0;
  line.before = before;
  if (newline) {
    line.end = LineBuffer::kNewline;
  } else {
    line.end = more_input(r, s) ? LineBuffer::kContinues : LineBuffer::kEndOfFile;
  }
  return true;
}

// Drops the rest of a physical line from the file. True when a line end was found.
bool discard_rest_of_line(Reader& r) {
  ScriptSource& s = r.state.source;
  while (more_input(r, s)) {
    const unsigned char* from = s.buffer.get() + s.next;
    const std::size_t avail = s.filled - s.next;
    const void* nl = std::memchr(from, '\n', avail);
    if (nl != nullptr) {
      s.next += static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - from) + 1;
      return true;
    }
    s.next = s.filled;
  }
  return false;
}

// --- Comments and macros ------------------------------------------------------------------

bool starts_comment(const LineBuffer& line) {
  const unsigned char before = line.pos == 0 ? line.before : line.bytes[line.pos - 1];
  return before == '\n' || is_blank_space(before);
}

// Removes the rest of the line from the `;` on, keeping the line end. A comment in a line
// longer than the buffer runs to the line's real end.
void remove_comment(Reader& r) {
  LineBuffer& line = r.state.line;
  if (line.end == LineBuffer::kContinues) {
    line.end = discard_rest_of_line(r) ? LineBuffer::kNewline : LineBuffer::kEndOfFile;
  }
  line.length = line.pos;
  if (line.end == LineBuffer::kNewline) line.bytes[line.length++] = '\n';
}

// Expands the reference whose `[` stands at buf[p], in place. A `[` inside the name is
// expanded first, in a copy, by the same procedure. `budget` counts the expansions left for
// this position. `truncated`: more of the line follows the buffer in the file. Returns false
// (after its diagnostic) when the expansion fails; the `[` then stays.
bool expand_one(Reader& r, unsigned char* buf, int& len, int p, int& budget, bool truncated) {
  if (r.diag.stopped) return false;
  if (--budget < 0) {
    reader_report(r, kDiagStringLength);
    return false;
  }
  unsigned char work[kMaxLineLength + 1];
  int n = len - p;
  std::memcpy(work, buf + p, static_cast<std::size_t>(n));
  int q = 1;
  bool lead = false;
  for (;;) {
    if (q >= n) {
      // The name runs to the end of the buffer: the line ends there (no `]`), or the line is
      // longer than the buffer and the reference cannot be expanded whole.
      reader_report(r, truncated ? kDiagStringLength : kDiagExpectedCloseBracket);
      return false;
    }
    const unsigned char c = work[q];
    if (lead && is_sjis_trail(c)) {
      lead = false;
      ++q;
      continue;
    }
    lead = false;
    if (c == '\n') {
      reader_report(r, kDiagExpectedCloseBracket);
      return false;
    }
    if (c == ']') break;
    if (c == '[') {
      if (!expand_one(r, work, n, q, budget, truncated)) return false;
      continue;
    }
    lead = is_sjis_lead(c);
    ++q;
  }
  const std::string name(reinterpret_cast<const char*>(work + 1), static_cast<std::size_t>(q - 1));
  const std::string* text = find_macro(r, name);
  if (text == nullptr) {
    reader_report(r, kDiagMacroUndefined, name);
    return false;
  }
  const int rest = n - (q + 1);
  if (static_cast<std::size_t>(p) + text->size() + static_cast<std::size_t>(rest) >
      static_cast<std::size_t>(kMaxLineLength)) {
    reader_report(r, kDiagStringLength);
    return false;
  }
  std::memcpy(buf + p, text->data(), text->size());
  std::memcpy(buf + p + text->size(), work + q + 1, static_cast<std::size_t>(rest));
  len = p + static_cast<int>(text->size()) + rest;
  return true;
}

// Expands the references at the read position until what stands there is no `[`, or an
// expansion fails.
void expand_references(Reader& r) {
  LineBuffer& line = r.state.line;
  int budget = kMaxMacroExpansions;
  while (line.pos < line.length && line.bytes[line.pos] == '[' && !r.diag.stopped) {
    if (!expand_one(r, line.bytes, line.length, line.pos, budget,
                    line.end == LineBuffer::kContinues)) {
      break;
    }
  }
}

// --- Characters and the window ------------------------------------------------------------

int next_char(Reader& r) {
  ReaderState& st = r.state;
  LineBuffer& line = st.line;
  for (;;) {
    if (st.atEnd || r.diag.stopped) return kEof;
    if (line.pos >= line.length && !read_piece(r)) {
      st.atEnd = true;
      return kEof;
    }
    // The second byte of a Shift-JIS pair is never the start of a macro reference.
    const bool trail = st.afterLead && is_sjis_trail(line.bytes[line.pos]);
    if (!st.inString && !trail) {
      if (line.bytes[line.pos] == '[') {
        expand_references(r);
        if (line.pos >= line.length) continue;  // the reference expanded to nothing
      }
      const unsigned char c = line.bytes[line.pos];
      if (c == '\n') {
        ++line.pos;
        st.afterLead = false;
        return '\n';
      }
      if (c == ';' && starts_comment(line)) {
        remove_comment(r);
        continue;
      }
      if (is_blank_space(c)) {
        ++line.pos;
        st.afterLead = false;
        return ' ';
      }
    }
    const unsigned char c = line.bytes[line.pos++];
    st.afterLead = !trail && is_sjis_lead(c);
    return c;
  }
}

void advance(Reader& r) {
  ReaderState& st = r.state;
  if (st.current == '\n') ++st.lineNumber;
  if (st.haveLookahead) {
    st.current = st.lookahead;
    st.haveLookahead = false;
  } else {
    st.current = next_char(r);
  }
}

int peek(Reader& r) {
  ReaderState& st = r.state;
  if (!st.haveLookahead) {
    st.lookahead = next_char(r);
    st.haveLookahead = true;
  }
  return st.lookahead;
}

// --- Tokens -------------------------------------------------------------------------------

// Appends one byte to a token's text unless it is full; `cut` records that it was.
void append(Token& t, int c, bool& cut) {
  if (t.text.size() < kMaxTokenText) {
    t.text.push_back(static_cast<char>(c));
  } else {
    cut = true;
  }
}

int read_word(Reader& r, int mode, Token& t) {
  bool cut = false;
  for (;;) {
    const int c = r.state.current;
    append(t, c, cut);
    if (is_sjis_lead(c)) {
      const int n = peek(r);
      if (n == kEof || !is_sjis_trail(n)) return kTokIllegal;
      advance(r);
      append(t, r.state.current, cut);
    }
    const int n = peek(r);
    if (n == kEof || !continues_word(n, mode)) break;
    advance(r);
  }
  if (cut) reader_report(r, kDiagStringLength);
  if (mode == kModeKeywords) {
    const Keyword k = find_keyword(t.text);
    if (k != kKwNone) return k;
  }
  return kTokWord;
}

int read_number(Reader& r, Token& t) {
  bool cut = false;
  std::uint32_t value = 0;
  for (;;) {
    const int c = r.state.current;
    append(t, c, cut);
    value = value * 10u + static_cast<std::uint32_t>(c - '0');
    if (!is_digit(peek(r))) break;
    advance(r);
  }
  int kind = kTokInteger;
  if (peek(r) == '.') {
    advance(r);
    append(t, '.', cut);
    while (is_digit(peek(r))) {
      advance(r);
      append(t, r.state.current, cut);
    }
    double real = 0;
    std::from_chars(t.text.data(), t.text.data() + t.text.size(), real);
    t.real = real;
    kind = kTokReal;
  }
  t.integer = value;
  if (cut) reader_report(r, kDiagStringLength);
  return kind;
}

// Reads a quoted string; `current` is its opening quote. Characters are taken as they stand
// (no comments, macros or blank folding) up to the closing quote; a backslash before a quote
// stands for the quote, except when it is the second byte of a Shift-JIS pair.
int read_string(Reader& r, Token& t) {
  ReaderState& st = r.state;
  st.inString = true;
  bool cut = false;
  bool lead = false;
  for (;;) {
    const int n = peek(r);
    if (n == kEof || n == '"') break;
    advance(r);
    int c = st.current;
    if (lead && is_sjis_trail(c)) {
      lead = false;
    } else if (c == '\\' && peek(r) == '"') {
      advance(r);
      c = '"';
      lead = false;
    } else {
      lead = is_sjis_lead(c);
    }
    append(t, c, cut);
  }
  st.inString = false;
  if (peek(r) == '"') advance(r);
  if (cut) reader_report(r, kDiagStringLength);
  return kTokString;
}

int read_token(Reader& r, int mode, Token& t) {
  const int c = r.state.current;
  if (c == kEof) return kTokEndOfFile;
  if (starts_word(c, mode)) return read_word(r, mode, t);
  if (c == '\n') return kTokEndOfLine;
  if (c == '"') return read_string(r, t);
  if (is_digit(c)) return read_number(r, t);
  t.text.push_back(static_cast<char>(c));
  switch (c) {
    case '+': return kTokPlus;
    case '-': return kTokMinus;
    case '.': return kTokPoint;
    case '/': return kTokSlash;
    case ':': return kTokColon;
    case ';': return kTokSemicolon;
    default: return is_symbol(c) ? kTokSymbol : kTokIllegal;
  }
}

}  // namespace

ScriptPosition reader_position(const Reader& r) {
  return ScriptPosition{r.state.source.name, r.state.lineNumber};
}

void reader_report(Reader& r, int number, std::string_view argument) {
  report_script_error(r.diag, reader_position(r), number, argument);
}

int open_main_script(Reader& r, const std::string& name) {
  r.state = ReaderState{};
  r.state.source.name = name;
  ScriptSource source;
  if (open_source(r, name, source) != 0) {
    reader_report(r, kDiagCannotOpen, name);
    return -1;
  }
  r.state.source = std::move(source);
  r.state.lineNumber = 0;
  return 0;
}

int next_token(Reader& r, int mode, Token& token) {
  token.text.clear();
  token.integer = 0;
  token.real = 0;
  if (r.diag.stopped) return token.kind = kTokEndOfFile;
  do {
    advance(r);
  } while (r.state.current == ' ');
  token.kind = read_token(r, mode, token);
  if (r.diag.stopped) token.kind = kTokEndOfFile;
  return token.kind;
}

void skip_line(Reader& r) {
  const int c = r.state.current;
  if (c == '\n' || c == kEof) return;
  Token scratch;
  for (;;) {
    const int k = next_token(r, kModeKeywords, scratch);
    if (k == kTokEndOfLine || k == kTokEndOfFile) return;
  }
}

int push_include(Reader& r, const std::string& name) {
  ScriptSource source;
  if (open_source(r, name, source) != 0) {
    reader_report(r, kDiagCannotOpen, name);
    return -1;
  }
  r.including.push_back(std::move(r.state));
  r.state = ReaderState{};
  r.state.source = std::move(source);
  r.state.lineNumber = 0;
  return 0;
}

void pop_include(Reader& r) {
  if (r.including.empty()) return;
  r.state = std::move(r.including.back());
  r.including.pop_back();
}

int include_depth(const Reader& r) { return static_cast<int>(r.including.size()); }

void define_macro(Reader& r, const std::string& name, const std::string& text) {
  r.macros.insert_or_assign(name, text);
}

const std::string* find_macro(const Reader& r, const std::string& name) {
  const auto it = r.macros.find(name);
  return it == r.macros.end() ? nullptr : &it->second;
}

}  // namespace kwb
