// How a call of the build went: the one result convention of the build sequence, its phases
// and the entry points of the writers that follow it (RTI file, disc map page, interchange
// files). Every failure is reported where it happens, so a result tells only what the caller
// does next:
//   kOk      the call did what it promises;
//   kFailed  something was left out or could not be written; the build goes on with what it
//            has, and the caller counts the failure (base/run_context.h), which makes the
//            build unsuccessful;
//   kStop    the build cannot go on: the caller returns kStop at once, up to the build's end,
//            and the run's outputs are not put in place.
// A write that fails midway does not come back at all: it stops the run (base/stop.h).
// Lower layers keep their own results (an LSN, a byte count, 0 or -1), which the calls that
// use them turn into a Status.
#pragma once

namespace kwb {

enum class Status : int {
  kOk = 0,
  kFailed = -1,
  kStop = -2,
};

// kOk for 0, else kFailed: a lower layer's 0-or-failure result (0, -1 or a run error code).
constexpr Status status_of(int result) { return result == 0 ? Status::kOk : Status::kFailed; }

}  // namespace kwb
