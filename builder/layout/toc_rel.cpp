/*
 * Records the session writers' events in two tables that share one track counter. A track begin
 * appends a TOC entry stamped with the counter and then a REL track; file and source events hang
 * their records below the last REL track, so events must arrive nested, in writing order. End
 * events look their record up again, often as the last one appended, and store the LSN before the
 * one given; a track end then raises the counter. Appends run under a guard that turns
 * std::bad_alloc into a console report and an error code.
 */
#include "layout/toc_rel.h"

#include <new>
#include <utility>

#include "base/stop.h"

namespace kwb {
namespace {

// Subheader of the volume structure sectors: file 0, channel 0, data, no coding information.
constexpr std::uint8_t kVolumeSmci[4] = {0, 0, kSubmodeData, 0};

// Runs `step`, which only appends to the tables; false when memory ran out on the way.
template <typename Step>
bool append_guarded(Step&& step) {
  // Only std::bad_alloc is turned into false; any other exception passes through. The steps build
  // their record in locals and push it last, so a failure on the way leaves no half-filled record
  // in a table.
  try {
    step();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Returns the code it reports, so that a caller can report and leave in one statement; callers
// that return a pointer drop the code and return null instead.
int internal_error(TocRelTables& t, const char* what) {
  set_detail(*t.con, "%s", what);
  report_run_error(*t.con, kErrInternal);
  return kErrInternal;
}

int toc_memory_error(TocRelTables& t) {
  set_detail(*t.con, "TOC table for TRACK #%d, INDEX #%d", t.trackCounter, 0);
  report_run_error(*t.con, kErrMemory);
  return kErrMemory;
}

// `what` names the event that ran out of memory; the caller's record is not in the table then, so
// counts must be raised only after a successful append.
int rel_memory_error(TocRelTables& t, const char* what) {
  set_detail(*t.con, "REL table: %s ", what);
  report_run_error(*t.con, kErrMemory);
  return kErrMemory;
}

// The last TOC entry when it belongs to the current track, else null after the report.
TocEntry* current_entry(TocRelTables& t) {
  // The number check catches an end or index event without its begin: once a track end has raised
  // the counter, the last entry no longer matches. The pointer returned holds only until the next
  // entry is appended, which may move the vector.
  if (t.toc.entries.empty() || t.toc.entries.back().trackNumber != t.trackCounter) {
    internal_error(t, "Unmatched TRACK No.");
    return nullptr;
  }
  return &t.toc.entries.back();
}

// The last REL track, else null after the report. Unlike the TOC lookup it does not compare the
// track number.
RelTrack* current_rel_track(TocRelTables& t) {
  if (t.rel.tracks.empty()) {
    internal_error(t, "Not Call TRACK_BEGIN");
    return nullptr;
  }
  return &t.rel.tracks.back();
}

// The last item of the current REL track, else null after the report.
RelItem* current_item(TocRelTables& t) {
  RelTrack* track = current_rel_track(t);
  if (track == nullptr) return nullptr;
  if (track->items.empty()) {
    internal_error(t, "Not Call ISOF_BEGIN");
    return nullptr;
  }
  return &track->items.back();
}

// The ISO file record that a source event belongs to: the file of a single-file item, or
// inside an extent the file with the source's file serial. Null after the report.
RelIsoFile* source_owner(TocRelTables& t, const RelSourceInfo& source) {
  RelItem* item = current_item(t);
  if (item == nullptr) return nullptr;
  if (item->kind == RelItem::kSingleFile) {
    // A single-file item without a file falls through to the report below, as does an extent in
    // which no serial matches.
    if (!item->files.empty()) return &item->files.back();
  } else {
    for (RelGroup& group : item->groups) {
      for (RelIsoFile& file : group.files) {
        // The first match wins, in group order and then file order, so files of one extent are
        // told apart by serial alone.
        if (file.fileSerial == source.fileSerial) return &file;
      }
    }
  }
  internal_error(t, "Not Call ISOF_BEGIN");
  return nullptr;
}

// Appends a REL track for the track counter and, at counter 0, its volume structure item.
int open_rel_track(TocRelTables& t, std::uint8_t trackType, std::int32_t lsn) {
  RelTrack track;
  track.trackType = trackType;
  track.trackNumber = t.trackCounter;
  if (!append_guarded([&] { t.rel.tracks.push_back(std::move(track)); })) {
    return rel_memory_error(t, "Track Begin");
  }
  if (t.trackCounter == 0) {
    // Taken after the push, because the local track has been moved from and the record now lives
    // in the vector.
    RelTrack& volumeTrack = t.rel.tracks.back();
    // No file or source events are needed for the volume structure: its item, file and source are
    // made here in one go, with serial and counts already at 1. The source stays open until
    // close_rel_track fills in its end and sizes.
    const bool made = append_guarded([&] {
      RelSource source;
      source.dosName = t.volumeFileName;
      source.startLsn = lsn;
      for (int i = 0; i < 4; ++i) source.smci[i] = kVolumeSmci[i];
      source.sourceSerial = 1;
      RelIsoFile file;
      file.isoName = t.volumeFileName;
      file.localFileNo = 1;
      file.sourceCount = 1;
      file.sources.push_back(std::move(source));
      RelItem item;
      item.kind = RelItem::kSingleFile;
      item.files.push_back(std::move(file));
      volumeTrack.items.push_back(std::move(item));
    });
    if (!made) {
      // Without the volume structure item the RTI file could not describe track 1.
      rel_memory_error(t, "RTI:making Track 0 Information");
      stop_run(*t.con, 3);
    }
    volumeTrack.isoFileCount = 1;
  }
  if (t.options->printIso == 0) print_text(*t.con, "\nTrack %d\n", t.trackCounter);
  return 0;
}

// Closes the current REL track at `lsn`: at counter 0 the volume structure source ends.
void close_rel_track(TocRelTables& t, std::int32_t lsn) {
  if (t.trackCounter == 0) {
    RelTrack* track = current_rel_track(t);
    if (track != nullptr) {
      if (track->items.empty() || track->items.front().files.empty() ||
          track->items.front().files.front().sources.empty()) {
        internal_error(t, "Not Call ISOF_BEGIN");
      } else {
        RelSource& source = track->items.front().files.front().sources.front();
        // The volume structure is measured from LSN 0, so `lsn` is also its sector count. Closing
        // at 200 gives last LSN 199 and 200 * 2048 = 409600 bytes.
        source.endLsn = lsn - 1;
        source.fileSize = lsn * 2048;
        source.length = lsn * 2048;
        source.offset = 0;
      }
    }
  }
  if (t.options->printIso == 0) {
    print_done(*t.con);
    print_text(*t.con, "%s", kBlankLine);
    print_text(*t.con, "%s\n", kBlankLine);
  }
}

int append_entry(TocRelTables& t, const TocEntry& entry) {
  if (!append_guarded([&] { t.toc.entries.push_back(entry); })) return toc_memory_error(t);
  return 0;
}

}  // namespace

// With the counter back at 0, the next track begin opens the volume structure entry again.
// Pointers into the old entries and tracks become invalid.
void reset_session_tables(TocRelTables& t) {
  t.toc.entries.clear();
  t.toc.leadOutLsn = 0;
  t.rel.tracks.clear();
  t.trackCounter = 0;
  t.volumeFileName.clear();
}

std::uint8_t rel_submode(const FileSource& source) {
  const std::uint8_t form = source.dataType != kForm1 ? kSubmodeForm2 : 0;
  // The Audio types are those of the sectors; Video is VIDEO alone, and every other type
  // (MPEG_VIDEO among them) is recorded as Data.
  std::uint8_t type = kSubmodeData;
  // VIDEO is tested by its exact source type, not by its sector type bit, which keeps MPEG_VIDEO
  // out of this branch. An audio source that is not Form 1 gives 0x20 | 0x04 = 0x24.
  if (source.sourceType == kSourceVideo) {
    type = kSubmodeVideo;
  } else if (xa_sector_type_bit(source.sourceType) == kSubmodeAudio) {
    type = kSubmodeAudio;
  }
  return static_cast<std::uint8_t>(form | type);
}

int toc_track_begin(TocRelTables& t, const Track* track, TrackType currentType, std::int32_t lsn) {
  TocEntry entry;
  entry.beginLsn = lsn;
  entry.trackNumber = t.trackCounter;
  entry.controlCode = kControlData;
  // Without a track the gaps keep their default of 0.
  if (track != nullptr) {
    entry.pregap = static_cast<std::uint16_t>(track->pregap);
    entry.postgap = static_cast<std::uint16_t>(track->postGap);
    entry.trackType = track->trackType;
  } else {
    entry.trackType = currentType;
  }
  if (const int rc = append_entry(t, entry); rc != 0) return rc;
  return open_rel_track(t, entry.trackType, lsn);
}

int toc_track_end(TocRelTables& t, const Track* track, std::int32_t lsn) {
  TocEntry* entry = current_entry(t);
  if (entry == nullptr) return kErrInternal;
  // For an entry begun at 500, an end at 800 stores 799, while an end at 500 stores 500 and not
  // 499, so the end never lies before the begin.
  entry->endLsn = lsn == entry->beginLsn ? entry->beginLsn : lsn - 1;
  if (track != nullptr) entry->postgap = static_cast<std::uint16_t>(track->postGap);
  // Must run before the counter is raised: close_rel_track recognises the volume structure by
  // counter 0.
  close_rel_track(t, lsn);
  ++t.trackCounter;
  return 0;
}

void toc_raise_track_counter(TocRelTables& t) { ++t.trackCounter; }

int toc_index(TocRelTables& t, std::int32_t lsn) {
  TocEntry* entry = current_entry(t);
  if (entry == nullptr) return kErrInternal;
  if (!append_guarded([&] { entry->indexes.push_back(lsn); })) return toc_memory_error(t);
  // Raised only after the push succeeded, which keeps the count equal to the size of `indexes`.
  ++entry->indexCount;
  return 0;
}

int toc_cdda_track_begin(TocRelTables& t, const CddaTrack& track, std::int32_t lsn) {
  TocEntry entry;
  entry.beginLsn = lsn;
  entry.trackNumber = t.trackCounter;
  entry.trackType = kTrackCdda;
  entry.pause = static_cast<std::uint16_t>(track.pause);
  // The added values use bits that are clear in both bases, so the sums never carry. A
  // four-channel track with preemphasis and copy permitted gets 161 + 8 + 2 = 171; a plain one
  // with copy permitted gets 130.
  std::uint8_t code = track.preemphasis != 0 ? kControlAudioPreemphasis : kControlAudio;
  if (track.channels == 4) code = static_cast<std::uint8_t>(code + kControlFourChannels);
  if (track.copy != 0) code = static_cast<std::uint8_t>(code + kControlCopy);
  entry.controlCode = code;
  if (const int rc = append_entry(t, entry); rc != 0) return rc;
  return open_rel_track(t, kTrackCdda, lsn);
}

int toc_cdda_track_end(TocRelTables& t, const CddaTrack& /*track*/, std::int32_t lsn) {
  TocEntry* entry = current_entry(t);
  if (entry == nullptr) return kErrInternal;
  entry->endLsn = lsn - 1;
  close_rel_track(t, lsn);
  ++t.trackCounter;
  return 0;
}

int rel_extent_begin(TocRelTables& t) {
  RelTrack* track = current_rel_track(t);
  if (track == nullptr) return kErrInternal;
  RelItem item;
  // The item starts without groups; rel_iso_file_begin adds one for each new local file number.
  item.kind = RelItem::kExtent;
  if (!append_guarded([&] { track->items.push_back(std::move(item)); })) {
    return rel_memory_error(t, "Extent Begin");
  }
  return 0;
}

// Nothing is stored: an extent counts as open for as long as its item is the last of the track.
int rel_extent_end(TocRelTables& /*t*/) { return 0; }

int rel_iso_file_begin(TocRelTables& t, const RelFileInfo& info, std::int32_t lsn) {
  RelTrack* track = current_rel_track(t);
  if (track == nullptr) return kErrInternal;
  RelItem* extent = nullptr;
  if (info.localFileNo != 0) {
    // An interleaved file belongs to the extent that is open: the track's last item.
    if (track->items.empty() || track->items.back().kind != RelItem::kExtent) {
      return internal_error(t, "Not Call EXTENT_BEGIN");
    }
    extent = &track->items.back();
  }
  const bool made = append_guarded([&] {
    RelIsoFile file;
    file.isoName = info.file != nullptr ? info.file->isoName : std::string(kDummyIsoName);
    file.unitSize = info.unitSize;
    file.gapSize = info.gapSize;
    file.fileSerial = info.file != nullptr ? info.file->serial : 0;
    file.localFileNo = info.localFileNo;
    file.file = info.file;
    file.firstLsn = lsn;
    // An empty range until the file ends: begun at 300, the file covers 300 to 299.
    file.lastLsn = lsn - 1;
    if (extent == nullptr) {
      RelItem item;
      item.kind = RelItem::kSingleFile;
      item.files.push_back(std::move(file));
      track->items.push_back(std::move(item));
      return;
    }
    // Files with local numbers 1, 2, 1 end up as group 1 with two files and group 2 with one. A
    // new group is made only when no key matches.
    for (RelGroup& group : extent->groups) {
      if (group.key == info.localFileNo) {
        group.files.push_back(std::move(file));
        return;
      }
    }
    RelGroup group;
    group.key = info.localFileNo;
    group.files.push_back(std::move(file));
    extent->groups.push_back(std::move(group));
  });
  if (!made) return rel_memory_error(t, "Isofile Begin");
  ++track->isoFileCount;
  return 0;
}

int rel_iso_file_end(TocRelTables& t, const RelFileInfo& info, std::int32_t lsn) {
  RelItem* item = current_item(t);
  if (item == nullptr) return kErrInternal;
  if (item->kind == RelItem::kSingleFile && !item->files.empty()) {
    // The number is 0 while a single file is being written, which is how its begin event is told
    // from an interleaved one; it is recorded as 1 from here on.
    item->files.back().localFileNo = 1;
    item->files.back().lastLsn = lsn - 1;
  }
  // A single-file item has no groups, so this loop concerns extents. Interleaved files are matched
  // by their `File` pointer, since the one that ends need not be the last one begun.
  for (RelGroup& group : item->groups) {
    for (RelIsoFile& file : group.files) {
      if (info.file != nullptr && file.file == info.file) file.lastLsn = lsn - 1;
    }
  }
  return 0;
}

int rel_source_begin(TocRelTables& t, const RelSourceInfo& info, std::uint8_t fileNumber,
                     std::uint8_t channelNumber, std::int32_t lsn) {
  RelIsoFile* file = source_owner(t, info);
  if (file == nullptr) return kErrInternal;
  // A default block stands in for a missing source, so the code below reads names, offset and
  // coding information without testing for null.
  static const FileSource kNoSource;
  const FileSource& block = info.source != nullptr ? *info.source : kNoSource;
  const bool made = append_guarded([&] {
    RelSource source;
    source.dosName = block.name;
    source.subSource = block.extras().subSource;
    source.subEmpty = block.extras().subEmpty;
    source.startLsn = lsn;
    source.fileSize = info.fileSize;
    // An explicit offset, 0 included, takes precedence over the one in the script; only a negative
    // value falls back to it. The fallback is widened so that both branches have the same type
    // before the cast.
    source.offset = static_cast<std::int32_t>(info.fileOffset >= 0 ? info.fileOffset
                                                                   : std::int64_t{block.offset});
    source.length = info.length;
    source.smci[0] = fileNumber;
    source.smci[1] = channelNumber;
    source.smci[2] = rel_submode(block);
    source.smci[3] = block.codingInformation;
    source.channel = info.channel;
    source.sourceSerial = info.sourceSerial;
    source.channelUnitSize = block.extras().unitSize;
    source.channelGapSize = block.extras().gapSize;
    source.reallocation = info.reallocation;
    // Only the file's own source list grows here, so `file` stays valid for the count below.
    file->sources.push_back(std::move(source));
  });
  if (!made) return rel_memory_error(t, "source DOS file Begin");
  ++file->sourceCount;
  return 0;
}

int rel_source_end(TocRelTables& t, const RelSourceInfo& info, std::int32_t lsn) {
  RelIsoFile* file = source_owner(t, info);
  if (file == nullptr) return kErrInternal;
  RelSource* source = nullptr;
  if (info.channel != 0) {
    // Channels end in any order: the source is the one with the cursor's serial.
    for (RelSource& s : file->sources) {
      if (s.sourceSerial == info.sourceSerial) {
        source = &s;
        break;
      }
    }
  } else if (!file->sources.empty()) {
    source = &file->sources.back();
  }
  if (source == nullptr) return internal_error(t, "Not Call SOURCE_BEGIN");
  source->endLsn = lsn - 1;
  return 0;
}

void fold_volume_toc_entries(std::vector<TocEntry>& entries) {
  // When the counter was raised without an entry, the second entry is number 2 and the list stays
  // as it is.
  if (entries.size() < 2 || entries[1].trackNumber != 1) return;
  TocEntry& volume = entries[0];
  TocEntry& first = entries[1];
  first.beginLsn = volume.beginLsn;
  // Replaces the track's own index points. Its end LSN, postgap, type and control code remain: a
  // volume entry from 0 and a track 1 from 200 to 999 become track 1 from 0 to 999.
  first.indexes = std::move(volume.indexes);
  first.indexCount = volume.indexCount;
  first.pregap = volume.pregap;
  // Must come last: erasing shifts the entries down, after which both references no longer name
  // the entries they were bound to.
  entries.erase(entries.begin());
}

}  // namespace kwb
