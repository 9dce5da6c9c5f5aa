// The ISO 9660 level 1 names that a host name becomes when a folder is imported: upper case,
// d-characters only, 8.3 for a file and 8 characters for a directory, and numbered names for
// collisions. The builder's `Import` and `kwbdisc script` make the same names with these, so
// that the script kwbdisc writes builds the image that Import builds.
//
// Results: the names, without a version.
#pragma once

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace kwb {

inline constexpr std::size_t kImportBaseLength = 8;
inline constexpr std::size_t kImportExtensionLength = 3;

// The d-characters of `text`: a to z upper-cased, any other character `_`, a UTF-8
// character (its lead byte and continuation bytes) as one.
inline std::string iso_d_characters(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 && c < 0xC0) continue;  // continues the character before
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '_';
    }
  }
  return out;
}

// The ISO name of the host name `hostName`: a directory's cut to 8 characters; a file's split
// at its last `.`, the base cut to 8 and the extension to 3; `_` for a name left empty.
inline std::string import_plain_name(std::string_view hostName, bool directory) {
  if (directory) {
    std::string name = iso_d_characters(hostName).substr(0, kImportBaseLength);
    return name.empty() ? "_" : name;
  }
  const std::size_t dot = hostName.rfind('.');
  std::string base = iso_d_characters(hostName.substr(0, dot));
  std::string extension =
      dot == std::string_view::npos ? std::string() : iso_d_characters(hostName.substr(dot + 1));
  base.resize(std::min(base.size(), kImportBaseLength));
  extension.resize(std::min(extension.size(), kImportExtensionLength));
  if (base.empty() && extension.empty()) base = "_";
  return extension.empty() ? base : base + "." + extension;
}

// `plain` (as import_plain_name made it) or, when `taken` holds it, the first of its numbered
// forms that `taken` does not hold: `_1`, `_2` ... at the end of the base, which is cut so
// that it stays 8 characters long.
inline std::string import_unique_name(const std::string& plain, bool directory,
                                      const std::set<std::string>& taken) {
  if (taken.count(plain) == 0) return plain;
  std::string base = plain;
  std::string extension;
  if (!directory) {
    const std::size_t dot = plain.rfind('.');
    if (dot != std::string::npos) {
      base = plain.substr(0, dot);
      extension = plain.substr(dot + 1);
    }
  }
  for (unsigned n = 1;; ++n) {
    const std::string suffix = "_" + std::to_string(n);
    std::string name =
        base.substr(0, std::min(base.size(), kImportBaseLength - suffix.size())) + suffix;
    if (!extension.empty()) name += "." + extension;
    if (taken.count(name) == 0) return name;
  }
}

}  // namespace kwb
