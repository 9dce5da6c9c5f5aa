/*
 * Prints the two fixed banner lines and, when both build texts have content, a third.
 */
#include "frontend/banner.h"
#include "common/console.h"

namespace zelk {
namespace {

// Replaces null, which a %s conversion must not receive.
const char* text(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

void print_banner(const Channel& stream, const char* product, const char* version, const char* release,
                  const char* year, const char* holder, const char* date, const char* time) {
  print(stream, "%s Version %s Release %s\n", text(product), text(version), text(release));
  print(stream, "Copyright (C) %s %s\n", text(year), text(holder));
  // Each pointer is tested before its first character is read.
  if (date != nullptr && date[0] != '\0' && time != nullptr && time[0] != '\0') {
    print(stream, "Built %s %s\n", date, time);
  }
}

}  // namespace zelk
