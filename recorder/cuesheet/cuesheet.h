// The recorder's TOC file and cue sheet subsystem: the TOC file conversion, the disc model,
// the CDR100 cue sheet and their dumps.
//
// In a write run one buffer of kCueBufferSize bytes holds the TOC file, then in place the
// intermediate cue sheet (`toc_to_cue`), from which `cue_parse` builds the disc model, and
// then the CDR100 cue sheet (`cue_build_cdr100`).
#pragma once

#include "cuesheet/cdr100_cue.h"
#include "cuesheet/disc.h"
#include "cuesheet/dump.h"
#include "cuesheet/lines.h"
#include "cuesheet/toc.h"
