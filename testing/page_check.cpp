/*
 * Two independent readers turn test output into data that a test can query. parse_xml builds a
 * tree of Element nodes, which find_all, find and all_text walk and check_band_scale measures.
 * decode_png gathers the chunks of a PNG file, inflates them and undoes the row filters, leaving
 * plain RGB bytes for Image::count. Both readers report a malformed input through their error
 * string and a null or false result.
 */
#include "testing/page_check.h"

#include <zlib.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace testutil {
namespace {

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == ':' ||
         c == '.';
}

// Works in one pass, so "&amp;lt;" becomes "&lt;" and is not decoded again. ok is cleared on an
// error but never set to true, so the caller must initialise it.
std::string decode_entities(const std::string& s, bool& ok) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const std::size_t semi = s.find(';', i);
    if (semi == std::string::npos) {
      ok = false;
      return out;
    }
    const std::string e = s.substr(i + 1, semi - i - 1);
    if (e == "amp") out += '&';
    else if (e == "lt") out += '<';
    else if (e == "gt") out += '>';
    else if (e == "quot") out += '"';
    else if (e == "apos") out += '\'';
    else ok = false;
    i = semi;
  }
  return out;
}

// The caller must ensure that four bytes exist at `at`. Going through uint8_t keeps bytes of 0x80
// and above from being sign-extended into the higher bits.
std::uint32_t be32(const std::string& b, std::size_t at) {
  return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

// PNG's Paeth predictor: a is the left byte, b the one above, c the one above left. With a=10,
// b=20, c=12, p is 18 and the distances are 8, 2 and 6, so b is returned. Ties must resolve in the
// order a, b, c, or the decoded bytes differ from the encoder's.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

std::string Element::all_text() const {
  if (name == "#text") return text;
  std::string t;
  for (const auto& c : children) t += c->all_text();
  return t;
}

// A match is added before the matches inside it, which gives document order. The pointers refer
// into the tree and are valid only while its root lives.
std::vector<const Element*> Element::find_all(const std::string& n) const {
  std::vector<const Element*> found;
  for (const auto& c : children) {
    if (c->name == n) found.push_back(c.get());
    for (const Element* e : c->find_all(n)) found.push_back(e);
  }
  return found;
}

// attr() returns an empty string for an absent attribute, so an empty value also matches elements
// without the key.
const Element* Element::find(const std::string& n, const std::string& key,
                             const std::string& value) const {
  for (const Element* e : find_all(n)) {
    if (e->attr(key) == value) return e;
  }
  return nullptr;
}

std::unique_ptr<Element> parse_xml(const std::string& s, std::string& error) {
  auto root = std::make_unique<Element>();
  root->name = "#document";
  // The stack of open elements: the back is the innermost one and receives new children. The
  // pointers do not own anything; the tree under root does.
  std::vector<Element*> open = {root.get()};
  std::size_t i = 0;
  auto fail = [&](const std::string& why) {
    error = why + " at byte " + std::to_string(i);
    return nullptr;
  };
  while (i < s.size()) {
    if (s[i] != '<') {
      const std::size_t lt = s.find('<', i);
      const std::string raw = s.substr(i, lt == std::string::npos ? std::string::npos : lt - i);
      bool ok = true;
      auto node = std::make_unique<Element>();
      node->name = "#text";
      // Whitespace between tags also becomes a "#text" node, so children may hold more than the
      // elements.
      node->text = decode_entities(raw, ok);
      if (!ok) return fail("bad entity");
      open.back()->children.push_back(std::move(node));
      i = lt == std::string::npos ? s.size() : lt;
      continue;
    }
    if (s.compare(i, 2, "<!") == 0) {  // the doctype
      const std::size_t gt = s.find('>', i);
      if (gt == std::string::npos) return fail("open declaration");
      i = gt + 1;
      continue;
    }
    if (s.compare(i, 2, "</") == 0) {
      const std::size_t gt = s.find('>', i);
      if (gt == std::string::npos) return fail("open end tag");
      const std::string n = s.substr(i + 2, gt - i - 2);
      // The document node stays at the bottom of the stack, so a size below 2 means that no
      // element is open to be closed.
      if (open.size() < 2 || open.back()->name != n) return fail("unexpected </" + n + ">");
      open.pop_back();
      i = gt + 1;
      continue;
    }
    ++i;
    std::size_t n0 = i;
    while (i < s.size() && is_name_char(s[i])) ++i;
    auto e = std::make_unique<Element>();
    e->name = s.substr(n0, i - n0);
    if (e->name.empty()) return fail("empty tag name");
    bool selfClosing = false;
    while (true) {
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      if (i >= s.size()) return fail("open tag");
      if (s[i] == '>') {
        ++i;
        break;
      }
      if (s.compare(i, 2, "/>") == 0) {
        selfClosing = true;
        i += 2;
        break;
      }
      n0 = i;
      while (i < s.size() && is_name_char(s[i])) ++i;
      const std::string key = s.substr(n0, i - n0);
      if (key.empty() || i + 1 >= s.size() || s[i] != '=' || s[i + 1] != '"') {
        return fail("bad attribute in <" + e->name + ">");
      }
      i += 2;
      const std::size_t q = s.find('"', i);
      if (q == std::string::npos) return fail("open attribute");
      bool ok = true;
      const std::string value = decode_entities(s.substr(i, q - i), ok);
      if (!ok || value.find('<') != std::string::npos) {
        return fail("bad attribute value");
      }
      // Tested before the assignment below, which would silently replace the first value.
      if (e->attrs.count(key) != 0) return fail("duplicate attribute " + key);
      e->attrs[key] = value;
      i = q + 1;
    }
    // Taken before the move empties e. The element itself stays where it is on the heap, even when
    // the parent's child vector reallocates.
    Element* raw = e.get();
    open.back()->children.push_back(std::move(e));
    if (!selfClosing) open.push_back(raw);
  }
  if (open.size() != 1) {
    error = "unclosed <" + open.back()->name + ">";
    return nullptr;
  }
  return root;
}

// With scale 0.5, data-from 100 and left 20, a block with data-first 140 and data-count 60 must
// have width 30 and x 40. A band without blocks gives 0, not an error, so callers that expect
// blocks must check the count. std::stod throws if a number is missing or unreadable.
int check_band_scale(const Element& band, double left, std::string& error) {
  const std::string scaleText = band.attr("data-scale");
  const std::string fromText = band.attr("data-from");
  if (scaleText.empty() || fromText.empty()) {
    error = "no data-scale or data-from";
    return -1;
  }
  const double scale = std::stod(scaleText);
  const double from = std::stod(fromText);
  int blocks = 0;
  for (const Element* r : band.find_all("rect")) {
    // Rects without data-count are not blocks and are neither measured nor counted.
    if (r->attr("data-count").empty()) continue;
    ++blocks;
    const double count = std::stod(r->attr("data-count"));
    const double first = std::stod(r->attr("data-first"));
    if (std::fabs(std::stod(r->attr("width")) - count * scale) > 0.002 ||
        std::fabs(std::stod(r->attr("x")) - (left + (first - from) * scale)) > 0.002) {
      error = "not to scale: " + r->all_text();
      return -1;
    }
  }
  return blocks;
}

std::size_t Image::count(std::uint32_t c) const {
  const std::uint8_t r = std::uint8_t(c >> 16), g = std::uint8_t(c >> 8), b = std::uint8_t(c);
  std::size_t n = 0;
  for (std::size_t p = 0; p + 2 < rgb.size(); p += 3) {
    if (rgb[p] == r && rgb[p + 1] == g && rgb[p + 2] == b) ++n;
  }
  return n;
}

bool decode_png(const std::string& b, Image& image, std::string& error) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  // 33 bytes are the 8-byte signature plus a complete IHDR chunk: length 4, type 4, data 13 and
  // CRC 4.
  if (b.size() < 33 || b.compare(0, 8, std::string(kSignature, 8)) != 0) {
    error = "no PNG signature";
    return false;
  }
  std::string idat;
  std::uint32_t width = 0, height = 0;
  int channels = 0;
  // The 12 bytes are a chunk's length, type and CRC fields, the least a chunk can occupy.
  for (std::size_t at = 8; at + 12 <= b.size();) {
    const std::uint32_t len = be32(b, at);
    const std::string type = b.substr(at + 4, 4);
    if (at + 12 + len > b.size()) {
      error = "chunk past the end";
      return false;
    }
    const std::size_t data = at + 8;
    if (type == "IHDR") {
      width = be32(b, data);
      height = be32(b, data + 4);
      const int depth = std::uint8_t(b[data + 8]);
      const int colour = std::uint8_t(b[data + 9]);
      const int interlace = std::uint8_t(b[data + 12]);
      if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0) {
        error = "unsupported PNG kind";
        return false;
      }
      channels = colour == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      // The IDAT chunks are pieces of one zlib stream that may be split anywhere, so they are
      // joined before inflating.
      idat += b.substr(data, len);
    } else if (type == "IEND") {
      break;
    }
    at += 12 + len;
  }
  if (width == 0 || height == 0 || channels == 0) {
    error = "no image header";
    return false;
  }
  const std::size_t stride = std::size_t{width} * static_cast<std::size_t>(channels);
  // Each row is preceded by one filter byte. A 2 by 2 RGB image has a stride of 6 and inflates to
  // 14 bytes; any other inflated size is rejected below.
  std::vector<std::uint8_t> raw((stride + 1) * height);
  uLongf rawSize = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(idat.data()),
                 static_cast<uLong>(idat.size())) != Z_OK ||
      rawSize != raw.size()) {
    error = "bad image data";
    return false;
  }
  // The row above the first one counts as zeros, which the filters that look upwards rely on.
  std::vector<std::uint8_t> prev(stride, 0), line(stride);
  image.width = width;
  image.height = height;
  image.rgb.assign(std::size_t{width} * height * 3, 0);
  const int bpp = channels;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = raw.data() + std::size_t{y} * (stride + 1);
    const int filter = row[0];
    for (std::size_t x = 0; x < stride; ++x) {
      // Filters refer to reconstructed bytes, so the left neighbour comes from line, not from row.
      // It is one whole pixel back, the same channel, and 0 for the first pixel.
      const int a = x >= std::size_t(bpp) ? line[x - std::size_t(bpp)] : 0;
      const int up = prev[x];
      const int c = x >= std::size_t(bpp) ? prev[x - std::size_t(bpp)] : 0;
      int v = row[1 + x];
      switch (filter) {
        case 0: break;
        case 1: v += a; break;
        case 2: v += up; break;
        case 3: v += (a + up) / 2; break;
        case 4: v += paeth(a, up, c); break;
        default:
          error = "bad filter";
          return false;
      }
      // Filter sums wrap modulo 256: 200 + 100 is stored as 44.
      line[x] = static_cast<std::uint8_t>(v);
    }
    for (std::uint32_t x = 0; x < width; ++x) {
      // Copies three channels, so the alpha byte of an RGBA pixel is dropped.
      for (int k = 0; k < 3; ++k) {
        image.rgb[(std::size_t{y} * width + x) * 3 + std::size_t(k)] =
            line[std::size_t{x} * std::size_t(channels) + std::size_t(k)];
      }
    }
    // The finished row becomes prev. The old bytes now in line do no harm, as each position is
    // written before it is read as a left neighbour.
    prev.swap(line);
  }
  return true;
}

}  // namespace testutil
