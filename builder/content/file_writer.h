// The file writer: streams the MS-DOS sources of one file (or of a CD-DA track) into sectors.
//
// It measures and opens the source files (source cursors), decides the last sector of a file
// (EOF), computes the data length of the file's directory records, makes the subheader of
// every sector it writes, sends the TOC and REL events of each source and prints progress.
// The layers above it decide which files are written where: the track contents
// (tracks/track_files.h) walk the directories and write each file through the FileContents
// of its kind, chosen from one table (tracks/file_kinds.h); the file interleaver, the channel
// interleaver and the MPEG multiplexer write their files through the calls below (a unit of
// a file with write_file_contents and a sector limit; one sector of a source with
// write_source_sector; gap and filler sectors with write_gap_sectors).
//
// Units: `lsn` is a logical sector number of the session. Every writer returns the next free
// LSN. Results: the make_ functions return the new object or none (the failure has been
// reported); the write_ functions return the next LSN or a byte count. While the disc image
// is built, a sector that cannot be written ends the run with exit code 1 (gap sectors after
// the report "writing dummy sector").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/geometry.h"
#include "base/run_context.h"
#include "base/run_options.h"
#include "host/file_system.h"
#include "host/hostfs.h"
#include "layout/toc_rel.h"
#include "script/disc.h"
#include "sectors/sector.h"
#include "sectors/xa_subheader.h"

namespace kwb {

// Where the location and data length of a written file go: its directory records in the
// disc image, or in the volume structure file when no image is built.
class FilePatchTarget {
 public:
  virtual ~FilePatchTarget() = default;
  // `lsn`: the file's first sector; `size`: its data length in bytes.
  virtual void set_file_location(const File& file, std::int32_t lsn, std::uint32_t size) = 0;
};

// The file and channel numbers (subheader bytes 0 and 1) of the Mode 2 sectors written now;
// the REL table records them with each source that begins. They are sticky: only the four
// calls below change them, and a sector of no file (gap, padding, post-gap and lead-out
// sectors, the pregap and volume structures of the next session) carries the numbers last
// set. So after a file has ended its number stays, with channel 0, until the next file.
//
// The whole rule, by who calls what:
// - clear(), both 0: a file of a track before any of its sectors (the gap sectors up to its
//   requested start carry 0/0), the sources of a CD-DA track, a filler sector of an extent;
// - enter_file(FileNo): a file begins (begin_file), and each unit of a file of an extent
//   (the units of the other files came between);
// - enter_channel(number): each sector of a channel of a channel-interleaved file;
// - leave_channel(), channel 0: the start of a plain file's run of sectors, and a filler
//   sector of a channel-interleaved file and the end of its run.
class SubheaderNumbers {
 public:
  std::uint8_t file() const { return file_; }
  std::uint8_t channel() const { return channel_; }

  void clear() {
    file_ = 0;
    channel_ = 0;
  }
  void enter_file(std::uint8_t fileNo) { file_ = fileNo; }
  void enter_channel(std::uint8_t number) { channel_ = number; }
  void leave_channel() { channel_ = 0; }

 private:
  std::uint8_t file_ = 0;
  std::uint8_t channel_ = 0;
};

// Run-wide state of the content writer.
struct ContentWriter {
  ContentWriter(Console& console, FailureCounts& runFailures, const RunOptions& runOptions,
                SectorWriter& sectorWriter, TocRelTables& tocRelTables)
      : con(&console), failures(runFailures), options(&runOptions), sectors(&sectorWriter),
        tocRel(&tocRelTables) {}

  Console* con;
  // The run's failure counts: what the disc lacks although the script asks for it (sources
  // and `SubSource` files that do not exist or cannot be opened, content this build cannot
  // write, subcode files and `File` copies that cannot be created) counts in lostItems. Each
  // is reported where it happens; the build then fails at its end.
  FailureCounts& failures;
  const RunOptions* options;
  SectorWriter* sectors;
  TocRelTables* tocRel;
  FilePatchTarget* patches = nullptr;  // none: locations are not patched
  // Where the script's statements lie (none: reports name no place).
  const ScriptPlaces* places = nullptr;
  // Where the sources (and their sub sources and MPEG streams) are read: the host's files,
  // or another file system set before the first file is written.
  HostFileSystem hostFiles;
  FileSystem* files = &hostFiles;
  SubheaderNumbers numbers;  // of the Mode 2 sectors written now (the sticky rule above)
  // Directory (with its final separator) that receives the subcode files of a `/p` run.
  std::string workDirectory;
  int subcodeFileCounter = 0;        // numbers the "kwb%04d.qsb" files of the build
  int mpegStampCounter = 0;          // numbers the MPEG time stamp files of the build
  std::uint16_t sourceSerial = 0;    // running number of source cursors of the run
  long lastProgress = 0;             // done count of the last progress line printed
  // While the writer of an extent's entry is made: its FileInterleave unit and gap, the share
  // of the extent's sectors that the file gets (a multiplexed file is scheduled for it).
  std::uint16_t entryUnit = 0;
  std::uint16_t entryGap = 0;
};

// After a report about the input that `record` (a FileSource or MpegMultiplex of the tree)
// names: one line with the script file and line of its statement, "    at <script> (<line>):
// <statement>", when the place is known.
void print_statement_place(ContentWriter& cw, const void* record, const char* statement);

// True while the disc image is built (the image output is open).
bool image_built(const ContentWriter& cw);
// True when progress lines are printed: the image is built and `/s` is not given.
bool show_progress(const ContentWriter& cw);

// Positions of a file that mark sectors in their subheader, as LSNs or kNoLsn.
struct FileMarks {
  std::int32_t triggerLsn = kNoLsn;  // the sector gets the Trigger bit
  std::int32_t eorLsn = kNoLsn;      // the sector gets the EOR bit
};

// The Trigger and EOR submode bits of the sector at `lsn`.
std::uint8_t mark_bits(const FileMarks& marks, std::int32_t lsn);

// One source file of the file being written. It reads its payload straight into the sector
// buffer (SectorPayload) and, for CD-DA sources, supplies the subcode.
struct SourceCursor : SectorPayload {
  std::uint32_t sectorCount = 0;     // sectors the source fills
  std::uint32_t bytesPerSector = 0;  // bytes each sector takes from it
  std::uint32_t fileSize = 0;        // bytes of the file; MPEG_VIDEO: its measured length
  std::uint32_t used = 0;            // bytes taken so far
  std::uint32_t length = 0;          // bytes to take
  std::string subcodeName;           // subcode file of a `/p` run
  std::string foundName;             // where the file system found it when it was measured
  // File offset of the first byte to take: the source's `Offset`, behind the header of a
  // WAV source (content/wav.h).
  std::int64_t dataStart = 0;
  const FileSource* source = nullptr;
  std::unique_ptr<InputFile> file;
  std::unique_ptr<InputFile> subFile;  // the open `SubSource` file
  OutputFile subcodeFile;  // the subcode file of a `/p` run (it is subcodeOut meanwhile)
  std::uint16_t fileSerial = 0;
  std::uint16_t sourceSerial = 0;
  std::uint16_t subEmptyLeft = 0;  // sectors still to get empty subcode
  std::uint16_t channelIndex = 0;  // channel-interleaved: its channel's index, else 0
  std::uint32_t reallocation = 0;  // channel-interleaved: its channel's `Reallocation` flag
  bool lastSource = false;
  bool endOfFile = false;  // the sector being written is the file's last
  // MPEG_VIDEO: the data end before the sequence end code at `mpegDataEnd` (a file offset);
  // the trailer follows.
  bool mpeg = false;
  std::int64_t mpegDataEnd = 0;
  std::int64_t readPosition = 0;  // file offset of the next payload byte
  std::uint32_t trailerBytes = 0;
  // The file delivered fewer bytes than it measured (it was cut while the build read it).
  bool cut = false;
  Console* con = nullptr;  // for the subcode reports

  std::size_t fill(std::uint8_t* dest, std::size_t count) override;
  void fill_subcode(std::uint8_t* dest) override;
};

struct FileWriter;

// How the sectors of one kind of file are made (from its FileSource list one after the other,
// by the channel interleaver, by the MPEG multiplexer), with the state that the kind keeps
// for the file (the channel configuration, the multiplex job); released with its FileWriter.
// The kinds, and the table that chooses one for a `File`, are in tracks/file_kinds.h; the
// writers of tracks and extents reach a kind only through these calls. Work files of a kind
// are registered with the run's temporary files (temp_files(*cw.con), base/stop.h) when
// created and removed by its destructor, so that a run that stops midway leaves none behind.
class FileContents {
 public:
  virtual ~FileContents() = default;
  // Writes `limit` sectors of the file of `writer` from `lsn` (0: the whole rest, with the
  // progress lines), counts them in writer.written and returns the next free LSN. A kind that
  // cannot be written unit by unit is refused where its writer would be made for an extent,
  // so it is only called with 0.
  virtual std::int32_t write(ContentWriter& cw, FileWriter& writer, std::int32_t lsn,
                             std::uint32_t limit) = 0;
  // After the file's last sector, before its REL file end: ends what the kind keeps open for
  // the file. Writes no sector; nothing by default.
  virtual void finish(ContentWriter& cw, FileWriter& writer);
  // Under `/c`: prints the file's channel configuration; nothing for a kind without one.
  virtual void print_disposition(ContentWriter& cw, const FileWriter& writer) const;
};

// One `File` (or the sources of a CD-DA track) while it is written.
struct FileWriter {
  // How its sectors are made; set by the maker of every writer (the plain kind by
  // make_source_writer and make_file_writer).
  std::unique_ptr<FileContents> contents;
  std::int32_t startLsn = 0;
  std::uint32_t sectorCount = 0;  // sectors the file occupies
  std::uint32_t written = 0;      // sectors written so far
  std::uint32_t isoSize = 0;      // data length of the directory records
  FileMarks marks;  // trigger and EOR positions: from the file's start until it begins
  std::vector<std::unique_ptr<SourceCursor>> cursors;  // finished ones are reset
  std::size_t nextCursor = 0;                          // first unfinished cursor
  const File* fileRecord = nullptr;                    // none for a CD-DA track
  std::string lastSourceName;  // name of the last source opened (progress lines)
  // Inside an extent: the file's local number and its file interleave unit and gap, for the
  // REL table; 0 outside extents.
  std::uint8_t localFileNo = 0;
  std::uint16_t interleaveUnit = 0;
  std::uint16_t interleaveGap = 0;
};

// Bytes a sector takes from `source` in a track of `trackMode`; in a Mode 2 track a source
// with its own subheaders (`SubHeader`) gives 8 bytes more per sector.
std::uint32_t bytes_per_sector(std::uint8_t trackMode, const FileSource& source);

// Measures `source` and returns its cursor, or none (missing or empty file; reported).
std::unique_ptr<SourceCursor> make_source_cursor(ContentWriter& cw, const FileSource& source,
                                                 std::uint16_t fileSerial);

// A plain writer of `sources` in the current track (its contents write_file_contents), one
// cursor per source that can be measured (the last marked lastSource), or none when none
// can. `fileSerial` goes to the REL table. In a CD-DA track isoSize is the sector count ×
// 2048, else the sum of the lengths.
std::unique_ptr<FileWriter> make_source_writer(
    ContentWriter& cw, const SourceList& sources,
    std::uint16_t fileSerial);

// Gives `writer` what every kind takes from `file`: the file record and its trigger and EOR
// positions (relative to the file's start).
void set_file_record(FileWriter& writer, const File& file);

// Raises the sector count of `writer` to the file's `MinLength`: the missing sectors are gap
// sectors behind the data (write_file_contents writes them).
void apply_min_length(FileWriter& writer, const File& file);

// The writer of a plain `File` (FileSource list), or none when no source can be measured.
std::unique_ptr<FileWriter> make_file_writer(ContentWriter& cw, const File& file);

// The data length of a plain file's directory records, by the track mode and its sources.
std::uint32_t iso_size(const ContentWriter& cw, const FileWriter& writer);

// The REL table's view of `writer`: its `File` (none for a CD-DA track) and, inside an
// extent, its local number, unit and gap.
RelFileInfo rel_file_info(const FileWriter& writer);

// The REL table's view of `cursor`: its source, sizes, serials and channel.
RelSourceInfo rel_source_info(const SourceCursor& cursor);

// How begin_file announces the file under `/i`.
enum class FileBeginLine : std::uint8_t {
  kPlain,           // "%06ld:ISO-file < %s > Begin\n"
  kWithFileNumber,  // "\r%06ld:ISO-file < %s > Begin (File No.%03d)\n" (interleaved files)
};

// The steps with which every file begins at `lsn`: sets writer.startLsn, prints the `/i`
// line, sends the REL file begin event, patches the file's location and isoSize into its
// directory records, makes the trigger and EOR positions absolute, and enters the file's
// `FileNo` into cw.numbers.
void begin_file(ContentWriter& cw, FileWriter& writer, std::int32_t lsn, FileBeginLine line);

// The steps with which every file ends at `lsn`, the LSN after its last sector: its kind's
// finish and, under `/c`, its disposition; the REL file end event.
void end_file(ContentWriter& cw, FileWriter& writer, std::int32_t lsn);

// The first unfinished cursor of `writer`, its file opened, or none. Opening prints the `/d`
// line, sends a TOC index in a CD-DA track and the REL source begin event (with the current
// file and channel numbers of cw.numbers). A source that cannot be opened is reported and
// dropped.
SourceCursor* next_open_source(ContentWriter& cw, FileWriter& writer, std::int32_t lsn);

// The subheader of the sector of `cursor` at `lsn`: the file and channel numbers of
// `numbers`, the submode of its source (type, Real-time, EOF while cursor.endOfFile) with
// the Trigger and EOR bits of `marks`, and its coding information.
XaSubheader source_subheader(const SubheaderNumbers& numbers, const SourceCursor& cursor,
                             const FileMarks& marks, std::int32_t lsn);

// Writes the next sector of `cursor` at `lsn` with `subheader` (used by Mode 2 sectors whose
// source carries no subheaders of its own; the Form 2 writer adds the Form 2 bit) and returns
// the bytes it takes from the source. The caller counts them into `used`.
std::uint32_t write_source_sector_with(ContentWriter& cw, SourceCursor& cursor,
                                       const XaSubheader& subheader, std::int32_t lsn);

// Writes the next sector of `cursor` at `lsn` as a sector of `writer`'s file: sets endOfFile
// on the file's last sector, makes its subheader (source_subheader) and writes it. Returns
// the bytes the sector took from the source.
std::uint32_t write_source_sector(ContentWriter& cw, const FileWriter& writer,
                                  SourceCursor& cursor, std::int32_t lsn);

// Refuses `sectors` sectors from the session's `lsn` on for `what` (an ISO file or source
// name) when they do not all lie on the disc: reports write error "<what> does not fit the
// disc: LSN %lld to %lld, the last is 364499" and stops the run with exit code 1, before any of
// them is written. The LSNs are those of the disc: a session at its place on the disc
// (SessionAddressing ABSOLUTE) adds where it begins.
void check_fits_disc(ContentWriter& cw, const std::string& what, std::int64_t lsn,
                     std::int64_t sectors);

// Reports a source whose file delivered fewer bytes than it measured (read error "file = %s
// is shorter than when it was measured") and counts it as lost; the sectors it did not fill
// hold zeros. A file that grew is written with the length it measured.
void check_source_delivered(ContentWriter& cw, const SourceCursor& cursor);

// When `cursor` has given all its bytes: sends the REL source end event (lsn + 1), closes its
// files and drops it from `writer`.
void finish_source_if_done(ContentWriter& cw, FileWriter& writer, SourceCursor& cursor,
                           std::int32_t lsn);

// Writes the sectors of a plain writer from `lsn`: its sources in order, then gap sectors up
// to sectorCount (MinLength, sources that could not be opened). `limit` > 0 stops after that
// many sectors (one unit of an interleaved file); 0 writes the rest and prints progress.
std::int32_t write_file_contents(ContentWriter& cw, FileWriter& writer, std::int32_t lsn,
                                 std::uint32_t limit);

// The subheader of a gap sector at `lsn`: the file and channel numbers of `numbers`, submode
// 0x00 with the Trigger and EOR bits of `marks` (when given), coding 0.
XaSubheader gap_subheader(const SubheaderNumbers& numbers, const FileMarks* marks,
                          std::int32_t lsn);

// The subheader of a volume-structure sector: the numbers of `numbers`, submode Data, coding 0.
XaSubheader volume_subheader(const SubheaderNumbers& numbers);

// Writes `count` gap sectors of the current track type (with the trigger and EOR marks of
// `writer`, when given) and returns lsn + count.
std::int32_t write_gap_sectors(ContentWriter& cw, const FileWriter* writer, std::int32_t count,
                               std::int32_t lsn);

// Writes gap sectors from `lsn` up to `end` and returns the larger of the two.
std::int32_t pad_to(ContentWriter& cw, std::int32_t lsn, std::int32_t end);

// The throttled progress line "\r<name>:(done/total)" ("\rCDDA:..." without a name).
void print_progress(ContentWriter& cw, const char* name, long done, long total);

}  // namespace kwb
