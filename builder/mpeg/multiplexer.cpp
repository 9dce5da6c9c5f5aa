#include "mpeg/multiplexer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "base/bytes.h"
#include "base/geometry.h"
#include "content/sequence_end.h"
#include "mpeg/buffer_schedule.h"
#include "mpeg/decoder_buffer.h"
#include "mpeg/mux_layout.h"
#include "mpeg/stamp_file.h"

namespace kwb {
namespace {

constexpr std::size_t kVideoData = 2296;       // stream bytes of a video packet
constexpr std::size_t kFirstVideoData = 2294;  // of the stream's first video packet
constexpr std::size_t kAudioData = 2279;       // of an audio packet
constexpr std::uint32_t kFlushBytes = 16384;
constexpr std::uint32_t kZeroTailBytes = 32;
constexpr std::int64_t kAudioDelay = 3003;  // audio starts one 29.97 Hz frame late
// A video packet's tail needs a padding packet (at least 7 bytes) and the end code.
constexpr std::size_t kVideoEndRoom = 7 + 4;
// Empty sectors of a Video CD file before and behind its packs.
constexpr int kVideoCdFrontMargin = 30;
constexpr int kVideoCdRearMargin = 45;
// Packet data of a video sector begin at this byte of the pack (its first arrives 20 bytes
// after the byte holding the SCR's last bit).
constexpr double kPacketDataAfterScr = 20;

// The access units of a stream for the decoder-buffer model: the records of its stamp file,
// read by a reader of its own, with the stream's time offset (read as the run goes on, so
// that it may be set after the feed is made).
class StampFeed final : public AccessUnitFeed {
 public:
  StampFeed(std::unique_ptr<ByteReader> file, const std::int64_t& timeOffset, bool video)
      : file_(std::move(file)), reader_(*file_), timeOffset_(timeOffset), video_(video) {}
  bool next(std::int64_t& start, double& decodeTime) override {
    StampRecord r;
    if (!reader_.next(r)) return false;
    // The first unit holds whatever comes before the first picture as well.
    start = first_ ? 0 : r.offset;
    first_ = false;
    decodeTime = static_cast<double>((video_ ? r.first : r.second) + timeOffset_);
    return true;
  }

 private:
  std::unique_ptr<ByteReader> file_;
  StampReader reader_;
  const std::int64_t& timeOffset_;
  bool video_;
  bool first_ = true;
};

// What a sector about to be finished is, for the buffer model and the Video CD margins.
enum SectorKind : std::uint8_t { kPackSector, kDataSector, kMarginSector, kLastMarginSector };


const char* type_letter(MuxStreamType t) {
  switch (t) {
    case kMuxAudio: return "A";
    case kMuxVideo: return "V";
    case kMuxData: return "D";
    default: return "M";
  }
}

struct StreamRun {
  MuxStream* m = nullptr;
  double eff = 0;
  double acc = 0;
  unsigned long sectors = 0;
  bool ended = false;
  std::int64_t timeOffset = 0;
  std::uint32_t bound = 0;
  bool csps = false;
  std::unique_ptr<ByteReader> file;
  std::unique_ptr<ByteReader> stampFile;
  std::unique_ptr<StampReader> stamps;
  bool pendingValid = false;
  StampRecord pending;
  std::int64_t length = 0;    // bytes of the stream file
  std::int64_t position = 0;  // bytes read so far
  std::uint32_t zeroTailLeft = 0;
  std::uint32_t flushLeft = 0;
  bool flushBegun = false;
  bool firstVideo = true;
  std::int64_t delayRounds = 0;  // rounds of the schedule still to pass over (audio)
  int model = -1;                // its stream in the buffer model; -1: none
  bool modelEnded = false;
  std::unique_ptr<StampFeed> feed;
};

// A video stream whose file lacks the sequence end code: the file's bytes, then the code.
class EndCodeReader final : public ByteReader {
 public:
  explicit EndCodeReader(std::unique_ptr<ByteReader> file) : file_(std::move(file)) {}
  long read(std::uint8_t* dest, std::size_t count) override {
    std::size_t got = 0;
    if (!fileDone_) {
      const long n = file_->read(dest, count);
      if (n < 0) return -1;
      got = static_cast<std::size_t>(n);
      if (got < count) fileDone_ = true;  // a short read is the file's end
    }
    while (fileDone_ && got < count && codeUsed_ < 4) dest[got++] = kSequenceEnd[codeUsed_++];
    return static_cast<long>(got);
  }
  int skip(std::int64_t count) override { return file_->skip(count); }
  std::int64_t size() override {
    const std::int64_t n = file_->size();
    return n < 0 ? n : n + 4;
  }

 private:
  std::unique_ptr<ByteReader> file_;
  bool fileDone_ = false;
  std::size_t codeUsed_ = 0;
};

}  // namespace

// One run of the multiplexer, pulled a sector at a time.
class MuxSectorSource::Run {
 public:
  Run(const MuxEnv& env, MuxJob& job, const MuxRunParams& params, bool writing)
      : env_(env), con_(*env.con), job_(job), params_(params), writing_(writing) {}

  int open();
  int next(std::int32_t lsn, MuxEof eof);
  void abandon() {
    if (!failed_ && !closed_) fail();
  }
  std::uint32_t made() const { return made_; }
  const std::uint8_t* record() const { return record_.get(); }
  const XaSubheader& subheader() const { return subheader_; }

 private:
  // What the schedule gives the next sector to.
  struct Turn {
    enum Kind : std::uint8_t { kMargin, kSystemHeader, kStream, kPadding, kEnd } kind = kEnd;
    std::size_t stream = 0;
  };

  int fail();
  int close();
  // The file's share of the disc's sectors: unit of every span.
  std::int64_t share_unit() const { return job_.shareGap == 0 ? 1 : job_.shareUnit; }
  std::int64_t share_span() const {
    return job_.shareGap == 0 ? 1 : std::int64_t{job_.shareUnit} + job_.shareGap;
  }
  int prepare();
  // The schedule: which stream (or padding) gets the next sector. All of its state (the
  // accumulators, the padding rate, the place in the round) changes here only.
  Turn next_turn();
  // BUFFER's choice after the system headers: data streams by their rate accumulators,
  // audio and video by the buffer model, padding when none of them is due.
  Turn buffer_turn();
  int make_turn(const Turn& turn);
  int make_system_header_sector(StreamRun& s);
  int make_video_sector(StreamRun& s);
  int make_audio_sector(StreamRun& s);
  int make_data_sector(StreamRun& s);
  int make_padding_sector();
  // An empty sector of a Video CD's margin; `last`: the file's last sector (end-of-file).
  int make_margin_sector(bool last);
  // The buffer model of a planning run or of the BUFFER schedule, fed by finish_sector.
  int prepare_model();
  // BUFFER: the effective rates that the streams' stamp files show they need, summed.
  double needed_sum();
  // BUFFER: the start delay that the video streams' pictures need (ticks).
  std::int64_t video_start_delay();
  // BUFFER: the first audio presentation time is the first video presentation time.
  void align_audio();
  bool first_stamp(const MuxStream& m, StampRecord& record);
  // Under VideoCD only the last stream to end closes the system stream: the end code and
  // end-of-record go on its end pack; other streams leave four zero bytes instead.
  bool closes_stream() const { return !job_.videoCd || ended_ + 1 == runs_.size(); }
  // The SCR of a pack at `lsn`: scrStep ticks per sector from the file's first pack.
  std::uint64_t clock_at(std::int32_t lsn) const {
    return (16 + static_cast<std::uint64_t>(lsn - clockLsn_) * rates_.scrStep) & kClockMask;
  }
  // Pack header and the packet start code of `s` in the user data, which it returns.
  std::uint8_t* start_packet(const StreamRun& s);
  int finish_sector(XaSubheader sh);
  void print_progress();
  // The first stamp record with an offset before `limit` (and inside the stream); records
  // before it are passed over, the first one at or behind it is kept for later.
  bool take_stamp(StreamRun& s, std::int64_t limit, StampRecord& out);
  // Zeroes the stream's own final bytes 01 B7 where they lie in the `n` bytes just read at
  // `data`, read from stream offset `start`, when the run-out is to be put before them.
  void zero_final_bytes(StreamRun& s, std::uint8_t* data, std::int64_t start, std::size_t n);
  // Run-out and zero tail behind `used` bytes of a payload of `capacity` bytes; returns the
  // bytes used then. `runoutFill`: the byte the run-out consists of.
  std::size_t append_tail(StreamRun& s, std::uint8_t* payload, std::size_t used,
                          std::size_t capacity, std::uint8_t runoutFill, bool data);
  long read_stream(StreamRun& s, std::uint8_t* dest, std::size_t n);
  void end_stream(StreamRun& s) {
    if (!s.ended) {
      s.ended = true;
      ++ended_;
    }
  }
  // The sector's bytes for `mpegOut`: 2332 from byte 16, or the pack alone (PacksOnly).
  int write_output();

  const MuxEnv env_;
  Console& con_;
  MuxJob& job_;
  const MuxRunParams params_;
  const bool writing_;
  std::vector<StreamRun> runs_;
  std::unique_ptr<std::uint8_t[]> record_;
  std::unique_ptr<ByteWriter> mpegOut_;
  bool mpegOutCreated_ = false;
  MuxRates rates_;
  double cdShare_ = 0;  // bit/s of Form 2 user data the file's own sectors carry
  double padRate_ = 0;
  double padNow_ = 0;
  double padAcc_ = 0;
  std::uint64_t scr_ = 16;
  std::int32_t clockLsn_ = 0;  // the LSN of the file's first pack (SCR 16)
  bool clockSet_ = false;
  std::int32_t lsn_ = 0;
  std::uint32_t made_ = 0;
  std::size_t ended_ = 0;
  std::size_t headerNext_ = 0;  // next stream whose system header sector is due
  std::size_t roundNext_ = 0;   // next stream of the schedule's round
  MuxEof eof_ = MuxEof::kOwn;
  XaSubheader subheader_;
  bool outPending_ = false;  // the sector given out still goes to mpegOut
  bool done_ = false;
  bool failed_ = false;
  bool closed_ = false;
  std::unique_ptr<DecoderBufferModel> model_;
  SectorKind kind_ = kPackSector;
  int frontMarginLeft_ = 0;  // Video CD margin sectors still to give
  int rearMarginLeft_ = 0;
};

int MuxSectorSource::Run::fail() {
  failed_ = true;
  closed_ = true;
  runs_.clear();  // closes the stream and stamp files
  if (mpegOut_) {
    mpegOut_->close();
    mpegOut_.reset();
  }
  if (mpegOutCreated_) env_.store->remove(params_.outName);
  remove_stamp_files(*env_.store, job_);
  return -1;
}

long MuxSectorSource::Run::read_stream(StreamRun& s, std::uint8_t* dest, std::size_t n) {
  if (!writing_) {
    // The planning run only counts: the bytes a read would give follow from the length.
    const std::int64_t left = s.length - s.position;
    const long got = static_cast<long>(left < static_cast<std::int64_t>(n) ? left : static_cast<std::int64_t>(n));
    s.position += got;
    return got;
  }
  const long got = read_full(*s.file, dest, n);
  if (got < 0) {
    print_text(con_, "[Mux ERROR] File Can't Read (%s)\n", s.m->name.c_str());
    return -1;
  }
  if (got < static_cast<long>(n) && s.position + got < s.length) {
    // The stream ended before the length it had when the file was planned: the run fails
    // (its output is removed) instead of ending early with a short file.
    print_text(con_, "[Mux ERROR] File is shorter than when it was checked (%s)\n",
               s.m->name.c_str());
    return -1;
  }
  s.position += got;
  return got;
}

bool MuxSectorSource::Run::take_stamp(StreamRun& s, std::int64_t limit, StampRecord& out) {
  bool found = false;
  if (!s.stamps) return false;
  for (;;) {
    if (!s.pendingValid) {
      if (!s.stamps->next(s.pending)) return found;
      s.pendingValid = true;
    }
    const std::int64_t offset = s.pending.offset;
    // Video: offset 0 is no picture (the stream starts with its sequence header).
    const bool beyond = offset < 0 || (offset == 0 && s.m->type == kMuxVideo) ||
                        offset >= limit || offset >= s.length;
    if (beyond) return found;
    if (!found) {
      out = s.pending;
      found = true;
    }
    s.pendingValid = false;
  }
}

void MuxSectorSource::Run::zero_final_bytes(StreamRun& s, std::uint8_t* data, std::int64_t start,
                                 std::size_t n) {
  if (!s.m->flush || s.length < 2) return;
  static constexpr std::uint8_t kFinal[2] = {0x01, 0xB7};
  for (int k = 0; k < 2; ++k) {
    const std::int64_t at = s.length - 2 + k;
    if (at >= start && at < start + static_cast<std::int64_t>(n)) {
      std::uint8_t& byte = data[at - start];
      if (byte == kFinal[k]) byte = 0;
    }
  }
}

std::size_t MuxSectorSource::Run::append_tail(StreamRun& s, std::uint8_t* payload, std::size_t used,
                                   std::size_t capacity, std::uint8_t runoutFill, bool data) {
  if (s.flushLeft > 0) {
    s.flushBegun = true;
    while (s.flushLeft > 0 && used < capacity) {
      const std::uint32_t index = kFlushBytes - s.flushLeft;
      payload[used++] = index == kFlushBytes - 2   ? 0x01
                        : index == kFlushBytes - 1 ? 0xB7
                                                   : runoutFill;
      --s.flushLeft;
    }
    if (used > capacity) {
      print_text(con_, data ? "Internal error : MPEG : append_zero_data(1)\n"
                            : "Internal error : MPEG : append_zero_mpeg(1)\n");
    }
  }
  if (s.flushLeft == 0 && s.zeroTailLeft > 0 && used < capacity) {
    const std::size_t room = capacity - used;
    const std::size_t n = s.zeroTailLeft < room ? s.zeroTailLeft : room;
    std::memset(payload + used, 0, n);
    used += n;
    s.zeroTailLeft -= static_cast<std::uint32_t>(n);
    if (data) {
      print_text(con_, "\nAppend 16word zero [%d]  ret[%d]\n", static_cast<int>(n),
                 static_cast<int>(used));
    }
    if (used > capacity) {
      print_text(con_, data ? "Internal error : MPEG : append_zero_data(2)\n"
                            : "Internal error : MPEG : append_zero_mpeg(2)\n");
    }
  }
  return used;
}

int MuxSectorSource::Run::finish_sector(XaSubheader sh) {
  std::uint8_t* rec = record_.get();
  const SectorKind kind = kind_;
  kind_ = kPackSector;
  // A Video CD's last sector is its last margin sector.
  const bool last = job_.videoCd ? kind == kLastMarginSector : ended_ == runs_.size();
  if ((eof_ == MuxEof::kOwn && last) || eof_ == MuxEof::kSet) {
    sh.submode = static_cast<std::uint8_t>(sh.submode | kSubmodeEof);
  }
  if (model_ && kind == kPackSector) {
    feed_pack(*model_, rec + 24, kMuxUserData);
    for (StreamRun& s : runs_) {
      if (s.ended && s.model >= 0 && !s.modelEnded) {
        s.modelEnded = true;
        model_->end_stream(s.model);
      }
    }
  }
  if (params_.sectorLimit != 0 && made_ >= params_.sectorLimit) {
    print_text(con_, "[Mux ERROR] More sectors than planned (%lu).\n",
               static_cast<unsigned long>(params_.sectorLimit));
    return -1;
  }
  if (!put_lsn_header(rec, lsn_, 2)) {
    print_text(con_, "[Mux ERROR] Sector address beyond 80 minutes (LSN %ld).\n",
               static_cast<long>(lsn_));
    return -1;
  }
  if (writing_) {
    put_sync(rec);
    put_xa_subheader(rec, sh);
    if (params_.uncoded && mpegOut_ == nullptr) {
      // The caller encodes it.
    } else if ((sh.submode & kSubmodeForm2) != 0) {
      finish_form2(*env_.tables, rec);
    } else {
      finish_form1(*env_.tables, rec, false);
    }
  }
  subheader_ = sh;
  ++made_;
  outPending_ = mpegOut_ != nullptr;
  return 0;
}

int MuxSectorSource::Run::write_output() {
  outPending_ = false;
  const std::uint8_t* rec = record_.get();
  int r = 0;
  if (job_.packsOnly) {
    // Data sectors carry no pack: they are no part of the system stream.
    static constexpr std::uint8_t kPackStart[4] = {0x00, 0x00, 0x01, 0xBA};
    if (std::memcmp(rec + 24, kPackStart, 4) == 0) r = mpegOut_->write(rec + 24, kMuxUserData);
  } else {
    r = mpegOut_->write(rec + 16, 2332);
  }
  if (r != 0) {
    print_text(con_, "[Mux ERROR] File Can't Write (%s)\n", params_.outName.c_str());
    return -1;
  }
  return 0;
}

void MuxSectorSource::Run::print_progress() {
  if (con_.silent) return;
  print_text(con_, "\r");
  for (const StreamRun& s : runs_) {
    if (s.ended) {
      print_text(con_, "     End");
    } else {
      print_text(con_, "%8lu", s.sectors);
    }
  }
}

int MuxSectorSource::Run::make_padding_sector() {
  put_padding_sector(record_.get() + 24, scr_, rates_.muxRate);
  const std::uint8_t file = job_.videoCd ? job_.fileNumber : job_.paddingFileNo;
  return finish_sector(
      XaSubheader{file, job_.paddingChannel, kSubmodeRealtime | kSubmodeForm2, 0});
}

int MuxSectorSource::Run::make_margin_sector(bool last) {
  std::memset(record_.get() + 24, 0, kMuxUserData);
  kind_ = last ? kLastMarginSector : kMarginSector;
  const auto submode = static_cast<std::uint8_t>(kSubmodeRealtime | kSubmodeForm2 |
                                                 (last ? kSubmodeEof : 0));
  return finish_sector(XaSubheader{job_.fileNumber, 0, submode, 0});
}

int MuxSectorSource::Run::make_system_header_sector(StreamRun& s) {
  const bool video = s.m->type == kMuxVideo;
  put_system_header_sector(record_.get() + 24, video, scr_, rates_.muxRate, s.m->streamId,
                           s.bound, s.csps);
  XaSubheader sh = s.m->subheader;
  sh.submode = static_cast<std::uint8_t>(sh.submode | (video ? kSubmodeVideo : kSubmodeAudio));
  return finish_sector(sh);
}

std::uint8_t* MuxSectorSource::Run::start_packet(const StreamRun& s) {
  std::uint8_t* u = record_.get() + 24;
  put_pack_header(u, scr_, rates_.muxRate);
  u[12] = 0x00;
  u[13] = 0x00;
  u[14] = 0x01;
  u[15] = s.m->streamId;
  return u;
}

int MuxSectorSource::Run::make_video_sector(StreamRun& s) {
  if (s.ended) return make_padding_sector();
  std::uint8_t* u = start_packet(s);
  const bool first = s.firstVideo;
  s.firstVideo = false;
  const std::size_t header = first ? 12 : 10;
  const std::size_t capacity = first ? kFirstVideoData : kVideoData;
  std::uint8_t* data = u + 18 + header;
  const std::int64_t start = s.position;

  StampRecord stamp;
  bool stamped = false;
  if (first) {
    // The first picture's times; the records of the pictures in this packet are passed over.
    if (s.stamps && s.stamps->next(stamp) && stamp.offset >= 0 && stamp.offset < s.length) {
      stamped = true;
    }
    StampRecord skipped;
    take_stamp(s, static_cast<std::int64_t>(kFirstVideoData), skipped);
  } else {
    stamped = take_stamp(s, start + static_cast<std::int64_t>(capacity), stamp);
  }

  const long got = read_stream(s, data, capacity);
  if (got < 0) return -1;
  zero_final_bytes(s, data, start, static_cast<std::size_t>(got));
  std::size_t used = static_cast<std::size_t>(got);
  XaSubheader sh = s.m->subheader;
  sh.submode = static_cast<std::uint8_t>(sh.submode | kSubmodeVideo);
  std::size_t packetLength = 2306;
  if (used < capacity) {
    used = append_tail(s, data, used, capacity, 0x00, false);
    if (used > capacity - kVideoEndRoom) {
      // No room for a padding packet and the end code: zeros, and the stream goes on.
      std::memset(data + used, 0, capacity - used);
    } else {
      packetLength = used + header;
      put_padding_packet(data + used, capacity - used - 4);
      if (closes_stream()) {
        put_end_code(u + kMuxUserData - 4);
        sh.submode = static_cast<std::uint8_t>(sh.submode | kSubmodeEor);
      } else {
        std::memset(u + kMuxUserData - 4, 0, 4);
      }
      end_stream(s);
    }
  }
  put_be16(u + 16, static_cast<std::uint16_t>(packetLength));

  const std::uint64_t pts = static_cast<std::uint64_t>(stamp.second + s.timeOffset);
  const std::uint64_t dts = static_cast<std::uint64_t>(stamp.first + s.timeOffset);
  std::uint8_t* h = u + 18;
  if (first) {
    put_std_field(h, true, s.bound);
    put_clock(h + 2, kPrefixPtsDts, stamped ? pts : static_cast<std::uint64_t>(s.timeOffset));
    put_clock(h + 7, kPrefixDts, stamped ? dts : static_cast<std::uint64_t>(s.timeOffset));
  } else if (stamped && stamp.first != stamp.second) {
    put_clock(h, kPrefixPtsDts, pts);
    put_clock(h + 5, kPrefixDts, dts);
  } else if (stamped) {
    std::memset(h, 0xFF, 3);
    put_std_field(h + 3, true, s.bound);
    put_clock(h + 5, kPrefixPts, pts);
  } else {
    std::memset(h, 0xFF, 7);
    put_std_field(h + 7, true, s.bound);
    h[9] = 0x0F;
  }
  return finish_sector(sh);
}

int MuxSectorSource::Run::make_audio_sector(StreamRun& s) {
  if (s.ended) return make_padding_sector();
  std::uint8_t* u = start_packet(s);
  const std::int64_t start = s.position;
  StampRecord stamp;
  const bool stamped = take_stamp(s, start + static_cast<std::int64_t>(kAudioData), stamp);
  std::uint8_t* data = u + 25;
  const long got = read_stream(s, data, kAudioData);
  if (got < 0) return -1;
  const auto g = static_cast<std::size_t>(got);
  std::memset(u + 2304, 0, kMuxUserData - 2304);
  std::uint8_t* h = u + 18;
  if (stamped && g > 0) {
    put_std_field(h, false, s.bound);
    put_clock(h + 2, kPrefixPts, static_cast<std::uint64_t>(stamp.second + s.timeOffset));
  } else {
    std::memset(h, 0xFF, 4);
    put_std_field(h + 4, false, s.bound);
    h[6] = 0x0F;
  }
  XaSubheader sh = s.m->subheader;
  sh.submode = static_cast<std::uint8_t>(sh.submode | kSubmodeAudio);
  std::size_t packetLength = 2286;
  bool ends = false;
  if (g == kAudioData) {
    // a full packet
  } else if (g >= 2276) {
    // Stuffing in front, so that the packet still ends at 2303; the end follows next turn.
    const std::size_t shift = kAudioData - g;
    std::memmove(u + 18 + shift, u + 18, 7 + g);
    std::memset(u + 18, 0xFF, shift);
  } else if (g >= 2268) {
    packetLength = 2282;
    const std::size_t shift = 2275 - g;
    std::memmove(u + 18 + shift, u + 18, 7 + g);
    std::memset(u + 18, 0xFF, shift);
    ends = true;
  } else {
    packetLength = g + 7;
    put_padding_packet(u + 25 + g, 2300 - 25 - g);
    ends = true;
  }
  put_be16(u + 16, static_cast<std::uint16_t>(packetLength));
  if (ends) {
    if (closes_stream()) {
      put_end_code(u + 2300);
      sh.submode = static_cast<std::uint8_t>(sh.submode | kSubmodeEor);
    } else {
      std::memset(u + 2300, 0, 4);
    }
    end_stream(s);
  }
  return finish_sector(sh);
}

int MuxSectorSource::Run::make_data_sector(StreamRun& s) {
  if (s.ended) return make_padding_sector();
  std::uint8_t* u = record_.get() + 24;
  const bool form2 = (s.m->subheader.submode & kSubmodeForm2) != 0;
  const std::size_t capacity = form2 ? kMuxUserData : std::size_t{kUserDataBytes};
  const std::int64_t start = s.position;
  const long got = read_stream(s, u, capacity);
  if (got < 0) return -1;
  zero_final_bytes(s, u, start, static_cast<std::size_t>(got));
  std::size_t used = static_cast<std::size_t>(got);
  if (used < capacity) used = append_tail(s, u, used, capacity, 0x01, true);
  std::memset(u + used, 0, kMuxUserData - used);
  kind_ = kDataSector;
  XaSubheader sh = s.m->subheader;
  if (s.position >= s.length && s.zeroTailLeft == 0 && s.flushLeft == 0) {
    end_stream(s);
    sh.submode = static_cast<std::uint8_t>(sh.submode | kSubmodeEor);
  }
  return finish_sector(sh);
}

int MuxSectorSource::Run::prepare() {
  const std::size_t n = job_.streams.size();
  if (n > kMuxMaxStreams) {
    print_text(con_, "[Mux ERROR] Too many files to Mux.\n");
    return -1;
  }
  if (n == 0) {
    print_text(con_, "[Mux ERROR] No stream to Mux.\n");
    return -1;
  }
  bool usedAudio[32] = {};
  bool usedVideo[16] = {};
  for (const MuxStream& m : job_.streams) {
    if (!(m.bitRate > 0)) {
      print_text(con_, "[Mux ERROR] Bit rate must be above 0 (%s)\n", m.name.c_str());
      return -1;
    }
    if (m.type == kMuxAudio || m.type == kMuxVideo) {
      const bool audio = m.type == kMuxAudio;
      const unsigned limit = audio ? 32u : 16u;
      bool* used = audio ? usedAudio : usedVideo;
      if (m.number >= limit || used[m.number]) {
        print_text(con_, "[Mux ERROR] Stream number %d can't be used (%s)\n", m.number,
                   m.name.c_str());
        return -1;
      }
      used[m.number] = true;
      if (!m.checked) {
        print_text(con_, "[Mux ERROR] Stream check failed (%s)\n", m.name.c_str());
        return -1;
      }
    }
  }
  double sum = 0;
  runs_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    runs_[i].m = &job_.streams[i];
    runs_[i].eff = effective_rate(job_.streams[i]);
    sum += runs_[i].eff;
  }
  // The BUFFER schedule checks what the streams really need instead of their bit rates,
  // once their time offsets are known (below).
  if (job_.schedule != kScheduleBuffer && sum > cdShare_) {
    print_text(con_, "[Mux ERROR] Total-rate Exceed cdrate.\n");
    return -1;
  }
  padRate_ = cdShare_ - sum;
  // The sectors before the first stream sector, in the disc time that they take.
  const std::int64_t baseOffset =
      static_cast<std::int64_t>(n + (padRate_ != 0 ? 1 : 0)) * rates_.scrStep * share_span() /
      share_unit();
  std::int64_t maxVbvDelay = 0;
  bool derivedDelay = false;
  for (std::size_t i = 0; i < n; ++i) {
    StreamRun& s = runs_[i];
    MuxStream& m = *s.m;
    print_text(con_, "   #%2d %26s TYPE:%s RATE:%12.3lf\n", static_cast<int>(i), m.name.c_str(),
               type_letter(m.type), m.bitRate);
    s.file = env_.store->open(m.name);
    if (s.file && m.addEndCode) s.file = std::make_unique<EndCodeReader>(std::move(s.file));
    if (s.file) s.length = s.file->size();
    if (!s.file || s.length < 0) {
      print_text(con_, "[Mux ERROR] File Can't Open (%s)\n", m.name.c_str());
      return -1;
    }
    s.timeOffset = baseOffset;
    if (m.type == kMuxVideo || m.type == kMuxData) {
      s.zeroTailLeft = m.zeroTail ? kZeroTailBytes : 0;
      s.flushLeft = m.flush ? kFlushBytes : 0;
    }
    if (m.type == kMuxVideo) {
      std::int64_t delay = m.firstVbvDelay;
      if (delay == 0xFFFF) {
        derivedDelay = true;
        // Not given (variable rate): the time the decoder's buffer takes to fill.
        const double rate = m.videoBitRate > 0 ? static_cast<double>(m.videoBitRate) : m.bitRate;
        const double ticks = static_cast<double>(m.vbvBufferSize) * 16384.0 * 90000.0 / rate;
        delay = ticks > 65534.0 ? 65534 : static_cast<std::int64_t>(ticks);
        print_text(con_, "   vbv_delay not given: %ld derived from the buffer size\n",
                   static_cast<long>(delay));
      }
      if (delay > maxVbvDelay) maxVbvDelay = delay;
      std::int64_t bound =
          (static_cast<std::int64_t>(m.vbvBufferSize) * 2048 +
           static_cast<std::int64_t>(n - 1) * 2324) / 1024;
      s.csps = bound <= 46;
      if (bound < 46) bound = 46;
      s.bound = static_cast<std::uint32_t>(bound > 0x1FFF ? 0x1FFF : bound);
    } else if (m.type == kMuxAudio) {
      s.timeOffset += kAudioDelay;
      std::int64_t bound = static_cast<std::int64_t>(n - 1) * 2324 / 128;
      s.csps = bound <= 32;
      if (bound < 32) bound = 32;
      s.bound = static_cast<std::uint32_t>(bound > 0x1FFF ? 0x1FFF : bound);
    }
    if (m.type == kMuxVideo || m.type == kMuxAudio) {
      s.stampFile = m.stampName.empty() ? nullptr : env_.store->open(m.stampName);
      if (!s.stampFile) {
        print_text(con_, "[Mux ERROR] File Can't Open (%s)\n", m.stampName.c_str());
        return -1;
      }
      s.stamps = std::make_unique<StampReader>(*s.stampFile);
    }
  }
  print_text(con_, "\n");
  const std::int64_t delaySectors =
      maxVbvDelay * static_cast<std::int64_t>(job_.sectorRate) * share_unit() /
      (90000 * share_span());
  padNow_ = padRate_;
  // BUFFER: a delay derived from the buffer size is the longest the decoder could wait; the
  // delay the pictures really need at the rate left to video is enough.
  std::int64_t startDelay = maxVbvDelay;
  if (job_.schedule == kScheduleBuffer && derivedDelay) {
    startDelay = std::min(maxVbvDelay, video_start_delay());
  }
  for (std::size_t i = 0; i < n; ++i) {
    StreamRun& s = runs_[i];
    print_text(con_, "   #%2d:%s", static_cast<int>(i), type_letter(s.m->type));
    s.timeOffset += startDelay;
    s.sectors = 0;
    if (s.m->type == kMuxAudio) {
      // Audio starts that many rounds late: as an accumulator starting at -rounds x rate,
      // counted in whole rounds so that no rounding of the sum shifts the start.
      s.delayRounds = delaySectors;
      padNow_ += s.eff;
    }
  }
  print_text(con_, "\n");
  if (job_.schedule == kScheduleBuffer) {
    align_audio();
    if (needed_sum() > cdShare_) {
      print_text(con_, "[Mux ERROR] Total-rate Exceed cdrate.\n");
      return -1;
    }
  }
  return 0;
}

std::int64_t MuxSectorSource::Run::video_start_delay() {
  double others = 0;
  for (const StreamRun& s : runs_) {
    if (s.m->type != kMuxVideo) others += s.eff;
  }
  const double videoBytes = (cdShare_ - others) / 8.0 * static_cast<double>(kVideoData) /
                            static_cast<double>(kMuxUserData);
  std::int64_t delay = 0;
  for (const StreamRun& s : runs_) {
    if (s.m->type != kMuxVideo) continue;
    std::unique_ptr<ByteReader> stamps = env_.store->open(s.m->stampName);
    if (!stamps) return std::numeric_limits<std::int64_t>::max();
    delay = std::max(delay, needed_start_delay(*stamps, s.length, videoBytes));
  }
  // A few sectors more for the audio sectors in between (in the disc time that they take).
  return delay + 3 * static_cast<std::int64_t>(rates_.scrStep) * share_span() / share_unit();
}

double MuxSectorSource::Run::needed_sum() {
  double sum = 0;
  for (const StreamRun& s : runs_) {
    MuxStream need = *s.m;
    if (need.type == kMuxAudio || need.type == kMuxVideo) {
      std::unique_ptr<ByteReader> stamps = env_.store->open(need.stampName);
      std::unique_ptr<ByteReader> stream = env_.store->open(need.name);
      const double rate =
          stamps && stream
              ? needed_rate(*stamps, stream->size(), s.timeOffset, need.type == kMuxVideo)
              : 0.0;
      if (rate > 0) need.bitRate = rate;
    }
    sum += effective_rate(need);
  }
  return sum;
}

void MuxSectorSource::Run::align_audio() {
  const StreamRun* video = nullptr;
  for (const StreamRun& s : runs_) {
    if (s.m->type == kMuxVideo) {
      video = &s;
      break;
    }
  }
  StampRecord first;
  if (video == nullptr || !first_stamp(*video->m, first)) return;
  const std::int64_t videoPts = first.second + video->timeOffset;
  for (StreamRun& s : runs_) {
    StampRecord audio;
    if (s.m->type == kMuxAudio && first_stamp(*s.m, audio)) s.timeOffset = videoPts - audio.second;
  }
}

bool MuxSectorSource::Run::first_stamp(const MuxStream& m, StampRecord& record) {
  std::unique_ptr<ByteReader> file = env_.store->open(m.stampName);
  if (!file) return false;
  StampReader reader(*file);
  return reader.next(record);
}

int MuxSectorSource::Run::prepare_model() {
  model_ = std::make_unique<DecoderBufferModel>();
  for (StreamRun& s : runs_) {
    const bool video = s.m->type == kMuxVideo;
    if (!video && s.m->type != kMuxAudio) continue;
    std::unique_ptr<ByteReader> file = env_.store->open(s.m->stampName);
    if (!file) {
      // The check alone does without the stream; the BUFFER schedule cannot.
      if (job_.schedule != kScheduleBuffer) continue;
      print_text(con_, "[Mux ERROR] File Can't Open (%s)\n", s.m->stampName.c_str());
      return -1;
    }
    s.feed = std::make_unique<StampFeed>(std::move(file), s.timeOffset, video);
    s.model = model_->add_stream(s.m->streamId, s.feed.get(),
                                 static_cast<std::int64_t>(s.bound) * (video ? 1024 : 128));
  }
  return 0;
}

int MuxSectorSource::Run::open() {
  if (!(job_.sectorRate > 0) || job_.sectorRate > 90000) {
    print_text(con_, "[Mux ERROR] SectorRate must be above 0.\n");
    return fail();
  }
  if (writing_ && !params_.outName.empty()) {
    if (env_.store->create(params_.outName, false, mpegOut_) != kCreated) {
      print_text(con_, "open error:mpeg output file = %s\n", params_.outName.c_str());
      return fail();
    }
    mpegOutCreated_ = true;
  }
  record_.reset(new (std::nothrow) std::uint8_t[kSectorBytes]);
  if (!record_) {
    print_text(con_, "[Mux ERROR] Not enough Memory.\n");
    return fail();
  }
  std::memset(record_.get(), 0, kSectorBytes);
  rates_ = mux_rates(static_cast<std::uint32_t>(job_.sectorRate));
  cdShare_ = job_.shareGap == 0 ? rates_.cdRate
                                : rates_.cdRate * static_cast<double>(share_unit()) /
                                      static_cast<double>(share_span());
  if (prepare() != 0) return fail();
  // The buffer check of every planning run; the BUFFER schedule's model in every run.
  if ((!writing_ || job_.schedule == kScheduleBuffer) && prepare_model() != 0) return fail();
  if (job_.videoCd) {
    frontMarginLeft_ = kVideoCdFrontMargin;
    rearMarginLeft_ = kVideoCdRearMargin;
  }
  return 0;
}

MuxSectorSource::Run::Turn MuxSectorSource::Run::next_turn() {
  Turn t;
  const std::size_t n = runs_.size();
  // A Video CD's front margin comes first.
  if (frontMarginLeft_ > 0) {
    --frontMarginLeft_;
    t.kind = Turn::kMargin;
    return t;
  }
  // First the system header sector of every audio and video stream, in stream order.
  while (headerNext_ < n) {
    const std::size_t i = headerNext_++;
    const MuxStreamType type = runs_[i].m->type;
    if (type == kMuxAudio || type == kMuxVideo) {
      t.kind = Turn::kSystemHeader;
      t.stream = i;
      return t;
    }
  }
  if (done_) {
    // A Video CD's rear margin ends the file.
    if (rearMarginLeft_ > 0) {
      --rearMarginLeft_;
      t.kind = Turn::kMargin;
    }
    return t;
  }
  if (job_.schedule == kScheduleBuffer) return buffer_turn();
  // Then rounds over the streams by their rate accumulators, each round closed by the
  // padding accumulator.
  for (;;) {
    while (roundNext_ < n) {
      const std::size_t i = roundNext_++;
      StreamRun& s = runs_[i];
      if (s.delayRounds > 0) {
        --s.delayRounds;
        continue;
      }
      s.acc += s.eff;
      if (s.acc > 0) {
        ++s.sectors;
        if (s.m->type == kMuxAudio) padNow_ = padRate_;
        s.acc -= cdShare_;
        t.kind = Turn::kStream;
        t.stream = i;
        return t;
      }
    }
    roundNext_ = 0;
    padAcc_ += padNow_;
    if (padAcc_ > 0) {
      padAcc_ -= cdShare_;
      t.kind = Turn::kPadding;
      return t;
    }
  }
}

MuxSectorSource::Run::Turn MuxSectorSource::Run::buffer_turn() {
  Turn t;
  const std::size_t n = runs_.size();
  // Data streams keep their share of the sectors by their bit rates.
  bool picked = false;
  for (std::size_t i = 0; i < n; ++i) {
    StreamRun& s = runs_[i];
    if (s.ended || s.m->type == kMuxAudio || s.m->type == kMuxVideo) continue;
    s.acc += s.eff;
    if (!picked && s.acc > 0) {
      picked = true;
      t.stream = i;
      s.acc -= cdShare_;
    }
  }
  if (!picked) {
    ScheduleCandidate candidates[kMuxMaxStreams];
    std::size_t candidateRun[kMuxMaxStreams] = {};
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const StreamRun& s = runs_[i];
      if (s.ended || s.model < 0) continue;
      candidates[k] = {s.model,
                       static_cast<std::int64_t>(s.m->type == kMuxVideo ? kVideoData : kAudioData)};
      candidateRun[k++] = i;
    }
    // The pack's data arrive from its SCR on, at the mux rate.
    const double tick = 90000.0 / (static_cast<double>(rates_.muxRate) * 50.0);
    const double first = static_cast<double>(clock_at(lsn_)) + kPacketDataAfterScr * tick;
    const int c = choose_by_buffer(*model_, candidates, k, first,
                                   first + static_cast<double>(kVideoData - 1) * tick);
    if (c >= 0) {
      picked = true;
      t.stream = candidateRun[c];
    }
  }
  if (!picked) {
    t.kind = Turn::kPadding;
    return t;
  }
  ++runs_[t.stream].sectors;
  t.kind = Turn::kStream;
  return t;
}

int MuxSectorSource::Run::make_turn(const Turn& turn) {
  if (turn.kind == Turn::kMargin) return make_margin_sector(done_ && rearMarginLeft_ == 0);
  if (turn.kind == Turn::kPadding) return make_padding_sector();
  StreamRun& s = runs_[turn.stream];
  if (turn.kind == Turn::kSystemHeader) return make_system_header_sector(s);
  int r = 0;
  switch (s.m->type) {
    case kMuxAudio: r = make_audio_sector(s); break;
    case kMuxVideo: r = make_video_sector(s); break;
    case kMuxData: r = make_data_sector(s); break;
    default:
      print_text(con_, "Not supported.\n");
      return -1;
  }
  if (r == 0 && ended_ == runs_.size()) done_ = true;
  return r;
}

int MuxSectorSource::Run::next(std::int32_t lsn, MuxEof eof) {
  if (failed_) return -1;
  if (closed_) return 0;
  // The steps that follow the sector given out last: its output, the clock, the progress.
  if (made_ > 0) {
    if (outPending_ && write_output() != 0) return fail();
    print_progress();
  }
  // The clock follows the sector's place on the disc: scrStep ticks per sector from the
  // file's first pack (a Video CD's front margin takes no time of it).
  if (!clockSet_ && frontMarginLeft_ == 0) {
    clockLsn_ = lsn;
    clockSet_ = true;
  }
  lsn_ = lsn;
  const Turn turn = next_turn();
  if (turn.kind == Turn::kEnd) return close() == 0 ? 0 : -1;
  eof_ = eof;
  scr_ = clock_at(lsn);
  if (make_turn(turn) != 0) return fail();
  return 1;
}

int MuxSectorSource::Run::close() {
  closed_ = true;
  int numbers[kMuxMaxStreams] = {};
  const char* letters[kMuxMaxStreams] = {};
  if (model_) {
    model_->finish();
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      if (runs_[i].model < 0) continue;
      numbers[runs_[i].model] = static_cast<int>(i);
      letters[runs_[i].model] = type_letter(runs_[i].m->type);
    }
  }
  runs_.clear();
  if (!params_.keepStamps) remove_stamp_files(*env_.store, job_);
  print_text(con_, "\n");
  // A planning run names the streams whose decoder buffer the schedule overflows or lets
  // run dry; the build goes on.
  if (model_ && !writing_) print_buffer_problems(con_, *model_, numbers, letters);
  if (mpegOut_) {
    const int closed = mpegOut_->close();
    mpegOut_.reset();
    if (closed != 0) {
      print_text(con_, "[Mux ERROR] File Can't Write (%s)\n", params_.outName.c_str());
      return fail();
    }
  }
  return 0;
}

MuxSectorSource::MuxSectorSource(const MuxEnv& env, MuxJob& job, const MuxRunParams& params,
                                 bool writing)
    : run_(std::make_unique<Run>(env, job, params, writing)) {}

MuxSectorSource::~MuxSectorSource() { run_->abandon(); }

int MuxSectorSource::open() { return run_->open(); }
int MuxSectorSource::next(std::int32_t lsn, MuxEof eof) { return run_->next(lsn, eof); }
void MuxSectorSource::abandon() { run_->abandon(); }
std::uint32_t MuxSectorSource::made() const { return run_->made(); }
const std::uint8_t* MuxSectorSource::record() const { return run_->record(); }
const XaSubheader& MuxSectorSource::subheader() const { return run_->subheader(); }

MuxRates mux_rates(std::uint32_t sectorRate) {
  MuxRates r;
  if (sectorRate == 0) return r;
  // 75 sectors a second give 3528, 1200 and 1394400. The first two are integer divisions that drop
  // the remainder.
  r.muxRate = sectorRate * 2352 / 50;
  r.scrStep = 90000 / sectorRate;
  r.cdRate = static_cast<double>(sectorRate) * 2324.0 * 8.0;
  return r;
}

// Scales by user bytes per sector over stream bytes per sector: 224000 bit/s of audio need 228423
// bit/s of sectors.
double effective_rate(const MuxStream& stream) {
  switch (stream.type) {
    case kMuxAudio: return stream.bitRate * 2324.0 / 2279.0;
    case kMuxVideo: return stream.bitRate * 2324.0 / 2296.0;
    case kMuxData:
      if ((stream.subheader.submode & kSubmodeForm2) != 0) return stream.bitRate;
      return stream.bitRate * 2324.0 / 2048.0;
    default: return stream.bitRate;
  }
}

int run_multiplex(const MuxEnv& env, MuxJob& job, const MuxRunParams& params,
                  std::uint32_t& count) {
  MuxSectorSource source(env, job, params, params.sink != nullptr);
  count = 0;
  int r = source.open();
  for (std::int32_t lsn = params.firstLsn; r == 0; ++lsn) {
    const int got = source.next(lsn);
    if (got <= 0) {
      r = got;
      break;
    }
    if (params.sink != nullptr &&
        params.sink->put_sector(lsn, source.subheader(), source.record()) != 0) {
      print_text(*env.con, "[Mux ERROR] Sector can't be written (LSN %ld).\n",
                 static_cast<long>(lsn));
      source.abandon();
      r = -1;
      break;
    }
    ++count;
  }
  if (r == 0 && params.sink == nullptr) {
    job.planned = true;
    job.plannedCount = count;
  }
  return r;
}

}  // namespace kwb
