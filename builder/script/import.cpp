// `Import`: a host folder read into the tree at parse time, as the `Directory`, `File` and
// `FileSource` blocks of a hand-written script would make it.
#include "script/import.h"

#include <algorithm>
#include <vector>

#include "script/parse_state.h"

namespace kwb {
namespace {

// The identifier of a name without its version.
std::string without_version(const std::string& identifier) {
  // Without a semicolon find() returns npos and the whole name is kept; "A.DAT;1" becomes "A.DAT".
  return identifier.substr(0, identifier.find(';'));
}

// The names that the directory holds already (a `Directory`, `File` or `Import` before).
std::set<std::string> names_in(const Directory& d) {
  // Files inside the interleaves of an extent count as well, since they share the directory's
  // names with the files that stand in it directly. Versions are cut off so that the set compares
  // with names that have none yet.
  std::set<std::string> taken;
  for (const auto& child : d.children) taken.insert(std::string(child->name.view()));
  for (const ContentItem& item : d.contents) {
    if (const File* f = item.file()) taken.insert(without_version(std::string(f->isoName.view())));
    if (const Extent* e = item.extent()) {
      for (const auto& fi : e->fileInterleaves) {
        if (fi->file) taken.insert(without_version(std::string(fi->file->isoName.view())));
      }
    }
  }
  return taken;
}

// Serves one `Import` statement: the recursion shares `depthReported`, so folders nested too
// deeply are reported once however many there are.
struct Importer {
  ParseState& ps;
  bool depthReported = false;

  void note(const char* what, const std::string& source, const char* text,
            const std::string& name) {
    // The line break before the first note is printed once per parse state, not once per `Import`,
    // because the flag lives in ParseState.
    if (!ps.importNoted) print_text(ps.diag.con, "\n");
    ps.importNoted = true;
    print_text(ps.diag.con, "       Import %s = %s %s%s\n", what, source.c_str(), text,
               name.c_str());
  }

  // Adds the entries of the host directory `found` (named `source` in the script's terms)
  // to `into`, which lies `depth` directories below the track's root.
  void add_folder(const std::string& found, const std::string& source, Directory& into,
                  int depth) {
    std::vector<DirectoryEntry> entries;
    if (ps.reader.files.list_found(found, entries) != 0) {
      ps.report(kDiagImportFolder, source);
      return;
    }
    // Makes the result independent of the order in which the host lists the folder. That order
    // decides serial numbers and which of two clashing names is changed, so it has to be fixed
    // before the loop.
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    std::set<std::string> taken = names_in(into);
    // Adds a separator unless the source is empty or ends with one: "ART" and the entry "a.dat"
    // give "ART\a.dat".
    const std::string prefix =
        source.empty() || source.back() == '\\' || source.back() == '/' ? source : source + "\\";
    for (const DirectoryEntry& e : entries) {
      const std::string path = prefix + e.name;
      const bool directory = e.kind == FileKind::kDirectory;
      // Such a name would read as two path components in the source path built above.
      if (e.name.find('\\') != std::string::npos) {
        note(directory ? "directory" : "file", path, "skipped: its name holds a \\", "");
        continue;
      }
      // Links to directories are not followed, so a link back up the tree is not walked; a link to
      // a regular file is imported.
      if (directory && e.link) {
        note("directory", path, "skipped: a link to a directory", "");
        continue;
      }
      if (e.kind == FileKind::kSpecial || e.kind == FileKind::kMissing) {
        note("file", path,
             e.kind == FileKind::kSpecial ? "skipped: a device, pipe or socket"
                                          : "skipped: a link to nothing",
             "");
        continue;
      }
      // `into` is at `depth`, so the new directory would be one deeper. Just the subdirectory is
      // dropped; files of this folder are still added.
      if (directory && depth + 1 > kMaxDirectoryDepth) {
        if (!depthReported) ps.report(kDiagDirectoryNesting);
        depthReported = true;
        continue;
      }
      const std::string name = import_unique_name(import_plain_name(e.name, directory),
                                                  directory, taken);
      // Must happen before the next entry is named, or two host names that shorten to the same
      // identifier would collide.
      taken.insert(name);
      // Upper-cases ASCII letters for the comparison below, so a name that changed in case alone
      // causes no note.
      std::string upper = e.name;
      for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      if (directory) {
        if (upper != name) note("directory", path, "as ", name);
        auto d = new_directory(ps);
        d->name = name;
        // Taken before the move, which hands over the pointer but leaves the directory itself
        // where it is.
        Directory& sub = *d;
        into.children.push_back(std::move(d));
        add_folder(e.found, path, sub, depth + 1);
        sub.children.shrink_to_fit();
        sub.contents.shrink_to_fit();
      } else {
        if (upper != name) note("file", path, "as ", name + ";1");
        add_file(into, name + ";1", path);
      }
      // Checked after each entry, so a stop deep in the recursion ends the outer folders too.
      if (ps.diag.stopped) return;
    }
  }

  // Builds a file with a single source. Just the path is stored; the host file is not opened here.
  void add_file(Directory& into, const std::string& isoName, const std::string& path) {
    auto f = std::make_unique<File>();
    f->isoName = isoName;
    f->serial = ps.fileSerial++;
    f->ordinal = ps.fileOrdinal++;
    f->recordingDate = record_date(ps);
    auto src = std::make_unique<FileSource>();
    src->name = path;
    src->settle_times();
    f->sourceKind = kContentSources;
    f->sources.push_back(std::move(src));
    f->settle_times();
    into.contents.emplace_back(std::move(f));
  }
};

}  // namespace

void run_import(ParseState& ps, const Statement& st) {
  const std::string& folder = st.text(1);
  if (!dos_name_ok(ps, folder)) return;
  std::string found;
  std::int64_t size = -1;
  if (ps.reader.files.resolve(folder, found, size) != FileKind::kDirectory) {
    ps.report(kDiagImportFolder, folder);
    return;
  }
  // Comes after the folder checks, so a bad folder is reported even when no tree is being built.
  if (!ps.building()) return;
  Directory* into = directory_for(ps, ps.innermost());
  if (into == nullptr) return;
  Importer importer{ps};
  // Starts from the depth already reached in the script, so hand-written and imported directories
  // count towards the same limit.
  importer.add_folder(found, folder, *into, ps.directoryDepth);
}

}  // namespace kwb
