// Test helper of the recorder's suites: error lines carry the source line that raised them,
// "(ycd.cpp,123)"; golden texts write "(ycd.cpp,#)" instead.
#pragma once

#include <regex>
#include <string>

namespace zelktest {

inline std::string mask_lines(const std::string& text) {
  static const std::regex position(R"(\(([A-Za-z_]+\.cpp),[0-9]+\))");
  return std::regex_replace(text, position, "($1,#)");
}

}  // namespace zelktest
