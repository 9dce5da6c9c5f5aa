/*
 * Writes the files of one extent as interleaved units. Each entry with a file first gets a writer,
 * whose sector count feeds the layout; the planned groups then drive `ExtentFiles`, which hands
 * file starts, units and ends to the writer of the group concerned. Writers, layout entries and
 * the extent's file list share one index, carried in `InterleaveGroup::entry`. The disc limit and
 * the layout are checked before any sector is written, and an early return gives back `lsn`
 * unchanged.
 */
#include "tracks/extent_files.h"

#include <memory>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "layout/extent_run.h"
#include "layout/file_interleave.h"
#include "tracks/file_kinds.h"

namespace kwb {
namespace {

// Writes the sectors of an extent through the file writers of its groups.
class ExtentFiles : public ExtentSink {
 public:
  ExtentFiles(ContentWriter& cw, std::vector<std::unique_ptr<FileWriter>>& writers)
      : cw_(cw), writers_(writers) {}

  void extent_begins() override { rel_extent_begin(*cw_.tocRel); }
  void extent_ends() override { rel_extent_end(*cw_.tocRel); }

  void dummy_sector(std::int32_t lsn) override {
    // The numbers are sticky: without this a filler sector would follow a unit with that unit's
    // file number still set.
    cw_.numbers.clear();
    write_gap_sectors(cw_, nullptr, 1, lsn);
  }

  void file_begins(const InterleaveGroup& group, std::int32_t lsn) override {
    begin_file(cw_, *writers_[group.entry], lsn, FileBeginLine::kWithFileNumber);
  }

  std::int32_t write_unit(const InterleaveGroup& group, std::int32_t lsn,
                          std::uint32_t count) override {
    // Units of different files alternate, so the file number is set again for each unit, not just
    // once when the file begins.
    cw_.numbers.enter_file(group.fileNo);
    FileWriter& writer = *writers_[group.entry];
    return writer.contents->write(cw_, writer, lsn, count);
  }

  void file_ends(const InterleaveGroup& group, std::int32_t lsn) override {
    end_file(cw_, *writers_[group.entry], lsn);
    // Frees the writer as soon as its file is done; no unit of this group may follow, since
    // `write_unit` dereferences the slot.
    writers_[group.entry].reset();
  }

 private:
  ContentWriter& cw_;
  std::vector<std::unique_ptr<FileWriter>>& writers_;
};

InterleaveEntry entry_of(const FileInterleave& fi, const FileWriter& writer) {
  const File& file = *fi.file;
  InterleaveEntry e;
  e.present = true;
  e.unitSize = fi.unitSize;
  e.gapSize = fi.gapSize;
  e.sectorCount = writer.sectorCount;
  const FileExtras& x = file.extras();
  // A time that the script does not give enters the layout as 0.
  e.beginTimeE = x.beginTimeE.given() ? x.beginTimeE.value : 0;
  e.endTimeE = x.endTimeE.given() ? x.endTimeE.value : 0;
  e.endTimeERelative = x.endTimeERelative != 0;
  e.fileNo = static_cast<std::uint8_t>(file.fileNo);
  e.name = file.isoName.c_str();
  return e;
}

}  // namespace

std::int32_t write_extent_entry(ContentWriter& cw, const Extent& extent, std::int32_t lsn) {
  const std::size_t n = extent.fileInterleaves.size();
  std::vector<std::unique_ptr<FileWriter>> writers(n);
  std::vector<InterleaveEntry> entries(n);
  for (std::size_t i = 0; i < n; ++i) {
    const FileInterleave& fi = *extent.fileInterleaves[i];
    if (!fi.file) continue;
    // Nothing to write, or a kind that an extent cannot hold (reported by its maker):
    // skipped like an entry without a file.
    cw.entryUnit = fi.unitSize;
    cw.entryGap = fi.gapSize;
    std::unique_ptr<FileWriter> writer = make_writer_of_kind(cw, *fi.file, FilePlacement::kExtent);
    // Unit and gap apply only while this writer is made; left set, they would carry over to files
    // made later outside an extent.
    cw.entryUnit = 0;
    cw.entryGap = 0;
    if (!writer) continue;
    // Numbered by position in the extent, so skipped entries leave holes: with no file in the
    // second of three entries, the others get 1 and 3.
    writer->localFileNo = static_cast<std::uint8_t>(i + 1);
    writer->interleaveUnit = fi.unitSize;
    writer->interleaveGap = fi.gapSize;
    entries[i] = entry_of(fi, *writer);
    writers[i] = std::move(writer);
  }
  // The extent must lie on the disc, from where it starts: checked before its layout, whose
  // memory grows with the extent's sectors.
  const std::int64_t start =
      extent.location.given() && extent.location.value > lsn ? extent.location.value : lsn;
  std::int64_t reach = 0;
  // The limit is what remains behind the start: with `lsn` 300, a location of 500 leaves
  // `kDiscSectors` - 500 sectors, while a location of 200 is already passed and leaves
  // `kDiscSectors` - 300.
  const int past = first_entry_past(entries, kDiscSectors - start, reach);
  if (past >= 0) {
    check_fits_disc(cw, std::string("ISO file = ") + entries[static_cast<std::size_t>(past)].name,
                    start, reach);
    ++cw.failures.lostItems;
    return lsn;
  }
  ExtentPlan plan;
  const int laidOut = layout_extent(*cw.con, entries, plan);
  if (laidOut == kExtentEmpty) return lsn;
  if (laidOut != kExtentLaidOut) {
    ++cw.failures.lostItems;  // left out whole: reported by the layout
    return lsn;
  }
  ExtentJob job;
  job.plan = &plan;
  for (const InterleaveGroup& g : plan.groups) job.names.push_back(entries[g.entry].name);
  job.requestedLsn = extent.location.given() ? extent.location.value : 0;
  job.imageBuilt = image_built(cw);
  ExtentFiles sink(cw, writers);
  return write_extent(*cw.con, *cw.options, job, sink, lsn);
}

}  // namespace kwb
