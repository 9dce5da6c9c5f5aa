/*
 * Supplies the P-W subcode of CD-DA sources. prepare_cdda_source runs before a source's sectors,
 * read_subcode_record for each sector, and finish_cdda_source after the last. They share the
 * cursor's open files and the subcodeOut pointer, which a side file occupies only while its source
 * is written.
 */
#include "content/subcode.h"

#include <cstdio>

#include "base/stop.h"
#include "host/run_output.h"

namespace kwb {
namespace {

constexpr std::size_t kSubSourceBuffer = 32767;

}  // namespace

// Returns false only when the side file cannot be created; a sub source that cannot be opened
// counts as lost, yet the result is true.
bool prepare_cdda_source(ContentWriter& cw, SourceCursor& cursor) {
  SectorOutputs& out = cw.sectors->outputs;
  if (out.subcodeOut == nullptr) {
    char number[16];
    std::snprintf(number, sizeof number, "kwb%04d.qsb", cw.subcodeFileCounter % 10000);
    ++cw.subcodeFileCounter;
    cursor.subcodeName = cw.workDirectory + number;
    cursor.subcodeFile = create_run_output(*cw.con, cursor.subcodeName);
    if (!cursor.subcodeFile) {
      set_detail(*cw.con, "for qsub, tmp file = %s", cursor.subcodeName.c_str());
      report_run_error(*cw.con, kErrOpen);
      ++cw.failures.lostItems;
      cursor.subcodeName.clear();
      return false;
    }
    out.subcodeOut = cursor.subcodeFile.get();
    // Without a disc image the subcode of each CD-DA source goes to a side file of its own.
    print_text(*cw.con, "subcode file = %s (P-W subcode of %s, 98 bytes a sector)\n",
               cursor.subcodeName.c_str(), cursor.source->name.c_str());
  }
  const ShortText& subSource = cursor.source->extras().subSource;
  if (!subSource.empty()) {
    cursor.subFile = cw.files->open_regular(subSource.str(), kSubSourceBuffer);
    if (!cursor.subFile) {
      set_detail(*cw.con, "Sub Source File = %s", subSource.c_str());
      report_run_error(*cw.con, kErrOpen);
      ++cw.failures.lostItems;
    }
  }
  return true;
}

void read_subcode_record(SourceCursor& cursor, std::uint8_t* dest) {
  // Empty sectors consume nothing from the sub source, so its first record falls on the first
  // sector after them; dest is left untouched.
  if (cursor.subEmptyLeft > 0) {
    --cursor.subEmptyLeft;
    return;
  }
  if (!cursor.subFile) return;
  const std::size_t n = cursor.subFile->read(dest, kSubcodeBytes);
  // A partial record is zeroed whole, and closing the file makes later sectors return early, so
  // the report comes once.
  if (n < kSubcodeBytes) {
    set_detail(*cursor.con, "Short Sub Code file. Set NULL");
    report_run_error(*cursor.con, kErrRead2);
    cursor.subFile.reset();
    for (std::size_t i = 0; i < kSubcodeBytes; ++i) dest[i] = 0;
  }
}

void finish_cdda_source(ContentWriter& cw, SourceCursor& cursor) {
  SectorOutputs& out = cw.sectors->outputs;
  if (cursor.subcodeFile) {
    // Cleared before the close because it points at this cursor's file; an output set elsewhere
    // stays.
    if (out.subcodeOut == cursor.subcodeFile.get()) out.subcodeOut = nullptr;
    if (cursor.subcodeFile.close() != 0) stop_on_write_failure(*cw.con, cursor.subcodeName);
    cursor.subcodeName.clear();
  }
  cursor.subFile.reset();
}

}  // namespace kwb
