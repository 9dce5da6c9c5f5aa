#include "tracks/track_files.h"

#include <memory>
#include <string>

#include "base/stop.h"
#include "host/run_output.h"
#include "tracks/extent_files.h"
#include "tracks/file_kinds.h"

namespace kwb {
namespace {

// The LSN at which `file` asks to start (an end position counts back by its sectors), or -1.
std::int64_t requested_start(const File& file, const FileWriter& writer) {
  // An end position goes before a begin position, and a given 0 counts as not given. An end of
  // 1000 with 200 sectors gives 800. The 64-bit subtraction lets an end smaller than the sector
  // count come out negative, which the caller takes as no request.
  const FileExtras& x = file.extras();
  if (x.endTimeS.given() && x.endTimeS.value != 0) {
    return std::int64_t{x.endTimeS.value} - writer.sectorCount;
  }
  if (x.beginTimeS.given() && x.beginTimeS.value != 0) return x.beginTimeS.value;
  return -1;
}

// The `File` copy that the file's `DosName` asks for; none without one, and none (reported,
// counted as lost) when it cannot be created.
OutputFile open_file_copy(ContentWriter& cw, const ShortText& dosName) {
  if (dosName.empty()) return OutputFile();
  OutputFile copy = create_run_output(*cw.con, dosName.str());
  if (!copy) {
    std::string lower = dosName.str();
    spell_output_name(lower);
    set_detail(*cw.con, "file = %s", lower.c_str());
    report_run_error(*cw.con, kErrOpen);
    ++cw.failures.lostItems;
  }
  return copy;
}

// While it lives, every sector written also goes to the `File` copy `copy` (none: no copy).
class FileCopyOutput {
 public:
  FileCopyOutput(SectorOutputs& outputs, std::FILE* copy) : outputs_(outputs) {
    outputs_.fileOut = copy;
  }
  ~FileCopyOutput() { outputs_.fileOut = nullptr; }
  FileCopyOutput(const FileCopyOutput&) = delete;
  FileCopyOutput& operator=(const FileCopyOutput&) = delete;

 private:
  SectorOutputs& outputs_;
};

}  // namespace

std::int32_t write_file_at(ContentWriter& cw, const File& file, FileWriter& writer,
                           std::int32_t lsn) {
  cw.numbers.clear();

  const std::int64_t start = requested_start(file, writer);
  if (start >= 0 && start < lsn) {
    set_detail(*cw.con, "ISO file = %s , set from LSN=%ld", file.isoName.c_str(),
               static_cast<long>(lsn));
    report_run_error(*cw.con, kErrOverlapped);
  }
  check_fits_disc(cw, "ISO file = " + file.isoName, start > lsn ? start : lsn,
                  writer.sectorCount);
  if (start > lsn) lsn = pad_to(cw, lsn, static_cast<std::int32_t>(start));

  begin_file(cw, writer, lsn, FileBeginLine::kPlain);
  const ShortText& dosName = file.extras().dosName;
  OutputFile copy = open_file_copy(cw, dosName);
  {
    const FileCopyOutput copyOut(cw.sectors->outputs, copy.get());
    lsn = writer.contents->write(cw, writer, lsn, 0);
    if (show_progress(cw)) {
      print_counter(*cw.con, file.isoName.c_str(), static_cast<long>(writer.sectorCount),
                    static_cast<long>(writer.sectorCount));
      print_counter_done(*cw.con);
    }
  }
  // The copy lost data on its way out.
  if (copy && copy.close() != 0) stop_on_write_failure(*cw.con, dosName.str());
  end_file(cw, writer, lsn);
  return lsn;
}

namespace {

// A directory's own entries come before its subdirectories, and each subdirectory is finished with
// all below it before the next one. An item that is neither an extent nor a file is passed over.
std::int32_t walk_directory(ContentWriter& cw, const Directory& dir, std::int32_t lsn) {
  for (const ContentItem& item : dir.contents) {
    if (const Extent* e = item.extent()) {
      lsn = write_extent_entry(cw, *e, lsn);
    } else if (const File* f = item.file()) {
      lsn = write_file_entry(cw, *f, lsn);
    }
  }
  for (const auto& child : dir.children) lsn = walk_directory(cw, *child, lsn);
  return lsn;
}

}  // namespace

std::int32_t write_file_entry(ContentWriter& cw, const File& file, std::int32_t lsn) {
  std::unique_ptr<FileWriter> writer = make_writer_of_kind(cw, file, FilePlacement::kTrack);
  if (!writer) return lsn;
  return write_file_at(cw, file, *writer, lsn);
}

std::int32_t write_track_files(ContentWriter& cw, const Directory* root, std::int32_t lsn) {
  if (root == nullptr) return lsn;
  return walk_directory(cw, *root, lsn);
}

std::int32_t write_cdda_track_contents(ContentWriter& cw, const CddaTrack& track,
                                       int /*trackNumber*/, std::int32_t lsn) {
  const long lostBefore = cw.failures.lostItems;
  std::unique_ptr<FileWriter> writer = make_source_writer(cw, track.sources, 0);
  if (!writer) {
    // Sources that give no audio and were not reported (empty files, an empty data chunk,
    // an offset at the end): a track without audio has no index to point at, so it is
    // refused rather than written as silence without one.
    if (cw.failures.lostItems == lostBefore && !track.sources.empty()) {
      set_detail(*cw.con, "CD-DA track without audio: source = %s is empty",
                 track.sources.front()->name.c_str());
      report_run_error(*cw.con, kErrAudioFormat);
      ++cw.failures.lostItems;
    }
    return lsn;
  }
  check_fits_disc(cw, "CD-DA source = " + writer->cursors.front()->source->name, lsn,
                  writer->sectorCount);
  cw.numbers.clear();
  rel_iso_file_begin(*cw.tocRel, rel_file_info(*writer), lsn);
  while (SourceCursor* cursor = next_open_source(cw, *writer, lsn)) {
    cursor->used += write_source_sector(cw, *writer, *cursor, lsn);
    ++writer->written;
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
  rel_iso_file_end(*cw.tocRel, rel_file_info(*writer), lsn);
  return lsn;
}

}  // namespace kwb
