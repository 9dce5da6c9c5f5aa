// Test helper of the recorder's suites: a host SCSI manager whose answers a test scripts.
// Every execute block is copied as it was submitted; `answer` decides what becomes of it.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "common/clock.h"
#include "scsi/host.h"

namespace zelktest {

class FakeHost final : public zelk::HostManager {
 public:
  // The outcome of one command.
  struct Answer {
    bool now = true;     // posted inside the submitting call
    bool never = false;  // never completes (until aborted)
    std::uint8_t hostStatus = 0;
    std::uint8_t targetStatus = 0;
    std::vector<std::uint8_t> sense;   // placed right after the command bytes
    std::vector<std::uint8_t> dataIn;  // copied into the data buffer
  };

  static Answer later() {
    Answer a;
    a.now = false;
    return a;
  }
  static Answer never_done() {
    Answer a;
    a.never = true;
    return a;
  }
  static Answer status(std::uint8_t hostStatus, std::uint8_t targetStatus,
                       std::vector<std::uint8_t> sense = {}) {
    Answer a;
    a.hostStatus = hostStatus;
    a.targetStatus = targetStatus;
    a.sense = std::move(sense);
    return a;
  }
  static Answer data(std::vector<std::uint8_t> bytes) {
    Answer a;
    a.dataIn = std::move(bytes);
    return a;
  }

  // Decides the answer to each command (by default: GOOD at once).
  std::function<Answer(const zelk::RequestBlock&)> answer = [](const zelk::RequestBlock&) {
    return Answer{};
  };

  std::vector<std::vector<std::uint8_t>> submitted;  // the bytes of each execute block
  std::vector<std::vector<std::uint8_t>> dataOut;    // the data buffer of each, as submitted
  int aborts = 0;
  int services = 0;
  zelk::SimulatedClock simulated;

  void call(zelk::RequestBlock& block) override {
    switch (block.bytes[zelk::kSrbCommand]) {
      case zelk::kSrbInquiryCommand:
        for (std::size_t i = 0; i < zelk::kHaIdentificationSize; ++i) {
          block.bytes[zelk::kHaManagerId + i] = static_cast<std::uint8_t>('A' + i % 26);
        }
        block.bytes[zelk::kSrbStatus] = zelk::kSrbDone;
        return;
      case zelk::kSrbAbortCommand:
        ++aborts;
        for (std::size_t i = 0; i < pending_.size(); ++i) {
          if (pending_[i].block == block.target) {
            block.target->bytes[zelk::kSrbStatus] = zelk::kSrbAborted;
            block.target->post(block.target);
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
          }
        }
        return;
      default:
        break;
    }
    submitted.emplace_back(block.bytes, block.bytes + zelk::kSrbSize);
    const std::uint32_t length = zelk::get_le32(block.bytes + zelk::kSrbDataLength);
    dataOut.emplace_back();
    if (block.data != nullptr) dataOut.back().assign(block.data, block.data + length);
    const Answer a = answer(block);
    if (a.now && !a.never) {
      finish(block, a);
    } else {
      pending_.push_back({&block, a});
    }
  }

  // Posts every pending command that completes; time moves on by one second per call.
  void service() override {
    ++services;
    simulated.advance_ms(1000);
    for (std::size_t i = 0; i < pending_.size();) {
      if (pending_[i].answer.never) {
        ++i;
        continue;
      }
      const Pending p = pending_[i];
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
      finish(*p.block, p.answer);
    }
  }

  zelk::Clock* clock() override { return &simulated; }

 private:
  struct Pending {
    zelk::RequestBlock* block;
    Answer answer;
  };

  static void finish(zelk::RequestBlock& block, const Answer& a) {
    std::uint8_t* b = block.bytes;
    b[zelk::kSrbHostStatus] = a.hostStatus;
    b[zelk::kSrbTargetStatus] = a.targetStatus;
    const std::size_t senseAt = zelk::kSrbHeaderSize + b[zelk::kSrbCdbLength];
    const std::size_t senseRoom = b[zelk::kSrbSenseLength];
    for (std::size_t i = 0; i < a.sense.size() && i < senseRoom; ++i) b[senseAt + i] = a.sense[i];
    const std::uint32_t length = zelk::get_le32(b + zelk::kSrbDataLength);
    if (block.data != nullptr && !a.dataIn.empty()) {
      std::memcpy(block.data, a.dataIn.data(), a.dataIn.size() < length ? a.dataIn.size() : length);
    }
    b[zelk::kSrbStatus] =
        a.hostStatus == 0 && a.targetStatus == 0 ? zelk::kSrbDone : zelk::kSrbFailed;
    block.post(&block);
  }

  std::vector<Pending> pending_;
};

}  // namespace zelktest
