// Track content writing: fills the tracks with the contents of their files.
//
// For a data track the writer walks the track's directory tree in script order and writes
// every ISO file at its place, with gap sectors in front where the file must start later; for
// a CD-DA track it copies the track's source files sector by sector. It measures and opens
// the source files, decides the last sector of a file (EOF), computes the data length of the
// file's directory records, patches it in, sends the TOC and REL events and prints progress.
//
// Units: `lsn` is a logical sector number of the session. Every writer returns the next free
// LSN. While the disc image is built, a sector that cannot be written ends the run with exit
// code 1 (gap sectors after the report "writing dummy sector").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "script/disc.h"
#include "host/hostfs.h"
#include "base/run_options.h"
#include "sectors/sector.h"
#include "layout/toc_rel.h"

namespace kwb {

// Where the location and data length of a written file go: its directory records in the
// disc image, or in the volume structure file when no image is built.
class FilePatchTarget {
 public:
  virtual ~FilePatchTarget() = default;
  // `lsn`: the file's first sector; `size`: its data length in bytes.
  virtual void set_file_location(const File& file, std::int32_t lsn, std::uint32_t size) = 0;
};

// Run-wide state of the content writer.
struct ContentWriter {
  ContentWriter(Console& console, const RunOptions& runOptions, SectorWriter& sectorWriter,
                TocRelTables& tocRel)
      : con(&console), options(&runOptions), sectors(&sectorWriter), tables(&tocRel) {}

  Console* con;
  const RunOptions* options;
  SectorWriter* sectors;
  TocRelTables* tables;
  FilePatchTarget* patches = nullptr;  // none: locations are not patched
  // Directory (with its final separator) that receives the subcode files of a `/p` run.
  std::string workDirectory;
  int subcodeFileCounter = 0;        // numbers the "kwb%04d.qsb" files of the build
  std::uint16_t sourceSerial = 0;    // running number of source cursors of the run
  long lastProgress = 0;             // done count of the last progress line printed
  // Set when content that this build cannot write yet (extents, multiplexed MPEG files,
  // channel-interleaved files) was left out; the build then fails.
  int skippedContent = 0;
  // Counts what the disc lacks although the script asks for it: sources (and `SubSource`
  // files) that do not exist or cannot be opened, subcode files and `File` copies that
  // cannot be created. Each is reported where it happens; the build then fails at its end.
  int lostItems = 0;
};

// One source file of the file being written. It reads its payload straight into the sector
// buffer (SectorPayload) and, for CD-DA sources, supplies the subcode.
struct SourceCursor : SectorPayload {
  std::uint32_t sectorCount = 0;     // sectors the source fills
  std::uint32_t bytesPerSector = 0;  // bytes each sector takes from it
  std::uint32_t fileSize = 0;        // bytes of the file; MPEG_VIDEO: its measured length
  std::uint32_t used = 0;            // bytes taken so far
  std::uint32_t length = 0;          // bytes to take
  std::string subcodeName;           // subcode file of a `/p` run
  std::string hostPath;              // where the file was found when it was measured
  const FileSource* source = nullptr;
  HostFile file;
  HostFile subFile;     // the open `SubSource` file
  HostFile subcodeFile;  // the subcode file of a `/p` run (it is subcodeOut meanwhile)
  std::uint16_t fileSerial = 0;
  std::uint16_t sourceSerial = 0;
  std::uint16_t subEmptyLeft = 0;  // sectors still to get empty subcode
  bool lastSource = false;
  bool endOfFile = false;  // the sector being written is the file's last
  // MPEG_VIDEO: the data end before the sequence end code at `mpegDataEnd` (a file offset);
  // the trailer follows.
  bool mpeg = false;
  std::int64_t mpegDataEnd = 0;
  std::int64_t readPosition = 0;  // file offset of the next payload byte
  std::uint32_t trailerBytes = 0;
  Console* con = nullptr;  // for the subcode reports

  std::size_t fill(std::uint8_t* dest, std::size_t count) override;
  void fill_subcode(std::uint8_t* dest) override;
};

// One `File` (or the sources of a CD-DA track) while it is written.
struct FileWriter {
  std::int32_t startLsn = 0;
  std::uint32_t sectorCount = 0;  // sectors the file occupies
  std::uint32_t written = 0;      // sectors written so far
  std::uint32_t isoSize = 0;      // data length of the directory records
  FileMarks marks;                // trigger and EOR positions
  std::vector<std::unique_ptr<SourceCursor>> cursors;  // finished ones are reset
  std::size_t nextCursor = 0;                          // first unfinished cursor
  const File* fileRecord = nullptr;                    // none for a CD-DA track
  std::string lastSourceName;  // name of the last source opened (progress lines)
};

// Bytes a sector takes from `source` in a track of `trackMode`; in a Mode 2 track a source
// with its own subheaders (`SubHeader`) gives 8 bytes more per sector.
std::uint32_t bytes_per_sector(std::uint8_t trackMode, const FileSource& source);

// Measures `source` and returns its cursor, or none (missing or empty file; reported).
std::unique_ptr<SourceCursor> make_source_cursor(ContentWriter& cw, const FileSource& source,
                                                 std::uint16_t fileSerial);

// The writer of a kind 1 `File` (FileSource list), or none when no source can be measured.
std::unique_ptr<FileWriter> make_file_writer(ContentWriter& cw, const File& file);

// Writes the files of `track`'s directory tree from `lsn`; `lsn` itself without one.
std::int32_t write_track_files(ContentWriter& cw, const Directory* root, std::int32_t lsn);

// Writes the FileSource list of a CD-DA track as CD-DA sectors from `lsn`.
std::int32_t write_cdda_track_contents(ContentWriter& cw, const CddaTrack& track, int trackNumber,
                                       std::int32_t lsn);

// Writes `count` gap sectors of the current track type (with the trigger and EOR marks of
// `writer`, when given) and returns lsn + count.
std::int32_t write_gap_sectors(ContentWriter& cw, const FileWriter* writer, std::int32_t count,
                               std::int32_t lsn);

// The throttled progress line "\r<name>:(done/total)" ("\rCDDA:..." without a name).
void print_progress(ContentWriter& cw, const char* name, long done, long total);

}  // namespace kwb
