// The interchange files of switch /x, written beside the disc image in the same pass:
//   <base>.toc     the recorder's TOC file (zelkcdw <base> burns <base>.dsk from it)
//   <base>.cue     a CUE sheet over <base>.bin
//   <base>.bin     2352-byte records from LSN 0 of session 1 (CD-DA without subcode)
//   <base>-cd.img  the same file under the name CloneCD gives it (a hard link)
//   <base>-cd.ccd  the CloneCD control file over <base>-cd.img and <base>-cd.sub
//   <base>-cd.sub  the CloneCD subcode: 96 bytes per record of <base>-cd.img
//   <base>.iso     the 2048-byte blocks of session 1's ISO 9660 volume, from LSN 0 to the
//                  session's lead-out, when track 1 holds only Mode 1 or Form 1 sectors;
//                  sectors of later tracks without such blocks (Form 2, CD-DA, Mode 0) are
//                  zero blocks, so that the volume is whole for every reader
// <base> is the image's name without its extension. The CloneCD files carry "-cd" so that
// they never take the name of a disc image called <base>.img. Readers of cue sheets look for
// the records as <cue name>.bin (libcdio) or by the FILE line (the rest); CloneCD readers as
// <ccd name>.img: one file with two names serves both, written once. When <base>.bin cannot
// be had (its name is taken, or the file system has no hard links) the cue sheet names
// <base>-cd.img instead.
//
// The writer takes each record of the disc image as the sector writers emit it (a
// RecordSink): one at a time, gathered into blocks of records before they go out, or block
// by block from the image pipeline, on two lanes that run beside each other (lane 0 the
// record file and the R to W subcode, lane 1 the .iso). Every write is a positioned write of
// whole blocks. It is told where each session's LSN 0 and lead-out are, and after the image
// has been closed and its volume structures re-encoded copies those records in again, since
// the layout patched them in place after they were written.
//
// It follows the build as one of its observers (layout/build_observer.h): the points where a
// session's LSN 0 and lead-out reach the image, and the closing of the image, come to
// begin_session, end_session and finish.
//
// Results: a Status (base/result.h): kOk, or kFailed after the run error it reported (an open
// error, -30, when a file cannot be created; a read error, -32, when the image cannot be read
// back). A failed write ends the run with exit
// code 1, as for every output of the builder. A file that is not written for a reason of the
// disc (several sessions, a name taken) gets one console line and is no failure.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/result.h"
#include "host/file_system.h"
#include "host/hostfs.h"
#include "interchange/subcode_pq.h"
#include "interchange/track_model.h"
#include "layout/build_observer.h"
#include "layout/toc_rel.h"
#include "sectors/record_sink.h"
#include "sectors/sector.h"

namespace kwb {

struct InterchangeNames {
  std::string toc, cue, bin, img, ccd, sub, iso;
};

// The names of the interchange files of the disc image `imageName` (lower-cased).
InterchangeNames interchange_names(const std::string& imageName);

// True when the two file names (as a script or the command line gives them) name the same
// host file.
bool same_file(const std::string& a, const std::string& b);

class InterchangeWriter final : public RecordSink, public BuildObserver {
 public:
  explicit InterchangeWriter(Console& con) : con_(con) {}

  // Creates the record files beside `imageName`. `taken`: every other file of the run, none
  // of which an interchange file may replace. `catalogNo`: the disc's, 13 digits or none.
  Status start(const std::string& imageName, const std::vector<std::string>& taken,
               const std::string& catalogNo);

  // begin_session, end_session and finish are called while no record is on its way to the
  // writer (the image pipeline drained).
  // The next record that reaches the image is LSN 0 of a session; `imagePosition` is its
  // byte position in the image.
  void begin_session(std::int64_t imagePosition);
  // The session ended: its TOC table (before folding), the LSN of its lead-out in
  // toc.leadOutLsn, and the lead-out sectors written into the image after it.
  void end_session(const TocTable& toc, std::int32_t leadOutSectors, std::uint8_t leadOutType);

  void take_record(const std::uint8_t* record, std::size_t length) override;
  void flush() override;
  int lanes() const override { return 2; }
  int take_block(int lane, const RecordBlock& block) override;
  void stop_after_failure() override;

  // After the image `imageName` was closed and re-encoded: copies the volume-structure
  // records `volumeRuns` in again, and writes the .toc, .cue, .ccd, .sub and .iso files.
  Status finish(const std::string& imageName, const std::vector<VolumeRun>& volumeRuns);

  // The build's notifications (layout/build_observer.h), each after the pipeline is drained.
  bool follows_records() const override { return true; }
  void session_data_begins(std::int64_t imagePosition) override { begin_session(imagePosition); }
  // end_session with the session's `LeadOut` sectors and type.
  void lead_out_begins(const Session& session, const TocTable& toc) override;
  Status image_closed(const std::string& imageName,
                      const std::vector<VolumeRun>& volumeRuns) override {
    return finish(imageName, volumeRuns);
  }

  const InterchangeDisc& disc() const { return disc_; }

 private:
  struct SessionPlace {
    std::int64_t imagePosition = 0;  // of its LSN 0 in the disc image
    std::int32_t lba = 0;            // of its LSN 0 in the interchange image
  };

  bool refuse_taken(const std::string& name);
  int take_bin(const RecordBlock& block);
  int take_iso(const RecordBlock& block);
  void cut_to(std::int32_t lba);
  void close_iso_volume(std::int32_t lba);
  int copy_volume_records(const std::string& imageName, const std::vector<VolumeRun>& runs);
  void write_text_file(const std::string& name, const std::string& text);
  void finish_iso();
  std::string link_bin();

  Console& con_;
  InterchangeNames names_;
  std::vector<std::string> taken_;
  bool wantIso_ = true;  // the .iso name is free
  OutputFile img_;
  OutputFile iso_;
  InterchangeDisc disc_;
  RwStore rw_;
  std::vector<SessionPlace> places_;
  bool inSession_ = false;
  // Records of take_record not yet written: whole records, as a block of the pipeline.
  std::vector<std::uint8_t> stagedBytes_;
  std::vector<RecordRef> staged_;
  std::int32_t lba_ = 0;            // next record of the interchange image (lane 0)
  std::int32_t isoLba_ = 0;         // next record of session 1 that lane 1 takes
  std::int32_t isoEnd_ = INT32_MAX;  // LBA after the .iso's last block (session 1's lead-out)
  bool isoOpen_ = false;            // the records of session 1 go to the .iso
  std::int64_t isoHole_ = 0;        // zero blocks not yet written behind the last one
  // Runs of records of session 1 without 2048-byte user data: [first, end) LBAs.
  std::vector<std::pair<std::int32_t, std::int32_t>> isoBlanks_;
  int error_ = 0;                   // a file that could not be created
  int binError_ = 0;                // the cause (errno) of a failed write of lane 0
  int isoError_ = 0;                // and of lane 1
};

}  // namespace kwb
