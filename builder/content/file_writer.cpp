#include "content/file_writer.h"

#include <algorithm>
#include <cstring>

#include "content/sequence_end.h"
#include "content/subcode.h"
#include "content/wav.h"
#include "base/stop.h"

namespace kwb {
namespace {

constexpr std::size_t kSourceBufferSize = 32767;
constexpr std::uint32_t kUserBytes = kUserDataBytes;
constexpr std::uint32_t kForm2Bytes = kForm2DataBytes;
constexpr std::uint32_t kAdpcmBytes = kAdpcmDataBytes;
constexpr std::uint32_t kCddaBytes = kSectorBytes;

// The trailer written behind the data of an MPEG video source.
constexpr std::uint32_t kTrailerZeros = 32;
constexpr std::uint32_t kFlushZeros = 16384;
constexpr std::size_t kMpegStep = 2048;

[[noreturn]] void dummy_sector_failed(ContentWriter& cw) {
  set_detail(*cw.con, "writing dummy sector");
  report_run_error(*cw.con, kErrWrite);
  stop_run(*cw.con, 1);
}

// One gap sector at `lsn`; while the image is built a sector that is not written is fatal.
void gap_sector(ContentWriter& cw, const FileMarks* marks, std::int32_t lsn) {
  if (write_dummy_sector(*cw.sectors, gap_subheader(cw.numbers, marks, lsn), lsn) == lsn &&
      image_built(cw)) {
    dummy_sector_failed(cw);
  }
}

// Measures an MPEG_VIDEO source: the data end just behind its first sequence end code, and
// `codeAt` is where that code starts (-1 when the file has none; the data then end with the
// file). Returns the measured data length d, or -1 when the file cannot be opened.
std::int64_t measure_mpeg_video(ContentWriter& cw, const FileSource& source,
                                std::int64_t& codeAt) {
  codeAt = -1;
  std::unique_ptr<InputFile> f = cw.files->open_regular(source.name.str(), kSourceBufferSize);
  if (!f) {
    set_detail(*cw.con, "file = %s", source.name.c_str());
    report_run_error(*cw.con, kErrOpen);
    ++cw.failures.lostItems;
    return -1;
  }
  std::vector<std::uint8_t> buf(kMpegStep + 3);
  const std::int64_t size = f->size();
  // The end code usually stands near the end: look at the last 2048 bytes first.
  const std::int64_t tail = std::max<std::int64_t>(0, size - static_cast<std::int64_t>(kMpegStep));
  std::size_t n = f->read_at(tail, buf.data(), kMpegStep);
  long at = find_sequence_end(buf.data(), n);
  if (at >= 0) {
    codeAt = tail + at;
    return codeAt + 4;
  }
  // Otherwise from the start, in overlapping reads so that a code across two steps is seen.
  for (std::int64_t pos = 0; pos < size; pos += static_cast<std::int64_t>(kMpegStep)) {
    n = f->read_at(pos, buf.data(), buf.size());
    at = find_sequence_end(buf.data(), n);
    if (at >= 0) {
      codeAt = pos + at;
      return codeAt + 4;
    }
  }
  return size;
}

// A CD-DA source with a RIFF/WAVE header gives the audio of its data chunk: `size` and
// `start` become the chunk's. Returns false, after the report, for a WAV file that holds no
// CD-DA audio; the source is then lost.
bool locate_wav_audio(ContentWriter& cw, const SourceCursor& cursor, std::int64_t& size,
                      std::int64_t& start) {
  std::unique_ptr<InputFile> file = cw.files->open_found(cursor.foundName);
  if (!file) return true;  // reported when the source is opened for writing
  WavLayout layout;
  const WavProbe probe = probe_wav(*file, size, layout);
  if (probe == kWavNone) return true;
  if (probe == kWavCdAudio) {
    size = layout.dataLength;
    start = layout.dataOffset;
    if (wav_data_cut(layout)) {
      // Burned as far as it goes, but said: a cut file is most often a failed copy.
      print_text(*cw.con, "warning: WAV data chunk cut short: file = %s has %lld of its %lld "
                 "bytes of audio\n", cursor.source->name.c_str(),
                 static_cast<long long>(layout.dataLength),
                 static_cast<long long>(layout.declaredLength));
    }
    return true;
  }
  set_detail(*cw.con, "WAV audio must be PCM, 2 channels, 44100 Hz, 16 bits; left out: "
             "file = %s (%s)", cursor.source->name.c_str(), describe_wav(probe, layout).c_str());
  report_run_error(*cw.con, kErrAudioFormat);
  print_statement_place(cw, cursor.source, ("FileSource " + cursor.source->name.str()).c_str());
  ++cw.failures.lostItems;
  return false;
}

// Drops the first unfinished cursor; its subcode file, if still open, stops being an output.
void drop_cursor(ContentWriter& cw, FileWriter& writer) {
  SourceCursor& cursor = *writer.cursors[writer.nextCursor];
  // The outputs hold a bare pointer to the cursor's subcode file, which goes away with the cursor
  // below. Clearing it first keeps later sectors from using a dead stream.
  if (cursor.subcodeFile && cw.sectors->outputs.subcodeOut == cursor.subcodeFile.get()) {
    cw.sectors->outputs.subcodeOut = nullptr;
  }
  writer.cursors[writer.nextCursor].reset();
  ++writer.nextCursor;
}

}  // namespace

void print_statement_place(ContentWriter& cw, const void* record, const char* statement) {
  std::string script;
  std::int32_t line = -1;
  if (cw.places == nullptr || !cw.places->find(record, script, line)) return;
  print_text(*cw.con, "    at %s (%d): %s\n", script.c_str(), static_cast<int>(line), statement);
}

namespace {

bool is_cdda(const ContentWriter& cw) { return cw.sectors->context.trackMode == kTrackCdda; }

// Opens the source file of `cursor` (and, in a CD-DA track, its subcode). Returns false when
// it cannot be opened; the failure has been reported.
bool open_source(ContentWriter& cw, SourceCursor& cursor) {
  cursor.file = cursor.foundName.empty()
                    ? cw.files->open_regular(cursor.source->name.str(), kSourceBufferSize)
                    : cw.files->open_found(cursor.foundName, kSourceBufferSize);
  if (!cursor.file) {
    set_detail(*cw.con, "file = %s", cursor.source->name.c_str());
    report_run_error(*cw.con, kErrOpen);
    print_statement_place(cw, cursor.source, ("FileSource " + cursor.source->name.str()).c_str());
    ++cw.failures.lostItems;
    return false;
  }
  cursor.readPosition = cursor.dataStart;  // the first read begins there
  if (is_cdda(cw) && !prepare_cdda_source(cw, cursor)) {
    cursor.file.reset();
    return false;
  }
  return true;
}

// The plain kind: the sources one after the other, then gap sectors.
class PlainContents final : public FileContents {
 public:
  std::int32_t write(ContentWriter& cw, FileWriter& writer, std::int32_t lsn,
                     std::uint32_t limit) override {
    return write_file_contents(cw, writer, lsn, limit);
  }
};

}  // namespace

void FileContents::finish(ContentWriter&, FileWriter&) {}

void FileContents::print_disposition(ContentWriter&, const FileWriter&) const {}

// Decides more than output: without an image stream, sectors that are not written do not stop the
// run, and show_progress is off.
bool image_built(const ContentWriter& cw) { return cw.sectors->outputs.imageOut != nullptr; }

bool show_progress(const ContentWriter& cw) { return image_built(cw) && !cw.options->silent; }

// An unset mark holds kNoLsn and is ruled out first, so it cannot match a sector. The comparison
// is with a disc LSN, which the marks hold only after begin_file has added the start. Both bits
// may fall on one sector.
std::uint8_t mark_bits(const FileMarks& marks, std::int32_t lsn) {
  std::uint8_t bits = 0;
  if (marks.triggerLsn != kNoLsn && marks.triggerLsn == lsn) bits |= kSubmodeTrigger;
  if (marks.eorLsn != kNoLsn && marks.eorLsn == lsn) bits |= kSubmodeEor;
  return bits;
}

std::size_t SourceCursor::fill(std::uint8_t* dest, std::size_t count) {
  if (!file) return 0;
  std::size_t filled = 0;
  if (mpeg && readPosition >= mpegDataEnd) {
    // The trailer: zeros (with MpegFlush 16384 of them), the end code, 32 zeros.
    const std::int64_t start = readPosition - mpegDataEnd;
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
      mpeg ? mpegDataEnd : dataStart + std::int64_t{length};
  std::size_t want = count;
  if (readPosition + static_cast<std::int64_t>(want) > end) {
    want = end > readPosition ? static_cast<std::size_t>(end - readPosition) : 0;
  }
  filled = want > 0 ? file->read_at(readPosition, dest, want) : 0;
  readPosition += static_cast<std::int64_t>(filled);
  // Short of the measured size (not of a range that reaches past the file's end): cut.
  if (filled < want && readPosition < static_cast<std::int64_t>(fileSize)) cut = true;
  if (mpeg && readPosition >= mpegDataEnd && filled < count) {
    // The rest of this sector starts the trailer.
    const std::size_t more = fill(dest + filled, count - filled);
    return filled + more;
  }
  return filled;
}

void SourceCursor::fill_subcode(std::uint8_t* dest) { read_subcode_record(*this, dest); }

std::uint32_t bytes_per_sector(std::uint8_t trackMode, const FileSource& source) {
  switch (trackMode) {
    case kTrackCdda: return kCddaBytes;
    case kTrackMode0: return kMode0DataBytes;
    case kTrackMode1: return kUserBytes;
    case kTrackMode2: {
      // A source with its own subheaders gives each sector 8 bytes more: its subheader.
      const std::uint32_t header = source.subHeader ? kSubheaderBytes : 0;
      if (source.dataType == kForm1) return kUserBytes + header;
      if (source.dataType == kForm2) {
        return (is_adpcm(source.sourceType) ? kAdpcmBytes : kForm2Bytes) + header;
      }
      return kMode0DataBytes;
    }
    default: return kUserBytes;
  }
}

std::unique_ptr<SourceCursor> make_source_cursor(ContentWriter& cw, const FileSource& source,
                                                 std::uint16_t fileSerial) {
  auto cursor = std::make_unique<SourceCursor>();
  cursor->source = &source;
  cursor->con = cw.con;
  cursor->fileSerial = fileSerial;
  cursor->subEmptyLeft = source.extras().subEmpty;
  cursor->sourceSerial = cw.sourceSerial++;
  cursor->bytesPerSector = bytes_per_sector(cw.sectors->context.trackMode, source);
  std::int64_t size = 0;   // bytes the source can give, before its `Offset`
  std::int64_t start = 0;  // file offset of the first of them
  if (source.sourceType == kSourceMpegVideo) {
    std::int64_t codeAt = -1;
    std::int64_t d = measure_mpeg_video(cw, source, codeAt);
    if (d > 0) {
      const std::uint32_t trailer =
          source.mpegFlush ? kFlushZeros + 4 + kTrailerZeros : 4 + kTrailerZeros;
      if (codeAt < 0) {
        // No end code: the data end with the file, and the trailer adds the code behind
        // them, as it writes the code again behind data that have it.
        print_text(*cw.con,
                   "   MPEG_VIDEO file = %s has no sequence end code: it ends with the file, "
                   "00 00 01 B7 added\n",
                   source.name.c_str());
        codeAt = d;
        d += 4;
      }
      size = d + kTrailerZeros + (source.mpegFlush ? kFlushZeros : 0);
      cursor->mpeg = true;
      cursor->mpegDataEnd = codeAt;
      cursor->trailerBytes = trailer;
    }
  } else {
    size = cw.files->measure(source.name.str(), cursor->foundName);
    if (size < 0) {
      set_detail(*cw.con, "file <%s> NOT exist", source.name.c_str());
      report_run_error(*cw.con, kErrOpen);
      print_statement_place(cw, &source, ("FileSource " + source.name.str()).c_str());
      ++cw.failures.lostItems;
      size = 0;
    }
    if (size > 0 && is_cdda(cw) && !locate_wav_audio(cw, *cursor, size, start)) return nullptr;
  }
  cursor->fileSize = static_cast<std::uint32_t>(std::min<std::int64_t>(size, UINT32_MAX));
  if (cursor->fileSize == 0) return nullptr;
  if (source.length != 0) {
    cursor->length = source.length;
  } else if (source.offset < cursor->fileSize) {
    // Without a length the source gives what its file holds from its offset on.
    cursor->length = cursor->fileSize - source.offset;
  } else {
    return nullptr;
  }
  cursor->dataStart = start + source.offset;
  // In 64 bits: a length near 4 GiB must not wrap to a few sectors.
  const std::uint64_t sectors =
      (std::uint64_t{cursor->length} + cursor->bytesPerSector - 1) / cursor->bytesPerSector;
  cursor->sectorCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors, UINT32_MAX));
  return cursor;
}

RelFileInfo rel_file_info(const FileWriter& writer) {
  RelFileInfo info;
  info.file = writer.fileRecord;
  info.localFileNo = writer.localFileNo;
  info.unitSize = writer.interleaveUnit;
  info.gapSize = writer.interleaveGap;
  return info;
}

RelSourceInfo rel_source_info(const SourceCursor& cursor) {
  RelSourceInfo info;
  info.source = cursor.source;
  info.fileSize = static_cast<std::int32_t>(cursor.fileSize);
  info.length = static_cast<std::int32_t>(cursor.length);
  info.channel = cursor.channelIndex;
  info.sourceSerial = cursor.sourceSerial;
  info.reallocation = cursor.reallocation;
  info.fileSerial = cursor.fileSerial;
  info.fileOffset = cursor.dataStart;
  return info;
}

std::unique_ptr<FileWriter> make_source_writer(
    ContentWriter& cw, const SourceList& sources,
    std::uint16_t fileSerial) {
  auto writer = std::make_unique<FileWriter>();
  writer->contents = std::make_unique<PlainContents>();
  for (const auto& source : sources) {
    std::unique_ptr<SourceCursor> cursor = make_source_cursor(cw, *source, fileSerial);
    if (!cursor) continue;
    // Sums held at the largest value rather than wrapped: the disc check refuses them.
    writer->sectorCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::uint64_t{writer->sectorCount} + cursor->sectorCount, UINT32_MAX));
    writer->isoSize = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{writer->isoSize} + cursor->length, UINT32_MAX));
    writer->cursors.push_back(std::move(cursor));
  }
  if (writer->cursors.empty()) return nullptr;
  writer->cursors.back()->lastSource = true;
  if (is_cdda(cw)) writer->isoSize = writer->sectorCount * kUserBytes;
  return writer;
}

// The marks are still counted from the file's first sector here; begin_file turns them into disc
// LSNs. The writer keeps a pointer to `file`, so the record must outlive it.
void set_file_record(FileWriter& writer, const File& file) {
  writer.fileRecord = &file;
  const FileExtras& x = file.extras();
  if (x.trigger.given()) writer.marks.triggerLsn = x.trigger.value;
  if (x.eors.given()) writer.marks.eorLsn = x.eors.value;
}

// Raises the sector count only. write_file_contents makes up the difference with gap sectors:
// sources of 7 sectors with a minLength of 10 get 3 of them.
void apply_min_length(FileWriter& writer, const File& file) {
  writer.sectorCount = std::max<std::uint32_t>(writer.sectorCount, file.extras().minLength);
}

std::unique_ptr<FileWriter> make_file_writer(ContentWriter& cw, const File& file) {
  std::unique_ptr<FileWriter> writer = make_source_writer(cw, file.sources, file.serial);
  if (!writer) return nullptr;
  set_file_record(*writer, file);
  apply_min_length(*writer, file);
  return writer;
}

std::uint32_t iso_size(const ContentWriter& cw, const FileWriter& writer) {
  const std::uint8_t mode = cw.sectors->context.trackMode;
  if (mode != kTrackMode2) return writer.isoSize;  // CD-DA: set with the writer
  // An exact size is worked out for a single source only; several sources are stated as whole
  // sectors.
  if (writer.cursors.size() == 1) {
    const SourceCursor& only = *writer.cursors.front();
    // Of a source that carries its own subheaders, 8 bytes of every sector's share are the
    // subheader, not file data.
    const std::uint32_t headers = only.source->subHeader ? kSubheaderBytes * only.sectorCount : 0;
    const std::uint32_t data = only.length > headers ? only.length - headers : 0;
    if (only.source->dataType == kForm1) return data;
    const std::uint32_t perSector =
        only.bytesPerSector - (only.source->subHeader ? kSubheaderBytes : 0);
    // The last sector's share is kept exact where it fits into kUserBytes. 4836 bytes at 2336 per
    // sector take 3 sectors and leave r = 164, giving 2 * kUserBytes + 164. An r of 0 or above
    // kUserBytes uses the whole sector count below.
    const std::uint32_t r = data % perSector;
    if (r >= 1 && r <= kUserBytes) return (writer.sectorCount - 1) * kUserBytes + r;
  }
  return writer.sectorCount * kUserBytes;
}

void begin_file(ContentWriter& cw, FileWriter& writer, std::int32_t lsn, FileBeginLine line) {
  const File& file = *writer.fileRecord;
  writer.startLsn = lsn;
  if (cw.options->printIso) {
    if (line == FileBeginLine::kWithFileNumber) {
      print_sector_event(*cw.con, true, lsn, "ISO-file < %s > Begin (File No.%03d)\n",
                         file.isoName.c_str(), static_cast<int>(file.fileNo));
    } else {
      print_sector_event(*cw.con, false, lsn, "ISO-file < %s > Begin\n", file.isoName.c_str());
    }
  }
  rel_iso_file_begin(*cw.tocRel, rel_file_info(writer), lsn);
  if (cw.patches != nullptr) cw.patches->set_file_location(file, lsn, writer.isoSize);
  if (writer.marks.triggerLsn != kNoLsn) writer.marks.triggerLsn += lsn;
  if (writer.marks.eorLsn != kNoLsn) writer.marks.eorLsn += lsn;
  cw.numbers.enter_file(static_cast<std::uint8_t>(file.fileNo));
}

void end_file(ContentWriter& cw, FileWriter& writer, std::int32_t lsn) {
  writer.contents->finish(cw, writer);
  writer.contents->print_disposition(cw, writer);
  rel_iso_file_end(*cw.tocRel, rel_file_info(writer), lsn);
}

SourceCursor* next_open_source(ContentWriter& cw, FileWriter& writer, std::int32_t lsn) {
  while (writer.nextCursor < writer.cursors.size()) {
    SourceCursor& cursor = *writer.cursors[writer.nextCursor];
    if (cursor.file) return &cursor;
    if (!open_source(cw, cursor)) {
      drop_cursor(cw, writer);
      continue;
    }
    writer.lastSourceName = cursor.source->name;
    if (cw.options->printDosFile) {
      print_sector_event(*cw.con, true, lsn, "source dos-file %s \n", cursor.source->name.c_str());
    }
    if (is_cdda(cw)) toc_index(*cw.tocRel, lsn);
    rel_source_begin(*cw.tocRel, rel_source_info(cursor), cw.numbers.file(),
                     cw.numbers.channel(), lsn);
    return &cursor;
  }
  return nullptr;
}

XaSubheader source_subheader(const SubheaderNumbers& numbers, const SourceCursor& cursor,
                             const FileMarks& marks, std::int32_t lsn) {
  const FileSource& source = *cursor.source;
  XaSubheader subheader;
  subheader.fileNumber = numbers.file();
  subheader.channelNumber = numbers.channel();
  subheader.submode = static_cast<std::uint8_t>(
      xa_source_submode(source.sourceType, source.realtime != 0, cursor.endOfFile) |
      mark_bits(marks, lsn));
  subheader.coding = source.codingInformation;
  return subheader;
}

// Returns the source bytes that one sector stands for, not the bytes actually read, so `used`
// advances at the same pace with and without an image.
std::uint32_t write_source_sector_with(ContentWriter& cw, SourceCursor& cursor,
                                       const XaSubheader& subheader, std::int32_t lsn) {
  SectorSource source;
  source.payload = &cursor;
  source.sourceType = cursor.source->sourceType;
  source.subHeader = cursor.source->subHeader;
  source.subheader = subheader;
  SectorWriter& w = *cw.sectors;
  // Starts at lsn so that a track mode or data type without a writer below counts as a sector not
  // written.
  std::int32_t next = lsn;
  switch (w.context.trackMode) {
    case kTrackCdda: next = write_cdda_sector(w, source, lsn); break;
    case kTrackMode0: next = write_mode0_sector(w, lsn); break;
    case kTrackMode1: next = write_mode1_sector(w, source, lsn); break;
    case kTrackMode2:
      if (cursor.source->dataType == kForm1) {
        next = write_form1_sector(w, source, lsn);
      } else if (cursor.source->dataType == kForm2) {
        next = write_form2_sector(w, source, lsn);
      }
      break;
    default: break;
  }
  if (next == lsn && image_built(cw)) {
    // A sector past the disc (an extent or channel laid out there) is named; any other
    // failure has ended the run already.
    check_fits_disc(cw, "source = " + cursor.source->name, lsn, 1);
    stop_run(*cw.con, 1);
  }
  return cursor.bytesPerSector;
}

std::uint32_t write_source_sector(ContentWriter& cw, const FileWriter& writer,
                                  SourceCursor& cursor, std::int32_t lsn) {
  cursor.endOfFile = cursor.lastSource && cursor.used + cursor.bytesPerSector >= cursor.length;
  return write_source_sector_with(
      cw, cursor, source_subheader(cw.numbers, cursor, writer.marks, lsn), lsn);
}

void check_fits_disc(ContentWriter& cw, const std::string& what, std::int64_t sessionLsn,
                     std::int64_t sectors) {
  // A session at its place on the disc (SessionAddressing ABSOLUTE) counts from where it lies.
  const std::int64_t lsn = sessionLsn + cw.sectors->addressBase;
  if (sessionLsn >= 0 && sectors >= 0 && lsn + sectors <= kDiscSectors) return;
  set_detail(*cw.con, "%s does not fit the disc: LSN %lld to %lld, the last is %lld",
             what.c_str(), static_cast<long long>(lsn), static_cast<long long>(lsn + sectors - 1),
             static_cast<long long>(kDiscSectors - 1));
  report_run_error(*cw.con, kErrWrite);
  stop_run(*cw.con, 1);
}

void check_source_delivered(ContentWriter& cw, const SourceCursor& cursor) {
  if (!cursor.cut) return;
  set_detail(*cw.con, "file = %s is shorter than when it was measured", cursor.source->name.c_str());
  report_run_error(*cw.con, kErrRead);
  ++cw.failures.lostItems;
}

void finish_source_if_done(ContentWriter& cw, FileWriter& writer, SourceCursor& cursor,
                           std::int32_t lsn) {
  if (cursor.used < cursor.length) return;
  rel_source_end(*cw.tocRel, rel_source_info(cursor), lsn + 1);
  check_source_delivered(cw, cursor);
  cursor.file.reset();
  if (is_cdda(cw)) finish_cdda_source(cw, cursor);
  drop_cursor(cw, writer);
}

std::int32_t write_file_contents(ContentWriter& cw, FileWriter& writer, std::int32_t lsn,
                                 std::uint32_t limit) {
  cw.numbers.leave_channel();
  const char* name = writer.fileRecord != nullptr ? writer.fileRecord->isoName.c_str() : nullptr;
  for (std::uint32_t count = 0; limit == 0 || count < limit; ++count) {
    SourceCursor* cursor = next_open_source(cw, writer, lsn);
    if (cursor != nullptr) {
      cursor->used += write_source_sector(cw, writer, *cursor, lsn);
      ++writer.written;
      finish_source_if_done(cw, writer, *cursor, lsn);
    } else if (writer.written >= writer.sectorCount) {
      break;
    } else {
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

XaSubheader gap_subheader(const SubheaderNumbers& numbers, const FileMarks* marks,
                          std::int32_t lsn) {
  XaSubheader subheader;
  subheader.fileNumber = numbers.file();
  subheader.channelNumber = numbers.channel();
  subheader.submode = marks != nullptr ? mark_bits(*marks, lsn) : std::uint8_t{0};
  return subheader;
}

XaSubheader volume_subheader(const SubheaderNumbers& numbers) {
  XaSubheader subheader;
  subheader.fileNumber = numbers.file();
  subheader.channelNumber = numbers.channel();
  subheader.submode = kSubmodeData;
  return subheader;
}

std::int32_t write_gap_sectors(ContentWriter& cw, const FileWriter* writer, std::int32_t count,
                               std::int32_t lsn) {
  for (std::int32_t i = 0; i < count; ++i) {
    gap_sector(cw, writer != nullptr ? &writer->marks : nullptr, lsn + i);
  }
  // A count of 0 or less writes nothing, and the maximum keeps the returned LSN from moving
  // backwards.
  return lsn + std::max<std::int32_t>(count, 0);
}

// `end` itself is not written: from 100 to 103 the sectors 100, 101 and 102 are filled and 103 is
// returned. A position at or behind `end` comes back unchanged.
std::int32_t pad_to(ContentWriter& cw, std::int32_t lsn, std::int32_t end) {
  return lsn < end ? write_gap_sectors(cw, nullptr, end - lsn, lsn) : lsn;
}

void print_progress(ContentWriter& cw, const char* name, long done, long total) {
  const long step = total > 10000 ? 10 : 2;
  // Counts below 10 pass, which also brings lastProgress back down when a new file starts. Later
  // ones must be more than `step` ahead: with a total of 500 and the last print at 9, counts 10
  // and 11 are skipped and 12 is printed.
  if (done >= 10 && done <= cw.lastProgress + step) return;
  print_counter(*cw.con, name != nullptr ? name : "CDDA", done, total);
  cw.lastProgress = done;
}

}  // namespace kwb
