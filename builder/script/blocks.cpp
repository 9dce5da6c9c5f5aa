// The block rules: where each statement may stand, and how opening and closing statements
// push and pop the block stack.
#include "script/parse_state.h"

namespace kwb {
namespace {

std::uint32_t current_place(const ParseState& ps) {
  if (ps.blocks.empty()) return kPlaceTop;
  const OpenBlock& b = ps.blocks.back();
  return place_of(b.kind, b.inCdda);
}

bool in_cdda(const ParseState& ps) { return !ps.blocks.empty() && ps.blocks.back().inCdda; }

// The statement must stand in one of its places, and keep its CD-DA rule.
bool placement_ok(ParseState& ps, const StatementRule& rule) {
  if ((rule.places & current_place(ps)) == 0) {
    ps.report(kDiagIllegalDefinition, rule.misplaced);
    return false;
  }
  if (rule.cdda == kCddaNever && in_cdda(ps)) {
    ps.report(kDiagNotInCdda);
    return false;
  }
  if (rule.cdda == kCddaOnly && !in_cdda(ps)) {
    ps.report(kDiagCddaOnly);
    return false;
  }
  return true;
}

// Pushes the block of an opening statement; a misplaced block is pushed all the same, so
// that its closing statement still finds it.
bool open_block(ParseState& ps, const StatementRule& rule, const Statement& st) {
  if (static_cast<int>(ps.blocks.size()) >= kMaxOpenBlocks) {
    ps.report(kDiagBlockNesting);
    return false;
  }
  bool ok = true;
  if (rule.opens == kBlockDisc) {
    if (!ps.blocks.empty()) {
      ps.report(kDiagDiscDefined);
      ok = false;
    }
  } else if (!placement_ok(ps, rule)) {
    ok = false;
  }
  if (ok && rule.opens == kBlockDirectory && ps.directoryDepth >= kMaxDirectoryDepth) {
    ps.report(kDiagDirectoryNesting);
    ok = false;
  }
  OpenBlock block;
  block.kind = rule.opens;
  block.inCdda = in_cdda(ps);
  if (rule.opens == kBlockTrack) {
    const int type = word_value(kTrackTypeWords, st.text(1));
    block.inCdda = type == kTrackCdda;
    ps.currentTrackType = type > 0 ? static_cast<TrackType>(type) : kTrackNone;
  } else if (rule.opens == kBlockLeadIn) {
    ps.currentTrackType = kTrackMode1;
  } else if (rule.opens == kBlockDirectory) {
    ++ps.directoryDepth;
  }
  ps.blocks.push_back(block);
  return ok;
}

// Pops the innermost block when it is the one `kind` closes.
bool close_block(ParseState& ps, BlockKind kind, OpenBlock& closed) {
  const OpenBlock* in = ps.innermost();
  if (in == nullptr) {
    ps.report(kDiagExpected, block_name(kind));
    return false;
  }
  if (in->kind == kind) {
    closed = std::move(ps.blocks.back());
    ps.blocks.pop_back();
    if (kind == kBlockDirectory) --ps.directoryDepth;
    return true;
  }
  if ((opener_rule(kind).places & place_of(in->kind, in->inCdda)) != 0) {
    ps.report(kDiagExpected, block_name(kind));
  } else {
    ps.report(kDiagBlockNotClosed, block_name(in->kind));
  }
  return false;
}

}  // namespace

bool apply_block_rules(ParseState& ps, const StatementRule& rule, const Statement& st,
                       OpenBlock& closed) {
  if (rule.closes != kBlockNone) return close_block(ps, rule.closes, closed);
  if (rule.opens != kBlockNone) return open_block(ps, rule, st);
  if (rule.places == 0) return true;
  return placement_ok(ps, rule);
}

void run_command(ParseState& ps, const StatementRule& rule, const Statement& st,
                 const OpenBlock& closed) {
  if (rule.opens != kBlockNone || rule.closes != kBlockNone) {
    run_block_statement(ps, rule, st, closed);
  } else {
    run_value_command(ps, rule, st);
  }
}

DateTime record_date(ParseState& ps) {
  if (ps.epochState == 0) {
    std::time_t epoch = 0;
    ps.epochState = source_date_epoch(epoch) ? 1 : 2;
    if (ps.epochState == 1) ps.clockDate = utc_datetime(epoch);
  }
  if (ps.epochState == 1) return ps.clockDate;
  const std::time_t now = std::time(nullptr);
  if (now != ps.clockSecond) {
    ps.clockDate = local_datetime(now);
    ps.clockSecond = now;
  }
  return ps.clockDate;
}

Msf msf_at(const Statement& st, int first) {
  return Msf{st.integer(first), st.integer(first + 2), st.integer(first + 4)};
}

}  // namespace kwb
