// A side output that takes every record written to the disc image (the interchange files),
// either one record at a time from the sector writers or, while the image pipeline writes the
// image, block by block from the pipeline's own threads.
//
// Units: record lengths and offsets in bytes; a record is 2352 bytes, or 2450 for a CD-DA
// record with its 98 subcode bytes. Results: take_block returns 0, or -1 when a write of the
// sink failed (the pipeline then fails as for a failed write of the image).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kwb {

// One record of a block: `length` bytes at `offset` of the block's bytes.
struct RecordRef {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// Finished records in image order; the bytes are valid during the call that hands them on.
struct RecordBlock {
  const std::uint8_t* bytes = nullptr;
  const RecordRef* records = nullptr;
  std::size_t count = 0;
};

class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // One finished record, on the writers' thread, as it goes to the image.
  virtual void take_record(const std::uint8_t* record, std::size_t length) = 0;
  // Records that take_record holds back for larger writes go out now: the next records come
  // through take_block.
  virtual void flush() {}
  // Lanes of a sink that the image pipeline may serve: each lane is handed every block, in
  // image order, on a thread of its own, so that the lanes run beside each other and beside
  // the image's writes. 0: the pipeline cannot serve the sink (the writers then write every
  // record at once and hand it to take_record).
  virtual int lanes() const { return 0; }
  virtual int take_block(int /*lane*/, const RecordBlock& /*block*/) { return 0; }
  // After take_block failed: ends the run, reporting the write that failed (on the writers'
  // thread, once the pipeline is drained). Returns when the sink has no failed write.
  virtual void stop_after_failure() {}
};

}  // namespace kwb
