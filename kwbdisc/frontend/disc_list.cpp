/*
 * Prints what a disc image holds and copies its contents out to host files. print_list and
 * extract_image both walk the sessions by index and pair session k with volumes[k]; a session
 * without a primary descriptor there has no files to show or write. Both reach sectors through
 * record_at and test the record kind before header bytes are read, since bytes 15 to 19 are mode
 * and subheader in kData records alone. Extraction writes through OutFile, whose finish() must be
 * called for a write error to be noticed; such an error turns the result to 1 while the rest goes
 * on.
 */
#include "frontend/disc_list.h"

#include "sectors/xa_submode.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

namespace kwbdisc {
namespace {

// Quotes a string for JSON. The loop variable is unsigned so that bytes from 0x80 up pass through
// unchanged; as signed values they would be negative and fall into the control character branch.
std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

const char* mode_text(int mode) {
  switch (mode) {
    case 0: return "Mode 0";
    case 1: return "Mode 1";
    case 2: return "Mode 2";
    case kModeAudio: return "CD-DA";
    default: return "unknown";
  }
}

// Bit 4 picks the first word and the other three bits append to it, so 6 gives "data copy" and 0
// gives plain "audio". A negative value stands for a control that is not known.
std::string control_text(int control) {
  if (control < 0) return "-";
  std::string t = (control & 4) != 0 ? "data" : "audio";
  if ((control & 2) != 0) t += " copy";
  if ((control & 1) != 0) t += " pre-emphasis";
  if ((control & 8) != 0) t += " 4ch";
  return t;
}

// The raw attribute word follows the flag names, so bits without a name here still show. With none
// of the five flags set the text starts with "none".
std::string xa_text(const XaAttributes& xa) {
  if (!xa.present) return "-";
  std::string t;
  auto add = [&](const char* w) { t += t.empty() ? w : std::string(" ") + w; };
  if ((xa.attributes & kXaForm1) != 0) add("form1");
  if ((xa.attributes & kXaForm2) != 0) add("form2");
  if ((xa.attributes & kXaInterleaved) != 0) add("interleaved");
  if ((xa.attributes & kXaCdda) != 0) add("cdda");
  if ((xa.attributes & kXaDirectory) != 0) add("directory");
  char buf[64];
  std::snprintf(buf, sizeof buf, " (0x%04x) file %u", xa.attributes, xa.fileNumber);
  return (t.empty() ? std::string("none") : t) + buf;
}

// The name under which an ISO identifier is written: without ";version" and without the
// dot of a name that has no extension.
std::string host_name(const std::string& identifier) {
  // The version goes first, because the dot is last only after that: "README.;1" becomes "README."
  // and then "README". An identifier such as ";1" comes out empty and is refused by safe_name.
  std::string n = identifier;
  const std::size_t semi = n.find(';');
  if (semi != std::string::npos) n = n.substr(0, semi);
  if (!n.empty() && n.back() == '.') n.pop_back();
  return n;
}

// Names come from the disc and are joined to a host path, so each must stay one component below
// its parent. A NUL is refused because c_str() would end the path there.
bool safe_name(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos &&
         n.find('\0') == std::string::npos;
}

// Owns one stdio stream, opened for writing with any old content dropped. `f` is null when the
// open failed, and callers test it before writing. The destructor covers early exits; copying is
// deleted because two owners would close the same stream twice.
struct OutFile {
  std::FILE* f = nullptr;
  explicit OutFile(const std::string& path) : f(std::fopen(path.c_str(), "wb")) {}
  ~OutFile() {
    if (f != nullptr) std::fclose(f);
  }
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  // Closes the file; false when a write or the close failed.
  bool finish() {
    // A stream that was not opened counts as a failure. extract_image relies on this for the .raw
    // and channel files, whose failed open is passed over while sectors are copied.
    if (f == nullptr) return false;
    // The error flag has to be read before fclose ends the stream. The close is checked as well,
    // since it flushes buffered bytes and can fail after each fwrite seemed to succeed.
    const bool ok = std::ferror(f) == 0;
    const bool closed = std::fclose(f) == 0;
    f = nullptr;
    return ok && closed;
  }
};

// Stores the low byte first whatever the host's byte order: 176400 (0x0002B110) is written as 10
// B1 02 00.
void put_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// `names` is indexed by bit number and read from bit 7 down, so 0x89 (bits 7, 3 and 0) gives "eof
// data eor".
std::string submode_text(std::uint8_t s) {
  static const char* names[8] = {"eor", "video", "audio", "data", "trigger", "form2", "realtime", "eof"};
  std::string t;
  for (int b = 7; b >= 0; --b) {
    if ((s >> b) & 1) t += t.empty() ? names[b] : std::string(" ") + names[b];
  }
  return t.empty() ? "-" : t;
}

// Builds the runs in one pass: a sector either extends the last run or starts a new one. Four
// sectors with submodes 0x08, 0x08, 0x08, 0x89 and otherwise equal subheaders give two runs, of
// three sectors and one.
std::vector<SectorRun> sector_runs(const DiscImage& image, const Session& session,
                                   const DirectoryRecord& record) {
  std::vector<SectorRun> runs;
  const std::int32_t n = record.size == 0 ? 0 : extent_sectors(record);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t lsn = record.extent + i;
    RecordKind kind = RecordKind::kData;
    const std::uint8_t* r = record_at(image, session, lsn, &kind);
    // The first sector that is not in the image ends the list; the runs found so far are still
    // returned.
    if (r == nullptr) break;
    SectorRun s;
    s.first = s.last = lsn;
    // Audio and bare blocks carry no sector header, so byte 15 there would be sound or file data.
    // It is read as the mode for kData records alone.
    s.mode = kind == RecordKind::kAudio ? kModeAudio : kind == RecordKind::kBlock ? 1 : r[15];
    if (kind == RecordKind::kData && r[15] == 2) {
      s.subheader = true;
      s.fileNumber = r[16];
      s.channel = r[17];
      s.submode = r[18];
      s.coding = r[19];
    }
    if (!runs.empty()) {
      SectorRun& b = runs.back();
      // Sectors without a subheader keep the zero defaults in these fields, so they compare equal
      // and join whenever their mode agrees.
      if (b.last + 1 == lsn && b.mode == s.mode && b.subheader == s.subheader &&
          b.fileNumber == s.fileNumber && b.channel == s.channel && b.submode == s.submode &&
          b.coding == s.coding) {
        b.last = lsn;
        continue;
      }
    }
    runs.push_back(s);
  }
  return runs;
}

// Both output forms share the session loop. The JSON branch ends in `continue` on each path, so
// what follows it is text output. The JSON is written piece by piece, and each path has to close
// the brackets it opened.
int print_list(std::FILE* out, const DiscImage& image, const std::vector<IsoVolume>& volumes,
               bool json) {
  if (json) {
    std::fprintf(out, "{\"image\":%s,\"format\":%s,\"sessions\":[", json_string(image.path).c_str(),
                 json_string(format_name(image.format)).c_str());
  } else {
    std::fprintf(out, "image: %s (%s, %zu session%s)\n", image.path.c_str(), format_name(image.format),
                 image.sessions.size(), image.sessions.size() == 1 ? "" : "s");
    for (const std::string& note : image.notes) std::fprintf(out, "note: %s\n", note.c_str());
  }
  for (std::size_t k = 0; k < image.sessions.size(); ++k) {
    const Session& s = image.sessions[k];
    const IsoVolume* v = k < volumes.size() ? &volumes[k] : nullptr;
    const VolumeDescriptor* pd = v != nullptr ? v->primary() : nullptr;
    if (json) {
      // The comma is printed before an item unless it is the first, here and in the inner arrays,
      // because JSON allows no comma after the last item. endLsn is one past the session's last
      // record, while a track's lastLsn is its last record.
      std::fprintf(out, "%s{\"number\":%d,\"firstLsn\":%d,\"endLsn\":%d,\"trackSource\":%s,\"tracks\":[",
                   k == 0 ? "" : ",", s.number, s.firstLsn, s.endLsn, json_string(s.trackSource).c_str());
      for (std::size_t t = 0; t < s.tracks.size(); ++t) {
        const Track& tr = s.tracks[t];
        std::fprintf(out, "%s{\"number\":%d,\"mode\":%s,\"control\":%d,\"firstLsn\":%d,\"lastLsn\":%d,\"indexes\":[",
                     t == 0 ? "" : ",", tr.number, json_string(mode_text(tr.mode)).c_str(), tr.control,
                     tr.firstLsn, tr.lastLsn);
        for (std::size_t i = 0; i < tr.indexes.size(); ++i) {
          std::fprintf(out, "%s{\"number\":%d,\"lsn\":%d}", i == 0 ? "" : ",", tr.indexes[i].number,
                       tr.indexes[i].lsn);
        }
        std::fprintf(out, "]}");
      }
      std::fprintf(out, "],\"volume\":");
      if (pd == nullptr) {
        // The brace closes the session object; the outer array stays open for the next session.
        std::fprintf(out, "null}");
        continue;
      }
      std::fprintf(out, "{\"volumeId\":%s,\"systemId\":%s,\"volumeSpaceSize\":%u,\"files\":[",
                   json_string(pd->volumeId).c_str(), json_string(pd->systemId).c_str(), pd->volumeSpaceSize);
      bool first = true;
      for (const IsoEntry& e : pd->entries) {
        const DirectoryRecord& r = e.record;
        std::fprintf(out, "%s{\"path\":%s,\"directory\":%s,\"firstLsn\":%d,\"sectors\":%d,\"size\":%u,"
                          "\"unitSize\":%u,\"gapSize\":%u",
                     first ? "" : ",", json_string(e.path).c_str(), r.directory() ? "true" : "false",
                     r.extent, r.size == 0 ? 0 : extent_sectors(r), r.size, r.unitSize, r.gapSize);
        first = false;
        if (r.xa.present) {
          std::fprintf(out, ",\"xa\":{\"attributes\":%u,\"fileNumber\":%u,\"group\":%u,\"user\":%u}",
                       r.xa.attributes, r.xa.fileNumber, r.xa.group, r.xa.user);
        }
        std::fprintf(out, ",\"runs\":[");
        // A directory keeps an empty "runs" array, so the key is present for each entry, whereas
        // "xa" is left out when there are no attributes.
        if (!r.directory()) {
          const std::vector<SectorRun> runs = sector_runs(image, s, r);
          for (std::size_t i = 0; i < runs.size(); ++i) {
            const SectorRun& u = runs[i];
            std::fprintf(out, "%s{\"firstLsn\":%d,\"lastLsn\":%d,\"mode\":%s", i == 0 ? "" : ",", u.first,
                         u.last, json_string(mode_text(u.mode)).c_str());
            if (u.subheader) {
              std::fprintf(out, ",\"fileNumber\":%u,\"channel\":%u,\"submode\":%u,\"coding\":%u", u.fileNumber,
                           u.channel, u.submode, u.coding);
            }
            std::fprintf(out, "}");
          }
        }
        std::fprintf(out, "]}");
      }
      // Closes the files array, the volume and the session, in that order.
      std::fprintf(out, "]}}");
      continue;
    }
    // endLsn is exclusive: firstLsn 0 and endLsn 150 print as "LSN 0 to 149 (150 records)".
    std::fprintf(out, "session %d: LSN %d to %d (%d records), tracks from the %s\n", s.number, s.firstLsn,
                 s.endLsn - 1, s.endLsn - s.firstLsn, s.trackSource.c_str());
    for (const Track& tr : s.tracks) {
      std::fprintf(out, "  track %2d  %-7s control %s  LSN %d to %d", tr.number, mode_text(tr.mode),
                   control_text(tr.control).c_str(), tr.firstLsn, tr.lastLsn);
      for (const TrackIndex& ix : tr.indexes) std::fprintf(out, "  index %d at %d", ix.number, ix.lsn);
      std::fprintf(out, "\n");
    }
    if (pd == nullptr) {
      std::fprintf(out, "  no ISO 9660 volume\n");
      continue;
    }
    std::fprintf(out, "  volume \"%s\", system \"%s\", %u sectors\n", pd->volumeId.c_str(), pd->systemId.c_str(),
                 pd->volumeSpaceSize);
    for (const IsoEntry& e : pd->entries) {
      const DirectoryRecord& r = e.record;
      const std::int32_t n = r.size == 0 ? 0 : extent_sectors(r);
      std::fprintf(out, "  %s%s  LSN %d", e.path.c_str(), r.directory() && e.parent >= 0 ? "/" : "", r.extent);
      // An empty file has no last sector, and the sum would give one below its start. With extent
      // 200 and three sectors the range reads 200 to 202.
      if (n > 0) std::fprintf(out, " to %d", r.extent + n - 1);
      std::fprintf(out, ", %d sector%s, %u bytes", n, n == 1 ? "" : "s", r.size);
      if (r.interleaved()) std::fprintf(out, ", interleave unit %u gap %u", r.unitSize, r.gapSize);
      std::fprintf(out, ", XA %s\n", xa_text(r.xa).c_str());
      if (r.directory()) continue;
      const std::vector<SectorRun> runs = sector_runs(image, s, r);
      // Interleaved files can change subheader at nearly each sector, which would flood the text,
      // so the rest is given as a count.
      constexpr std::size_t kShown = 64;
      for (std::size_t i = 0; i < runs.size() && i < kShown; ++i) {
        const SectorRun& u = runs[i];
        std::fprintf(out, "    LSN %d to %d  %s", u.first, u.last, mode_text(u.mode));
        if (u.subheader) {
          std::fprintf(out, "  file %u channel %u submode 0x%02x (%s) coding 0x%02x", u.fileNumber, u.channel,
                       u.submode, submode_text(u.submode).c_str(), u.coding);
        }
        std::fprintf(out, "\n");
      }
      if (runs.size() > kShown) std::fprintf(out, "    ... %zu more runs (--json lists them all)\n", runs.size() - kShown);
    }
  }
  if (json) std::fprintf(out, "]}\n");
  return 0;
}

// Works session by session: audio tracks first, then the volume's entries in their stored order.
// Apart from the target directory itself, a failure is reported, sets `status` and skips just the
// item concerned.
int extract_image(const DiscImage& image, const std::vector<IsoVolume>& volumes,
                  const std::string& dir, const ExtractOptions& options, std::FILE* out,
                  std::FILE* err) {
  int status = 0;
  auto make_dir = [&](const std::string& d) {
    // EEXIST counts as success, so extraction into a directory left by an earlier run works and
    // overwrites the files of the same names.
    if (mkdir(d.c_str(), 0777) != 0 && errno != EEXIST) {
      std::fprintf(err, "kwbdisc: cannot make directory %s: %s\n", d.c_str(), std::strerror(errno));
      status = 1;
      return false;
    }
    return true;
  };
  if (!make_dir(dir)) return 1;
  std::uint64_t files = 0, tracks = 0;
  for (std::size_t k = 0; k < image.sessions.size(); ++k) {
    const Session& s = image.sessions[k];
    // A single session goes straight into `dir`; with several, each gets its own subdirectory,
    // since track and file names may repeat between them.
    const std::string root = image.sessions.size() == 1 ? dir : dir + "/session" + std::to_string(s.number);
    if (root != dir && !make_dir(root)) continue;
    // CD-DA tracks as WAV: 44.1 kHz, 16 bits, stereo, from index 1 to the track's end.
    for (const Track& t : s.tracks) {
      if (t.mode != kModeAudio) continue;
      // Falls back to the track's start when no index 1 is recorded.
      std::int32_t from = t.firstLsn;
      for (const TrackIndex& ix : t.indexes) {
        if (ix.number == 1) from = ix.lsn;
      }
      // lastLsn is inclusive, hence the 1. With records of 2352 bytes, sectors 150 to 224 are 75
      // records or 176400 bytes, one second of sound.
      const std::uint32_t bytes = static_cast<std::uint32_t>(t.lastLsn - from + 1) * kRecordBytes;
      char name[32];
      std::snprintf(name, sizeof name, "/track%02d.wav", t.number);
      OutFile f(root + name);
      if (f.f == nullptr) {
        std::fprintf(err, "kwbdisc: cannot write %s%s: %s\n", root.c_str(), name, std::strerror(errno));
        status = 1;
        continue;
      }
      std::uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                            16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0,
                            4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
      // The RIFF size leaves out its own first 8 bytes, so the 44-byte header adds 36: 176400
      // bytes of sound give 176436 here and 176400 at offset 40.
      put_le32(h + 4, 36 + bytes);
      put_le32(h + 40, bytes);
      std::fwrite(h, 1, sizeof h, f.f);
      for (std::int32_t lsn = from; lsn <= t.lastLsn; ++lsn) {
        RecordKind kind = RecordKind::kData;
        const std::uint8_t* r = record_at(image, s, lsn, &kind);
        static const std::uint8_t silence[kRecordBytes] = {};
        // A missing or non-audio sector is filled with silence, which keeps the file as long as
        // its header says and the later sound in its place.
        std::fwrite(r != nullptr && kind == RecordKind::kAudio ? r : silence, 1, kRecordBytes, f.f);
      }
      if (!f.finish()) {
        std::fprintf(err, "kwbdisc: cannot write %s%s\n", root.c_str(), name);
        status = 1;
      }
      ++tracks;
    }
    const VolumeDescriptor* pd = k < volumes.size() ? volumes[k].primary() : nullptr;
    if (pd == nullptr) continue;
    // Maps an entry's index to its host directory; entry 0 is the volume's root. A directory is
    // added once it has been made, so parents must precede their children in `entries`. Whatever
    // lies below a directory that was refused or could not be made finds no parent and is skipped
    // without a further message.
    std::map<int, std::string> dirs{{0, root}};
    for (std::size_t i = 1; i < pd->entries.size(); ++i) {
      const IsoEntry& e = pd->entries[i];
      auto parent = dirs.find(e.parent);
      if (parent == dirs.end()) continue;
      const std::string name = host_name(e.record.identifier);
      if (!safe_name(name)) {
        std::fprintf(err, "kwbdisc: %s: a name that cannot be written, left out\n", e.path.c_str());
        status = 1;
        continue;
      }
      const std::string path = parent->second + "/" + name;
      const DirectoryRecord& r = e.record;
      if (r.directory()) {
        if (make_dir(path)) dirs[static_cast<int>(i)] = path;
        continue;
      }
      OutFile f(path);
      if (f.f == nullptr) {
        std::fprintf(err, "kwbdisc: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        status = 1;
        continue;
      }
      // The extra files are opened at the first sector that needs them, so a file without such
      // sectors leaves no empty .raw or channel file behind.
      std::unique_ptr<OutFile> raw;
      std::map<int, std::unique_ptr<OutFile>> channels;
      // Bytes of the recorded size still to write. With 2048-byte sectors a size of 5000 is
      // written as 2048, 2048 and 904.
      std::uint64_t left = r.size;
      bool form2 = false;
      const std::int32_t n = r.size == 0 ? 0 : extent_sectors(r);
      // The file's sectors; Form 1 data are cut at the recorded size, Form 2 sectors give
      // their 2324 bytes each (the size of such a file counts 2048 a sector).
      for (std::int32_t j = 0; j < n; ++j) {
        // Skips the sectors between an interleaved file's units, which belong to other data.
        if (!extent_has_sector(r, j)) continue;
        const std::int32_t lsn = r.extent + j;
        RecordKind kind = RecordKind::kData;
        const std::uint8_t* rec = record_at(image, s, lsn, &kind);
        if (rec == nullptr) {
          std::fprintf(err, "kwbdisc: %s: LSN %d is not in the image\n", e.path.c_str(), lsn);
          status = 1;
          break;
        }
        const std::uint8_t* data = nullptr;
        const std::uint32_t size = user_data(rec, kind, &data);
        const bool isForm2 = kind == RecordKind::kData && rec[15] == 2 && (rec[18] & kwb::kSubmodeForm2) != 0;
        const bool realtime = kind == RecordKind::kData && rec[15] == 2 && (rec[18] & kwb::kSubmodeRealtime) != 0;
        form2 = form2 || isForm2;
        // Limiting a Form 2 sector to `left` would lose data: with 2048 left, 276 of its 2324
        // bytes would be cut.
        const std::uint64_t take = isForm2 || kind == RecordKind::kAudio
                                       ? size
                                       : std::min<std::uint64_t>(size, left);
        std::fwrite(data, 1, static_cast<std::size_t>(take), f.f);
        // Each sector uses up 2048 of the size however many bytes it gave. The inner minimum stops
        // at zero, where an unsigned subtraction would wrap round.
        left -= std::min<std::uint64_t>(left, 2048);
        if (options.rawBytes != 0 && (isForm2 || realtime)) {
          if (!raw) raw = std::make_unique<OutFile>(path + ".raw");
          if (raw->f != nullptr) {
            // The 2336-byte form drops the 16 bytes of sync and header and starts at the
            // subheader.
            if (options.rawBytes == 2352) std::fwrite(rec, 1, kRecordBytes, raw->f);
            else std::fwrite(rec + 16, 1, 2336, raw->f);
          }
        }
        if (options.channels && kind == RecordKind::kData && rec[15] == 2) {
          // Looking up a new channel inserts an empty pointer, which the next line fills. Sectors
          // of both forms are split here, with their user data whole and not cut at the recorded
          // size.
          std::unique_ptr<OutFile>& ch = channels[rec[17]];
          if (!ch) ch = std::make_unique<OutFile>(path + ".ch" + std::to_string(rec[17]));
          if (ch->f != nullptr) std::fwrite(data, 1, size, ch->f);
        }
        // Once the size is used up the loop can stop early, unless raw or channel files are
        // wanted, which take sectors beyond it too.
        if (!isForm2 && left == 0 && !realtime && options.rawBytes == 0 && !options.channels) {
          // Form 1 data: nothing more of the file to write.
          bool more2 = false;
          // Looks past any gap at the file's next sector alone, as the unconditional break shows.
          // If that is Form 2 the copying goes on, because such sectors are written even with
          // nothing left of the size.
          for (std::int32_t m = j + 1; m < n && !more2; ++m) {
            if (!extent_has_sector(r, m)) continue;
            const std::uint8_t* x = record_at(image, s, r.extent + m, &kind);
            more2 = x != nullptr && kind == RecordKind::kData && x[15] == 2 && (x[18] & kwb::kSubmodeForm2) != 0;
            break;
          }
          if (!more2) break;
        }
      }
      (void)form2;
      // All streams are finished even after one has failed, and the results merge into a single
      // message for the file.
      bool ok = f.finish();
      if (raw && !raw->finish()) ok = false;
      for (auto& [c, ch] : channels) {
        if (!ch->finish()) ok = false;
      }
      if (!ok) {
        std::fprintf(err, "kwbdisc: cannot write %s\n", path.c_str());
        status = 1;
      }
      ++files;
    }
  }
  std::fprintf(out, "extracted %llu file%s and %llu CD-DA track%s into %s\n",
               static_cast<unsigned long long>(files), files == 1 ? "" : "s",
               static_cast<unsigned long long>(tracks), tracks == 1 ? "" : "s", dir.c_str());
  return status;
}

}  // namespace kwbdisc
