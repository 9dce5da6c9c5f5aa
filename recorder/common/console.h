// The recorder's console: every text the recorder prints goes through this module.
//
// A Channel is one output stream with its rule for progress lines. The run prints on two
// (Console): `out`, standard output, for "Error:" messages, error reports and dumps; `err`,
// standard error, for the banner, the usage, progress and the drive's identification. Which
// channel a text goes to is decided by the module that prints it, as documented there.
//
// A progress line that the next one overwrites ends with a carriage return on the console
// and with a line end anywhere else, so that a file or a test's capture gets one line per
// step. The console is taken to be the standard streams themselves (whether or not they are
// a terminal); a test can build a channel that behaves either way.
#pragma once

#include <cstdio>

#if defined(__GNUC__)
#define ZELK_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define ZELK_PRINTF(fmt, args)
#endif

namespace zelk {

struct Channel {
  // A channel on `stream` (null: one that prints nothing), rewriting progress lines in place
  // when `stream` is standard output or standard error.
  Channel(std::FILE* s = nullptr)  // NOLINT: a stream is a channel by its own rule
      : stream(s), rewritesLines(s != nullptr && (s == stdout || s == stderr)) {}
  Channel(std::FILE* s, bool rewrites) : stream(s), rewritesLines(rewrites) {}

  std::FILE* stream;
  bool rewritesLines;  // progress lines end with "\r" (else "\n")
};

// The two channels of a run.
struct Console {
  Channel out;  // error reports and dumps
  Channel err;  // banner, usage, progress, identification
};

// Standard output and standard error.
Console standard_console();

// True when the channel prints somewhere.
inline bool is_open(const Channel& ch) { return ch.stream != nullptr; }

// printf-style text; nothing on a channel that is not open.
void print(const Channel& ch, const char* format, ...) ZELK_PRINTF(2, 3);
// `text` as it stands.
void print_text(const Channel& ch, const char* text);
void print_char(const Channel& ch, char c);
// Ends a progress line that the next one overwrites: "\r", or "\n" on a channel that does
// not rewrite lines.
void print_rewrite_end(const Channel& ch);
// Sends what the channel's stream holds buffered.
void flush(const Channel& ch);

}  // namespace zelk
