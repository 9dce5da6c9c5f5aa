// The banner that the recorder prints at start: the product line, the copyright line and,
// when the build date and time are known, the build line.
#pragma once

#include <cstdio>
#include "common/console.h"

namespace zelk {

// Build constants of the banner.
inline constexpr char kProductName[] = "ZELKCDW Disc-At-Once Writer for Yamaha CDR100";
inline constexpr char kVersion[] = "1.00";
inline constexpr char kRelease[] = "1.00";
inline constexpr char kYear[] = "1994";
inline constexpr char kHolder[] = "the KWB Premastering Project";
inline constexpr char kBuildDate[] = "Sep 06 1994";
inline constexpr char kBuildTime[] = "08:22:10";

// Prints
//   "<product> Version <version> Release <release>\n"
//   "Copyright (C) <year> <holder>\n"
//   "Built <date> <time>\n"   (left out when the date or the time is null or empty)
// A null text of the first two lines prints as empty.
void print_banner(const Channel& stream, const char* product, const char* version, const char* release,
                  const char* year, const char* holder, const char* date, const char* time);

}  // namespace zelk
