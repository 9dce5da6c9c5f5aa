/*
 * Lays the files of a directory tree, or the sources of a CD-DA track, onto consecutive sectors. A
 * FileWriter holds a SourceCursor for each usable source; sources are measured up front, because a
 * file can be placed by its end, and opened for writing when their turn comes. The loops take the
 * first unfinished cursor, write one sector from it, add to its used bytes and drop it once these
 * reach its length. The LSN is passed in and the next free one returned, while track mode, file
 * number and outputs are shared state in `cw.sectors`, to be set before the sectors that depend on
 * them.
 */
#include "sectors/content.h"

#include <algorithm>
#include <cstring>

#include "sectors/subcode.h"

namespace kwb {
namespace {

constexpr std::size_t kSourceBufferSize = 32767;
constexpr std::uint32_t kUserBytes = kUserDataBytes;
constexpr std::uint32_t kForm2Bytes = kForm2DataBytes;
constexpr std::uint32_t kAdpcmBytes = kAdpcmDataBytes;
constexpr std::uint32_t kMode0Bytes = 2336;
constexpr std::uint32_t kCddaBytes = kSectorBytes;

// MPEG video sequence end code and the trailer written behind the data.
constexpr std::uint8_t kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};
constexpr std::uint32_t kTrailerZeros = 32;
// The trailer is 4 + 32 = 36 bytes, or 16384 + 4 + 32 = 16420 with MpegFlush.
constexpr std::uint32_t kFlushZeros = 16384;
constexpr std::size_t kMpegStep = 2048;

// Without an image output the same walk still runs, but a sector that was not written no longer
// ends the run.
bool image_built(const ContentWriter& cw) { return cw.sectors->outputs.imageOut != nullptr; }

bool show_progress(const ContentWriter& cw) { return image_built(cw) && !cw.options->silent; }

[[noreturn]] void dummy_sector_failed(ContentWriter& cw) {
  set_detail(*cw.con, "writing dummy sector");
  report_run_error(*cw.con, kErrWrite);
  end_run(*cw.con, 1);
}

// One gap sector at `lsn`; while the image is built a sector that is not written is fatal.
void gap_sector(ContentWriter& cw, const FileMarks* marks, std::int32_t lsn) {
  if (write_dummy_sector(*cw.sectors, marks, lsn) == lsn && image_built(cw)) {
    dummy_sector_failed(cw);
  }
}

// Offset of the first end code in `data[0, n)`, or -1.
long find_end_code(const std::uint8_t* data, std::size_t n) {
  if (n < 4) return -1;
  for (std::size_t i = 0; i + 4 <= n; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB7) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

// Measures an MPEG_VIDEO source: the data end just behind its first sequence end code, and
// `codeAt` is where that code starts (-1 when the file has none; the data then end with the
// file). Returns the measured data length d, or -1 when the file cannot be opened.
std::int64_t measure_mpeg_video(ContentWriter& cw, const FileSource& source,
                                std::int64_t& codeAt) {
  codeAt = -1;
  HostFile f = open_input(source.name, false, kSourceBufferSize);
  if (!f) {
    set_detail(*cw.con, "file = %s", source.name.c_str());
    report_run_error(*cw.con, kErrOpen);
    ++cw.lostItems;
    return -1;
  }
  // Three bytes more than a step: a code starting at byte 2047 ends at byte 2050, which is still
  // inside the same read.
  std::vector<std::uint8_t> buf(kMpegStep + 3);
  std::FILE* fp = f.get();
  std::fseek(fp, 0, SEEK_END);
  const std::int64_t size = std::ftell(fp);
  // The end code usually stands near the end: look at the last 2048 bytes first.
  const std::int64_t tail = std::max<std::int64_t>(0, size - static_cast<std::int64_t>(kMpegStep));
  // For a file under 2048 bytes `tail` is 0, so this read covers all of it and `tail + at` is
  // still a file offset.
  std::fseek(fp, static_cast<long>(tail), SEEK_SET);
  std::size_t n = std::fread(buf.data(), 1, kMpegStep, fp);
  long at = find_end_code(buf.data(), n);
  if (at >= 0) {
    codeAt = tail + at;
    return codeAt + 4;
  }
  // Otherwise from the start, in overlapping reads so that a code across two steps is seen.
  for (std::int64_t pos = 0; pos < size; pos += static_cast<std::int64_t>(kMpegStep)) {
    std::fseek(fp, static_cast<long>(pos), SEEK_SET);
    n = std::fread(buf.data(), 1, buf.size(), fp);
    at = find_end_code(buf.data(), n);
    if (at >= 0) {
      codeAt = pos + at;
      return codeAt + 4;
    }
  }
  // `codeAt` is still -1 here, which make_source_cursor takes as the sign to treat the source as
  // plain data without a generated trailer.
  return size;
}

// Describes one sector to the sector writer. The result points at the cursor, so it must not
// outlive it, and `cursor.endOfFile` has to be set before the call because its value is copied
// here.
SectorSource sector_source(const FileWriter& writer, SourceCursor& cursor) {
  SectorSource s;
  s.payload = &cursor;
  s.sourceType = cursor.source->sourceType;
  s.codingInformation = cursor.source->codingInformation;
  s.realtime = cursor.source->realtime;
  s.subHeader = cursor.source->subHeader;
  s.endOfFile = cursor.endOfFile ? 1 : 0;
  s.file = writer.marks;
  return s;
}

RelSourceInfo rel_source_info(const SourceCursor& cursor) {
  RelSourceInfo info;
  info.source = cursor.source;
  info.fileSize = static_cast<std::int32_t>(cursor.fileSize);
  info.length = static_cast<std::int32_t>(cursor.length);
  info.sourceSerial = cursor.sourceSerial;
  info.fileSerial = cursor.fileSerial;
  return info;
}

RelFileInfo rel_file_info(const FileWriter& writer) {
  RelFileInfo info;
  info.file = writer.fileRecord;
  return info;
}

// Drops the first unfinished cursor; its subcode file, if still open, stops being an output.
void drop_cursor(ContentWriter& cw, FileWriter& writer) {
  SourceCursor& cursor = *writer.cursors[writer.nextCursor];
  // The outputs hold a plain pointer to a file this cursor owns; it has to be cleared before the
  // reset below destroys the file.
  if (cursor.subcodeFile && cw.sectors->outputs.subcodeOut == cursor.subcodeFile.get()) {
    cw.sectors->outputs.subcodeOut = nullptr;
  }
  // Only the slot is emptied; the vector keeps its size and `nextCursor` moves past it. Any
  // reference to this cursor is dead from here on.
  writer.cursors[writer.nextCursor].reset();
  ++writer.nextCursor;
}

bool is_cdda(const ContentWriter& cw) { return cw.sectors->context.trackMode == kTrackCdda; }

// Opens the source file of `cursor` (and, in a CD-DA track, its subcode). Returns false when
// it cannot be opened; the failure has been reported.
bool open_source(ContentWriter& cw, SourceCursor& cursor) {
  // `hostPath` is what measure_input was given to fill in. An MPEG_VIDEO source is measured by
  // another route and never passes through it.
  cursor.file = cursor.hostPath.empty()
                    ? open_input(cursor.source->name, false, kSourceBufferSize)
                    : open_measured_input(cursor.hostPath, kSourceBufferSize);
  if (!cursor.file) {
    set_detail(*cw.con, "file = %s", cursor.source->name.c_str());
    report_run_error(*cw.con, kErrOpen);
    ++cw.lostItems;
    return false;
  }
  // fill() works out its limits from `readPosition`, not from the stream, so the two must start at
  // the same place.
  cursor.readPosition = cursor.source->offset;
  if (cursor.source->offset != 0) {  // a fresh stream stands at 0 already
    std::fseek(cursor.file.get(), static_cast<long>(cursor.source->offset), SEEK_SET);
  }
  if (is_cdda(cw) && !prepare_cdda_source(cw, cursor)) {
    cursor.file.close();
    return false;
  }
  return true;
}

// The first unfinished cursor of `writer`, its file opened, or none.
SourceCursor* next_open_source(ContentWriter& cw, FileWriter& writer, std::int32_t lsn) {
  while (writer.nextCursor < writer.cursors.size()) {
    SourceCursor& cursor = *writer.cursors[writer.nextCursor];
    // Set on every call, also for a cursor that is already open, because write_source_sector picks
    // the Form 1 or Form 2 writer by it.
    cw.sectors->context.sourceForm = cursor.source->dataType;
    // An open file means the source has begun, so the steps below run once per source, at its
    // first sector.
    if (cursor.file) return &cursor;
    if (!open_source(cw, cursor)) {
      // A source that cannot be opened is passed over and the next one starts at the same LSN. Its
      // sectors stay in `sectorCount`, so write_file_contents makes up for them with gap sectors
      // at the end of the file.
      drop_cursor(cw, writer);
      continue;
    }
    writer.lastSourceName = cursor.source->name;
    if (cw.options->printDosFile) {
      print_sector_event(*cw.con, true, lsn, "source dos-file %s \n", cursor.source->name.c_str());
    }
    if (is_cdda(cw)) toc_index(*cw.tables, lsn);
    rel_source_begin(*cw.tables, rel_source_info(cursor), cw.sectors->context.fileNumber,
                     cw.sectors->context.channelNumber, lsn);
    return &cursor;
  }
  return nullptr;
}

// Writes one sector from `cursor` and returns the bytes it took from the source.
std::uint32_t write_source_sector(ContentWriter& cw, const FileWriter& writer,
                                  SourceCursor& cursor, std::int32_t lsn) {
  const std::uint32_t bytes = cursor.bytesPerSector;
  // True for the sector that uses up the last source. `used` does not yet include this sector, and
  // the flag must be set before sector_source copies it.
  cursor.endOfFile = cursor.lastSource && cursor.used + bytes >= cursor.length;
  const SectorSource source = sector_source(writer, cursor);
  SectorWriter& w = *cw.sectors;
  std::int32_t next = lsn;
  switch (w.context.trackMode) {
    case kTrackCdda: next = write_cdda_sector(w, source, lsn); break;
    case kTrackMode0: next = write_mode0_sector(w, lsn); break;
    case kTrackMode1: next = write_mode1_sector(w, source, lsn); break;
    case kTrackMode2:
      if (w.context.sourceForm == kForm1) {
        next = write_form1_sector(w, source, lsn);
      } else if (w.context.sourceForm == kForm2) {
        next = write_form2_sector(w, source, lsn);
      }
      break;
    default: break;
  }
  // An unchanged LSN means no sector was written. That also covers a Mode 2 source whose form is
  // neither 1 nor 2, since no writer is called for it.
  if (next == lsn && image_built(cw)) end_run(*cw.con, 1);
  return bytes;
}

// Closes and drops `cursor` once it has given all its bytes.
void finish_source_if_done(ContentWriter& cw, FileWriter& writer, SourceCursor& cursor,
                           std::int32_t lsn) {
  // `used` grows by whole sectors and may pass `length`: 3000 bytes at 2048 per sector give 2048,
  // then 4096, which ends the source.
  if (cursor.used < cursor.length) return;
  // The end is given as the LSN behind the source's last sector. This has to come before the drop,
  // which destroys the cursor.
  rel_source_end(*cw.tables, rel_source_info(cursor), lsn + 1);
  cursor.file.close();
  if (is_cdda(cw)) finish_cdda_source(cw, cursor);
  // Must stay last: `cursor` refers to the object destroyed here, and callers must not touch it
  // after this function returns.
  drop_cursor(cw, writer);
}

// Writes the sectors of a kind 1 file from `lsn`; `limit` > 0 stops after that many.
std::int32_t write_file_contents(ContentWriter& cw, FileWriter& writer, std::int32_t lsn,
                                 std::uint32_t limit) {
  cw.sectors->context.channelNumber = 0;
  // A null name makes print_progress show "CDDA" instead.
  const char* name = writer.fileRecord != nullptr ? writer.fileRecord->isoName.c_str() : nullptr;
  for (std::uint32_t count = 0; limit == 0 || count < limit; ++count) {
    // Each pass writes one sector: from a source while one is left, then gap sectors until
    // `sectorCount` is reached.
    SourceCursor* cursor = next_open_source(cw, writer, lsn);
    if (cursor != nullptr) {
      cursor->used += write_source_sector(cw, writer, *cursor, lsn);
      ++writer.written;
      finish_source_if_done(cw, writer, *cursor, lsn);
    } else if (writer.written >= writer.sectorCount) {
      break;
    } else {
      // Reached when the file's minimum length exceeds its sources or a source was dropped. The
      // file keeps its planned size, which its start position may have been worked out from.
      gap_sector(cw, &writer.marks, lsn);
      ++writer.written;
    }
    if (limit == 0 && show_progress(cw)) {
      print_progress(cw, name, static_cast<long>(writer.written),
                     static_cast<long>(writer.sectorCount));
    }
    ++lsn;
  }
  return lsn;
}

// The data length of a kind 1 file's directory records.
std::uint32_t iso_size(const ContentWriter& cw, const FileWriter& writer) {
  const std::uint8_t mode = cw.sectors->context.trackMode;
  if (mode != kTrackMode2) return writer.isoSize;  // CD-DA: set with the writer
  // Only a single source can give a length finer than whole sectors; with several, each sector
  // counts as `kUserBytes`.
  if (writer.cursors.size() == 1) {
    const SourceCursor& only = *writer.cursors.front();
    // Of a source that carries its own subheaders, 8 bytes of every sector's share are the
    // subheader, not file data.
    const std::uint32_t headers = only.source->subHeader ? kSubheaderBytes * only.sectorCount : 0;
    const std::uint32_t data = only.length > headers ? only.length - headers : 0;
    if (only.source->dataType == kForm1) return data;
    const std::uint32_t perSector =
        only.bytesPerSector - (only.source->subHeader ? kSubheaderBytes : 0);
    const std::uint32_t r = data % perSector;
    // The last sector counts with its real bytes. With 2324 bytes per sector and `kUserBytes` at
    // 2048, 5000 bytes take 3 sectors and leave r = 352, so the size is 2 * 2048 + 352 = 4448. A
    // remainder of 0 or above `kUserBytes` counts as a full sector.
    if (r >= 1 && r <= kUserBytes) return (writer.sectorCount - 1) * kUserBytes + r;
  }
  return writer.sectorCount * kUserBytes;
}

// Reports content that this build leaves out; the build fails at its end.
void skip_unsupported(ContentWriter& cw, const char* what, const char* name) {
  set_detail(*cw.con, "%s is not supported by this build, left out: %s", what, name);
  report_run_error(*cw.con, kErrUnsupported);
  ++cw.skippedContent;
}

// Measures the file, pads up to a requested start, then writes its sectors and returns the LSN
// behind them. A file that is left out, or has no usable source, returns `lsn` unchanged and takes
// no room on the disc.
std::int32_t write_file_entry(ContentWriter& cw, const File& file, std::int32_t lsn) {
  if (file.sourceKind == 2 || (file.sourceKind == 3 && file.sectorRate != 0)) {
    skip_unsupported(cw, "MpegMultiplex", file.isoName.c_str());
    return lsn;
  }
  if (file.sourceKind == 3) {
    skip_unsupported(cw, "Channel interleave", file.isoName.c_str());
    return lsn;
  }
  std::unique_ptr<FileWriter> writer = make_file_writer(cw, file);
  if (!writer) return lsn;
  SectorWriter& w = *cw.sectors;
  // Gap sectors before the file must not carry the number of the previous file; its own number is
  // set once they are written.
  w.context.fileNumber = 0;
  w.context.channelNumber = 0;

  // A requested start: an end position counts back by the file's sectors.
  std::int64_t start = -1;
  if (file.endTimeS.given() && file.endTimeS.value != 0) {
    // An end at 1000 with 100 sectors gives a start at 900. A time of 0 counts as not given, and
    // -1 stands for no request.
    start = std::int64_t{file.endTimeS.value} - writer->sectorCount;
  } else if (file.beginTimeS.given() && file.beginTimeS.value != 0) {
    start = file.beginTimeS.value;
  }
  // A start already passed is reported, but the file is still written, directly at `lsn`, since
  // the gap loop below then has nothing to do.
  if (start >= 0 && start < lsn) {
    set_detail(*cw.con, "ISO file = %s , set from LSN=%ld", file.isoName.c_str(),
               static_cast<long>(lsn));
    report_run_error(*cw.con, kErrOverlapped);
  }
  // Needed before set_file_location, which hands this size on together with the location.
  writer->isoSize = iso_size(cw, *writer);
  // No marks are passed, as these sectors lie before the file and its trigger and end-of-record
  // positions do not concern them.
  for (; lsn < start; ++lsn) gap_sector(cw, nullptr, lsn);

  writer->startLsn = lsn;
  if (cw.options->printIso) {
    print_sector_event(*cw.con, false, lsn, "ISO-file < %s > Begin\n", file.isoName.c_str());
  }
  rel_iso_file_begin(*cw.tables, rel_file_info(*writer), lsn);
  if (cw.patches != nullptr) cw.patches->set_file_location(file, lsn, writer->isoSize);

  HostFile copy;
  if (!file.dosName.empty()) {
    copy = create_output(file.dosName);
    if (!copy) {
      std::string lower = file.dosName;
      lower_case_ascii(lower);
      set_detail(*cw.con, "file = %s", lower.c_str());
      report_run_error(*cw.con, kErrOpen);
      ++cw.lostItems;
    }
    // Null when the copy could not be created; the file then still goes into the image, without a
    // copy.
    w.outputs.fileOut = copy.get();
  }
  // The script's positions count from the file's first sector and become disc LSNs here: trigger
  // 10 in a file at LSN 500 is 510. `kNoLsn` must be left alone, or a missing mark would turn into
  // a real position.
  if (writer->marks.triggerLsn != kNoLsn) writer->marks.triggerLsn += lsn;
  if (writer->marks.eorLsn != kNoLsn) writer->marks.eorLsn += lsn;
  w.context.fileNumber = static_cast<std::uint8_t>(file.fileNo);

  lsn = write_file_contents(cw, *writer, lsn, 0);

  if (show_progress(cw)) {
    print_counter(*cw.con, file.isoName.c_str(), static_cast<long>(writer->sectorCount),
                  static_cast<long>(writer->sectorCount));
    print_counter_done(*cw.con);
  }
  // Detached before the close, so the shared outputs never point at a closed file.
  w.outputs.fileOut = nullptr;
  if (copy && copy.close() != 0) end_run(*cw.con, 1);  // the copy lost data on its way out
  rel_iso_file_end(*cw.tables, rel_file_info(*writer), lsn);
  return lsn;
}

// A directory's own files come first, in script order, then its subdirectories one after the
// other, each with all its contents. This order decides where files stand on the disc.
std::int32_t walk_directory(ContentWriter& cw, const Directory& dir, std::int32_t lsn) {
  for (const ContentItem& item : dir.contents) {
    if (item.kind == ContentItem::kExtent) {
      const Extent& extent = *item.extent;
      const char* first = extent.fileInterleaves.empty() || !extent.fileInterleaves[0]->file
                              ? ""
                              : extent.fileInterleaves[0]->file->isoName.c_str();
      skip_unsupported(cw, "Extent", first);
    } else if (item.file) {
      lsn = write_file_entry(cw, *item.file, lsn);
    }
  }
  for (const auto& child : dir.children) lsn = walk_directory(cw, *child, lsn);
  return lsn;
}

// A writer for `sources` in the current track, or none when none of them can be measured.
std::unique_ptr<FileWriter> make_source_writer(
    ContentWriter& cw, const std::vector<std::unique_ptr<FileSource>>& sources,
    std::uint16_t fileSerial) {
  auto writer = std::make_unique<FileWriter>();
  for (const auto& source : sources) {
    std::unique_ptr<SourceCursor> cursor = make_source_cursor(cw, *source, fileSerial);
    // A source that cannot be measured adds no sectors, unlike one that fails later at opening,
    // whose sectors are already counted.
    if (!cursor) continue;
    writer->sectorCount += cursor->sectorCount;
    writer->isoSize += cursor->length;
    writer->cursors.push_back(std::move(cursor));
  }
  if (writer->cursors.empty()) return nullptr;
  // Set after the loop so that it falls on the last source that is left, even when later ones in
  // the script were passed over. write_source_sector needs it to mark the end of the file.
  writer->cursors.back()->lastSource = true;
  // Replaces the sum of the source lengths: a CD-DA file is recorded with `kUserBytes` per sector,
  // although each sector takes `kCddaBytes` from the source.
  if (is_cdda(cw)) writer->isoSize = writer->sectorCount * kUserBytes;
  return writer;
}

}  // namespace

// Copies the next bytes of the source to `dest` and returns how many there were. Past the end it
// returns fewer than `count`, down to 0, and leaves the rest of `dest` untouched. For MPEG video
// with an end code, the file is read up to that code and the trailer is generated in place of what
// follows it.
std::size_t SourceCursor::fill(std::uint8_t* dest, std::size_t count) {
  if (!file) return 0;
  std::size_t filled = 0;
  if (mpeg && readPosition >= mpegDataEnd) {
    // The trailer: zeros (with MpegFlush 16384 of them), the end code, 32 zeros.
    const std::int64_t start = readPosition - mpegDataEnd;
    // Relative to the trailer's start: 36 - 32 - 4 = 0 without MpegFlush, 16420 - 36 = 16384 with
    // it.
    const std::int64_t codeAt = trailerBytes - kTrailerZeros - 4;
    for (std::size_t i = 0; i < count && start + static_cast<std::int64_t>(i) < trailerBytes;
         ++i) {
      const std::int64_t t = start + static_cast<std::int64_t>(i);
      dest[i] = (t >= codeAt && t < codeAt + 4) ? kSequenceEnd[t - codeAt] : 0;
      ++filled;
    }
    readPosition += static_cast<std::int64_t>(count);
    return filled;
  }
  // Plain data, never past the end of the range the source gives (or the end code).
  const std::int64_t end =
      mpeg ? mpegDataEnd : std::int64_t{source->offset} + std::int64_t{length};
  std::size_t want = count;
  if (readPosition + static_cast<std::int64_t>(want) > end) {
    want = end > readPosition ? static_cast<std::size_t>(end - readPosition) : 0;
  }
  filled = want > 0 ? std::fread(dest, 1, want, file.get()) : 0;
  readPosition += static_cast<std::int64_t>(filled);
  if (mpeg && readPosition >= mpegDataEnd && filled < count) {
    // The rest of this sector starts the trailer.
    const std::size_t more = fill(dest + filled, count - filled);
    return filled + more;
  }
  return filled;
}

void SourceCursor::fill_subcode(std::uint8_t* dest) { read_subcode_record(*this, dest); }

// How many source bytes one sector uses up. Both the sector count of a cursor and the steps of its
// `used` count come from this value, so it must agree with what the sector writers request from
// the cursor.
std::uint32_t bytes_per_sector(std::uint8_t trackMode, const FileSource& source) {
  switch (trackMode) {
    case kTrackCdda: return kCddaBytes;
    case kTrackMode0: return kMode0Bytes;
    case kTrackMode1: return kUserBytes;
    case kTrackMode2: {
      // A source with its own subheaders gives each sector 8 bytes more: its subheader.
      const std::uint32_t header = source.subHeader ? kSubheaderBytes : 0;
      if (source.dataType == kForm1) return kUserBytes + header;
      if (source.dataType == kForm2) {
        return (is_adpcm(source.sourceType) ? kAdpcmBytes : kForm2Bytes) + header;
      }
      return kMode0Bytes;
    }
    default: return kUserBytes;
  }
}

// Measures a source and works out its length and sector count without keeping its file open.
// Returns null when there is nothing to write. The track mode must already be set in the context,
// because the bytes per sector depend on it.
std::unique_ptr<SourceCursor> make_source_cursor(ContentWriter& cw, const FileSource& source,
                                                 std::uint16_t fileSerial) {
  auto cursor = std::make_unique<SourceCursor>();
  cursor->source = &source;
  cursor->con = cw.con;
  cursor->fileSerial = fileSerial;
  cursor->subEmptyLeft = source.subEmpty;
  // Taken before anything can fail, so a source that yields no cursor uses up a number too.
  cursor->sourceSerial = cw.sourceSerial++;
  cursor->bytesPerSector = bytes_per_sector(cw.sectors->context.trackMode, source);
  std::int64_t size = 0;
  if (source.sourceType == kSourceMpegVideo) {
    std::int64_t codeAt = -1;
    const std::int64_t d = measure_mpeg_video(cw, source, codeAt);
    if (d > 0) {
      const std::uint32_t trailer =
          source.mpegFlush ? kFlushZeros + 4 + kTrailerZeros : 4 + kTrailerZeros;
      // `d` already includes the 4 code bytes. With the code at 5000, d = 5004 and the size is
      // 5036, the same as `mpegDataEnd` 5000 plus the 36 trailer bytes; with MpegFlush both come
      // to 21420.
      size = d + kTrailerZeros + (source.mpegFlush ? kFlushZeros : 0);
      cursor->mpeg = codeAt >= 0;
      cursor->mpegDataEnd = codeAt;
      cursor->trailerBytes = trailer;
    }
  } else {
    size = measure_input(source.name, cursor->hostPath);
    if (size < 0) {
      set_detail(*cw.con, "file <%s> NOT exist", source.name.c_str());
      report_run_error(*cw.con, kErrOpen);
      ++cw.lostItems;
      size = 0;
    }
  }
  cursor->fileSize = static_cast<std::uint32_t>(std::min<std::int64_t>(size, UINT32_MAX));
  // Covers a source that failed to open as well as an empty file; the latter is passed over
  // without a report here.
  if (cursor->fileSize == 0) return nullptr;
  if (source.length != 0) {
    // A given length is not compared with the file size. The sector count follows it, and fill()
    // returns less once the file runs out.
    cursor->length = source.length;
  } else if (source.offset < cursor->fileSize) {
    // Without a length the source gives what its file holds from its offset on.
    cursor->length = cursor->fileSize - source.offset;
  } else {
    return nullptr;
  }
  // Rounds up, so a partly filled last sector counts: 2049 bytes at 2048 per sector give 2.
  cursor->sectorCount = (cursor->length + cursor->bytesPerSector - 1) / cursor->bytesPerSector;
  return cursor;
}

std::unique_ptr<FileWriter> make_file_writer(ContentWriter& cw, const File& file) {
  std::unique_ptr<FileWriter> writer = make_source_writer(cw, file.sources, file.serial);
  if (!writer) return nullptr;
  writer->fileRecord = &file;
  // Still relative to the file; write_file_entry adds the start once it is known.
  if (file.trigger.given()) writer->marks.triggerLsn = file.trigger.value;
  if (file.eors.given()) writer->marks.eorLsn = file.eors.value;
  // Raises the count but never cuts it. Sources of 10 sectors with a minimum of 16 end in 6 gap
  // sectors; `isoSize` was summed before and does not change here.
  writer->sectorCount = std::max<std::uint32_t>(writer->sectorCount, file.minLength);
  return writer;
}

std::int32_t write_track_files(ContentWriter& cw, const Directory* root, std::int32_t lsn) {
  if (root == nullptr) return lsn;
  return walk_directory(cw, *root, lsn);
}

// Writes the sources of a CD-DA track back to back and returns the LSN behind them. Unlike
// write_file_contents it stops when the sources run out and adds no gap sectors.
std::int32_t write_cdda_track_contents(ContentWriter& cw, const CddaTrack& track,
                                       int /*trackNumber*/, std::int32_t lsn) {
  std::unique_ptr<FileWriter> writer = make_source_writer(cw, track.sources, 0);
  if (!writer) return lsn;
  cw.sectors->context.fileNumber = 0;
  cw.sectors->context.channelNumber = 0;
  rel_iso_file_begin(*cw.tables, rel_file_info(*writer), lsn);
  while (SourceCursor* cursor = next_open_source(cw, *writer, lsn)) {
    cursor->used += write_source_sector(cw, *writer, *cursor, lsn);
    ++writer->written;
    // Has to come before finish_source_if_done, which may destroy the cursor whose name is
    // printed.
    if (show_progress(cw)) {
      print_progress(cw, cursor->source->name.c_str(), static_cast<long>(writer->written),
                     static_cast<long>(writer->sectorCount));
    }
    finish_source_if_done(cw, *writer, *cursor, lsn);
    ++lsn;
  }
  if (show_progress(cw)) {
    print_counter(*cw.con, writer->lastSourceName.c_str(), static_cast<long>(writer->sectorCount),
                  static_cast<long>(writer->sectorCount));
    print_counter_done(*cw.con);
  }
  rel_iso_file_end(*cw.tables, rel_file_info(*writer), lsn);
  return lsn;
}

// A negative count writes nothing and returns `lsn` unchanged. The writer's own `written` count is
// not advanced; only its marks are used.
std::int32_t write_gap_sectors(ContentWriter& cw, const FileWriter* writer, std::int32_t count,
                               std::int32_t lsn) {
  for (std::int32_t i = 0; i < count; ++i) {
    gap_sector(cw, writer != nullptr ? &writer->marks : nullptr, lsn + i);
  }
  return lsn + std::max<std::int32_t>(count, 0);
}

void print_progress(ContentWriter& cw, const char* name, long done, long total) {
  const long step = total > 10000 ? 10 : 2;
  // The first nine counts are always shown, which also resets `lastProgress` when a new file
  // starts again at 1. After that a count must exceed the last one shown by more than `step`:
  // after 9, with step 2, the next one shown is 12.
  if (done >= 10 && done <= cw.lastProgress + step) return;
  print_counter(*cw.con, name != nullptr ? name : "CDDA", done, total);
  cw.lastProgress = done;
}

}  // namespace kwb
