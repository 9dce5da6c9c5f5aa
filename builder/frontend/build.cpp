#include "frontend/build.h"
#include "frontend/run_files.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "discmap/disc_map.h"
#include "interchange/interchange.h"
#include "layout/build_observer.h"
#include "iso9660/descriptors.h"
#include "iso9660/directories.h"
#include "layout/hierarchy.h"
#include "host/hostfs.h"
#include "host/run_output.h"
#include "layout/locate.h"
#include "iso9660/patches.h"
#include "rti/rti_file.h"
#include "sectors/sector.h"
#include "layout/toc_rel.h"
#include "iso9660/volume_output.h"
#include "content/file_writer.h"
#include "tracks/session_tracks.h"
#include "base/result.h"
#include "base/stop.h"
#include "base/geometry.h"

namespace kwb {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The session's volume structures in the disc image, through the sector writers. Patches go
// into the image and, at the same place of the session, into the session image file.
// The subheader of a volume-structure sector of `kind`: submode Data, or with `marked` the
// submode that marks its kind.
XaSubheader marked_subheader(const ContentWriter& cw, bool marked, VolumeSector kind) {
  XaSubheader subheader = volume_subheader(cw.numbers);
  if (marked) subheader.submode = xa_volume_submode(kind);
  return subheader;
}

class ImageVolumeOutput final : public VolumeOutput {
 public:
  // `marked`: Mode 2 sectors carry the submode of their kind (xa_volume_submode), else Data.
  ImageVolumeOutput(SectorWriter& w, const ContentWriter& cw, std::int64_t sessionStart,
                    bool marked)
      : w_(w), cw_(cw), sessionStart_(sessionStart), marked_(marked) {}

  int emit_block(const std::uint8_t* block, std::int32_t lsn) override {
    return emit_marked_block(block, lsn, VolumeSector::kPlain);
  }
  int emit_marked_block(const std::uint8_t* block, std::int32_t lsn,
                        VolumeSector kind) override {
    return write_volume_block(w_, block, marked_subheader(cw_, marked_, kind), lsn) == lsn + 1
               ? 0
               : -1;
  }
  std::int64_t next_data_position() override {
    return w_.imagePosition + (w_.context.trackMode == kTrackMode2 ? 24 : 16);
  }
  int patch(std::int64_t pos, const std::uint8_t* bytes, std::size_t n) override {
    drain_image_pipeline(w_);
    if (write_at(w_.outputs.imageOut, pos, bytes, n) != 0) return -1;
    if (w_.outputs.sessionOut != nullptr && pos >= sessionStart_) {
      return write_at(w_.outputs.sessionOut, pos - sessionStart_, bytes, n);
    }
    return 0;
  }
  int patch_all(const PlacedBytes* items, std::size_t n) override {
    drain_image_pipeline(w_);
    if (write_all_at(w_.outputs.imageOut, items, n) != 0) return -1;
    if (w_.outputs.sessionOut == nullptr) return 0;
    std::vector<PlacedBytes> shifted;
    for (std::size_t i = 0; i < n; ++i) {
      if (items[i].position < sessionStart_) continue;
      shifted.push_back(items[i]);
      shifted.back().position -= sessionStart_;
    }
    return write_all_at(w_.outputs.sessionOut, shifted.data(), shifted.size());
  }

 private:
  SectorWriter& w_;
  const ContentWriter& cw_;    // the subheader numbers of the sectors
  std::int64_t sessionStart_;  // image position of the session's LSN 0
  bool marked_;
};

// Without a disc image, the session's volume structures go to the volume structure file and,
// as records from LSN 0 on, to the session image file, so that the copy of the session is
// complete; patches go to both.
class SessionCopyVolumeOutput final : public VolumeOutput {
 public:
  // `marked`: as for ImageVolumeOutput.
  SessionCopyVolumeOutput(SectorWriter& w, const ContentWriter& cw, VolumeOutput& file,
                          bool marked)
      : w_(w), cw_(cw), file_(file), dataOffset_(w.context.trackMode == kTrackMode2 ? 24 : 16),
        marked_(marked) {}

  int emit_block(const std::uint8_t* block, std::int32_t lsn) override {
    return emit_marked_block(block, lsn, VolumeSector::kPlain);
  }
  int emit_marked_block(const std::uint8_t* block, std::int32_t lsn,
                        VolumeSector kind) override {
    if (file_.emit_block(block, lsn) != 0) return -1;
    return write_volume_block(w_, block, marked_subheader(cw_, marked_, kind), lsn) == lsn + 1
               ? 0
               : -1;
  }
  std::int64_t next_data_position() override { return file_.next_data_position(); }
  int patch(std::int64_t pos, const std::uint8_t* bytes, std::size_t n) override {
    if (file_.patch(pos, bytes, n) != 0) return -1;
    const std::int64_t block = static_cast<std::int64_t>(kLogicalBlockBytes);
    const std::int64_t at =
        pos / block * static_cast<std::int64_t>(kSectorBytes) + dataOffset_ + pos % block;
    return write_at(w_.outputs.sessionOut, at, bytes, n);
  }

 private:
  SectorWriter& w_;
  const ContentWriter& cw_;  // the subheader numbers of the sectors
  VolumeOutput& file_;
  std::int64_t dataOffset_;  // of the user data in a record
  bool marked_;
};

// The track writers' patches of file locations, into the session's volume structures,
// gathered and written in batches; flush() before the structures are used. Each location is
// also told to the build's observers.
class VolumePatches final : public FilePatchTarget {
 public:
  VolumePatches(Console& con, VolumeOutput& out, const VolumePatchTable& table,
                const std::vector<BuildObserver*>& observers)
      : patcher_(con, out, table), observers_(observers) {}
  void set_file_location(const File& file, std::int32_t lsn, std::uint32_t size) override {
    patcher_.set(file, lsn, size);
    for (BuildObserver* o : observers_) o->file_located(file, lsn, size);
  }
  void flush() { patcher_.flush(); }

 private:
  FileLocationPatcher patcher_;
  const std::vector<BuildObserver*>& observers_;
};

// State of one build.
struct Build {
  Build(BuildEnv& e)
      : env(e), con(e.run.con), failures(e.run.failures), sectors(e.tables, con),
        tocRel(con, e.options), content(con, failures, e.options, sectors, tocRel) {
    sectors.noEcc = e.options.noEcc;
    if (e.inputs != nullptr) content.files = e.inputs;
    if (e.options.writeMap) {
      map = std::make_unique<DiscMapRecorder>();
      sectors.listener = map.get();
      observers.push_back(map.get());
    }
  }

  BuildEnv& env;
  Console& con;
  // Failures that make the build unsuccessful; an output that could not be made or made
  // whole counts in failures.lostOutputs.
  FailureCounts& failures;
  SectorWriter sectors;
  TocRelTables tocRel;
  ContentWriter content;
  OutputFile image;
  std::optional<InterchangeWriter> interchange;  // `/x`
  // Writes the image behind the sector writers, and the interchange records (declared after
  // both: it stops first).
  std::unique_ptr<ImagePipeline> pipeline;
  std::string imageName;
  std::string workDirectory;
  std::unique_ptr<DiscMapRecorder> map;  // `/m`: collects the disc map
  // Those who follow the build (the disc map, the interchange files, then the run's own),
  // notified in this order.
  std::vector<BuildObserver*> observers;
  bool followsRecords = false;  // an observer takes the image's records (follows_records)
  // The absolute LSN of the session's LSN 0: 0, or with absolute session addresses where a
  // later session lies on the disc. Every address that leaves the build adds it.
  std::int32_t sessionBase = 0;
};

// Notifies every observer of the build through `call`.
template <typename Call>
void notify(Build& b, Call call) {
  for (BuildObserver* o : b.observers) call(*o);
}

// The same at a point between two records of the image: when an observer takes the records,
// the image pipeline is drained first, so that every record written before has reached it and
// the image (and the image position counts them all).
template <typename Call>
void notify_between_records(Build& b, Call call) {
  if (b.followsRecords) drain_image_pipeline(b.sectors);
  notify(b, call);
}

// Counts an output whose writer failed (kFailed, reported) among the lost outputs.
void count_output(Build& b, Status result) {
  if (result == Status::kFailed) ++b.failures.lostOutputs;
}

// Moves the file `name` into the directory `directory` (unless that is empty).
void move_into(std::string& name, const std::string& directory) {
  if (directory.empty()) return;
  std::size_t cut = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (is_separator(name[i])) cut = i + 1;
  }
  name = directory + name.substr(cut);
}

// Keeps the directory part of `path` as the work directory; the RTI file moves into it.
void set_work_directory(Build& b, const std::string& path) {
  b.workDirectory = directory_part(path);
  b.content.workDirectory = b.workDirectory;
  move_into(b.env.files.rtiName, b.workDirectory);
}

// The name the RTI file will have at the end of the build: in the directory of the disc
// image, or of the last session's volume structure file.
std::string final_rti_name(const BuildEnv& env, const Disc& disc) {
  std::string rti = env.files.rtiName;
  if (env.options.buildImage && !disc.imageFile.empty()) {
    move_into(rti, directory_part(disc.imageFile));
    return rti;
  }
  for (const auto& s : disc.sessions) {
    move_into(rti, directory_part(s->volume.volumeFile.empty() ? env.files.tr0Name
                                                               : s->volume.volumeFile));
  }
  return rti;
}

// The track type of the session's volume structures: that of the track that carries them,
// as a data sector type the volume writers can make (Mode 2 Form 1 or Mode 1).
std::uint8_t volume_track_type(const Session& session) {
  const Track* track = volume_track(session);
  return track != nullptr && track->trackType == kTrackMode2 ? kTrackMode2 : kTrackMode1;
}

// Writes the volume structures of the session to `out`, with the progress marks. Returns the
// LSN after them.
std::int32_t write_volume_structures(Build& b, const Session& session, SessionLayout& layout,
                                     VolumeOutput& out, VolumePatchTable& patches) {
  Console& con = b.con;
  const RunOptions& opt = b.env.options;
  auto mark = [&] { print_progress_mark(con); };
  std::int32_t lsn = write_system_area(con, opt, out, 0, session);
  mark();
  lsn = write_descriptors(con, opt, out, lsn, session, layout, patches);
  mark();
  lsn = write_terminator(con, opt, out, lsn);
  mark();
  auto pathTables = [&](PathList& list, bool optL, bool optM) {
    lsn = write_path_table(con, opt, list, PathTableType::kL, out, lsn, true);
    mark();
    lsn = write_path_table(con, opt, list, PathTableType::kM, out, lsn, false);
    mark();
    if (optL) lsn = write_path_table(con, opt, list, PathTableType::kL, out, lsn, false);
    mark();
    if (optM) lsn = write_path_table(con, opt, list, PathTableType::kM, out, lsn, false);
    mark();
  };
  pathTables(layout.primaryPaths, layout.optionalLPath, layout.optionalMPath);
  lsn = write_directories(con, opt, out, lsn, layout, patches);
  mark();
  if (layout.supplementaryPresent) {
    pathTables(layout.secondaryPaths, layout.secondaryOptionalLPath, layout.secondaryOptionalMPath);
    lsn = write_secondary_directories(con, opt, out, lsn, layout, patches);
    mark();
  }
  print_progress_done(con);
  return lsn;
}

// Gives the volume-structure sectors of the session image file, a copy of the session's
// records, the EDC and ECC of their patched contents, as the image gets at the end. `runs`:
// those records in the session image file.
void refresh_session_image(Build& b, const std::string& name, std::vector<VolumeRun> runs) {
  SectorWriter copy(b.env.tables, b.con);
  copy.noEcc = b.sectors.noEcc;
  copy.volumeRuns = std::move(runs);
  if (!copy.volumeRuns.empty() && refresh_volume_sectors(copy, name) != 0) {
    ++b.failures.lostOutputs;
  }
}

// The volume-structure records of the session that starts at image position `sessionStart`,
// as positions in its session image file.
std::vector<VolumeRun> session_volume_runs(const Build& b, std::int64_t sessionStart) {
  std::vector<VolumeRun> runs;
  for (const VolumeRun& run : b.sectors.volumeRuns) {
    if (run.offset < sessionStart) continue;
    VolumeRun shifted = run;
    shifted.offset -= sessionStart;
    runs.push_back(shifted);
  }
  return runs;
}

// The session image file (`SessionImage`): a copy of the session's records from its LSN 0.
struct SessionCopy {
  OutputFile file;
  std::string name;
  std::vector<VolumeRun> runs;  // its volume-structure records, to be re-encoded at the end
};

// Where the session's volume structures go (choose_volume_output).
struct VolumeTarget {
  std::optional<ImageVolumeOutput> image;
  std::optional<VolumeFileOutput> file;
  std::optional<SessionCopyVolumeOutput> copy;
  OutputFile volumeFile;
  std::string volumeFileName;
  std::uint8_t trackType = kTrackMode1;  // of the volume-structure sectors
  VolumeOutput* out = nullptr;  // none: nothing of the session is written
};

// The session begins: its observers are told, the pregap sectors written and the session's
// tables started. The pregap of a session with a volume is empty Mode 1 sectors; that of an
// audio session (CD-DA tracks only) silent CD-DA records, as its tracks begin with audio.
void start_session(Build& b, const Session& session) {
  SectorWriter& w = b.sectors;
  b.tocRel.toc.discType = session.discType;
  w.addressBase = b.sessionBase;
  b.tocRel.toc.addressBase = b.sessionBase;
  notify(b, [&](BuildObserver& o) { o.session_begins(session); });
  const std::uint8_t pregapKind = is_audio_session(session) ? kTrackCdda : kTrackMode1;
  for (int frame = 0; frame < kPregapFrames; ++frame) {
    write_pregap_sector(w, pregapKind, gap_subheader(b.content.numbers, nullptr, frame), frame);
  }
  notify_between_records(b, [&](BuildObserver& o) { o.session_data_begins(w.imagePosition); });
  reset_session_tables(b.tocRel);
  b.tocRel.toc.discType = session.discType;
}

// Creates the session image file when the session names one; the sector writers copy every
// record of the session into it.
void open_session_image(Build& b, const Session& session, SessionCopy& copy) {
  copy.name = session.sessionImageFile;
  if (copy.name.empty()) return;
  spell_output_name(copy.name);
  copy.file = create_run_output(b.con, copy.name);
  if (!copy.file) {
    set_detail(b.con, "file = %s", copy.name.c_str());
    report_run_error(b.con, kErrOpen);
    ++b.failures.lostOutputs;  // the session goes on without its copy
  }
  b.sectors.outputs.sessionOut = copy.file.get();
}

// Analyses the session's directory hierarchy and locates its volume structures. kStop when
// the hierarchy cannot be laid out.
Status lay_out_volume(Build& b, const Session& session, SessionLayout& layout) {
  Console& con = b.con;
  print_text(con, "Analization of Directory Hierarchy\n");
  print_text(con, "Analyzing");
  if (!analyse_hierarchy(con, session, layout)) {
    clear_detail(con);
    report_run_error(con, kErrSomeFatal);
    return Status::kStop;
  }
  layout.progressCount = 2L * layout.directoryCount;
  layout.addressBase = b.sessionBase;
  print_text(con, "\r");
  print_progress_word(con, "Locating ");
  locate(con, layout, layout.locateStart);
  finish_progress(con, layout);
  print_progress_done(con);
  return Status::kOk;
}

// Chooses where the volume structures of the session go: into the disc image; without one,
// into a volume structure file of their own (the session's `VolumeFile`, else the run's
// .tr0 file), and with a session image file into both. No output when the volume structure
// file cannot be created (reported; the build fails).
void choose_volume_output(Build& b, const Session& session, std::int64_t sessionStart,
                          VolumeTarget& v) {
  Console& con = b.con;
  SectorWriter& w = b.sectors;
  v.trackType = volume_track_type(session);
  w.context.trackMode = v.trackType;
  // The volume of a disc whose first track is Mode 2 marks its sectors as Video CDs do.
  const bool marked = session.firstTrack && session.firstTrack->trackType == kTrackMode2;
  v.volumeFileName =
      session.volume.volumeFile.empty() ? b.env.files.tr0Name : session.volume.volumeFile;
  if (w.outputs.imageOut != nullptr) {
    v.out = &v.image.emplace(w, b.content, sessionStart, marked);
    return;
  }
  spell_output_name(v.volumeFileName);
  set_work_directory(b, v.volumeFileName);
  print_text(con, "\nvds, path table and directory records output to %s\n",
             v.volumeFileName.c_str());
  v.volumeFile = create_run_output(con, v.volumeFileName);
  if (!v.volumeFile) {
    set_detail(con, "file = %s", v.volumeFileName.c_str());
    report_run_error(con, kErrOpen);
    ++b.failures.lostOutputs;  // nothing of the session is written
    return;
  }
  v.out = &v.file.emplace(v.volumeFile.get());
  if (w.outputs.sessionOut != nullptr) v.out = &v.copy.emplace(w, b.content, *v.out, marked);
}

// Writes the session's volume structures and frees the layout; `end` gets the LSN after
// them. kStop when they could not be written.
Status write_volume(Build& b, const Session& session, SessionLayout& layout, VolumeTarget& v,
                    VolumePatchTable& patches, SessionCopy& copy, std::int32_t& end) {
  Console& con = b.con;
  print_text(con, "Make System Area, VD set, Directory records\n");
  print_progress_word(con, "Making ");
  toc_index(b.tocRel, 0);
  print_progress_mark(con);
  end = write_volume_structures(b, session, layout, *v.out, patches);
  notify(b, [&](BuildObserver& o) { o.volume_laid_out(layout, end); });
  free_hierarchy(layout);
  if (end == 0) return Status::kStop;
  if (v.copy) {
    copy.runs.push_back(
        VolumeRun{0, end, v.trackType == kTrackMode2 ? std::uint8_t{2} : std::uint8_t{1}});
  }
  return Status::kOk;
}

// Writes the session's tracks from `volumeEnd` on, patches the file locations and the
// session size into the volume structures, and closes the volume structure file.
void write_tracks(Build& b, const Session& session, VolumeTarget& v, VolumePatchTable& patches,
                  std::int32_t volumeEnd) {
  Console& con = b.con;
  VolumePatches filePatches(con, *v.out, patches, b.observers);
  b.content.patches = &filePatches;
  const std::int32_t size = write_session_tracks(b.content, session, volumeEnd);
  b.content.patches = nullptr;
  filePatches.flush();
  b.tocRel.toc.leadOutLsn = size;
  notify_between_records(b, [&](BuildObserver& o) { o.lead_out_begins(session, b.tocRel.toc); });
  patch_session_size(con, *v.out, patches, size);
  if (v.volumeFile && v.volumeFile.close() != 0) stop_on_write_failure(con, v.volumeFileName);
}

// The session ends: its observers are told, and its session image file is closed and its
// volume-structure records re-encoded.
void end_session(Build& b, const Session& session, std::int64_t sessionStart,
                 SessionCopy& copy) {
  notify(b, [&](BuildObserver& o) { o.session_ends(session, b.tocRel); });
  b.sectors.outputs.sessionOut = nullptr;
  if (copy.file) {
    if (copy.file.close() != 0) stop_on_write_failure(b.con, copy.name);
    if (b.sectors.outputs.imageOut != nullptr) copy.runs = session_volume_runs(b, sessionStart);
    refresh_session_image(b, copy.name, std::move(copy.runs));
  }
  print_text(b.con, "Session End\n");
}

// Writes the tracks and the lead-out of an audio session, which has no volume: its CD-DA
// tracks begin at LSN 0.
void write_audio_tracks(Build& b, const Session& session) {
  const std::int32_t size = write_session_tracks(b.content, session, 0);
  b.tocRel.toc.leadOutLsn = size;
  notify_between_records(b, [&](BuildObserver& o) { o.lead_out_begins(session, b.tocRel.toc); });
}

// Builds one session. kStop when the build must stop as failed.
Status build_session(Build& b, const Session& session) {
  start_session(b, session);
  const std::int64_t sessionStart = b.sectors.imagePosition;
  SessionCopy copy;
  open_session_image(b, session, copy);
  print_text(b.con, "Session Start\n");
  if (is_audio_session(session)) {
    write_audio_tracks(b, session);
    end_session(b, session, sessionStart, copy);
    return Status::kOk;
  }
  SessionLayout layout;
  if (lay_out_volume(b, session, layout) == Status::kStop) return Status::kStop;
  VolumeTarget volume;
  choose_volume_output(b, session, sessionStart, volume);
  if (volume.out == nullptr) free_hierarchy(layout);
  b.tocRel.volumeFileName = volume.volumeFileName;
  toc_track_begin(b.tocRel, nullptr, static_cast<TrackType>(volume.trackType), 0);
  if (volume.out != nullptr) {
    VolumePatchTable patches;
    patches.addressBase = b.sessionBase;
    std::int32_t end = 0;
    if (write_volume(b, session, layout, volume, patches, copy, end) == Status::kStop) {
      return Status::kStop;
    }
    write_tracks(b, session, volume, patches, end);
  }
  end_session(b, session, sessionStart, copy);
  return Status::kOk;
}

// Creates the disc image and the pipeline that writes it behind the sector writers.
void open_image(Build& b, const Disc& disc) {
  Console& con = b.con;
  SectorWriter& w = b.sectors;
  b.imageName = disc.imageFile;
  spell_output_name(b.imageName);
  set_work_directory(b, b.imageName);
  print_text(con, "disc image file = %s\n", b.imageName.c_str());
  errno = 0;
  b.image = create_image_output(con, b.imageName);
  if (!b.image) {
    // A folder that is not found sets no errno of its own.
    const std::string folder = directory_part(b.imageName);
    const int cause = !folder.empty() && directory_exists(folder) == 0 ? ENOENT
                      : errno != 0                                      ? errno
                                                                        : EIO;
    set_detail(con, "disc image file = %s", b.imageName.c_str());
    report_run_error(con, kErrOpen);
    // The system's reason (a folder that does not exist, no permission) says what to mend.
    print_text(con, "disc image file = %s: %s\n", b.imageName.c_str(), std::strerror(cause));
    ++b.failures.lostOutputs;  // nothing of the disc can be built
    return;
  }
  w.outputs.imageOut = b.image.get();
  w.outputs.subcodeOut = b.image.get();
  const int encoders = pipeline_encoders();
  if (encoders > 0) {
    try {
      b.pipeline = std::make_unique<ImagePipeline>(b.env.tables, b.image.get(), encoders);
      w.pipeline = b.pipeline.get();
    } catch (const std::exception&) {
      // No threads or memory for the pipeline: the writers write the image themselves.
      b.pipeline.reset();
    }
  }
}

// `/x`: the interchange files take every record of the image from here on.
void start_interchange(Build& b, const Disc& disc) {
  if (!b.image) {
    print_text(b.con, "no interchange files without a disc image\n");
    return;
  }
  // Every file the run reads or writes: the interchange files leave out a name they share.
  std::vector<std::string> taken;
  visit_run_files(disc, b.env.files, b.env.options, b.env.files.rtiName,
                  [&taken](const RunFile& f) { taken.push_back(f.dosName); });
  count_output(b, b.interchange.emplace(b.con).start(b.imageName, taken, disc.catalogNo));
  b.observers.push_back(&*b.interchange);
  b.followsRecords = true;
  b.sectors.outputs.imageSink = &*b.interchange;
  // When the threads of the pipeline's lanes cannot be started, the pipeline stands aside for
  // the files (serve gives -1): the writers hand them each record.
  if (b.pipeline) static_cast<void>(b.pipeline->serve(&*b.interchange));
}

// Drains and stops the image pipeline, closes the disc image and re-encodes its volume
// structures, which the layout patched after they were written; then the observers are told.
void close_image(Build& b) {
  SectorWriter& w = b.sectors;
  drain_image_pipeline(w);
  w.pipeline = nullptr;
  b.pipeline.reset();
  w.outputs.imageOut = nullptr;
  w.outputs.subcodeOut = nullptr;
  if (!b.image) return;
  // The last records did not reach the disk.
  if (b.image.close() != 0) stop_on_write_failure(b.con, b.imageName);
  if (refresh_volume_sectors(w, b.imageName) != 0) ++b.failures.lostOutputs;
  notify(b, [&](BuildObserver& o) { count_output(b, o.image_closed(b.imageName, w.volumeRuns)); });
}

}  // namespace

std::string directory_part(const std::string& path) {
  std::size_t end = 0;
  while (end < path.size() && static_cast<unsigned char>(path[end]) > 0x20) ++end;
  std::size_t cut = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (is_separator(path[i])) cut = i + 1;
  }
  return path.substr(0, cut);
}

BuildResult build_disc(BuildEnv& env, const Disc& disc) {
  Console& con = env.run.con;
  // No output may replace an input or another output: checked before anything is made.
  const std::string rtiName = final_rti_name(env, disc);
  const auto walk = [&](const RunFileVisitor& visit) {
    visit_run_files(disc, env.files, env.options, rtiName, visit);
  };
  if (check_run_files(con, walk) != 0) return BuildResult::kIncomplete;
  Build b(env);
  b.content.places = &disc.places;  // reports about inputs name their statements

  if (env.options.buildImage && !disc.imageFile.empty()) open_image(b, disc);
  if (env.options.interchange) start_interchange(b, disc);
  for (BuildObserver* o : env.observers) {
    b.observers.push_back(o);
    if (o->follows_records()) b.followsRecords = true;
  }
  b.tocRel.toc.catalogNo = disc.catalogNo;
  b.tocRel.rel.imageFile = env.options.buildImage ? b.imageName : disc.imageFile;
  b.content.subcodeFileCounter = 0;
  b.sectors.context.trackMode = kTrackMode0;

  for (std::size_t i = 0; i < disc.sessions.size(); ++i) {
    if (build_session(b, *disc.sessions[i]) == Status::kStop) return BuildResult::kIncomplete;
    if (disc.sessionAddressing == kSessionsAbsolute) {
      b.sessionBase = next_session_start(b.sessionBase, b.tocRel.toc.leadOutLsn, i == 0);
    }
  }

  close_image(b);
  count_output(b, write_rti_file(con, env.files.rtiName, env.banner, b.tocRel));
  notify(b, [&](BuildObserver& o) {
    count_output(b, o.disc_ends(con, b.imageName, env.files.rtiName));
  });
  // Memory that ran out on the way left records or file locations out: the outputs would be
  // wrong, so none is put in place. Anything else that was lost (content, side inputs,
  // outputs), reported along the way, makes the build unsuccessful.
  if (b.failures.memoryShortfalls > 0) return BuildResult::kIncomplete;
  return b.failures.any() ? BuildResult::kFailed : BuildResult::kSuccess;
}

}  // namespace kwb
