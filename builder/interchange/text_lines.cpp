/*
 * Builds interchange text one formatted CR LF line at a time.
 */
#include "interchange/text_lines.h"

#include <cstdarg>
#include <cstdio>

namespace kwb {

void append_line(std::string& out, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // vsnprintf returns the uncut length, so 300 appends 255 characters; a negative result leaves
  // just CR LF.
  if (n > 0) out.append(text, static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : sizeof text - 1);
  out += "\r\n";
}

}  // namespace kwb
