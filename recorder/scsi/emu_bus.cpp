/*
 * Carries request blocks to one emulated drive and answers them on a simulated clock. A block
 * enters through call, and an execute command runs on the drive at once, so the drive's state
 * changes then and there; only the answer may wait in pending_. service moves the clock to the
 * earliest due time and posts what is due, so a caller waiting for a delayed answer has to keep
 * calling it. Finishing a block means filling in its statuses, logging the outcome and running its
 * post routine last. The bus owns the output and log streams from create until its destructor.
 */
#include "scsi/emu_bus.h"

#include <cerrno>
#include <cstring>
#include <string>
#include "common/console.h"
#include "common/input_file.h"

namespace zelk {
namespace {

constexpr int kAdapterId = 7;
// Stream buffer of the output file, in bytes: the burned disc reaches it in few writes.
constexpr std::size_t kOutputBufferSize = std::size_t{4} << 20;

// Each byte takes a blank and two digits, so b holds exactly three characters and the terminator.
std::string sense_text(const std::uint8_t* sense, std::size_t n) {
  std::string s;
  char b[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, " %02x", sense[i]);
    s += b;
  }
  return s;
}

}  // namespace

std::unique_ptr<EmulatedBus> EmulatedBus::create(const EmulatorConfig& config,
                                                 const Channel& messages,
                                                 const std::vector<std::string>& inputs) {
  // Opening the output or the log truncates it: neither may be a file the run reads, and
  // the log may not be the disc.
  const struct {
    const std::string& path;
    const char* what;
  } written[] = {{config.output, "output"}, {config.log, "log"}};
  for (const auto& w : written) {
    if (w.path.empty()) continue;
    for (const std::string& input : inputs) {
      if (!same_file(w.path, input)) continue;
      print(messages, "%s: refused as the emulator's %s: it is %s, which the run reads\n",
            w.path.c_str(), w.what, input.c_str());
      return nullptr;
    }
  }
  if (!config.output.empty() && !config.log.empty() && same_file(config.output, config.log)) {
    print(messages, "%s: refused as the emulator's log: it is its output\n", config.log.c_str());
    return nullptr;
  }
  // A stream left null means the file was not configured; the constructor, the destructor and
  // close test for it.
  std::FILE* output = nullptr;
  std::FILE* log = nullptr;
  if (!config.output.empty()) {
    output = std::fopen(config.output.c_str(), "wb");
    if (output == nullptr) {
      print(messages, "%s: %s\n", config.output.c_str(), std::strerror(errno));
      return nullptr;
    }
  }
  if (!config.log.empty()) {
    log = std::fopen(config.log.c_str(), "w");
    if (log == nullptr) {
      print(messages, "%s: %s\n", config.log.c_str(), std::strerror(errno));
      // No bus exists yet to own the output stream, so it is closed here.
      if (output != nullptr) std::fclose(output);
      return nullptr;
    }
  }
  return std::unique_ptr<EmulatedBus>(new EmulatedBus(config, output, log));
}

EmulatedBus::EmulatedBus(const EmulatorConfig& config, std::FILE* output, std::FILE* log)
    : config_(config), output_(output), logFile_(log), log_(log, clock_) {
  // setvbuf has to come before any other operation on the stream, so the buffer is installed
  // before the drive is given output_.
  if (output_ != nullptr) {
    outputBuffer_ = std::make_unique<char[]>(kOutputBufferSize);
    std::setvbuf(output_, outputBuffer_.get(), _IOFBF, kOutputBufferSize);
  }
  drive_ = std::make_unique<EmulatedCdr100>(config_, clock_, log_, output_);
}

// The streams are closed in the body, while outputBuffer_ still exists: members are destroyed
// after the body, and fclose writes out what the buffer holds.
EmulatedBus::~EmulatedBus() {
  close();
  if (output_ != nullptr) std::fclose(output_);
  if (logFile_ != nullptr) std::fclose(logFile_);
}

void EmulatedBus::close() {
  if (output_ != nullptr) std::fflush(output_);
  log_.flush();
}

void EmulatedBus::call(RequestBlock& block) {
  switch (block.bytes[kSrbCommand]) {
    case kSrbInquiryCommand:
      answer_adapter_inquiry(block, 1, kAdapterId, "ZELK SCSIMGR", "EMULATED BUS");
      return;
    case kSrbExecuteCommand:
      execute(block);
      return;
    case kSrbAbortCommand:
      // The abort request has its own status, done even when its target is no longer pending; the
      // target block is finished separately by abort.
      block.bytes[kSrbStatus] = kSrbDone;
      if (block.target != nullptr) abort(*block.target);
      return;
    default:
      block.bytes[kSrbStatus] = kSrbFailed;
      return;
  }
}

void EmulatedBus::log_outcome(const RequestBlock& block, const char* outcome) {
  const std::uint8_t* b = block.bytes;
  log_.command(b[kSrbTarget], b + kSrbHeaderSize, b[kSrbCdbLength], get_le32(b + kSrbDataLength),
               outcome);
}

void EmulatedBus::execute(RequestBlock& block) {
  std::uint8_t* b = block.bytes;
  const int target = b[kSrbTarget];
  // Such a block never reaches the drive, so it does not count toward the drive's fault knobs.
  if (target != config_.id || config_.absent) {
    DriveAnswer a;
    a.hostStatus = kHostSelectionTimeout;
    post(block, a);
    return;
  }
  const DriveAnswer a = drive_->execute(b + kSrbHeaderSize, b[kSrbCdbLength], b[kSrbLun],
                                        block.data, get_le32(b + kSrbDataLength));
  if (a.completes && a.durationMs == 0) {
    post(block, a);
    return;
  }
  // The entry keeps a pointer to the caller's block, which must stay alive and in place until it
  // is posted or aborted. With the clock at 5000 ms, an answer that takes 200 ms is due at 5200.
  pending_.push_back({&block, a.completes, clock_.milliseconds() + a.durationMs, a});
}

void EmulatedBus::service() {
  if (pending_.empty()) return;
  std::uint64_t due = 0;
  bool any = false;
  for (const Pending& p : pending_) {
    if (p.completes && (!any || p.dueMs < due)) {
      due = p.dueMs;
      any = true;
    }
  }
  if (any) {
    clock_.advance_to_ms(due);
  } else {
    clock_.advance_ms(1000);  // only commands that never complete: time goes by
  }
  for (std::size_t i = 0; i < pending_.size();) {
    if (pending_[i].completes && pending_[i].dueMs <= clock_.milliseconds()) {
      // Copied and erased before posting, because a post routine that submits a command changes
      // pending_ and would invalidate a reference into it. i stays where it is, as the next entry
      // has moved into this place.
      const Pending p = pending_[i];
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
      post(*p.block, p.answer);
    } else {
      ++i;
    }
  }
}

// A block that is not pending is left untouched. Whatever the drive did with the command when it
// was submitted stays done; only the answer is dropped.
void EmulatedBus::abort(RequestBlock& target) {
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (pending_[i].block != &target) continue;
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    std::uint8_t* b = target.bytes;
    b[kSrbHostStatus] = kHostOk;
    b[kSrbTargetStatus] = kStatusGood;
    b[kSrbStatus] = kSrbAborted;
    log_outcome(target, "aborted");
    if (target.post != nullptr) target.post(&target);
    return;
  }
}

void EmulatedBus::post(RequestBlock& block, const DriveAnswer& a) {
  std::uint8_t* b = block.bytes;
  b[kSrbHostStatus] = a.hostStatus;
  b[kSrbTargetStatus] = a.hostStatus == kHostOk ? a.status : kStatusGood;
  char outcome[160];
  if (a.hostStatus == kHostSelectionTimeout) {
    std::snprintf(outcome, sizeof outcome, "selection time-out");
  } else if (a.hostStatus != kHostOk) {
    std::snprintf(outcome, sizeof outcome, "host adapter status %02x", a.hostStatus);
  } else if (a.status == kStatusCheckCondition) {
    // The sense goes right behind the CDB in the area the two share, cut to the smallest of the
    // length the block asks for, the drive's sense size and the room left.
    const std::size_t room = kSrbCdbAndSense - b[kSrbCdbLength];
    std::size_t n = b[kSrbSenseLength] < kEmuSenseSize ? b[kSrbSenseLength] : kEmuSenseSize;
    if (n > room) n = room;
    std::memcpy(b + kSrbHeaderSize + b[kSrbCdbLength], a.sense, n);
    std::snprintf(outcome, sizeof outcome, "status %02x  sense%s", a.status,
                  sense_text(a.sense, kEmuSenseSize).c_str());
  } else {
    std::snprintf(outcome, sizeof outcome, "status %02x", a.status);
  }
  // Logged before the post routine runs, while the block still holds this command.
  log_outcome(block, outcome);
  b[kSrbStatus] = a.hostStatus == kHostOk && a.status == kStatusGood ? kSrbDone : kSrbFailed;
  if (block.post != nullptr) block.post(&block);
}

}  // namespace zelk
