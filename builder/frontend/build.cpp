#include "frontend/build.h"
#include "frontend/run_files.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "discmap/disc_map.h"
#include "discmap/map_page.h"
#include "interchange/interchange.h"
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
#include "base/stop.h"

namespace kwb {
namespace {

constexpr int kPregapFrames = 150;

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The session's volume structures in the disc image, through the sector writers. Patches go
// into the image and, at the same place of the session, into the session image file.
class ImageVolumeOutput final : public VolumeOutput {
 public:
  ImageVolumeOutput(SectorWriter& w, const ContentWriter& cw, std::int64_t sessionStart)
      : w_(w), cw_(cw), sessionStart_(sessionStart) {}

  int emit_block(const std::uint8_t* block, std::int32_t lsn) override {
    return write_volume_block(w_, block, volume_subheader(cw_.numbers), lsn) == lsn + 1 ? 0 : -1;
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
};

// Without a disc image, the session's volume structures go to the volume structure file and,
// as records from LSN 0 on, to the session image file, so that the copy of the session is
// complete; patches go to both.
class SessionCopyVolumeOutput final : public VolumeOutput {
 public:
  SessionCopyVolumeOutput(SectorWriter& w, const ContentWriter& cw, VolumeOutput& file)
      : w_(w), cw_(cw), file_(file), dataOffset_(w.context.trackMode == kTrackMode2 ? 24 : 16) {}

  int emit_block(const std::uint8_t* block, std::int32_t lsn) override {
    if (file_.emit_block(block, lsn) != 0) return -1;
    return write_volume_block(w_, block, volume_subheader(cw_.numbers), lsn) == lsn + 1 ? 0 : -1;
  }
  std::int64_t next_data_position() override { return file_.next_data_position(); }
  int patch(std::int64_t pos, const std::uint8_t* bytes, std::size_t n) override {
    if (file_.patch(pos, bytes, n) != 0) return -1;
    const std::int64_t block = static_cast<std::int64_t>(kVolumeBlockSize);
    const std::int64_t at =
        pos / block * static_cast<std::int64_t>(kSectorBytes) + dataOffset_ + pos % block;
    return write_at(w_.outputs.sessionOut, at, bytes, n);
  }

 private:
  SectorWriter& w_;
  const ContentWriter& cw_;  // the subheader numbers of the sectors
  VolumeOutput& file_;
  std::int64_t dataOffset_;  // of the user data in a record
};

// The track writers' patches of file locations, into the session's volume structures,
// gathered and written in batches; flush() before the structures are used.
class VolumePatches final : public FilePatchTarget {
 public:
  VolumePatches(Console& con, VolumeOutput& out, const VolumePatchTable& table,
                DiscMapRecorder* map)
      : patcher_(con, out, table), map_(map) {}
  void set_file_location(const File& file, std::int32_t lsn, std::uint32_t size) override {
    patcher_.set(file, lsn, size);
    if (map_ != nullptr) map_file_location(*map_, file, lsn, size);
  }
  void flush() { patcher_.flush(); }

 private:
  FileLocationPatcher patcher_;
  DiscMapRecorder* map_;  // none: no disc map
};

// State of one build.
struct Build {
  Build(BuildEnv& e)
      : env(e), con(e.con), sectors(e.tables, e.con), tables(e.con, e.options),
        content(e.con, e.options, sectors, tables) {
    sectors.noEcc = e.options.noEcc;
    if (e.options.writeMap) {
      map = std::make_unique<DiscMapRecorder>();
      sectors.listener = map.get();
    }
  }

  BuildEnv& env;
  Console& con;
  SectorWriter sectors;
  TocRelTables tables;
  ContentWriter content;
  HostFile image;
  std::optional<InterchangeWriter> interchange;  // `/x`
  // Writes the image behind the sector writers, and the interchange records (declared after
  // both: it stops first).
  std::unique_ptr<ImagePipeline> pipeline;
  std::string imageName;
  std::string workDirectory;
  bool failed = false;  // a failure that does not stop the build but makes it unsuccessful
  std::unique_ptr<DiscMapRecorder> map;  // `/m`: collects the disc map
};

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
  auto tables = [&](PathList& list, bool optL, bool optM) {
    lsn = write_path_table(con, opt, list, PathTableType::kL, out, lsn, true);
    mark();
    lsn = write_path_table(con, opt, list, PathTableType::kM, out, lsn, false);
    mark();
    if (optL) lsn = write_path_table(con, opt, list, PathTableType::kL, out, lsn, false);
    mark();
    if (optM) lsn = write_path_table(con, opt, list, PathTableType::kM, out, lsn, false);
    mark();
  };
  tables(layout.primaryPaths, layout.optionalLPath, layout.optionalMPath);
  lsn = write_directories(con, opt, out, lsn, layout, patches);
  mark();
  if (layout.supplementaryPresent) {
    tables(layout.secondaryPaths, layout.secondaryOptionalLPath, layout.secondaryOptionalMPath);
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
  if (!copy.volumeRuns.empty() && refresh_volume_sectors(copy, name) != 0) b.failed = true;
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

// Builds one session. Returns false when the build must stop as failed.
bool build_session(Build& b, const Session& session) {
  Console& con = b.con;
  SectorWriter& w = b.sectors;

  b.tables.toc.discType = session.discType;
  if (b.map) map_session_begin(*b.map, session);
  for (int frame = 0; frame < kPregapFrames; ++frame) {
    write_pregap_sector(w, kTrackMode1, gap_subheader(b.content.numbers, nullptr, frame), frame);
  }
  if (b.interchange) {
    drain_image_pipeline(w);
    b.interchange->begin_session(w.imagePosition);
  }

  // Session start.
  reset_session_tables(b.tables);
  b.tables.toc.discType = session.discType;
  const std::int64_t sessionStart = w.imagePosition;
  HostFile sessionImage;
  std::string sessionImageName = session.sessionImageFile;
  if (!sessionImageName.empty()) {
    lower_case_ascii(sessionImageName);
    sessionImage = create_run_output(con, sessionImageName);
    if (!sessionImage) {
      set_detail(con, "file = %s", sessionImageName.c_str());
      report_run_error(con, kErrOpen);
      b.failed = true;  // the session goes on without its copy
    }
    w.outputs.sessionOut = sessionImage.get();
  }

  print_text(con, "Session Start\n");
  print_text(con, "Analization of Directory Hierarchy\n");
  print_text(con, "Analyzing");
  SessionLayout layout;
  if (!analyse_hierarchy(con, session, layout)) {
    clear_detail(con);
    report_run_error(con, kErrSomeFatal);
    return false;
  }
  layout.progressCount = 2L * layout.directoryCount;
  print_text(con, "\r");

  VolumePatchTable patches;
  std::vector<VolumeRun> sessionRuns;  // volume-structure records of the session image file
  print_progress_word(con, "Locating ");
  locate(con, layout, layout.locateStart);
  finish_progress(con, layout);
  print_progress_done(con);

  // Where the volume structures go: the image, or a volume structure file of their own.
  std::optional<ImageVolumeOutput> imageOut;
  std::optional<VolumeFileOutput> fileOut;
  std::optional<SessionCopyVolumeOutput> copyOut;
  HostFile volumeFile;
  const std::uint8_t volumeType = volume_track_type(session);
  w.context.trackMode = volumeType;
  VolumeOutput* out = nullptr;
  std::string volumeFileName =
      session.volume.volumeFile.empty() ? b.env.files.tr0Name : session.volume.volumeFile;
  if (w.outputs.imageOut != nullptr) {
    out = &imageOut.emplace(w, b.content, sessionStart);
  } else {
    lower_case_ascii(volumeFileName);
    set_work_directory(b, volumeFileName);
    print_text(con, "\nvds, path table and directory records output to %s\n",
               volumeFileName.c_str());
    volumeFile = create_run_output(con, volumeFileName);
    if (volumeFile) {
      out = &fileOut.emplace(volumeFile.get());
      if (w.outputs.sessionOut != nullptr) out = &copyOut.emplace(w, b.content, *out);
    } else {
      set_detail(con, "file = %s", volumeFileName.c_str());
      report_run_error(con, kErrOpen);
      free_hierarchy(layout);
      b.failed = true;  // nothing of the session is written
    }
  }

  b.tables.volumeFileName = volumeFileName;
  toc_track_begin(b.tables, nullptr, static_cast<TrackType>(volumeType), 0);

  if (out != nullptr) {
    print_text(con, "Make System Area, VD set, Directory records\n");
    print_progress_word(con, "Making ");
    toc_index(b.tables, 0);
    print_progress_mark(con);
    const std::int32_t end = write_volume_structures(b, session, layout, *out, patches);
    if (b.map) map_volume_layout(*b.map, layout, end);
    free_hierarchy(layout);
    if (end == 0) return false;
    if (copyOut) {
      sessionRuns.push_back(
          VolumeRun{0, end, volumeType == kTrackMode2 ? std::uint8_t{2} : std::uint8_t{1}});
    }

    VolumePatches filePatches(con, *out, patches, b.map.get());
    b.content.patches = &filePatches;
    const std::int32_t size = write_session_tracks(b.content, session, end);
    b.content.patches = nullptr;
    filePatches.flush();
    b.tables.toc.leadOutLsn = size;
    if (b.interchange) {
      drain_image_pipeline(w);
      b.interchange->end_session(b.tables.toc, session.leadOutEmpty, session.leadOutType);
    }
    patch_session_size(con, *out, patches, size);
    if (volumeFile && volumeFile.close() != 0) stop_on_write_failure(con, volumeFileName);
  }

  // Session end.
  if (b.map) map_session_end(*b.map, session, b.tables);
  w.outputs.sessionOut = nullptr;
  if (sessionImage) {
    if (sessionImage.close() != 0) stop_on_write_failure(con, sessionImageName);
    if (w.outputs.imageOut != nullptr) sessionRuns = session_volume_runs(b, sessionStart);
    refresh_session_image(b, sessionImageName, std::move(sessionRuns));
  }
  print_text(con, "Session End\n");
  return true;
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
  if (b.interchange.emplace(b.con).start(b.imageName, taken, disc.catalogNo) != 0) {
    b.failed = true;
  }
  b.sectors.outputs.imageSink = &*b.interchange;
  // When the threads of the pipeline's lanes cannot be started, the pipeline stands aside for
  // the files (serve gives -1): the writers hand them each record.
  if (b.pipeline) static_cast<void>(b.pipeline->serve(&*b.interchange));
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

int build_disc(BuildEnv& env, const Disc& disc) {
  Console& con = env.con;
  // No output may replace an input or another output: checked before anything is made.
  const std::string rtiName = final_rti_name(env, disc);
  const auto walk = [&](const RunFileVisitor& visit) {
    visit_run_files(disc, env.files, env.options, rtiName, visit);
  };
  if (check_run_files(con, walk) != 0) return 0;
  Build b(env);
  SectorWriter& w = b.sectors;

  if (env.options.buildImage && !disc.imageFile.empty()) {
    b.imageName = disc.imageFile;
    lower_case_ascii(b.imageName);
    set_work_directory(b, b.imageName);
    print_text(con, "disc image file = %s\n", b.imageName.c_str());
    b.image = create_image_output(con, b.imageName);
    if (b.image) {
      w.outputs.imageOut = b.image.get();
      w.outputs.subcodeOut = b.image.get();
      const int encoders = pipeline_encoders();
      if (encoders > 0) {
        try {
          b.pipeline = std::make_unique<ImagePipeline>(env.tables, b.image.get(), encoders);
          w.pipeline = b.pipeline.get();
        } catch (const std::exception&) {
          // No threads or memory for the pipeline: the writers write the image themselves.
          b.pipeline.reset();
        }
      }
    } else {
      set_detail(con, "disc image file = %s", b.imageName.c_str());
      report_run_error(con, kErrOpen);
      b.failed = true;  // nothing of the disc can be built
    }
  }
  if (env.options.interchange) start_interchange(b, disc);
  b.tables.toc.catalogNo = disc.catalogNo;
  b.tables.rel.imageFile = env.options.buildImage ? b.imageName : disc.imageFile;
  b.content.subcodeFileCounter = 0;
  w.context.trackMode = kTrackMode0;

  for (const auto& session : disc.sessions) {
    if (!build_session(b, *session)) return 0;
  }

  drain_image_pipeline(w);
  w.pipeline = nullptr;
  b.pipeline.reset();
  w.outputs.imageOut = nullptr;
  w.outputs.subcodeOut = nullptr;
  if (b.image) {
    // The last records did not reach the disk.
    if (b.image.close() != 0) stop_on_write_failure(con, b.imageName);
    if (refresh_volume_sectors(w, b.imageName) != 0) b.failed = true;
    if (b.interchange && b.interchange->finish(b.imageName, w.volumeRuns) != 0) b.failed = true;
  }
  // A missing or incomplete RTI file, content left out, and sources, subcode files or copies
  // that could not be had: reported along the way, they make the build unsuccessful.
  if (write_rti_file(con, env.files.rtiName, env.banner, b.tables) != 0) b.failed = true;
  if (b.map) {
    // Beside the disc image, or without one beside the RTI file.
    b.map->map.imageName = b.imageName;
    const std::string page =
        map_page_name(b.imageName.empty() ? env.files.rtiName : b.imageName);
    if (write_map_page(con, page, b.map->map) != 0) b.failed = true;
  }
  if (b.content.skippedContent > 0 || b.content.lostItems > 0) b.failed = true;
  if (con.lostInputs > 0) b.failed = true;  // a side file of the volume structures
  // Memory that ran out on the way left records or file locations out: the outputs would be
  // wrong, so none is put in place.
  if (con.memoryShortfalls > 0) return 0;
  env.outputsComplete = true;
  return b.failed ? 0 : 1;
}

}  // namespace kwb
