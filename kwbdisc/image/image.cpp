/*
 * Turns five disc image layouts into one model: sessions that hold runs of equally sized records,
 * with tracks laid over their LSNs. open_image settles the format, from the options or the first
 * bytes, and passes the mapped file to the reader for it, which fills the runs. Tracks come from a
 * sheet, from open_iso itself, or from tracks_from_records, which reads records back and so needs
 * the runs and the session's LSN limits first. The lookups all go through find_run, a binary
 * search that relies on runs standing in ascending LSN order.
 */
#include "image/image.h"

#include <algorithm>
#include <cstring>

#include "image/sheets.h"

namespace kwbdisc {
namespace {

// CD-DA has no such mark, so where no sheet gives the kinds these 12 bytes alone tell a data
// record from audio.
constexpr std::uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// The 1 skips the descriptor's type byte, which gives byte 32769.
constexpr std::uint64_t kIsoMagicOffset = 16 * 2048 + 1;  // "CD001" of the descriptor at LSN 16

// Compares 12 bytes with no bound of its own: callers first make sure that many are left at `p`.
bool has_sync(const std::uint8_t* p) { return std::memcmp(p, kSync, sizeof kSync) == 0; }

// Folds ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// A dot before the last slash belongs to a directory: "a.b/disc" has no extension, "x/DISC.BIN"
// has "bin".
std::string extension(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return lower(name.substr(dot + 1));
}

// Keeps to the same dot rule as extension(), so a suffix put behind the result names a sibling
// file: "a.b/disc" comes back whole, "x/d.cue" as "x/d".
std::string without_extension(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
  return name.substr(0, dot);
}

// Keeps the slash so that a file name can be appended as it is; a bare name gives an empty string,
// and the path then stays relative.
std::string directory_of(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// True when the first bytes look like text (a sheet): printable ASCII, tabs and line ends.
bool looks_like_text(const std::uint8_t* p, std::size_t n) {
  // An empty file is no sheet; detect_format goes on to its size test, which returns kUnknown.
  if (n == 0) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = p[i];
    if (c == '\t' || c == '\r' || c == '\n') continue;
    // A zero byte fails here too, which keeps zero-filled ISO blocks and the sync pattern from
    // passing as text.
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Only the text is folded to upper case, so `word` must be given in upper case. It is a substring
// search and also matches inside longer words.
bool text_has_word(const std::uint8_t* p, std::size_t n, const char* word) {
  const std::string text(reinterpret_cast<const char*>(p), n);
  const std::string up = [&] {
    std::string u = text;
    for (char& c : u) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return u;
  }();
  return up.find(word) != std::string::npos;
}

// Extends the last run only when kind, size, file offset and LSN all carry on from it. This is
// what lets a lookup compute a record's place as offset + (lsn - firstLsn) * bytes. Records at 0,
// 2352 and 4704 for LSN 0 to 2 make one run of 3, which then takes only LSN 3 at byte 7056.
// Callers must add records in ascending LSN order.
void add_run(Session& s, RecordKind kind, std::uint64_t offset, std::uint32_t bytes,
             std::int32_t lsn) {
  if (!s.runs.empty()) {
    RecordRun& last = s.runs.back();
    if (last.kind == kind && last.bytes == bytes &&
        last.offset + static_cast<std::uint64_t>(last.count) * last.bytes == offset &&
        last.firstLsn + last.count == lsn) {
      ++last.count;
      return;
    }
  }
  s.runs.push_back(RecordRun{lsn, 1, offset, bytes, kind});
}

// One record of the builder's image, as the walk finds it.
struct WalkRecord {
  // Kept for each record because sizes of 2352 and 2450 mix, so the index alone does not give the
  // position.
  std::uint64_t offset;
  bool data;
};

// Walks the builder's image: a record that starts with the sync pattern is a data record of
// 2352 bytes, any other a CD-DA record of 2450 bytes. A session begins where a data
// record's address restarts lower and the next data record agrees with the new count (a
// single damaged header does not start one). Returns false when the records do not end
// exactly at the end of the file.
bool walk_builder(DiscImage& image, std::string& error) {
  const std::uint8_t* p = image.data.data();
  const std::uint64_t size = image.data.size();
  std::vector<std::uint64_t> starts{0};  // record index of each session's first record
  std::vector<WalkRecord> records;
  // No record is shorter than 2352 bytes, so this is an upper bound on their number and the vector
  // never has to grow.
  records.reserve(static_cast<std::size_t>(size / kRecordBytes) + 1);
  std::uint64_t pos = 0;
  while (pos < size) {
    // The size test comes first so that has_sync stays inside the file. A sync pattern with less
    // than a full record behind it counts as CD-DA and then fails the length test below.
    const bool data = size - pos >= kRecordBytes && has_sync(p + pos);
    const std::uint64_t bytes = data ? kRecordBytes : kBuilderCddaBytes;
    if (size - pos < bytes) {
      error = "the records of the image end " + std::to_string(size - pos) +
              " bytes before the end of the file (at byte " + std::to_string(pos) + ")";
      return false;
    }
    const std::uint64_t index = records.size();
    if (data) {
      const std::int32_t frame = header_frame(p + pos + 12);
      // In a sound session a record's header address equals its position counted from the
      // session's first pregap record, since that one has address 0.
      const std::uint64_t expected = index - starts.back();
      // An address below the expected one puts the session's start `frame` records back, not at
      // this record. With 156 records in session 1, record 156 with address 0 gives start 156, and
      // so would record 161 with address 5. A header that is not BCD gives -1 and is passed over.
      if (frame >= 0 && static_cast<std::uint64_t>(frame) < expected &&
          index - static_cast<std::uint64_t>(frame) > starts.back()) {
        // Confirm with the next record: a data record right behind with the next address.
        const std::uint64_t next = pos + kRecordBytes;
        if (next + kRecordBytes <= size && has_sync(p + next) &&
            header_frame(p + next + 12) == frame + 1) {
          starts.push_back(index - static_cast<std::uint64_t>(frame));
        }
      }
    }
    records.push_back(WalkRecord{pos, data});
    pos += bytes;
  }
  // The record count closes the last session, so session k always spans starts[k] up to starts[k +
  // 1].
  starts.push_back(records.size());
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    Session s;
    s.number = static_cast<int>(k) + 1;
    s.firstLsn = -kPregapSectors;
    s.firstRecord = starts[k];
    // Each session counts from -150 again, so its record 150 is LSN 0.
    std::int32_t lsn = -kPregapSectors;
    for (std::uint64_t i = starts[k]; i < starts[k + 1]; ++i, ++lsn) {
      const WalkRecord& r = records[i];
      add_run(s, r.data ? RecordKind::kData : RecordKind::kAudio, r.offset,
              r.data ? kRecordBytes : kBuilderCddaBytes, lsn);
    }
    // One past the last record: a session of 156 records ends at LSN 6.
    s.endLsn = lsn;
    image.sessions.push_back(std::move(s));
  }
  // Set only once the whole walk has succeeded; q_channel then looks for Q behind CD-DA records.
  image.subcode = SubcodeLayout::kBuilder98;
  return true;
}

// 2352-byte records from LSN 0, one session; a record with the sync pattern is data.
void walk_raw(DiscImage& image) {
  const std::uint8_t* p = image.data.data();
  Session s;
  // Rounds down, so a partial record at the end gets no LSN; it is noted below instead of failing
  // the open.
  const std::uint64_t n = image.data.size() / kRecordBytes;
  for (std::uint64_t i = 0; i < n; ++i) {
    const bool data = has_sync(p + i * kRecordBytes);
    add_run(s, data ? RecordKind::kData : RecordKind::kAudio, i * kRecordBytes, kRecordBytes,
            static_cast<std::int32_t>(i));
  }
  s.endLsn = static_cast<std::int32_t>(n);
  if (image.data.size() % kRecordBytes != 0) {
    image.notes.push_back("the file ends with " +
                          std::to_string(image.data.size() % kRecordBytes) +
                          " bytes that make no whole record");
  }
  image.sessions.push_back(std::move(s));
}

// Sessions over a file of 2352-byte records laid out by a sheet (cue or CloneCD).
int sessions_from_sheet(DiscImage& image, const SheetLayout& sheet, const char* source,
                        std::string& error) {
  const std::uint64_t records = image.data.size() / kRecordBytes;
  if (sheet.sessions.empty()) {
    error = "the sheet lists no track";
    return kOpenMalformed;
  }
  std::vector<std::uint64_t> starts;
  for (const SheetSession& ss : sheet.sessions) {
    if (ss.tracks.empty() || ss.tracks.front().indexes.empty()) {
      error = "session " + std::to_string(ss.number) + " of the sheet has no track";
      return kOpenMalformed;
    }
    // The LSNs of the sheet count over the whole file, so a session's first index is also its
    // first record number. The first session starts at record 0 whatever its first index says.
    starts.push_back(starts.empty() ? 0 : static_cast<std::uint64_t>(ss.tracks.front().indexes.front().lsn));
  }
  // With the file's record count as the last entry, the order check below also refuses a sheet
  // whose last session starts beyond the end of the file.
  starts.push_back(records);
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    if (starts[k + 1] < starts[k]) {
      error = "the sessions of the sheet are not in order";
      return kOpenMalformed;
    }
  }
  for (std::size_t k = 0; k < sheet.sessions.size(); ++k) {
    const SheetSession& ss = sheet.sessions[k];
    Session s;
    s.number = ss.number;
    s.firstRecord = starts[k];
    s.trackSource = source;
    // What turns LSNs of the file into LSNs of the session. With starts 0 and 750 in a file of
    // 1000 records, session 2 has base 750 and endLsn 250, and an index at 760 becomes LSN 10.
    const std::int32_t base = static_cast<std::int32_t>(starts[k]);
    s.endLsn = static_cast<std::int32_t>(starts[k + 1] - starts[k]);
    for (std::size_t t = 0; t < ss.tracks.size(); ++t) {
      Track track = ss.tracks[t];
      // Only the copy is rebased. The next track is still read from the sheet below, which is why
      // `base` is subtracted there again.
      for (TrackIndex& ix : track.indexes) ix.lsn -= base;
      track.firstLsn = track.indexes.front().lsn;
      // A track ends right before the first index of the next, so an index 0 pregap belongs to the
      // track it precedes: when track 2 has index 0 at 10, track 1 ends at 9.
      track.lastLsn = t + 1 < ss.tracks.size()
                          ? ss.tracks[t + 1].indexes.front().lsn - base - 1
                          : s.endLsn - 1;
      // A track with no records is allowed: first 10 and last 9 pass, first 10 and last 8 are
      // refused.
      if (track.firstLsn < 0 || track.lastLsn < track.firstLsn - 1) {
        error = "track " + std::to_string(track.number) + " of the sheet lies outside its file";
        return kOpenMalformed;
      }
      for (std::int32_t lsn = track.firstLsn; lsn <= track.lastLsn; ++lsn) {
        const std::uint64_t rec = starts[k] + static_cast<std::uint64_t>(lsn);
        // The kind follows the mode in the sheet; unlike in walk_raw, the sync pattern is not
        // looked at.
        const RecordKind kind = track.mode == kModeAudio ? RecordKind::kAudio : RecordKind::kData;
        add_run(s, kind, rec * kRecordBytes, kRecordBytes, lsn);
      }
      s.tracks.push_back(std::move(track));
    }
    image.sessions.push_back(std::move(s));
  }
  if (image.data.size() % kRecordBytes != 0) {
    image.notes.push_back("the file of the records ends with " +
                          std::to_string(image.data.size() % kRecordBytes) +
                          " bytes that make no whole record");
  }
  return kOpenOk;
}

int open_cue(DiscImage& image, std::string& error) {
  MappedFile sheetFile;
  if (sheetFile.open(image.path, error) != 0) return kOpenUnreadable;
  const std::string text(reinterpret_cast<const char*>(sheetFile.data()), sheetFile.size());
  SheetLayout sheet;
  if (parse_cue_sheet(text, sheet, error) != 0) return kOpenMalformed;
  // The records: the FILE line's name beside the sheet, else <base>.bin (as libcdio reads).
  std::vector<std::string> candidates;
  if (!sheet.fileName.empty()) candidates.push_back(directory_of(image.path) + sheet.fileName);
  candidates.push_back(without_extension(image.path) + ".bin");
  // The first candidate that exists wins, so <base>.bin serves only when the name in the sheet
  // leads nowhere.
  for (const std::string& c : candidates) {
    if (regular_file_exists(c)) {
      image.dataPath = c;
      break;
    }
  }
  // Relies on open_image having reset the image, so that an empty path means no candidate was
  // found.
  if (image.dataPath.empty()) {
    error = "the records of the cue sheet (" + candidates.front() + ") are not there";
    return kOpenUnreadable;
  }
  if (image.data.open(image.dataPath, error) != 0) return kOpenUnreadable;
  return sessions_from_sheet(image, sheet, "cue sheet", error);
}

int open_clonecd(DiscImage& image, std::string& error) {
  MappedFile sheetFile;
  if (sheetFile.open(image.path, error) != 0) return kOpenUnreadable;
  const std::string text(reinterpret_cast<const char*>(sheetFile.data()), sheetFile.size());
  SheetLayout sheet;
  if (parse_clonecd_sheet(text, sheet, error) != 0) return kOpenMalformed;
  const std::string base = without_extension(image.path);
  image.dataPath = base + ".img";
  if (image.data.open(image.dataPath, error) != 0) return kOpenUnreadable;
  // The .img is required but the .sub is not: without it `subcode` stays kNone and q_channel
  // answers false.
  if (regular_file_exists(base + ".sub")) {
    image.subPath = base + ".sub";
    if (image.sub.open(image.subPath, error) != 0) return kOpenUnreadable;
    image.subcode = SubcodeLayout::kCloneCd96;
    const std::uint64_t records = image.data.size() / kRecordBytes;
    // A .sub of another length is only noted, because q_channel checks each read against its size.
    if (image.sub.size() != records * kCloneCdSubBytes) {
      image.notes.push_back("the .sub holds " + std::to_string(image.sub.size() / kCloneCdSubBytes) +
                            " records of subcode for " + std::to_string(records) + " records");
    }
  }
  return sessions_from_sheet(image, sheet, "CloneCD sheet", error);
}

void open_iso(DiscImage& image) {
  Session s;
  s.trackSource = "ISO image";
  const std::uint64_t n = image.data.size() / kBlockBytes;
  s.endLsn = static_cast<std::int32_t>(n);
  // Blocks carry no sync or header, so the whole file is one run. An empty file gets none, and its
  // track ends at LSN -1.
  if (n > 0) s.runs.push_back(RecordRun{0, static_cast<std::int32_t>(n), 0, kBlockBytes, RecordKind::kBlock});
  Track t;
  t.number = 1;
  t.mode = 1;
  // Bit 2 of the Q control field marks a data track.
  t.control = 4;
  t.firstLsn = 0;
  t.lastLsn = s.endLsn - 1;
  t.indexes.push_back(TrackIndex{1, 0});
  s.tracks.push_back(t);
  if (image.data.size() % kBlockBytes != 0) {
    image.notes.push_back("the file ends with " + std::to_string(image.data.size() % kBlockBytes) +
                          " bytes that make no whole block");
  }
  image.sessions.push_back(std::move(s));
}

}  // namespace

const char* format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::kBuilder: return "builder";
    case ImageFormat::kRaw: return "raw";
    case ImageFormat::kCue: return "cue";
    case ImageFormat::kCloneCd: return "clonecd";
    case ImageFormat::kIso: return "iso";
    case ImageFormat::kUnknown: break;
  }
  return "unknown";
}

// Compares with what format_name returns, so the two cannot drift apart. "unknown" gives kUnknown
// like any unlisted name, and in OpenOptions that value asks for detection.
ImageFormat format_from_name(const std::string& name) {
  for (ImageFormat f : {ImageFormat::kBuilder, ImageFormat::kRaw, ImageFormat::kCue,
                        ImageFormat::kCloneCd, ImageFormat::kIso}) {
    if (name == format_name(f)) return f;
  }
  return ImageFormat::kUnknown;
}

// Each half must be a decimal digit: 0x59 gives 59, 0x5A gives -1.
int from_bcd(std::uint8_t b) {
  if ((b >> 4) > 9 || (b & 15) > 9) return -1;
  return (b >> 4) * 10 + (b & 15);
}

// 75 frames make a second, so 00:02:00 gives 150, the address of LSN 0. Minutes may run to 99,
// which makes 449999 the largest result.
std::int32_t header_frame(const std::uint8_t* h) {
  const int m = from_bcd(h[0]), s = from_bcd(h[1]), f = from_bcd(h[2]);
  if (m < 0 || s < 0 || f < 0 || s > 59 || f > 74) return -1;
  return (m * 60 + s) * 75 + f;
}

// The order of the tests matters: text, then the sync pattern, then the ISO identifier, and sizes
// last, since a size says least about the content.
ImageFormat detect_format(const std::uint8_t* head, std::size_t headBytes, std::uint64_t size,
                          const std::string& name) {
  const std::string ext = extension(name);
  // Sheets are text: a CloneCD control file is an INI file with [CloneCD], a cue sheet has
  // FILE and TRACK lines.
  const std::size_t probe = std::min<std::size_t>(headBytes, 4096);
  if (looks_like_text(head, probe)) {
    if (text_has_word(head, probe, "[CLONECD]")) return ImageFormat::kCloneCd;
    if (text_has_word(head, probe, "FILE") && text_has_word(head, probe, "TRACK")) {
      return ImageFormat::kCue;
    }
    return ImageFormat::kUnknown;
  }
  // A data record first: its header address tells the builder's image (the pregap, address
  // 0) from records that begin at LSN 0 (address 150).
  if (headBytes >= 16 && has_sync(head)) {
    const std::int32_t frame = header_frame(head + 12);
    if (frame == 0) return ImageFormat::kBuilder;
    if (frame == kPregapSectors) return ImageFormat::kRaw;
    // Any other address, or a header that is not BCD (-1), settles nothing, so the extension
    // decides.
    return ext == "bin" || ext == "img" ? ImageFormat::kRaw : ImageFormat::kBuilder;
  }
  // ISO 9660 blocks: the volume descriptor's standard identifier at LSN 16.
  if (headBytes >= kIsoMagicOffset + 5 && std::memcmp(head + kIsoMagicOffset, "CD001", 5) == 0) {
    return ImageFormat::kIso;
  }
  // CD-DA first: the builder's records are 2450 bytes, others 2352. The sizes decide when
  // only one of them divides the file; the extension when both do.
  if (size == 0) return ImageFormat::kUnknown;
  const bool builder = size % kBuilderCddaBytes == 0 || headBytes >= kBuilderCddaBytes + 16;
  const bool raw = size % kRecordBytes == 0;
  // 7350 bytes are 3 records of 2450 and no whole number of 2352; 11760 are 5 of 2352 and no whole
  // number of 2450. 58800 is the smallest size both divide (24 and 25 records), and there the
  // extension decides.
  if (raw && !(size % kBuilderCddaBytes == 0)) return ImageFormat::kRaw;
  if (size % kBuilderCddaBytes == 0 && !raw) return ImageFormat::kBuilder;
  if (raw) return ext == "bin" ? ImageFormat::kRaw : ImageFormat::kBuilder;
  // Neither size divides the file, as when CD-DA and data records mix: 2450 + 2352 = 4802 bytes.
  // One CD-DA record and 16 bytes more are enough to try the builder's layout; walk_builder then
  // checks it record by record.
  return builder ? ImageFormat::kBuilder : ImageFormat::kUnknown;
}

int open_image(const std::string& path, const OpenOptions& options, DiscImage& image,
               std::string& error) {
  // The readers append to `sessions` and `notes`, so an image used before must start empty.
  image = DiscImage();
  image.path = path;
  MappedFile file;
  if (file.open(path, error) != 0) return kOpenUnreadable;
  ImageFormat format = options.format;
  if (format == ImageFormat::kUnknown) {
    format = detect_format(file.data(), static_cast<std::size_t>(file.size()), file.size(), path);
  }
  image.format = format;
  switch (format) {
    case ImageFormat::kCue:
      return open_cue(image, error);
    case ImageFormat::kCloneCd:
      return open_clonecd(image, error);
    case ImageFormat::kBuilder:
      image.dataPath = path;
      // The readers work on image.data, so the mapping has to move there before they run.
      image.data = std::move(file);
      if (!walk_builder(image, error)) {
        // Records of 2352 bytes throughout: a raw file after all.
        if (options.format == ImageFormat::kUnknown && image.data.size() % kRecordBytes == 0) {
          image.sessions.clear();
          image.subcode = SubcodeLayout::kNone;
          image.format = ImageFormat::kRaw;
          walk_raw(image);
          for (Session& s : image.sessions) tracks_from_records(image, s, 1);
          return kOpenOk;
        }
        return kOpenMalformed;
      }
      {
        // Track numbers run on across sessions: after two tracks in session 1, session 2 begins
        // with track 3.
        int next = 1;
        for (Session& s : image.sessions) {
          tracks_from_records(image, s, next);
          next += static_cast<int>(s.tracks.size());
        }
      }
      return kOpenOk;
    case ImageFormat::kRaw:
      image.dataPath = path;
      image.data = std::move(file);
      walk_raw(image);
      for (Session& s : image.sessions) tracks_from_records(image, s, 1);
      return kOpenOk;
    case ImageFormat::kIso:
      image.dataPath = path;
      image.data = std::move(file);
      open_iso(image);
      return kOpenOk;
    case ImageFormat::kUnknown:
      break;
  }
  error = path + ": not a disc image this program reads (builder image, cue sheet, CloneCD, "
                 "2352-byte records, ISO image)";
  return kOpenUnrecognised;
}

// Finds the first run that starts beyond `lsn` and steps back one. With runs at -150 (154 records)
// and 4 (2 records), LSN 5 lands in the second, while LSN 6 passes its end and gives nullptr. The
// pointer goes into session.runs and holds only while that vector is unchanged.
const RecordRun* find_run(const Session& session, std::int32_t lsn) {
  const auto& runs = session.runs;
  auto it = std::upper_bound(runs.begin(), runs.end(), lsn,
                             [](std::int32_t v, const RecordRun& r) { return v < r.firstLsn; });
  if (it == runs.begin()) return nullptr;
  --it;
  if (lsn >= it->firstLsn + it->count) return nullptr;
  return &*it;
}

const std::uint8_t* record_at(const DiscImage& image, const Session& session, std::int32_t lsn,
                              RecordKind* kind) {
  const RecordRun* run = find_run(session, lsn);
  if (run == nullptr) return nullptr;
  const std::uint64_t offset =
      run->offset + static_cast<std::uint64_t>(lsn - run->firstLsn) * run->bytes;
  // Checks the 2352 or 2048 bytes a caller may read through the pointer, not the 98 subcode bytes
  // behind builder CD-DA.
  if (offset + (run->kind == RecordKind::kBlock ? kBlockBytes : kRecordBytes) > image.data.size()) {
    return nullptr;
  }
  // Set only on success; on nullptr the caller's value stays as it was.
  if (kind != nullptr) *kind = run->kind;
  return image.data.data() + offset;
}

std::uint32_t user_data(const std::uint8_t* record, RecordKind kind, const std::uint8_t** data) {
  switch (kind) {
    case RecordKind::kAudio:
      *data = record;
      return kRecordBytes;
    case RecordKind::kBlock:
      *data = record;
      return kBlockBytes;
    case RecordKind::kData:
      break;
  }
  // Byte 15 is the mode, the last of the four header bytes behind the sync pattern.
  switch (record[15]) {
    case 0:
      *data = record + 16;
      return 2336;
    case 1:
      *data = record + 16;
      return 2048;
    case 2:
      *data = record + 24;
      // Mode 2 data starts at 24, behind an 8-byte subheader at 16 whose third byte, at 18, is the
      // submode.
      return (record[18] & 0x20) != 0 ? 2324 : 2048;  // the Form 2 bit
    default:
      *data = record;
      // The pointer is still set, but the size of 0 tells callers there is nothing to read.
      return 0;
  }
}

bool q_channel(const DiscImage& image, const Session& session, std::int32_t lsn,
               std::uint8_t* q) {
  if (image.subcode == SubcodeLayout::kCloneCd96) {
    if (lsn < 0) return false;
    // The .sub runs over the whole file, so the session's start is added. In a session that starts
    // at record 750, LSN 2 is record 752, and its Q begins at byte 752 * 96 + 12 = 72204.
    const std::uint64_t rec = session.firstRecord + static_cast<std::uint64_t>(lsn);
    if ((rec + 1) * kCloneCdSubBytes > image.sub.size()) return false;
    // The first 12 bytes of the 96 are P; Q follows.
    std::memcpy(q, image.sub.data() + rec * kCloneCdSubBytes + 12, 12);
    return true;
  }
  if (image.subcode == SubcodeLayout::kBuilder98) {
    const RecordRun* run = find_run(session, lsn);
    // In the builder's image only CD-DA records have subcode behind them.
    if (run == nullptr || run->kind != RecordKind::kAudio) return false;
    const std::uint8_t* sub = image.data.data() + run->offset +
                              static_cast<std::uint64_t>(lsn - run->firstLsn) * run->bytes +
                              kRecordBytes;
    // Symbols 2..97: bit 6 of each is one bit of Q, the first bit the top bit of byte 0.
    for (int i = 0; i < 12; ++i) {
      std::uint8_t b = 0;
      // Symbols 2 to 9 make byte 0 and 90 to 97 make byte 11; each shift moves the earlier bits
      // up.
      for (int k = 0; k < 8; ++k) b = static_cast<std::uint8_t>(b << 1 | ((sub[2 + i * 8 + k] >> 6) & 1));
      q[i] = b;
    }
    return true;
  }
  return false;
}

// Needs firstLsn, endLsn and the runs to be in place. Tracks of an earlier call are dropped, so it
// can be run again.
void tracks_from_records(const DiscImage& image, Session& session, int firstNumber) {
  session.tracks.clear();
  session.trackSource = "records";
  // Equals no track mode, so the first record never seems to continue a track.
  int current = -2;
  for (std::int32_t lsn = session.firstLsn; lsn < session.endLsn; ++lsn) {
    RecordKind kind = RecordKind::kData;
    const std::uint8_t* r = record_at(image, session, lsn, &kind);
    int mode = current;
    if (r != nullptr) {
      mode = kind == RecordKind::kAudio ? kModeAudio : kind == RecordKind::kBlock ? 1 : r[15];
    }
    // A mode byte outside 0 to 2 keeps the current mode, so one damaged header does not split a
    // track. An LSN without a record has the same effect.
    if (mode != 0 && mode != 1 && mode != 2 && mode != kModeAudio) mode = current;
    if (lsn < 0) {
      // The pregap records belong to the first track, as its index 0.
      if (session.tracks.empty()) {
        Track t;
        t.number = firstNumber;
        t.firstLsn = lsn;
        t.indexes.push_back(TrackIndex{0, lsn});
        session.tracks.push_back(t);
      }
      session.tracks.back().lastLsn = lsn;
      continue;
    }
    // LSN 0 joins the track its pregap opened and gives it index 1. Mode and control are taken
    // from here, not from the pregap records.
    if (lsn == 0 && !session.tracks.empty()) {
      Track& t = session.tracks.back();
      t.indexes.push_back(TrackIndex{1, 0});
      t.mode = mode;
      t.control = mode == kModeAudio ? 0 : 4;
      t.lastLsn = 0;
      current = mode;
      continue;
    }
    // Only a change of mode opens a track, so two CD-DA tracks side by side come out as one. With
    // Mode 1 up to LSN 3 and CD-DA from 4, track 2 starts at LSN 4.
    if (mode != current || session.tracks.empty()) {
      Track t;
      t.number = firstNumber + static_cast<int>(session.tracks.size());
      t.mode = mode;
      t.control = mode == kModeAudio ? 0 : 4;
      t.firstLsn = lsn;
      t.indexes.push_back(TrackIndex{1, lsn});
      session.tracks.push_back(t);
      current = mode;
    }
    session.tracks.back().lastLsn = lsn;
  }
}

}  // namespace kwbdisc
