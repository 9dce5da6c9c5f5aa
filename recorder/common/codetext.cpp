/*
 * Walks a table linearly until the null text, so each table needs that end entry; code_text only
 * adds the fallback to find_code_text.
 */
#include "common/codetext.h"

namespace zelk {

const char* find_code_text(const CodeText* table, std::uint32_t code) {
  if (table == nullptr) return nullptr;
  for (const CodeText* e = table; e->text != nullptr; ++e) {
    if (e->code == code) return e->text;
  }
  return nullptr;
}

const char* code_text(const CodeText* table, std::uint32_t code) {
  const char* text = find_code_text(table, code);
  return text != nullptr ? text : kUndefText;
}

}  // namespace zelk
