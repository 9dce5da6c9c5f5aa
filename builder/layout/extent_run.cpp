/*
 * Writes one interleaved extent through a sink: units go out in plan order, dummy sectors fill the
 * holes between them, and the LSN after the extent is returned. `lsn` counts sectors of the image
 * and `cursor` sectors of the extent, and both must advance together.
 */
#include "layout/extent_run.h"

#include <algorithm>

namespace kwb {
namespace {

// `to` is exclusive: from cursor 3 to 5 two sectors are written. Nothing happens when the cursor
// is already there.
void dummies(ExtentSink& sink, std::int32_t& lsn, std::int64_t& cursor, std::int64_t to) {
  for (; cursor < to; ++cursor) sink.dummy_sector(lsn++);
}

std::int32_t write_units(Console& con, const RunOptions& options, const ExtentJob& job,
                         ExtentSink& sink, std::int32_t lsn) {
  const ExtentPlan& plan = *job.plan;
  const bool counter = job.imageBuilt && !options.silent;
  sink.extent_begins();
  // A requested LSN of 0 means none. One already passed is reported, and the extent is still
  // written from the current LSN.
  if (job.requestedLsn != 0 && job.requestedLsn < lsn) {
    set_detail(con, "ISO Extent(Files= %s...)set from LSN=%ld",
               job.names.empty() ? "" : job.names.front(), static_cast<long>(lsn));
    report_run_error(con, kErrMoveLocation);
  } else {
    while (lsn < job.requestedLsn) sink.dummy_sector(lsn++);
  }
  std::vector<std::uint32_t> written(plan.groups.size(), 0);
  // Starts at 0 after any leading dummies, so unit positions count from the extent's real start.
  std::int64_t cursor = 0;
  for (const ExtentUnit& unit : plan.units) {
    const InterleaveGroup& group = plan.groups[unit.group];
    const char* name = job.names[unit.group];
    dummies(sink, lsn, cursor, unit.position);
    // Called after the hole is filled, so the file gets the LSN of its first own sector.
    if (written[unit.group] == 0) sink.file_begins(group, lsn);
    lsn = sink.write_unit(group, lsn, unit.count);
    cursor += unit.count;
    written[unit.group] += unit.count;
    if (counter) {
      print_text(con, "\rFile Interleaved File(%ld/%ld)", static_cast<long>(cursor),
                 static_cast<long>(plan.length));
    }
    if (written[unit.group] >= group.sectorCount) {
      if (options.printChannel) print_text(con, "ISO file = %s\n", name);
      sink.file_ends(group, lsn);
    }
  }
  // The plan may be longer than its last unit, so the tail is filled too.
  dummies(sink, lsn, cursor, plan.length);
  if (counter) {
    print_text(con, "\rFile Interleaved File(%ld/%ld)", static_cast<long>(plan.length),
               static_cast<long>(plan.length));
  }
  if (options.printFileNo) print_extent_pattern(con, plan);
  sink.extent_ends();
  return lsn;
}

}  // namespace

std::int32_t write_extent(Console& con, const RunOptions& options, const ExtentJob& job,
                          ExtentSink& sink, std::int32_t lsn) {
  const bool lines = job.imageBuilt && !options.silent;
  if (options.printIso) print_sector_event(con, false, lsn, "Extent Begin\n");
  // The name list gives way to the sector events, but the counter and the closing line do not.
  if (lines && !options.printIso) {
    const std::size_t shown = std::min<std::size_t>(job.names.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) print_text(con, "<%s>", job.names[i]);
    print_text(con, ".......\n");
  }
  lsn = write_units(con, options, job, sink, lsn);
  if (lines) print_text(con, "...Done\n");
  if (options.printIso) print_sector_event(con, false, lsn, "Extent End\n");
  return lsn;
}

}  // namespace kwb
