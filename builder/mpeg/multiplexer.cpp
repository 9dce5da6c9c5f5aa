#include "mpeg/multiplexer.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/bytes.h"
#include "base/geometry.h"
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
};

class Multiplex {
 public:
  Multiplex(const MuxEnv& env, MuxJob& job, const MuxRunParams& params)
      : env_(env), con_(*env.con), job_(job), params_(params) {}

  int run();
  // Sectors made (and, in a writing run, handed to the sink) so far.
  std::uint32_t made() const { return made_; }

 private:
  int fail();
  int prepare();
  int make_system_header_sector(StreamRun& s);
  int make_video_sector(StreamRun& s);
  int make_audio_sector(StreamRun& s);
  int make_data_sector(StreamRun& s);
  int make_padding_sector();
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

  const MuxEnv& env_;
  Console& con_;
  MuxJob& job_;
  const MuxRunParams& params_;
  std::vector<StreamRun> runs_;
  std::unique_ptr<std::uint8_t[]> record_;
  std::unique_ptr<ByteWriter> mpegOut_;
  bool mpegOutCreated_ = false;
  MuxRates rates_;
  double padRate_ = 0;
  double padNow_ = 0;
  double padAcc_ = 0;
  std::uint64_t scr_ = 16;
  std::int32_t lsn_ = 0;
  std::uint32_t made_ = 0;
  std::size_t ended_ = 0;
  bool failed_ = false;
};

int Multiplex::fail() {
  failed_ = true;
  runs_.clear();  // closes the stream and stamp files
  if (mpegOut_) {
    mpegOut_->close();
    mpegOut_.reset();
  }
  if (mpegOutCreated_) env_.store->remove(params_.outName);
  remove_stamp_files(*env_.store, job_);
  return -1;
}

long Multiplex::read_stream(StreamRun& s, std::uint8_t* dest, std::size_t n) {
  if (params_.sink == nullptr) {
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

bool Multiplex::take_stamp(StreamRun& s, std::int64_t limit, StampRecord& out) {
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

void Multiplex::zero_final_bytes(StreamRun& s, std::uint8_t* data, std::int64_t start,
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

std::size_t Multiplex::append_tail(StreamRun& s, std::uint8_t* payload, std::size_t used,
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

int Multiplex::finish_sector(XaSubheader sh) {
  std::uint8_t* rec = record_.get();
  if (ended_ == runs_.size()) sh.submode = static_cast<std::uint8_t>(sh.submode | kSubmodeEof);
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
  if (params_.sink != nullptr) {
    put_sync(rec);
    put_xa_subheader(rec, sh);
    if ((sh.submode & kSubmodeForm2) != 0) {
      finish_form2(*env_.tables, rec);
    } else {
      finish_form1(*env_.tables, rec, false);
    }
    if (params_.sink->put_sector(lsn_, sh, rec) != 0) {
      print_text(con_, "[Mux ERROR] Sector can't be written (LSN %ld).\n",
                 static_cast<long>(lsn_));
      return -1;
    }
  }
  // Counted as soon as the sink has it: a failure of mpegOut below leaves it written.
  ++lsn_;
  ++made_;
  if (mpegOut_ && mpegOut_->write(rec + 16, 2332) != 0) {
    print_text(con_, "[Mux ERROR] File Can't Write (%s)\n", params_.outName.c_str());
    return -1;
  }
  scr_ = (scr_ + rates_.scrStep) & kClockMask;
  print_progress();
  return 0;
}

void Multiplex::print_progress() {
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

int Multiplex::make_padding_sector() {
  put_padding_sector(record_.get() + 24, scr_, rates_.muxRate);
  return finish_sector(XaSubheader{0, 0, kSubmodeRealtime | kSubmodeForm2, 0});
}

int Multiplex::make_system_header_sector(StreamRun& s) {
  const bool video = s.m->type == kMuxVideo;
  put_system_header_sector(record_.get() + 24, video, scr_, rates_.muxRate, s.m->streamId,
                           s.bound, s.csps);
  XaSubheader sh = s.m->subheader;
  sh.submode = static_cast<std::uint8_t>(sh.submode | (video ? kSubmodeVideo : kSubmodeAudio));
  return finish_sector(sh);
}

std::uint8_t* Multiplex::start_packet(const StreamRun& s) {
  std::uint8_t* u = record_.get() + 24;
  put_pack_header(u, scr_, rates_.muxRate);
  u[12] = 0x00;
  u[13] = 0x00;
  u[14] = 0x01;
  u[15] = s.m->streamId;
  return u;
}

int Multiplex::make_video_sector(StreamRun& s) {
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
      put_end_code(u + kMuxUserData - 4);
      end_stream(s);
      sh.submode = static_cast<std::uint8_t>(sh.submode | kSubmodeEor);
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

int Multiplex::make_audio_sector(StreamRun& s) {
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
    put_end_code(u + 2300);
    end_stream(s);
    sh.submode = static_cast<std::uint8_t>(sh.submode | kSubmodeEor);
  }
  return finish_sector(sh);
}

int Multiplex::make_data_sector(StreamRun& s) {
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
  XaSubheader sh = s.m->subheader;
  if (s.position >= s.length && s.zeroTailLeft == 0 && s.flushLeft == 0) {
    end_stream(s);
    sh.submode = static_cast<std::uint8_t>(sh.submode | kSubmodeEor);
  }
  return finish_sector(sh);
}

int Multiplex::prepare() {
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
  if (sum > rates_.cdRate) {
    print_text(con_, "[Mux ERROR] Total-rate Exceed cdrate.\n");
    return -1;
  }
  padRate_ = rates_.cdRate - sum;
  const std::int64_t baseOffset =
      static_cast<std::int64_t>(n + (padRate_ != 0 ? 1 : 0)) * rates_.scrStep;
  std::int64_t maxVbvDelay = 0;
  for (std::size_t i = 0; i < n; ++i) {
    StreamRun& s = runs_[i];
    MuxStream& m = *s.m;
    print_text(con_, "   #%2d %26s TYPE:%s RATE:%12.3lf\n", static_cast<int>(i), m.name.c_str(),
               type_letter(m.type), m.bitRate);
    s.file = env_.store->open(m.name);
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
      maxVbvDelay * static_cast<std::int64_t>(job_.sectorRate) / 90000;
  padNow_ = padRate_;
  for (std::size_t i = 0; i < n; ++i) {
    StreamRun& s = runs_[i];
    print_text(con_, "   #%2d:%s", static_cast<int>(i), type_letter(s.m->type));
    s.timeOffset += maxVbvDelay;
    s.sectors = 0;
    if (s.m->type == kMuxAudio) {
      // Audio starts that many rounds late: as an accumulator starting at -rounds x rate,
      // counted in whole rounds so that no rounding of the sum shifts the start.
      s.delayRounds = delaySectors;
      padNow_ += s.eff;
    }
  }
  print_text(con_, "\n");
  return 0;
}

int Multiplex::run() {
  if (!(job_.sectorRate > 0) || job_.sectorRate > 90000) {
    print_text(con_, "[Mux ERROR] SectorRate must be above 0.\n");
    return fail();
  }
  if (params_.sink != nullptr && !params_.outName.empty()) {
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
  lsn_ = params_.firstLsn;
  if (prepare() != 0) return fail();

  for (StreamRun& s : runs_) {
    if (s.m->type == kMuxAudio || s.m->type == kMuxVideo) {
      if (make_system_header_sector(s) != 0) return fail();
    }
  }
  const std::size_t n = runs_.size();
  bool done = false;
  while (!done) {
    for (std::size_t i = 0; i < n && !done; ++i) {
      StreamRun& s = runs_[i];
      if (s.delayRounds > 0) {
        --s.delayRounds;
        continue;
      }
      s.acc += s.eff;
      if (s.acc > 0) {
        ++s.sectors;
        int r = 0;
        switch (s.m->type) {
          case kMuxAudio:
            padNow_ = padRate_;
            r = make_audio_sector(s);
            break;
          case kMuxVideo:
            r = make_video_sector(s);
            break;
          case kMuxData:
            r = make_data_sector(s);
            break;
          default:
            print_text(con_, "Not supported.\n");
            return fail();
        }
        if (r != 0) return fail();
        s.acc -= rates_.cdRate;
        if (ended_ == n) done = true;
      }
    }
    if (done) break;
    padAcc_ += padNow_;
    if (padAcc_ > 0) {
      if (make_padding_sector() != 0) return fail();
      padAcc_ -= rates_.cdRate;
    }
  }

  runs_.clear();
  if (!params_.keepStamps) remove_stamp_files(*env_.store, job_);
  print_text(con_, "\n");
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

}  // namespace

MuxRates mux_rates(std::uint32_t sectorRate) {
  MuxRates r;
  if (sectorRate == 0) return r;
  r.muxRate = sectorRate * 2352 / 50;
  r.scrStep = 90000 / sectorRate;
  r.cdRate = static_cast<double>(sectorRate) * 2324.0 * 8.0;
  return r;
}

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
  Multiplex mux(env, job, params);
  const int r = mux.run();
  count = mux.made();
  if (r == 0 && params.sink == nullptr) {
    job.planned = true;
    job.plannedCount = count;
  }
  return r;
}

}  // namespace kwb
