// The files of one run as the output check sees them (host/run_output.h): every input the
// project file and the script name (the project file, the script and its includes, sources,
// subcode sources, MPEG streams, the side files of the volume descriptors) and every output
// the build will make (disc image, RTI file, session image files, volume structure files,
// `File` copies, MPEG outputs, the disc map page).
#pragma once

#include <string>
#include <vector>

#include "base/run_options.h"
#include "host/run_output.h"
#include "script/disc.h"

namespace kwb {

// Visits the files of the run that builds `disc` with `options`, in order; `rtiName` is the
// RTI file's name as the build will create it (in its work directory). The RunFile given to
// `visit` lasts only for the call.
void visit_run_files(const Disc& disc, const RunFiles& files, const RunOptions& options,
                     const std::string& rtiName, const RunFileVisitor& visit);

}  // namespace kwb
