/*
 * Encodes sector records on several threads while keeping the image in order. The producer fills a
 * block through `slot` and `commit`; a full block goes to the shared encode queue and, at the same
 * moment, to the queue of each consumer, which waits until its front block is encoded. Consumer 0
 * writes the file and the others feed the lanes of a sink. The last consumer to finish a block
 * returns it to the free list, whose fixed size holds the producer back. One mutex and one
 * condition variable guard the queues and counters.
 */
#include "sectors/image_pipeline.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kwb {
namespace {

constexpr std::size_t kBlockBytes = kPipelineBlockRecords * kCddaRecordBytes;

// Continues after short writes and interrupted calls. A write of 0 bytes counts as failure, since
// repeating it could loop forever; errno may then be unset.
bool write_all(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

void encode_record(const SectorTables& t, std::uint8_t* record, RecordCoding coding) {
  switch (coding) {
    case RecordCoding::kNone:
      break;
    case RecordCoding::kMode1:
    case RecordCoding::kMode1NoEcc:
      finish_mode1(t, record, coding == RecordCoding::kMode1NoEcc);
      break;
    case RecordCoding::kForm1:
    case RecordCoding::kForm1NoEcc:
      finish_form1(t, record, coding == RecordCoding::kForm1NoEcc);
      break;
    case RecordCoding::kForm2:
      finish_form2(t, record);
      break;
  }
}

int pipeline_encoders() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int cores = 0;
  // Counts the cores this process may run on, not those of the machine. One core is left for the
  // other threads: 1 core gives 0 encoders, 3 give 2, 8 give 3.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  if (cores <= 1) return 0;
  return std::min(cores - 1, 3);
}

ImagePipeline::ImagePipeline(const SectorTables& tables, std::FILE* image, int encoders)
    : tables_(tables), fd_(::fileno(image)), image_(image), blocks_(kPipelineBlocks) {
  // The writer uses the descriptor directly, so anything still buffered in the stream must reach
  // the file first.
  std::fflush(image_);
  for (Block& b : blocks_) {
    b.bytes = std::make_unique<std::uint8_t[]>(kBlockBytes);
    b.records.reserve(kPipelineBlockRecords);
    b.codings.reserve(kPipelineBlockRecords);
    // The queues hold pointers into `blocks_`, so that vector must not be resized after this.
    freeBlocks_.push_back(&b);
  }
  try {
    for (int i = 0; i < std::max(encoders, 1); ++i) {
      encoders_.emplace_back([this] { encode_loop(); });
    }
    // Held by pointer because the thread keeps a reference to its Consumer while the vector grows
    // in `serve`.
    consumers_.push_back(std::make_unique<Consumer>());
    Consumer& writer = *consumers_.front();
    writer.thread = std::thread([this, &writer] { consume_loop(writer); });
  } catch (...) {
    // A thread that cannot be started (no memory or no more threads): the ones running end
    // before the failure reaches the caller.
    if (!consumers_.empty() && !consumers_.front()->thread.joinable()) consumers_.clear();
    stop_consumers(0);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : encoders_) t.join();
    throw;
  }
}

ImagePipeline::~ImagePipeline() {
  drain();
  stop_consumers(0);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : encoders_) t.join();
}

// Ends the consumer threads from index `from` on (their queues are empty: nothing pending).
void ImagePipeline::stop_consumers(std::size_t from) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = from; i < consumers_.size(); ++i) consumers_[i]->stop = true;
  }
  changed_.notify_all();
  // Joined without the mutex, which the threads need in order to see `stop` and leave.
  for (std::size_t i = from; i < consumers_.size(); ++i) consumers_[i]->thread.join();
  consumers_.resize(std::min(from, consumers_.size()));
}

int ImagePipeline::serve(RecordSink* sink) {
  // The set of consumers may change only with no block in flight: each block's user count and
  // queue entries are fixed when it is dispatched.
  drain();
  stop_consumers(1);
  sink_ = nullptr;
  const int lanes = sink != nullptr ? sink->lanes() : 0;
  try {
    for (int lane = 0; lane < lanes; ++lane) {
      consumers_.push_back(std::make_unique<Consumer>());
      Consumer& c = *consumers_.back();
      c.lane = lane;
      c.thread = std::thread([this, &c] { consume_loop(c); });
    }
  } catch (...) {
    // Not every lane could be started: the ones running end, the sink is not served.
    if (!consumers_.back()->thread.joinable()) consumers_.pop_back();
    stop_consumers(1);
    return -1;
  }
  if (lanes > 0) sink_ = sink;
  return 0;
}

// Returns room for one record of `length` bytes, at most `kBlockBytes`, or null once a failure is
// seen when a new block is needed. Space is taken only by `commit`, so a slot that is not
// committed is handed out again.
std::uint8_t* ImagePipeline::slot(std::size_t length) {
  if (current_ != nullptr && (current_->records.size() >= kPipelineBlockRecords ||
                              current_->used + length > kBlockBytes)) {
    dispatch_current();
  }
  if (current_ == nullptr) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !freeBlocks_.empty(); });
    if (writeFailed_) return nullptr;
    current_ = freeBlocks_.front();
    freeBlocks_.pop_front();
    current_->used = 0;
    current_->records.clear();
    current_->codings.clear();
    current_->encoded = false;
  }
  slotLength_ = length;
  return current_->bytes.get() + current_->used;
}

void ImagePipeline::commit(RecordCoding coding) {
  current_->records.push_back(RecordRef{static_cast<std::uint32_t>(current_->used),
                                        static_cast<std::uint32_t>(slotLength_)});
  current_->codings.push_back(coding);
  current_->used += slotLength_;
  pendingRecords_ = true;
  if (current_->records.size() >= kPipelineBlockRecords) dispatch_current();
}

void ImagePipeline::dispatch_current() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    toEncode_.push_back(current_);
    // Set under the same lock as the queue entries, so no consumer can release the block before
    // its count is right. Appending to all queues here gives them the same order, whichever
    // encoder finishes first.
    current_->users = static_cast<int>(consumers_.size());
    for (const auto& c : consumers_) c->queue.push_back(current_);
    ++busy_;
  }
  current_ = nullptr;
  changed_.notify_all();
}

int ImagePipeline::drain() {
  if (current_ != nullptr && !current_->records.empty()) dispatch_current();
  bool failedNow;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // `busy_` counts blocks dispatched and not yet released by their last consumer, so 0 means
    // written and taken by each lane.
    changed_.wait(lock, [this] { return busy_ == 0; });
    failedNow = writeFailed_;
  }
  pendingRecords_ = false;
  // The blocks went to the file past the stream; it continues at the end of what they wrote.
  if (std::fseek(image_, 0, SEEK_END) != 0) failedNow = true;
  return failedNow ? -1 : 0;
}

bool ImagePipeline::failed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return writeFailed_;
}

void ImagePipeline::encode_loop() {
  for (;;) {
    Block* b;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !toEncode_.empty(); });
      // Tests the queue, not `stopping_`, so blocks already queued are still encoded before the
      // thread ends.
      if (toEncode_.empty()) return;
      b = toEncode_.front();
      toEncode_.pop_front();
    }
    for (std::size_t i = 0; i < b->records.size(); ++i) {
      // Runs without the lock: the block belongs to this encoder alone until `encoded` is set.
      encode_record(tables_, b->bytes.get() + b->records[i].offset, b->codings[i]);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      b->encoded = true;
    }
    changed_.notify_all();
  }
}

// The writer puts each block into the image file; a lane hands it to the sink. Both take the
// blocks in image order, each as soon as it is encoded.
void ImagePipeline::consume_loop(Consumer& c) {
  for (;;) {
    Block* b;
    bool skip;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&c] {
        return (c.stop && c.queue.empty()) || (!c.queue.empty() && c.queue.front()->encoded);
      });
      if (c.queue.empty()) return;
      b = c.queue.front();
      // After a failed write nothing more goes out: the run ends with what it has.
      skip = writeFailed_;
    }
    bool ok = true;
    // A skipped block is still popped and released below; otherwise `drain` and a waiting `slot`
    // would never return.
    if (!skip) {
      if (c.lane < 0) {
        errno = 0;
        ok = write_all(fd_, b->bytes.get(), b->used);
        if (!ok) writeErrno_ = errno != 0 ? errno : ENOSPC;
      } else {
        const RecordBlock view{b->bytes.get(), b->records.data(), b->records.size()};
        ok = sink_->take_block(c.lane, view) == 0;
        if (!ok) sinkFailed_ = true;
      }
    }
    bool freed = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      c.queue.pop_front();
      // A sink failure sets this too, so it also ends the writing of the image.
      if (!ok) writeFailed_ = true;
      if (--b->users == 0) {
        freeBlocks_.push_back(b);
        --busy_;
        freed = true;
      }
    }
    if (freed || !ok) changed_.notify_all();
  }
}

}  // namespace kwb
