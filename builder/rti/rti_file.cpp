/*
 * Turns the TOC and REL tables of a finished layout into the RTI text. write_rti_file creates the
 * file and reports failures; write_rti folds the volume structure entries, then prints the banner,
 * the track section and the source file section. Both sections add the same address base to the
 * session's sector numbers as they print them, so the tables stay relative to the session. The
 * tables are changed on the way: entries are folded and index counts of 0 become 1.
 */
#include "rti/rti_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/geometry.h"
#include "host/hostfs.h"
#include "host/run_output.h"

namespace kwb {
namespace {

// Compared with the minutes before the two pregap seconds are added, so LSN 364499 still prints as
// 81:01:74 and the cap takes hold from 364500.
constexpr int kLastMinute = 80;

// One line of the file: the formatted text, then CR LF.
void line(std::FILE* out, const char* format, ...) KWB_PRINTF(2, 3);
// The CR LF is written as two literal bytes, which needs a binary stream. Results of the writes
// are not looked at here; an error stays in the stream's error flag until write_rti_file reads it.
void line(std::FILE* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  std::fputs("\r\n", out);
}

// The time of the session's `lsn` at its address on the disc (`base`: the session's LSN 0).
void time_line(std::FILE* out, const char* key, std::int32_t lsn, std::int32_t base) {
  const RtiTime t = rti_time(lsn + base);
  line(out, "    %s %02d:%02d:%02d", key, t.minutes, t.seconds, t.frames);
}

// A null result makes write_toc leave out the DiscType line.
const char* disc_type_name(DiscType type) {
  switch (type) {
    case kDiscCdrom:
      return "CdRom";
    case kDiscCdi:
      return "CdI";
    case kDiscRomxa:
      return "RomXa";
    case kDiscSemixa:
      return "SemiXa";
  }
  return nullptr;
}

// Audio tracks have no sector mode and are marked 99. For a null result the Mode line is left out.
const char* mode_name(std::uint8_t trackType) {
  switch (trackType) {
    case kTrackCdda:
      return "99";
    case kTrackMode0:
      return "0";
    case kTrackMode1:
      return "1";
    case kTrackMode2:
      return "2";
    default:
      return nullptr;
  }
}

// Track numbers 0 and 1 both print as track 1: an entry 0 that was not folded, because no track 1
// follows it, stands for the first track itself.
void write_toc_entry(std::FILE* out, TocEntry& entry, std::int32_t base) {
  if (entry.trackNumber < 2) {
    line(out, "  Tno    1");
    line(out, "    ControlCode %d", entry.controlCode);
    // The first sector of the session's pregap.
    if (base == 0) {
      line(out, "    BeginTime 00:00:00");
    } else {
      // With a base of 12000 this is address -150 + 12000 + 150 = 12000 frames, or 02:40:00.
      time_line(out, "BeginTime", -kPregapFrames, base);
    }
  } else {
    line(out, "  Tno    %d", entry.trackNumber);
    line(out, "    ControlCode %d", entry.controlCode);
    time_line(out, "BeginTime", entry.beginLsn, base);
  }
  // The pregap and the postgap share the keyword Gap; only their place, before the index lines or
  // after the mode, tells them apart.
  if (entry.pregap != 0) line(out, "    Gap %d", entry.pregap);
  if (entry.trackType == kTrackCdda && entry.pause != 0) line(out, "    Pause %d", entry.pause);
  if (entry.indexCount == 0) entry.indexCount = 1;
  line(out, "    TotalINo %d", entry.indexCount);
  for (const std::int32_t lsn : entry.indexes) time_line(out, "Index", lsn, base);
  time_line(out, "EndTime", entry.endLsn, base);
  if (const char* mode = mode_name(entry.trackType)) line(out, "    Mode %s", mode);
  if (entry.postgap != 0) line(out, "    Gap %d", entry.postgap);
  line(out, "  EndTrack");
}

void write_toc(std::FILE* out, TocTable& toc) {
  line(out, "[TOC]");
  // Without entries the section is its name alone, even if a catalogue number or lead-out is set.
  if (toc.entries.empty()) return;
  line(out, "CatalogNo %s", toc.catalogNo.c_str());
  if (const char* type = disc_type_name(toc.discType)) line(out, "DiscType %s", type);
  for (TocEntry& entry : toc.entries) write_toc_entry(out, entry, toc.addressBase);
  const RtiTime t = rti_time(toc.leadOutLsn + toc.addressBase);
  line(out, "LeadOut %02d:%02d:%02d", t.minutes, t.seconds, t.frames);
}

std::uint32_t smci_value(const RelSource& source) {
  // The first byte is the most significant: 01 02 24 05 (hex) prints as 16917509. The casts come
  // before the shifts because a promoted byte of 128 or more would reach the sign bit of an int.
  return static_cast<std::uint32_t>(source.smci[0]) << 24 |
         static_cast<std::uint32_t>(source.smci[1]) << 16 |
         static_cast<std::uint32_t>(source.smci[2]) << 8 | source.smci[3];
}

// Where an ISO file record stands in an extent, for its interleave lines.
struct InterleavePlace {
  bool inExtent = false;
  bool firstOfExtent = false;  // the first record of the first group
  bool inLastGroup = false;
};

void write_source(std::FILE* out, const RelTrack& track, const RelSource& source, int number,
                  std::int32_t base) {
  line(out, "\t\t\tDosFile\t%s", source.dosName.empty() ? "NOTFILE" : source.dosName.c_str());
  line(out, "\t\t\t\tDosLength\t%ld\t%ld", static_cast<long>(source.length),
       static_cast<long>(source.offset));
  if (source.channel != 0) {
    line(out, "\t\t\t\tChnlIntlv\t%d\t%d\t%d", source.channelUnitSize, source.channelGapSize,
         static_cast<int>(source.reallocation));
  }
  // Sector numbers are printed plain here, with the base but without the 150 frames that the times
  // include.
  line(out, "\t\t\t\tStLsn\t%ld", static_cast<long>(source.startLsn + base));
  line(out, "\t\t\t\tEndLsn\t%ld", static_cast<long>(source.endLsn + base));
  line(out, "\t\t\t\tLocalCNo %d", number);
  // Only Mode 2 sectors carry the subheader bytes shown by this line.
  if (track.trackType == kTrackMode2) {
    line(out, "\t\t\t\tSmci\t\t%lu", static_cast<unsigned long>(smci_value(source)));
  }
  if (track.trackType == kTrackCdda && !source.subSource.empty()) {
    line(out, "\t\t\t\tSubEmpty\t%d", static_cast<int>(source.subEmpty));
    line(out, "\t\t\t\tSubSource\t%s", source.subSource.c_str());
  }
  line(out, "\t\t\tEndDosFile");
}

void write_iso_file(std::FILE* out, const RelTrack& track, const RelIsoFile& file,
                    const InterleavePlace& place, std::int32_t base) {
  line(out, "\t\tLocalFNo\t%d", file.localFileNo);
  line(out, "\t\tIsoFile\t\t%s", file.isoName.empty() ? "NOTFILE" : file.isoName.c_str());
  if (place.inExtent) {
    // Both lines appear on one record when the extent has a single group.
    if (place.firstOfExtent) line(out, "\t\tInterleave");
    if (place.inLastGroup) line(out, "\t\tEndInterleave");
    line(out, "\t\tUnitSize\t%d", file.unitSize);
    line(out, "\t\tGapSize\t\t%d", file.gapSize);
  }
  line(out, "\t\tTotalCNo\t%d", file.sourceCount);
  // Source numbers restart at 1 for each ISO file.
  int number = 1;
  for (const RelSource& source : file.sources) write_source(out, track, source, number++, base);
  line(out, "\t\tEndIsoFile");
}

void write_rel(std::FILE* out, const RelTable& rel, std::int32_t base) {
  line(out, "[REL]");
  if (rel.tracks.empty()) return;
  line(out, "CdImageFile\t\t%s", rel.imageFile.empty() ? "NOTFILE" : rel.imageFile.c_str());
  line(out, "LeadInSize\t\t%ld", static_cast<long>(rel.leadInSize));
  for (const RelTrack& track : rel.tracks) {
    line(out, "Tno\t\t%d", track.trackNumber);
    line(out, "\tTotalFNo\t%d", track.isoFileCount);
    for (const RelItem& item : track.items) {
      if (item.kind == RelItem::kSingleFile) {
        for (const RelIsoFile& file : item.files) write_iso_file(out, track, file, {}, base);
        continue;
      }
      for (std::size_t g = 0; g < item.groups.size(); ++g) {
        const RelGroup& group = item.groups[g];
        for (std::size_t f = 0; f < group.files.size(); ++f) {
          InterleavePlace place;
          place.inExtent = true;
          place.firstOfExtent = g == 0 && f == 0;
          // Holds for each file of the last group, not just the final one.
          place.inLastGroup = g + 1 == item.groups.size();
          write_iso_file(out, track, group.files[f], place, base);
        }
      }
    }
  }
}

}  // namespace

// Minutes and seconds are split first, then the 150 frames go in as two whole seconds, which
// leaves the frames untouched. LSN 4350 is 0 min 58 s, becomes 60 s and carries to 01:00:00.
RtiTime rti_time(std::int32_t lsn) {
  RtiTime t;
  const std::int32_t minutes = lsn / kFramesPerMinute;
  t.frames = lsn % kFramesPerSecond;
  if (minutes > kLastMinute) {
    t.minutes = kLastMinute;
    t.seconds = (lsn / kFramesPerSecond) % kSecondsPerMinute;
    return t;
  }
  t.minutes = minutes;
  t.seconds = (lsn / kFramesPerSecond) % kSecondsPerMinute + kPregapFrames / kFramesPerSecond;
  if (t.seconds >= kSecondsPerMinute) {
    t.seconds -= kSecondsPerMinute;
    ++t.minutes;
  }
  return t;
}

void fold_volume_entries(TocRelTables& tocRel) {
  fold_volume_toc_entries(tocRel.toc.entries);

  std::vector<RelTrack>& tracks = tocRel.rel.tracks;
  // A session whose first track has no directory goes on with track 2; its volume entry then stays
  // separate.
  if (tracks.size() >= 2 && tracks[1].trackNumber == 1) {
    RelTrack& volume = tracks[0];
    RelTrack& first = tracks[1];
    first.items.insert(first.items.begin(), std::make_move_iterator(volume.items.begin()),
                       std::make_move_iterator(volume.items.end()));
    first.isoFileCount = static_cast<std::uint16_t>(first.isoFileCount + volume.isoFileCount);
    // The erase shifts the elements, so `volume` and `first` must not be used after it.
    tracks.erase(tracks.begin());
    std::uint8_t number = 0;
    for (RelItem& item : tracks[0].items) {
      // Files inside extents keep the numbers they have, and the count passes over them.
      if (item.kind != RelItem::kSingleFile) continue;
      for (RelIsoFile& file : item.files) file.localFileNo = ++number;
    }
  }
}

void write_rti(std::FILE* out, const Banner& banner, TocRelTables& tocRel) {
  // Has to come first, since both sections print from the folded tables.
  fold_volume_entries(tocRel);
  line(out, ";%s", banner.version.c_str());
  line(out, ";%s", banner.notice.c_str());
  write_toc(out, tocRel.toc);
  write_rel(out, tocRel.rel, tocRel.toc.addressBase);
}

Status write_rti_file(Console& con, std::string& rtiName, const Banner& banner,
                      TocRelTables& tocRel) {
  spell_output_name(rtiName);
  // Binary, so that the CR LF line ends are the same bytes on every host.
  OutputFile file = create_run_output(con, rtiName);
  if (!file) {
    set_detail(con, "file = %s", rtiName.c_str());
    report_run_error(con, kErrOpen);
    return Status::kFailed;
  }
  write_rti(file.get(), banner, tocRel);
  // A file cut short by the disc filling up must not pass for a complete one.
  const bool failed = std::ferror(file.get()) != 0;
  // The error flag is read before closing because the stream is gone afterwards. Buffered text may
  // reach the disc only in close(), so its result counts as well.
  if (file.close() != 0 || failed) {
    set_detail(con, "file = %s: %s", rtiName.c_str(), std::strerror(errno));
    report_run_error(con, kErrWrite);
    return Status::kFailed;
  }
  return Status::kOk;
}

}  // namespace kwb
