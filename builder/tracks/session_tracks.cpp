#include "tracks/session_tracks.h"

#include "tracks/track_files.h"

namespace kwb {
namespace {

constexpr std::int32_t kFirstTrackEnd = 316;  // the first track ends no earlier than LSN 315
// A Mode 2 first track of the disc (a Video CD's or a CD-i Bridge disc's) ends no earlier than
// LSN 299, as those discs have it.
constexpr std::int32_t kFirstMode2TrackEnd = 300;
constexpr std::int32_t kMinimumTrack = 300;   // sectors of every further track

void set_track_type(ContentWriter& cw, std::uint8_t type) {
  cw.sectors->context.trackMode = type;
}

// `discFirst`: the track is the disc's first track (not the volume track of a later
// session).
std::int32_t write_first_track(ContentWriter& cw, const Track& track, bool discFirst,
                               std::int32_t lsn) {
  TocRelTables& t = *cw.tocRel;
  if (track.root == nullptr) {
    lsn = write_gap_sectors(cw, nullptr, track.postGap, lsn);
    toc_track_end(t, &track, lsn);
    toc_raise_track_counter(t);
    return lsn;
  }
  toc_track_end(t, nullptr, lsn);
  toc_track_begin(t, &track, track.trackType, lsn);
  toc_index(t, lsn);
  set_track_type(cw, track.trackType);
  lsn = write_track_files(cw, track.root.get(), lsn);
  const bool mode2 = discFirst && track.trackType == kTrackMode2;
  lsn = pad_to(cw, lsn, mode2 ? kFirstMode2TrackEnd : kFirstTrackEnd);
  lsn = write_gap_sectors(cw, nullptr, track.postGap, lsn);
  toc_track_end(t, &track, lsn);
  return lsn;
}

std::int32_t write_data_track(ContentWriter& cw, const Track& track, std::int32_t lsn) {
  TocRelTables& t = *cw.tocRel;
  set_track_type(cw, track.trackType);
  toc_track_begin(t, &track, track.trackType, lsn);
  lsn = write_gap_sectors(cw, nullptr, track.pregap, lsn);
  toc_index(t, lsn);
  const std::int32_t start = lsn;
  lsn = write_track_files(cw, track.root.get(), lsn);
  lsn = pad_to(cw, lsn, start + kMinimumTrack);
  lsn = write_gap_sectors(cw, nullptr, track.postGap, lsn);
  toc_track_end(t, &track, lsn);
  return lsn;
}

std::int32_t write_cdda_track(ContentWriter& cw, const CddaTrack& track, std::int32_t lsn) {
  TocRelTables& t = *cw.tocRel;
  set_track_type(cw, kTrackCdda);
  const int number = t.trackCounter;
  toc_cdda_track_begin(t, track, lsn);
  lsn = write_gap_sectors(cw, nullptr, track.pause, lsn);
  const std::int32_t start = lsn;
  if (track.sourceKind == CddaTrack::kFileSources) {
    lsn = write_cdda_track_contents(cw, track, number, lsn);
  } else {
    lsn = write_track_files(cw, track.root.get(), lsn);
  }
  lsn = pad_to(cw, lsn, start + kMinimumTrack);
  toc_cdda_track_end(t, track, lsn);
  return lsn;
}

}  // namespace

const Track* volume_track(const Session& session) {
  if (session.firstTrack) return session.firstTrack.get();
  return session.tracks.empty() ? nullptr : session.tracks.front().get();
}

bool is_audio_session(const Session& session) {
  return volume_track(session) == nullptr && !session.cddaTracks.empty();
}

std::int32_t write_session_tracks(ContentWriter& cw, const Session& session, std::int32_t lsn) {
  const Track* first = volume_track(session);
  if (first != nullptr) {
    lsn = write_first_track(cw, *first, first == session.firstTrack.get(), lsn);
  } else {
    // No volume structure entry comes first: the first CD-DA track is number 1.
    toc_raise_track_counter(*cw.tocRel);
  }
  for (const auto& track : session.tracks) {
    if (track.get() != first) lsn = write_data_track(cw, *track, lsn);
  }
  for (const auto& track : session.cddaTracks) lsn = write_cdda_track(cw, *track, lsn);

  const std::int32_t size = lsn;
  if (cw.options->printIso) print_sector_event(*cw.con, false, lsn, "Lead Out Begin\n");
  set_track_type(cw, session.leadOutType);
  write_gap_sectors(cw, nullptr, session.leadOutEmpty, lsn);
  return size;
}

}  // namespace kwb
