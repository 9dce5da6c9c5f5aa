/*
 * Turns the recorded layout of a disc into one self-contained HTML page and writes it to a file.
 * write_map_page builds the page in memory through render_map_page, which picks a shared scale and
 * then draws each session. classify first gives every sector a category; band draws tracks,
 * sectors and files against that array, once for the whole session and again for each window that
 * zooms picks. Strips for interleaved areas and the tables follow. Class names, pattern ids and
 * row ids tie kStyle, the drawings and the tables together, so a change to one of these needs the
 * others checked.
 */
#include "discmap/map_page.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/geometry.h"
#include "host/hostfs.h"
#include "host/run_output.h"

namespace kwb {
namespace {

// What a sector is, as the band's middle row colours it.
enum Cat : std::uint8_t {
  kCatNone,           // not written (a pre-process run writes no sectors)
  kCatSessionPregap,  // the 150 sectors before LSN 0
  kCatSystemArea,
  kCatDescriptors,
  kCatTerminator,
  kCatPathTable,
  kCatDirectory,
  kCatTrackPregap,
  kCatPause,
  kCatPostGap,
  kCatMode1,
  kCatForm1,
  kCatForm2,
  kCatCdda,
  kCatMode0,
  kCatFileFiller,  // inside a file, but from no source (MinLength, a source that failed)
  kCatDummy,       // inside a track, outside every file (padding, positioning gaps)
  kCatLeadOut,
  // Must stay last: it sizes kCats and ends the loop in legend.
  kCatCount
};

// One legend entry: `cls` is a class defined in kStyle, `name` the short text of legends and
// tooltips, `help` the longer explanation. kPalette reuses the type and fills in `cls` alone.
struct CatInfo {
  const char* cls;
  const char* name;
  const char* help;
};

// Indexed by Cat, so the rows must keep the order of the enumerators. legend writes `name` and
// `help` into the page without esc, `help` even inside an attribute, so the texts must hold no
// quotes, ampersands or angle brackets.
const CatInfo kCats[kCatCount] = {
    {"c0", "not written", "no sector was written here"},
    {"c1", "session pregap", "the 2 seconds (150 sectors) before LSN 0 that every session starts with"},
    {"c2", "system area", "LSN 0 to 15, reserved by ISO 9660"},
    {"c3", "volume descriptors", "the primary (and other) volume descriptors from LSN 16"},
    {"c4", "descriptor terminator", "ends the volume descriptor set"},
    {"c5", "path tables", "the ISO 9660 path tables (directory index)"},
    {"c6", "directories", "the ISO 9660 directory records"},
    {"c7", "track pregap", "empty sectors at the start of a data track (Pregap)"},
    {"c8", "pause", "silence in front of a CD-DA track (Pause)"},
    {"c9", "post-gap", "empty sectors at the end of a data track (PostGap)"},
    {"c10", "Mode 1 data", "file sectors of a Mode 1 track: 2048 bytes each"},
    {"c11", "Mode 2 Form 1 data", "CD-ROM XA file sectors with error correction: 2048 bytes each"},
    {"c12", "Mode 2 Form 2 data", "CD-ROM XA file sectors without error correction: 2324 bytes each (audio, video)"},
    {"c13", "CD-DA audio", "audio sectors: 2352 bytes, 1/75 second of sound each"},
    {"c14", "Mode 0 data", "Mode 0 sectors (all zero)"},
    {"c15", "file filler", "sectors that belong to a file but hold no source data (MinLength, a missing source)"},
    {"c16", "dummy sectors", "empty sectors that pad a track to its minimum length or put a file at its requested place"},
    {"c17", "lead-out", "the empty sectors written as the session's lead-out"},
};

// Colours of the track row, by TrackType.
const char* track_class(std::uint8_t type) {
  // An unknown type gets the white of the category "not written".
  switch (type) {
    case kTrackCdda: return "t1";
    case kTrackMode0: return "t2";
    case kTrackMode1: return "t3";
    case kTrackMode2: return "t4";
    default: return "c0";
  }
}

// These texts go into the tables and the legend unescaped, so they must stay free of markup
// characters.
const char* track_mode_name(std::uint8_t type) {
  switch (type) {
    case kTrackCdda: return "CD-DA audio";
    case kTrackMode0: return "Mode 0";
    case kTrackMode1: return "Mode 1";
    case kTrackMode2: return "Mode 2 (CD-ROM XA)";
    default: return "unknown";
  }
}

const char* disc_type_name(DiscType t) {
  switch (t) {
    case kDiscCdrom: return "CD-ROM";
    case kDiscCdi: return "CD-I";
    case kDiscRomxa: return "CD-ROM XA";
    case kDiscSemixa: return "semi CD-ROM XA";
  }
  // Reached for a value outside the enumerators. The switch has no default on purpose of the check
  // a compiler can make: it can warn when a new DiscType is not handled above.
  return "CD";
}

// Colours for the keys of a strip, which have no fixed meaning: strip hands out the slots in order
// of first appearance. The classes p0 to p19 are defined in kStyle.
const CatInfo kPalette[] = {{"p0", "", ""},  {"p1", "", ""},  {"p2", "", ""},  {"p3", "", ""},
                            {"p4", "", ""},  {"p5", "", ""},  {"p6", "", ""},  {"p7", "", ""},
                            {"p8", "", ""},  {"p9", "", ""},  {"p10", "", ""}, {"p11", "", ""},
                            {"p12", "", ""}, {"p13", "", ""}, {"p14", "", ""}, {"p15", "", ""},
                            {"p16", "", ""}, {"p17", "", ""}, {"p18", "", ""}, {"p19", "", ""}};
// Has to equal the number of entries in kPalette: strip takes its slots modulo this value, so a
// larger one would index past the array.
constexpr int kPaletteSize = 20;

const char kStyle[] =
    "body{font:14px/1.45 system-ui,-apple-system,'Segoe UI',sans-serif;margin:16px 28px;"
    "color:#222;background:#fff}"
    "h1{font-size:22px;margin:0 0 6px}h2{font-size:18px;margin:30px 0 6px;padding-bottom:3px;"
    "border-bottom:2px solid #bbb}h3{font-size:15px;margin:18px 0 6px}h4{font-size:13px;"
    "margin:12px 0 2px}p{margin:4px 0 8px;max-width:1200px}"
    "table{border-collapse:collapse;font-size:12px;margin:4px 0 12px}"
    "td,th{border:1px solid #ccc;padding:2px 6px;text-align:left;vertical-align:top}"
    "th{background:#eef1f4}td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}"
    "tr:target{background:#fff1a8}table.files td:nth-child(n+2):nth-child(-n+6),"
    "table.files td:nth-child(8),table.files td:nth-child(9){text-align:right}"
    "table.files{table-layout:fixed;width:100%;max-width:1400px;margin:0}"
    "table.files td{overflow-wrap:anywhere}col.k1{width:24%}col.k2{width:6%}col.k3{width:7%}"
    "col.k4{width:12%}col.k5{width:27%}"
    ".chunk{content-visibility:auto;contain-intrinsic-size:auto 11000px}"
    "svg.band{width:100%;max-width:1230px;height:auto;display:block;margin:6px 0}"
    "svg text{font:11px system-ui,sans-serif;fill:#222}svg text.in{fill:#fff}"
    "svg text.lb{font-weight:600}svg .ax{stroke:#444;stroke-width:1}svg .ld{stroke:#888;stroke-width:.7}"
    "svg rect{shape-rendering:crispEdges}"
    ".legend{display:flex;flex-wrap:wrap;gap:4px 16px;font-size:12px;max-width:1230px}"
    ".legend span{white-space:nowrap}"
    ".sw{display:inline-block;width:16px;height:12px;vertical-align:-1px;margin-right:5px;"
    "border:1px solid #777}"
    ".t1{fill:#5e3c7e;background:#5e3c7e}.t2{fill:#5a3d22;background:#5a3d22}"
    ".t3{fill:#23467f;background:#23467f}.t4{fill:#13a59a;background:#13a59a}"
    ".c0{fill:#fff;background:#fff}.c1{fill:#e4e4e4;background:#e4e4e4}"
    ".c2{fill:#9aa5b1;background:#9aa5b1}.c3{fill:#d65f5f;background:#d65f5f}"
    ".c4{fill:#a33b3b;background:#a33b3b}.c5{fill:#d5bb67;background:#d5bb67}"
    ".c6{fill:#82c6e2;background:#82c6e2}"
    ".c7,.gap{fill:url(#hatch);background:repeating-linear-gradient(135deg,#c8c8c8 0 2px,"
    "#f2f2f2 2px 5px)}"
    ".c8{fill:#e3d3ef;background:#e3d3ef}.c9{fill:#cfe0f1;background:#cfe0f1}"
    ".c10{fill:#4878d0;background:#4878d0}.c11{fill:#6acc64;background:#6acc64}"
    ".c12{fill:#ee854a;background:#ee854a}.c13{fill:#956cb4;background:#956cb4}"
    ".c14{fill:#8c613c;background:#8c613c}"
    ".c15{fill:url(#cross);background:repeating-linear-gradient(45deg,#999 0 2px,#ddd 2px 5px)}"
    ".c16{fill:#bdbdbd;background:#bdbdbd}.c17{fill:#555;background:#555}"
    ".fm{fill:#f4d35e;background:#f4d35e}"
    ".p0{fill:#e6194b;background:#e6194b}.p1{fill:#3cb44b;background:#3cb44b}"
    ".p2{fill:#4363d8;background:#4363d8}.p3{fill:#f58231;background:#f58231}"
    ".p4{fill:#911eb4;background:#911eb4}.p5{fill:#42d4f4;background:#42d4f4}"
    ".p6{fill:#f032e6;background:#f032e6}.p7{fill:#bfef45;background:#bfef45}"
    ".p8{fill:#469990;background:#469990}.p9{fill:#9a6324;background:#9a6324}"
    ".p10{fill:#800000;background:#800000}.p11{fill:#aaffc3;background:#aaffc3}"
    ".p12{fill:#808000;background:#808000}.p13{fill:#ffd8b1;background:#ffd8b1}"
    ".p14{fill:#000075;background:#000075}.p15{fill:#a9a9a9;background:#a9a9a9}"
    ".p16{fill:#dcbeff;background:#dcbeff}.p17{fill:#fabed4;background:#fabed4}"
    ".p18{fill:#ffe119;background:#ffe119}.p19{fill:#000;background:#000}"
    ".blk{stroke:#fff;stroke-width:1}";

// Appends printf-style text of any length.
void appendf(std::string& out, const char* format, ...) KWB_PRINTF(2, 3);
// Formats into a small stack buffer first and formats a second time, straight into `out`, when the
// text turns out longer. No argument may point into `out` itself, since the resize before the
// second pass can move its storage.
void appendf(std::string& out, const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up `args`, so the second pass needs a copy taken beforehand. Both
  // lists need their own va_end on each way out.
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  // A negative result is a formatting error: nothing is appended.
  if (n < 0) {
    va_end(again);
    return;
  }
  // `n` does not count the terminating zero, so 255 characters still fit the buffer and 256 do
  // not.
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
  } else {
    const std::size_t at = out.size();
    // One byte more than the text, because vsnprintf also writes a terminating zero; the resize
    // after it cuts that byte off again.
    out.resize(at + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(&out[at], static_cast<std::size_t>(n) + 1, format, again);
    out.resize(at + static_cast<std::size_t>(n));
  }
  va_end(again);
}

// Makes text fit for element content and for attributes in double quotes. The single quote is not
// replaced, so attributes holding such text must use double quotes. Bytes below 0x20, newlines and
// tabs included, become a question mark; the cast to unsigned keeps bytes from 0x80 up, as in
// UTF-8 names, out of that test where char is signed.
void esc(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control bytes have no place in a page; everything else passes (names are bytes).
        out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        break;
    }
  }
}

// A coordinate with at most three decimals, without trailing zeros.
void num(std::string& out, double v) {
  char b[48];
  // With the fixed three decimals there is a point in the text, so stripping zeros cannot eat into
  // the whole part: 12.5 goes from "12.500" to "12.5", and 100 from "100.000" over "100." to
  // "100".
  int n = std::snprintf(b, sizeof b, "%.3f", v);
  while (n > 0 && b[n - 1] == '0') --n;
  if (n > 0 && b[n - 1] == '.') --n;
  out.append(b, static_cast<std::size_t>(n));
}

// "mm:ss:ff" of the address LSN + 150.
std::string msf(std::int32_t lsn) {
  // Added in 64 bits, since an LSN near the top of the 32-bit range would overflow.
  std::int64_t f = std::int64_t{lsn} + kPregapFrames;
  // An address before the session pregap is shown as 00:00:00 instead of with negative parts.
  if (f < 0) f = 0;
  char b[32];
  // Example: LSN 10000 is frame 10150, which is 2 minutes of 4500 frames, second 135 % 60 = 15 and
  // frame 10150 % 75 = 25, so "02:15:25".
  std::snprintf(b, sizeof b, "%02lld:%02lld:%02lld", static_cast<long long>(f / kFramesPerMinute),
                static_cast<long long>(f / kFramesPerSecond % kSecondsPerMinute),
                static_cast<long long>(f % kFramesPerSecond));
  return b;
}

std::string range_text(std::int32_t first, std::int32_t count) {
  const std::int32_t last = first + count - 1;
  std::string t = "LSN " + std::to_string(first);
  if (count > 1) t += "\u2013" + std::to_string(last);
  t += " (" + msf(first);
  if (count > 1) t += "\u2013" + msf(last);
  t += "), " + std::to_string(count) + (count == 1 ? " sector" : " sectors");
  return t;
}

// Spells out a submode byte as hex and the names of its set bits, highest bit first: 0x64 has bits
// 6, 5 and 2 and gives "0x64 (Real-time, Form 2, Audio)". "Empty sector" appears for 0x00 alone,
// which is narrower than is_empty_submode: that also accepts bits such as Trigger and EOR, and
// these are listed by name here.
std::string submode_text(std::uint8_t s) {
  // Indexed by bit number, bit 0 first.
  static const char* const kBits[8] = {"EOR", "Video", "Audio", "Data",
                                       "Trigger", "Form 2", "Real-time", "EOF"};
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", s);
  std::string t = b;
  std::string names;
  for (int bit = 7; bit >= 0; --bit) {
    if ((s >> bit) & 1) names += std::string(names.empty() ? "" : ", ") + kBits[bit];
  }
  return t + (names.empty() ? " (empty sector)" : " (" + names + ")");
}

// The window of a band: the sectors from `from` up to `to` (exclusive), drawn at
// `perSector` units each. The overview bands of all sessions share one scale.
struct Scale {
  // The default window begins at the session pregap and is empty until the caller sets `to`.
  double perSector = 1.0;
  std::int32_t from = -kPregapFrames;
  std::int32_t to = 0;
  // The position is not limited to the window; block clips a range before it asks for its x.
  double x(std::int32_t lsn) const { return kMapBandLeft + double(lsn - from) * perSector; }
  // Clips `first` and `count` to the window; false when nothing of it is inside.
  bool clip(std::int32_t& first, std::int32_t& count) const {
    // A window from 0 to 400 turns first -150 and count 200 into first 0 and count 50. When
    // nothing is left, the arguments keep their values.
    const std::int32_t a = std::max(first, from);
    const std::int32_t b = std::min(first + count, to);
    if (b <= a) return false;
    first = a;
    count = b - a;
    return true;
  }
};

// Blocks of these classes are light: their labels are dark.
bool light_class(const char* cls) {
  // Has to follow the colours in kStyle: a class that is missing here gets white text, which
  // cannot be read on a light fill.
  static const char* const kLight[] = {"c0", "c1", "c5", "c6", "c7", "c8", "c9", "c11",
                                       "c15", "c16", "fm", "gap", "p5", "p7"};
  for (const char* l : kLight) {
    if (std::strcmp(l, cls) == 0) return true;
  }
  return false;
}

// Sectors drawn for a session: from LSN -150 to the end of its lead-out, or of its last
// record when that lies further.
std::int32_t session_end(const MapSession& s) {
  // The result is exclusive. leadOutLsn plus its count and volumeEnd are ends already, while a
  // track's lastLsn is its last sector and needs the 1 added. Looking at the last run alone relies
  // on the runs being in ascending order, as sector_infos does too.
  std::int32_t end = std::max(s.leadOutLsn + s.leadOutCount, s.volumeEnd);
  for (const MapTrack& t : s.tracks) end = std::max(end, t.lastLsn + 1);
  if (!s.runs.empty()) end = std::max(end, s.runs.back().firstLsn + s.runs.back().count);
  return end;
}

// The category of every sector of the session, indexed by LSN + 150.
std::vector<std::uint8_t> classify(const MapSession& s, std::int32_t end) {
  // Works like painting in layers: later calls cover earlier ones, from the general (a whole
  // track) to the particular (a source's sectors). Changing the order of the steps changes the
  // result. Sectors that no layer touches stay kCatNone.
  const std::int32_t total = end + kPregapFrames;
  std::vector<std::uint8_t> cat(static_cast<std::size_t>(std::max(total, 0)), kCatNone);
  auto paint = [&](std::int32_t first, std::int32_t count, std::uint8_t c) {
    // Ranges are cut to the array, so one that reaches outside the session, or has a count of
    // zero, does no harm. The index is the LSN plus 150: LSN -150 is entry 0 and LSN 16 is entry
    // 166.
    const std::int64_t a = std::max<std::int64_t>(0, std::int64_t{first} + kPregapFrames);
    const std::int64_t b = std::min<std::int64_t>(total, std::int64_t{first} + count + kPregapFrames);
    for (std::int64_t i = a; i < b; ++i) cat[static_cast<std::size_t>(i)] = c;
  };
  paint(-kPregapFrames, kPregapFrames, kCatSessionPregap);
  for (const MapTrack& t : s.tracks) {
    // The whole track starts out as dummy sectors; what no gap, structure or file covers
    // afterwards keeps that category.
    paint(t.firstLsn, t.lastLsn - t.firstLsn + 1, kCatDummy);
    paint(t.firstLsn, t.pregap, kCatTrackPregap);
    paint(t.firstLsn, t.pause, kCatPause);
    // The post-gap is counted back from the inclusive end: with lastLsn 999 and 150 sectors it
    // covers 850 to 999.
    paint(t.lastLsn - t.postgap + 1, t.postgap, kCatPostGap);
  }
  // Indexed by the numeric value of the structure's kind, so it must keep the order of that enum.
  // kStructureClass in band and in structures_table lists the matching colours in the same order.
  static const std::uint8_t kStructureCat[] = {kCatSystemArea, kCatDescriptors, kCatTerminator,
                                               kCatPathTable, kCatDirectory};
  for (const MapStructure& st : s.structures) {
    paint(st.firstLsn, st.count, kStructureCat[static_cast<int>(st.kind)]);
  }
  for (const MapFile& f : s.files) {
    // Painted as filler first, then each source over it, so that the sectors between or behind the
    // sources remain visible as filler.
    paint(f.firstLsn, f.sectors(), kCatFileFiller);
    for (const MapSource& src : f.sources) {
      // Mode 1 is also the result for a track mode that none of the tests below knows.
      std::uint8_t c = kCatMode1;
      if (f.trackMode == kTrackCdda) c = kCatCdda;
      if (f.trackMode == kTrackMode0) c = kCatMode0;
      if (f.trackMode == kTrackMode2) c = src.form == kForm2 ? kCatForm2 : kCatForm1;
      paint(src.firstLsn, src.lastLsn - src.firstLsn + 1, c);
    }
  }
  // Mode 2 sectors tell their own form and emptiness in their subheaders.
  for (const MapSectorRun& r : s.runs) {
    if (r.trackMode != kTrackMode2) continue;
    const std::int64_t a = std::max<std::int64_t>(0, std::int64_t{r.firstLsn} + kPregapFrames);
    const std::int64_t b = std::min<std::int64_t>(total, std::int64_t{r.firstLsn} + r.count + kPregapFrames);
    for (std::int64_t i = a; i < b; ++i) {
      std::uint8_t& c = cat[static_cast<std::size_t>(i)];
      // Only sectors already marked as source data are refined. Directories, gaps and filler keep
      // their category whatever their subheader says.
      if (c != kCatForm1 && c != kCatForm2) continue;
      // The submode of the written sector takes precedence over the form noted for the source, so
      // one source can show data, filler and both forms.
      if (is_empty_submode(r.submode)) {
        c = kCatFileFiller;
      } else {
        c = (r.submode & kSubmodeForm2) != 0 ? kCatForm2 : kCatForm1;
      }
    }
  }
  // Comes last, so that no track or file range can cover the lead-out.
  paint(s.leadOutLsn, s.leadOutCount, kCatLeadOut);
  return cat;
}

// The last component of a path ("/DOCS/NOTES.TXT;1" gives "NOTES.TXT;1").
std::string base_name(const std::string& path) {
  // The search starts before the last character, so a slash at the very end does not count as a
  // separator: "/DOCS/" gives "DOCS/" and not an empty name.
  const std::size_t slash = path.rfind('/', path.size() > 1 ? path.size() - 2 : 0);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Width of a label in the 11-unit font, about 6.2 units a character.
double label_width(const std::string& text) { return 6.2 * static_cast<double>(text.size()) + 6; }

// A block of the band: `count` sectors from `first`, drawn in `cls`; `title` is its tooltip,
// `label` is written inside when it fits. Returns true when the label was written.
bool block(std::string& out, const Scale& sc, std::int32_t first, std::int32_t count, double y,
           double h, const char* cls, const std::string& title, const std::string& label,
           const std::string& href, bool outlined = false) {
  // `first` and `count` are copies that clip cuts down, so the drawn block and its data attributes
  // describe the visible part, while the caller's title still names the full range.
  if (!sc.clip(first, count)) return false;
  const double x = sc.x(first);
  const double w = count * sc.perSector;
  // `href` is the bare id of an element on this page and is inserted unescaped; an empty one means
  // no link.
  if (!href.empty()) {
    out += "<a href=\"#";
    out += href;
    out += "\">";
  }
  out += "<rect class=\"seg ";
  out += cls;
  // Below 3 units the white outline, 1 unit wide, would take up much of the block's colour.
  if (outlined && w >= 3) out += " blk";
  out += "\" data-first=\"";
  out += std::to_string(first);
  out += "\" data-count=\"";
  out += std::to_string(count);
  out += "\" x=\"";
  num(out, x);
  out += "\" y=\"";
  num(out, y);
  out += "\" width=\"";
  num(out, w);
  out += "\" height=\"";
  num(out, h);
  out += "\"><title>";
  esc(out, title);
  out += "</title></rect>";
  bool labelled = false;
  if (!label.empty()) {
    std::string shown = label;
    // A path that is too wide is tried again as its last component: "/DOCS/NOTES.TXT" needs 99
    // units and "NOTES.TXT" 61.8, so a block 70 units wide shows the short name. The width counts
    // bytes, so text with multi-byte characters is taken as wider than it is.
    if (label_width(shown) > w) shown = base_name(shown);
    if (label_width(shown) <= w) {
      labelled = true;
      out += light_class(cls) ? "<text x=\"" : "<text class=\"in\" x=\"";
      num(out, x + 3);
      out += "\" y=\"";
      num(out, y + h / 2 + 4);
      out += "\">";
      esc(out, shown);
      out += "</text>";
    }
  }
  if (!href.empty()) out += "</a>";
  // False tells band that the name is still missing, and band then places it below the block.
  return labelled;
}

// Merges pieces narrower than a unit into runs: what a row draws.
struct Piece {
  // merge_pieces expects its pieces in ascending order of `first`; gaps between them are allowed.
  std::int32_t first = 0;
  std::int32_t count = 0;
  int key = 0;  // what the piece is (a category, an index)
};

// What merge_pieces returns for drawing. `key` means what the caller's pieces used it for: an
// index into kCats in the sector row, an index into the items in the file row.
struct Run {
  std::int32_t first = 0;
  std::int32_t count = 0;
  int key = 0;      // of the piece, or the key with most sectors in a merged run
  int pieces = 0;   // 1: a piece of its own
};

// Passes wide pieces through and collects narrow neighbours until together they span a unit. At
// 0.25 units a sector, adjoining pieces of 8, 1, 2 and 3 sectors give two runs: the 8 alone, being
// 2 units wide, and the other three as one run of 6 sectors. This bounds the number of rectangles
// by the width of the band, not by the number of files.
std::vector<Run> merge_pieces(const std::vector<Piece>& pieces, double perSector) {
  std::vector<Run> runs;
  Run pending;
  // Sectors per key within the pending run, from which flush picks the key that stands for it.
  std::map<int, std::int64_t> weights;
  auto flush = [&] {
    // Makes it harmless to call flush with nothing pending, which the loop and the end of the
    // function both do.
    if (pending.pieces == 0) return;
    if (pending.pieces > 1) {
      std::int64_t best = -1;
      for (const auto& [key, w] : weights) {
        // The map is walked in ascending order and only a larger weight replaces the best, so a
        // tie goes to the smallest key.
        if (w > best) {
          best = w;
          pending.key = key;
        }
      }
    }
    runs.push_back(pending);
    pending = Run{};
    weights.clear();
  };
  for (const Piece& p : pieces) {
    if (p.count * perSector >= 1.0) {
      // The narrow pieces collected so far lie to the left of this one, so they must be written
      // first to keep the runs in order.
      flush();
      runs.push_back(Run{p.first, p.count, p.key, 1});
      continue;
    }
    if (pending.pieces == 0) pending.first = p.first;
    // Measured from the start of the run to the end of this piece, so space between pieces counts
    // too: a run from 10 that takes in a piece of 2 sectors at 20 becomes 12 long.
    pending.count = p.first + p.count - pending.first;
    pending.key = p.key;
    ++pending.pieces;
    weights[p.key] += p.count;
    // Closing the run as soon as it is a unit wide keeps it short. Narrower runs are left where a
    // wide piece or the end of the row cuts one off.
    if (pending.count * perSector >= 1.0) flush();
  }
  flush();
  return runs;
}

// `forms` is read as two bits: 1 for Form 1, 2 for Form 2, 3 for both. Other values, such as 0 for
// a file without sources, are reported as Form 1.
std::string file_form(const MapFile& f) {
  if (f.trackMode != kTrackMode2) return track_mode_name(f.trackMode);
  if (f.forms == 3) return "Mode 2 Form 1 + Form 2";
  return f.forms == 2 ? "Mode 2 Form 2" : "Mode 2 Form 1";
}

// Class of a file block: by its form.
const char* file_class(const MapFile& f) {
  // Reads `forms` the same way as file_form, so that the colour of a block agrees with the text in
  // its tooltip and table row.
  switch (f.trackMode) {
    case kTrackCdda: return "c13";
    case kTrackMode0: return "c14";
    case kTrackMode2:
      if (f.forms == 3) return "fm";
      return f.forms == 2 ? "c12" : "c11";
    default: return "c10";
  }
}

// Lists the distinct file or channel numbers of a file's sources in order of first appearance:
// channels 1, 0, 1 give "1, 0". Without sources the channel is given as 0 and the file number
// comes from the file itself.
std::string numbers_text(const MapFile& f, bool channel) {
  std::vector<int> seen;
  for (const MapSource& s : f.sources) {
    const int v = channel ? s.channelNumber : s.fileNumber;
    if (std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
  }
  if (seen.empty()) return channel ? "0" : std::to_string(f.fileNo);
  std::string t;
  for (int v : seen) t += (t.empty() ? "" : ", ") + std::to_string(v);
  return t;
}

// The id of a file's table row, "s1f3" for index 2 in session 1. band links to it and files_table
// sets it, so both must pass the index within s.files and not a position in a sorted or filtered
// list.
std::string file_id(const MapSession& s, std::size_t i) {
  return "s" + std::to_string(s.number) + "f" + std::to_string(i + 1);
}

// Draws the line of the axis, then a tick with its LSN and MSF at round sector numbers inside the
// window.
void axis(std::string& out, const Scale& sc, double y) {
  out += "<line class=\"ax\" x1=\"";
  num(out, sc.x(sc.from));
  out += "\" x2=\"";
  num(out, sc.x(sc.to));
  out += "\" y1=\"";
  num(out, y);
  out += "\" y2=\"";
  num(out, y);
  out += "\"/>";
  // A step of 1, 2 or 5 times a power of ten that leaves about 95 units between ticks.
  const double wanted = 95.0 / sc.perSector;
  // At 0.1 units a sector `wanted` is 950, and 1000 is the first candidate that reaches it. The
  // loop stops at a power of 100000000 so that five times it still fits 32 bits.
  std::int32_t step = 1;
  for (std::int32_t p = 1; p <= 100000000; p *= 10) {
    const std::int32_t candidates[3] = {p, 2 * p, 5 * p};
    bool found = false;
    for (std::int32_t c : candidates) {
      if (static_cast<double>(c) >= wanted) {
        step = c;
        found = true;
        break;
      }
    }
    if (found) break;
  }
  appendf(out, "<text x=\"4\" y=\"%d\">LSN</text><text x=\"4\" y=\"%d\">MSF</text>",
          static_cast<int>(y + 17), static_cast<int>(y + 31));
  // A window that starts in the pregap has its first tick at LSN 0. Another one starts at the next
  // multiple of the step: from 733 with a step of 50 that is 782 / 50 * 50 = 750 in whole numbers.
  const std::int32_t firstTick = sc.from <= 0 ? 0 : (sc.from + step - 1) / step * step;
  // Counted in 64 bits, so the last addition, which goes past the end of the window, cannot
  // overflow.
  for (std::int64_t lsn = firstTick; lsn <= sc.to; lsn += step) {
    const double x = sc.x(static_cast<std::int32_t>(lsn));
    out += "<line class=\"ax\" x1=\"";
    num(out, x);
    out += "\" x2=\"";
    num(out, x);
    appendf(out, "\" y1=\"%d\" y2=\"%d\"/>", static_cast<int>(y), static_cast<int>(y + 6));
    out += "<text x=\"";
    num(out, x - 2);
    appendf(out, "\" y=\"%d\">%lld</text>", static_cast<int>(y + 17), static_cast<long long>(lsn));
    out += "<text x=\"";
    num(out, x - 2);
    appendf(out, "\" y=\"%d\">%s</text>", static_cast<int>(y + 31),
            msf(static_cast<std::int32_t>(lsn)).c_str());
  }
}

void legend(std::string& out) {
  out += "<div class=\"legend\">";
  static const std::uint8_t kTrackTypes[] = {kTrackMode1, kTrackMode2, kTrackCdda, kTrackMode0};
  for (std::uint8_t t : kTrackTypes) {
    appendf(out, "<span><i class=\"sw %s\"></i>track: %s</span>", track_class(t),
            track_mode_name(t));
  }
  out += "</div><div class=\"legend\">";
  // Starts behind kCatNone, which gets no legend entry.
  for (int c = kCatSessionPregap; c < kCatCount; ++c) {
    appendf(out, "<span title=\"%s\"><i class=\"sw %s\"></i>%s</span>", kCats[c].help,
            kCats[c].cls, kCats[c].name);
  }
  // This class belongs to whole files of both forms, not to a sector, so it has no Cat and is
  // added by hand.
  out += "<span title=\"a file with Form 1 and Form 2 sources\"><i class=\"sw fm\"></i>"
         "Mode 2 Form 1 + Form 2 file</span></div>";
}

// Draws one window of a session as an SVG with the rows tracks, sectors, files and names above an
// axis. The overview and the zooms both come here and differ only in `sc`. `cat` covers the whole
// session in either case; its index is the LSN plus 150, so sc.from must not lie before LSN -150.
void band(std::string& out, const MapSession& s, const std::vector<std::uint8_t>& cat,
          const Scale& sc) {
  const double width = (sc.to - sc.from) * sc.perSector;
  constexpr double kTrackY = 14, kTrackH = 30, kSectorY = 52, kSectorH = 22, kFileY = 82,
                   kFileH = 30, kAxisY = 160, kHeight = 198;
  out += "<svg class=\"band\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ";
  // The 60 extra units leave room for the text of a tick at the right end.
  num(out, kMapBandLeft + std::max(width, kMapBandWidth) + 60);
  appendf(out, " %d\" data-from=\"%d\" data-scale=\"", static_cast<int>(kHeight), sc.from);
  char scale[64];
  // Written with nine significant digits and not through num, whose three decimals would turn a
  // scale of 0.00364 into 0.004.
  std::snprintf(scale, sizeof scale, "%.9g", sc.perSector);
  out += scale;
  out += "\">";
  appendf(out,
          "<text class=\"lb\" x=\"4\" y=\"%d\">Tracks</text><text class=\"lb\" x=\"4\" "
          "y=\"%d\">Sectors</text><text class=\"lb\" x=\"4\" y=\"%d\">Files</text>",
          static_cast<int>(kTrackY + 19), static_cast<int>(kSectorY + 15),
          static_cast<int>(kFileY + 19));

  // Tracks, with the session pregap in front and the lead-out behind.
  out += "<g data-row=\"tracks\">";
  // No test for the window is needed: in a zoom that starts at LSN 0 or later, block clips this
  // away.
  block(out, sc, -kPregapFrames, kPregapFrames, kTrackY, kTrackH, "c1",
        "Session pregap: " + range_text(-kPregapFrames, kPregapFrames), "pregap", "");
  for (const MapTrack& t : s.tracks) {
    const std::int32_t count = t.lastLsn - t.firstLsn + 1;
    std::string title = "Track " + std::to_string(t.number) + ": " + track_mode_name(t.trackType) +
                        ", " + range_text(t.firstLsn, count);
    if (t.pregap > 0) title += "; pregap " + std::to_string(t.pregap);
    if (t.pause > 0) title += "; pause " + std::to_string(t.pause);
    if (t.postgap > 0) title += "; post-gap " + std::to_string(t.postgap);
    // The longest name that fits: "Track 2 · Mode 1", "Track 2" or "2".
    std::string label = "Track " + std::to_string(t.number) + " \u00b7 " + track_mode_name(t.trackType);
    // This is the width of the whole track. In a zoom that cuts the track, block checks the label
    // against the visible part again and leaves it out if it is too wide.
    const double w = count * sc.perSector;
    if (label_width(label) > w) label = "Track " + std::to_string(t.number);
    if (label_width(label) > w) label = std::to_string(t.number);
    block(out, sc, t.firstLsn, count, kTrackY, kTrackH, track_class(t.trackType), title, label, "");
  }
  if (s.leadOutCount > 0) {
    block(out, sc, s.leadOutLsn, s.leadOutCount, kTrackY, kTrackH, "c17",
          "Lead-out: " + range_text(s.leadOutLsn, s.leadOutCount), "lead-out", "");
  }
  out += "</g>";

  // Sectors by what they hold.
  std::vector<Piece> pieces;
  // Limits the end to the array, in case the window reaches further than the session.
  const std::size_t stop = std::min(cat.size(), static_cast<std::size_t>(sc.to + kPregapFrames));
  // The loop has no step of its own: `j` moves at least past `i`, because a sector equals itself,
  // and `i` then continues there. Each stretch of one category becomes one piece.
  for (std::size_t i = static_cast<std::size_t>(sc.from + kPregapFrames); i < stop;) {
    std::size_t j = i;
    while (j < stop && cat[j] == cat[i]) ++j;
    pieces.push_back(Piece{static_cast<std::int32_t>(i) - kPregapFrames,
                           static_cast<std::int32_t>(j - i), cat[i]});
    i = j;
  }
  out += "<g data-row=\"sectors\">";
  for (const Run& r : merge_pieces(pieces, sc.perSector)) {
    std::string title = kCats[r.key].name;
    // A merged run has the colour and name of the category with the most sectors in it, so its
    // tooltip says that others are mixed in.
    if (r.pieces > 1) title = "mixed, mostly " + title;
    title += ": " + range_text(r.first, r.count);
    if (r.pieces == 1) title += std::string(" \u2014 ") + kCats[r.key].help;
    block(out, sc, r.first, r.count, kSectorY, kSectorH, kCats[r.key].cls, title, "", "");
  }
  out += "</g>";

  // Volume structures and files as named blocks; an extent is one block of its files.
  struct Item {
    // A candidate block of the file row. `href` is the id of a table row or a strip heading, empty
    // for a volume structure.
    std::int32_t first, count;
    const char* cls;
    std::string title, label, href;
  };
  std::vector<Item> items;
  // Indexed by the structure's kind, in the same order as kStructureCat in classify, so that both
  // rows use one colour for a structure.
  static const char* const kStructureClass[] = {"c2", "c3", "c4", "c5", "c6"};
  for (const MapStructure& st : s.structures) {
    items.push_back(Item{st.firstLsn, st.count, kStructureClass[static_cast<int>(st.kind)],
                         st.name + ": " + range_text(st.firstLsn, st.count), st.name, ""});
  }
  for (std::size_t i = 0; i < s.files.size(); ++i) {
    const MapFile& f = s.files[i];
    // Files of an extent share its sectors and are drawn below as the extent's one block; files
    // without sectors have nothing to draw.
    if (f.extent >= 0 || f.sectors() == 0) continue;
    if (!f.hasFile) {
      // The sources of a CD-DA track without files: a block for each, as they are played.
      for (const MapSource& src : f.sources) {
        const std::int32_t count = src.lastLsn - src.firstLsn + 1;
        if (count <= 0) continue;
        items.push_back(Item{src.firstLsn, count, file_class(f),
                             src.name + ", audio source of track " +
                                 std::to_string(f.trackNumber) + ": " +
                                 range_text(src.firstLsn, count),
                             src.name, file_id(s, i)});
      }
      continue;
    }
    std::string title = f.path + ": " + range_text(f.firstLsn, f.sectors()) + ", " + file_form(f);
    // A negative byte count is left out here, as it is in the table.
    if (f.bytes >= 0) title += ", " + std::to_string(f.bytes) + " bytes";
    items.push_back(Item{f.firstLsn, f.sectors(), file_class(f), title, f.path, file_id(s, i)});
  }
  for (std::size_t e = 0; e < s.extents.size(); ++e) {
    const MapExtent& x = s.extents[e];
    const std::int32_t count = x.lastLsn - x.firstLsn + 1;
    if (count <= 0) continue;
    // The id has to match the heading that zoom_strips writes for this extent: "s1x2" is the
    // second extent of session 1.
    items.push_back(Item{x.firstLsn, count, "fm",
                         "Extent of " + std::to_string(x.files.size()) + " interleaved files: " +
                             range_text(x.firstLsn, count),
                         "extent", "s" + std::to_string(s.number) + "x" + std::to_string(e + 1)});
  }
  // merge_pieces and the lanes for the names both work from left to right. The sort is stable, so
  // items with the same start keep the order in which they were added, structures first.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.first < b.first; });
  pieces.clear();
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::int32_t first = items[i].first, count = items[i].count;
    // The key is the item's place in the list, so the sort has to be done before this loop. Items
    // outside the window give no piece.
    if (sc.clip(first, count)) pieces.push_back(Piece{first, count, static_cast<int>(i)});
  }
  out += "<g data-row=\"files\">";
  // Names that do not fit their block go below it, in one of three lanes, where there is room.
  constexpr int kLanes = 3;
  // Where the next name in each lane may start.
  double laneEnd[kLanes] = {0, 0, 0};
  // Collected apart and written after the blocks, because SVG paints in document order and the
  // leader lines and names should lie on top.
  std::string lanes;
  for (const Run& r : merge_pieces(pieces, sc.perSector)) {
    const Item& it = items[static_cast<std::size_t>(r.key)];
    if (r.pieces == 1) {
      // True means the name stands inside the block, so no lane is needed.
      if (block(out, sc, r.first, r.count, kFileY, kFileH, it.cls, it.title, it.label, it.href, true)) {
        continue;
      }
      const std::string name = base_name(it.label);
      // The leader starts 2 units into the block, or at its middle when it is narrower than 4
      // units, so that it touches the right one.
      const double x = sc.x(r.first) + std::min(2.0, r.count * sc.perSector / 2);
      // The first lane free at x; when none is, the lane that frees first, the name moved
      // right behind the one before it (a slanted leader line shows whose it is). Names keep
      // a gap between them, so that none runs into the next.
      constexpr double kGap = 8;
      int lane = 0;
      for (int l = 0; l < kLanes; ++l) {
        if (x >= laneEnd[l]) {
          lane = l;
          break;
        }
        if (laneEnd[l] < laneEnd[lane]) lane = l;
      }
      // Example: with lanes that end at 120, 90 and 100 and a block at x = 80, no lane is free.
      // The second one frees first, so the name moves right to 90.
      const double textX = std::max(x + 2, laneEnd[lane]);
      laneEnd[lane] = textX + label_width(name) + kGap;
      // The three lanes have their baselines at 124, 136 and 148, which keeps them above the axis
      // at 160. Another lane would need the axis and the height moved down.
      const double y = kFileY + kFileH + 12 + 12 * lane;
      lanes += "<line class=\"ld\" x1=\"";
      num(lanes, x);
      lanes += "\" x2=\"";
      num(lanes, textX - 2);
      appendf(lanes, "\" y1=\"%d\" y2=\"%d\"/><text x=\"", static_cast<int>(kFileY + kFileH),
              static_cast<int>(y - 3));
      num(lanes, textX);
      appendf(lanes, "\" y=\"%d\">", static_cast<int>(y));
      esc(lanes, name);
      lanes += "</text>";
    } else {
      // A merged run gets no name. Its colour and its link are those of the item with the most
      // sectors in it.
      block(out, sc, r.first, r.count, kFileY, kFileH, it.cls,
            std::to_string(r.pieces) + " files and structures too small to draw one by one: " +
                range_text(r.first, r.count) + " (see the table)",
            "", it.href);
    }
  }
  out += "</g><g data-row=\"names\">";
  out += lanes;
  out += "</g>";
  axis(out, sc, kAxisY);
  out += "</svg>";
}

// The end of the detail band: the volume structures and the files that follow them, as far
// as they still fit the band at about a sector per 3 units.
std::int32_t detail_end(const MapSession& s) {
  // Files that end beyond LSN 400 do not stretch the window. Without a suitable file it shows up
  // to 8 sectors after the structures: volumeEnd 24 gives 32. Structures that reach past 400 are
  // still shown in full, since volumeEnd is the lower bound of the result.
  constexpr std::int32_t kMost = 400;
  std::int32_t end = s.volumeEnd;
  for (const MapFile& f : s.files) {
    if (f.sectors() > 0 && f.lastLsn + 1 <= kMost) end = std::max(end, f.lastLsn + 1);
  }
  return std::max(end, std::min<std::int32_t>(kMost, s.volumeEnd + 8));
}

// A stretch of a session that the overview draws too small.
struct Zoom {
  // `to` is exclusive, like the end of a Scale; `what` completes the heading "Zoom on ...".
  std::int32_t from = 0;
  std::int32_t to = 0;
  std::string what;
};

// The zoom bands of a session: its volume structures with the first files, and the files of
// every further track, where the overview gives them less than a few hundred units and a
// zoom shows them at a sector per unit or more.
std::vector<Zoom> zooms(const MapSession& s, const Scale& overview) {
  constexpr double kNarrow = 300;
  constexpr std::int32_t kLongest = 1100;
  constexpr std::size_t kMostZooms = 12;
  std::vector<Zoom> out;
  // detail_end may look a few sectors past the structures, so it is cut to what the session has.
  const std::int32_t end = std::min(session_end(s), detail_end(s));
  if (end > 0 && end * overview.perSector < kNarrow) {
    out.push_back(Zoom{0, end, "the volume structures and the first files"});
  }
  // Starts at the second track, since the first one is dealt with by the zoom above.
  for (std::size_t t = 1; t < s.tracks.size(); ++t) {
    const MapTrack& track = s.tracks[t];
    // An inverted range that marks "no file found"; the first matching file replaces both ends.
    std::int32_t first = track.lastLsn + 1, last = track.firstLsn - 1;
    for (const MapFile& f : s.files) {
      // Only files that lie wholly inside the track count.
      if (f.sectors() == 0 || f.firstLsn < track.firstLsn || f.lastLsn > track.lastLsn) continue;
      first = std::min(first, f.firstLsn);
      last = std::max(last, f.lastLsn);
    }
    if (last < first) continue;
    // Leaves 4 sectors of margin on both sides, cut to the track: files from 1000 to 1099 give the
    // window 996 to 1104, its end exclusive.
    const std::int32_t from = std::max(track.firstLsn, first - 4);
    const std::int32_t to = std::min(track.lastLsn + 1, last + 5);
    // Skips a window that the overview already shows wide enough, and one too long for a zoom to
    // help.
    if ((to - from) * overview.perSector >= kNarrow || to - from > kLongest) continue;
    // The limit includes the zoom on the volume structures.
    if (out.size() >= kMostZooms) break;
    out.push_back(Zoom{from, to, "the files of track " + std::to_string(track.number)});
  }
  return out;
}

// The subheader of each sector of an area, read from the session's runs.
struct SectorInfo {
  // Stays false for a sector that no run covers; the numbers are then meaningless zeros.
  bool written = false;
  std::uint8_t fileNumber = 0, channelNumber = 0, submode = 0;
};

// Expands the runs into one entry per sector, entry 0 being LSN `first`. The binary search
// requires the runs in ascending order.
std::vector<SectorInfo> sector_infos(const MapSession& s, std::int32_t first, std::int32_t count) {
  std::vector<SectorInfo> infos(static_cast<std::size_t>(std::max(count, 0)));
  auto it = std::upper_bound(s.runs.begin(), s.runs.end(), first,
                             [](std::int32_t lsn, const MapSectorRun& r) { return lsn < r.firstLsn; });
  // The search finds the first run that begins after `first`, so the one before it may contain
  // `first`. With runs at -150, 0 and 3 and first = 1 it finds the run at 3 and steps back to the
  // one at 0. If that run ends too early, the inner loop below does nothing for it.
  if (it != s.runs.begin()) --it;
  for (; it != s.runs.end() && it->firstLsn < first + count; ++it) {
    const std::int32_t a = std::max(first, it->firstLsn);
    const std::int32_t b = std::min(first + count, it->firstLsn + it->count);
    for (std::int32_t l = a; l < b; ++l) {
      SectorInfo& in = infos[static_cast<std::size_t>(l - first)];
      in.written = true;
      in.fileNumber = it->fileNumber;
      in.channelNumber = it->channelNumber;
      in.submode = it->submode;
    }
  }
  return infos;
}

// What colours the cells of a zoom strip: the file number of the subheader, its channel
// number, or its channel number and the kind of data (video, audio, data) of its submode.
enum class StripKey { kFile, kChannel, kChannelAndKind };

// These bits share a key with the channel number, which is shifted up by 4, so they must fit in
// the low four bits.
constexpr int kKindMask = kSubmodeVideo | kSubmodeAudio | kSubmodeData;

// The reverse of key_of in strip. For kChannelAndKind the low four bits are the kind and the rest
// the channel: channel 3 with the audio bit 0x04 has the key 52 and reads "channel 3, audio".
std::string key_text(StripKey by, int key) {
  if (by == StripKey::kFile) return "file number " + std::to_string(key);
  if (by == StripKey::kChannel) return "channel " + std::to_string(key);
  const int kind = key & kKindMask;
  std::string t = "channel " + std::to_string(key >> 4);
  if (kind & kSubmodeVideo) t += ", video";
  if (kind & kSubmodeAudio) t += ", audio";
  if (kind & kSubmodeData) t += ", data";
  return t;
}

// A zoom strip: one cell per sector (or per group of sectors) of an area, coloured by `by`;
// `names` name the file numbers or channels.
void strip(std::string& out, const MapSession& s, std::int32_t first, std::int32_t count,
           StripKey by, const std::map<int, std::string>& names) {
  const std::vector<SectorInfo> infos = sector_infos(s, first, count);
  // Rounded up, so that the number of cells stays within the limit. If that were 1000, 2500
  // sectors would be taken in groups of 3 and give 834 cells.
  const std::int32_t group = std::max<std::int32_t>(1, (count + kMapStripCells - 1) / kMapStripCells);
  const std::int32_t cells = (count + group - 1) / group;
  const double cellWidth = kMapBandWidth / std::max(cells, 1);
  auto key_of = [&](const SectorInfo& in) {
    // -1 stands for a gap. The real keys are zero or more, so the two cannot be confused.
    if (!in.written || is_empty_submode(in.submode)) return -1;
    switch (by) {
      case StripKey::kFile: return static_cast<int>(in.fileNumber);
      case StripKey::kChannel: return static_cast<int>(in.channelNumber);
      default: return in.channelNumber << 4 | (in.submode & kKindMask);
    }
  };
  auto name_of = [&](int key) {
    // The names are stored by channel or file number alone, so the kind is shifted off before the
    // lookup.
    auto n = names.find(by == StripKey::kChannelAndKind ? key >> 4 : key);
    return n == names.end() ? std::string() : n->second;
  };
  std::map<int, int> paletteOf;  // key -> palette slot, in order of first appearance
  // Colours are given out before anything is drawn, so the legend and the cells agree. From the
  // 21st key on, the slots repeat.
  for (const SectorInfo& in : infos) {
    const int k = key_of(in);
    if (k >= 0 && paletteOf.count(k) == 0) {
      const int slot = static_cast<int>(paletteOf.size()) % kPaletteSize;
      paletteOf[k] = slot;
    }
  }
  out += "<div class=\"legend\">";
  // Walks the keys in numeric order, which may differ from the order in which they got their
  // colours.
  for (const auto& [k, slot] : paletteOf) {
    appendf(out, "<span><i class=\"sw %s\"></i>", kPalette[slot].cls);
    esc(out, key_text(by, k));
    const std::string name = name_of(k);
    if (!name.empty()) {
      out += ": ";
      esc(out, name);
    }
    out += "</span>";
  }
  out += "<span><i class=\"sw gap\"></i>empty (gap) sector</span></div>";
  out += "<svg class=\"band strip\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ";
  num(out, kMapBandLeft + kMapBandWidth + 60);
  out += " 64\">";
  appendf(out, "<text class=\"lb\" x=\"4\" y=\"24\">1 cell:</text><text class=\"lb\" x=\"4\" "
               "y=\"38\">%d sector%s</text>", group, group == 1 ? "" : "s");
  for (std::int32_t c = 0; c < cells; ++c) {
    const std::int32_t a = c * group;
    const std::int32_t b = std::min(count, a + group);
    std::map<int, int> votes;
    for (std::int32_t i = a; i < b; ++i) ++votes[key_of(infos[static_cast<std::size_t>(i)])];
    int key = -1, best = -1;
    // The cell takes the key that most of its sectors have. A tie goes to the smallest key, and as
    // a gap is -1, two gaps and two sectors of channel 1 make a gap cell.
    for (const auto& [k, v] : votes) {
      if (v > best) { best = v; key = k; }
    }
    // The colour speaks for the whole group, but the tooltip gives the subheader of its first
    // sector; a mixed group says so at the end.
    const SectorInfo& in = infos[static_cast<std::size_t>(a)];
    std::string title = "LSN " + std::to_string(first + a);
    if (b - a > 1) title += "\u2013" + std::to_string(first + b - 1);
    title += " (" + msf(first + a) + ")";
    if (!in.written) {
      title += ": not written";
    } else {
      title += ": file " + std::to_string(in.fileNumber) + ", channel " +
               std::to_string(in.channelNumber) + ", submode " + submode_text(in.submode);
      const int k = key_of(in);
      const std::string name = k >= 0 ? name_of(k) : std::string();
      if (!name.empty()) title += " \u2014 " + name;
      if (b - a > 1 && votes.size() > 1) title += " (group of mixed sectors; first shown)";
    }
    out += "<rect class=\"seg ";
    // A key of zero or more is sure to be in the map, since the loop above entered the key of
    // every sector in the area.
    out += key < 0 ? "gap" : kPalette[paletteOf[key]].cls;
    appendf(out, " blk\" data-first=\"%d\" data-count=\"%d\" x=\"", first + a, b - a);
    num(out, kMapBandLeft + c * cellWidth);
    out += "\" y=\"14\" width=\"";
    num(out, cellWidth);
    out += "\" height=\"26\"><title>";
    esc(out, title);
    out += "</title></rect>";
  }
  appendf(out, "<text x=\"%d\" y=\"56\">LSN %d (%s)</text>", static_cast<int>(kMapBandLeft), first,
          msf(first).c_str());
  appendf(out, "<text x=\"%d\" y=\"56\" text-anchor=\"end\">LSN %d (%s)</text>",
          static_cast<int>(kMapBandLeft + kMapBandWidth), first + count - 1,
          msf(first + count - 1).c_str());
  out += "</svg>";
}

// Writes a strip for each extent and for each file with interleaved channels or multiplexed
// streams. Without such an area the section, heading included, is left out.
void zoom_strips(std::string& out, const MapSession& s) {
  bool any = !s.extents.empty();
  for (const MapFile& f : s.files) {
    if (f.sharing == MapSharing::kChannels || f.sharing == MapSharing::kMultiplex) any = true;
  }
  if (!any) return;
  out += "<h3>Shared sectors</h3><p>Each strip shows the sectors of one interleaved area, "
         "one cell per sector, coloured by the file number or channel number in the sector's "
         "subheader. Hover over a cell for its LSN, file, channel and submode.</p>";
  for (std::size_t e = 0; e < s.extents.size(); ++e) {
    const MapExtent& x = s.extents[e];
    const std::int32_t count = x.lastLsn - x.firstLsn + 1;
    if (count <= 0) continue;
    std::map<int, std::string> names;
    for (int fi : x.files) {
      const MapFile& f = s.files[static_cast<std::size_t>(fi)];
      // The strip is coloured by the file number in the subheaders, so the names must be stored
      // under that number. The first source supplies it; a file without sources falls back on its
      // own.
      const int number = f.sources.empty() ? f.fileNo : f.sources.front().fileNumber;
      // Files that share a number are listed together, separated by commas.
      names[number] += (names[number].empty() ? "" : ", ") + f.path;
    }
    // This id is the target of the extent's block in band; both count the extents from 1.
    appendf(out, "<h4 id=\"s%dx%zu\">Extent: %zu file-interleaved files, %s; unit %u, gap %u "
                 "sectors</h4>",
            s.number, e + 1, x.files.size(), range_text(x.firstLsn, count).c_str(),
            static_cast<unsigned>(x.unitSize), static_cast<unsigned>(x.gapSize));
    strip(out, s, x.firstLsn, count, StripKey::kFile, names);
  }
  for (const MapFile& f : s.files) {
    if (f.sharing != MapSharing::kChannels && f.sharing != MapSharing::kMultiplex) continue;
    if (f.sectors() == 0) continue;
    // A multiplexed file's own stream has no source file: its heading names the streams.
    std::map<int, std::string> names;
    for (const MapSource& src : f.sources) {
      // Streams without a source name get no entry in the legend's names.
      if (src.name.empty()) continue;
      std::string& n = names[src.channelNumber];
      n += (n.empty() ? "" : ", ") + src.name;
      if (f.sharing == MapSharing::kChannels) {
        n += " (unit " + std::to_string(src.unitSize) + ", gap " + std::to_string(src.gapSize) + ")";
      }
    }
    out += "<h4>";
    out += f.sharing == MapSharing::kChannels ? "Channel-interleaved file " : "Multiplexed file ";
    esc(out, f.path);
    out += ", ";
    esc(out, range_text(f.firstLsn, f.sectors()));
    for (std::size_t k = 0; k < f.streams.size(); ++k) {
      out += k == 0 ? "; streams " : ", ";
      esc(out, f.streams[k]);
    }
    out += "</h4>";
    // In a multiplexed file the cells are told apart by video, audio and data as well as by
    // channel; in a channel-interleaved file the channel number is enough.
    strip(out, s, f.firstLsn, f.sectors(),
          f.sharing == MapSharing::kChannels ? StripKey::kChannel : StripKey::kChannelAndKind, names);
  }
}

// The meaning of a TOC control code, from its low four bits as the Q subchannel carries
// them: data or audio, the audio's channels and pre-emphasis, and whether a digital copy
// is permitted ("196: data, copy prohibited").
std::string control_meaning(std::uint8_t code) {
  // Only the low four bits are interpreted, though the full number is printed: 196 is 0xC4, its
  // low bits are 4, so it is data with the copy bit clear. Bits 0 and 3 are read for audio alone.
  std::string text = std::to_string(code) + ": ";
  if ((code & 0x04) != 0) {
    text += "data";
  } else {
    text += (code & 0x08) != 0 ? "audio, four channels" : "audio, two channels";
    text += (code & 0x01) != 0 ? ", pre-emphasis" : ", no pre-emphasis";
  }
  text += (code & 0x02) != 0 ? ", copy permitted" : ", copy prohibited";
  return text;
}

// Builds one row per track and a last one for the lead-out. The inserted texts are numbers and
// fixed words, so none passes through esc.
void tracks_table(std::string& out, const MapSession& s) {
  out += "<h3>Tracks</h3><table><tr><th>Track</th><th>Mode</th><th class=\"n\">First LSN</th>"
         "<th class=\"n\">Last LSN</th><th>Start (MSF)</th><th class=\"n\">Sectors</th>"
         "<th>Gaps</th><th>Index points (LSN)</th><th>Control</th></tr>";
  for (const MapTrack& t : s.tracks) {
    std::string gaps;
    if (t.pregap > 0) gaps += "pregap " + std::to_string(t.pregap);
    if (t.pause > 0) gaps += std::string(gaps.empty() ? "" : ", ") + "pause " + std::to_string(t.pause);
    if (t.postgap > 0) gaps += std::string(gaps.empty() ? "" : ", ") + "post-gap " + std::to_string(t.postgap);
    std::string indexes;
    for (std::int32_t i : t.indexes) indexes += (indexes.empty() ? "" : ", ") + std::to_string(i);
    appendf(out,
            "<tr><td><i class=\"sw %s\"></i>%d</td><td>%s</td><td class=\"n\">%d</td>"
            "<td class=\"n\">%d</td><td>%s</td><td class=\"n\">%d</td><td>%s</td><td>%s</td>"
            "<td>%s</td></tr>",
            track_class(t.trackType), t.number, track_mode_name(t.trackType), t.firstLsn,
            t.lastLsn, msf(t.firstLsn).c_str(), t.lastLsn - t.firstLsn + 1, gaps.c_str(),
            indexes.c_str(), control_meaning(t.controlCode).c_str());
  }
  // The lead-out has no gaps, index points or control text, but the three empty cells are needed
  // to keep the row at nine columns.
  if (s.leadOutCount > 0) {
    appendf(out,
            "<tr><td><i class=\"sw c17\"></i>lead-out</td><td>%s</td><td class=\"n\">%d</td>"
            "<td class=\"n\">%d</td><td>%s</td><td class=\"n\">%d</td><td></td><td></td><td></td>"
            "</tr>",
            track_mode_name(s.leadOutType), s.leadOutLsn, s.leadOutLsn + s.leadOutCount - 1,
            msf(s.leadOutLsn).c_str(), s.leadOutCount);
  }
  out += "</table>";
}

// Leaves out heading and table when the session has no volume structures.
void structures_table(std::string& out, const MapSession& s) {
  if (s.structures.empty()) return;
  // In the order of the structure kinds, like the table of the same name in band.
  static const char* const kStructureClass[] = {"c2", "c3", "c4", "c5", "c6"};
  out += "<h3>Volume structures</h3><table><tr><th>Structure</th><th class=\"n\">First LSN</th>"
         "<th class=\"n\">Last LSN</th><th class=\"n\">Sectors</th></tr>";
  for (const MapStructure& st : s.structures) {
    appendf(out, "<tr><td><i class=\"sw %s\"></i>", kStructureClass[static_cast<int>(st.kind)]);
    esc(out, st.name);
    appendf(out, "</td><td class=\"n\">%d</td><td class=\"n\">%d</td><td class=\"n\">%d</td></tr>",
            st.firstLsn, st.firstLsn + st.count - 1, st.count);
  }
  out += "</table>";
}

void files_table(std::string& out, const MapSession& s) {
  appendf(out, "<h3>Files (%zu)</h3>", s.files.size());
  // The rows are many: their numeric cells are aligned by the table's style, not by a class
  // of each cell, and a single source that fills the whole file is named without its range.
  // They come in tables of kChunkRows with fixed columns, each in a block that the browser
  // lays out only when it comes into view, so that a page of 100,000 files opens at once.
  constexpr std::size_t kChunkRows = 500;
  // Repeated for the heading and for each chunk: these are separate tables, and only the same
  // fixed column widths keep their columns in line. It must describe ten columns, as the rows
  // have.
  const char* const table = "<table class=\"files\"><colgroup><col class=\"k1\"/><col "
                            "class=\"k2\"/><col class=\"k2\"/><col class=\"k2\"/><col "
                            "class=\"k2\"/><col class=\"k3\"/><col class=\"k4\"/><col "
                            "class=\"k2\"/><col class=\"k2\"/><col class=\"k5\"/></colgroup>";
  out += table;
  out += "<tr><th>Path</th><th>Track</th><th>First LSN</th>"
         "<th>Last LSN</th><th>Sectors</th><th>Bytes</th><th>Mode / form</th><th>File no.</th>"
         "<th>Channel</th><th>Sources (LSN range where it is not the file's, bytes, from "
         "offset)</th></tr></table>";
  for (std::size_t i = 0; i < s.files.size(); ++i) {
    const MapFile& f = s.files[i];
    // Opening a chunk closes the one before it, and the line after the loop closes the last. With
    // 1200 files, chunks open at rows 0, 500 and 1000.
    if (i % kChunkRows == 0) {
      if (i > 0) out += "</table></div>";
      out += "<div class=\"chunk\">";
      out += table;
    }
    out += "<tr id=\"";
    out += file_id(s, i);
    out += "\"><td>";
    esc(out, f.path);
    // The order has to match the headings Track, First LSN, Last LSN and Sectors.
    for (const std::int32_t v : {f.trackNumber, f.firstLsn, f.lastLsn, f.sectors()}) {
      out += "</td><td>";
      out += std::to_string(v);
    }
    out += "</td><td>";
    // The cell stays empty when the byte count is negative.
    if (f.bytes >= 0) out += std::to_string(f.bytes);
    out += "</td><td>";
    out += file_form(f);
    if (f.sharing == MapSharing::kExtent) out += ", interleaved";
    if (f.sharing == MapSharing::kChannels) out += ", channels";
    if (f.sharing == MapSharing::kMultiplex) out += ", multiplexed";
    out += "</td><td>";
    out += numbers_text(f, false);
    out += "</td><td>";
    out += numbers_text(f, true);
    out += "</td><td>";
    for (std::size_t k = 0; k < f.sources.size(); ++k) {
      const MapSource& src = f.sources[k];
      if (k > 0) out += "<br/>";
      // A source without a name is shown as a stream.
      esc(out, src.name.empty() ? std::string("(stream)") : src.name);
      // The range is left out when a single source has exactly the file's own range, since the row
      // already gives it.
      if (f.sources.size() > 1 || src.firstLsn != f.firstLsn || src.lastLsn != f.lastLsn) {
        appendf(out, " %d\u2013%d", src.firstLsn, src.lastLsn);
      }
      appendf(out, ", %lld", static_cast<long long>(src.length));
      if (src.offset != 0) appendf(out, " from %lld", static_cast<long long>(src.offset));
    }
    out += "</td></tr>";
  }
  if (!s.files.empty()) out += "</table></div>";
}

}  // namespace

// Appends the complete page to `out` and touches no file, so it can be used without a Console.
// Text that comes from the disc, such as paths and source names, must pass through esc on its way
// into the page.
void render_map_page(const DiscMap& map, std::string& out) {
  // Starting at 1 keeps the division below valid for a map without sessions.
  std::int32_t longest = 1;
  for (const MapSession& s : map.sessions) longest = std::max(longest, session_end(s) + kPregapFrames);
  Scale sc;
  // The longest session fills the band and the others are shorter in proportion, which makes their
  // lengths comparable.
  sc.perSector = kMapBandWidth / longest;

  out += "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\"><head>"
         "<meta charset=\"utf-8\"/><meta name=\"viewport\" content=\"width=device-width\"/>"
         "<title>Disc map";
  if (!map.imageName.empty()) {
    out += ": ";
    esc(out, map.imageName);
  }
  out += "</title><style>";
  out += kStyle;
  out += "</style></head><body>\n";
  // A drawing of no size that holds the fill patterns. The ids "hatch" and "cross" are the ones
  // that kStyle refers to for pregaps, gap cells and file filler.
  out += "<svg width=\"0\" height=\"0\" style=\"position:absolute\" aria-hidden=\"true\">"
         "<defs><pattern id=\"hatch\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
         "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#f2f2f2\"/>"
         "<rect width=\"2.5\" height=\"6\" fill=\"#c4c4c4\"/></pattern>"
         "<pattern id=\"cross\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
         "patternTransform=\"rotate(-45)\"><rect width=\"6\" height=\"6\" fill=\"#dedede\"/>"
         "<rect width=\"2.5\" height=\"6\" fill=\"#8f8f8f\"/></pattern></defs></svg>\n";
  out += "<h1>Disc map";
  if (!map.imageName.empty()) {
    out += " of ";
    esc(out, map.imageName);
  }
  // This text is a printf format, so a percent sign added to it has to be doubled.
  appendf(out, "</h1><p>%zu session%s. Each session is drawn as a band of its sectors from "
               "left to right, in the order they are written, all to one scale: the width of "
               "a block is proportional to its number of sectors (a sector is 1/75 second of "
               "playing time; 2048 bytes of a file in Mode 1 or Mode 2 Form 1, 2324 in Form 2, "
               "2352 bytes of sound on a CD-DA track). Positions are given as <b>LSN</b>, the "
               "logical sector number counted from the first sector after the session's "
               "two-second pregap, and as <b>MSF</b>, the minutes:seconds:frames address that "
               "a CD drive uses (LSN 0 is 00:02:00). Hover over a block for its details; click "
               "a file to find its row in the table below the band. Blocks too narrow to draw "
               "are merged into runs; the tables list everything.</p>",
          map.sessions.size(), map.sessions.size() == 1 ? "" : "s");
  legend(out);
  out += "\n";
  for (const MapSession& s : map.sessions) {
    appendf(out, "<section id=\"s%d\"><h2>Session %d \u00b7 %s \u00b7 %d sectors to the "
                 "lead-out (%s)</h2>",
            s.number, s.number, disc_type_name(s.discType), s.leadOutLsn, msf(s.leadOutLsn).c_str());
    appendf(out, "<p>%zu track%s, %zu file%s; volume structures in LSN 0\u2013%d; lead-out "
                 "from LSN %d (%s), %d sectors.</p>",
            s.tracks.size(), s.tracks.size() == 1 ? "" : "s", s.files.size(),
            s.files.size() == 1 ? "" : "s", s.volumeEnd - 1, s.leadOutLsn,
            msf(s.leadOutLsn).c_str(), s.leadOutCount);
    const std::int32_t end = session_end(s);
    // Worked out once for the session and shared by the overview and its zooms.
    const std::vector<std::uint8_t> cat = classify(s, end);
    // The copy keeps the shared scale and the start at LSN -150; only the end differs between
    // sessions.
    Scale overview = sc;
    overview.to = end;
    band(out, s, cat, overview);
    out += "\n";
    // The volume structures and the files of a track are often too small for the
    // overview: bands of their own show them at a scale where they are.
    for (const Zoom& z : zooms(s, overview)) {
      Scale detail;
      detail.from = z.from;
      detail.to = z.to;
      // A zoom has a scale of its own that stretches its window over the full band. The heading
      // gives the ratio: 3 units a sector against 0.01 in the overview reads "300 times".
      detail.perSector = kMapBandWidth / std::max(detail.to - detail.from, 1);
      appendf(out, "<h3>Zoom on %s: LSN %d\u2013%d, %.0f times the scale above</h3>",
              z.what.c_str(), z.from, z.to - 1, detail.perSector / overview.perSector);
      band(out, s, cat, detail);
      out += "\n";
    }
    zoom_strips(out, s);
    tracks_table(out, s);
    structures_table(out, s);
    files_table(out, s);
    out += "</section>\n";
  }
  out += "</body></html>\n";
}

// Renders first and creates the file afterwards. A failure to open or to write is reported with
// the file's name and returned as kFailed.
Status write_map_page(Console& con, const std::string& name, const DiscMap& map) {
  std::string page;
  render_map_page(map, page);
  OutputFile file = create_run_output(con, name);
  if (!file) {
    set_detail(con, "file = %s", name.c_str());
    report_run_error(con, kErrOpen);
    return Status::kFailed;
  }
  const bool complete = std::fwrite(page.data(), 1, page.size(), file.get()) == page.size();
  // Closing is part of the check: stdio buffers the data, so a full disk may show up only when the
  // rest is flushed at the close.
  if (!complete || file.close() != 0) {
    // errno has to be read here, before another call can change it.
    set_detail(con, "file = %s: %s", name.c_str(), std::strerror(errno));
    report_run_error(con, kErrWrite);
    return Status::kFailed;
  }
  return Status::kOk;
}

}  // namespace kwb
