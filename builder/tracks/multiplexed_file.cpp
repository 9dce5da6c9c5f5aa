#include "tracks/multiplexed_file.h"

#include <string>

#include "mpeg/multiplexer.h"
#include "mpeg/mux_job.h"
#include "mpeg/stream_io.h"

namespace kwb {
namespace {

// The contents of a multiplexed file: its multiplex job and, once its first sector is
// written, the writing run as a source of sectors. The stamp files that the checks made are
// removed with it, whatever became of the runs.
class MuxContents final : public FileContents {
 public:
  MuxContents(Console& con, FileSystem& files) : store(temp_files(con), &con, &files) {}
  ~MuxContents() override {
    source.reset();
    remove_stamp_files(store, job);
  }
  // `limit` sectors of the file from `lsn` (0: the rest): the writing run's next sectors,
  // then gap sectors up to its sector count.
  std::int32_t write(ContentWriter& cw, FileWriter& writer, std::int32_t lsn,
                     std::uint32_t limit) override;

  HostStreamStore store;
  MuxJob job;

 private:
  // Starts the writing run at the file's first sector; false when it cannot start.
  bool start(ContentWriter& cw, FileWriter& writer, std::int32_t lsn);
  // Ends the writing run after its planned count at `lsn`.
  void end(ContentWriter& cw, FileWriter& writer, std::int32_t lsn);

  std::unique_ptr<MuxSectorSource> source;
  MuxRunParams params;
  RelSourceInfo rel;
  bool begun = false;
  bool failed = false;
  std::uint32_t taken = 0;  // sectors of the planned count passed (written or not)
};

}  // namespace

RecordCoding mux_record_coding(const MuxRunParams& params, const XaSubheader& subheader) {
  if (!params.uncoded) return RecordCoding::kNone;
  return (subheader.submode & kSubmodeForm2) != 0 ? RecordCoding::kForm2 : RecordCoding::kForm1;
}

namespace {

MuxEnv mux_env(ContentWriter& cw, MuxContents& state) {
  return {cw.con, &state.store, cw.sectors->tables};
}

void report_not_written(ContentWriter& cw, const File& file, const MuxJob* job = nullptr) {
  set_detail(*cw.con, "MPEG Multiplex file = %s", file.isoName.c_str());
  report_run_error(*cw.con, kErrWrite);
  if (file.sourceKind == kContentMultiplex && file.extras().multiplex) {
    std::string statement = "MpegMultiplex of File " + file.isoName.str();
    // The report names no cause: the first stream check that refused its stream says it.
    if (job != nullptr) {
      for (const MuxStream& s : job->streams) {
        if (s.checkFailure.empty()) continue;
        statement += ", " + s.checkFailure;
        break;
      }
    }
    print_statement_place(cw, file.extras().multiplex.get(), statement.c_str());
  }
  ++cw.failures.lostItems;
}

bool MuxContents::start(ContentWriter& cw, FileWriter& writer, std::int32_t lsn) {
  rel.fileSize = static_cast<std::int32_t>(writer.isoSize);
  rel.length = static_cast<std::int32_t>(writer.isoSize);
  rel.fileSerial = writer.fileRecord->serial;
  rel_source_begin(*cw.tocRel, rel, cw.numbers.file(), cw.numbers.channel(), lsn);
  if (!any_sector_output(cw.sectors->outputs)) return false;
  params.firstLsn = lsn + cw.sectors->addressBase;  // the header addresses
  params.sectorLimit = job.plannedCount;
  if (image_built(cw)) params.outName = job.outputName;
  params.uncoded = params.outName.empty();  // the sector writer encodes, maybe on its threads
  source = std::make_unique<MuxSectorSource>(mux_env(cw, *this), job, params, true);
  return source->open() == 0;
}

void MuxContents::end(ContentWriter& cw, FileWriter& writer, std::int32_t lsn) {
  rel_source_end(*cw.tocRel, rel, lsn);
  // The run has to end here: a sector more than planned is a failure too.
  if (source && !failed && source->next(lsn + cw.sectors->addressBase) != 0) failed = true;
  if (failed && any_sector_output(cw.sectors->outputs)) report_not_written(cw, *writer.fileRecord);
  source.reset();
}

std::int32_t MuxContents::write(ContentWriter& cw, FileWriter& writer, std::int32_t lsn,
                                std::uint32_t limit) {
  const std::uint32_t planned = job.plannedCount;
  const std::uint32_t left = writer.sectorCount - writer.written;
  const std::uint32_t count = limit == 0 || limit > left ? left : limit;
  if (!begun && count > 0) {
    begun = true;
    failed = !start(cw, writer, lsn);
  }
  for (std::uint32_t n = 0; n < count; ++n, ++lsn, ++writer.written) {
    if (taken < planned) {
      ++taken;
      // A failed run, or one that ends early (a stream gave fewer bytes than when the file
      // was planned), leaves the sectors it wrote; gap sectors fill the rest.
      if (source && !failed) {
        const int got = source->next(lsn + cw.sectors->addressBase);
        if (got == 1) {
          put_source_record(*cw.sectors, source->record(), kSectorBytes,
                            mux_record_coding(params, source->subheader()));
        } else {
          failed = true;
          if (got == 0) {
            // The streams ended before the length they had when the file was planned: the
            // multiplex output is short and is not kept.
            print_text(*cw.con, "[Mux ERROR] Streams shorter than when they were checked (%s)\n",
                       writer.fileRecord->isoName.c_str());
            if (!params.outName.empty()) store.remove(params.outName);
          }
        }
      }
      if (failed) write_gap_sectors(cw, nullptr, 1, lsn);
      if (taken == planned) end(cw, writer, lsn + 1);
      continue;
    }
    write_gap_sectors(cw, nullptr, 1, lsn);  // MinLength
  }
  return lsn;
}

}  // namespace

bool is_multiplexed_file(const File& file) {
  return file.sourceKind == kContentMultiplex ||
         (file.sourceKind == kContentChannels && file.extras().sectorRate != 0);
}

std::unique_ptr<FileWriter> make_multiplexed_writer(ContentWriter& cw, const File& file,
                                                    FilePlacement placement) {
  auto writer = std::make_unique<FileWriter>();
  set_file_record(*writer, file);
  auto owned = std::make_unique<MuxContents>(*cw.con, *cw.files);
  MuxContents& state = *owned;
  writer->contents = std::move(owned);

  StampNamer namer;
  namer.directory = cw.workDirectory;
  namer.counter = cw.mpegStampCounter;
  build_mux_job(MuxPrepare{cw.con, &state.store, &namer}, file, state.job);
  cw.mpegStampCounter = namer.counter;
  if (placement == FilePlacement::kExtent) {
    // A unit of every unit + gap sectors is the file's; its padding sectors carry its number
    // too, so that a reader that picks the file's sectors by number gets all of them.
    state.job.shareUnit = cw.entryUnit;
    state.job.shareGap = cw.entryGap;
    state.job.paddingFileNo = static_cast<std::uint8_t>(file.fileNo);
  }
  cw.failures.lostItems += state.job.lostSources;

  MuxRunParams plan;
  plan.keepStamps = true;
  std::uint32_t count = 0;
  if (run_multiplex(mux_env(cw, state), state.job, plan, count) != 0) {
    report_not_written(cw, file, &state.job);
    return nullptr;
  }
  writer->sectorCount = count;
  writer->isoSize = count * 2048;
  apply_min_length(*writer, file);
  return writer;
}

}  // namespace kwb
