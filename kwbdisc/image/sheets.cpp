/*
 * Turns the text of a cue sheet or a CloneCD sheet into the same layout of sessions, tracks and
 * index positions. The cue parser works line by line, adding to the last track of the last
 * session, while the CloneCD parser first collects all sections and then builds the tracks from
 * them. Both reset the layout at the start and finish with the same check of track order and
 * positions. A failure returns -1 with the cause in `error`, and the layout may then be partly
 * filled.
 */
#include "image/sheets.h"

#include <cstdlib>
#include <map>

namespace kwbdisc {
namespace {

// Changes ASCII letters only, so the outcome doesn't depend on the locale.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

// Keeps empty lines, so that a line's position in the result still gives its number in the text.
// Every carriage return is dropped, and a last line without a newline is kept.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Words of a line; a word in double quotes keeps its blanks.
std::vector<std::string> words(const std::string& line) {
  // A missing closing quote lets the word run to the end of the line, and a pair of quotes with
  // nothing between gives an empty word.
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string w;
    if (line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') w += line[i++];
      if (i < line.size()) ++i;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') w += line[i++];
    }
    out.push_back(w);
  }
  return out;
}

// A decimal number of at most 9 digits, or -1.
long number(const std::string& s) {
  // Nine digits give at most 999999999, which fits even a 32-bit long.
  if (s.empty() || s.size() > 9) return -1;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// mm:ss:ff as a count of records, or -1.
long cue_time(const std::string& s) {
  // The result counts from 00:00:00 with no pregap taken off: 00:02:00 gives 150. A third colon
  // ends up in the last field, where number() refuses it.
  const std::size_t a = s.find(':');
  const std::size_t b = a == std::string::npos ? a : s.find(':', a + 1);
  if (b == std::string::npos) return -1;
  const long m = number(s.substr(0, a));
  const long sec = number(s.substr(a + 1, b - a - 1));
  const long f = number(s.substr(b + 1));
  if (m < 0 || m > 99 || sec < 0 || sec > 59 || f < 0 || f > 74) return -1;
  return (m * 60 + sec) * 75 + f;
}

// Takes the zero-based position in the list of lines and prints it counted from 1.
std::string at_line(std::size_t i) { return " (line " + std::to_string(i + 1) + ")"; }

// Checks the tracks of a sheet: numbers rising, each with index 1, positions in order.
int check_tracks(const SheetLayout& sheet, std::string& error) {
  // Both values carry over from one session to the next, so numbers and positions must be in order
  // across the whole sheet. Numbers may skip (1, then 3) but not repeat, while two indexes may
  // share a position. Starting at -1 lets the first index lie at 0.
  long last = -1;
  int lastNumber = 0;
  for (const SheetSession& s : sheet.sessions) {
    for (const Track& t : s.tracks) {
      if (t.number <= lastNumber) {
        error = "track " + std::to_string(t.number) + " is out of order";
        return -1;
      }
      lastNumber = t.number;
      bool one = false;
      for (const TrackIndex& ix : t.indexes) {
        if (ix.lsn < last) {
          error = "index " + std::to_string(ix.number) + " of track " + std::to_string(t.number) +
                  " lies before the one before it";
          return -1;
        }
        last = ix.lsn;
        if (ix.number == 1) one = true;
      }
      if (!one) {
        error = "track " + std::to_string(t.number) + " has no index 1";
        return -1;
      }
    }
  }
  return 0;
}

}  // namespace

int parse_cue_sheet(const std::string& text, SheetLayout& sheet, std::string& error) {
  sheet = SheetLayout();
  const std::vector<std::string> lines = split_lines(text);
  // Applies to each TRACK line until a REM SESSION line changes it; a sheet without such lines is
  // all session 1.
  int session = 1;
  bool haveFile = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string> w = words(lines[i]);
    if (w.empty()) continue;
    const std::string key = upper(w[0]);
    if (key == "REM") {
      if (w.size() >= 3 && upper(w[1]) == "SESSION") {
        const long n = number(w[2]);
        if (n < 1 || n > 99) {
          error = "bad session number" + at_line(i);
          return -1;
        }
        session = static_cast<int>(n);
      }
    } else if (key == "FILE") {
      // The layout has room for one file name, and index positions count from the start of that
      // file, so a second FILE can't be represented.
      if (haveFile) {
        error = "a cue sheet of several files is not read" + at_line(i);
        return -1;
      }
      // A FILE line without a type word passes as binary.
      if (w.size() < 2 || (w.size() >= 3 && upper(w[2]) != "BINARY")) {
        error = "only a BINARY file is read" + at_line(i);
        return -1;
      }
      haveFile = true;
      sheet.fileName = w[1];
    } else if (key == "CATALOG") {
      if (w.size() >= 2) sheet.catalog = w[1];
    } else if (key == "TRACK") {
      if (!haveFile || w.size() < 3) {
        error = "TRACK without a FILE or a mode" + at_line(i);
        return -1;
      }
      const long n = number(w[1]);
      const std::string mode = upper(w[2]);
      Track t;
      t.number = static_cast<int>(n);
      // The mode word sets the starting control value, with bit 4 marking a data track; a later
      // FLAGS line can only add bits to it.
      if (mode == "AUDIO") {
        t.mode = kModeAudio;
        t.control = 0;
      } else if (mode == "MODE1/2352") {
        t.mode = 1;
        t.control = 4;
      } else if (mode == "MODE2/2352") {
        t.mode = 2;
        t.control = 4;
      } else {
        error = "track mode " + w[2] + " is not read (2352-byte records only)" + at_line(i);
        return -1;
      }
      // This also catches a number that could not be read, which arrives here as -1; the track
      // built above is then dropped.
      if (n < 1 || n > 99) {
        error = "bad track number" + at_line(i);
        return -1;
      }
      // Only the last session is compared, so tracks of one session have to stand together to
      // share an entry.
      if (sheet.sessions.empty() || sheet.sessions.back().number != session) {
        sheet.sessions.push_back(SheetSession{session, {}});
      }
      sheet.sessions.back().tracks.push_back(t);
    } else if (key == "FLAGS") {
      // FLAGS before any track is passed over, whereas INDEX in the same place is an error.
      if (sheet.sessions.empty() || sheet.sessions.back().tracks.empty()) continue;
      Track& t = sheet.sessions.back().tracks.back();
      for (std::size_t k = 1; k < w.size(); ++k) {
        const std::string f = upper(w[k]);
        // Bits are added to what the mode set: a data track with DCP becomes 4 | 2 = 6. Other flag
        // words have no effect.
        if (f == "DCP") t.control |= 2;
        if (f == "PRE") t.control |= 1;
        if (f == "4CH") t.control |= 8;
      }
    } else if (key == "INDEX") {
      if (sheet.sessions.empty() || sheet.sessions.back().tracks.empty() || w.size() < 3) {
        error = "INDEX outside a track" + at_line(i);
        return -1;
      }
      const long n = number(w[1]);
      const long pos = cue_time(w[2]);
      if (n < 0 || n > 99 || pos < 0) {
        error = "bad INDEX" + at_line(i);
        return -1;
      }
      sheet.sessions.back().tracks.back().indexes.push_back(
          TrackIndex{static_cast<int>(n), static_cast<std::int32_t>(pos)});
    }
  }
  // Needed before the final check, which would accept a sheet without sessions because its loops
  // would find nothing to refuse.
  if (sheet.sessions.empty()) {
    error = "the cue sheet lists no track";
    return -1;
  }
  return check_tracks(sheet, error);
}

int parse_clonecd_sheet(const std::string& text, SheetLayout& sheet, std::string& error) {
  sheet = SheetLayout();
  // Sections in order, each a map of its keys (upper case) to values.
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> sections;
  const std::vector<std::string> lines = split_lines(text);
  for (const std::string& raw : lines) {
    std::string line = raw;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    std::size_t b = 0;
    while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
    line = line.substr(b);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::size_t e = line.find(']');
      // Cuts out the name between the brackets: for [Track 1] the closing bracket is at 8, so 7
      // characters are taken, giving TRACK 1. Without a closing bracket the rest of the line is
      // the name.
      sections.push_back({upper(line.substr(1, e == std::string::npos ? std::string::npos : e - 1)), {}});
      continue;
    }
    const std::size_t eq = line.find('=');
    // Lines without an equals sign, and keys before the first section, are skipped.
    if (eq == std::string::npos || sections.empty()) continue;
    std::string k = upper(line.substr(0, eq));
    while (!k.empty() && k.back() == ' ') k.pop_back();
    std::string v = line.substr(eq + 1);
    while (!v.empty() && v.front() == ' ') v.erase(v.begin());
    // When a key is repeated within a section, the last value wins.
    sections.back().second[k] = v;
  }
  // Reads a value as hexadecimal when its second character is x, with at most 8 digits after the
  // prefix (0x04 gives 4), and otherwise as decimal. A missing key, a leading minus or a malformed
  // number gives -1, so callers can't tell these cases apart.
  auto value = [](const std::map<std::string, std::string>& m, const char* key) -> long {
    auto it = m.find(key);
    if (it == m.end()) return -1;
    const std::string& v = it->second;
    if (v.size() > 2 && (v[1] == 'x' || v[1] == 'X')) {
      char* end = nullptr;
      const long r = std::strtol(v.c_str() + 2, &end, 16);
      return end != nullptr && *end == '\0' && v.size() <= 10 ? r : -1;
    }
    if (!v.empty() && v[0] == '-') return -1;
    return number(v);
  };
  bool clone = false;
  // Both are keyed by track number and filled from the Entry sections. They must be complete
  // before tracks are built, which is why Track sections are only collected in this loop: an Entry
  // may stand after its Track.
  std::map<int, int> sessionOf, controlOf;
  struct Found {
    int number;
    std::map<std::string, std::string> keys;
  };
  std::vector<Found> tracks;
  for (const auto& [name, keys] : sections) {
    if (name == "CLONECD") clone = true;
    if (name == "DISC") {
      auto it = keys.find("CATALOG");
      if (it != keys.end()) sheet.catalog = it->second;
    }
    if (name.rfind("ENTRY ", 0) == 0) {
      const long point = value(keys, "POINT");
      const long session = value(keys, "SESSION");
      // Only points that are track numbers count. An entry with point 0xa0, for instance, is 160
      // and is left out.
      if (point >= 1 && point <= 99 && session >= 1 && session <= 99) {
        sessionOf[static_cast<int>(point)] = static_cast<int>(session);
        const long control = value(keys, "CONTROL");
        // Only the low four bits are kept. Without a readable control value nothing is stored, and
        // the default by mode applies later.
        if (control >= 0) controlOf[static_cast<int>(point)] = static_cast<int>(control & 15);
      }
    }
    if (name.rfind("TRACK ", 0) == 0) {
      const long n = number(name.substr(6));
      if (n < 1 || n > 99) {
        error = "bad section [" + name + "]";
        return -1;
      }
      tracks.push_back(Found{static_cast<int>(n), keys});
    }
  }
  if (!clone) {
    error = "no [CloneCD] section";
    return -1;
  }
  for (const Found& f : tracks) {
    Track t;
    t.number = f.number;
    // A missing or unreadable MODE comes back as -1 and ends in the error below.
    const long mode = value(f.keys, "MODE");
    if (mode == 0) t.mode = kModeAudio;
    else if (mode == 1 || mode == 2) t.mode = static_cast<int>(mode);
    else {
      error = "track " + std::to_string(f.number) + " has no MODE 0, 1 or 2";
      return -1;
    }
    t.control = controlOf.count(f.number) ? controlOf[f.number] : (t.mode == kModeAudio ? 0 : 4);
    // Asks for the indexes by number rather than walking the map, whose text order would put INDEX
    // 10 before INDEX 2 and upset the position check.
    for (int k = 0; k < 100; ++k) {
      const std::string key = "INDEX " + std::to_string(k);
      const long pos = value(f.keys, key.c_str());
      // An index that is absent or has a negative position is left out; if that is index 1,
      // check_tracks refuses the track.
      if (pos >= 0) t.indexes.push_back(TrackIndex{k, static_cast<std::int32_t>(pos)});
    }
    // A track that no Entry section names is put in session 1.
    const int session = sessionOf.count(f.number) ? sessionOf[f.number] : 1;
    if (sheet.sessions.empty() || sheet.sessions.back().number != session) {
      sheet.sessions.push_back(SheetSession{session, {}});
    }
    sheet.sessions.back().tracks.push_back(t);
  }
  if (sheet.sessions.empty()) {
    error = "the CloneCD sheet lists no track";
    return -1;
  }
  // Tracks are in the order of their sections in the text, not sorted, so sections with falling or
  // repeated numbers fail here.
  return check_tracks(sheet, error);
}

}  // namespace kwbdisc
