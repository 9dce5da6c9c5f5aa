/*
 * Option names are cut out of a program's help text, the manual page is rendered to plain text,
 * and each name is then looked up there as a whole word. man_page_lists joins the last two steps
 * and gives up before any lookup if groff fails or prints a warning.
 */
#include "testing/manpage.h"

#include <cctype>
#include <sstream>

namespace testutil {
namespace {

bool word_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
}

}  // namespace

std::vector<std::string> help_options(const std::string& help) {
  std::vector<std::string> options;
  std::stringstream lines(help);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() < 3 || line.compare(0, 2, "  ") != 0) continue;
    if (line[2] != '/' && line[2] != '-') continue;
    // If no run of two blanks follows, find returns npos; npos - 2 still exceeds the rest of the
    // line, so substr takes all of it.
    const std::string names = line.substr(2, line.find("  ", 2) - 2);
    std::size_t at = 0;
    while (at < names.size()) {
      std::size_t end = names.find(", ", at);
      if (end == std::string::npos) end = names.size();
      const std::string item = names.substr(at, end - at);
      options.push_back(item.substr(0, item.find(' ')));
      // After the last name this lands past the end of names, which ends the loop.
      at = end + 2;
    }
  }
  return options;
}

RunResult render_man_page(const std::string& page) {
  return run_program(find_command("groff"), {"-man", "-Tascii", "-ww", "-P-cbou", page}, "",
                     {{"LC_ALL", "C"}});
}

bool has_word(const std::string& text, const std::string& word) {
  // A rejected hit moves the search on by one character: for "-s" in "--s -s", the hit at 1 fails
  // on the dash before it and the one at 4 succeeds.
  for (std::size_t at = text.find(word); at != std::string::npos;
       at = text.find(word, at + 1)) {
    const bool before = at > 0 && word_character(text[at - 1]);
    const std::size_t end = at + word.size();
    const bool after = end < text.size() && word_character(text[end]);
    if (!before && !after) return true;
  }
  return false;
}

::testing::AssertionResult man_page_lists(const std::string& page,
                                          const std::vector<std::string>& options) {
  const RunResult r = render_man_page(page);
  if (r.exitCode != 0 || !r.err.empty()) {
    return ::testing::AssertionFailure() << "groff: exit " << r.exitCode << ", " << r.err;
  }
  std::string missing;
  for (const std::string& option : options) {
    if (!has_word(r.out, option)) missing += " " + option;
  }
  if (!missing.empty()) {
    return ::testing::AssertionFailure() << page << " does not list" << missing;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testutil
