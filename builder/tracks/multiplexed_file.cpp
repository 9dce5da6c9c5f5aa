#include "tracks/multiplexed_file.h"

#include <string>

#include "mpeg/multiplexer.h"
#include "mpeg/mux_job.h"
#include "mpeg/stream_io.h"

namespace kwb {
namespace {

// The contents of a multiplexed file: its multiplex job. The stamp files that the checks made
// are removed with it, whatever became of the runs.
class MuxContents final : public FileContents {
 public:
  MuxContents(Console& con, FileSystem& files) : store(temp_files(con), &con, &files) {}
  ~MuxContents() override { remove_stamp_files(store, job); }
  // The whole file: the writing run from `lsn`, then gap sectors up to its sector count.
  std::int32_t write(ContentWriter& cw, FileWriter& writer, std::int32_t lsn,
                     std::uint32_t limit) override;

  HostStreamStore store;
  MuxJob job;
};

// Sectors of the writing run go to every open sector output.
class OutputSink : public MuxSectorSink {
 public:
  explicit OutputSink(SectorWriter& w) : w_(w) {}
  int put_sector(std::int32_t, const XaSubheader&, const std::uint8_t* record) override {
    emit_sector(w_, record, kSectorBytes);
    return 0;
  }

 private:
  SectorWriter& w_;
};

MuxEnv mux_env(ContentWriter& cw, MuxContents& state) {
  return {cw.con, &state.store, cw.sectors->tables};
}

void report_not_written(ContentWriter& cw, const File& file) {
  set_detail(*cw.con, "MPEG Multiplex file = %s", file.isoName.c_str());
  report_run_error(*cw.con, kErrWrite);
  ++cw.failures.lostItems;
}

std::int32_t MuxContents::write(ContentWriter& cw, FileWriter& writer, std::int32_t lsn,
                                std::uint32_t /*limit*/) {
  const std::uint32_t planned = job.plannedCount;
  RelSourceInfo source;
  source.fileSize = static_cast<std::int32_t>(writer.isoSize);
  source.length = static_cast<std::int32_t>(writer.isoSize);
  source.fileSerial = writer.fileRecord->serial;
  rel_source_begin(*cw.tocRel, source, cw.numbers.file(), cw.numbers.channel(), lsn);
  std::uint32_t written = planned;
  if (any_sector_output(cw.sectors->outputs)) {
    OutputSink sink(*cw.sectors);
    MuxRunParams params;
    params.firstLsn = lsn;
    params.sink = &sink;
    params.sectorLimit = planned;
    if (image_built(cw)) params.outName = job.outputName;
    // A failed run, or one that ends early (a stream gave fewer bytes than when the file
    // was planned), leaves the sectors it wrote; gap sectors fill the rest.
    const int ran = run_multiplex(mux_env(cw, *this), job, params, written);
    if (ran == 0 && written != planned) {
      // The streams ended before the length they had when the file was planned: the
      // multiplex output is short and is not kept.
      print_text(*cw.con, "[Mux ERROR] Streams shorter than when they were checked (%s)\n",
                 writer.fileRecord->isoName.c_str());
      if (!params.outName.empty()) store.remove(params.outName);
    }
    if (ran != 0 || written != planned) report_not_written(cw, *writer.fileRecord);
  }
  rel_source_end(*cw.tocRel, source, lsn + static_cast<std::int32_t>(planned));
  writer.written = writer.sectorCount;
  return pad_to(cw, lsn + static_cast<std::int32_t>(written),
                lsn + static_cast<std::int32_t>(writer.sectorCount));
}

}  // namespace

bool is_multiplexed_file(const File& file) {
  return file.sourceKind == kContentMultiplex ||
         (file.sourceKind == kContentChannels && file.extras().sectorRate != 0);
}

std::unique_ptr<FileWriter> make_multiplexed_writer(ContentWriter& cw, const File& file,
                                                    FilePlacement placement) {
  if (placement == FilePlacement::kExtent) {
    set_detail(*cw.con,
               "MpegMultiplex in a FileInterleave is not supported by this build, left out: %s",
               file.isoName.c_str());
    report_run_error(*cw.con, kErrUnsupported);
    ++cw.failures.lostItems;
    return nullptr;
  }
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
  cw.failures.lostItems += state.job.lostSources;

  MuxRunParams plan;
  plan.keepStamps = true;
  std::uint32_t count = 0;
  if (run_multiplex(mux_env(cw, state), state.job, plan, count) != 0) {
    report_not_written(cw, file);
    return nullptr;
  }
  writer->sectorCount = count;
  writer->isoSize = count * 2048;
  apply_min_length(*writer, file);
  return writer;
}

}  // namespace kwb
