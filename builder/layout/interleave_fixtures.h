// Test helpers of the interleave layouts: a console whose output the test reads, and extent
// entries.
#pragma once

#include <cstdint>

#include "base/console.h"
#include "layout/file_interleave.h"
#include "testing/testutil.h"

namespace kwb::fixtures {

// A console whose output is captured.
struct CapturedConsole {
  CapturedConsole() { con.out = stream.get(); }
  testutil::MemoryStream stream;
  Console con;
};

// An entry with a file of `sectors` sectors in units of `unit` spaced by `gap`.
inline InterleaveEntry interleave_entry(const char* name, std::uint8_t fileNo,
                                        std::uint32_t sectors, std::uint16_t unit,
                                        std::uint16_t gap) {
  InterleaveEntry e;
  e.present = true;
  e.name = name;
  e.fileNo = fileNo;
  e.sectorCount = sectors;
  e.unitSize = unit;
  e.gapSize = gap;
  return e;
}

}  // namespace kwb::fixtures
