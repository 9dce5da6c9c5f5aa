/*
 * Walks a parsed disc and hands the visitor each file name it finds, marked as input or output.
 * The project and script files come first, then the image and RTI outputs, then each session with
 * its descriptors and tracks, and last the subcode files and the map page. Whether an image is
 * built decides which outputs are listed. Nothing is opened here, and names are not made unique,
 * so a visitor can meet the same one twice.
 */
#include "frontend/run_files.h"

#include <cstdio>

#include "discmap/disc_map.h"
#include "frontend/build.h"

namespace kwb {
namespace {

struct Collector {
  const RunFileVisitor& visit;
  // Since the next call overwrites it, a visitor that needs a name later must copy it.
  RunFile current;  // reused for every file, so that a visit costs no allocation
  void give(std::string_view name, const char* role, bool output, bool replaceable) {
    // An empty name means the optional file was not asked for. Testing it here lets callers pass
    // such fields unchecked.
    if (name.empty()) return;
    current.dosName.assign(name.data(), name.size());
    current.role = role;
    current.output = output;
    current.replaceable = replaceable;
    visit(current);
  }
  void input(std::string_view name, const char* role) { give(name, role, false, false); }
  void output(std::string_view name, const char* role, bool replaceable = false) {
    give(name, role, true, replaceable);
  }
  void sources(const SourceList& list) {
    for (const auto& s : list) {
      input(s->name, "source");
      input(s->extras().subSource, "sub source");
    }
  }
  void multiplex(const MpegMultiplex* m) {
    if (m == nullptr) return;
    output(m->name, "MPEG Multiplex file");
    for (const auto& s : m->streams) input(s->name, "MPEG stream");
  }
  // A file brings its copy output, its own sources and multiplex, and then the same pair for each
  // channel.
  void file(const File& f) {
    const FileExtras& x = f.extras();
    output(x.dosName, "file copy");
    sources(f.sources);
    multiplex(x.multiplex.get());
    for (const auto& c : x.channels) {
      sources(c->sources);
      multiplex(c->multiplex.get());
    }
  }
  // Sources of a directory tree, counted.
  static std::size_t count_sources(const Directory* d) {
    // A null directory counts as 0, so a track's root can be passed unchecked. A root file with 2
    // sources and a child directory's file with 3 give 5.
    if (d == nullptr) return 0;
    std::size_t n = 0;
    for (const ContentItem& item : d->contents) {
      if (const File* f = item.file()) n += f->sources.size();
    }
    for (const auto& child : d->children) n += count_sources(child.get());
    return n;
  }
  void directory(const Directory* d) {
    if (d == nullptr) return;
    // Files are reached directly or through an extent's interleaves, where a slot may hold no
    // file. Child directories follow the contents.
    for (const ContentItem& item : d->contents) {
      if (const File* f = item.file()) file(*f);
      if (const Extent* e = item.extent()) {
        for (const auto& fi : e->fileInterleaves) {
          if (fi->file) file(*fi->file);
        }
      }
    }
    for (const auto& child : d->children) directory(child.get());
  }
};

}  // namespace

void visit_run_files(const Disc& disc, const RunFiles& files, const RunOptions& options,
                     const std::string& rtiName, const RunFileVisitor& visit) {
  Collector c{visit, {}};
  c.input(files.projectName, "project file");
  c.input(files.scriptName, "script file");
  for (const std::string& name : disc.includedScripts) c.input(name, "script file");
  // Both the option and a name in the script are needed; with either missing, the run is listed as
  // one without an image.
  const bool image = options.buildImage && !disc.imageFile.empty();
  if (image) c.output(disc.imageFile, "disc image file");
  c.output(rtiName, "rti file");
  for (const auto& s : disc.sessions) {
    c.output(s->sessionImageFile, "session image file");
    if (!image) {
      // A session that names no volume file falls back to the run's TR0 name.
      c.output(s->volume.volumeFile.empty() ? files.tr0Name : s->volume.volumeFile,
               "volume structure file", true);
    }
    c.input(s->systemAreaFile, "system area file");
    for (const auto& vd : s->volume.descriptors) {
      c.input(vd->applicationUseFile, "application use file");
      c.input(vd->bootSystemUseFile, "boot system use file");
      c.input(vd->volumePartitionDataFile, "volume partition data file");
      c.input(vd->systemUseFile, "system use file");
    }
    if (s->firstTrack) c.directory(s->firstTrack->root.get());
    for (const auto& t : s->tracks) c.directory(t->root.get());
    for (const auto& t : s->cddaTracks) {
      c.sources(t->sources);
      c.directory(t->root.get());
    }
  }
  if (!image) {
    // Without an image every CD-DA source gets a subcode file kwbNNNN.qsb, numbered over the
    // disc, in the directory of its session's volume structure file.
    std::size_t cddaSources = 0;
    for (const auto& s : disc.sessions) {
      for (const auto& t : s->cddaTracks) {
        cddaSources += t->sources.size() + Collector::count_sources(t->root.get());
      }
    }
    for (const auto& s : disc.sessions) {
      if (s->cddaTracks.empty()) continue;
      // The file name is appended directly, so the directory part has to end with its separator or
      // be empty.
      const std::string dir =
          directory_part(s->volume.volumeFile.empty() ? files.tr0Name : s->volume.volumeFile);
      // The count covers the whole disc, so each session with CD-DA tracks gets the full range:
      // with 2 sources in one session and 3 in another, both directories list kwb0000 to kwb0004.
      // The limit of 10000 keeps the number at four digits.
      for (std::size_t i = 0; i < cddaSources && i < 10000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "kwb%04zu.qsb", i);
        c.output(dir + name, "subcode file", true);
      }
    }
  }
  if (options.writeMap) {
    // The page is named after the image, or after the RTI file when there is none.
    c.output(map_page_name(image ? disc.imageFile : rtiName), "disc map page");
  }
}

}  // namespace kwb
