#include "tracks/channel_writer.h"

#include <algorithm>
#include <vector>

#include "layout/channel_interleave.h"
#include "mpeg/multiplexer.h"
#include "mpeg/mux_job.h"
#include "mpeg/stream_io.h"
#include "tracks/multiplexed_file.h"

namespace kwb {
namespace {

constexpr std::size_t kSourceBufferSize = 32767;

// A filler sector of the file at `lsn`: channel number 0, the file's marks.
void filler_sector(ContentWriter& cw, const FileWriter& writer, std::int32_t lsn) {
  cw.numbers.leave_channel();
  write_gap_sectors(cw, &writer, 1, lsn);
}
// The sector rate of a channel's multiplex: the file has no `SectorRate`, and a real-time
// file is read at single speed.
constexpr double kChannelMuxRate = 75;

// The multiplex of one channel: its job (planned when the writer is made) and, from its
// first sector on, its writing run as a source of sectors. The stamp files of its checks
// are removed with it.
struct ChannelMux {
  ChannelMux(Console& con, FileSystem& files) : store(temp_files(con), &con, &files) {}
  ~ChannelMux() {
    source.reset();
    remove_stamp_files(store, job);
  }
  MuxEnv env(ContentWriter& cw) { return {cw.con, &store, cw.sectors->tables}; }

  HostStreamStore store;
  MuxJob job;
  MuxRunParams params;
  std::unique_ptr<MuxSectorSource> source;
  RelSourceInfo rel;
  bool failed = false;
};

// The contents of a channel-interleaved file: the configuration, where the walk stands, and
// the cursors of every source by channel and source (none for a source that cannot be
// measured, has ended, or could not be opened).
struct ChannelContents final : FileContents {
  std::int32_t write(ContentWriter& cw, FileWriter& writer, std::int32_t lsn,
                     std::uint32_t count) override;
  void print_disposition(ContentWriter& cw, const FileWriter& writer) const override;

  ChannelPlan plan;
  ChannelWalk walk;
  std::vector<std::vector<std::unique_ptr<SourceCursor>>> cursors;
  std::vector<std::uint32_t> unitCount;  // per channel: sectors of its current unit written
  std::vector<std::uint32_t> unitSize;   // per channel: the unit of its current source
  std::vector<std::unique_ptr<ChannelMux>> muxes;  // per channel: its multiplex, or none
};

void report_mux_not_written(ContentWriter& cw, const File& file) {
  set_detail(*cw.con, "MPEG Multiplex file = %s", file.isoName.c_str());
  report_run_error(*cw.con, kErrWrite);
  ++cw.failures.lostItems;
}

// The channel's multiplex: its streams with the file's number and the channel's, checked and
// planned. None when its planning run fails (reported), or for a VideoCD multiplex (-70).
std::unique_ptr<ChannelMux> plan_channel_mux(ContentWriter& cw, const File& file,
                                             const Channel& channel) {
  const MpegMultiplex& m = *channel.multiplex;
  if (m.videoCd != 0) {
    // A Video CD's MPEG file is a file of its own: its margins and channel numbers do not fit
    // a channel of another file.
    set_detail(*cw.con, "VideoCD in a Channel is not supported by this build, left out: %s",
               file.isoName.c_str());
    report_run_error(*cw.con, kErrUnsupported);
    ++cw.failures.lostItems;
    return nullptr;
  }
  auto mux = std::make_unique<ChannelMux>(*cw.con, *cw.files);
  StampNamer namer;
  namer.directory = cw.workDirectory;
  namer.counter = cw.mpegStampCounter;
  const auto fileNo = static_cast<std::uint8_t>(file.fileNo);
  for (const auto& stream : m.streams) {
    add_mpeg_stream(MuxPrepare{cw.con, &mux->store, &namer}, mux->job, *stream, m.realtime != 0,
                    fileNo, channel.number);
  }
  cw.mpegStampCounter = namer.counter;
  mux->job.sectorRate = kChannelMuxRate;
  mux->job.outputName = m.name;
  mux->job.packsOnly = m.packsOnly != 0;
  mux->job.schedule = m.schedule;
  mux->job.paddingFileNo = fileNo;
  mux->job.paddingChannel = channel.number;
  MuxRunParams plan;
  plan.keepStamps = true;
  std::uint32_t count = 0;
  if (run_multiplex(mux->env(cw), mux->job, plan, count) != 0 || count == 0) {
    report_mux_not_written(cw, file);
    return nullptr;
  }
  return mux;
}

// Writes the next sector of channel multiplex `mux` at `lsn`: its first starts the writing
// run, its last ends it. A sector the run cannot give is a filler sector.
void write_mux_sector(ContentWriter& cw, const FileWriter& writer, ChannelMux& mux,
                      const ChannelSector& s, std::int32_t lsn) {
  if (s.sourceBegins) {
    mux.rel.fileSize = static_cast<std::int32_t>(mux.job.plannedCount * kUserDataBytes);
    mux.rel.length = mux.rel.fileSize;
    mux.rel.fileSerial = writer.fileRecord->serial;
    rel_source_begin(*cw.tocRel, mux.rel, cw.numbers.file(), cw.numbers.channel(), lsn);
    if (any_sector_output(cw.sectors->outputs)) {
      mux.params.firstLsn = lsn;
      mux.params.sectorLimit = mux.job.plannedCount;
      if (image_built(cw)) mux.params.outName = mux.job.outputName;
      mux.params.uncoded = mux.params.outName.empty();
      mux.source = std::make_unique<MuxSectorSource>(mux.env(cw), mux.job, mux.params, true);
      mux.failed = mux.source->open() != 0;
    }
  }
  const MuxEof eof = s.endOfFile ? MuxEof::kSet : MuxEof::kClear;
  if (mux.source && !mux.failed && mux.source->next(lsn, eof) == 1) {
    put_source_record(*cw.sectors, mux.source->record(), kSectorBytes,
                      mux_record_coding(mux.params, mux.source->subheader()));
  } else {
    mux.failed = mux.failed || mux.source != nullptr;
    filler_sector(cw, writer, lsn);
    cw.numbers.enter_channel(writer.fileRecord->extras().channels[s.channel - 1u]->number);
  }
  if (s.sourceEnds) {
    rel_source_end(*cw.tocRel, mux.rel, lsn + 1);
    // The run has to end here: a sector more than planned is a failure too.
    if (mux.source && !mux.failed && mux.source->next(lsn + 1) != 0) mux.failed = true;
    if (mux.failed) report_mux_not_written(cw, *writer.fileRecord);
    mux.source.reset();
  }
}

// A source that could not be measured still gets a spec, with sector count 0, so that the specs of
// a channel keep the same indices as its sources and cursors.
ChannelSourceSpec source_spec(const FileSource& source, const SourceCursor* cursor) {
  ChannelSourceSpec s;
  s.sectorCount = cursor != nullptr ? cursor->sectorCount : 0;
  const FileSourceExtras& x = source.extras();
  s.unitSize = x.unitSize;
  s.gapSize = x.gapSize;
  // A time that is not given becomes 0, so the placement sees no difference between a missing time
  // and a given 0.
  s.beginTimeF = x.beginTimeF.given() ? x.beginTimeF.value : 0;
  s.beginTimeFRelative = x.beginTimeFRelative != 0;
  s.endTimeF = x.endTimeF.given() ? x.endTimeF.value : 0;
  s.endTimeFRelative = x.endTimeFRelative != 0;
  s.name = source.name.c_str();
  return s;
}

// Opens the source file of `cursor` as its channel's first sector from it is written at
// `lsn`. False when it cannot be opened (reported and counted as lost).
bool open_channel_source(ContentWriter& cw, FileWriter& writer, SourceCursor& cursor,
                         std::int32_t lsn) {
  const FileSource& source = *cursor.source;
  cursor.file = cw.files->open_regular(source.name.str(), kSourceBufferSize);
  if (!cursor.file) {
    set_detail(*cw.con, "Chenel Interleaved file=%s...", source.name.c_str());
    report_run_error(*cw.con, kErrOpen);
    ++cw.failures.lostItems;
    return false;
  }
  cursor.readPosition = cursor.dataStart;  // the first read begins there
  writer.lastSourceName = source.name;
  if (cw.options->printDosFile) {
    print_sector_event(*cw.con, true, lsn, "source dos-file %s \n", source.name.c_str());
  }
  rel_source_begin(*cw.tocRel, rel_source_info(cursor), cw.numbers.file(), cw.numbers.channel(),
                   lsn);
  return true;
}


// Writes `count` sectors of the file from `lsn` (0: the whole rest, with progress lines).
std::int32_t ChannelContents::write(ContentWriter& cw, FileWriter& writer, std::int32_t lsn,
                                    std::uint32_t count) {
  print_disposition(cw, writer);
  const File& file = *writer.fileRecord;
  const auto& channels = file.extras().channels;
  const bool progress = count == 0 && show_progress(cw);
  for (std::uint32_t n = 0; count == 0 || n < count; ++n, ++lsn) {
    ChannelSector s;
    if (!next_channel_sector(plan, walk, s)) {
      if (count == 0) break;
      filler_sector(cw, writer, lsn);  // beyond the configuration
      ++writer.written;
      continue;
    }
    ++writer.written;
    if (s.channel == 0) {
      filler_sector(cw, writer, lsn);
      continue;
    }
    const std::size_t c = s.channel - 1u;
    const PlacedSource& placed = plan.channels[c].sources[s.source];
    std::unique_ptr<SourceCursor>& cursor = cursors[c][placed.source];
    cw.numbers.enter_channel(channels[c]->number);
    if (muxes[c]) {
      write_mux_sector(cw, writer, *muxes[c], s, lsn);
      if (++unitCount[c] >= unitSize[c]) unitCount[c] = 0;
      continue;
    }
    if (s.sourceBegins && cursor) {
      if (open_channel_source(cw, writer, *cursor, lsn)) {
        unitSize[c] = std::max<std::uint32_t>(cursor->source->extras().unitSize, 1);
        unitCount[c] = 0;
      } else {
        cursor.reset();  // its sectors become filler sectors
      }
    }
    if (!cursor) {
      plan.entries[walk.cursor - 1] = kEntryFiller;
      filler_sector(cw, writer, lsn);
      continue;
    }
    cursor->endOfFile = s.endOfFile;
    const XaSubheader subheader = source_subheader(cw.numbers, *cursor, writer.marks, lsn);
    cursor->used += write_source_sector_with(cw, *cursor, subheader, lsn);
    if (s.sourceEnds) {
      rel_source_end(*cw.tocRel, rel_source_info(*cursor), lsn + 1);
      check_source_delivered(cw, *cursor);
      cursor.reset();
    }
    if (++unitCount[c] >= unitSize[c]) {
      unitCount[c] = 0;
      if (progress) {
        print_counter(*cw.con, file.isoName.c_str(), static_cast<long>(walk.cursor),
                      static_cast<long>(writer.sectorCount));
      }
    }
  }
  cw.numbers.leave_channel();
  return lsn;
}

void ChannelContents::print_disposition(ContentWriter& cw, const FileWriter&) const {
  if (cw.options->printChannel) print_channel_pattern(*cw.con, plan);
}

}  // namespace

bool is_channel_interleaved_file(const File& file) {
  return file.sourceKind == kContentChannels && file.extras().sectorRate == 0;
}

std::unique_ptr<FileWriter> make_channel_writer(ContentWriter& cw, const File& file,
                                                FilePlacement /*placement*/) {
  auto writer = std::make_unique<FileWriter>();
  set_file_record(*writer, file);
  auto owned = std::make_unique<ChannelContents>();
  ChannelContents* state = owned.get();
  if (show_progress(cw)) print_text(*cw.con, "Configuration of Channel: %s\n", file.isoName.c_str());

  const auto& channels = file.extras().channels;
  std::vector<ChannelSpec> specs(channels.size());
  state->cursors.resize(channels.size());
  state->muxes.resize(channels.size());
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const Channel& channel = *channels[c];
    specs[c].number = channel.number;
    specs[c].reallocation = channel.reallocation != 0;
    if (channel.sourceKind == kContentMultiplex) {
      // One source of the planned length, placed as one unit: the multiplex keeps its run
      // of sectors whole, and an untimed channel after it begins behind that run.
      std::unique_ptr<ChannelMux> mux = plan_channel_mux(cw, file, channel);
      ChannelSourceSpec spec;
      spec.name = channel.multiplex->name.c_str();
      if (mux) {
        spec.sectorCount = mux->job.plannedCount;
        spec.unitSize = mux->job.plannedCount;
      }
      specs[c].sources.push_back(spec);
      state->cursors[c].push_back(nullptr);
      state->muxes[c] = std::move(mux);
      continue;
    }
    for (const auto& source : channel.sources) {
      std::unique_ptr<SourceCursor> cursor = make_source_cursor(cw, *source, file.serial);
      if (cursor) {
        cursor->channelIndex = static_cast<std::uint16_t>(c + 1);
        cursor->reallocation = channel.reallocation;
      }
      specs[c].sources.push_back(source_spec(*source, cursor.get()));
      state->cursors[c].push_back(std::move(cursor));
    }
  }
  if (configure_channels(*cw.con, specs, file.pack != 0, state->plan) != 0) {
    ++cw.failures.lostItems;  // the whole file is left out
    return nullptr;
  }
  cw.failures.lostItems += state->plan.droppedChannels;
  if (state->plan.lastOwned < 0) return nullptr;  // no channel has anything to write

  writer->sectorCount = static_cast<std::uint32_t>(state->plan.entries.size());
  apply_min_length(*writer, file);
  pad_configuration(state->plan, writer->sectorCount);
  writer->isoSize = writer->sectorCount * kUserDataBytes;
  start_channel_walk(state->plan, state->walk);
  state->unitCount.assign(channels.size(), 0);
  state->unitSize.assign(channels.size(), 1);
  writer->contents = std::move(owned);
  state->print_disposition(cw, *writer);
  return writer;
}

}  // namespace kwb
