// Channel interleave configuration: which channel owns each sector of a real-time file.
//
// A `File` of `Channel` blocks (without `SectorRate`) carries several channels in one run of
// sectors; every sector's subheader names its channel. Before the file is written, each
// sector is given to a channel: the configuration. Channels are placed in units of
// `UnitSize` sectors separated by `GapSize` sectors, at fixed times or one after another
// (pass 1); channels marked `Reallocation` then take whatever room is left, their sources
// with an end time placed backwards (pass 2) and the others forwards (pass 3). `Pack` removes
// the sectors no channel owns. The configuration lives in memory, two bytes per sector.
//
// Writing walks the configuration: an owned sector comes from the next sector of its
// channel's current source, a free one is a filler sector (channel 0).
//
// Units: positions and times count sectors from the file's first sector. Nothing here
// touches a file.
#pragma once

#include <cstdint>
#include <vector>

#include "base/console.h"

namespace kwb {

// Configuration entry values. Values 1 to 256 name the owning channel by its index (1 for
// the file's first `Channel` block); values with bit 15 set are free.
constexpr std::uint16_t kEntryFree = 0xC000;
constexpr std::uint16_t kEntryFiller = 0xA000;  // free, and written as a filler sector
constexpr bool entry_is_free(std::uint16_t e) { return (e & 0x8000) != 0; }

// Most entries a configuration may have (about 62 hours of sectors).
constexpr std::int64_t kMaxConfigEntries = std::int64_t{1} << 24;

// One `FileSource` of a channel as the placement sees it.
struct ChannelSourceSpec {
  std::uint32_t sectorCount = 0;  // sectors the source fills; 0: it cannot be measured
  // 0 counts as 1. A `UnitSize` is at most 65535; a multiplex channel is one unit of its
  // whole length.
  std::uint32_t unitSize = 1;
  std::uint16_t gapSize = 0;
  std::int32_t beginTimeF = 0;    // 0 = not given
  bool beginTimeFRelative = false;  // `BeginTimeF +`
  std::int32_t endTimeF = 0;      // the sector after its last sector; 0 = not given
  bool endTimeFRelative = false;  // `EndTimeF -`
  const char* name = "";          // MS-DOS file name, for the reports
};

// One `Channel` block.
struct ChannelSpec {
  std::uint8_t number = 0;  // subheader channel number
  bool reallocation = false;
  std::vector<ChannelSourceSpec> sources;
};

// A placed source: where it starts and how many sectors its channel gives it.
struct PlacedSource {
  std::uint32_t source = 0;  // index in its channel's sources
  std::int64_t start = 0;    // its first owned sector (before `Pack`)
  std::uint32_t sectorCount = 0;
};

struct PlannedChannel {
  std::uint16_t index = 0;  // 1 for the first `Channel` block
  bool dropped = false;     // left out (reported); its sources are not written
  std::vector<PlacedSource> sources;  // in order of their starts: the order they are written
};

struct ChannelPlan {
  std::vector<std::uint16_t> entries;   // the configuration, one entry per sector
  std::vector<PlannedChannel> channels;  // one per `Channel` block, in script order
  std::int64_t lastOwned = -1;          // the file's last data sector: end of file
  int droppedChannels = 0;              // channels left out by pass 1 (reported)
};

// Places `channels` into `plan`; with `pack` the free sectors are removed. Reports every
// failure with its run error (-60, -61 and, for the whole file, -61, -62, -63, -64 and -90).
// Returns 0 when the file can be written (some channels may be dropped: `droppedChannels`),
// else the run error that made the file fail (the plan is then empty).
int configure_channels(Console& con, const std::vector<ChannelSpec>& channels, bool pack,
                       ChannelPlan& plan);

// Raises the configuration to `sectors` entries with free ones (a file's MinLength).
void pad_configuration(ChannelPlan& plan, std::uint32_t sectors);

// Prints "------: Disposition pattern for Channel Interleave \n" and one entry per sector
// ("GAP:" written filler, "DMY:" free, "%03d:" the owning channel's index), 20 to a line,
// each line opened by "%04d]" with its first index, and a line end.
void print_channel_pattern(Console& con, const ChannelPlan& plan);

// One sector of the file in writing order.
struct ChannelSector {
  std::uint16_t channel = 0;  // owning channel index; 0: a filler sector
  std::uint32_t source = 0;   // index in the channel's `sources` (the placed order)
  bool sourceBegins = false;  // the first sector of that source
  bool sourceEnds = false;    // its last sector
  bool endOfFile = false;     // the file's last data sector
};

// Walks a plan sector by sector. Filler sectors are marked written (kEntryFiller) as they
// are passed, so that the pattern printed afterwards shows them.
struct ChannelWalk {
  std::uint32_t cursor = 0;  // next entry
  std::vector<std::uint32_t> current;  // per channel: its current placed source
  std::vector<std::uint32_t> done;     // per channel: sectors of that source walked
};

void start_channel_walk(const ChannelPlan& plan, ChannelWalk& walk);
// The sector at the cursor, then advances; false at the end of the configuration.
bool next_channel_sector(ChannelPlan& plan, ChannelWalk& walk, ChannelSector& sector);

}  // namespace kwb
