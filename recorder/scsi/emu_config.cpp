/*
 * Turns the emulator's `key value` text into an EmulatorConfig, one line at a time. The file
 * reader loads the text, works out the directory that relative file names start from and passes
 * both to the text parser, which splits each line into key and rest and hands them to a single
 * dispatcher. That dispatcher picks the field by key and relies on small word parsers that report
 * failure by returning false. Settings go straight into the caller's configuration, so keys that
 * are not mentioned keep the values it came with, and the first bad line stops the run with the
 * earlier lines already applied.
 */
#include "scsi/emu_config.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include "common/bytes.h"
#include "common/console.h"
#include "common/input_file.h"

namespace zelk {
namespace {

// Carriage returns count as blanks here, so a file with CRLF line ends parses like one with plain
// newlines. Blanks inside the text stay.
std::string trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// A whole-word unsigned number: decimal, or hexadecimal with 0x.
bool parse_number(const std::string& w, std::uint64_t limit, std::uint64_t& value) {
  // strtoull accepts a sign and wraps "-1" to a huge value, so signs are turned away first.
  if (w.empty() || w[0] == '-' || w[0] == '+') return false;
  // strtoull sets errno on overflow but never clears it, so a stale value would reject a good
  // number.
  errno = 0;
  char* end = nullptr;
  // Base 10 is forced without the prefix, so "010" is ten, not octal eight. A bare "0x" is too
  // short to count as hexadecimal and then fails at the "x".
  const bool hex = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
  const unsigned long long v = std::strtoull(w.c_str(), &end, hex ? 16 : 10);
  // `value` is written only once every test has passed: a number was found, it fills the whole
  // word and it is within `limit`.
  if (errno != 0 || end == w.c_str() || *end != '\0' || v > limit) return false;
  value = v;
  return true;
}

// A hexadecimal byte, with or without 0x.
bool parse_hex_byte(const std::string& w, std::uint8_t& value) {
  std::string digits = w;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
  }
  // At most two digits remain after the prefix, so the result fits a byte and the cast below loses
  // nothing. "2A" and "0x2A" both give 42, while "02A" is refused.
  if (digits.empty() || digits.size() > 2) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(digits.c_str(), &end, 16);
  if (*end != '\0' || digits[0] == '-' || digits[0] == '+') return false;
  value = static_cast<std::uint8_t>(v);
  return true;
}

// A frame count or mm:ss:ff.
bool parse_frames(const std::string& w, std::int32_t& frames) {
  const std::size_t c1 = w.find(':');
  std::uint64_t v = 0;
  if (c1 == std::string::npos) {
    // The limit is the frame number of 99:59:74, so both notations cover the same range.
    if (!parse_number(w, 99 * kFramesPerMinute + 59 * kFramesPerSecond + 74, v)) return false;
    frames = static_cast<std::int32_t>(v);
    return true;
  }
  const std::size_t c2 = w.find(':', c1 + 1);
  if (c2 == std::string::npos) return false;
  std::uint64_t m = 0;
  std::uint64_t s = 0;
  std::uint64_t f = 0;
  // An empty part fails in parse_number, and so does a third colon, which ends up in the last
  // part. With 75 frames to the second, "0:2:16" gives 2 * 75 + 16 = 166.
  if (!parse_number(w.substr(0, c1), 99, m) ||
      !parse_number(w.substr(c1 + 1, c2 - c1 - 1), 59, s) ||
      !parse_number(w.substr(c2 + 1), 74, f)) {
    return false;
  }
  frames = static_cast<std::int32_t>(m * kFramesPerMinute + s * kFramesPerSecond + f);
  return true;
}

bool parse_yes_no(const std::string& w, bool& value) {
  if (w == "yes" || w == "1" || w == "on") {
    value = true;
    return true;
  }
  if (w == "no" || w == "0" || w == "off") {
    value = false;
    return true;
  }
  return false;
}

// Absolute names, and all names when there is no directory, are returned unchanged.
std::string joined(const std::string& directory, const std::string& name) {
  if (name.empty() || name[0] == '/' || directory.empty()) return name;
  return directory + "/" + name;
}

// One `count [opcode]` knob.
bool parse_count_fault(const std::vector<std::string>& v, CountFault& fault) {
  if (v.size() < 2 || v.size() > 3) return false;
  std::uint64_t n = 0;
  if (!parse_number(v[1], 0xFFFFFFFF, n)) return false;
  fault.count = static_cast<std::uint32_t>(n);
  // Set again on each line, so a later "busy 3" lifts the opcode restriction of an earlier "busy 3
  // 2A". The field is an int because -1 must differ from every opcode byte.
  fault.opcode = -1;
  if (v.size() == 3) {
    std::uint8_t op = 0;
    if (!parse_hex_byte(v[2], op)) return false;
    fault.opcode = op;
  }
  return true;
}

// `v[0]` is the key itself, so the four required values are `v[1]` to `v[4]`. `f` may be half
// filled on failure; the caller then drops it. `problem` is set even on success and means
// something only with a false return.
bool parse_fail(const std::vector<std::string>& v, SenseFault& f, std::string& problem) {
  problem = "fail needs: OP N KEY ASC [fru BYTE] [info N] [field N [cdb] [bit N]] [times N]";
  if (v.size() < 5) return false;
  std::uint64_t n = 0;
  if (!parse_hex_byte(v[1], f.opcode) || !parse_number(v[2], 0xFFFFFFFF, n) || n == 0 ||
      !parse_hex_byte(v[3], f.key) || f.key > 0x0F || !parse_hex_byte(v[4], f.asc)) {
    return false;
  }
  f.first = static_cast<std::uint32_t>(n);
  // Options may come in any order, except that `cdb` and `bit` qualify a field pointer and are
  // accepted only after `field`. Each `++i` consumes the option's value; an option at the end
  // without its value falls through to the final refusal.
  for (std::size_t i = 5; i < v.size(); ++i) {
    const std::string& w = v[i];
    const bool hasValue = i + 1 < v.size();
    if (w == "fru" && hasValue) {
      if (!parse_hex_byte(v[++i], f.fru)) return false;
    } else if (w == "info" && hasValue) {
      if (!parse_number(v[++i], 0xFFFFFFFF, n)) return false;
      f.infoValid = true;
      f.info = static_cast<std::uint32_t>(n);
    } else if (w == "field" && hasValue) {
      if (!parse_number(v[++i], 0xFFFF, n)) return false;
      f.fieldValid = true;
      f.field = static_cast<std::uint16_t>(n);
    } else if (w == "cdb" && f.fieldValid) {
      f.fieldInCdb = true;
    } else if (w == "bit" && hasValue && f.fieldValid) {
      if (!parse_number(v[++i], 7, n)) return false;
      f.bitValid = true;
      f.bit = static_cast<std::uint8_t>(n);
    } else if (w == "times" && hasValue) {
      if (!parse_number(v[++i], 0xFFFFFFFF, n) || n == 0) return false;
      f.times = static_cast<std::uint32_t>(n);
    } else {
      return false;
    }
  }
  return true;
}

// One line's key and value into `config`; false with `problem` set when it is not usable.
bool apply(const std::string& key, const std::string& rest, const std::string& directory,
           EmulatorConfig& config, std::string& problem) {
  // The key is put in front so that `v[0]` is the key and `v.size() == 2` means exactly one value.
  const std::vector<std::string> v = words(key + " " + rest);
  std::uint64_t n = 0;
  // Default message for the branches that just return false; the others overwrite it.
  problem = "bad value for " + key;
  // Takes `rest` instead of the split words, so blanks inside a vendor or product text survive.
  // The limit counts bytes.
  auto text = [&](std::string& field, std::size_t limit) {
    if (rest.empty() || rest.size() > limit) {
      problem = key + " needs 1 to " + std::to_string(limit) + " characters";
      return false;
    }
    field = rest;
    return true;
  };
  if (key == "id") {
    if (v.size() != 2 || !parse_number(v[1], 6, n)) {
      problem = "id needs a SCSI ID from 0 to 6";
      return false;
    }
    config.id = static_cast<int>(n);
    return true;
  }
  if (key == "vendor") return text(config.vendor, 8);
  if (key == "product") return text(config.product, 16);
  if (key == "revision") return text(config.revision, 4);
  if (key == "date") return text(config.date, 8);
  if (key == "serial") {
    if (v.size() != 2 || !parse_number(v[1], 0xFFFFFF, n)) return false;
    config.serial = static_cast<std::uint32_t>(n);
    return true;
  }
  if (key == "inquiry") {
    if (rest == "yamaha") {
      config.inquiry = InquiryFormat::kYamaha;
    } else if (rest == "standard") {
      config.inquiry = InquiryFormat::kStandard;
    } else if (rest == "unknown") {
      config.inquiry = InquiryFormat::kUnknown;
    } else {
      problem = "inquiry is yamaha, standard or unknown";
      return false;
    }
    return true;
  }
  if (key == "medium") return v.size() == 2 && parse_hex_byte(v[1], config.medium);
  if (key == "capacity") return v.size() == 2 && parse_frames(v[1], config.capacity);
  if (key == "output" || key == "log") {
    if (rest.empty()) {
      problem = key + " needs a file name";
      return false;
    }
    (key == "output" ? config.output : config.log) = joined(directory, rest);
    return true;
  }
  // The default of -1 cannot be written in the file, since parse_number refuses signs; leaving the
  // key out is the way to keep it.
  if (key == "leadout") {
    if (v.size() != 2 || !parse_number(v[1], 100000, n)) return false;
    config.leadOutSeconds = static_cast<int>(n);
    return true;
  }
  if (key == "unit_attention") return parse_count_fault(v, config.unitAttention);
  if (key == "busy") return parse_count_fault(v, config.busy);
  if (key == "not_ready" || key == "drive_busy") {
    if (v.size() != 2 || !parse_number(v[1], 0xFFFFFFFF, n)) return false;
    (key == "not_ready" ? config.notReady : config.driveBusy) = static_cast<std::uint32_t>(n);
    return true;
  }
  if (key == "underrun") return v.size() == 2 && parse_frames(v[1], config.underrun);
  // `fail` and `hang` lines add up, whereas repeating any other key replaces its earlier value.
  if (key == "fail") {
    SenseFault f;
    if (!parse_fail(v, f, problem)) return false;
    config.faults.push_back(f);
    return true;
  }
  if (key == "hang") {
    HangFault h;
    if (v.size() != 3 || !parse_hex_byte(v[1], h.opcode) || !parse_number(v[2], 0xFFFFFFFF, n) ||
        n == 0) {
      problem = "hang needs: OP N";
      return false;
    }
    h.nth = static_cast<std::uint32_t>(n);
    config.hangs.push_back(h);
    return true;
  }
  if (key == "absent") return v.size() == 2 && parse_yes_no(v[1], config.absent);
  problem = "unknown key " + key;
  return false;
}

}  // namespace

int parse_emulator_config(const std::string& text, const std::string& directory,
                          EmulatorConfig& config, std::string& problem) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string body = trim(line);
    // "#" starts a comment only at the beginning of a line; further on it belongs to the value.
    if (body.empty() || body[0] == '#') continue;
    const std::size_t gap = body.find_first_of(" \t");
    // Without a blank `gap` is npos and substr takes the whole line as the key, leaving `rest`
    // empty.
    const std::string key = body.substr(0, gap);
    const std::string rest = gap == std::string::npos ? "" : trim(body.substr(gap));
    if (!apply(key, rest, directory, config, problem)) return number;
  }
  return 0;
}

int read_emulator_config(const std::string& path, EmulatorConfig& config, const Channel& messages) {
  // Only a regular file of bounded size: a device would be read without end, a FIFO would
  // wait for a writer, a directory would read as an empty configuration.
  std::string text;
  int error = 0;
  const int result = read_input_file(path, kEmulatorConfigLimit, text, error);
  if (result != kInputOk) {
    print(messages, "%s: %s\n", path.c_str(), input_problem(result, error).c_str());
    return -1;
  }
  const std::size_t slash = path.find_last_of('/');
  // A file directly under the root needs its own case: cutting before the slash would give an
  // empty directory, and relative names would then be taken from the working directory.
  const std::string directory = slash == std::string::npos ? ""
                                : slash == 0               ? "/"
                                                           : path.substr(0, slash);
  std::string problem;
  const int line = parse_emulator_config(text, directory, config, problem);
  if (line != 0) {
    print(messages, "%s:%d: %s\n", path.c_str(), line, problem.c_str());
    return -1;
  }
  return 0;
}

}  // namespace zelk
