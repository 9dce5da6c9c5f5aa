/*
 * Writes a builder script that describes a host folder as one MODE1 track with an ISO 9660 volume.
 * write_folder_script checks the folder, prints the opening blocks, lets Writer::folder add a
 * block for each entry by recursion, and closes the blocks. The flags in Writer gather what went
 * wrong at any depth and decide the result at the end.
 */
#include "frontend/disc_script.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/iso_names.h"

namespace kwbdisc {
namespace {

constexpr int kMaxDirectoryDepth = 9;  // directories inside each other in a script

// The characters that the builder takes in an MS-DOS name.
bool is_dos_name(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                    (c >= '0' && c <= '9') || c == '_' ||
                    (c != '\0' && std::strchr("!#$%&'()^~-{}\\/:.@", c) != nullptr);
    if (!ok) return false;
  }
  return true;
}

// `skip` points to string literals, so nothing has to free it.
struct Entry {
  std::string name;
  bool directory = false;
  const char* skip = nullptr;  // why the entry is left out, or nullptr
};

// Returns -1 when the folder cannot be opened. Entries to be skipped are returned too, with their
// reason, so that the script can mention them.
int list(const std::string& path, std::vector<Entry>& entries) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return -1;
  while (const dirent* d = ::readdir(dir)) {
    Entry e;
    e.name = d->d_name;
    if (e.name == "." || e.name == "..") continue;
    const std::string full = path + "/" + e.name;
    struct stat st{};
    // The link test must come before stat, which follows the link and overwrites `st`. A link to a
    // regular file is then treated as that file.
    const bool link = ::lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (::stat(full.c_str(), &st) != 0) {
      e.skip = "a link to nothing";
    } else if (S_ISDIR(st.st_mode)) {
      e.directory = true;
      if (link) e.skip = "a link to a directory";
    } else if (!S_ISREG(st.st_mode)) {
      e.skip = "a device, pipe or socket";
    }
    entries.push_back(std::move(e));
  }
  ::closedir(dir);
  // readdir gives no fixed order. Sorting makes the script repeatable, and the unique names depend
  // on which entry comes first.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return 0;
}

// Borrows both streams and closes neither. The two flags are set and not cleared again, so they
// hold for the whole tree.
struct Writer {
  std::FILE* script;
  std::FILE* err;
  bool leftOut = false;
  bool failed = false;

  // Pads an empty string to the width: 6 blanks at depth 0, in line with the Volume block of the
  // opening text, and 10 at depth 2.
  void indent(int depth) { std::fprintf(script, "%*s", 6 + 2 * depth, ""); }

  // For entries that Import would add but the script cannot, which is why they set `leftOut` and
  // reach `err`. What Import omits as well gets just a comment in the script.
  void left_out(int depth, const std::string& source, const char* why) {
    indent(depth);
    std::fprintf(script, "; left out: %s (%s)\n", source.c_str(), why);
    std::fprintf(err, "kwbdisc: left out: %s (%s)\n", source.c_str(), why);
    leftOut = true;
  }

  // The blocks of the folder `path` (its script name `source`), `depth` directories below
  // the track's root.
  void folder(const std::string& path, const std::string& source, int depth) {
    std::vector<Entry> entries;
    // An unreadable subfolder does not stop the walk: the caller still prints its EndDirectory and
    // goes on, and `failed` makes the final result an error.
    if (list(path, entries) != 0) {
      std::fprintf(err, "kwbdisc: cannot read the folder %s\n", path.c_str());
      failed = true;
      return;
    }
    std::set<std::string> taken;
    for (const Entry& e : entries) {
      const std::string src = source + "\\" + e.name;
      if (e.name.find('\\') != std::string::npos) {
        // The builder's Import leaves it out too: `\` separates directories there.
        indent(depth);
        std::fprintf(script, "; left out as by Import: %s (its name holds a \\)\n", src.c_str());
        continue;
      }
      if (e.skip != nullptr) {
        indent(depth);
        std::fprintf(script, "; left out as by Import: %s (%s)\n", src.c_str(), e.skip);
        continue;
      }
      // Entries of the root are at depth 0, so a directory found at depth 8 is the ninth level and
      // passes, and one at depth 9 is left out. The message spells out the 9 and must change with
      // the constant.
      if (e.directory && depth + 1 > kMaxDirectoryDepth) {
        left_out(depth, src, "more than 9 directories inside each other");
        continue;
      }
      // Import names it whatever its host name; the script can name only MS-DOS names.
      const std::string name = kwb::import_unique_name(kwb::import_plain_name(e.name, e.directory), e.directory, taken);
      // The name is taken even if the entry is then left out, so that later entries get the same
      // unique names as under Import.
      taken.insert(name);
      if (!is_dos_name(e.name)) {
        left_out(depth, src, "no MS-DOS name: blanks or other characters a script cannot name");
        continue;
      }
      std::string upper = e.name;
      for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      // A change of case alone needs no note; the comment keeps the host name when the script name
      // differs in more than that.
      if (upper != name) {
        indent(depth);
        std::fprintf(script, "; %s\n", e.name.c_str());
      }
      indent(depth);
      if (e.directory) {
        std::fprintf(script, "Directory %s\n", name.c_str());
        folder(path + "/" + e.name, src, depth + 1);
        indent(depth);
        std::fprintf(script, "EndDirectory\n");
      } else {
        std::fprintf(script, "File %s\n", name.c_str());
        indent(depth + 1);
        std::fprintf(script, "FileSource %s\n", src.c_str());
        indent(depth + 1);
        std::fprintf(script, "EndFileSource\n");
        indent(depth);
        std::fprintf(script, "EndFile\n");
      }
    }
  }
};

}  // namespace

int write_folder_script(const std::string& folder, const std::string& outPath, std::FILE* out,
                        std::FILE* err) {
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(err, "kwbdisc: %s is no folder\n", folder.c_str());
    return kScriptError;
  }
  // Checked before the output is opened, so a refused folder leaves an existing output file
  // untouched.
  if (!is_dos_name(folder)) {
    std::fprintf(err, "kwbdisc: %s is no MS-DOS name: a script cannot name it\n",
                 folder.c_str());
    return kScriptError;
  }
  std::FILE* script = out;
  if (!outPath.empty()) {
    script = std::fopen(outPath.c_str(), "w");
    if (script == nullptr) {
      std::fprintf(err, "kwbdisc: cannot write %s: %s\n", outPath.c_str(), std::strerror(errno));
      return kScriptError;
    }
  }
  // Trailing separators go, so that joined names hold a single one: "data//" becomes "data". A
  // lone "/" is kept.
  std::string source = folder;
  while (source.size() > 1 && (source.back() == '/' || source.back() == '\\')) source.pop_back();
  std::fprintf(script,
               "; The folder %s, as `Import %s` adds it (kwbdisc script).\n"
               "Disc disc.img\n"
               "  Session CDROM\n"
               "    LeadIn MODE1\n"
               "    EndLeadIn\n"
               "    Track MODE1\n"
               "      Volume ISO9660 disc.tr0\n"
               "        PrimaryVolume 00:02:16\n"
               "        EndPrimaryVolume\n"
               "      EndVolume\n",
               source.c_str(), source.c_str());
  Writer w{script, err};
  w.folder(source, source, 0);
  std::fprintf(script,
               "    EndTrack\n"
               "    LeadOut MODE1\n"
               "    EndLeadOut\n"
               "  EndSession\n"
               "EndDisc\n");
  // The error flag is read before the close, and fclose stands first in the `||` so that it runs
  // even after an error. `out` belongs to the caller and stays open.
  bool writeFailed = std::ferror(script) != 0;
  if (script != out) writeFailed = std::fclose(script) != 0 || writeFailed;
  if (writeFailed) {
    std::fprintf(err, "kwbdisc: cannot write %s\n", outPath.empty() ? "the script" : outPath.c_str());
    return kScriptError;
  }
  // An unreadable folder outranks left-out entries in the result.
  if (w.failed) return kScriptError;
  return w.leftOut ? kScriptLeftOut : 0;
}

}  // namespace kwbdisc
