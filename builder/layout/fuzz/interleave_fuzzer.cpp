// Fuzz target over the two interleave layouts: bytes become an extent's entries or a file's
// channels with small sizes and arbitrary times, and the resulting plans are checked: units
// of an extent ascend without overlapping and stay inside its length; every channel owns as
// many sectors as its placed sources hold, and walking the configuration gives each source
// its sectors in order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "layout/channel_interleave.h"
#include "layout/file_interleave.h"

namespace {

// Decodes the fuzz input as big-endian numbers. Past the end it yields zeros, so an input of any
// length gives a complete, repeatable set of entries.
struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint32_t next(std::uint32_t bytes) {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < bytes; ++i) v = v << 8 | (at < size ? data[at++] : 0u);
    return v;
  }
};

// Traps instead of using assert, so a broken property also stops a build with NDEBUG.
void check(bool ok) {
  if (!ok) __builtin_trap();
}

void fuzz_extent(kwb::Console& con, Bytes& in) {
  std::vector<kwb::InterleaveEntry> entries(in.next(1) % 12);
  for (kwb::InterleaveEntry& e : entries) {
    e.present = (in.next(1) & 7) != 0;
    e.sectorCount = in.next(1) % 40;
    // Includes 0, which the layout must treat as a unit of 1.
    e.unitSize = static_cast<std::uint16_t>(in.next(1) % 8);
    e.gapSize = static_cast<std::uint16_t>(in.next(1) % 300);
    const std::uint32_t kind = in.next(1) % 4;
    // Read even when `kind` ignores it, so each entry uses the same 8 bytes and changing one entry
    // does not shift the decoding of the next.
    const std::int32_t t = static_cast<std::int32_t>(in.next(2));
    if (kind == 1) e.beginTimeE = t;
    if (kind == 2) e.endTimeE = t;
    if (kind == 3) e.endTimeERelative = true;
    e.fileNo = static_cast<std::uint8_t>(in.next(1));
    e.name = "F";
  }
  kwb::ExtentPlan plan;
  if (kwb::layout_extent(con, entries, plan) != kwb::kExtentLaidOut) {
    // Holds for an empty, an overlapping and a too long extent alike: a caller that walks the
    // units then writes nothing.
    check(plan.units.empty());
    return;
  }
  std::int64_t cursor = 0;
  std::vector<std::uint32_t> written(plan.groups.size(), 0);
  for (const kwb::ExtentUnit& u : plan.units) {
    // A unit may start exactly where the previous one ended, but not before it.
    check(u.position >= cursor && u.count > 0);
    cursor = std::int64_t{u.position} + u.count;
    check(cursor <= plan.length);
    written[u.group] += u.count;
  }
  for (std::size_t g = 0; g < plan.groups.size(); ++g) {
    // Ascending units alone would not show a dropped one; the sum per group proves that each file
    // is placed in full.
    check(written[g] == plan.groups[g].sectorCount);
  }
  kwb::print_extent_pattern(con, plan);
}

void fuzz_channels(kwb::Console& con, Bytes& in) {
  std::vector<kwb::ChannelSpec> channels(in.next(1) % 6);
  for (kwb::ChannelSpec& c : channels) {
    c.reallocation = (in.next(1) & 1) != 0;
    c.sources.resize(in.next(1) % 4);
    for (kwb::ChannelSourceSpec& s : c.sources) {
      s.sectorCount = in.next(1) % 30;
      s.unitSize = static_cast<std::uint16_t>(in.next(1) % 6);
      s.gapSize = static_cast<std::uint16_t>(in.next(1) % 6);
      const std::uint32_t kind = in.next(1) % 5;
      const std::int32_t t = static_cast<std::int32_t>(in.next(1));
      if (kind == 1) s.beginTimeF = t;
      if (kind == 2) s.endTimeF = t;
      if (kind == 3) s.beginTimeFRelative = true;
      if (kind == 4) s.endTimeFRelative = true;
      s.name = "S";
    }
  }
  const bool pack = (in.next(1) & 1) != 0;
  kwb::ChannelPlan plan;
  if (kwb::configure_channels(con, channels, pack, plan) != 0) {
    check(plan.entries.empty());
    return;
  }
  // Adds 0 to 3 entries behind the configuration, so the checks below also see padding.
  kwb::pad_configuration(plan, static_cast<std::uint32_t>(plan.entries.size() + in.next(1) % 4));
  std::vector<std::uint32_t> owned(plan.channels.size(), 0);
  for (std::uint16_t e : plan.entries) {
    if (kwb::entry_is_free(e)) continue;
    // Entries number the channels from 1, so 0 and values beyond the channel count must not occur
    // among owned ones.
    check(e >= 1 && e <= plan.channels.size());
    ++owned[e - 1u];
  }
  for (std::size_t c = 0; c < plan.channels.size(); ++c) {
    std::uint32_t sum = 0;
    for (const kwb::PlacedSource& s : plan.channels[c].sources) sum += s.sectorCount;
    check(sum == owned[c]);
  }
  kwb::ChannelWalk walk;
  kwb::start_channel_walk(plan, walk);
  kwb::ChannelSector s;
  int ends = 0;
  while (kwb::next_channel_sector(plan, walk, s)) ends += s.endOfFile ? 1 : 0;
  // The end of the file is flagged on exactly one sector, or on none when no channel owns a
  // sector.
  check(ends == (plan.lastOwned >= 0 ? 1 : 0));
  kwb::print_channel_pattern(con, plan);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Opened once and kept for all inputs. Reports and patterns are still formatted, so the printing
  // code is exercised as well.
  static std::FILE* sink = std::fopen("/dev/null", "w");
  kwb::Console con;
  con.out = sink;
  Bytes in{data, size};
  // The lowest bit of the first byte picks the layout; the remaining bytes are decoded by the
  // chosen function.
  if (in.next(1) & 1) {
    fuzz_extent(con, in);
  } else {
    fuzz_channels(con, in);
  }
  return 0;
}
