// Test support for pages and screenshots: a reader of well-formed XHTML (elements,
// attributes, text; entities &amp; &lt; &gt; &quot; &apos;) and a PNG decoder (8-bit RGB or
// RGBA, not interlaced) on top of zlib.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testutil {

struct Element {
  std::string name;
  std::map<std::string, std::string> attrs;
  // Elements and text in document order; a piece of text is an element named "#text".
  std::vector<std::unique_ptr<Element>> children;
  std::string text;  // of a "#text" element

  std::string attr(const std::string& key) const {
    auto it = attrs.find(key);
    return it == attrs.end() ? std::string() : it->second;
  }
  // The text of this element and of everything inside it.
  std::string all_text() const;
  // Every element below this one (depth first, in document order) named `n`.
  std::vector<const Element*> find_all(const std::string& n) const;
  // The first element below this one named `n` whose attribute `key` is `value`, or null.
  const Element* find(const std::string& n, const std::string& key, const std::string& value) const;
};

// Parses `text`; on a syntax error returns null and sets `error`.
std::unique_ptr<Element> parse_xml(const std::string& text, std::string& error);

// Checks the blocks of a disc map band (its rects with data-first and data-count): each is
// data-count times the band's data-scale wide and lies at `left` + (data-first - data-from)
// times the scale, within 0.002 units. Returns the number of blocks, or -1 after setting
// `error` to the first that is not to scale.
int check_band_scale(const Element& band, double left, std::string& error);

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes

  // Pixels whose colour is exactly `rgb` (0xRRGGBB).
  std::size_t count(std::uint32_t rgb) const;
};

// Decodes a PNG file's bytes; on failure returns false and sets `error`.
bool decode_png(const std::string& bytes, Image& image, std::string& error);

}  // namespace testutil
