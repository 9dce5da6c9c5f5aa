// The disc map: what the build knows about where everything lies on the disc, session by
// session, collected while the disc is written, and turned into one HTML page (map_page.h).
//
// The build feeds a DiscMapRecorder as one of its observers (layout/build_observer.h): the
// start of a session, the volume structure locations once they are assigned, every file
// location patched into the directory records, at the end of the session the TOC and REL
// tables (the track, index, file and source events of the session), and at the end of the
// disc, when it writes the page; and every sector record through the sector writer's listener.
//
// Units: LSNs are logical sector numbers of their session (the 150 pregap sectors of the
// session are LSN -150 to -1); counts are sectors; sizes are bytes. Last LSNs are inclusive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/console.h"
#include "base/geometry.h"
#include "base/result.h"
#include "layout/build_observer.h"
#include "layout/hierarchy.h"
#include "layout/toc_rel.h"
#include "script/disc.h"
#include "sectors/sector.h"

namespace kwb {

// A run of consecutive sectors written with the same kind and subheader, as they left the
// sector writers. `trackMode` is a TrackType (CD-DA, Mode 0, 1, 2); the subheader bytes are
// those of Mode 2 sectors (0 otherwise).
struct MapSectorRun {
  std::int32_t firstLsn = 0;
  std::int32_t count = 0;
  std::uint8_t trackMode = kTrackNone;
  std::uint8_t fileNumber = 0;
  std::uint8_t channelNumber = 0;
  std::uint8_t submode = 0;
};

// A Mode 2 sector whose submode has none of the Data, Audio and Video bits is an empty
// (gap or filler) sector.
inline bool is_empty_submode(std::uint8_t submode) {
  return (submode & (kSubmodeData | kSubmodeAudio | kSubmodeVideo)) == 0;
}

// One track of the session (from its TOC entry; the volume structure area is folded into
// the first data track when it has one).
struct MapTrack {
  int number = 0;              // 1 for the first track
  std::uint8_t trackType = 0;  // TrackType
  std::int32_t firstLsn = 0;   // including its pregap or pause
  std::int32_t lastLsn = 0;
  std::int32_t pregap = 0;   // sectors at its start (Pregap of a data track)
  std::int32_t pause = 0;    // sectors of silence at the start of a CD-DA track
  std::int32_t postgap = 0;  // sectors at its end
  std::vector<std::int32_t> indexes;
  std::uint8_t controlCode = 0;
};

// Kinds of volume structure areas.
enum class MapStructureKind : std::uint8_t {
  kSystemArea, kDescriptors, kTerminator, kPathTable, kDirectory
};

// One volume structure: the system area, the descriptor set, a path table or a directory.
struct MapStructure {
  MapStructureKind kind = MapStructureKind::kSystemArea;
  std::string name;  // e.g. "Path table L" or "Directory /DOCS"
  std::int32_t firstLsn = 0;
  std::int32_t count = 0;
};

// One run of sectors of a file taken from one source file.
struct MapSource {
  std::string name;  // the MS-DOS source file; empty for a stream without one
  std::int32_t firstLsn = 0;
  std::int32_t lastLsn = -1;  // firstLsn - 1: no sector
  std::int64_t offset = 0;    // bytes into the source
  std::int64_t length = 0;    // bytes taken
  std::uint8_t form = 0;      // DataType (Mode 2 tracks); 0 elsewhere
  std::uint8_t fileNumber = 0;
  std::uint8_t channelNumber = 0;
  std::uint8_t submode = 0;
  std::uint16_t channel = 0;  // channel index of a channel-interleaved source, else 0
  std::uint16_t unitSize = 0;  // channel interleave unit and gap of the source, sectors
  std::uint16_t gapSize = 0;
};

// How a file shares its sectors.
enum class MapSharing : std::uint8_t { kNone, kExtent, kChannels, kMultiplex };

// One file of the session, or the sources of a CD-DA track that holds no `File`.
struct MapFile {
  std::string path;  // "/DOCS/NOTES.TXT;1"; for CD-DA sources "(audio of track 3)"
  std::int32_t firstLsn = 0;
  std::int32_t lastLsn = -1;
  std::int64_t bytes = -1;  // data length of its directory records; -1: no record
  std::uint8_t trackMode = kTrackNone;
  int trackNumber = 0;
  std::uint16_t fileNo = 0;  // `FileNo`, 0 when not given
  MapSharing sharing = MapSharing::kNone;
  int extent = -1;  // index of its extent in MapSession::extents, or -1
  bool hasFile = true;  // false for the sources of a CD-DA track without a `File`
  std::vector<std::string> streams;  // of a multiplexed file: "name (video)", "name (audio)"
  // Mode 2: the forms of its sectors, 1 for Form 1 and 2 for Form 2 (3: both), as written,
  // or where no sector was seen as its sources give them.
  std::uint8_t forms = 0;
  std::vector<MapSource> sources;

  std::int32_t sectors() const { return lastLsn >= firstLsn ? lastLsn - firstLsn + 1 : 0; }
};

// An extent of file-interleaved files.
struct MapExtent {
  std::int32_t firstLsn = 0;
  std::int32_t lastLsn = -1;
  std::vector<int> files;  // indexes into MapSession::files
  std::uint16_t unitSize = 0;
  std::uint16_t gapSize = 0;
};

struct MapSession {
  int number = 1;
  DiscType discType = kDiscCdrom;
  std::int32_t volumeEnd = 0;    // first LSN after the volume structures
  std::int32_t leadOutLsn = 0;   // where the lead-out begins: the session size
  std::int32_t leadOutCount = 0;  // sectors written as lead-out
  std::uint8_t leadOutType = kTrackNone;
  std::vector<MapTrack> tracks;
  std::vector<MapStructure> structures;
  std::vector<MapFile> files;
  std::vector<MapExtent> extents;
  std::vector<MapSectorRun> runs;  // every record written for the session, in order
};

struct DiscMap {
  std::string imageName;  // the disc image file; empty when none was built
  std::vector<MapSession> sessions;
};

// Collects the map while the disc is built. Attach it as the sector writer's listener and as
// an observer of the build.
class DiscMapRecorder final : public SectorListener, public BuildObserver {
 public:
  DiscMap map;

  // Notes one record: its LSN from its header (CD-DA records follow the previous one) and
  // its kind and subheader, merged into the session's last run where they continue it.
  void on_record(const std::uint8_t* record, std::size_t length) override;

  // A session begins (before its pregap sectors are written).
  void session_begins(const Session& session) override;
  // The locations of the session's volume structures, once assigned: system area,
  // descriptors, terminator, path tables and directories. Read before the hierarchy is freed.
  void volume_laid_out(const SessionLayout& layout, std::int32_t volumeEnd) override;
  // A file's location and data length, as patched into its directory records.
  void file_located(const File& file, std::int32_t lsn, std::uint32_t size) override;
  // The session ends: its tracks, files, extents and sources from the TOC and REL tables
  // (which must not have been folded for the RTI file yet) and the session's own tree (paths,
  // modes).
  void session_ends(const Session& session, const TocRelTables& tocRel) override;
  // Writes the map page (write_map_page, map_page.h) beside the disc image `imageName`, or
  // without one beside the RTI file `rtiName`: kOk, or kFailed after the report.
  Status disc_ends(Console& con, const std::string& imageName,
                   const std::string& rtiName) override;

  // Internal state between the seams.
  std::int32_t nextLsn = -kPregapFrames;  // of a CD-DA record
  // Header address minus LSN + 150 of the session's records: 0, or where a session at its
  // place on the disc lies; taken from its first data record.
  std::int32_t sessionBase = 0;
  bool sessionBaseKnown = false;
  std::unordered_map<const File*, std::pair<std::int32_t, std::uint32_t>> locations;
};

// Name of the map page for a disc image (or, without one, the RTI file) `name`: the name up
// to its extension (the dot of its last component), then ".html".
std::string map_page_name(const std::string& name);

}  // namespace kwb
