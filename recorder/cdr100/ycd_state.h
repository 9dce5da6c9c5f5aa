// The driver's error state, shared by its two source files.
#pragma once

#include "cdr100/ycd.h"

namespace zelk::ycd_detail {

// Sets the error state to `code` at the caller's line of `module`; returns -1.
int fail(YcdDriver& d, int code, const char* module, int line = __builtin_LINE());

}  // namespace zelk::ycd_detail
