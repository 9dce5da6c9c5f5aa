// The track sequence of a session: after the volume structure area, the data tracks in
// order, then the CD-DA tracks, each with its gaps, pauses and minimum length, then the
// lead-out; and the patch of the session size into the volume descriptors.
//
// The first data track of a session (the disc's first track, or in a later session its first
// data track) carries the session's volume structures: it continues the volume structure
// entry of the TOC and is padded to 316 sectors from LSN 0 (300 when the disc's first track is
// MODE2, as on a Video CD). Every further track holds at least 300 sectors after its pregap or
// pause. An audio session has no volume structure area:
// its first CD-DA track is track 1, from LSN 0.
//
// Results: LSNs; failures are reported on the way (a fatal write stops the run with exit
// code 1).
#pragma once

#include <cstdint>

#include "content/file_writer.h"
#include "script/disc.h"

namespace kwb {

// The data track that carries the session's volume structures: the session's firstTrack,
// else its first data track; none for a session of CD-DA tracks only.
const Track* volume_track(const Session& session);

// True for an audio session: CD-DA tracks only, no data track and so no volume. Its tracks
// begin at LSN 0, behind a pregap of silent CD-DA records, and are numbered from 1.
bool is_audio_session(const Session& session);

// Writes the tracks and the lead-out of `session` from `lsn`, the first LSN after its
// volume structure area. Returns the session size: the LSN at which the lead-out begins.
std::int32_t write_session_tracks(ContentWriter& cw, const Session& session, std::int32_t lsn);

}  // namespace kwb
