#include "interchange/interchange.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/stop.h"
#include "interchange/clonecd.h"
#include "interchange/cue_sheet.h"
#include "interchange/gather_write.h"
#include "interchange/toc_file.h"
#include "sectors/xa_subheader.h"

namespace kwb {
namespace {

constexpr std::int64_t kRecord = static_cast<std::int64_t>(kSectorBytes);
constexpr std::int64_t kBlock = static_cast<std::int64_t>(kUserDataBytes);
constexpr std::size_t kMode1Data = 16;
constexpr std::size_t kForm1Data = 24;
// Zero blocks of the .iso up to which a run is written rather than left as a hole.
constexpr std::int64_t kShortHole = 64;

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The file name part of `path`, behind its directories and any drive prefix (`D:`).
std::string file_part(const std::string& path) {
  std::size_t cut = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (is_separator(path[i]) || path[i] == ':') cut = i + 1;
  }
  return path.substr(cut);
}

// Where the user data of a data record start, or 0 for a record that is no Mode 1 or
// Mode 2 Form 1 sector (CD-DA, Mode 0, Form 2).
std::size_t user_data_offset(const std::uint8_t* record, std::size_t length) {
  if (length != kSectorBytes) return 0;
  if (record[15] == 1) return kMode1Data;
  if (record[15] == 2 && (record[18] & kSubmodeForm2) == 0) return kForm1Data;
  return 0;
}

std::string host_path(const std::string& dosName) {
  std::string path;
  if (resolve_existing(dosName, path) != 0 && resolve_output(dosName, path) != 0) return {};
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

// Writes or ends the run: a short write of any output is fatal.
void write_or_end(Console& con, std::FILE* f, const void* data, std::size_t n) {
  if (std::fwrite(data, 1, n, f) != n) stop_on_stream_failure(con, f);
}

void truncate_or_end(Console& con, std::FILE* f, std::int64_t size) {
  if (std::fflush(f) != 0 || ::ftruncate(::fileno(f), size) != 0 ||
      std::fseek(f, 0, SEEK_END) != 0) {
    stop_run(con, 1);
  }
}

}  // namespace

InterchangeNames interchange_names(const std::string& imageName) {
  std::string base = imageName;
  lower_case_file_name(base);
  const std::size_t name = base.size() - file_part(base).size();
  const std::size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > name) base.resize(dot);
  return InterchangeNames{base + ".toc",    base + ".cue",    base + ".bin",   base + "-cd.img",
                          base + "-cd.ccd", base + "-cd.sub", base + ".iso"};
}

bool same_file(const std::string& a, const std::string& b) {
  const std::string pa = host_path(a);
  return !pa.empty() && pa == host_path(b);
}

bool InterchangeWriter::refuse_taken(const std::string& name) {
  std::string own = file_part(name);
  lower_case_ascii(own);
  for (const std::string& other : taken_) {
    // Names of the same host file end in the same name but for the case of its letters;
    // only those are resolved.
    std::string last = file_part(other);
    lower_case_ascii(last);
    if (last == own && same_file(name, other)) {
      print_text(con_, "no interchange file %s: the name belongs to %s\n", name.c_str(),
                 other.c_str());
      return true;
    }
  }
  return false;
}

Status InterchangeWriter::start(const std::string& imageName, const std::vector<std::string>& taken,
                                const std::string& catalogNo) {
  names_ = interchange_names(imageName);
  taken_ = taken;
  bool digits = catalogNo.size() == 13;
  for (const char c : catalogNo) digits = digits && c >= '0' && c <= '9';
  if (digits) {
    disc_.catalogNo = catalogNo;
  } else if (!catalogNo.empty()) {
    print_text(con_, "catalogue number %s is not 13 digits: the interchange files leave it out\n",
               catalogNo.c_str());
  }
  wantIso_ = !refuse_taken(names_.iso);
  if (refuse_taken(names_.img)) return Status::kOk;
  img_ = create_image_output(con_, names_.img);
  if (!img_) {
    set_detail(con_, "interchange file = %s", names_.img.c_str());
    report_run_error(con_, kErrOpen);
    return Status::kFailed;
  }
  if (wantIso_) {
    iso_ = create_image_output(con_, names_.iso);
    if (!iso_) {
      set_detail(con_, "interchange file = %s", names_.iso.c_str());
      report_run_error(con_, kErrOpen);
      return Status::kFailed;
    }
  }
  return Status::kOk;
}

void InterchangeWriter::begin_session(std::int64_t imagePosition) {
  flush();
  places_.push_back(SessionPlace{imagePosition, lba_});
  inSession_ = true;
  isoOpen_ = places_.size() == 1 && iso_;
  isoLba_ = lba_;
}

void InterchangeWriter::lead_out_begins(const Session& session, const TocTable& toc) {
  end_session(toc, session.leadOutEmpty, session.leadOutType);
}

void InterchangeWriter::take_record(const std::uint8_t* record, std::size_t length) {
  if (!inSession_ || !img_) return;
  if (stagedBytes_.empty()) stagedBytes_.reserve(kPipelineBlockRecords * kCddaRecordBytes);
  staged_.push_back(RecordRef{static_cast<std::uint32_t>(stagedBytes_.size()),
                              static_cast<std::uint32_t>(length)});
  stagedBytes_.insert(stagedBytes_.end(), record, record + length);
  if (staged_.size() == kPipelineBlockRecords) flush();
}

void InterchangeWriter::flush() {
  if (staged_.empty()) return;
  const RecordBlock block{stagedBytes_.data(), staged_.data(), staged_.size()};
  if (take_bin(block) != 0 || take_iso(block) != 0) stop_after_failure();
  staged_.clear();
  stagedBytes_.clear();
}

void InterchangeWriter::stop_after_failure() {
  if (binError_ != 0) {
    errno = binError_;
    stop_on_stream_failure(con_, img_.get());
  }
  if (isoError_ != 0) {
    errno = isoError_;
    stop_on_stream_failure(con_, iso_.get());
  }
}

int InterchangeWriter::take_block(int lane, const RecordBlock& block) {
  return lane == 0 ? take_bin(block) : take_iso(block);
}

// Lane 0: the first 2352 bytes of each record at its LBA (a CD-DA record loses its subcode,
// whose R to W bits are kept for the .sub).
int InterchangeWriter::take_bin(const RecordBlock& block) {
  if (!inSession_ || !img_) return 0;
  GatherWrite out(::fileno(img_.get()), std::int64_t{lba_} * kRecord);
  for (std::size_t i = 0; i < block.count; ++i) {
    const std::uint8_t* record = block.bytes + block.records[i].offset;
    out.add(record, kSectorBytes);
    if (block.records[i].length == kCddaRecordBytes) store_rw(rw_, lba_, record + kSectorBytes);
    ++lba_;
  }
  if (out.finish() == 0) return 0;
  binError_ = out.error();
  return -1;
}

// Lane 1: the 2048-byte user data of each record of session 1 at its block. A record without
// them is a block of zeros in the volume: a short run of such blocks is written (so that
// Form 1 and Form 2 sectors in turn keep the writes whole), a long one left as a hole, which
// the next block or the final size closes.
int InterchangeWriter::take_iso(const RecordBlock& block) {
  static constexpr std::uint8_t kZeros[kUserDataBytes] = {};
  if (!inSession_ || !isoOpen_ || !img_) return 0;
  GatherWrite out(::fileno(iso_.get()), std::int64_t{isoLba_} * kBlock);
  for (std::size_t i = 0; i < block.count; ++i) {
    const std::uint8_t* record = block.bytes + block.records[i].offset;
    const std::size_t at = user_data_offset(record, block.records[i].length);
    if (at == 0) {
      ++isoHole_;
      if (!isoBlanks_.empty() && isoBlanks_.back().second == isoLba_) {
        ++isoBlanks_.back().second;
      } else {
        isoBlanks_.emplace_back(isoLba_, isoLba_ + 1);
      }
    } else {
      if (isoHole_ > 0 && isoHole_ <= kShortHole) {
        out.seek((isoLba_ - isoHole_) * kBlock);
        for (; isoHole_ > 0; --isoHole_) out.add(kZeros, kUserDataBytes);
      }
      isoHole_ = 0;
      out.seek(std::int64_t{isoLba_} * kBlock);
      out.add(record + at, kUserDataBytes);
    }
    ++isoLba_;
  }
  if (out.finish() == 0) return 0;
  isoError_ = out.error();
  return -1;
}

void InterchangeWriter::cut_to(std::int32_t lba) {
  if (lba >= lba_) return;
  truncate_or_end(con_, img_.get(), std::int64_t{lba} * kRecord);
  rw_.cut(lba);
  lba_ = lba;
}

// Session 1 ended at `lba`: the .iso gets its size (holes included), the runs of zero blocks
// end there.
void InterchangeWriter::close_iso_volume(std::int32_t lba) {
  truncate_or_end(con_, iso_.get(), std::int64_t{lba} * kBlock);
  isoHole_ = 0;
  while (!isoBlanks_.empty() && isoBlanks_.back().first >= lba) isoBlanks_.pop_back();
  if (!isoBlanks_.empty()) isoBlanks_.back().second = std::min(isoBlanks_.back().second, lba);
  isoEnd_ = lba;
  isoOpen_ = false;
}

void InterchangeWriter::end_session(const TocTable& toc, std::int32_t leadOutSectors,
                                    std::uint8_t leadOutType) {
  flush();
  if (!inSession_) return;
  inSession_ = false;
  if (!img_) return;
  const std::int32_t start = places_.back().lba;
  // The lead-out sectors are no part of any track: the file ends where the lead-out begins.
  cut_to(start + toc.leadOutLsn);
  if (isoOpen_) close_iso_volume(lba_);
  if (add_session(disc_, toc, start, leadOutSectors, leadOutType) != 0) {
    print_text(con_, "no interchange files: the disc has more than 99 tracks\n");
    img_ = OutputFile();
  }
}

int InterchangeWriter::copy_volume_records(const std::string& imageName,
                                           const std::vector<VolumeRun>& runs) {
  if (runs.empty()) return 0;
  // The image is still under its temporary name while the run writes.
  std::unique_ptr<InputFile> image = read_run_output(con_, imageName);
  if (!image) {
    set_detail(con_, "disc image file = %s", imageName.c_str());
    report_run_error(con_, kErrOpen);
    return kErrOpen;
  }
  // A run is read and written in pieces of at most a pipeline block.
  std::vector<std::uint8_t> records(kPipelineBlockRecords * kSectorBytes);
  for (const VolumeRun& run : runs) {
    // The session whose records hold the run: the last one that begins at or before it.
    const SessionPlace* place = nullptr;
    for (const SessionPlace& p : places_) {
      if (p.imagePosition <= run.offset) place = &p;
    }
    if (place == nullptr) continue;
    const std::int64_t firstLba = place->lba + (run.offset - place->imagePosition) / kRecord;
    // Records past the end of the record file (the lead-out) are not copied.
    const std::int64_t count = std::min<std::int64_t>(run.count, lba_ - firstLba);
    for (std::int64_t done = 0; done < count;) {
      const std::int64_t n = std::min<std::int64_t>(count - done, kPipelineBlockRecords);
      const std::int64_t lba = firstLba + done;
      const auto bytes = static_cast<std::size_t>(n * kRecord);
      if (image->read_at(run.offset + done * kRecord, records.data(), bytes) != bytes) {
        set_detail(con_, "disc image file = %s", imageName.c_str());
        report_run_error(con_, kErrRead);
        return kErrRead;
      }
      GatherWrite bin(::fileno(img_.get()), lba * kRecord);
      bin.add(records.data(), bytes);
      if (bin.finish() != 0) {
        errno = bin.error();
        stop_on_stream_failure(con_, img_.get());
      }
      if (iso_) {
        GatherWrite iso(::fileno(iso_.get()), lba * kBlock);
        for (std::int64_t k = 0; k < n && lba + k < isoEnd_; ++k) {
          const std::uint8_t* record = records.data() + k * kRecord;
          const std::size_t at = user_data_offset(record, kSectorBytes);
          if (at == 0) continue;
          iso.seek((lba + k) * kBlock);
          iso.add(record + at, kUserDataBytes);
        }
        if (iso.finish() != 0) {
          errno = iso.error();
          stop_on_stream_failure(con_, iso_.get());
        }
      }
      done += n;
    }
  }
  return 0;
}

void InterchangeWriter::write_text_file(const std::string& name, const std::string& text) {
  if (refuse_taken(name)) return;
  OutputFile f = create_run_output(con_, name);
  if (!f) {
    set_detail(con_, "interchange file = %s", name.c_str());
    report_run_error(con_, kErrOpen);
    error_ = kErrOpen;
    return;
  }
  write_or_end(con_, f.get(), text.data(), text.size());
  if (f.close() != 0) stop_on_write_failure(con_, name);
  print_text(con_, "interchange file = %s\n", name.c_str());
}

// Gives the records their cue/bin name as a second name of the same file. Returns the name
// the cue sheet names.
std::string InterchangeWriter::link_bin() {
  if (refuse_taken(names_.bin)) return names_.img;
  if (link_run_output(con_, names_.img, names_.bin) == 0) {
    print_text(con_, "interchange file = %s (%s)\n", names_.bin.c_str(), names_.img.c_str());
    return names_.bin;
  }
  print_text(con_, "no interchange file %s: no second name for %s\n", names_.bin.c_str(),
             names_.img.c_str());
  return names_.img;
}

void InterchangeWriter::finish_iso() {
  if (!iso_) return;
  const InterchangeTrack* first = disc_.tracks.empty() ? nullptr : &disc_.tracks.front();
  const char* why = nullptr;
  std::int32_t blanks = 0;
  for (const auto& [from, to] : isoBlanks_) {
    blanks += to - from;
    if (first != nullptr && from < first->end && to > first->start) {
      why = "track 1 holds sectors other than Mode 1 or Form 1";
    }
  }
  // CD-DA tracks follow every data track of their session: a CD-DA track 1 is an audio session.
  if (first == nullptr || first->session != 1 || first->trackType == kTrackCdda) {
    why = "the first session has no data track";
  } else if (first->trackType != kTrackMode1 && first->trackType != kTrackMode2) {
    why = "track 1 holds no Mode 1 or Form 1 data";
  }
  if (why != nullptr) truncate_or_end(con_, iso_.get(), 0);
  if (iso_.close() != 0) stop_on_write_failure(con_, names_.iso);
  if (why != nullptr) {
    // No .iso after the run: neither this one nor one left by an earlier run.
    drop_run_output(con_, names_.iso);
    std::string path;
    if (resolve_output(names_.iso, path) == 0) std::remove(path.c_str());
    print_text(con_, "no interchange file %s: %s\n", names_.iso.c_str(), why);
  } else if (blanks > 0) {
    print_text(con_, "interchange file = %s (%ld sectors without 2048-byte data read as zeros)\n",
               names_.iso.c_str(), static_cast<long>(blanks));
  } else {
    print_text(con_, "interchange file = %s\n", names_.iso.c_str());
  }
}

Status InterchangeWriter::finish(const std::string& imageName,
                                 const std::vector<VolumeRun>& runs) {
  flush();
  if (!img_) return Status::kOk;
  const int copied = copy_volume_records(imageName, runs);
  if (img_.close() != 0) stop_on_write_failure(con_, names_.img);
  print_text(con_, "interchange file = %s\n", names_.img.c_str());

  std::string toc;
  switch (make_toc_file(disc_, toc)) {
    case kTocOk:
      write_text_file(names_.toc, toc);
      break;
    case kTocSessions:
      print_text(con_, "no interchange file %s: a disc-at-once cue sheet holds one session\n",
                 names_.toc.c_str());
      break;
    case kTocMode0:
      print_text(con_, "no interchange file %s: the recorder writes no Mode 0 track\n",
                 names_.toc.c_str());
      break;
    default:
      print_text(con_, "no interchange file %s: the disc has no track\n", names_.toc.c_str());
      break;
  }
  std::string ext = file_part(imageName);
  const std::size_t dot = ext.rfind('.');
  ext = dot == std::string::npos ? std::string() : ext.substr(dot);
  lower_case_ascii(ext);
  if (!toc.empty() && ext != ".dsk") {
    const std::string dsk = names_.toc.substr(0, names_.toc.size() - 4) + ".dsk";
    print_text(con_, "zelkcdw reads the disc image as %s, not as %s\n", dsk.c_str(),
               imageName.c_str());
  }

  write_text_file(names_.cue, make_cue_sheet(disc_, file_part(link_bin())));
  write_text_file(names_.ccd, make_ccd(disc_));
  if (!refuse_taken(names_.sub)) {
    OutputFile sub = create_image_output(con_, names_.sub);
    if (!sub) {
      set_detail(con_, "interchange file = %s", names_.sub.c_str());
      report_run_error(con_, kErrOpen);
      error_ = kErrOpen;
    } else {
      if (write_sub_file(sub.get(), disc_, rw_) != 0 || sub.close() != 0) {
        stop_on_write_failure(con_, names_.sub);
      }
      print_text(con_, "interchange file = %s\n", names_.sub.c_str());
    }
  }
  finish_iso();
  return status_of(copied != 0 ? copied : error_);
}

}  // namespace kwb
