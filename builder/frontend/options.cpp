#include "frontend/options.h"

#include "host/hostfs.h"

namespace kwb {
namespace {

constexpr const char kVersion[] = "Ver 3.32 Released at 09-Jun-1995";
constexpr const char kNotice[] = "Linux edition of the kwbpre32 disc image builder";

// Reads the next token (a run of bytes above 0x20) after skipping separators. Returns false
// at the end of the file with no token.
bool read_token(std::FILE* f, std::string& token) {
  token.clear();
  int c;
  while ((c = std::fgetc(f)) != EOF && static_cast<unsigned char>(c) <= 0x20) {
  }
  while (c != EOF && static_cast<unsigned char>(c) > 0x20) {
    token += static_cast<char>(c);
    c = std::fgetc(f);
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

void read_project_file(Console& con, const std::string& name, RunFiles& files) {
  HostFile file = open_input(name, true);
  if (!file) return;
  std::string key;
  std::string value;
  while (read_token(file.get(), key)) {
    std::string* field = nullptr;
    if (key == "SCR") field = &files.scriptName;
    if (key == "RTI") field = &files.rtiName;
    if (key == "TR0") field = &files.tr0Name;
    if (field == nullptr) {
      set_detail(con, "key = %.*s", kShownToken, key.c_str());
      report_run_error(con, kErrProjectKey);
      continue;
    }
    if (read_token(file.get(), value)) store_name(con, key, value, *field);
  }
}

void derive_name(Console& con, const std::string& name, const char* extension,
                 std::string& field) {
  if (!field.empty()) return;
  std::string derived;
  for (char c : name) {
    if (c == '.' || static_cast<unsigned char>(c) <= 0x20) break;
    derived += c;
  }
  derived += '.';
  derived += extension;
  if (derived.size() > kRunNameCapacity) {
    set_detail(con, "name too long = %.*s", kShownToken, derived.c_str());
    report_run_error(con, kErrProjectKey);
    return;
  }
  field = derived;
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

void resolve_run_files(Console& con, const std::string& name, RunFiles& files) {
  files.scriptName.clear();
  files.rtiName.clear();
  if (file_exists(name)) read_project_file(con, name, files);
  derive_name(con, name, "scr", files.scriptName);
  derive_name(con, name, "rti", files.rtiName);
  derive_name(con, name, "tr0", files.tr0Name);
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
      case 'x': options.interchange = 1; break;
      default: break;
    }
  }
}

void print_help_extras(Console& con) {
  print_text(con,
             "  /x : also write interchange files beside the disc image <base>.<ext>:\n"
             "       <base>.toc     TOC file for zelkcdw (which reads the image as <base>.dsk)\n"
             "       <base>.cue     CUE sheet over <base>.bin (2352-byte records from LSN 0)\n"
             "       <base>-cd.ccd  CloneCD image: <base>-cd.img (<base>.bin), <base>-cd.sub\n"
             "       <base>.iso     ISO 9660 volume of session 1 (2048-byte blocks)\n");
}

}  // namespace kwb
