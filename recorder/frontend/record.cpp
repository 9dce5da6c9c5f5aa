#include "frontend/record.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "cuesheet/dump.h"
#include "scsi/scsilib.h"
#include "frontend/imagecheck.h"
#include "frontend/writeloop.h"
#include "cdr100/ycd.h"
#include "common/console.h"

namespace zelk {
namespace {

// Seconds the drive may take for the lead-out, and the pause after it.
constexpr int kLeadOutLimit = kYcdLeadOutLimit;
constexpr std::uint32_t kSettlePause = 5;

// Each chunk of the write loop becomes one WRITE(10) at address 0: the drive places the
// sectors by the cue sheet.
class DriveWriter final : public ChunkWriter {
 public:
  DriveWriter(YcdDriver& drive, int id) : drive_(drive), id_(id) {}
  int write_chunk(int sectorSize, int count, const std::uint8_t* data) override {
    return ycd_write(drive_, id_, sectorSize, 0, static_cast<std::uint16_t>(count), data);
  }

 private:
  YcdDriver& drive_;
  int id_;
};

int drive_failed(const RecordJob& job, YcdDriver& drive, int id) {
  ycd_perror(drive, id, job.out);
  return -1;
}

}  // namespace

void print_dumps(const Channel& out, const std::uint8_t* toc, std::size_t tocLength,
                 const std::uint8_t* cue, std::size_t cueLength) {
  print(out, "TOC file is\n");
  cue_dump(out, toc, tocLength);
  print(out, "Cuesheet for CDR100 is\n");
  cue_dump(out, cue, cueLength);
}

int record_disc(const RecordJob& job, YcdDriver& drive) {
  const int id = ycd_open(drive, job.scsiId, job.openFlags, job.err);
  if (id < 0) {
    ycd_perror(drive, -1, job.out);
    // The driver's line alone does not say why the SCSI layer failed (no manager, no device
    // at the ID): its own error line follows when it has one.
    scsi_report(drive.scsi, -1, job.out);
    if (drive.error.code == kYcdScsiInit && std::getenv("SCSIMGR") == nullptr) {
      // No manager was asked for: say which one can be.
      print(job.out,
            "SCSIMGR is not set: SCSIMGR=sg (or sg:/dev/sgN,...) writes to a real drive, "
            "SCSIMGR=emulator:<file> to the emulated CDR100 (zelkcdw --help)\n");
    }
    return -1;
  }
  if (ycd_firmware_ok(drive, id) != 0) {
    print(job.out, "Firmware upgrade of CD recorder is needed to use this software.\n");
    return -1;
  }

  LeadOut leadOut{};
  const bool found = find_lead_out(job.cueSheet, job.cueLength, leadOut) == 0;
  if (found) {
    print(job.err, "Total CD length is %02x:%02x:%02x\n", leadOut.msf[0], leadOut.msf[1],
                 leadOut.msf[2]);
  }
  if (!found || leadOut.frame == 0) {
    print(job.out, "Can't find lead-out in cue sheet\n");
    return -1;
  }

  ImageFile image;
  if (image.open(job.imageName, job.kind, job.err) != 0) return -1;
  // The image must hold every sector before the drive is sent anything that writes.
  const std::int64_t needed = image_bytes_read(*job.plan, job.kind, job.err);
  if (needed < 0) return -1;
  if (check_image_length(job.out, image.name(), image.size(), needed) != 0) return -1;
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kWriteBufferSize]);
  if (!buffer) {
    print(job.out, "Error:Not enough memory\n");
    return -1;
  }

  print(job.err, "Start...");
  if (ycd_send_cue_sheet(drive, id, job.cueSheet, job.cueLength) != 0) {
    ycd_perror(drive, id, job.out);
    print_dumps(job.out, job.toc, job.tocLength, job.cueSheet, job.cueLength);
    return -1;
  }

  print(job.err, "\rWriting...");
  if (ycd_write_start(drive, id, 0, nullptr, 0, 0, 0) != 0) return drive_failed(job, drive, id);

  DriveWriter writer(drive, id);
  Spinner spinner;
  const WriteResult written =
      write_image(*job.plan, job.kind, image, buffer.get(), writer, spinner, job.err);
  switch (written.status) {
    case kWriteDone:
      break;
    case kWriteDriveFailed:
      return drive_failed(job, drive, id);
    case kWriteImageFailed:
    case kWriteBadMode:
      return -1;
  }

  print(job.err, "\rLead-out       ");
  if (ycd_flush(drive, id) != 0) return drive_failed(job, drive, id);
  if (ycd_wait_ready(drive, id, kLeadOutLimit, nullptr) != 0) return drive_failed(job, drive, id);
  scsi_clock(drive.scsi).sleep(kSettlePause);

  if (written.position == leadOut.frame) {
    print(job.err, "\rComplete           \n");
    return 0;
  }
  print(job.err, "\rFailed %6ld  \n", static_cast<long>(written.position));
  return -1;
}

}  // namespace zelk
