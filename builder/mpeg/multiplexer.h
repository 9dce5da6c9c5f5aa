// The MPEG-1 system stream multiplexer: lays the streams of a job out as one pack per
// CD-ROM XA Mode 2 sector. Audio and video sectors hold a pack header and one packet, data
// sectors raw stream bytes, and sectors that no stream needs a padding packet. Streams share
// the sectors in proportion to their bit rates; time stamps come from the stamp files of the
// checks; each audio and video stream ends with the end code 00 00 01 B9.
//
// A run is a source of sectors (MuxSectorSource): each call makes the next sector, so that a
// file of an extent or a channel takes as many of them at a time as its place on the disc
// allows. A job is run twice: a planning run that counts the sectors (the same source,
// counting only), and a writing run whose finished sectors go to the disc. Both print the
// stream list and the progress line (the progress line not when the console is silent).
//
// A file that gets only a share of the disc's sectors (a unit of every unit + gap sectors in
// an extent) is scheduled for that share: its streams must fit unit / (unit + gap) of the
// sector rate, and the SCR of every sector follows the sector's place on the disc.
//
// The planning run plays its packs through the decoder-buffer model (decoder_buffer.h) and
// prints a line for each stream whose buffer overflows or runs dry. The job's schedule
// chooses the stream of each sector: RATE by the accumulator of the bit rates, BUFFER by
// that model (buffer_schedule.h), in both runs. A Video CD job gives its margin sectors as
// sectors of the run (30 before the packs, 45 behind them, taking no time of the system
// clock: the clock starts at the first pack), keeps one end code and end-of-record for the
// end pack and puts end-of-file on the last margin sector.
//
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/console.h"
#include "mpeg/mux_job.h"
#include "mpeg/stream_io.h"
#include "sectors/edc_ecc.h"

namespace kwb {

// Receives the finished sectors of a writing run.
class MuxSectorSink {
 public:
  virtual ~MuxSectorSink() = default;
  // `record`: all 2352 bytes of the sector at `lsn` (sync, Mode 2 header, the subheader
  // twice, user data, the Form 2 EDC, or the Form 1 EDC and ECC). Returns 0, or -1 when it
  // cannot be taken; the run then fails.
  virtual int put_sector(std::int32_t lsn, const XaSubheader& subheader,
                         const std::uint8_t* record) = 0;
};

struct MuxEnv {
  Console* con;
  StreamStore* store;
  const SectorTables* tables;
};

struct MuxRunParams {
  std::int32_t firstLsn = 0;
  // Writing run: the sectors go here; none for the planning run.
  MuxSectorSink* sink = nullptr;
  // Planning run: keep the stamp files for the writing run that follows. Every other run,
  // and every failed one, removes them.
  bool keepStamps = false;
  // Writing run: the planned count; making more sectors fails the run. 0: no limit.
  std::uint32_t sectorLimit = 0;
  // Writing run: the `mpegOut` file, which receives bytes 16..2347 of every sector (2332
  // bytes), or with the job's packsOnly the 2324-byte packs alone (bytes 24..2347 of every
  // sector that holds a pack). Empty: none. A failed run removes it.
  std::string outName;
  // Writing run without `outName`: the sectors are given without their EDC (and the P and Q
  // parity of Form 1 sectors), which the caller adds (finish_form2, or finish_form1 with
  // parity, by the subheader's Form 2 bit), so that it may do so on other threads.
  bool uncoded = false;
};

// How a pulled sector's end-of-file bit is set: by the multiplexer (on its last sector), or
// by the caller (on or off) when the file holds more than the multiplex.
enum class MuxEof : std::uint8_t { kOwn, kSet, kClear };

// One run of the multiplexer as a source of finished sectors. The first sector given is the
// file's first; the SCR of every sector is 16 + (its LSN - the first pack's LSN) x 90000 /
// R, so that the clock follows the disc also where the file's sectors are not contiguous
// (the first pack is the first sector but for a Video CD's front margin).
//
// Memory: one sector buffer and a block per open stream, whatever the streams' length, and
// with the buffer model a queue of the access units that its buffers hold.
class MuxSectorSource {
 public:
  // `writing`: the sectors are finished (sync, header, subheader, EDC, ECC) and the
  // `params.outName` file receives them; otherwise they are only counted. `env` and `params`
  // are copied; `job` and what `env` points to must outlive the source.
  MuxSectorSource(const MuxEnv& env, MuxJob& job, const MuxRunParams& params, bool writing);
  // A run that has not given all its sectors is abandoned (as abandon()).
  ~MuxSectorSource();
  MuxSectorSource(const MuxSectorSource&) = delete;
  MuxSectorSource& operator=(const MuxSectorSource&) = delete;

  // Checks the job, opens the streams and prints the stream list: 0, or -1 (reported; the
  // run is over).
  int open();
  // Makes the next sector, addressed to `lsn`: 1 when it is in record() and subheader(); 0
  // when the run has given all its sectors (its files are closed then, the stamp files
  // removed unless params.keepStamps, `mpegOut` complete); -1 on a failure (reported; the
  // run's outputs are removed). Errors are those of run_multiplex.
  int next(std::int32_t lsn, MuxEof eof = MuxEof::kOwn);
  // All 2352 bytes of the sector last made (sync, header and EDC only while writing; no EDC
  // with params.uncoded).
  const std::uint8_t* record() const;
  const XaSubheader& subheader() const;
  // Sectors made so far.
  std::uint32_t made() const;
  // Ends a run that is not taken further (its sector cannot be written): closes its files,
  // removes its stamp files and `mpegOut`.
  void abandon();

 private:
  class Run;
  std::unique_ptr<Run> run_;
};

// Derived rates of a sector rate R (sectors per second).
struct MuxRates {
  std::uint32_t muxRate = 0;  // R x 2352 / 50: mux_rate, units of 50 bytes/s
  std::uint32_t scrStep = 0;  // 90000 / R: system clock ticks per sector
  double cdRate = 0;          // R x 2324 x 8: bit/s of Form 2 user data
};
MuxRates mux_rates(std::uint32_t sectorRate);

// Bit rate of a stream as share of the sectors: audio x 2324/2279, video x 2324/2296, Form 1
// data x 2324/2048; Form 2 data and the unsupported type as given.
double effective_rate(const MuxStream& stream);

// Runs the job from `params.firstLsn`. Returns 0, or -1 after printing the error; `count` is
// set to the sectors made (in a writing run: handed to the sink) either way. Errors: a sector rate of 0 or below, more than
// kMuxMaxStreams streams, a bit rate of 0 or below, a stream number that gives another
// stream id or that two streams of one type share, a failed check, rates above the sectors'
// capacity, files that cannot be opened or read, sectors beyond the 80-minute limit of
// sector headers or beyond `sectorLimit`, a sink or `mpegOut` that fails.
int run_multiplex(const MuxEnv& env, MuxJob& job, const MuxRunParams& params,
                  std::uint32_t& count);

}  // namespace kwb
