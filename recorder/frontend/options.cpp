/*
 * Turns the argument list into RunSettings and trims the file prefix. The parser passes over the
 * arguments once, takes an option's value along with it, and stops at the first argument it can't
 * use, so settings may be partly filled after -1. It doesn't check ranges: a speed of 3 passes
 * here. Cutting the extension is a separate step that asks the caller's `exists` about files.
 */
#include "frontend/options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include "common/console.h"

namespace zelk {
namespace {

// Reads one decimal number from the start of `text` (blanks and a sign allowed, anything
// after the digits ignored). Values beyond the range of int are held at its limits.
bool scan_decimal(const char* text, int& value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text) return false;
  // strtol itself stops at the limits of long; this covers a long wider than int, where 3000000000
  // becomes 2147483647.
  value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
  return true;
}

// Reads one hexadecimal number (an optional "0x" prefix allowed); the low 16 bits are kept.
bool scan_hex(const char* text, std::uint16_t& value) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 16);
  if (end == text) return false;
  // "12345" gives 0x2345: higher digits are dropped, not refused.
  value = static_cast<std::uint16_t>(v & 0xFFFF);
  return true;
}

}  // namespace

int parse_command_line(int argc, const char* const* argv, RunSettings& settings) {
  std::string problem;
  return parse_command_line(argc, argv, settings, problem);
}

int parse_command_line(int argc, const char* const* argv, RunSettings& settings,
                       std::string& problem) {
  // A flag is needed because an empty argument also counts as the prefix, so an empty
  // settings.prefix doesn't prove that none was given.
  bool havePrefix = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      if (havePrefix) {
        problem = "zelkcdw: a second file prefix " + std::string(arg) + " (after " +
                  settings.prefix + "): one is read";
        return -1;
      }
      settings.prefix = arg;
      havePrefix = true;
      continue;
    }
    // The rest of the argument is ignored: "-s4" still takes its speed from the next argument. A
    // lone "-" yields the terminating zero here and ends as an unknown option.
    const char option = arg[1];
    if (option == 't') {
      settings.testMode = true;
      continue;
    }
    if (option != 's' && option != 'i' && option != 'd') {
      problem = "zelkcdw: unknown option " + std::string(arg);
      return -1;
    }
    if (i + 1 >= argc) {
      problem = "zelkcdw: option " + std::string(arg) + " needs a value";
      return -1;
    }
    // The value is taken even when it begins with "-", which lets "-i -1" select a negative ID.
    const char* value = argv[++i];
    bool ok = false;
    if (option == 's') ok = scan_decimal(value, settings.speed);
    if (option == 'i') ok = scan_decimal(value, settings.scsiId);
    if (option == 'd') ok = scan_hex(value, settings.debugFlags);
    if (!ok) {
      problem = "zelkcdw: option " + std::string(arg) + " needs a " +
                (option == 'd' ? "hexadecimal" : "decimal") + " number, not " + value;
      return -1;
    }
  }
  if (!havePrefix) {
    // Without any argument the usage alone answers.
    if (argc > 1) problem = "zelkcdw: no file prefix";
    return -1;
  }
  return 0;
}

std::string prefix_extension(const std::string& prefix) {
  const std::size_t slash = prefix.find_last_of('/');
  const std::size_t own = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = prefix.rfind('.');
  // The dot must lie inside the last path component and not be its first character. "a.b/mine" has
  // its dot at 1 and its own name at 4, and "d/.toc" has both at 2; neither has an extension.
  if (dot == std::string::npos || dot <= own) return "";
  return prefix.substr(dot);
}

bool cut_file_extension(std::string& prefix, bool (*exists)(const std::string& name)) {
  const std::string ext = prefix_extension(prefix);
  if (ext != ".toc" && ext != ".dsk" && ext != ".dsc" && ext != ".emu") return false;
  if (exists(prefix + ".toc")) return false;  // a prefix that names its files as it is
  // At least one character of the name is left, because prefix_extension gives no extension for a
  // name that begins with its only dot.
  prefix.resize(prefix.size() - ext.size());
  return true;
}

void print_usage(const Channel& stream, const char* program) {
  print(stream, "Usage : %s [-s #] [-i #] [-t] fileprefix\n", program);
  print(stream, "\tfileprefix for *.toc and *.dsk\n");
  print(stream, "\t\t-s #\tSpeed 1, 2, 4 (default is 4)\n");
  print(stream, "\t\t-i #\tSCSI ID 0-7 (default is 5)\n");
  print(stream, "\t\t-t\tTest mode\n");
}

}  // namespace zelk
