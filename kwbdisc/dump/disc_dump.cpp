/*
 * Turns a disc image back into a builder script, disc.scr, and the source files that the script
 * names. dump_image settles which RTI file to use, if any, and hands it to Dumper, which works
 * session by session: it fixes the tracks, builds the directory tree, shares the root's items out
 * among the tracks and writes each track. Sources are written as they are met, while the script
 * gathers in memory and is written last. Whatever the script cannot express goes into
 * differences_, which decides between an exact and an inexact result; a failed write ends the dump
 * with an error.
 */
#include "dump/disc_dump.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "image/rti_file.h"

namespace kwbdisc {
namespace {

namespace fs = std::filesystem;

// Tested against byte 18 of a raw Mode 2 sector, the submode byte of its subheader.
constexpr std::uint8_t kSubmodeForm2Bit = 0x20;
constexpr std::uint16_t kXaPermissionBits = 0x0555;  // read and execute of owner, group, world
constexpr std::uint16_t kXaDefaultPermissions = 0x0111;  // read for all, execute for none

// The script being written: lines with their indentation.
class ScriptText {
 public:
  void line(const std::string& text) {
    text_.append(static_cast<std::size_t>(depth_) * 2, ' ');
    text_ += text;
    text_ += '\n';
  }
  // The line itself is written at the old depth and what follows one step deeper. Each open()
  // needs its close(), or the rest of the script stays indented.
  void open(const std::string& text) {
    line(text);
    ++depth_;
  }
  void close(const std::string& text) {
    // Stepping back before writing puts the closing line level with its opening line.
    --depth_;
    line(text);
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  int depth_ = 0;
};

std::string quoted(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '\\';
    q += c;
  }
  return q + "\"";
}

// Spaces and zero bytes at the end count as padding, those inside the text do not. A field of
// padding alone gives "", and its line is then left out of the script.
std::string trimmed(const std::uint8_t* p, std::size_t n) {
  std::size_t end = n;
  while (end > 0 && (p[end - 1] == ' ' || p[end - 1] == 0)) --end;
  return std::string(reinterpret_cast<const char*>(p), end);
}

std::string two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

// A script date from a directory record's seven bytes.
std::string record_date(const std::uint8_t* d) {
  // The offset from GMT is a signed byte, counted in quarter hours. The year counts from 1900 and
  // the day is the third byte: 95, 12, 3 gives 3/12/1995.
  const int offset = static_cast<std::int8_t>(d[6]);
  // The fixed 00 stands for the hundredths, which a directory record does not hold.
  return std::to_string(d[2]) + "/" + std::to_string(d[1]) + "/" +
         std::to_string(1900 + d[0]) + " " + two(d[3]) + ":" + two(d[4]) + ":" + two(d[5]) +
         ":00:" + std::to_string(offset);
}

// ok is only cleared here and not set, so one flag can gather the result of several fields. The
// value returned means nothing once it is false.
int digits(const std::uint8_t* p, int n, bool& ok) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') ok = false;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

// A script date from a volume descriptor's 17 bytes; empty when all its digits are zero (the
// script's default for the expiration and effective dates) or they are no date.
std::string descriptor_date(const std::uint8_t* d, bool& valid) {
  bool ok = true;
  const int year = digits(d, 4, ok), month = digits(d + 4, 2, ok), day = digits(d + 6, 2, ok);
  const int hour = digits(d + 8, 2, ok), minute = digits(d + 10, 2, ok);
  const int second = digits(d + 12, 2, ok), hundredths = digits(d + 14, 2, ok);
  const int offset = static_cast<std::int8_t>(d[16]);
  // Both kinds of empty result look alike to the caller except for this flag: a date of zeros was
  // left unset, while one with other characters is reported as a difference.
  valid = ok;
  if (!ok || (year == 0 && month == 0 && day == 0 && hour == 0 && minute == 0 && second == 0 &&
              hundredths == 0 && offset == 0)) {
    return "";
  }
  return std::to_string(day) + "/" + std::to_string(month) + "/" + std::to_string(year) + " " +
         two(hour) + ":" + two(minute) + ":" + two(second) + ":" + two(hundredths) + ":" +
         std::to_string(offset);
}

// A mode without a word of its own is written as MODE1.
const char* mode_word(int mode) {
  switch (mode) {
    case 0: return "MODE0";
    case 1: return "MODE1";
    case 2: return "MODE2";
    case kModeAudio: return "CDDA";
    default: return "MODE1";
  }
}

// Nodes refer to each other by index and not by pointer, because the vector that holds them moves
// as it grows.
struct Node {
  int entry = -1;  // index in the descriptor's entries; -1 for the root
  std::vector<int> files, dirs;  // node indexes
  std::int32_t firstLsn = -1;    // of the first file below it, -1 when none
};

// The tracks, nodes and entries belong to the session being dumped and are replaced for the next
// one. The script, the names in use and the differences run on through the whole disc.
class Dumper {
 public:
  Dumper(const DiscImage& image, const std::vector<IsoVolume>& volumes, const std::string& dir,
         std::FILE* out, std::FILE* err)
      : image_(image), volumes_(volumes), dir_(dir), out_(out), err_(err) {}

  int run(const RtiDisc* rti) {
    rti_ = rti;
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) return fail("cannot create " + dir_ + ": " + ec.message());
    std::string name = fs::path(image_.path).stem().string();
    if (name.empty()) name = "disc";
    script_.open("Disc " + dos_word(name + ".img"));
    // These two differences are recorded before anything is dumped, so an image in another format
    // can at best end as kDumpInexact.
    if (image_.format != ImageFormat::kBuilder) {
      differ(std::string("the image is ") + format_name(image_.format) +
             ", made by another tool: the rebuild is the builder's image of raw sectors");
      differ("the volume's path tables and directories are placed by the builder: their LSNs "
             "may change, and system use fields other than CD-ROM XA's are left out");
    }
    for (std::size_t k = 0; k < image_.sessions.size(); ++k) {
      if (!dump_session(k)) return kDumpError;
    }
    script_.close("EndDisc");
    // Written only after all sessions have succeeded: a dump that fails earlier may leave source
    // files behind, but writes no script.
    if (!write_file("disc.scr", script_.text())) return kDumpError;
    for (const std::string& d : differences_) std::fprintf(out_, "not exact: %s\n", d.c_str());
    return differences_.empty() ? kDumpExact : kDumpInexact;
  }

 private:
  // Returns the error code so that run() can pass it straight on. Steps that return nothing rely
  // on failed_, which dump_session looks at when it ends.
  int fail(const std::string& what) {
    std::fprintf(err_, "kwbdisc: %s\n", what.c_str());
    failed_ = true;
    return kDumpError;
  }

  void differ(const std::string& what) { differences_.push_back(what); }

  // A host name (below DIR) as the script writes it: MS-DOS name characters only.
  static std::string dos_word(const std::string& s) {
    std::string w;
    for (char c : s) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::strchr("_!#$%&'()^~-{}/.@", c) != nullptr;
      // Two host names can become equal here, as "a+b" and "a=b" both turn into "a_b"; source_name
      // then tells them apart.
      w += ok ? c : '_';
    }
    return w;
  }

  // A fresh source name below DIR for `wanted` ("s1/xa/form1.txt").
  std::string source_name(std::string wanted) {
    // Folding before the lookup makes names that differ only in case meet in used_, and not later
    // on a file system that ignores case.
    for (char& c : wanted) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    wanted = dos_word(wanted);
    std::string name = wanted;
    // The insert tests and claims the name in one step. A second "s1/a.txt" becomes "s1/a.txt_2",
    // a third "s1/a.txt_3".
    for (int n = 2; !used_.insert(name).second; ++n) name = wanted + "_" + std::to_string(n);
    return name;
  }

  bool write_file(const std::string& name, const std::string& bytes) {
    const fs::path p = fs::path(dir_) / name;
    std::error_code ec;
    // The error code is not looked at, because the fopen below fails and reports when the
    // directory could not be made.
    fs::create_directories(p.parent_path(), ec);
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (f == nullptr) {
      fail("cannot write " + p.string());
      return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the test so that the file is closed even after a short write. It is
    // tested itself because buffered bytes may fail to reach the disk only then.
    if (std::fclose(f) != 0 || !ok) {
      fail("cannot write " + p.string());
      return false;
    }
    return true;
  }

  // The result points into tracks_ and is good only until that vector is replaced.
  const Track* track_of(const Session&, std::int32_t lsn) const {
    for (const Track& t : tracks_) {
      if (lsn >= t.firstLsn && lsn <= t.lastLsn) return &t;
    }
    return nullptr;
  }

  // --- Sessions ---------------------------------------------------------------------------

  bool dump_session(std::size_t k) {
    const Session& s = image_.sessions[k];
    session_ = &s;
    // Copied because take_rti_tracks may put other tracks in its place. After that call tracks_
    // must stay as it is: firstData and the keys of items are addresses inside it.
    tracks_ = s.tracks;
    haveRtiTracks_ = false;
    postGaps_.assign(tracks_.size(), 0);
    // The RTI file is applied to the last session only; earlier ones keep the tracks found in the
    // image.
    if (rti_ != nullptr && k + 1 == image_.sessions.size()) take_rti_tracks(s);
    sessionNo_ = static_cast<int>(k + 1);
    const IsoVolume* vol = k < volumes_.size() ? &volumes_[k] : nullptr;
    const VolumeDescriptor* pvd = vol != nullptr ? vol->primary() : nullptr;
    bool anyMode2 = false;
    for (const Track& t : tracks_) anyMode2 |= t.mode == 2;
    std::string type = anyMode2 ? "ROMXA" : "CDROM";
    if (rti_ != nullptr && k + 1 == image_.sessions.size() && !rti_->discType.empty()) {
      std::string d = rti_->discType;
      for (char& c : d) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      // Any other word is dropped, and the type worked out from the track modes stands.
      if (d == "CDROM" || d == "CDI" || d == "ROMXA" || d == "SEMIXA") type = d;
    }
    script_.open("Session " + type);
    dump_system_area(s);
    script_.open("LeadIn MODE1");
    script_.close("EndLeadIn");
    if (pvd == nullptr) differ("session " + std::to_string(k + 1) + ": no ISO 9660 volume");
    // Called without a volume too, which clears the tree of the session before.
    build_tree(pvd);
    // The first data track carries the volume, and also takes the items that have no sector to
    // place them by.
    const Track* firstData = nullptr;
    for (const Track& t : tracks_) {
      if (t.mode != kModeAudio) {
        firstData = &t;
        break;
      }
    }
    std::map<const Track*, std::vector<int>> items;  // root items by track
    if (pvd != nullptr) {
      // An item of the root goes to the track that holds the first sector of its contents, since
      // the script lists files under their tracks.
      for (int n : nodes_[0].files) items[track_for_node(n, firstData)].push_back(n);
      for (int n : nodes_[0].dirs) items[track_for_node(n, firstData)].push_back(n);
    }
    int lastMode = kModeUnknown;
    for (const Track& t : tracks_) {
      if (t.number == 0 || t.lastLsn < t.firstLsn) continue;
      lastMode = t.mode;
      if (t.mode == kModeAudio) {
        dump_audio_track(t, items[&t]);
        continue;
      }
      script_.open(std::string("Track ") + mode_word(t.mode));
      trackMode_ = t.mode;
      std::int32_t pregap = track_pregap(t);
      // Only a later data track without RTI tracks is guessed at. For the first one, or with RTI
      // tracks, the recorded indexes decide.
      if (!haveRtiTracks_ && &t != firstData) pregap = guessed_pregap(t, items[&t]);
      if (pregap > 0) script_.line("Pregap " + std::to_string(pregap));
      // t is an element of tracks_, so the pointer difference is its position, which is also its
      // place in postGaps_.
      const std::int32_t postGap = postGaps_[static_cast<std::size_t>(&t - tracks_.data())];
      if (postGap > 0) script_.line("PostGap " + std::to_string(postGap));
      dump_root_date(t, items[&t], &t == firstData);
      if (&t == firstData && pvd != nullptr) dump_volume(*vol, *pvd, t);
      dump_items(items[&t], "s" + std::to_string(sessionNo_));
      script_.close("EndTrack");
    }
    script_.open(std::string("LeadOut ") + mode_word(lastMode));
    script_.close("EndLeadOut");
    script_.close("EndSession");
    return !failed_;
  }

  // The tracks of the RTI file, when they lie in the session: they know the tracks that the
  // records cannot tell apart (two Mode 2 tracks, two CD-DA tracks), pregaps and post-gaps.
  void take_rti_tracks(const Session& s) {
    // All or nothing: the tracks are built aside, and each early return leaves the session's own
    // tracks in use.
    std::vector<Track> tracks;
    for (const Track& r : rti_->tracks) {
      if (r.firstLsn < s.firstLsn || r.lastLsn >= s.endLsn || r.lastLsn < r.firstLsn) return;
      Track t = r;
      // The mode is read at the last index and not at firstLsn, where a pregap could still hold
      // sectors of another kind.
      const std::int32_t at = t.indexes.empty() ? t.firstLsn : t.indexes.back().lsn;
      RecordKind kind = RecordKind::kData;
      const std::uint8_t* rec = record_at(image_, s, at, &kind);
      if (rec == nullptr) return;
      // Plain 2048-byte blocks have no header to read a mode from and count as Mode 1.
      t.mode = kind == RecordKind::kAudio ? kModeAudio : kind == RecordKind::kData ? rec[15] : 1;
      tracks.push_back(t);
    }
    if (tracks.empty()) return;
    // The session's first track begins with the session's pregap in the image.
    if (tracks.front().firstLsn == 0 && s.firstLsn < 0) {
      // With a session that starts at -150, a first track at LSN 0 gets an index 0 at -150 and
      // starts there. track_pregap then leaves it out, because that index is not above the
      // session's start.
      tracks.front().indexes.insert(tracks.front().indexes.begin(), TrackIndex{0, s.firstLsn});
      tracks.front().firstLsn = s.firstLsn;
    }
    tracks_ = tracks;
    haveRtiTracks_ = true;
    postGaps_ = rti_->postGaps;
    // Filled up with zeros, so that every track has an entry even when the RTI file gives fewer.
    postGaps_.resize(tracks_.size(), 0);
  }

  // Without the RTI file a later data track's pregap is not recorded: the sectors before its
  // first content, up to the usual two seconds, are taken for it.
  std::int32_t guessed_pregap(const Track& t, const std::vector<int>& items) const {
    std::int32_t first = INT32_MAX;
    for (int n : items) {
      const std::int32_t l = nodes_[static_cast<std::size_t>(n)].firstLsn;
      if (l >= 0) first = std::min(first, l);
    }
    // No item has a sector of its own, so there is nothing to measure the gap against.
    if (first == INT32_MAX) return 0;
    // At 75 sectors a second, two seconds are 150. For a track from LSN 1000, first content at
    // 1040 gives 40, and at 1400 it gives 150.
    return std::min<std::int32_t>(150, first - t.firstLsn);
  }

  // The pregap is the distance from index 0 to the index after it: 1000 and 1150 give 150. A track
  // that does not begin with an index 0 has none.
  std::int32_t track_pregap(const Track& t) const {
    // The first track's index 0 is the session's own pregap, which every session has.
    if (t.indexes.size() >= 2 && t.indexes[0].number == 0 && t.indexes[0].lsn > session_->firstLsn) {
      return t.indexes[1].lsn - t.indexes[0].lsn;
    }
    return 0;
  }

  void dump_system_area(const Session& s) {
    std::string bytes;
    bool any = false;
    for (std::int32_t lsn = 0; lsn < 16; ++lsn) {
      const std::uint8_t* b = read_block(image_, s, lsn);
      if (b == nullptr) return;
      bytes.append(reinterpret_cast<const char*>(b), 2048);
      // The search ends at the first byte that is not zero, but the blocks are still gathered,
      // since the file needs all 32768 bytes. An area of zeros gets no file.
      for (int i = 0; i < 2048 && !any; ++i) any = b[i] != 0;
    }
    if (!any) return;
    const std::string name = source_name("s" + std::to_string(sessionNo_) + "/sysarea.bin");
    if (write_file(name, bytes)) script_.line("SystemArea " + name);
  }

  // --- The volume ------------------------------------------------------------------------

  void dump_volume(const IsoVolume& vol, const VolumeDescriptor& pvd, const Track& track) {
    script_.open("Volume ISO9660 " + dos_word("s" + std::to_string(sessionNo_) + ".tr0"));
    for (const VolumeDescriptor& d : vol.descriptors) {
      // Type 255 is the set terminator, for which the script gets no line.
      if (d.type == 255) continue;
      if (d.type == 1 && &d == &pvd) {
        dump_descriptor(d, track, true);
      } else if (d.type == 1 || d.type == 2) {
        if (d.joliet) {
          differ("session " + std::to_string(sessionNo_) + ": the Joliet descriptor at LSN " +
                 std::to_string(d.lsn) + " is left out (the script's supplementary volume is "
                 "Shift-JIS)");
          continue;
        }
        dump_descriptor(d, track, false);
      } else {
        differ("session " + std::to_string(sessionNo_) + ": the volume descriptor of type " +
               std::to_string(d.type) + " at LSN " + std::to_string(d.lsn) + " is left out");
      }
    }
    script_.close("EndVolume");
  }

  void dump_descriptor(const VolumeDescriptor& d, const Track& track, bool primary) {
    const std::uint8_t* b = read_block(image_, *session_, d.lsn);
    if (b == nullptr) return;
    script_.open(std::string(primary ? "PrimaryVolume " : "SupplementaryVolume ") +
                 std::to_string(d.lsn));
    // Byte offsets and lengths of the text fields as ISO 9660 lays them out in a volume
    // descriptor.
    struct Field {
      const char* command;
      int at, length;
    } fields[] = {{"SystemIdentifier", 8, 32},         {"VolumeIdentifier", 40, 32},
                  {"VolumeSetIdentifier", 190, 128},   {"PublisherIdentifier", 318, 128},
                  {"DataPreparerIdentifier", 446, 128}, {"ApplicationIdentifier", 574, 128},
                  {"CopyrightFileIdentifier", 702, 37}, {"AbstractFileIdentifier", 739, 37},
                  {"BibliographicFileIdentifier", 776, 37}};
    for (const Field& f : fields) {
      const std::string v = trimmed(b + f.at, static_cast<std::size_t>(f.length));
      if (!v.empty()) script_.line(std::string(f.command) + " " + quoted(v));
    }
    // The descriptor stores this number in both byte orders; the little-endian copy is read.
    const std::uint16_t blockSize = static_cast<std::uint16_t>(b[128] | b[129] << 8);
    if (blockSize != 2048) script_.line("LogicalBlockSize " + std::to_string(blockSize));
    const char* dates[] = {"VolumeCreationDate", "VolumeModificationDate",
                           "VolumeExpirationDate", "VolumeEffectiveDate"};
    for (int i = 0; i < 4; ++i) {
      bool valid = true;
      // The four dates follow one another, 17 bytes each, at bytes 813, 830, 847 and 864.
      const std::string date = descriptor_date(b + 813 + 17 * i, valid);
      if (!valid) {
        differ(std::string(dates[i]) + " of the descriptor at LSN " + std::to_string(d.lsn) +
               " is no date");
      } else if (!date.empty()) {
        script_.line(std::string(dates[i]) + " " + date);
      }
    }
    // The application use area, unless it holds only what the builder puts there itself
    // (CD-XA001 on a disc whose first track is Mode 2).
    std::string use(reinterpret_cast<const char*>(b + 883), 512);
    std::string plain(512, '\0');
    // Byte 141 of this area is byte 1024 of the descriptor, where CD-ROM XA puts its signature.
    // Any other content makes the whole area a source file.
    if (primary && track.mode == 2 && sessionNo_ == 1) std::memcpy(&plain[141], "CD-XA001", 8);
    if (use != plain) {
      const std::string name = source_name("s" + std::to_string(sessionNo_) +
                                           (primary ? "/pvd_use.bin" : "/svd_use.bin"));
      if (write_file(name, use)) script_.line("ApplicationUse " + name);
    }
    script_.close(primary ? "EndPrimaryVolume" : "EndSupplementaryVolume");
  }

  // --- The hierarchy ---------------------------------------------------------------------

  void build_tree(const VolumeDescriptor* pvd) {
    // Node 0 is made in any case, so nodes_[0] can be read even when the volume has no entries.
    nodes_.assign(1, Node{});
    entries_ = pvd != nullptr ? &pvd->entries : nullptr;
    if (entries_ == nullptr || entries_->empty()) return;
    // Maps entry indexes to node indexes, which drift apart once an entry is left out. One pass is
    // enough because a parent has to stand before its children; an entry whose parent has no node
    // is dropped, and its own children with it.
    std::vector<int> nodeOf(entries_->size(), -1);
    nodeOf[0] = 0;
    for (std::size_t i = 1; i < entries_->size(); ++i) {
      const IsoEntry& e = (*entries_)[i];
      if (e.parent < 0 || nodeOf[static_cast<std::size_t>(e.parent)] < 0) continue;
      Node n;
      n.entry = static_cast<int>(i);
      nodes_.push_back(n);
      const int me = static_cast<int>(nodes_.size()) - 1;
      nodeOf[i] = me;
      // Taken only after the push_back above, which may move the nodes and would leave an earlier
      // reference dangling.
      Node& parent = nodes_[static_cast<std::size_t>(nodeOf[static_cast<std::size_t>(e.parent)])];
      (e.record.directory() ? parent.dirs : parent.files).push_back(me);
    }
    first_lsn(0);
  }

  // Fills in firstLsn for everything below node n and returns the lowest, or -1 when no file there
  // has data. With a file at 300 and a subdirectory whose first file is at 250, the result is 250.
  // The extents of the directories themselves play no part.
  std::int32_t first_lsn(int n) {
    Node& node = nodes_[static_cast<std::size_t>(n)];
    std::int32_t first = -1;
    for (int f : node.files) {
      const DirectoryRecord& r = record(f);
      // An empty file keeps -1, so the extent in its record cannot draw it, or its directory, into
      // some track.
      if (data_blocks(r) == 0) continue;
      nodes_[static_cast<std::size_t>(f)].firstLsn = r.extent;
      if (first < 0 || r.extent < first) first = r.extent;
    }
    for (std::size_t i = 0; i < node.dirs.size(); ++i) {
      const std::int32_t d = first_lsn(nodes_[static_cast<std::size_t>(n)].dirs[i]);
      if (d >= 0 && (first < 0 || d < first)) first = d;
    }
    nodes_[static_cast<std::size_t>(n)].firstLsn = first;
    return first;
  }

  // Not for the root node, whose entry index of -1 points at nothing.
  const IsoEntry& entry(int n) const {
    return (*entries_)[static_cast<std::size_t>(nodes_[static_cast<std::size_t>(n)].entry)];
  }
  const DirectoryRecord& record(int n) const { return entry(n).record; }
  std::string leaf(int n) const { return entry(n).record.identifier; }

  const Track* track_for_node(int n, const Track* fallback) const {
    // Items without data, and items whose first sector lies in no track, go to the fallback.
    const std::int32_t lsn = nodes_[static_cast<std::size_t>(n)].firstLsn;
    const Track* t = lsn >= 0 ? track_of(*session_, lsn) : nullptr;
    return t != nullptr ? t : fallback;
  }

  // The date and XA fields of the track's root: the volume root's own on the first data
  // track, else those of the ".." record of one of the track's top directories.
  void dump_root_date(const Track& t, const std::vector<int>& items, bool first) {
    if (entries_ == nullptr || entries_->empty()) return;
    if (first) {
      const DirectoryRecord& root = (*entries_)[0].record;
      script_.line("RootRecordingDate " + record_date(root.date));
      // The descriptor's copy of the root record has no system use field: the XA fields are
      // those of the root's own "." record.
      const std::uint8_t* b = read_block(image_, *session_, root.extent);
      // A directory starts with its "." record, and the first byte of a record is its length. 34
      // is the least for a one-byte name: 33 fixed bytes and the name.
      if (b != nullptr && b[0] >= 34 && b[0] < 2048 - 34) dump_xa_fields(dot_record_xa(b));
      return;
    }
    // A later track has no root record of its own to read, so the first top directory with a
    // usable ".." record answers for it.
    for (int n : items) {
      if (!record(n).directory()) continue;
      const std::uint8_t* b = read_block(image_, *session_, record(n).extent);
      if (b == nullptr || b[0] < 34 || b[0] >= 2048 - 34) continue;
      // The ".." record follows "." directly, so the length of "." is its offset. Its seven date
      // bytes start at byte 18.
      const std::uint8_t* dotdot = b + b[0];
      if (dotdot[0] < 34) continue;
      script_.line("RootRecordingDate " + record_date(dotdot + 18));
      dump_xa_fields(dot_record_xa(dotdot));
      return;
    }
    (void)t;
  }

  // The XA fields of a "." or ".." record: 14 bytes behind its one-byte name, "XA" at bytes 6
  // and 7; none when the record has no room for them.
  static XaAttributes dot_record_xa(const std::uint8_t* r) {
    XaAttributes xa;
    // A record with a one-byte name ends its fixed part at byte 34, where the XA fields begin.
    // Their numbers are big-endian: group at 34, user at 36, attributes at 38.
    if (r[0] >= 34 + 14 && r[34 + 6] == 'X' && r[34 + 7] == 'A') {
      xa.present = true;
      xa.group = static_cast<std::uint16_t>(r[34] << 8 | r[35]);
      xa.user = static_cast<std::uint16_t>(r[36] << 8 | r[37]);
      xa.attributes = static_cast<std::uint16_t>(r[38] << 8 | r[39]);
    }
    return xa;
  }

  // The owner and permissions of XA fields, where they differ from the builder's defaults.
  void dump_xa_fields(const XaAttributes& xa) {
    if (!xa.present) return;
    // The script takes one number, with the group in the upper and the user in the lower 16 bits:
    // group 1 and user 2 give 65538.
    const std::uint32_t owner = static_cast<std::uint32_t>(xa.group) << 16 | xa.user;
    if (owner != 0) script_.line("SysOwnerID " + std::to_string(owner));
    const std::uint16_t perm = xa.attributes & kXaPermissionBits;
    // Written only when some read bit is missing. Bits 0x0011 give OWNER GROUP NOTWORLD.
    if ((perm & 0x0111) != 0x0111) {
      script_.line(std::string("SysReadAttributes ") + ((perm & 0x001) ? "OWNER" : "NOTOWNER") +
                   ((perm & 0x010) ? " GROUP" : " NOTGROUP") +
                   ((perm & 0x100) ? " WORLD" : " NOTWORLD"));
    }
    // The other way round from reading: the default is no execute bit, so a single one brings out
    // the line.
    if ((perm & 0x0444) != 0) {
      script_.line(std::string("SysExecuteAttributes ") +
                   ((perm & 0x004) ? "OWNER" : "NOTOWNER") +
                   ((perm & 0x040) ? " GROUP" : " NOTGROUP") +
                   ((perm & 0x400) ? " WORLD" : " NOTWORLD"));
    }
  }

  void dump_node_fields(const DirectoryRecord& r, bool isFile) {
    script_.line("RecordingDate " + record_date(r.date));
    if (r.flags & 0x01) script_.line("Attributes HIDDEN");
    if (r.flags & 0x08) script_.line("Attributes RECORD");
    dump_xa_fields(r.xa);
    (void)isFile;
    (void)kXaDefaultPermissions;
  }

  // The items of a directory (or a track's share of the root) in the order the builder writes
  // them: files and extents by their first sector, then the directories by theirs.
  void dump_items(const std::vector<int>& items, const std::string& hostDir) {
    std::vector<int> files, dirs;
    for (int n : items) (record(n).directory() ? dirs : files).push_back(n);
    auto byLsn = [&](int a, int b) {
      const std::int32_t la = nodes_[static_cast<std::size_t>(a)].firstLsn;
      const std::int32_t lb = nodes_[static_cast<std::size_t>(b)].firstLsn;
      // Directories without data sort last, and the stable sort keeps them in the order they came
      // in. fileLsn does the same for empty files.
      const std::int32_t ka = la < 0 ? INT32_MAX : la, kb = lb < 0 ? INT32_MAX : lb;
      return ka < kb;
    };
    auto fileLsn = [&](int n) {
      const DirectoryRecord& r = record(n);
      return data_blocks(r) == 0 ? INT32_MAX : r.extent;
    };
    std::stable_sort(files.begin(), files.end(),
                     [&](int a, int b) { return fileLsn(a) < fileLsn(b); });
    std::stable_sort(dirs.begin(), dirs.end(), byLsn);
    // Interleaved files whose spans meet make one extent.
    for (std::size_t i = 0; i < files.size();) {
      const DirectoryRecord& r = record(files[i]);
      // Plain and empty files are written on their own and cannot join a group.
      if (!r.interleaved() || data_blocks(r) == 0) {
        dump_file(files[i], hostDir, nullptr);
        ++i;
        continue;
      }
      std::vector<int> group{files[i]};
      std::int32_t end = r.extent + extent_sectors(r);
      std::size_t j = i + 1;
      // The end moves on with each file that joins. Spans 100 to 119, 110 to 139 and 130 to 149
      // form one extent, though the first and last do not meet. This needs the files sorted by
      // first sector.
      for (; j < files.size(); ++j) {
        const DirectoryRecord& q = record(files[j]);
        if (!q.interleaved() || data_blocks(q) == 0 || q.extent >= end) break;
        group.push_back(files[j]);
        end = std::max(end, q.extent + extent_sectors(q));
      }
      dump_extent(group, hostDir);
      i = j;
    }
    for (int d : dirs) {
      const DirectoryRecord& r = record(d);
      script_.open("Directory " + leaf(d));
      dump_node_fields(r, false);
      // Files and directories can be handed over in one list, because the call below parts and
      // sorts them again.
      std::vector<int> inner = nodes_[static_cast<std::size_t>(d)].files;
      const std::vector<int>& sub = nodes_[static_cast<std::size_t>(d)].dirs;
      inner.insert(inner.end(), sub.begin(), sub.end());
      dump_items(inner, hostDir + "/" + leaf(d));
      script_.close("EndDirectory");
    }
  }

  // Places inside an extent are relative to its start, which is why its address goes down to
  // dump_file. In an extent at 500, files at 500 and 503 get BeginTimeE 0 and 3.
  void dump_extent(const std::vector<int>& group, const std::string& hostDir) {
    std::int32_t start = INT32_MAX;
    for (int n : group) start = std::min(start, record(n).extent);
    script_.open("Extent " + std::to_string(start));
    for (int n : group) {
      const DirectoryRecord& r = record(n);
      script_.open("FileInterleave " + std::to_string(r.unitSize) + " " +
                   std::to_string(r.gapSize));
      dump_file(n, hostDir, &start);
      script_.close("EndFileInterleave");
    }
    script_.close("EndExtent");
  }

  // Used for host names only: "A.TXT;1" becomes "A.TXT". The script keeps the full identifier.
  static std::string without_version(const std::string& id) {
    const std::size_t semi = id.find(';');
    return semi == std::string::npos ? id : id.substr(0, semi);
  }

  // extentStart is null for a file outside an extent. It chooses between an absolute start
  // (BeginTimeS) and one relative to the extent (BeginTimeE).
  void dump_file(int n, const std::string& hostDir, const std::int32_t* extentStart) {
    const DirectoryRecord& r = record(n);
    const std::string id = leaf(n);
    const std::string path = entry(n).path;
    // The name always goes out with a semicolon, so README is written as "README;".
    script_.open("File " + (id.find(';') == std::string::npos ? id + ";" : id));
    dump_node_fields(r, true);
    const std::int32_t blocks = data_blocks(r);
    const Track* track = blocks > 0 ? track_of(*session_, r.extent) : nullptr;
    const bool mode2 = track != nullptr && track->mode == 2;
    // Only Mode 2 sectors have a subheader to carry the file number, so it is not written for
    // files in other tracks.
    if (r.xa.present && mode2 && r.xa.fileNumber != 0) {
      script_.line("FileNo " + std::to_string(r.xa.fileNumber));
    }
    if (blocks > 0) {
      if (extentStart != nullptr) {
        script_.line("BeginTimeE " + std::to_string(r.extent - *extentStart));
      } else {
        script_.line("BeginTimeS " + std::to_string(r.extent));
      }
    }
    const std::string name = source_name(hostDir + "/" + without_version(id));
    // A file without data still gets a source, an empty one. If it should have data but no track
    // holds its extent, that is recorded as a difference.
    if (blocks == 0 || track == nullptr) {
      if (blocks > 0) differ(path + ": its extent at LSN " + std::to_string(r.extent) +
                             " lies in no track; written empty");
      write_file(name, "");
      script_.open("FileSource " + name);
      script_.close("EndFileSource");
    } else if (mode2) {
      dump_mode2_sources(r, path, name, extentStart != nullptr);
    } else {
      dump_plain_source(r, path, name, track->mode);
    }
    script_.close("EndFile");
  }

  // A Mode 1 (or Mode 0) file: its user data, as long as its record says.
  void dump_plain_source(const DirectoryRecord& r, const std::string& path,
                         const std::string& name, int mode) {
    std::string bytes;
    const std::int32_t span = extent_sectors(r);
    for (std::int32_t i = 0; i < span; ++i) {
      if (!extent_has_sector(r, i)) continue;
      const std::uint8_t* b = read_block(image_, *session_, r.extent + i);
      if (b == nullptr) {
        differ(path + ": LSN " + std::to_string(r.extent + i) + " holds no 2048-byte block");
        // Zeros hold the place of the missing block, so that the data behind it keeps its offset
        // in the file.
        bytes.append(2048, '\0');
        continue;
      }
      bytes.append(reinterpret_cast<const char*>(b), 2048);
    }
    // Whole blocks were gathered, so the tail is cut: a 3000-byte file read as 4096 bytes goes
    // back to 3000. Taking the smaller number keeps resize from adding bytes when fewer were read.
    bytes.resize(std::min<std::size_t>(bytes.size(), r.size));
    if (mode == 0) differ(path + ": a file in a Mode 0 track is written as zeros");
    write_file(name, bytes);
    script_.open("FileSource " + name);
    script_.close("EndFileSource");
  }

  // A Mode 2 file: each run of sectors of one form becomes a source that carries the sectors'
  // own subheaders. A file of channels (the interleaved bit outside an extent) is written as
  // one channel of those sources, which keeps its channels and its interleaved bit.
  void dump_mode2_sources(const DirectoryRecord& r, const std::string& path,
                          const std::string& name, bool inExtent) {
    // All runs go into one source file. offset and length are the bytes of a run within it,
    // subheaders included.
    struct Run {
      bool form2;
      std::size_t offset, length;
      std::int32_t sectors;
    };
    std::vector<Run> runs;
    std::string bytes;
    const std::int32_t span = extent_sectors(r);
    for (std::int32_t i = 0; i < span; ++i) {
      if (!extent_has_sector(r, i)) continue;
      const std::uint8_t* rec = record_at(image_, *session_, r.extent + i);
      if (rec == nullptr || rec[15] != 2) {
        // Such a sector is left out altogether, so the source holds fewer sectors than the extent.
        differ(path + ": LSN " + std::to_string(r.extent + i) + " is no Mode 2 sector");
        continue;
      }
      const bool form2 = (rec[18] & kSubmodeForm2Bit) != 0;
      // The 8 subheader bytes go ahead of the data, which makes 2056 bytes for a Form 1 sector and
      // 2332 for Form 2. The cut of the last sector below counts on the same numbers.
      const std::size_t n = 8 + (form2 ? 2324 : 2048);
      // A change of form starts a run. Two Form 1, two Form 2 and one Form 1 sector make three
      // runs, at offsets 0, 4112 and 8776.
      if (runs.empty() || runs.back().form2 != form2) runs.push_back({form2, bytes.size(), 0, 0});
      bytes.append(reinterpret_cast<const char*>(rec + 16), n);
      runs.back().length += n;
      ++runs.back().sectors;
    }
    // A single run gives the record's size when its last sector is cut where the data ends.
    if (runs.size() == 1) {
      Run& only = runs.front();
      const std::uint32_t full = static_cast<std::uint32_t>(only.sectors) * 2048u;
      // True when the size ends inside the last sector. Three sectors make 6144 bytes in full, so
      // sizes from 4097 to 6143 qualify. Records count 2048 bytes a sector whatever the form.
      if (r.size < full && r.size + 2048u > full) {
        // For size 5000 over three Form 1 sectors, keep is 904 and the last sector starts at byte
        // 4112. The source then ends at 4112 + 8 + 904 = 5024.
        const std::size_t keep = r.size - (full - 2048u);
        const std::size_t last = only.length - (only.form2 ? 2332 : 2056);
        bool zero = true;
        for (std::size_t k = last + 8 + keep; k < only.length && zero; ++k) zero = bytes[k] == 0;
        // The tail is cut only when it is all zeros. Otherwise the cut would lose data, so the
        // sector stays whole and the changed size is reported.
        if (zero) {
          only.length = last + 8 + keep;
          bytes.resize(only.offset + only.length);
        } else {
          differ(path + ": size " + std::to_string(r.size) + " becomes " +
                 std::to_string(full) + " (its last sector holds data past its size)");
        }
      } else if (r.size != full) {
        differ(path + ": size " + std::to_string(r.size) + " becomes " + std::to_string(full));
      }
    } else if (!runs.empty()) {
      std::uint32_t sectors = 0;
      for (const Run& run : runs) sectors += static_cast<std::uint32_t>(run.sectors);
      // With several runs nothing is cut, so only a size of whole sectors comes out the same.
      if (r.size != sectors * 2048u) {
        differ(path + ": size " + std::to_string(r.size) + " becomes " +
               std::to_string(sectors * 2048u));
      }
    }
    write_file(name, bytes);
    const bool channels = !inExtent && r.xa.present && (r.xa.attributes & kXaInterleaved) != 0;
    // In a file of channels whose record has no Form 1 bit, the Form 1 sectors are the
    // builder's filler sectors: they are left to the builder, which writes them again where
    // no source lies, and each source is placed at its own sector of the file.
    const bool fillers = channels && (r.xa.attributes & kXaForm1) == 0;
    if (channels) script_.open("Channel 0");
    std::int32_t position = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const Run& run = runs[i];
      // position counts sectors of the file and moves on for filler runs too. With one Form 2
      // sector, three of filler and another Form 2 sector, the second source is placed at
      // BeginTimeF 4.
      const std::int32_t at = position;
      position += run.sectors;
      if (fillers && !run.form2) {
        // Filler between two sources is implied by the place of the next source. Behind the last
        // one nothing in the script tells how much there was.
        if (i + 1 == runs.size()) {
          differ(path + ": its last " + std::to_string(run.sectors) +
                 " filler sectors are left out");
        }
        continue;
      }
      script_.open("FileSource " + name);
      script_.line(std::string("DataType ") + (run.form2 ? "FORM2" : "FORM1"));
      script_.line("SubHeader");
      // A single run is the whole source file and needs no offset.
      if (runs.size() > 1) {
        script_.line("Offset " + std::to_string(run.offset) + " " + std::to_string(run.length));
      }
      if (fillers && at > 0) script_.line("BeginTimeF " + std::to_string(at));
      script_.close("EndFileSource");
    }
    if (channels) script_.close("EndChannel");
  }

  // --- CD-DA ------------------------------------------------------------------------------

  void dump_audio_track(const Track& t, const std::vector<int>& files) {
    script_.open("Track CDDA");
    const std::string base = "s" + std::to_string(sessionNo_) + "/track" + two(t.number);
    std::string audio, sub;
    bool anySub = false;
    const std::int32_t pause = track_pregap(t);
    if (pause > 0) script_.line("Pause " + std::to_string(pause));
    // The pause is given as a command, so its sectors must not appear in the audio as well.
    for (std::int32_t lsn = t.firstLsn + pause; lsn <= t.lastLsn; ++lsn) {
      RecordKind kind = RecordKind::kData;
      const std::uint8_t* rec = record_at(image_, *session_, lsn, &kind);
      if (rec == nullptr || kind != RecordKind::kAudio) {
        // A missing or non-audio sector becomes silence with empty subcode, which keeps the audio
        // and subcode files in step, sector by sector.
        audio.append(2352, '\0');
        sub.append(kBuilderSubcodeBytes, '\0');
        continue;
      }
      audio.append(reinterpret_cast<const char*>(rec), 2352);
      if (image_.subcode == SubcodeLayout::kBuilder98) {
        // In this layout the subcode lies directly behind the 2352 audio bytes of the record.
        const std::uint8_t* s = rec + 2352;
        sub.append(reinterpret_cast<const char*>(s), kBuilderSubcodeBytes);
        for (std::uint32_t i = 0; i < kBuilderSubcodeBytes && !anySub; ++i) anySub = s[i] != 0;
      }
    }
    if (!files.empty()) {
      differ("track " + std::to_string(t.number) + ": its ISO 9660 files are written as the "
             "track's audio, without their directory records");
    }
    const std::string audioName = source_name(base + ".raw");
    write_file(audioName, audio);
    script_.open("FileSource " + audioName);
    // Written only when some subcode byte is not zero. With any other layout anySub stays false,
    // so a partly filled sub is not used.
    if (anySub) {
      const std::string subName = source_name(base + ".sub");
      write_file(subName, sub);
      script_.line("SubSource " + subName);
    }
    script_.close("EndFileSource");
    script_.close("EndTrack");
  }

  const DiscImage& image_;
  const std::vector<IsoVolume>& volumes_;
  std::string dir_;
  std::FILE* out_;
  std::FILE* err_;
  const RtiDisc* rti_ = nullptr;
  ScriptText script_;
  std::vector<std::string> differences_;
  // The source names given out so far, over all sessions of the disc.
  std::set<std::string> used_;
  // Set by fail() and not cleared again, so one failed write is enough to end the dump.
  bool failed_ = false;
  const Session* session_ = nullptr;
  int sessionNo_ = 1;
  int trackMode_ = kModeUnknown;
  // Node 0 is the root of the current session's tree; the others follow in the order of their
  // entries.
  std::vector<Node> nodes_;
  std::vector<Track> tracks_;          // of the session being dumped
  bool haveRtiTracks_ = false;         // tracks_ come from the RTI file
  std::vector<std::int32_t> postGaps_;  // of each of tracks_
  // The entries of the session's primary volume, or null when it has none. The entry indexes in
  // nodes_ refer to this list.
  const std::vector<IsoEntry>* entries_ = nullptr;
};

}  // namespace

namespace {

bool read_text(const std::string& path, std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return true;
}

// Folds ASCII letters only, so the result does not depend on the locale.
std::string folded(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The RTI file beside the image whose image file is the image's name, or none.
bool find_rti(const DiscImage& image, RtiDisc& rti) {
  const fs::path p(image.dataPath.empty() ? image.path : image.dataPath);
  // A bare file name has no parent path; the current directory is searched then.
  const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
  std::error_code ec;
  std::vector<fs::path> candidates;
  // A directory that cannot be opened sets ec and gives an empty loop, which ends as "no RTI file"
  // and not as an error.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (folded(e.path().extension().string()) == ".rti") candidates.push_back(e.path());
  }
  // Directory listings come in no fixed order. Sorting makes the same file win each time when
  // several fit.
  std::sort(candidates.begin(), candidates.end());
  for (const fs::path& c : candidates) {
    std::string text, error;
    RtiDisc r;
    // A candidate that cannot be read or parsed is passed over, unlike one the options name,
    // because nobody asked for it.
    if (!read_text(c.string(), text) || parse_rti(text, r, error) != 0) continue;
    // Only the file names are compared, without regard to case, so "DISC.IMG" in the RTI file fits
    // "disc.img" on the host.
    if (folded(fs::path(r.imageFile).filename().string()) == folded(p.filename().string())) {
      rti = r;
      return true;
    }
  }
  return false;
}

}  // namespace

int dump_image(const DiscImage& image, const std::vector<IsoVolume>& volumes,
               const std::string& dir, const DumpOptions& options, std::FILE* out,
               std::FILE* err) {
  // Lives here because the Dumper keeps only a pointer to it while it runs.
  RtiDisc rti;
  bool haveRti = false;
  // An RTI file named in the options is binding: if it fails, the dump ends and no other is looked
  // for.
  if (!options.rtiPath.empty()) {
    std::string text, error;
    if (!read_text(options.rtiPath, text)) {
      std::fprintf(err, "kwbdisc: cannot read %s\n", options.rtiPath.c_str());
      return kDumpError;
    }
    if (parse_rti(text, rti, error) != 0) {
      std::fprintf(err, "kwbdisc: %s: %s\n", options.rtiPath.c_str(), error.c_str());
      return kDumpError;
    }
    haveRti = true;
  } else if (image.format == ImageFormat::kBuilder) {
    // Only a builder image is worth the search, and finding nothing is no error: the tracks then
    // come from the image alone.
    haveRti = find_rti(image, rti);
  }
  Dumper d(image, volumes, dir, out, err);
  return d.run(haveRti ? &rti : nullptr);
}

}  // namespace kwbdisc
