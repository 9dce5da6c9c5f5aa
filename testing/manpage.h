// Test helpers for the manual pages: the switches and options that a program's --help text
// lists, and a page rendered as plain text by groff, so that a test can check that the page
// names every one of them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/testutil.h"

namespace testutil {

// The switches and options of a help text: on each line that begins with two blanks and a
// `/` or `-`, the words before the first run of two blanks, split at ", ", each without its
// value ("  -s #   speed" gives "-s"; "  -h, --help   help" gives "-h" and "--help").
std::vector<std::string> help_options(const std::string& help);

// `page` rendered by "groff -man -Tascii" without overstriking, with every warning on; `err`
// holds groff's warnings. groff must be on the PATH.
RunResult render_man_page(const std::string& page);

// True when `text` holds `word` with no letter, digit or `-` right before or after it.
bool has_word(const std::string& text, const std::string& word);

// Success when `page` renders without a warning and its text names every one of `options`
// as a word of its own; otherwise what is wrong.
::testing::AssertionResult man_page_lists(const std::string& page,
                                          const std::vector<std::string>& options);

}  // namespace testutil
