/*
 * Compares what an ISO 9660 volume says about itself with the sectors of its session, and appends
 * each disagreement to a list of problems. check_volume passes on what the reader found, then
 * tests the path tables and extents of each primary or supplementary descriptor, and counts
 * entries and tests XA attributes for the primary one alone. check_rti_sources comes from the
 * builder's side: it walks the runs of the RTI file and compares their sectors with the source
 * files. Both send their problems through Ctx, which adds the session number. FileMap stands
 * apart: it sorts the extents once and then answers lookups by LSN.
 */
#include "check/volume_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "image/mapped_file.h"
#include "sectors/xa_submode.h"

namespace kwbdisc {
namespace {

// Both ends are inclusive, so callers that hold a half-open span pass end - 1.
std::string range(std::int32_t first, std::int32_t last) {
  return "LSN " + std::to_string(first) + " to " + std::to_string(last);
}

// Holds references only, so it must not outlive the caller's image, session and problem list. Each
// entry point builds one on its stack.
struct Ctx {
  const DiscImage& image;
  const Session& session;
  std::vector<CheckProblem>& problems;
  void add(std::int32_t lsn, const std::string& file, const std::string& text) {
    problems.push_back(CheckProblem{session.number, lsn, file, text});
  }
};

// The path of path table entry `i` (from 0) through its parents, or "" when the chain is
// broken.
std::string table_path(const std::vector<PathTableEntry>& t, std::size_t i) {
  std::vector<std::string> parts;
  std::size_t k = i;
  // Allows 255 names below the root; a longer chain counts as broken.
  for (int guard = 0; guard < 256; ++guard) {
    if (k == 0) {
      std::string path;
      // The names were gathered from the leaf upwards, so they are joined in reverse: "B", "A"
      // gives "/A/B".
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) path += "/" + *it;
      // The root has to come out as "/", because "" tells the caller that the chain is broken.
      return path.empty() ? "/" : path;
    }
    parts.push_back(t[k].identifier);
    const int parent = t[k].parent;
    // Parents are numbered from 1, so the entry at index 3 may name parents 1 to 3. The next
    // index, parent - 1, is then below k, so the walk moves strictly towards entry 0 and cannot
    // circle.
    if (parent < 1 || static_cast<std::size_t>(parent) > k) return "";
    k = static_cast<std::size_t>(parent) - 1;
  }
  return "";
}

// Turns the hierarchy and each table into maps from path to extent and compares them in both
// directions, which tells missing, moved and extra directories apart. This relies on the entries'
// paths being spelt the way table_path spells them.
void check_path_tables(Ctx& c, const VolumeDescriptor& d) {
  const char* which[2] = {"L", "M"};
  const std::vector<PathTableEntry>* tables[2] = {&d.lTable, &d.mTable};
  std::map<std::string, std::int32_t> dirs;
  for (const IsoEntry& e : d.entries) {
    // An entry without a parent is taken as a directory whatever its flags say, so the root is
    // compared too.
    if (e.record.directory() || e.parent < 0) dirs[e.path] = e.record.extent;
  }
  for (int w = 0; w < 2; ++w) {
    const std::vector<PathTableEntry>& t = *tables[w];
    const std::int32_t at = w == 0 ? d.lPathTable : d.mPathTable;
    // Location 0 means that no table is recorded. That is a problem for the L table only; an
    // absent M table is passed over.
    if (at == 0) {
      if (w == 0) c.add(d.lsn, "", "the descriptor records no L path table");
      continue;
    }
    if (t.empty()) continue;  // unreadable: reported by the reader
    std::map<std::string, std::int32_t> listed;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const std::string path = table_path(t, i);
      if (path.empty()) {
        c.add(at, "", std::string(which[w]) + " path table entry " + std::to_string(i + 1) +
                          " names parent " + std::to_string(t[i].parent) + ", not an entry before it");
        continue;
      }
      // A path listed twice keeps the extent of its later entry.
      listed[path] = t[i].extent;
    }
    for (const auto& [path, extent] : dirs) {
      auto it = listed.find(path);
      if (it == listed.end()) {
        c.add(at, path, std::string("directory is missing from the ") + which[w] + " path table");
      } else if (it->second != extent) {
        c.add(at, path, std::string(which[w]) + " path table gives LSN " + std::to_string(it->second) +
                            ", the directory record LSN " + std::to_string(extent));
      }
    }
    for (const auto& [path, extent] : listed) {
      if (dirs.count(path) == 0) {
        c.add(at, path, std::string(which[w]) + " path table lists a directory the hierarchy does not hold");
      }
    }
  }
  if (!d.lTable.empty() && !d.mTable.empty()) {
    // The sizes are compared first, so the loop cannot index past the shorter table. The order of
    // entries matters as well, since parent numbers refer to positions.
    bool same = d.lTable.size() == d.mTable.size();
    for (std::size_t i = 0; same && i < d.lTable.size(); ++i) {
      same = d.lTable[i].extent == d.mTable[i].extent && d.lTable[i].parent == d.mTable[i].parent &&
             d.lTable[i].identifier == d.mTable[i].identifier;
    }
    if (!same) c.add(d.mPathTable, "", "the M path table differs from the L path table");
  }
}

// One claim on a stretch of sectors. Files, directories and the volume structures share this form
// so that one sorted list shows every overlap.
struct Span {
  std::int32_t first, end;  // sectors [first, end)
  const IsoEntry* entry;    // nullptr for the volume structures
  std::string name;
};

// True when two interleaved extents have a sector in common.
bool interleaves_collide(const DirectoryRecord& a, const DirectoryRecord& b) {
  // Only sectors inside both spans can collide; when the spans do not meet, from is not below to
  // and the loop does not run. Each record is asked in offsets from its own extent: with a at 100
  // and b at 101, sector 103 is offset 3 of a and offset 2 of b.
  const std::int32_t from = std::max(a.extent, b.extent);
  const std::int32_t to = std::min(a.extent + extent_sectors(a), b.extent + extent_sectors(b));
  for (std::int32_t s = from; s < to; ++s) {
    if (extent_has_sector(a, s - a.extent) && extent_has_sector(b, s - b.extent)) return true;
  }
  return false;
}

void check_extents(Ctx& c, const VolumeDescriptor& d, const IsoVolume& volume) {
  // The spans point into d.entries, which must stay unchanged while they are in use.
  std::vector<Span> spans;
  // The volume structures: the system area is free for any use, the descriptors are not.
  if (volume.terminatorLsn >= 16) spans.push_back(Span{16, volume.terminatorLsn + 1, nullptr, "volume descriptors"});
  for (const IsoEntry& e : d.entries) {
    const DirectoryRecord& r = e.record;
    if (r.size == 0) continue;  // an empty file takes no sector, whatever its extent says
    const std::int32_t n = extent_sectors(r);
    if (r.extent < 0 || r.extent < 0 || static_cast<std::int64_t>(r.extent) + n > c.session.endLsn) {
      // Filed at the LSN of the directory record, where the wrong number stands, and not at the
      // extent. The entry gets no span, so it takes no part in the overlap test.
      c.add(r.recordLsn, e.path,
            "extent " + range(r.extent, r.extent + n - 1) + " lies outside the session (" +
                range(0, c.session.endLsn - 1) + ")");
      continue;
    }
    spans.push_back(Span{r.extent, r.extent + n, &e, e.path});
  }
  // With the spans ordered by first sector, the inner loop below can stop at the first span that
  // starts at or past the end of spans[i].
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.first != b.first ? a.first < b.first : a.end < b.end;
  });
  int reported = 0;
  // The limit is tested once for each outer span, so the number of overlaps reported may end above
  // 1000.
  for (std::size_t i = 0; i < spans.size() && reported < 1000; ++i) {
    for (std::size_t j = i + 1; j < spans.size() && spans[j].first < spans[i].end; ++j) {
      const Span& a = spans[i];
      const Span& b = spans[j];
      // Only two entries can have a good reason to share sectors. A span that meets the volume
      // descriptors goes straight to the report.
      if (a.entry != nullptr && b.entry != nullptr) {
        const DirectoryRecord& ra = a.entry->record;
        const DirectoryRecord& rb = b.entry->record;
        // One file under two names (a hard link) and the extents of file interleave.
        if (ra.extent == rb.extent && ra.size == rb.size && !ra.directory() && !rb.directory()) continue;
        // One interleaved side is enough to ask sector by sector, because a short plain file may
        // lie wholly in the other's gaps.
        if ((ra.interleaved() || rb.interleaved()) && !interleaves_collide(ra, rb)) continue;
      }
      // The span that sorts later is the one reported. With A at 21 to 22 and B at 22, the problem
      // stands at LSN 22 under B's name and mentions A.
      c.add(b.first, b.name, "extent " + range(b.first, b.end - 1) + " overlaps " +
                                 (a.entry != nullptr ? a.name : "the " + a.name) + " (" +
                                 range(a.first, a.end - 1) + ")");
      ++reported;
    }
  }
}

// The XA attributes of a file against the records of its extent: CD-DA, Mode 2 and its form,
// and the subheader's file number.
void check_xa(Ctx& c, const IsoEntry& e, VolumeCounts& counts) {
  const DirectoryRecord& r = e.record;
  if (!r.xa.present) return;
  ++counts.xaFiles;
  const std::uint16_t a = r.xa.attributes;
  if (((a & kXaDirectory) != 0) != r.directory()) {
    c.add(r.recordLsn, e.path, "XA attributes say directory where the record says not, or the reverse");
  }
  // For a directory only the directory bit is compared, not its sectors; an empty file has no
  // sectors to look at.
  if (r.directory() || r.size == 0) return;
  const std::int32_t n = extent_sectors(r);
  // check_extents has already reported such an extent. The sum is made in 64 bits because both
  // numbers come from the disc and may pass the 32-bit range.
  if (r.extent < 0 || static_cast<std::int64_t>(r.extent) + n > c.session.endLsn) return;
  // Gathers all bad sectors of one sort into a single problem. A first of -1 means that nothing
  // was found, and report() then stays silent.
  struct Finding {
    std::int32_t first = -1;
    std::uint64_t count = 0;
  };
  Finding kind, form, number;
  for (std::int32_t i = 0; i < n; ++i) {
    if (!extent_has_sector(r, i)) continue;
    const std::int32_t lsn = r.extent + i;
    RecordKind k = RecordKind::kData;
    const std::uint8_t* rec = record_at(c.image, c.session, lsn, &k);
    if (rec == nullptr) continue;
    auto note = [&](Finding& f) {
      if (f.first < 0) f.first = lsn;
      ++f.count;
    };
    // CD-DA is judged by the kind of record alone, since audio sectors have no header or subheader
    // to read.
    if ((a & kXaCdda) != 0) {
      if (k != RecordKind::kAudio) note(kind);
      continue;
    }
    if (k == RecordKind::kBlock) continue;  // an ISO image keeps no headers
    if (k == RecordKind::kAudio) {
      note(kind);
      continue;
    }
    // A raw sector has 12 sync bytes and a 3-byte address before the mode at byte 15. In Mode 2
    // the subheader follows: file number at 16, channel at 17, submode at 18.
    if (rec[15] != 2) {
      // Mode 1 sectors carry Form 1 data; anything else cannot be what the attributes say.
      if ((a & kXaForm2) != 0 || rec[15] != 1) note(kind);
      continue;
    }
    const bool isForm2 = (rec[18] & kwb::kSubmodeForm2) != 0;
    // Only a file with exactly one of the two form bits is tested; with both or neither, sectors
    // of either form pass.
    if (((a & kXaForm2) != 0 && (a & kXaForm1) == 0 && !isForm2) ||
        ((a & kXaForm1) != 0 && (a & kXaForm2) == 0 && isForm2)) {
      note(form);
    }
    // Empty sectors (no data, audio or video bit), as a multiplexer pads with, may carry
    // file number 0.
    const bool empty = (rec[18] & (kwb::kSubmodeData | kwb::kSubmodeAudio | kwb::kSubmodeVideo)) == 0;
    if (rec[16] != r.xa.fileNumber && !(empty && rec[16] == 0)) note(number);
  }
  auto report = [&](const Finding& f, const std::string& what) {
    if (f.first < 0) return;
    c.add(f.first, e.path, what + " (" + std::to_string(f.count) + " sector" +
                               (f.count == 1 ? "" : "s") + " from this LSN)");
  };
  report(kind, (a & kXaCdda) != 0 ? "XA attributes say CD-DA, the sectors are data"
                                  : "XA attributes say Mode 2 data, the sectors are not");
  // A form finding arises only when exactly one form bit is set, so testing Form 2 alone picks the
  // right message.
  report(form, (a & kXaForm2) != 0 ? "XA attributes say Form 2, the sectors are Form 1"
                                   : "XA attributes say Form 1, the sectors are Form 2");
  report(number, "subheader file number is not the XA attributes' file number " +
                     std::to_string(r.xa.fileNumber));
}

// Finds the host file for an MS-DOS name, first as written and then in lower case: DATA\A.TXT is
// tried as DATA/A.TXT and data/a.txt. An empty result means that neither exists.
std::string source_path(const std::string& dir, std::string name) {
  for (char& ch : name) {
    if (ch == '\\') ch = '/';
  }
  const std::string base = dir.empty() ? std::string() : dir + "/";
  // An absolute name is not looked for below dir, nor tested here; whether it can be read shows
  // when the caller opens it.
  if (!name.empty() && name[0] == '/') return name;
  if (regular_file_exists(base + name)) return base + name;
  std::string low = name;
  for (char& ch : low) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  if (regular_file_exists(base + low)) return base + low;
  return "";
}

}  // namespace

// The descriptor count is overwritten while the other counts are added to, so a caller that wants
// the figures of one volume passes a fresh VolumeCounts.
void check_volume(const DiscImage& image, const Session& session, const IsoVolume& volume,
                  VolumeCounts& counts, std::vector<CheckProblem>& problems) {
  Ctx c{image, session, problems};
  for (const IsoProblem& p : volume.problems) c.add(p.lsn, p.file, p.text);
  counts.descriptors = static_cast<int>(volume.descriptors.size());
  if (volume.primary() == nullptr) c.add(16, "", "no primary volume descriptor");
  for (const VolumeDescriptor& d : volume.descriptors) {
    if (d.type != 1 && d.type != 2) continue;
    check_path_tables(c, d);
    check_extents(c, d, volume);
    // Told apart by address, so that a supplementary hierarchy naming the same files again does
    // not count them twice.
    if (&d != volume.primary()) continue;
    for (const IsoEntry& e : d.entries) {
      if (e.record.directory()) {
        ++counts.directories;
      } else {
        ++counts.files;
      }
      if (e.record.interleaved() || (e.record.xa.attributes & kXaInterleaved) != 0) ++counts.interleavedFiles;
      // The root has no parent and is left out here, though it was counted above.
      if (e.parent >= 0) check_xa(c, e, counts);
    }
  }
}

std::uint64_t check_rti_sources(const DiscImage& image, const RtiDisc& rti,
                                const IsoVolume& volume, const std::string& sourceDir,
                                std::vector<CheckProblem>& problems) {
  if (image.sessions.empty()) return 0;
  const Session& session = image.sessions.back();
  Ctx c{image, session, problems};
  std::uint64_t compared = 0;
  const VolumeDescriptor* primary = volume.primary();
  for (std::size_t fi = 0; fi < rti.files.size(); ++fi) {
    const RtiIsoFile& f = rti.files[fi];
    // The code below reads runs[0] without asking again.
    if (f.runs.empty()) continue;
    // Track 1's first entry is the volume structures, named after the structure file.
    if (fi == 0 && f.track == 1 && f.localNumber == 1 && f.runs.size() == 1 &&
        f.runs[0].dosFile == f.isoFile && f.runs[0].firstLsn == 0) {
      continue;
    }
    const std::string name = f.isoFile;
    // The file's directory record: the entry of that identifier whose extent holds the
    // first run.
    const IsoEntry* entry = nullptr;
    // Files of this name are not looked up, so their size is not tested, but their runs are still
    // compared.
    if (primary != nullptr && name != "ISODUMMY;0") {
      for (const IsoEntry& e : primary->entries) {
        // One identifier may occur in several directories. The entry whose extent holds the first
        // run ends the search; failing that, the first of that name is kept, so that the report
        // still has a path.
        if (e.record.identifier != name || e.parent < 0) continue;
        const std::int32_t first = e.record.extent;
        // An empty file counts as one sector here, or its own extent could not match.
        if (f.runs[0].firstLsn >= first && f.runs[0].firstLsn < first + std::max(extent_sectors(e.record), 1)) {
          entry = &e;
          break;
        }
        if (entry == nullptr) entry = &e;
      }
    }
    const std::string shown = entry != nullptr ? entry->path : name;
    std::uint64_t total = 0;
    for (const RtiRun& r : f.runs) total += r.length;
    if (entry != nullptr && !entry->record.directory()) {
      // Form 1 data count their bytes; Form 2 and CD-DA sources fill more than 2048 bytes a
      // sector, whose files count 2048 a sector: compare sectors then.
      RecordKind k = RecordKind::kData;
      const std::uint8_t* rec = record_at(image, session, f.runs[0].firstLsn, &k);
      const bool wide = rec != nullptr && (k == RecordKind::kAudio ||
                                           (k == RecordKind::kData && rec[15] == 2 &&
                                            (rec[18] & kwb::kSubmodeForm2) != 0));
      // The sectors the sources fill (channels interleave with others inside a run's span).
      const std::uint64_t payload = rec == nullptr || !wide ? 2048 : k == RecordKind::kAudio ? 2352 : 2324;
      std::uint64_t sectors = 0;
      // Rounded up for each run, since each run starts in a sector of its own: runs of 2324 and
      // 100 bytes at 2324 a sector take 1 + 1 sectors.
      for (const RtiRun& r : f.runs) sectors += (r.length + payload - 1) / payload;
      // Ten full Form 2 sectors hold 23240 source bytes, while the record gives 20480. Comparing
      // bytes would report a sound file, so such files are compared as ten blocks against ten
      // sectors.
      const bool shorter = wide ? static_cast<std::uint64_t>(data_blocks(entry->record)) < sectors
                                : entry->record.size < total;
      if (shorter) {
        c.add(entry->record.recordLsn, shown,
              "the directory record gives " + std::to_string(entry->record.size) +
                  " bytes, shorter than its sources (" + std::to_string(total) + " bytes in " +
                  std::to_string(sectors) + " sectors)");
      }
    }
    // The interleave pattern is counted from the start of the file, also for its later runs.
    std::int32_t fileFirst = f.runs[0].firstLsn;
    for (const RtiRun& r : f.runs) {
      if (r.dosFile == "NOTFILE" || r.length == 0) continue;
      const std::string path = source_path(sourceDir, r.dosFile);
      if (path.empty()) {
        c.add(r.firstLsn, shown, "source " + r.dosFile + " is not there");
        continue;
      }
      MappedFile src;
      std::string error;
      if (src.open(path, error) != 0) {
        c.add(r.firstLsn, shown, "source " + r.dosFile + " cannot be read: " + error);
        continue;
      }
      // Tested before the compare, which reads the source up to offset + length.
      if (r.offset + r.length > src.size()) {
        c.add(r.firstLsn, shown, "source " + r.dosFile + " is shorter than the " +
                                     std::to_string(r.offset + r.length) + " bytes the RTI file takes");
        continue;
      }
      // Runs whose source is missing, unreadable or too short have left the loop by now and are
      // not counted.
      ++compared;
      const std::uint8_t* bytes = src.data() + r.offset;
      std::uint64_t done = 0;
      // Where channels or files share the span of a run, its sectors are picked by their
      // subheaders. Without a subheader value, the unit and gap sizes pick them by position.
      const bool bySubheader = r.hasSmci && (r.channelInterleaved || f.interleaved);
      // The top byte of smci is the file number and the next the channel: 0x01020000 means file 1,
      // channel 2.
      const std::uint8_t wantFile = static_cast<std::uint8_t>(r.smci >> 24);
      const std::uint8_t wantChannel = static_cast<std::uint8_t>(r.smci >> 16);
      std::int32_t firstBad = -1;
      std::uint64_t bad = 0;
      for (std::int32_t lsn = r.firstLsn; lsn <= r.lastLsn && done < r.length; ++lsn) {
        RecordKind k = RecordKind::kData;
        const std::uint8_t* rec = record_at(image, session, lsn, &k);
        if (rec == nullptr) {
          c.add(lsn, shown, "the sector of source " + r.dosFile + " is not in the image");
          // Stopping here leaves done short of the length, so the shortfall is reported below as
          // well unless some sector differed.
          break;
        }
        if (bySubheader && k == RecordKind::kData) {
          // Another channel's sector is passed over without moving done, which keeps the source
          // bytes in step with the run's own sectors.
          if (rec[15] != 2 || rec[16] != wantFile || rec[17] != wantChannel) continue;
        } else if (!r.hasSmci && f.interleaved && f.unitSize > 0) {
          const std::int32_t i = lsn - fileFirst;
          // With a unit of 1 and a gap of 7, offsets 0, 8 and 16 belong to the file and 1 to 7 do
          // not.
          if (i % (f.unitSize + f.gapSize) >= f.unitSize) continue;
        }
        const std::uint8_t* data = nullptr;
        std::uint32_t size = user_data(rec, k, &data);
        // ADPCM audio fills 2304 bytes of a Form 2 sector.
        if (k == RecordKind::kData && rec[15] == 2 && size == 2324 && (rec[18] & 0x04) != 0) size = 2304;
        // The last sector may be only partly filled: of a 3000-byte run, 2048 bytes and then 952
        // are compared, and the padding behind them is not looked at.
        const std::uint64_t n = std::min<std::uint64_t>(size, r.length - done);
        // A sector without user data counts as different and leaves done where it was.
        if (size == 0 || std::memcmp(data, bytes + done, n) != 0) {
          if (firstBad < 0) firstBad = lsn;
          ++bad;
        }
        done += n;
      }
      if (bad > 0) {
        c.add(firstBad, shown, std::to_string(bad) + " sector" + (bad == 1 ? "" : "s") +
                                   " from this LSN differ from source " + r.dosFile);
      } else if (done < r.length) {
        c.add(r.lastLsn, shown, "the sectors of source " + r.dosFile + " hold " + std::to_string(done) +
                                    " of its " + std::to_string(r.length) + " bytes");
      }
    }
    (void)fileFirst;
  }
  return compared;
}

// The spans keep pointers to the volume's entries, so the volume must outlive the map.
FileMap::FileMap(const IsoVolume& volume) {
  const VolumeDescriptor* d = volume.primary();
  structuresEnd_ = volume.terminatorLsn >= 0 ? volume.terminatorLsn + 1 : 0;
  if (d == nullptr) return;
  for (const IsoEntry& e : d->entries) {
    if (e.record.size == 0 || e.record.extent < 0) continue;
    spans_.push_back(Span{e.record.extent, e.record.extent + extent_sectors(e.record), &e});
  }
  std::sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
}

// Without a terminator structuresEnd_ is 0, so no LSN passes for a volume descriptor.
std::string FileMap::at(std::int32_t lsn) const {
  if (lsn >= 16 && lsn < structuresEnd_) return "(volume descriptors)";
  // Finds the first span that starts after lsn; only the spans before it can hold the sector.
  auto it = std::upper_bound(spans_.begin(), spans_.end(), lsn,
                             [](std::int32_t v, const Span& s) { return v < s.first; });
  // Walk back over the spans that start at or before lsn: the nearest that holds it.
  int guard = 0;
  // Extents may overlap or interleave, so the nearest span need not be the right one. The search
  // gives up after 64 spans, and a holder further back is answered with "".
  while (it != spans_.begin() && guard++ < 64) {
    --it;
    if (lsn < it->end && extent_has_sector(it->entry->record, lsn - it->first)) return it->entry->path;
  }
  return "";
}

}  // namespace kwbdisc
