// A compact text for the names of the disc description tree: 16 bytes per name instead of
// the 32 of a std::string. Names of up to 15 bytes (nearly all of them: ISO 9660 names are
// at most 31 bytes with their version, most far shorter) are stored inline; longer ones on
// the heap. The bytes are always followed by a 0 byte, so c_str() needs no copy.
//
// Results: plain values; assignment throws std::bad_alloc when the heap runs out, as a
// std::string does, which the parser reports as out of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kwb {

class ShortText {
 public:
  static constexpr std::size_t kInline = 15;  // bytes stored without a heap block

  ShortText() { set_inline_size(0); }
  ShortText(std::string_view text) { init(text); }  // NOLINT: converts like a std::string
  ShortText(const std::string& text) : ShortText(std::string_view(text)) {}
  ShortText(const char* text) : ShortText(std::string_view(text)) {}
  ShortText(const ShortText& other) : ShortText(other.view()) {}
  ShortText(ShortText&& other) noexcept;
  ~ShortText() { release(); }

  ShortText& operator=(const ShortText& other);
  ShortText& operator=(ShortText&& other) noexcept;
  ShortText& operator=(std::string_view text);
  ShortText& operator=(const std::string& text) { return *this = std::string_view(text); }
  ShortText& operator=(const char* text) { return *this = std::string_view(text); }

  const char* data() const { return on_heap() ? heap_.bytes : inline_; }
  const char* c_str() const { return data(); }
  std::size_t size() const { return on_heap() ? heap_.size : kInline - tag(); }
  std::size_t length() const { return size(); }
  bool empty() const { return size() == 0; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }
  char operator[](std::size_t i) const { return data()[i]; }
  char front() const { return data()[0]; }
  char back() const { return data()[size() - 1]; }
  void clear() { *this = std::string_view(); }

  std::string_view view() const { return {data(), size()}; }
  operator std::string_view() const { return view(); }  // NOLINT: reads like a std::string
  std::string str() const { return std::string(view()); }

  friend bool operator==(const ShortText& a, const ShortText& b) { return a.view() == b.view(); }
  friend bool operator==(const ShortText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const ShortText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const ShortText& a, const char* b) { return a.view() == b; }
  friend std::string operator+(const std::string& a, const ShortText& b) {
    return a + std::string(b.view());
  }
  friend std::string operator+(const ShortText& a, const std::string& b) {
    return std::string(a.view()) + b;
  }
  friend std::string operator+(const char* a, const ShortText& b) {
    return a + std::string(b.view());
  }

 private:
  static constexpr std::uint8_t kHeapTag = 0x80;
  struct Heap {
    char* bytes;
    std::uint32_t size;
  };

  // Byte 15: inline, the unused inline bytes (15 - size; 0 when full, then it is also the
  // terminating 0); on the heap, kHeapTag.
  std::uint8_t tag() const { return static_cast<std::uint8_t>(inline_[kInline]); }
  bool on_heap() const { return tag() == kHeapTag; }
  void set_inline_size(std::size_t n);
  void init(std::string_view text);
  void release();

  union {
    char inline_[kInline + 1];
    Heap heap_;
  };
};

static_assert(sizeof(ShortText) == 16);

}  // namespace kwb
