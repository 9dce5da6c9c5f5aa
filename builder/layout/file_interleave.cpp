#include "layout/file_interleave.h"

#include <algorithm>
#include <queue>

namespace kwb {
namespace {

// A group waiting in the queue: ordered by the position of its next unit; among equal
// positions the group queued first goes first.
struct QueuedGroup {
  std::int64_t position;
  std::uint64_t order;
  std::uint32_t group;
  std::uint32_t remaining;  // sectors still to write
};

struct LaterFirst {
  bool operator()(const QueuedGroup& a, const QueuedGroup& b) const {
    if (a.position != b.position) return a.position > b.position;
    return a.order > b.order;
  }
};

// Start of the group of `e`, with l its full span; reports a time that does not fit.
std::int64_t start_position(Console& con, const InterleaveEntry& e, std::int64_t l,
                            bool& timed) {
  timed = false;
  if (e.endTimeE > 0) {
    if (e.endTimeE >= l) {
      timed = true;
      return e.endTimeE - l;
    }
  } else if (e.beginTimeE > 0) {
    timed = true;
    return e.beginTimeE;
  } else if (!e.endTimeERelative) {
    return 0;
  }
  // `EndTimeE -` would end the file at its group's position, which is 0 for a new group.
  set_detail(con, "File Interleaved ISO file = %s", e.name);
  report_run_error(con, kErrOverSpace);
  return 0;
}

// Where an untimed group goes: past every queued group that starts exactly at the candidate
// position, each pushing the candidate by its unit. `queued` is sorted by position.
std::int64_t first_free_position(const std::vector<QueuedGroup>& queued,
                                 const std::vector<InterleaveGroup>& groups) {
  std::int64_t candidate = 0;
  auto it = queued.begin();
  while (true) {
    it = std::lower_bound(it, queued.end(), candidate,
                          [](const QueuedGroup& q, std::int64_t p) { return q.position < p; });
    if (it == queued.end() || it->position != candidate) return candidate;
    candidate += std::max<std::uint16_t>(groups[it->group].unitSize, 1);
    ++it;
  }
}

}  // namespace

std::int64_t interleave_span(std::uint32_t sectors, std::uint32_t unit, std::uint32_t gap,
                             std::int64_t* full) {
  const std::int64_t u = std::max<std::uint32_t>(unit, 1);
  const std::int64_t n = (std::int64_t{sectors} + u - 1) / u;
  const std::int64_t l = n == 0 ? 0 : n * (u + gap) - gap;
  if (full != nullptr) *full = l;
  const std::int64_t rest = std::int64_t{sectors} % u;
  return rest == 0 ? l : l - (u - rest);
}

int first_entry_past(const std::vector<InterleaveEntry>& entries, std::int64_t room,
                     std::int64_t& reach) {
  std::int64_t total = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const InterleaveEntry& e = entries[i];
    if (!e.present || e.sectorCount == 0) continue;
    total += e.sectorCount;
    const std::int64_t span = interleave_span(e.sectorCount, e.unitSize, e.gapSize, nullptr);
    const std::int64_t needed = std::max(total, span);
    if (needed > room) {
      reach = needed;
      return static_cast<int>(i);
    }
  }
  reach = 0;
  return -1;
}

int layout_extent(Console& con, const std::vector<InterleaveEntry>& entries, ExtentPlan& plan) {
  plan = ExtentPlan{};
  // The queue before writing starts, kept sorted: a group goes before the first queued group
  // with a larger position.
  std::vector<QueuedGroup> queued;
  std::uint64_t order = 0;
  std::int64_t length = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const InterleaveEntry& e = entries[i];
    if (!e.present || e.sectorCount == 0) continue;
    InterleaveGroup g;
    g.entry = static_cast<std::uint32_t>(i);
    g.localNumber = static_cast<std::uint16_t>(i + 1);
    g.fileNo = e.fileNo;
    g.unitSize = std::max<std::uint16_t>(e.unitSize, 1);
    g.gapSize = e.gapSize;
    g.sectorCount = e.sectorCount;
    if (e.unitSize > 255 || e.gapSize > 255) {
      print_text(con,
                 "\n------: Warning: UnitSize %u or GapSize %u of ISO file = %s does not fit "
                 "its directory record; ISO readers that honour interleaving cannot read it\n",
                 static_cast<unsigned>(g.unitSize), static_cast<unsigned>(g.gapSize), e.name);
    }
    std::int64_t l = 0;
    g.span = interleave_span(g.sectorCount, g.unitSize, g.gapSize, &l);
    g.start = start_position(con, e, l, g.timed);
    if (g.start == 0 && !g.timed) {
      g.start = first_free_position(queued, plan.groups);
    }
    if (g.start + g.span > kMaxExtentSectors) {
      set_detail(con, "File Interleaved ISO file = %s", e.name);
      report_run_error(con, kErrOverSpace);
      plan = ExtentPlan{};
      return kExtentTooLong;
    }
    length = std::max(length, g.start + g.span);
    const QueuedGroup q{g.start, 0, static_cast<std::uint32_t>(plan.groups.size()),
                        g.sectorCount};
    auto at = std::upper_bound(queued.begin(), queued.end(), q.position,
                               [](std::int64_t p, const QueuedGroup& x) { return p < x.position; });
    queued.insert(at, q);
    plan.groups.push_back(g);
  }
  if (plan.groups.empty()) return kExtentEmpty;
  plan.length = static_cast<std::uint32_t>(length);

  // Run the writing order: always the group whose next unit comes first.
  std::priority_queue<QueuedGroup, std::vector<QueuedGroup>, LaterFirst> heap;
  for (QueuedGroup q : queued) {
    q.order = order++;
    heap.push(q);
  }
  std::size_t units = 0;
  for (const InterleaveGroup& g : plan.groups) {
    units += (g.sectorCount + g.unitSize - 1) / g.unitSize;
  }
  plan.units.reserve(units);
  std::int64_t cursor = 0;
  while (!heap.empty()) {
    QueuedGroup q = heap.top();
    heap.pop();
    const InterleaveGroup& g = plan.groups[q.group];
    if (q.position < cursor) {
      set_detail(con, "File Interleaved file=%s", entries[g.entry].name);
      report_run_error(con, kErrOverlapped);
      plan.units.clear();
      return kExtentOverlap;
    }
    const std::uint32_t count = std::min<std::uint32_t>(g.unitSize, q.remaining);
    plan.units.push_back({static_cast<std::uint32_t>(q.position), q.group, count});
    cursor = q.position + count;
    q.remaining -= count;
    if (q.remaining > 0) {
      q.position += std::int64_t{g.unitSize} + g.gapSize;
      q.order = order++;
      heap.push(q);
    }
  }
  return kExtentLaidOut;
}

void extent_pattern(const ExtentPlan& plan, std::vector<std::uint8_t>& out) {
  out.assign(plan.length, 0);
  for (const ExtentUnit& u : plan.units) {
    std::fill_n(out.begin() + u.position, u.count, plan.groups[u.group].fileNo);
  }
}

void print_extent_pattern(Console& con, const ExtentPlan& plan) {
  print_text(con, "------: Disposition pattern for File Interleave \n");
  std::size_t next = 0;  // next unit
  std::uint32_t left = 0;  // sectors of the current unit still to print
  std::uint8_t fileNo = 0;
  for (std::uint32_t i = 0; i < plan.length; ++i) {
    if (left == 0 && next < plan.units.size() && plan.units[next].position == i) {
      left = plan.units[next].count;
      fileNo = plan.groups[plan.units[next].group].fileNo;
      ++next;
    }
    const std::uint8_t value = left > 0 ? fileNo : 0;
    if (left > 0) --left;
    if (i % 20 == 0) {
      if (i > 0) print_text(con, "\n");
      print_text(con, "%04u]", static_cast<unsigned>(i));
    }
    if (value == 254) {
      print_text(con, "GAP:");
    } else if (value == 255) {
      print_text(con, "DMY:");
    } else {
      print_text(con, "%03d:", value);
    }
  }
  if (plan.length % 20 != 1) print_text(con, "\n");
}

}  // namespace kwb
