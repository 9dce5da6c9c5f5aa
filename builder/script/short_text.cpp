/*
 * Keeps a text either in 15 inline bytes or in a heap block of its own, with the last byte telling
 * which. A move copies all 16 bytes, whichever form they hold, and then resets the source to an
 * empty inline text, so that a heap block has one owner.
 */
#include "script/short_text.h"

#include <cstring>
#include <new>

namespace kwb {

void ShortText::set_inline_size(std::size_t n) {
  // A size of 4 zeroes bytes 4 to 14 and stores 11 in byte 15; a size of 15 zeroes nothing and
  // stores 0.
  std::memset(inline_ + n, 0, kInline - n);
  inline_[kInline] = static_cast<char>(kInline - n);
}

void ShortText::init(std::string_view text) {
  if (text.size() <= kInline) {
    if (!text.empty()) std::memcpy(inline_, text.data(), text.size());
    set_inline_size(text.size());
    return;
  }
  if (text.size() > UINT32_MAX - 1) throw std::bad_alloc();
  char* bytes = new char[text.size() + 1];
  std::memcpy(bytes, text.data(), text.size());
  bytes[text.size()] = '\0';
  heap_.bytes = bytes;
  heap_.size = static_cast<std::uint32_t>(text.size());
  inline_[kInline] = static_cast<char>(kHeapTag);
}

void ShortText::release() {
  if (on_heap()) delete[] heap_.bytes;
}

ShortText::ShortText(ShortText&& other) noexcept {
  std::memcpy(inline_, other.inline_, sizeof inline_);
  other.set_inline_size(0);
}

ShortText& ShortText::operator=(const ShortText& other) {
  if (this != &other) *this = other.view();
  return *this;
}

ShortText& ShortText::operator=(ShortText&& other) noexcept {
  if (this != &other) {
    release();
    std::memcpy(inline_, other.inline_, sizeof inline_);
    other.set_inline_size(0);
  }
  return *this;
}

ShortText& ShortText::operator=(std::string_view text) {
  // A copy first: `text` may point into this very text.
  ShortText copy(text);
  return *this = std::move(copy);
}

}  // namespace kwb
