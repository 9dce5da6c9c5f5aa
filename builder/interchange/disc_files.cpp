/*
 * Walks the disc tree depth first, with helpers that append to one vector handed down by
 * reference. Sessions lead to descriptors and tracks, tracks to directories, and directories to
 * files with their sources, channels and multiplexes. A new field that names a file has to be
 * added to this walk, or its name is missing from the result.
 */
#include "interchange/disc_files.h"

namespace kwb {
namespace {

void add(std::vector<std::string>& names, std::string_view name) {
  // The text is copied, so the list stays valid after the disc is gone.
  if (!name.empty()) names.emplace_back(name);
}

void add_sources(std::vector<std::string>& names,
                 const SourceList& sources) {
  for (const auto& s : sources) {
    add(names, s->name);
    add(names, s->subSource);
  }
}

void add_multiplex(std::vector<std::string>& names, const MpegMultiplex* m) {
  if (m == nullptr) return;
  add(names, m->name);
  for (const auto& s : m->streams) add(names, s->name);
}

void add_file(std::vector<std::string>& names, const File& f) {
  add(names, f.dosName);
  add_sources(names, f.sources);
  add_multiplex(names, f.multiplex.get());
  for (const auto& c : f.channels) {
    add_sources(names, c->sources);
    add_multiplex(names, c->multiplex.get());
  }
}

// A directory's own contents come before its children at each depth. A null root adds nothing, so
// callers pass it unchecked.
void add_directory(std::vector<std::string>& names, const Directory* d) {
  if (d == nullptr) return;
  for (const ContentItem& item : d->contents) {
    if (item.file) add_file(names, *item.file);
    // Interleaved files hang off the extent rather than item.file, so they need their own loop.
    if (item.extent) {
      for (const auto& fi : item.extent->fileInterleaves) {
        if (fi->file) add_file(names, *fi->file);
      }
    }
  }
  for (const auto& child : d->children) add_directory(names, child.get());
}

}  // namespace

std::vector<std::string> disc_file_names(const Disc& disc) {
  std::vector<std::string> names;
  add(names, disc.imageFile);
  for (const auto& s : disc.sessions) {
    add(names, s->sessionImageFile);
    add(names, s->systemAreaFile);
    add(names, s->volume.volumeFile);
    for (const auto& vd : s->volume.descriptors) {
      add(names, vd->applicationUseFile);
      add(names, vd->bootSystemUseFile);
      add(names, vd->volumePartitionDataFile);
      add(names, vd->systemUseFile);
    }
    if (s->firstTrack) add_directory(names, s->firstTrack->root.get());
    for (const auto& t : s->tracks) add_directory(names, t->root.get());
    for (const auto& t : s->cddaTracks) {
      add_sources(names, t->sources);
      add_directory(names, t->root.get());
    }
  }
  return names;
}

}  // namespace kwb
