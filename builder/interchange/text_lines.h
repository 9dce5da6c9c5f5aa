// Text of the interchange files, built in memory line by line; every line ends with CR LF.
#pragma once

#include <string>

#include "base/console.h"

namespace kwb {

// Appends the formatted text (cut at 255 characters) and CR LF to `out`.
void append_line(std::string& out, const char* format, ...) KWB_PRINTF(2, 3);

}  // namespace kwb
