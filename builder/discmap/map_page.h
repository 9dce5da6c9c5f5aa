// The disc map page: one self-contained HTML page (inline CSS and SVG, no script, nothing
// fetched) that shows every session of a DiscMap as a band to scale along the sector axis,
// zoom strips of the sectors that interleaved and multiplexed files share, and a complete
// table of tracks, volume structures and files.
//
// Units: LSNs as in disc_map.h; the page shows each also as its MSF address (LSN + 150
// frames, mm:ss:ff). In the SVG bands, 1 unit is a pixel at the page's design width; every
// drawn block carries data-first (its first LSN) and data-count (its sectors), and its
// width is data-count times the scale of the page. Blocks narrower than a unit are merged
// with their neighbours into runs; the tables always list everything.
#pragma once

#include <string>

#include "base/console.h"
#include "base/result.h"
#include "discmap/disc_map.h"

namespace kwb {

// Design width of a band, in SVG units, and the left margin that holds the row names.
constexpr double kMapBandWidth = 1100.0;
constexpr double kMapBandLeft = 90.0;
// Most cells of a zoom strip; longer areas group several sectors in a cell.
constexpr int kMapStripCells = 600;

// Appends the whole page of `map` to `out`.
void render_map_page(const DiscMap& map, std::string& out);

// Creates the file `name` (a DOS name, see create_output) and writes the page. Returns kOk;
// or kFailed after reporting "file = %s" as an open error (-30) when it cannot be created, or
// the same detail as a write error (-31) when the page could not be written completely.
Status write_map_page(Console& con, const std::string& name, const DiscMap& map);

}  // namespace kwb
