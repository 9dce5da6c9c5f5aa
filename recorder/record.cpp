#include "record.h"

namespace zelk {

int record_disc(const RecordJob& job) {
  // The CDR100 driver and the SCSI layer beneath it are not part of this build: stop before
  // anything would be sent to a drive.
  std::fprintf(job.out, "Error:CD recorder access is not available in this build\n");
  return -1;
}

}  // namespace zelk
