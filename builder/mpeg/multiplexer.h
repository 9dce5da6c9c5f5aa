// The MPEG-1 system stream multiplexer: lays the streams of a job out as one pack per
// CD-ROM XA Mode 2 sector. Audio and video sectors hold a pack header and one packet, data
// sectors raw stream bytes, and sectors that no stream needs a padding packet. Streams share
// the sectors in proportion to their bit rates; time stamps come from the stamp files of the
// checks; each audio and video stream ends with the end code 00 00 01 B9.
//
// A job is run twice: a planning run that counts the sectors (no sink), and a writing run
// that hands every finished sector to a sink. Both print the stream list and the progress
// line (the progress line not when the console is silent).
//
// The planning run plays its packs through the decoder-buffer model (decoder_buffer.h) and
// prints a line for each stream whose buffer overflows or runs dry. The job's schedule
// chooses the stream of each sector: RATE by the accumulator of the bit rates, BUFFER by
// that model (buffer_schedule.h), in both runs. A Video CD job adds its margin sectors,
// keeps one end code and end-of-record for the end pack and puts end-of-file on the last
// margin sector.
//
// Memory: one sector buffer and a block per open stream, whatever the streams' length, and
// with the buffer model a queue of the access units that its buffers hold.
#pragma once

#include <cstdint>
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
  // bytes). Empty: none. A failed run removes it.
  std::string outName;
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
