#include "frontend/banner.h"

namespace zelk {
namespace {

const char* text(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

void print_banner(std::FILE* stream, const char* product, const char* version, const char* release,
                  const char* year, const char* holder, const char* date, const char* time) {
  std::fprintf(stream, "%s Version %s Release %s\n", text(product), text(version), text(release));
  std::fprintf(stream, "Copyright (C) %s %s\n", text(year), text(holder));
  if (date != nullptr && date[0] != '\0' && time != nullptr && time[0] != '\0') {
    std::fprintf(stream, "Built %s %s\n", date, time);
  }
}

}  // namespace zelk
