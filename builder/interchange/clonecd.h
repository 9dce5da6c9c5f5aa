// The CloneCD control file (.ccd) over the interchange image and its subcode file: the
// [CloneCD] and [Disc] sections, a [Session n] section per session, one [Entry n] per point
// of each session's TOC (A0 first track and disc type, A1 last track, A2 lead-out, each
// track; B0 and C0 for a session that another one follows) and a [TRACK n] section per track
// with its mode and index points. Lines end with CR LF.
//
// Positions are LBAs of the interchange image; a P or A address is that LBA plus 150
// frames. The image holds the sessions one after the other, so a later session begins in the
// file right after the program area of the one before.
#pragma once

#include <string>

#include "interchange/track_model.h"

namespace kwb {

std::string make_ccd(const InterchangeDisc& disc);

}  // namespace kwb
