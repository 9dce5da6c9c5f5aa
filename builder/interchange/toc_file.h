// The recorder's TOC file: 8-byte lines, the lead-in (with the disc type), the media catalog
// number, every index of every track and the lead-out, each with its Q-channel control bits,
// its data form and its disc address (BCD minutes, seconds, frames). zelkcdw reads it with
// the disc image `<base>.dsk` and writes the disc from it.
//
// The disc image begins with the session's 150 pregap sectors, which the recorder writes as
// index 0 of track 1 (00:00:00); every other address is the LBA plus 150 frames.
#pragma once

#include <cstdint>
#include <string>

#include "interchange/track_model.h"

namespace kwb {

// Data forms of a position line.
constexpr std::uint8_t kTocFormAudio = 0;  // CD-DA
constexpr std::uint8_t kTocFormMode1 = 2;  // Mode 1 data
constexpr std::uint8_t kTocFormXa = 4;     // Mode 2 (CD-ROM XA or CD-I) data

// Byte 6 of the lead-in line for a disc type: 0x00 CD-ROM, 0x10 CD-I, 0x20 CD-ROM XA.
std::uint8_t toc_disc_type(DiscType type);

// The disc type code of session `s` of `disc`: 0x00 (CD-DA) for a session of CD-DA tracks
// only, whatever its `Session` line says; else toc_disc_type of its disc type.
std::uint8_t session_disc_type(const InterchangeDisc& disc, const InterchangeSession& s);

// Why a disc gets no TOC file.
enum TocResult : int {
  kTocOk = 0,
  kTocSessions = -1,  // more than one session: one cue sheet holds one session
  kTocMode0 = -2,     // a Mode 0 track, which no data form describes
  kTocEmpty = -3      // no track
};

// The TOC file of a one-session disc, in `bytes`. Returns a TocResult; `bytes` is empty
// unless kTocOk.
int make_toc_file(const InterchangeDisc& disc, std::string& bytes);

}  // namespace kwb
