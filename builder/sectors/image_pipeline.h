// The disc image written behind the sector writers: while the image is the only output that
// takes a record, the writers assemble each record straight into a block of records; a small
// pool of encoder threads gives the records of full blocks their EDC and ECC, and a writer
// thread writes the blocks to the image in order. The main thread goes on reading sources
// meanwhile, so encoding and writing overlap the reads. The bytes are those the writers would
// have written one record at a time.
//
// A record sink of the image (sectors/record_sink.h) with lanes can be served too: each lane
// gets every block, in image order, on a thread of its own, beside the image's writer; a
// block is reused once the image and every lane have it.
//
// Units: block and in-flight limits in records and bytes; at most kPipelineBlocks blocks of
// kPipelineBlockRecords records (up to 2450 bytes each) are in flight, about 40 MB.
// Results: drain() returns 0, or -1 once a write to the image or of a served sink failed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sectors/edc_ecc.h"
#include "sectors/record_sink.h"

namespace kwb {

constexpr std::size_t kPipelineBlockRecords = 1024;
constexpr std::size_t kPipelineBlocks = 16;

// What the encoders do to a record: nothing (Mode 0, CD-DA), or the encoding of its kind.
enum class RecordCoding : std::uint8_t {
  kNone,
  kMode1,       // finish_mode1 with P and Q
  kMode1NoEcc,  // finish_mode1 without
  kForm1,       // finish_form1 with P and Q
  kForm1NoEcc,  // finish_form1 without
  kForm2,       // finish_form2
};

// Encodes the record at `record` by `coding`.
void encode_record(const SectorTables& tables, std::uint8_t* record, RecordCoding coding);

// Encoder threads worth starting on this machine: 0 on one core (no pipeline at all), else
// up to three, one core being the reader's.
int pipeline_encoders();

class ImagePipeline {
 public:
  // Writes behind the open image stream `image` (stays owned by the caller), which this
  // object flushes first and, until drain(), is the only one to write to. `encoders` >= 1.
  // Throws std::system_error when its threads cannot be started (none is left running).
  ImagePipeline(const SectorTables& tables, std::FILE* image, int encoders);
  // Drains and stops the threads.
  ~ImagePipeline();
  ImagePipeline(const ImagePipeline&) = delete;
  ImagePipeline& operator=(const ImagePipeline&) = delete;

  // A place for the next record of `length` bytes (at most kCddaRecordBytes), valid until
  // commit() or the next call; waits while every block is in flight.
  std::uint8_t* slot(std::size_t length);
  // The record assembled at the last slot() is complete but for `coding`.
  void commit(RecordCoding coding);
  // Hands on the block being filled and waits until every committed record is in the image
  // stream's file; the stream is positioned at its end, ready for direct use. Returns 0 or -1.
  int drain();
  // True once a write has failed; records committed after it are dropped.
  bool failed();
  // The cause (errno) of the failed write of the image, once failed() (ENOSPC for a write of
  // 0 bytes); 0 when the write that failed was the served sink's.
  int write_error() const { return writeErrno_; }
  // True when the write that failed was the served sink's (it keeps the cause).
  bool sink_failed() const { return sinkFailed_; }
  // True while records are committed but not yet drained.
  bool pending() const { return pendingRecords_; }
  // From now on hands every block also to each lane of `sink` (which must have lanes and
  // outlive this object or the next serve()); call while nothing is pending. Null: no sink.
  // Returns 0, or -1 when the lanes' threads cannot be started: no sink is served then.
  int serve(RecordSink* sink);
  // The sink served, or null.
  const RecordSink* served() const { return sink_; }

 private:
  struct Block {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t used = 0;
    std::vector<RecordRef> records;
    std::vector<RecordCoding> codings;  // of each record
    bool encoded = false;
    int users = 0;  // the writer and the lanes that have not yet had the block
  };
  // The image's writer (lane -1) or a lane of the sink: its blocks in image order.
  struct Consumer {
    int lane = -1;
    std::deque<Block*> queue;
    bool stop = false;  // leave once the queue is empty
    std::thread thread;
  };

  void dispatch_current();
  void encode_loop();
  void consume_loop(Consumer& c);
  void stop_consumers(std::size_t from);

  std::atomic<int> writeErrno_{0};
  std::atomic<bool> sinkFailed_{false};

  const SectorTables& tables_;
  int fd_;
  std::FILE* image_;
  std::vector<Block> blocks_;
  Block* current_ = nullptr;
  std::size_t slotLength_ = 0;
  bool pendingRecords_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;  // any state change; every waiter checks its condition
  std::deque<Block*> freeBlocks_;
  std::deque<Block*> toEncode_;
  // The writer first, then the sink's lanes; each takes the front of its queue once encoded.
  std::vector<std::unique_ptr<Consumer>> consumers_;
  RecordSink* sink_ = nullptr;
  std::size_t busy_ = 0;        // blocks handed on and not yet written
  bool stopping_ = false;
  bool writeFailed_ = false;
  std::vector<std::thread> encoders_;
};

}  // namespace kwb
