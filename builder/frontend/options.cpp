#include "frontend/options.h"

#include "host/file_system.h"

namespace kwb {
namespace {

constexpr const char kVersion[] = "Ver 3.32 Released at 09-Jun-1995";
constexpr const char kNotice[] = "Linux edition of the kwbpre32 disc image builder";

// The bytes of an open project file, one at a time.
class ByteReader {
 public:
  explicit ByteReader(InputFile& file) : file_(file) {}
  // The next byte, or -1 at the end (or after a read error).
  int next() {
    if (at_ == filled_) {
      filled_ = file_.read(buffer_, sizeof buffer_);
      at_ = 0;
      if (filled_ == 0) return -1;
    }
    return buffer_[at_++];
  }

 private:
  InputFile& file_;
  unsigned char buffer_[4096];
  std::size_t filled_ = 0;
  std::size_t at_ = 0;
};

// Reads the next token (a run of bytes above 0x20) after skipping separators. Returns false
// at the end of the file with no token.
bool read_token(ByteReader& in, std::string& token) {
  token.clear();
  int c;
  while ((c = in.next()) >= 0 && c <= 0x20) {
  }
  while (c > 0x20) {
    token += static_cast<char>(c);
    c = in.next();
  }
  return !token.empty();
}

// The detail text shows at most this much of an offending token, so that the report of an
// over-long token stays on one readable line.
constexpr int kShownToken = 200;

void store_name(Console& con, const std::string& key, const std::string& value,
                std::string& field) {
  if (value.size() > kRunNameCapacity) {
    set_detail(con, "%s name too long = %.*s", key.c_str(), kShownToken, value.c_str());
    report_run_error(con, kErrProjectKey);
    return;
  }
  field = value;
}

void read_project_file(Console& con, InputFile& file, RunFiles& files) {
  ByteReader in(file);
  std::string key;
  std::string value;
  while (read_token(in, key)) {
    std::string* field = nullptr;
    if (key == "SCR") field = &files.scriptName;
    if (key == "RTI") field = &files.rtiName;
    if (key == "TR0") field = &files.tr0Name;
    if (field == nullptr) {
      set_detail(con, "key = %.*s", kShownToken, key.c_str());
      report_run_error(con, kErrProjectKey);
      continue;
    }
    if (read_token(in, value)) store_name(con, key, value, *field);
  }
}

// Stores a name made from the argument; one too long is reported and the field stays empty.
void store_argument_name(Console& con, const std::string& name, std::string& field) {
  if (name.size() > kRunNameCapacity) {
    set_detail(con, "name too long = %.*s", kShownToken, name.c_str());
    report_run_error(con, kErrProjectKey);
    return;
  }
  field = name;
}

// Derives a run file name from `name`: its directory part as it is, then its own name (what
// follows the last `\\` or `/`) up to the first `.` behind the name's first character or the
// first control byte, then `.` and `extension`. So `./rel.scr` gives `./rel.rti` and
// `releases/v1.2/disc` gives `releases/v1.2/disc.rti`.
void derive_name(Console& con, const std::string& name, const char* extension,
                 std::string& field) {
  if (!field.empty()) return;
  const std::size_t cut = name.find_last_of("\\/");
  const std::size_t own = cut == std::string::npos ? 0 : cut + 1;
  std::string derived = name.substr(0, own);
  for (std::size_t i = own; i < name.size(); ++i) {
    const char c = name[i];
    if ((c == '.' && i > own) || static_cast<unsigned char>(c) <= 0x20) break;
    derived += c;
  }
  derived += '.';
  derived += extension;
  store_argument_name(con, derived, field);
}

// True when `c`, the second character of a switch argument, is a switch of this program.
bool known_switch(char c) {
  switch (c | 0x20) {
    case 'i': case 'c': case 'd': case 'f': case 'a': case 'e': case 'n': case 'p':
    case 's': case 'm': case 'x': case 'k': case 'l':
      return true;
    default:
      return false;
  }
}

}  // namespace

Banner make_banner() {
  Banner b;
  b.version = std::string("PreProcess for ZODIVU <ZADEROVU> ") + kVersion;
  b.notice = kNotice;
  return b;
}

void print_banner(Console& con, const Banner& banner) {
  print_text(con, "%s\n%s\n\n", banner.version.c_str(), banner.notice.c_str());
}

const char* version_text() { return kVersion; }

bool is_script_name(const std::string& name) {
  const std::size_t cut = name.find_last_of("\\/");
  const std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  if (last.size() < 4) return false;
  const std::string ext = last.substr(last.size() - 4);
  return ext[0] == '.' && (ext[1] | 0x20) == 's' && (ext[2] | 0x20) == 'c' &&
         (ext[3] | 0x20) == 'r';
}

int resolve_run_files(Console& con, const std::string& name, RunFiles& files) {
  HostFileSystem host;
  return resolve_run_files(con, name, files, host);
}

int resolve_run_files(Console& con, const std::string& name, RunFiles& files,
                      FileSystem& fileSystem) {
  files.scriptName.clear();
  files.rtiName.clear();
  files.projectName.clear();
  if (is_script_name(name)) {
    store_argument_name(con, name, files.scriptName);
  } else if (std::unique_ptr<InputFile> file = fileSystem.open_regular(name)) {
    files.projectName = name;
    read_project_file(con, *file, files);
  } else if (fileSystem.names_special_file(name)) {
    // A device or pipe is never read: it could block or never end.
    set_detail(con, "project file = %s is not a regular file", name.c_str());
    report_run_error(con, kErrOpen);
    return -1;
  }
  derive_name(con, name, "scr", files.scriptName);
  derive_name(con, name, "rti", files.rtiName);
  derive_name(con, name, "tr0", files.tr0Name);
  return 0;
}

void warn_switch_first(Console& con, const std::string& name, const RunFiles& files,
                       FileSystem& fileSystem) {
  if (name.size() < 2 || name[0] != '-') return;
  std::string found;
  std::int64_t size = -1;
  if (fileSystem.resolve(name, found, size) != FileKind::kMissing ||
      fileSystem.resolve(files.scriptName, found, size) != FileKind::kMissing) {
    return;
  }
  print_warning(con,
                "kwbpre32: %s names no file: the script name comes first, the switches follow "
                "it (kwbpre32 <file name> [switches]); kwbpre32 --help lists them\n",
                name.c_str());
}

void warn_ignored_arguments(Console& con, int argc, const char* const* argv, int first) {
  for (int i = first; i < argc; ++i) {
    const char* arg = argv[i];
    const bool isSwitch = (arg[0] == '/' || arg[0] == '-') && arg[1] != '\0';
    if (isSwitch && known_switch(arg[1])) continue;
    print_warning(con, "kwbpre32: warning: %s %s, ignored (kwbpre32 --help lists the switches)\n",
                  arg, isSwitch ? "is no switch of this program" : "is no switch");
  }
}

void apply_switches(int argc, const char* const* argv, int first, RunOptions& options) {
  const int buildImage = options.buildImage;
  options = RunOptions{};
  options.buildImage = buildImage;
  for (int i = first; i < argc; ++i) {
    const char* arg = argv[i];
    if ((arg[0] != '/' && arg[0] != '-') || arg[1] == '\0') continue;
    switch (arg[1] | 0x20) {
      case 'i': options.printIso = 1; break;
      case 'c': options.printChannel = 1; break;
      case 'd': options.printDosFile = 1; break;
      case 'f': options.printFileNo = 1; break;
      case 'a':
        options.printIso = options.printChannel = options.printDosFile = options.printFileNo = 1;
        break;
      case 'e': options.noEcc = 0; break;
      case 'n': options.noEcc = 1; break;
      case 'p': options.buildImage = 0; break;
      case 's': options.silent = 1; break;
      case 'm': options.writeMap = 1; break;
      case 'x': options.interchange = 1; break;
      case 'k': options.keepFailed = 1; break;
      default: break;
    }
  }
}

}  // namespace kwb
