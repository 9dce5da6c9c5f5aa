#include "layout/channel_interleave.h"

#include <algorithm>
#include <limits>
#include <queue>

namespace kwb {
namespace {

constexpr std::int64_t kNone = -1;

std::int64_t unit_of(const ChannelSourceSpec& s) { return std::max<std::uint32_t>(s.unitSize, 1); }

// l: from a source's first sector to the sector after its last unit when that unit is full.
std::int64_t full_span(const ChannelSourceSpec& s) {
  const std::int64_t u = unit_of(s);
  const std::int64_t n = (std::int64_t{s.sectorCount} + u - 1) / u;
  return n == 0 ? 0 : n * (u + s.gapSize) - s.gapSize;
}

struct Placement {
  Console& con;
  const std::vector<ChannelSpec>& specs;
  ChannelPlan& plan;

  // Raises the configuration to `to` entries; false (reported -90) when that is beyond
  // what a configuration may hold.
  bool extend(std::int64_t to, const char* name) {
    if (to > kMaxConfigEntries) {
      set_detail(con, "analizing Channel Interleave files = %s ...", name);
      report_run_error(con, kErrMemory);
      return false;
    }
    const std::size_t n = static_cast<std::size_t>(to);
    if (n > plan.entries.size()) {
      // Grow by at least a quarter, so that extending unit by unit stays linear while the
      // spare room stays small.
      if (n > plan.entries.capacity()) {
        plan.entries.reserve(std::max(n, plan.entries.size() + plan.entries.size() / 4));
      }
      plan.entries.resize(n, kEntryFree);
    }
    return true;
  }

  void clear_channel(std::uint16_t index) {
    std::replace(plan.entries.begin(), plan.entries.end(), index, kEntryFree);
  }

  std::uint16_t index_of(std::size_t channel) const {
    return static_cast<std::uint16_t>(channel + 1);
  }
};

// The two spellings of the detail that names a source.
enum class Detail { kSpaced, kTight };
constexpr Detail kDetailSpaced = Detail::kSpaced;  // "Channel Interleaved DOS file = %s"
constexpr Detail kDetailTight = Detail::kTight;    // "Channel Interleaved DOS file=%s"

void report(Console& con, int code, Detail detail, const char* name) {
  if (detail == Detail::kSpaced) {
    set_detail(con, "Channel Interleaved DOS file = %s", name);
  } else {
    set_detail(con, "Channel Interleaved DOS file=%s", name);
  }
  report_run_error(con, code);
}

// ---- Pass 1: channels without `Reallocation`, placed at their times or one after another.

struct ListedChannel {
  std::size_t channel;
  std::int64_t position;
  std::uint32_t unitSize;  // of its last placed source; 0 while not placed
};

// First free position: from 0, each listed channel whose position equals the running value
// adds its unit; the first that differs ends the walk.
std::int64_t first_free(const std::vector<ListedChannel>& list) {
  std::int64_t running = 0;
  for (const ListedChannel& c : list) {
    if (c.position != running) break;
    running += c.unitSize;
  }
  return running;
}

// Writes the units of a source of `sectors` sectors from `start` into the configuration. Only
// the entries that receive a sector are checked. False on a conflict (reported -60).
bool write_units(Placement& p, std::uint16_t index, const ChannelSourceSpec& s,
                 std::int64_t start) {
  const std::int64_t u = unit_of(s);
  std::int64_t pos = start;
  std::uint32_t left = s.sectorCount;
  while (left > 0) {
    const std::uint32_t k = static_cast<std::uint32_t>(std::min<std::int64_t>(u, left));
    for (std::uint32_t j = 0; j < k; ++j) {
      std::uint16_t& e = p.plan.entries[static_cast<std::size_t>(pos + j)];
      if (!entry_is_free(e)) {
        set_detail(p.con, "%d's sector of Channel Interleaved DOS Files= %s...)",
                   static_cast<int>(j + 1), s.name);
        report_run_error(p.con, kErrOverlapped);
        return false;
      }
      e = index;
    }
    left -= k;
    pos += u + s.gapSize;
  }
  return true;
}

// Places every source of `channel`; false when the channel must be dropped (reported).
bool place_fixed_channel(Placement& p, std::vector<ListedChannel>& list, ListedChannel& self) {
  const ChannelSpec& spec = p.specs[self.channel];
  PlannedChannel& planned = p.plan.channels[self.channel];
  const std::uint16_t index = p.index_of(self.channel);
  std::int64_t position = 0;       // where the channel continues
  std::int64_t previous = kNone;   // start of the source placed before
  for (std::uint32_t i = 0; i < spec.sources.size(); ++i) {
    const ChannelSourceSpec& s = spec.sources[i];
    if (s.sectorCount == 0) continue;
    self.unitSize = static_cast<std::uint32_t>(unit_of(s));
    const std::int64_t l = full_span(s);
    std::int64_t start = 0;
    if (s.endTimeFRelative) {
      // Ends just before the start of the source placed before it, one gap apart.
      const std::int64_t base = previous == kNone ? 0 : previous;
      if (base < l + s.gapSize) {
        report(p.con, kErrOverSpace, kDetailSpaced, s.name);
        return false;
      }
      start = base - (l + s.gapSize);
    } else if (s.endTimeF > 0) {
      if (s.endTimeF < l) {
        report(p.con, kErrOverSpace, kDetailSpaced, s.name);
        return false;
      }
      start = s.endTimeF - l;
      if (!p.extend(s.endTimeF, s.name)) return false;
      position = start + l + s.gapSize;
    } else if (s.beginTimeF > 0 && !s.beginTimeFRelative) {
      start = s.beginTimeF;
      if (!p.extend(start + l, s.name)) return false;
      position = start + l + s.gapSize;
    } else {
      if (position == 0) position = first_free(list);
      start = position;
      if (!p.extend(start + l, s.name)) return false;
      position = start + l + s.gapSize;
    }
    if (!write_units(p, index, s, start)) return false;
    planned.sources.push_back({i, start, s.sectorCount});
    previous = start;
  }
  return true;
}

void pass_fixed(Placement& p, std::vector<ListedChannel>& list) {
  for (std::size_t c = 0; c < p.specs.size(); ++c) {
    if (p.specs[c].reallocation || p.plan.channels[c].dropped) continue;
    auto it = std::find_if(list.begin(), list.end(),
                           [c](const ListedChannel& l) { return l.channel == c; });
    ListedChannel self = *it;
    list.erase(it);
    if (!place_fixed_channel(p, list, self)) {
      p.clear_channel(p.index_of(c));
      p.plan.channels[c].sources.clear();
      p.plan.channels[c].dropped = true;
      ++p.plan.droppedChannels;
      continue;
    }
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    for (const PlacedSource& s : p.plan.channels[c].sources) first = std::min(first, s.start);
    self.position = first;
    auto at = std::upper_bound(list.begin(), list.end(), self.position,
                               [](std::int64_t pos, const ListedChannel& l) {
                                 return pos < l.position;
                               });
    list.insert(at, self);
  }
}

// ---- Passes 2 and 3: channels with `Reallocation`, placed into the room that is left.

struct ChainMember {
  std::size_t channel;
  std::uint32_t source;
  bool ownPosition;
  std::int64_t position;  // with ownPosition: its first window (top for pass 2, bottom for 3)
};

struct Chain {
  std::vector<ChainMember> members;
  std::size_t at = 0;         // current member
  std::int64_t q = 0;         // current window position
  std::uint32_t remaining = 0;  // sectors of the current member still to place
  std::int64_t start = 0;     // lowest sector the current member owns so far
  std::uint64_t order = 0;    // for ties: the chain queued first goes first
};

struct ChainKey {
  std::int64_t q;
  std::uint64_t order;
  std::size_t chain;
};

// Order of the waiting chains: by position, highest first for the backward pass and lowest
// first for the forward one; among equal positions the chain queued first goes first.
struct ChainOrder {
  bool highestFirst = false;
  bool operator()(const ChainKey& a, const ChainKey& b) const {
    if (a.q != b.q) return highestFirst ? a.q < b.q : a.q > b.q;
    return a.order > b.order;
  }
};

const ChannelSourceSpec& member_source(const Placement& p, const ChainMember& m) {
  return p.specs[m.channel].sources[m.source];
}

// Looks at entries [from, from + u): 1 free, 0 taken by another channel, -1 own channel.
int window_state(const Placement& p, std::int64_t from, std::int64_t u, std::uint16_t index) {
  int state = 1;
  for (std::int64_t i = from; i < from + u; ++i) {
    const std::uint16_t e = p.plan.entries[static_cast<std::size_t>(i)];
    if (e == index) return -1;
    if (!entry_is_free(e)) state = 0;
  }
  return state;
}

void finish_member(Placement& p, Chain& chain) {
  const ChainMember& m = chain.members[chain.at];
  p.plan.channels[m.channel].sources.push_back(
      {m.source, chain.start, member_source(p, m).sectorCount});
}

void begin_member(const Placement& p, Chain& chain, std::int64_t q) {
  chain.q = q;
  chain.remaining = member_source(p, chain.members[chain.at]).sectorCount;
  chain.start = std::numeric_limits<std::int64_t>::max();
}

// Places the chains of pass 2 (`backward`: sources with `EndTimeF`, downwards from their
// end) or pass 3 (the other sources, upwards from their start). A window is the unit of
// sectors tried at the chain's position q: q - u + 1 .. q backwards, q .. q + u - 1 forwards.
int place_chains(Placement& p, std::vector<Chain>& chains, bool backward) {
  std::priority_queue<ChainKey, std::vector<ChainKey>, ChainOrder> queue(ChainOrder{backward});
  std::uint64_t order = 0;
  for (std::size_t i = 0; i < chains.size(); ++i) {
    begin_member(p, chains[i], chains[i].members.front().position);
    queue.push({chains[i].q, order++, i});
  }
  while (!queue.empty()) {
    const std::size_t id = queue.top().chain;
    queue.pop();
    Chain& chain = chains[id];
    const ChainMember& m = chain.members[chain.at];
    const ChannelSourceSpec& s = member_source(p, m);
    const std::uint16_t index = p.index_of(m.channel);
    const std::int64_t u = unit_of(s);
    const std::int64_t from = backward ? chain.q - u + 1 : chain.q;  // the window's lowest
    if (from < 0) {
      report(p.con, kErrOverSpace, kDetailTight, s.name);
      return kErrOverSpace;
    }
    if (!p.extend(from + u, s.name)) return kErrMemory;
    const int state = window_state(p, from, u, index);
    if (state < 0) {
      report(p.con, kErrChannelOverlap, kDetailTight, s.name);
      return kErrChannelOverlap;
    }
    if (state > 0) {
      // The source's next sectors, fewer at its end: from the top of the window down, or
      // from its bottom up.
      const std::int64_t k = std::min<std::int64_t>(u, chain.remaining);
      const std::int64_t first = backward ? chain.q - k + 1 : chain.q;
      std::fill_n(p.plan.entries.begin() + first, k, index);
      chain.remaining -= static_cast<std::uint32_t>(k);
      chain.start = std::min(chain.start, first);
    }
    const std::int64_t end = from + u;  // the sector after the window
    std::int64_t next = 0;
    if (chain.remaining > 0) {
      next = backward ? from - (s.gapSize + 1) : end + s.gapSize;
    } else {
      finish_member(p, chain);
      if (++chain.at == chain.members.size()) continue;
      const ChainMember& n = chain.members[chain.at];
      if (n.ownPosition) {
        next = n.position;
      } else {
        // Backwards the next source ends its own gap below the window; forwards it starts
        // the finished source's gap after it.
        next = backward ? from - (member_source(p, n).gapSize + 1) : end + s.gapSize;
      }
      begin_member(p, chain, next);
    }
    if (next < 0) {
      report(p.con, kErrOverSpace, kDetailTight, member_source(p, chain.members[chain.at]).name);
      return kErrOverSpace;
    }
    chain.q = next;
    queue.push({chain.q, order++, id});
  }
  return 0;
}

// Builds the chains of both passes from the `Reallocation` channels, in script order.
int build_chains(Placement& p, std::vector<Chain>& backward, std::vector<Chain>& forward) {
  const std::size_t none = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> backOf(p.specs.size(), none), foreOf(p.specs.size(), none);
  std::size_t lastBack = none, lastFore = none;
  for (std::size_t c = 0; c < p.specs.size(); ++c) {
    if (!p.specs[c].reallocation) continue;
    const auto& sources = p.specs[c].sources;
    for (std::uint32_t i = 0; i < sources.size(); ++i) {
      const ChannelSourceSpec& s = sources[i];
      if (s.sectorCount == 0) continue;
      ChainMember m{c, i, false, 0};
      if (s.endTimeFRelative) {
        if (lastBack == none) {
          report(p.con, kErrNoBaseEndEnd, kDetailSpaced, s.name);
          return kErrNoBaseEndEnd;
        }
        backward[lastBack].members.push_back(m);
      } else if (s.endTimeF > 0) {
        if (!p.extend(s.endTimeF, s.name)) return kErrMemory;
        m.ownPosition = true;
        m.position = std::int64_t{s.endTimeF} - 1;
        if (backOf[c] == none) {
          backOf[c] = backward.size();
          backward.emplace_back();
        }
        backward[backOf[c]].members.push_back(m);
        lastBack = backOf[c];
      } else if (s.beginTimeFRelative) {
        if (lastFore == none) {
          report(p.con, kErrNoBaseEndBegin, kDetailSpaced, s.name);
          return kErrNoBaseEndBegin;
        }
        forward[lastFore].members.push_back(m);
        foreOf[c] = lastFore;
      } else {
        m.ownPosition = s.beginTimeF > 0 || foreOf[c] == none;
        m.position = std::max<std::int32_t>(s.beginTimeF, 0);
        if (foreOf[c] == none) {
          foreOf[c] = forward.size();
          forward.emplace_back();
        }
        forward[foreOf[c]].members.push_back(m);
        lastFore = foreOf[c];
      }
    }
  }
  return 0;
}

}  // namespace

int configure_channels(Console& con, const std::vector<ChannelSpec>& channels, bool pack,
                       ChannelPlan& plan) {
  plan = ChannelPlan{};
  plan.channels.resize(channels.size());
  Placement p{con, channels, plan};
  std::vector<ListedChannel> list;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    plan.channels[c].index = p.index_of(c);
    const auto& sources = channels[c].sources;
    const bool any = std::any_of(sources.begin(), sources.end(),
                                 [](const ChannelSourceSpec& s) { return s.sectorCount > 0; });
    plan.channels[c].dropped = !any;  // a channel left without sources
    if (any) list.push_back({c, 0, 0});
  }
  // Every sector of every source needs an entry of its own: the configuration has at least
  // that many entries, so reserving them up front costs nothing and spares reallocations.
  std::int64_t dataSectors = 0;
  for (const ChannelSpec& c : channels) {
    for (const ChannelSourceSpec& s : c.sources) dataSectors += s.sectorCount;
  }
  plan.entries.reserve(static_cast<std::size_t>(std::min(dataSectors, kMaxConfigEntries)));
  pass_fixed(p, list);
  std::vector<Chain> backward, forward;
  int result = build_chains(p, backward, forward);
  if (result == 0) result = place_chains(p, backward, true);
  if (result == 0) result = place_chains(p, forward, false);
  if (result != 0) {
    plan = ChannelPlan{};
    return result;
  }
  for (PlannedChannel& c : plan.channels) {
    std::stable_sort(c.sources.begin(), c.sources.end(),
                     [](const PlacedSource& a, const PlacedSource& b) { return a.start < b.start; });
  }
  if (pack) {
    plan.entries.erase(std::remove_if(plan.entries.begin(), plan.entries.end(), entry_is_free),
                       plan.entries.end());
  }
  plan.lastOwned = kNone;
  for (std::size_t i = plan.entries.size(); i > 0; --i) {
    if (!entry_is_free(plan.entries[i - 1])) {
      plan.lastOwned = static_cast<std::int64_t>(i - 1);
      break;
    }
  }
  return 0;
}

void pad_configuration(ChannelPlan& plan, std::uint32_t sectors) {
  if (plan.entries.size() >= sectors) return;
  plan.entries.reserve(sectors);
  plan.entries.resize(sectors, kEntryFree);
}

void print_channel_pattern(Console& con, const ChannelPlan& plan) {
  print_text(con, "------: Disposition pattern for Channel Interleave \n");
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    if (i % 20 == 0) {
      if (i > 0) print_text(con, "\n");
      print_text(con, "%04u]", static_cast<unsigned>(i));
    }
    const std::uint16_t e = plan.entries[i];
    if (e == kEntryFiller) {
      print_text(con, "GAP:");
    } else if (e == kEntryFree) {
      print_text(con, "DMY:");
    } else {
      print_text(con, "%03d:", static_cast<int>(e));
    }
  }
  print_text(con, "\n");
}

void start_channel_walk(const ChannelPlan& plan, ChannelWalk& walk) {
  walk.cursor = 0;
  walk.current.assign(plan.channels.size(), 0);
  walk.done.assign(plan.channels.size(), 0);
}

bool next_channel_sector(ChannelPlan& plan, ChannelWalk& walk, ChannelSector& sector) {
  if (walk.cursor >= plan.entries.size()) return false;
  sector = ChannelSector{};
  std::uint16_t& e = plan.entries[walk.cursor];
  const std::size_t c = static_cast<std::size_t>(e) - 1;
  if (entry_is_free(e) || c >= plan.channels.size() ||
      walk.current[c] >= plan.channels[c].sources.size()) {
    e = kEntryFiller;
  } else {
    const PlacedSource& s = plan.channels[c].sources[walk.current[c]];
    sector.channel = e;
    sector.source = walk.current[c];
    sector.sourceBegins = walk.done[c] == 0;
    if (++walk.done[c] >= s.sectorCount) {
      sector.sourceEnds = true;
      ++walk.current[c];
      walk.done[c] = 0;
    }
    sector.endOfFile = static_cast<std::int64_t>(walk.cursor) == plan.lastOwned;
  }
  ++walk.cursor;
  return true;
}

}  // namespace kwb
