// The final pass over the disc image: the volume-structure sectors were encoded before the
// volume patches filled in file locations, sizes and the volume space size, so their
// EDC and ECC are made again here, each record in the mode it was written in.
#include <sys/types.h>

#include <cstdio>

#include "sectors/sector.h"
#include "base/stop.h"

namespace kwb {
namespace {

// Re-encodes one record read from the image: the header, the subheader and the data stay.
void reencode(const SectorWriter& w, std::uint8_t* record, std::uint8_t mode) {
  const SectorTables& t = *w.tables;
  if (mode == 1) {
    put_edc(record + 2064, edc_update(t, 0, record, 2064));
    for (int i = 2068; i < 2076; ++i) record[i] = 0;
    if (!w.noEcc) encode_ecc(t, record);
  } else {
    finish_form1(t, record, w.noEcc != 0);
  }
}

int report(SectorWriter& w, const std::string& imageName, int code) {
  set_detail(*w.con, "disc image file = %s", imageName.c_str());
  report_run_error(*w.con, code);
  return code;
}

}  // namespace

int refresh_volume_sectors(SectorWriter& w, const std::string& imageName) {
  // The image is still under its temporary name while the run writes.
  OutputFile image = reopen_run_output(*w.con, imageName);
  if (!image) return report(w, imageName, kErrOpen);
  std::FILE* f = image.get();

  std::uint8_t record[kSectorBytes];
  for (const VolumeRun& run : w.volumeRuns) {
    if (fseeko(f, static_cast<off_t>(run.offset), SEEK_SET) != 0) {
      return report(w, imageName, kErrRead);
    }
    for (std::int32_t k = 0; k < run.count; ++k) {
      if (std::fread(record, 1, kSectorBytes, f) != kSectorBytes) {
        return report(w, imageName, kErrRead);
      }
      reencode(w, record, run.mode);
      // Back over the record, write it, and position again before the next read.
      if (fseeko(f, -static_cast<off_t>(kSectorBytes), SEEK_CUR) != 0 ||
          std::fwrite(record, 1, kSectorBytes, f) != kSectorBytes || fseeko(f, 0, SEEK_CUR) != 0) {
        report(w, imageName, kErrWrite);
        stop_run(*w.con, 1);
      }
    }
  }
  if (image.close() != 0) {
    report(w, imageName, kErrWrite);
    stop_run(*w.con, 1);
  }
  return 0;
}

}  // namespace kwb
