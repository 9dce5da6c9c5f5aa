// Every file a disc description names, input or output: what the interchange files must
// never take the name of.
#pragma once

#include <string>
#include <vector>

#include "script/disc.h"

namespace kwb {

// The names of the disc image, the session image files, the `File` copies, the MPEG output
// files, the source and subcode files, the system area file and the descriptors' files, as
// the script gives them, in tree order (repeats kept; empty names left out).
std::vector<std::string> disc_file_names(const Disc& disc);

}  // namespace kwb
