// Code-to-text tables of the recorder: error texts, status texts, sense texts.
//
// A table is an array of (code, text) pairs ended by an entry whose text is null. It is
// searched from the start; the first entry with the code wins.
#pragma once

#include <cstdint>

namespace zelk {

struct CodeText {
  std::uint32_t code;
  const char* text;  // null in the entry that ends the table
};

// Text printed for a code that has no entry.
inline constexpr char kUndefText[] = "Undef";

// Text of `code` in `table`, or null when the table has no entry for it.
const char* find_code_text(const CodeText* table, std::uint32_t code);

// Text of `code` in `table`, or "Undef" when the table has no entry for it.
const char* code_text(const CodeText* table, std::uint32_t code);

}  // namespace zelk
