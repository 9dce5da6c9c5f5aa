/*
 * Writes to a channel's stream through the C library, with each printing function skipping a null
 * stream by itself, so callers need no check before printing.
 */
#include "common/console.h"

#include <cstdarg>

namespace zelk {

Console standard_console() { return {Channel(stdout), Channel(stderr)}; }

void print(const Channel& ch, const char* format, ...) {
  if (ch.stream == nullptr) return;
  std::va_list args;
  va_start(args, format);
  std::vfprintf(ch.stream, format, args);
  va_end(args);
}

void print_text(const Channel& ch, const char* text) {
  // Written without format processing, so a percent sign in the text stays literal.
  if (ch.stream != nullptr) std::fputs(text, ch.stream);
}

void print_char(const Channel& ch, char c) {
  if (ch.stream != nullptr) std::fputc(static_cast<unsigned char>(c), ch.stream);
}

void print_rewrite_end(const Channel& ch) { print_text(ch, ch.rewritesLines ? "\r" : "\n"); }

void flush(const Channel& ch) {
  if (ch.stream != nullptr) std::fflush(ch.stream);
}

}  // namespace zelk
