/*
 * Gathers the layout of a disc from build events and hands it to the page writer at the end.
 * session_begins opens the session that the later events fill, so it has to come first. While the
 * session is written, on_record condenses sectors into runs, volume_laid_out lists the volume
 * structures and file_located remembers where files went. session_ends then joins these with the
 * TOC and REL tables and the directory tree into tracks, files and extents, so the runs and
 * locations must be complete by then. disc_ends adds the image name and writes the page.
 */
#include "discmap/disc_map.h"

#include <algorithm>
#include <functional>

#include "base/bytes.h"
#include "base/geometry.h"
#include "discmap/map_page.h"

namespace kwb {
namespace {

// The system area takes LSN 0 to 15, so the volume descriptors start at this number.
constexpr std::int32_t kSystemAreaSectors = 16;

// Tests for the 12-byte sync pattern of a data sector: 00, ten times FF, 00. The caller must have
// checked that the record is long enough.
bool has_sync(const std::uint8_t* r) {
  if (r[0] != 0 || r[11] != 0) return false;
  for (int i = 1; i < 11; ++i) {
    if (r[i] != 0xFF) return false;
  }
  return true;
}

// Rounds up to whole sectors, with at least 1 even for 0 bytes; one byte more than kUserDataBytes
// gives 2.
std::int32_t ceil_blocks(std::uint32_t bytes) {
  return static_cast<std::int32_t>(std::max<std::uint32_t>(1, (bytes + kUserDataBytes - 1) / kUserDataBytes));
}

void add_structure(MapSession& s, MapStructureKind kind, std::string name, std::int32_t first,
                   std::int32_t count) {
  // An area without sectors is left out of the list.
  if (count <= 0) return;
  s.structures.push_back(MapStructure{kind, std::move(name), first, count});
}

void add_path_tables(MapSession& s, const std::array<std::uint32_t, 4>& lsns, std::uint32_t bytes,
                     const char* prefix) {
  static const char* const kNames[4] = {"path table L", "optional path table L", "path table M",
                                        "optional path table M"};
  // Slot order is L, optional L, M, optional M; on the disc they follow by LSN.
  for (std::size_t i = 0; i < lsns.size(); ++i) {
    // LSN 0 stands for a table that was not written; it lies in the system area, so no real table
    // can be there.
    if (lsns[i] == 0) continue;
    std::string name = std::string(prefix) + kNames[i];
    // Capitalises whatever comes first, the prefix or the table name: "Path table L",
    // "Supplementary path table L". The arithmetic relies on a lower-case ASCII letter, which both
    // have.
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    add_structure(s, MapStructureKind::kPathTable, std::move(name),
                  static_cast<std::int32_t>(lsns[i]), ceil_blocks(bytes));
  }
}

// Adds the directory and then, recursively, those below it, from either the primary or the
// supplementary tree. `path` must end in "/", because child names are appended directly. `dir`
// must be a directory entry, as its `dir` pointer is followed at once.
void add_directories(MapSession& s, const DirEntry& dir, const std::string& path, bool secondary) {
  const std::int32_t location = secondary ? dir.dir->secondaryLocation : dir.dir->location;
  const std::uint32_t sectors = secondary ? dir.dir->secondarySectors : dir.dir->sectors;
  add_structure(s, MapStructureKind::kDirectory,
                std::string(secondary ? "Supplementary directory " : "Directory ") + path,
                location, static_cast<std::int32_t>(sectors));
  const std::vector<DirEntry*>& list = secondary ? dir.dir->secondaryChildren : dir.dir->children;
  // An ISO 9660 directory begins with the entries for itself and its parent; following those would
  // make the recursion endless.
  for (std::size_t i = 2; i < list.size(); ++i) {
    const DirEntry& e = *list[i];
    if (!e.is_directory()) continue;
    const std::string_view id =
        record_identifier(secondary ? e.secondaryRecord.data() : e.record.data());
    add_directories(s, e, path + std::string(id) + "/", secondary);
  }
}

// The path of every `File` of the session's tree.
using PathIndex = std::unordered_map<const File*, std::string>;

// Files inside an extent get the path of the directory that holds the extent. The keys are the
// addresses of the `File` objects, so lookups must use the same objects.
void index_directory(PathIndex& index, const Directory& dir, const std::string& path) {
  for (const ContentItem& item : dir.contents) {
    if (const File* f = item.file()) {
      index[f] = path + f->isoName;
    } else if (const Extent* e = item.extent()) {
      for (const auto& fi : e->fileInterleaves) {
        if (fi && fi->file) index[fi->file.get()] = path + fi->file->isoName;
      }
    }
  }
  for (const auto& child : dir.children) {
    if (child) index_directory(index, *child, path + child->name + "/");
  }
}

// A tree reached more than once, say through `firstTrack` and `tracks`, only writes the same paths
// again.
PathIndex index_paths(const Session& session) {
  PathIndex index;
  if (session.firstTrack && session.firstTrack->root) {
    index_directory(index, *session.firstTrack->root, "/");
  }
  for (const auto& t : session.tracks) {
    if (t && t->root) index_directory(index, *t->root, "/");
  }
  for (const auto& t : session.cddaTracks) {
    if (t && t->root) index_directory(index, *t->root, "/");
  }
  return index;
}

// The multiplex test comes first because a channel source with a sector rate would otherwise be
// taken for plain channels. kExtent is not decided here: session_ends sets it for files that come
// from an extent's groups.
MapSharing sharing_of(const File* file) {
  if (file == nullptr) return MapSharing::kNone;
  if (file->sourceKind == kContentMultiplex ||
      (file->sourceKind == kContentChannels && file->extras().sectorRate != 0)) {
    return MapSharing::kMultiplex;
  }
  if (file->sourceKind == kContentChannels) return MapSharing::kChannels;
  return MapSharing::kNone;
}

// Turns one REL entry into a map file, with its path from the tree and its data length from the
// locations told earlier. An entry without a `File` is the audio of a CD-DA track. `forms` is
// provisional here, taken from the sources until forms_from_runs replaces it.
MapFile make_file(const DiscMapRecorder& r, const PathIndex& paths, const RelIsoFile& rf,
                  const RelTrack& track, int trackNumber) {
  MapFile f;
  if (rf.file != nullptr) {
    auto it = paths.find(rf.file);
    // A file missing from the tree is shown as if it lay in the root directory.
    f.path = it != paths.end() ? it->second : "/" + rf.isoName;
    f.fileNo = rf.file->fileNo;
    if (rf.file->extras().multiplex) {
      for (const auto& st : rf.file->extras().multiplex->streams) {
        if (!st) continue;
        const char* kind = st->streamType == kStreamVideo   ? "video"
                           : st->streamType == kStreamAudio ? "audio"
                                                            : "data";
        f.streams.push_back(st->name + " (" + kind + ")");
      }
    }
    auto loc = r.locations.find(rf.file);
    // Without a told location `bytes` stays -1, which means no directory record.
    if (loc != r.locations.end()) f.bytes = loc->second.second;
  } else {
    f.path = "(audio of track " + std::to_string(trackNumber) + ")";
    f.hasFile = false;
  }
  f.firstLsn = rf.firstLsn;
  f.lastLsn = rf.lastLsn;
  f.trackMode = track.trackType;
  f.trackNumber = trackNumber;
  f.sharing = sharing_of(rf.file);
  std::int64_t taken = 0;
  for (const RelSource& rs : rf.sources) {
    MapSource s;
    s.name = rs.dosName;
    s.firstLsn = rs.startLsn;
    // An end before the start means no sectors and is normalised: start 200 with end 0 gives 199,
    // so that last - first + 1 is 0.
    s.lastLsn = rs.endLsn >= rs.startLsn ? rs.endLsn : rs.startLsn - 1;
    s.offset = rs.offset;
    s.length = rs.length;
    s.fileNumber = rs.smci[0];
    s.channelNumber = rs.smci[1];
    s.submode = rs.smci[2];
    s.channel = rs.channel;
    s.unitSize = rs.channelUnitSize;
    s.gapSize = rs.channelGapSize;
    // Outside Mode 2 the form stays 0, since the submode has no meaning there.
    if (track.trackType == kTrackMode2) s.form = (rs.smci[2] & kSubmodeForm2) != 0 ? kForm2 : kForm1;
    taken += rs.length;
    f.sources.push_back(std::move(s));
  }
  // No directory record gives a length here, so the bytes taken from the sources are added up
  // instead.
  if (rf.file == nullptr) f.bytes = taken;
  if (track.trackType == kTrackMode2) {
    for (const MapSource& src : f.sources) {
      // One bit per form: 1 for Form 1, 2 for Form 2, so a file with both ends at 3.
      f.forms = static_cast<std::uint8_t>(f.forms | (src.form == kForm2 ? 2 : 1));
    }
  }
  return f;
}

// The forms of a Mode 2 file's sectors as they were written, from the runs of the session
// (sorted by LSN); the forms of its sources stay where none of its sectors was seen. Call
// once the file's sharing is known.
void forms_from_runs(MapFile& f, const std::vector<MapSectorRun>& runs) {
  // Finds the first run that starts after the file does; the run before it may hold the file's
  // first sector. With runs starting at 0, 100 and 250 and a file at 120, the search gives 250 and
  // the step back gives 100.
  auto it = std::upper_bound(runs.begin(), runs.end(), f.firstLsn,
                             [](std::int32_t lsn, const MapSectorRun& r) { return lsn < r.firstLsn; });
  if (it != runs.begin()) --it;
  std::uint8_t forms = 0;
  for (; it != runs.end() && it->firstLsn <= f.lastLsn; ++it) {
    // The run stepped back to may end before the file: 20 sectors from LSN 100 end at 119 and do
    // not reach a file at 120.
    if (it->firstLsn + it->count <= f.firstLsn || it->trackMode != kTrackMode2) continue;
    // Gap and filler sectors say nothing about the form of the file's data.
    if (is_empty_submode(it->submode)) continue;
    // Files of an extent share their sectors: each has those of its file number.
    if (f.sharing == MapSharing::kExtent && !f.sources.empty() &&
        it->fileNumber != f.sources.front().fileNumber) {
      continue;
    }
    forms = static_cast<std::uint8_t>(forms | ((it->submode & kSubmodeForm2) != 0 ? 2 : 1));
  }
  // Finding nothing must not erase the forms taken from the sources.
  if (forms != 0) f.forms = forms;
}

// The number a TOC entry shows as: the volume structure entry belongs to track 1.
int shown_number(std::uint8_t trackNumber) { return trackNumber == 0 ? 1 : trackNumber; }

}  // namespace

// Places one record and either lengthens the last run or opens a new one. Records arriving before
// a session has begun are dropped.
void DiscMapRecorder::on_record(const std::uint8_t* record, std::size_t length) {
  if (map.sessions.empty()) return;
  MapSession& s = map.sessions.back();
  MapSectorRun run;
  std::int32_t lsn;
  // The length is tested first so that has_sync never reads a short record. Whatever is not a full
  // sector with a sync pattern counts as CD-DA.
  if (length != kSectorBytes || !has_sync(record)) {
    run.trackMode = kTrackCdda;
    lsn = nextLsn;
  } else {
    // Minute, second and frame are BCD: 00:02:00 is (0 * 60 + 2) * 75 + 0 = 150, which is LSN 0
    // when the session base is 0.
    const int frame =
        (from_bcd(record[12]) * kSecondsPerMinute + from_bcd(record[13])) * kFramesPerSecond +
        from_bcd(record[14]);
    // A session at its place on the disc (SessionAddressing ABSOLUTE) has headers of the
    // disc's addresses: its first data record tells where the session lies, so that the map
    // counts its sectors from the session's LSN 0, as its files and tracks are counted.
    if (!sessionBaseKnown) {
      // Subtracting `nextLsn` allows for records already counted. A first record with frame 20000
      // at LSN -150 gives 20000 - 150 + 150 = 20000, and the next statement then yields -150
      // again.
      sessionBase = frame - kPregapFrames - nextLsn;
      sessionBaseKnown = true;
    }
    lsn = frame - kPregapFrames - sessionBase;
    switch (record[15]) {
      case 0: run.trackMode = kTrackMode0; break;
      case 1: run.trackMode = kTrackMode1; break;
      default:
        // Bytes 16 to 18 are a subheader in Mode 2 alone, so the other modes keep zeros, which
        // also lets their runs merge.
        run.trackMode = kTrackMode2;
        run.fileNumber = record[16];
        run.channelNumber = record[17];
        run.submode = record[18];
        break;
    }
  }
  // Set after data records too, so that a CD-DA record following them continues from the address
  // in their header.
  nextLsn = lsn + 1;
  if (!s.runs.empty()) {
    MapSectorRun& last = s.runs.back();
    // A skipped or repeated LSN breaks the run just as a changed kind or subheader does.
    if (last.firstLsn + last.count == lsn && last.trackMode == run.trackMode &&
        last.fileNumber == run.fileNumber && last.channelNumber == run.channelNumber &&
        last.submode == run.submode) {
      ++last.count;
      return;
    }
  }
  run.firstLsn = lsn;
  run.count = 1;
  s.runs.push_back(run);
}

// Opens a session and resets the addressing, so that its first record falls at LSN -150 unless a
// header moves the base. Locations left from before are dropped because they are keyed by `File`
// address.
void DiscMapRecorder::session_begins(const Session& session) {
  MapSession s;
  s.number = static_cast<int>(map.sessions.size()) + 1;
  s.discType = session.discType;
  map.sessions.push_back(std::move(s));
  nextLsn = -kPregapFrames;
  sessionBase = 0;
  sessionBaseKnown = false;
  locations.clear();
}

void DiscMapRecorder::volume_laid_out(const SessionLayout& layout, std::int32_t volumeEnd) {
  if (map.sessions.empty()) return;
  MapSession& s = map.sessions.back();
  s.volumeEnd = volumeEnd;
  add_structure(s, MapStructureKind::kSystemArea, "System area", 0, kSystemAreaSectors);
  // `descriptorSetEnd` is the LSN of the terminator itself: at 18 the descriptors are sectors 16
  // and 17 and the terminator is sector 18.
  add_structure(s, MapStructureKind::kDescriptors, "Volume descriptors", kSystemAreaSectors,
                layout.descriptorSetEnd - kSystemAreaSectors);
  add_structure(s, MapStructureKind::kTerminator, "Descriptor set terminator",
                layout.descriptorSetEnd, 1);
  add_path_tables(s, layout.primaryPathLsn, layout.primaryPathTableSize, "");
  if (layout.rootEntry != nullptr) add_directories(s, *layout.rootEntry, "/", false);
  if (layout.supplementaryPresent) {
    add_path_tables(s, layout.secondaryPathLsn, layout.secondaryPathTableSize, "supplementary ");
    if (layout.secondaryRoot != nullptr) add_directories(s, *layout.secondaryRoot, "/", true);
  }
  // The structures were added kind by kind; sorting puts them in disc order.
  std::sort(s.structures.begin(), s.structures.end(),
            [](const MapStructure& a, const MapStructure& b) { return a.firstLsn < b.firstLsn; });
}

void DiscMapRecorder::file_located(const File& file, std::int32_t lsn, std::uint32_t size) {
  // A file told more than once keeps its last location. The key is its address, so the object must
  // stay in place until session_ends has run.
  locations[&file] = {lsn, size};
}

// Builds the tracks first, then the files and extents of the REL table, then the files that table
// lacks, and last the forms. The order matters: files without an entry look up their track in the
// finished list, and the forms need each file's sharing and sources.
void DiscMapRecorder::session_ends(const Session& session, const TocRelTables& tocRel) {
  if (map.sessions.empty()) return;
  MapSession& s = map.sessions.back();
  const auto& entries = tocRel.toc.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TocEntry& e = entries[i];
    // The volume structure entry opens track 1 when the first track follows it.
    if (e.trackNumber == 0 && i + 1 < entries.size() && entries[i + 1].trackNumber == 1) {
      continue;
    }
    MapTrack t;
    t.number = shown_number(e.trackNumber);
    t.trackType = e.trackType;
    t.firstLsn = e.beginLsn;
    t.lastLsn = e.endLsn;
    t.indexes = e.indexes;
    if (i > 0 && entries[i - 1].trackNumber == 0 && e.trackNumber == 1) {
      // Track 1 begins with the volume structures, and its index points are theirs, as the
      // RTI file and the cue sheet give them.
      t.firstLsn = entries[i - 1].beginLsn;
      t.indexes = entries[i - 1].indexes;
    }
    // The distance from the track's start to its first index: a start at 1000 and an index at 1150
    // give 150. Track 1 and CD-DA tracks keep 0.
    if (e.trackType != kTrackCdda && e.trackNumber > 1 && !e.indexes.empty()) {
      t.pregap = e.indexes.front() - e.beginLsn;
    }
    t.pause = e.pause;
    t.postgap = e.trackType == kTrackCdda ? 0 : e.postgap;
    t.controlCode = e.controlCode;
    s.tracks.push_back(std::move(t));
  }
  s.leadOutLsn = tocRel.toc.leadOutLsn;
  s.leadOutCount = session.leadOutEmpty;
  s.leadOutType = session.leadOutType;

  // Built once for the session, then used both to name REL files and to find the files that have
  // no REL entry.
  const PathIndex paths = index_paths(session);
  for (const RelTrack& track : tocRel.rel.tracks) {
    const int number = shown_number(track.trackNumber);
    for (std::size_t i = 0; i < track.items.size(); ++i) {
      const RelItem& item = track.items[i];
      // The volume structure file is shown by its structures.
      if (track.trackNumber == 0 && i == 0) continue;
      if (item.kind == RelItem::kSingleFile) {
        for (const RelIsoFile& f : item.files) s.files.push_back(make_file(*this, paths, f, track, number));
        continue;
      }
      MapExtent extent;
      bool first = true;
      for (const RelGroup& group : item.groups) {
        for (const RelIsoFile& f : group.files) {
          MapFile file = make_file(*this, paths, f, track, number);
          file.sharing = MapSharing::kExtent;
          // The extent is appended after its files, so the present size is the index it will get.
          // The same holds for the file index stored below.
          file.extent = static_cast<int>(s.extents.size());
          // `first` is needed because the default first LSN of 0 would otherwise win over every
          // later start.
          if (first || file.firstLsn < extent.firstLsn) extent.firstLsn = file.firstLsn;
          if (first || file.lastLsn > extent.lastLsn) extent.lastLsn = file.lastLsn;
          extent.unitSize = f.unitSize;
          extent.gapSize = f.gapSize;
          first = false;
          extent.files.push_back(static_cast<int>(s.files.size()));
          s.files.push_back(std::move(file));
        }
      }
      s.extents.push_back(std::move(extent));
    }
  }
  // A file of no sectors (an empty source) has a directory record but no REL entry: it is
  // listed from the tree, at its location when one was told (else LSN 0, where its record
  // points), in the track that holds that LSN.
  std::vector<const File*> listed;
  // Entries without a `File` put null pointers in this list. They do no harm, since
  // index_directory stores no null key to search for.
  for (const RelTrack& track : tocRel.rel.tracks) {
    for (const RelItem& item : track.items) {
      for (const RelIsoFile& f : item.files) listed.push_back(f.file);
      for (const RelGroup& group : item.groups) {
        for (const RelIsoFile& f : group.files) listed.push_back(f.file);
      }
    }
  }
  // std::less gives a total order over unrelated pointers, which a plain < does not promise. The
  // binary search must use the same order.
  std::sort(listed.begin(), listed.end(), std::less<const File*>());
  std::vector<const File*> unlisted;
  for (const auto& entry : paths) {
    if (!std::binary_search(listed.begin(), listed.end(), entry.first, std::less<const File*>())) {
      unlisted.push_back(entry.first);
    }
  }
  // The path index has no fixed order, so sorting by `ordinal` keeps the listing independent of
  // hashing.
  std::sort(unlisted.begin(), unlisted.end(),
            [](const File* a, const File* b) { return a->ordinal < b->ordinal; });
  for (const File* file : unlisted) {
    MapFile f;
    f.path = paths.at(file);
    f.fileNo = file->fileNo;
    auto loc = locations.find(file);
    f.firstLsn = loc != locations.end() ? loc->second.first : 0;
    // One less than the first LSN, so that sectors() gives 0.
    f.lastLsn = f.firstLsn - 1;
    f.bytes = loc != locations.end() ? loc->second.second : 0;
    for (const MapTrack& t : s.tracks) {
      // The + 1 admits an empty file placed just past the track's last sector: at LSN 1000 it
      // belongs to a track ending at 999. The first match wins, so on a boundary the earlier track
      // is taken. Without a match the track number stays 0.
      if (t.firstLsn <= f.firstLsn && f.firstLsn <= t.lastLsn + 1) {
        f.trackNumber = t.number;
        f.trackMode = t.trackType;
        break;
      }
    }
    s.files.push_back(std::move(f));
  }
  for (MapFile& f : s.files) {
    // Files without sectors are passed over, as no run can hold any of theirs.
    if (f.trackMode == kTrackMode2 && f.sectors() > 0) forms_from_runs(f, s.runs);
  }
  locations.clear();
}

Status DiscMapRecorder::disc_ends(Console& con, const std::string& imageName,
                                  const std::string& rtiName) {
  map.imageName = imageName;
  // The RTI name serves for the page's file name alone; `map.imageName` stays empty to show that
  // no image was built.
  return write_map_page(con, map_page_name(imageName.empty() ? rtiName : imageName), map);
}

// Both slash kinds separate components, and a dot before the last one is not an extension:
// "out/disc.img" gives "out/disc.html", while "a.b/disc" has its dot at 1 but its last component
// at 4 and gives "a.b/disc.html".
std::string map_page_name(const std::string& name) {
  std::size_t base = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '/' || name[i] == '\\') base = i + 1;
  }
  const std::size_t dot = name.rfind('.');
  return name.substr(0, dot != std::string::npos && dot >= base ? dot : name.size()) + ".html";
}

}  // namespace kwb
