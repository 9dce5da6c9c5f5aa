#include "sectors/sector.h"

#include <cerrno>
#include <cstring>

#include "base/stop.h"

namespace kwb {
namespace {

constexpr std::size_t kUserData = kUserDataBytes;
constexpr std::size_t kForm2Data = kForm2DataBytes;
constexpr std::size_t kAdpcmData = kAdpcmDataBytes;
constexpr std::size_t kMpegStart = 16;
constexpr std::size_t kMpegBytes = 2332;

constexpr std::uint8_t kMode0 = 0;
constexpr std::uint8_t kMode1 = 1;
constexpr std::uint8_t kMode2 = 2;

// Writes `n` bytes or ends the run: a short write of any output is fatal.
void write_or_end(SectorWriter& w, std::FILE* out, const std::uint8_t* data, std::size_t n) {
  if (std::fwrite(data, 1, n, out) != n) stop_on_stream_failure(*w.con, out);
}

// Payload from the source into `dest`; what the source does not fill stays zero.
void fill_payload(const SectorSource& source, std::uint8_t* dest, std::size_t count) {
  std::size_t filled = source.payload != nullptr ? source.payload->fill(dest, count) : 0;
  if (filled > count) filled = count;
  std::memset(dest + filled, 0, count - filled);
}

// Notes a volume-structure record about to go to the image at imagePosition.
void note_volume_record(SectorWriter& w, std::uint8_t mode) {
  if (!w.volumeRuns.empty()) {
    VolumeRun& last = w.volumeRuns.back();
    if (last.mode == mode &&
        last.offset + std::int64_t{last.count} * std::int64_t{kSectorBytes} == w.imagePosition) {
      ++last.count;
      return;
    }
  }
  w.volumeRuns.push_back(VolumeRun{w.imagePosition, 1, mode});
}

// Ends the run after a failed write of the image or of the record sink the pipeline serves,
// naming it and the cause.
[[noreturn]] void image_failed(SectorWriter& w) {
  if (w.pipeline != nullptr && w.pipeline->sink_failed() && w.outputs.imageSink != nullptr) {
    w.outputs.imageSink->stop_after_failure();
  }
  if (w.pipeline != nullptr && w.pipeline->write_error() != 0) errno = w.pipeline->write_error();
  stop_on_stream_failure(*w.con, w.outputs.imageOut);
}

// True when the image pipeline may take the next record: the image is its only output but
// for a record sink that the pipeline serves.
bool pipelined(const SectorWriter& w) {
  const SectorOutputs& o = w.outputs;
  return w.pipeline != nullptr && o.imageOut != nullptr && o.sessionOut == nullptr &&
         o.fileOut == nullptr && o.mpegOut == nullptr &&
         (o.imageSink == nullptr || w.pipeline->served() == o.imageSink) &&
         (o.subcodeOut == nullptr || o.subcodeOut == o.imageOut);
}

// Where the next record of `length` bytes is assembled: a slot of the image pipeline when
// it takes the record, else the sector buffer (what the pipeline holds goes out first).
std::uint8_t* record_buffer(SectorWriter& w, std::size_t length) {
  if (pipelined(w)) {
    // Records written past the pipeline may still wait in the stream's buffer or the sink's.
    if (!w.pipeline->pending()) {
      if (std::fflush(w.outputs.imageOut) != 0) image_failed(w);
      if (w.outputs.imageSink != nullptr) w.outputs.imageSink->flush();
    }
    std::uint8_t* s = w.pipeline->slot(length);
    if (s == nullptr) image_failed(w);
    return s;
  }
  drain_image_pipeline(w);
  return w.buffer;
}

RecordCoding mode1_coding(const SectorWriter& w) {
  return w.noEcc != 0 ? RecordCoding::kMode1NoEcc : RecordCoding::kMode1;
}

RecordCoding form1_coding(const SectorWriter& w) {
  return w.noEcc != 0 ? RecordCoding::kForm1NoEcc : RecordCoding::kForm1;
}

// Encodes the record of `length` bytes assembled at `s` (from record_buffer) by `coding` and
// writes it: through the pipeline, which encodes it later, or at once.
void finish_record(SectorWriter& w, std::uint8_t* s, std::size_t length, RecordCoding coding) {
  if (s != w.buffer) {
    if (w.listener != nullptr) w.listener->on_record(s, length);
    w.pipeline->commit(coding);
    w.imagePosition += static_cast<std::int64_t>(length);
    return;
  }
  encode_record(*w.tables, s, coding);
  emit_sector(w, s, length);
}

// The empty sector of Mode 0, 1 or 2 with the header already in place. A Mode 2 one is coded
// by the form its own submode declares, as a reader checks it: Form 2 (EDC only) with the
// Form 2 bit, else Form 1 (EDC, P and Q parity).
void finish_empty(SectorWriter& w, std::uint8_t* s, std::uint8_t mode,
                  const XaSubheader& subheader) {
  RecordCoding coding = RecordCoding::kNone;
  if (mode == kMode1) {
    coding = mode1_coding(w);
  } else if (mode == kMode2) {
    put_xa_subheader(s, subheader);
    coding = (subheader.submode & kSubmodeForm2) != 0 ? RecordCoding::kForm2 : form1_coding(w);
  }
  finish_record(w, s, kSectorBytes, coding);
}

// Header mode byte of an empty sector of `kind`, or -1 for a kind without one.
int empty_mode(std::uint8_t kind) {
  switch (kind) {
    case kTrackMode0:
      return kMode0;
    case kTrackMode1:
      return kMode1;
    case kTrackMode2:
      return kMode2;
    default:
      return -1;
  }
}

}  // namespace

void SectorPayload::fill_subcode(std::uint8_t*) {}

OutputFile create_image_output(Console& con, const std::string& dosName) {
  // Without a run, in place: an earlier image is set aside and deleted in the background.
  if (run_stop(con) == nullptr) return OutputFile(create_replacing_output(dosName, kImageBufferSize));
  return create_run_output(con, dosName, kImageBufferSize);
}

bool any_sector_output(const SectorOutputs& o) {
  return o.imageOut != nullptr || o.sessionOut != nullptr || o.fileOut != nullptr;
}

void drain_image_pipeline(SectorWriter& w) {
  if (w.pipeline != nullptr && w.pipeline->pending() && w.pipeline->drain() != 0) {
    image_failed(w);
  }
}

void emit_sector(SectorWriter& w, const std::uint8_t* record, std::size_t length) {
  drain_image_pipeline(w);
  const SectorOutputs& o = w.outputs;
  if (w.listener != nullptr) w.listener->on_record(record, length);
  if (o.imageOut != nullptr) {
    write_or_end(w, o.imageOut, record, length);
    w.imagePosition += static_cast<std::int64_t>(length);
    if (o.imageSink != nullptr) o.imageSink->take_record(record, length);
  }
  if (o.sessionOut != nullptr) write_or_end(w, o.sessionOut, record, length);
  if (o.fileOut != nullptr) write_or_end(w, o.fileOut, record, length);
  if (o.mpegOut != nullptr) write_or_end(w, o.mpegOut, record + kMpegStart, kMpegBytes);
}

void put_source_record(SectorWriter& w, const std::uint8_t* record, std::size_t length,
                       RecordCoding coding) {
  if (!pipelined(w) && coding == RecordCoding::kNone) {
    emit_sector(w, record, length);
    return;
  }
  std::uint8_t* s = record_buffer(w, length);
  std::memcpy(s, record, length);
  finish_record(w, s, length, coding);
}

std::int32_t write_volume_block(SectorWriter& w, const std::uint8_t* block,
                                const XaSubheader& subheader, std::int32_t lsn) {
  std::uint8_t mode;
  if (w.context.trackMode == kTrackMode1) {
    mode = kMode1;
  } else if (w.context.trackMode == kTrackMode2) {
    mode = kMode2;
  } else {
    return lsn;
  }
  if (!any_sector_output(w.outputs)) return lsn;
  std::uint8_t* s = record_buffer(w, kSectorBytes);
  std::memset(s, 0, kSectorBytes);
  if (!put_lsn_header(s, lsn + w.addressBase, mode)) return lsn;
  if (mode == kMode1) {
    std::memcpy(s + 16, block, kUserData);
  } else {
    put_xa_subheader(s, subheader);
    std::memcpy(s + 24, block, kUserData);
  }
  if (w.outputs.imageOut != nullptr) note_volume_record(w, mode);
  finish_record(w, s, kSectorBytes, mode == kMode1 ? mode1_coding(w) : form1_coding(w));
  return lsn + 1;
}

namespace {

// Silent audio with empty subcode: a CD-DA record of 2450 bytes in every output that takes
// whole records, so that a session image or file copy has the image's records, and its
// subcode to a subcode output of its own.
void write_silent_record(SectorWriter& w) {
  std::uint8_t* s = record_buffer(w, kCddaRecordBytes);
  std::memset(s, 0, kCddaRecordBytes);
  finish_record(w, s, kCddaRecordBytes, RecordCoding::kNone);
  if (w.outputs.subcodeOut != nullptr && w.outputs.subcodeOut != w.outputs.imageOut) {
    write_or_end(w, w.outputs.subcodeOut, s + kSectorBytes, kSubcodeBytes);
  }
}

}  // namespace

std::int32_t write_dummy_sector(SectorWriter& w, const XaSubheader& subheader, std::int32_t lsn) {
  if (!any_sector_output(w.outputs)) return lsn;
  if (w.context.trackMode == kTrackCdda) {
    write_silent_record(w);
    return lsn + 1;
  }
  const int mode = empty_mode(w.context.trackMode);
  if (mode < 0) return lsn;
  std::uint8_t* s = record_buffer(w, kSectorBytes);
  std::memset(s, 0, kSectorBytes);
  if (!put_lsn_header(s, lsn + w.addressBase, static_cast<std::uint8_t>(mode))) return lsn;
  finish_empty(w, s, static_cast<std::uint8_t>(mode), subheader);
  return lsn + 1;
}

std::int32_t write_pregap_sector(SectorWriter& w, std::uint8_t kind, const XaSubheader& subheader,
                                 std::int32_t frame) {
  if (kind == kTrackCdda) {
    if (!any_sector_output(w.outputs)) return frame;
    write_silent_record(w);
    return frame + 1;
  }
  const int mode = empty_mode(kind);
  if (mode < 0 || !any_sector_output(w.outputs)) return frame;
  std::uint8_t* s = record_buffer(w, kSectorBytes);
  std::memset(s, 0, kSectorBytes);
  if (!put_frame_header(s, frame + w.addressBase, static_cast<std::uint8_t>(mode))) return frame;
  finish_empty(w, s, static_cast<std::uint8_t>(mode), subheader);
  return frame + 1;
}

std::int32_t write_mode0_sector(SectorWriter& w, std::int32_t lsn) {
  if (!any_sector_output(w.outputs)) return lsn;
  std::uint8_t* s = record_buffer(w, kSectorBytes);
  std::memset(s, 0, kSectorBytes);
  if (!put_lsn_header(s, lsn + w.addressBase, kMode0)) return lsn;
  finish_record(w, s, kSectorBytes, RecordCoding::kNone);
  return lsn + 1;
}

std::int32_t write_mode1_sector(SectorWriter& w, const SectorSource& source, std::int32_t lsn) {
  if (!any_sector_output(w.outputs)) return lsn;
  std::uint8_t* s = record_buffer(w, kSectorBytes);
  std::memset(s, 0, kSectorBytes);
  if (!put_lsn_header(s, lsn + w.addressBase, kMode1)) return lsn;
  fill_payload(source, s + 16, kUserData);
  finish_record(w, s, kSectorBytes, mode1_coding(w));
  return lsn + 1;
}

std::int32_t write_form1_sector(SectorWriter& w, const SectorSource& source, std::int32_t lsn) {
  if (xa_sector_type_bit(source.sourceType) == 0 || !any_sector_output(w.outputs)) return lsn;
  std::uint8_t* s = record_buffer(w, kSectorBytes);
  std::memset(s, 0, kSectorBytes);
  if (!put_lsn_header(s, lsn + w.addressBase, kMode2)) return lsn;
  if (source.subHeader) {
    fill_payload(source, s + 16, kSubheaderBytes + kUserData);
  } else {
    put_xa_subheader(s, source.subheader);
    fill_payload(source, s + 24, kUserData);
  }
  finish_record(w, s, kSectorBytes, form1_coding(w));
  return lsn + 1;
}

std::int32_t write_form2_sector(SectorWriter& w, const SectorSource& source, std::int32_t lsn) {
  if (xa_sector_type_bit(source.sourceType) == 0 || !any_sector_output(w.outputs)) return lsn;
  std::uint8_t* s = record_buffer(w, kSectorBytes);
  std::memset(s, 0, kSectorBytes);
  if (!put_lsn_header(s, lsn + w.addressBase, kMode2)) return lsn;
  const std::size_t data = is_adpcm(source.sourceType) ? kAdpcmData : kForm2Data;
  if (source.subHeader) {
    fill_payload(source, s + 16, kSubheaderBytes + data);
  } else {
    XaSubheader subheader = source.subheader;
    subheader.submode |= kSubmodeForm2;
    put_xa_subheader(s, subheader);
    fill_payload(source, s + 24, data);
  }
  finish_record(w, s, kSectorBytes, RecordCoding::kForm2);
  return lsn + 1;
}

std::int32_t write_cdda_sector(SectorWriter& w, const SectorSource& source, std::int32_t lsn) {
  std::uint8_t* s = w.buffer;
  if (!any_sector_output(w.outputs)) {
    if (w.outputs.subcodeOut == nullptr) return lsn;
    std::memset(s + kSectorBytes, 0, kSubcodeBytes);
    if (source.payload != nullptr) source.payload->fill_subcode(s + kSectorBytes);
    write_or_end(w, w.outputs.subcodeOut, s + kSectorBytes, kSubcodeBytes);
    return lsn + 1;
  }
  s = record_buffer(w, kCddaRecordBytes);
  std::memset(s, 0, kCddaRecordBytes);
  fill_payload(source, s, kSectorBytes);
  if (source.payload != nullptr) source.payload->fill_subcode(s + kSectorBytes);
  finish_record(w, s, kCddaRecordBytes, RecordCoding::kNone);
  // A subcode file of its own (no image is built) keeps the subcode also while a session or
  // file copy takes the full records.
  if (w.outputs.subcodeOut != nullptr && w.outputs.subcodeOut != w.outputs.imageOut) {
    write_or_end(w, w.outputs.subcodeOut, s + kSectorBytes, kSubcodeBytes);
  }
  return lsn + 1;
}

}  // namespace kwb
