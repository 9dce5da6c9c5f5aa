// Subcode of CD-DA sectors: 98 bytes per sector, copied from a source's `SubSource` file or
// zero. With a disc image the record follows its sector's audio in the image; without one
// (`/p`) every CD-DA source gets a subcode file of its own, "kwb%04d.qsb" in the work
// directory, numbered from 0 over the build.
//
// Results: prepare_cdda_source returns true, or false when the source cannot be used
// (reported); the others report what goes wrong and return nothing. A subcode file that
// cannot be closed stops the run (base/stop.h) with exit code 1.
#pragma once

#include <cstdint>

#include "content/file_writer.h"

namespace kwb {

// Prepares the subcode of a CD-DA source whose audio file has just been opened: the subcode
// file of a `/p` run (it becomes subcodeOut) and the `SubSource` file. Returns false when the
// subcode file cannot be made; the source then counts as not opened (reported).
bool prepare_cdda_source(ContentWriter& cw, SourceCursor& cursor);

// Fills the 98 subcode bytes of the next sector of `cursor` (zero on entry): zeros while
// `SubEmpty` sectors remain, else the next record of the `SubSource` file. A short record is
// reported once; zeros follow for the rest of the source.
void read_subcode_record(SourceCursor& cursor, std::uint8_t* dest);

// Closes the subcode file of a `/p` run (subcodeOut becomes absent) and the `SubSource` file.
void finish_cdda_source(ContentWriter& cw, SourceCursor& cursor);

}  // namespace kwb
