// Those who follow the build of the disc (the disc map, the interchange files) see it through
// one interface: the build sequence notifies its list of observers at each point below, in
// this order for every session, and once at the end of the disc. Every notification has an
// empty default, so an observer implements only the points it needs.
//
// Units: LSNs are logical sector numbers of their session; image positions are bytes of the
// disc image. Results: image_closed and disc_ends return a Status (base/result.h); a kFailed
// was reported by the observer and makes the build unsuccessful.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/result.h"

namespace kwb {

struct File;
struct Session;
struct SessionLayout;
struct TocTable;
struct TocRelTables;
struct VolumeRun;

class BuildObserver {
 public:
  virtual ~BuildObserver() = default;

  // True when the observer reads the records of the image as they reach it (it is the image
  // sink): then session_data_begins and lead_out_begins come after the image pipeline has
  // been drained, so that every record written before has reached the observer and the image.
  virtual bool follows_records() const { return false; }

  // A session begins, before its 150 pregap sectors are written.
  virtual void session_begins(const Session& /*session*/) {}
  // The pregap is written: the next record of the image, at byte `imagePosition`, is LSN 0.
  virtual void session_data_begins(std::int64_t /*imagePosition*/) {}
  // The locations of the session's volume structures are assigned; `volumeEnd` is the LSN
  // after them. The layout is freed after this call.
  virtual void volume_laid_out(const SessionLayout& /*layout*/, std::int32_t /*volumeEnd*/) {}
  // A file's first sector and data length (bytes), as patched into its directory records.
  virtual void file_located(const File& /*file*/, std::int32_t /*lsn*/,
                            std::uint32_t /*size*/) {}
  // The session's tracks are written: its TOC table (before folding), with the LSN where
  // its lead-out begins in toc.leadOutLsn.
  virtual void lead_out_begins(const Session& /*session*/, const TocTable& /*toc*/) {}
  // The session ends: the TOC and REL tables of the session, not yet folded for the RTI file.
  virtual void session_ends(const Session& /*session*/, const TocRelTables& /*tables*/) {}
  // The disc image `imageName` is closed and its volume-structure records `volumeRuns`
  // re-encoded (only when a disc image is built).
  virtual Status image_closed(const std::string& /*imageName*/,
                              const std::vector<VolumeRun>& /*volumeRuns*/) {
    return Status::kOk;
  }
  // Every other output of the disc is written (the RTI file as `rtiName`); `imageName` is the
  // disc image, empty when none was built.
  virtual Status disc_ends(Console& /*con*/, const std::string& /*imageName*/,
                           const std::string& /*rtiName*/) {
    return Status::kOk;
  }
};

}  // namespace kwb
