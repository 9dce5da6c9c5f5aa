/*
 * Drives a CDR100 recorder with SCSI commands. `ycd_open` identifies the drive, checks the disc
 * against the caller's flags, then sets speed and write format, waiting for the drive after both
 * settings. State lives in the `YcdDriver` passed along: a failure is normally stored in its
 * `error` and returned as -1. Commands that can run long go through `with_long_timeout`, and
 * whether to retry is decided from the sense data that `last_sense` reads.
 */
#include "cdr100/ycd.h"

#include <cstring>

#include "common/bytes.h"
#include "config/config.h"
#include "cdr100/ycd_state.h"
#include "common/console.h"

namespace zelk {
namespace ycd_detail {

int fail(YcdDriver& d, int code, const char* module, int line) {
  d.error = ErrorState{code, module, line};
  return -1;
}

}  // namespace ycd_detail

namespace {

constexpr char kModule[] = "ycd.cpp";
constexpr int kLongTimeout = 180;             // seconds
constexpr int kReadyLimit = 180;              // seconds, at open
constexpr std::uint32_t kBusyPause = 3;       // seconds between busy retries
constexpr std::uint32_t kNotReadyPause = 10;  // seconds before a write start is sent again
constexpr int kWriteStartRetries = 5;

constexpr std::uint8_t kKeyNotReady = 0x2;
constexpr std::uint8_t kKeyUnitAttention = 0x6;
constexpr std::uint8_t kKeyAbortedCommand = 0xB;
constexpr std::uint8_t kAscDriveNotReady = 0x04;
constexpr std::uint8_t kAscPowerOnReset = 0x29;
constexpr std::uint8_t kAscWriteInProgress = 0x50;
constexpr std::uint8_t kAscLeadInBusy = 0xB8;

// `__builtin_LINE()` as a default argument is evaluated at the call, so the stored line is that of
// the failing check and not of this helper.
int fail(YcdDriver& d, int code, int line = __builtin_LINE()) {
  return ycd_detail::fail(d, code, kModule, line);
}

// Vendor is at byte 8 and product at byte 16 of the INQUIRY data. Only 6 characters of each are
// compared, so a longer product name that starts the same still passes.
bool is_yamaha_cdr100(const std::uint8_t* inquiryData) {
  return std::memcmp(inquiryData + 8, "YAMAHA", 6) == 0 &&
         std::memcmp(inquiryData + 16, "CDR100", 6) == 0;
}

// Sense key and additional sense code of the last command, when it left sense data.
bool last_sense(YcdDriver& d, int id, std::uint8_t& key, std::uint8_t& asc) {
  if ((scsi_io_status(d.scsi, id) >> 8) != (SR_IOST_CHKSV >> 8)) return false;
  const std::uint8_t* sense = scsi_sense(d.scsi, id);
  if (sense == nullptr || scsi_sense_length(d.scsi, id) < 13) return false;
  key = sense[2] & 0x0F;
  asc = sense[12];
  return true;
}

// Takes the medium byte that `print_medium` spells out. Write protection, hybrid or audio is
// enough alone; otherwise bit 0x80 and type 1 or 2 are needed. So 0x82 passes, while 0x83 (CD-I)
// and a new disc, 0x88, do not.
bool disc_readable(std::uint8_t m) {
  const int type = m & 0x03;
  return (m & 0x40) != 0 || (m & 0x10) != 0 || (m & 0x04) != 0 ||
         ((m & 0x80) != 0 && (type == 1 || type == 2));
}

// 0x88 passes; 0xC8 is write protected and does not. The type is not looked at, so a disc such as
// 0x8A counts as both readable and writable.
bool disc_writable(std::uint8_t m) { return (m & 0x80) != 0 && (m & 0x40) == 0 && (m & 0x08) != 0; }

void print_identification(const std::uint8_t* d, const Channel& stream) {
  print(stream, "\tDrive Command Protocol Version  [%d]\n", d[5]);
  print(stream, "\tDrive type                      [%02x]\n", d[6]);
  print(stream, "\tData Transfer Rate              [%02x]\n", d[7]);
  print(stream, "\tHardware Revision Number        [%02x]\n", d[8]);
  print(stream, "\tServo Microcode Revision Number [%02x]\n", d[9]);
  print(stream, "\tDrive serial number             [%d]\n",
               static_cast<int>(get_be24(d + 10)));
  print(stream, "\tTimeout Value                   [%d]\n", d[13]);
  print(stream, "\tShort Timeout Value             [%d]\n", d[14]);
  print(stream, "\tMaximum number of discs         [%02x]\n", d[15]);
  print(stream, "\tSCSI Controller ID              [%-36.36s]\n",
               reinterpret_cast<const char*>(d + 17));
  print(stream, "\tCache size unit                 [%s]\n",
               (d[53] & 0x03) == 2 ? "2048 bytes" : "Reserved");
  print(stream, "\tCache size                      [%d]\n", get_be16(d + 54));
}

// Builds one line piece by piece: 0xA8 on target 3 gives "YCD 3: 120mm WO new disc". The word
// "new" needs the WO bit, no audio and type 0.
void print_medium(int id, std::uint8_t m, const Channel& stream) {
  print(stream, "YCD %d:", id);
  if ((m & 0x40) != 0) print(stream, " write protected");
  print(stream, (m & 0x20) != 0 ? " 120mm" : " 80mm");
  if ((m & 0x10) != 0) print(stream, " Hybrid");
  if ((m & 0x08) != 0) print(stream, " WO");
  switch (m & 0x03) {
    case 1:
      print(stream, " CD-ROM or CD-ROM/XA mode 1");
      break;
    case 2:
      print(stream, " CD-ROM/XA mode 2");
      break;
    case 3:
      print(stream, " CD-I");
      break;
    default:
      if ((m & 0x08) != 0 && (m & 0x04) == 0) print(stream, " new");
      break;
  }
  print(stream, " disc");
  if ((m & 0x04) != 0) print(stream, " with audio");
  print(stream, "\n");
}

// Runs a long command with the 180-second time-out, and the layer's 10 seconds again after it.
template <typename Command>
int with_long_timeout(YcdDriver& d, int id, Command command) {
  scsi_set_timeout(d.scsi, id, kLongTimeout);
  const int result = command();
  scsi_reset_timeout(d.scsi, id);
  return result;
}

}  // namespace

const ErrorState& ycd_error(const YcdDriver& d) { return d.error; }

int ycd_open(YcdDriver& d, int id, std::uint32_t flags, const Channel& stream) {
  if ((flags & kYcdNeedReadable) != 0 && (flags & kYcdNeedWritable) != 0) {
    return fail(d, kYcdBadArgument);
  }
  if (id < 0) {
    long configured = -1;
    switch (cnf_get_number(d.config, "YCD_ID", 0, 7, configured)) {
      case kCnfFound:
        break;
      case kCnfOutOfRange:
        return fail(d, kYcdBadConfigId);
      default:
        return fail(d, kYcdNoConfigId);
    }
    id = static_cast<int>(configured);
  }
  std::uint8_t medium[kYcdModeSenseSize] = {};
  if (ycd_identify(d, id, medium, stream) != 0) return -1;

  // From here on the target is open, so each failing exit closes it before returning.
  const std::uint8_t m = medium[1];
  if ((flags & kYcdNeedReadable) != 0 && !disc_readable(m)) {
    fail(d, kYcdNoReadableDisc);
    scsi_close(d.scsi, id);
    return -1;
  }
  if ((flags & kYcdNeedWritable) != 0 && !disc_writable(m)) {
    fail(d, kYcdNoWritableDisc);
    scsi_close(d.scsi, id);
    return -1;
  }

  // A speed value other than 0x11 and 0x22, zero included, leaves 0x20. With 0x22 and test mode
  // the byte becomes 0x10 | 0x01 = 0x11.
  std::uint8_t speedBits = 0x20;
  switch ((flags & kYcdSpeedMask) >> 8) {
    case 0x11:
      speedBits = 0x00;
      break;
    case 0x22:
      speedBits = 0x10;
      break;
    default:
      break;
  }
  if ((flags & kYcdTestMode) != 0) speedBits |= 0x01;
  const std::uint8_t page31[8] = {0x00, 0x00, 0x00, 0x00, 0x31, 0x02, 0x00, speedBits};
  if (ycd_mode_select(d, id, page31, sizeof page31) != 0) {
    fail(d, kYcdConfigFailed);
    scsi_close(d.scsi, id);
    return -1;
  }
  if (ycd_wait_ready(d, id, kReadyLimit, nullptr) != 0) {
    scsi_close(d.scsi, id);
    return -1;
  }
  const std::uint8_t format = (flags & kYcdWriteFormat) != 0 ? 0x04 : 0x00;
  const std::uint8_t page32[12] = {0x00, 0x00,   0x00, 0x00, 0x32, 0x06,
                                   0x00, format, 0x00, 0x00, 0x00, 0x00};
  if (ycd_mode_select(d, id, page32, sizeof page32) != 0) {
    fail(d, kYcdBadWriteFormat);
    scsi_close(d.scsi, id);
    return -1;
  }
  if (ycd_wait_ready(d, id, kReadyLimit, nullptr) != 0) {
    scsi_close(d.scsi, id);
    return -1;
  }
  return id;
}

// `medium` must have room for kYcdModeSenseSize bytes and is filled only near the end, once the
// drive is ready. On success the target stays open for the caller. The stored error is cleared
// here, so that failures of earlier calls do not linger.
int ycd_identify(YcdDriver& d, int id, std::uint8_t* medium, const Channel& stream) {
  d.error = ErrorState{};
  if (medium == nullptr) return fail(d, kYcdBadArgument);
  // Both `scsi_is_` queries answer 0 for yes: the layer is initialised only if it is not yet, and
  // a target already open is refused.
  if (scsi_is_initialised(d.scsi) != 0 && scsi_init(d.scsi) != 0) return fail(d, kYcdScsiInit);
  if (scsi_is_open(d.scsi, id) == 0) return fail(d, kYcdReopen);
  if (scsi_open(d.scsi, id) != 0) return fail(d, kYcdOpenFailed);

  std::uint8_t data[kYcdInquirySize] = {};
  if (inquiry(d.scsi, id, data, kYcdInquirySize) != kYcdInquirySize || !is_yamaha_cdr100(data)) {
    fail(d, kYcdNotCdr100);
    scsi_close(d.scsi, id);
    return -1;
  }
  if (is_open(stream)) {
    print(stream, "Target %d lun %d: [%36.36s]\n", id, 0,
                 reinterpret_cast<const char*>(data + 8));
    static constexpr std::uint8_t kExtendedInquiry[] = {0x12, 0x00, 0x00, 0x00, 0x38, 0x80};
    std::uint8_t ext[kYcdExtendedInquirySize] = {};
    if (scsi_exec_in(d.scsi, id, kExtendedInquiry, sizeof kExtendedInquiry, ext, sizeof ext) != 0) {
      return fail(d, kYcdScsiExec);
    }
    // Byte 4 counts the bytes after it: 0x33 is 51, and 5 + 51 is the full 56 asked for. Otherwise
    // response format 2 means standard inquiry data. An unknown format is only printed and does
    // not fail the call.
    if (ext[4] == 0x33) {
      print_identification(ext, stream);
    } else if ((ext[3] & 0x0F) == 2) {
      const char* text = reinterpret_cast<const char*>(ext);
      print(stream, "Vendor ID                      [%-8.8s]\n", text + 8);
      print(stream, "Product ID                     [%-16.16s]\n", text + 16);
      print(stream, "SCSI Firmware Revision Level   [%-4.4s]\n", text + 32);
      print(stream, "SCSI Firmware Revision Date    [%-8.8s]\n", text + 36);
    } else {
      print(stream, "Inquiry in unknown format\n");
    }
  }
  if (ycd_wait_ready(d, id, kReadyLimit, stream) != 0 || ycd_mode_sense(d, id, medium) != 0) {
    scsi_close(d.scsi, id);
    return -1;
  }
  if (is_open(stream) && (medium[1] & 0x80) != 0) print_medium(id, medium[1], stream);
  return 0;
}

// The revision is four characters at 32 to 35 and has to be 1.04 or later: "1.04", "1.10" and
// "2.00" pass, "1.03" and "0.99" do not. A revision that is too old or has no dot gives -1 without
// setting `d.error`, which may then still hold the failure of an earlier call.
int ycd_firmware_ok(YcdDriver& d, int id) {
  std::uint8_t data[kYcdInquirySize] = {};
  const int n = inquiry(d.scsi, id, data, kYcdInquirySize);
  if (n != kYcdInquirySize) return fail(d, kYcdScsiExec);
  if (!is_yamaha_cdr100(data)) return fail(d, kYcdNotCdr100);
  if (data[33] != '.') return -1;
  const std::uint8_t x = data[32];
  const std::uint8_t y = data[34];
  const std::uint8_t z = data[35];
  if (x < '1') return -1;
  if (x > '1') return 0;
  return y > '0' || z >= '4' ? 0 : -1;
}

// Only an aborted command with code 0x50 is waited for; other sense data fails at once. `limit` is
// checked before the pause, so with 180 seconds and pauses of 3 the last attempt comes at about
// 183.
int ycd_wait_ready(YcdDriver& d, int id, int limit, const Channel& stream) {
  const std::uint32_t start = scsi_clock(d.scsi).seconds();
  int retries = 0;
  if (test_unit_ready_retry(d.scsi, id) == 0) return 0;
  for (;;) {
    if ((scsi_io_status(d.scsi, id) >> 8) != (SR_IOST_CHKSV >> 8) || scsi_sense(d.scsi, id) == nullptr) {
      return fail(d, kYcdScsiExec);
    }
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    if (!last_sense(d, id, key, asc) || key != kKeyAbortedCommand || asc != kAscWriteInProgress) {
      return fail(d, kYcdNotReady);
    }
    if (static_cast<std::int64_t>(scsi_clock(d.scsi).seconds() - start) > limit) {
      if (is_open(stream)) {
        print(stream, "YCD %d:Busy, failed after %d retries\n", id, retries);
      }
      return fail(d, kYcdNotReady);
    }
    ++retries;
    if (is_open(stream)) {
      print(stream, "YCD %d:Busy retry %d", id, retries);
      print_rewrite_end(stream);
    }
    scsi_clock(d.scsi).sleep(kBusyPause);
    if (test_unit_ready_retry(d.scsi, id) == 0) return 0;
  }
}

int ycd_mode_sense(YcdDriver& d, int id, std::uint8_t* medium) {
  static constexpr std::uint8_t kCdb[] = {0x1A, 0x00, 0x3F, 0x00, kYcdModeSenseSize, 0x00};
  if (scsi_exec_in(d.scsi, id, kCdb, sizeof kCdb, medium, kYcdModeSenseSize) != 0) {
    return fail(d, kYcdScsiExec);
  }
  return 0;
}

// The length goes into one byte, so a list may have at most 255 bytes. No error is stored here;
// the caller picks the code that fits its page.
int ycd_mode_select(YcdDriver& d, int id, const std::uint8_t* list, int length) {
  const std::uint8_t cdb[6] = {0x15, 0x10, 0x00, 0x00, static_cast<std::uint8_t>(length), 0x00};
  return scsi_exec_out(d.scsi, id, cdb, sizeof cdb, list, static_cast<std::uint16_t>(length));
}

int ycd_send_cue_sheet(YcdDriver& d, int id, const std::uint8_t* sheet, std::size_t length) {
  std::uint8_t cdb[10] = {0xEA};
  put_be16(cdb + 7, static_cast<std::uint32_t>(length));
  const int r = with_long_timeout(d, id, [&] {
    return scsi_exec_out(d.scsi, id, cdb, sizeof cdb, sheet, static_cast<std::uint16_t>(length));
  });
  return r == 0 ? 0 : fail(d, kYcdScsiExec);
}

// `mode` is split: its low three bits go to byte 6 and its top two to byte 9, so 0xC5 gives 0x05
// and 0xC0.
int ycd_write_start(YcdDriver& d, int id, std::uint8_t b5, const std::uint8_t* data, std::uint16_t count,
                    std::uint16_t unit, std::uint8_t mode) {
  std::uint8_t cdb[10] = {0xE6};
  cdb[5] = b5;
  cdb[6] = mode & 0x07;
  put_be16(cdb + 7, count);
  cdb[9] = mode & 0xC0;
  const bool withData = data != nullptr && count != 0 && unit != 0;
  // The transfer length is 16 bits wide, so `unit * count` must stay below 65536: 27 blocks of
  // 2352 bytes fit, 28 do not.
  const auto bytes = static_cast<std::uint16_t>(unit * count);
  const int r = with_long_timeout(d, id, [&] {
    for (int retries = 0;; ++retries) {
      const int sent = withData ? scsi_exec_out(d.scsi, id, cdb, sizeof cdb, data, bytes)
                                : scsi_exec_none(d.scsi, id, cdb, sizeof cdb);
      if (sent == 0) return 0;
      std::uint8_t key = 0;
      std::uint8_t asc = 0;
      if (retries >= kWriteStartRetries || !last_sense(d, id, key, asc)) return -1;
      // A unit attention is cleared by being reported, so the command can go out again at once.
      if (key == kKeyUnitAttention && asc == kAscPowerOnReset) continue;
      if (key == kKeyNotReady && asc == kAscDriveNotReady) {
        scsi_clock(d.scsi).sleep(kNotReadyPause);
        continue;
      }
      return -1;
    }
  });
  return r == 0 ? 0 : fail(d, kYcdScsiExec);
}

// Sends the same blocks again, without a pause, as long as the drive answers with code 0xB8,
// whatever the sense key. The limit runs from the first busy answer, not from the start of the
// call, and -2 keeps that time-out apart from other failures.
int ycd_write(YcdDriver& d, int id, int sectorSize, std::uint32_t lba, std::uint16_t count,
              const std::uint8_t* data) {
  constexpr int kStillBusy = -2;
  const int r = with_long_timeout(d, id, [&] {
    bool busy = false;
    std::uint32_t busySince = 0;
    for (;;) {
      if (write10(d.scsi, id, sectorSize, lba, count, data) == 0) return 0;
      std::uint8_t key = 0;
      std::uint8_t asc = 0;
      if (!last_sense(d, id, key, asc) || asc != kAscLeadInBusy) return -1;
      // A drive that never finishes its lead-in must not hold the run for ever.
      const std::uint32_t now = scsi_clock(d.scsi).seconds();
      if (!busy) {
        busy = true;
        busySince = now;
      } else if (static_cast<std::int64_t>(now - busySince) > d.leadInLimit) {
        return kStillBusy;
      }
    }
  });
  if (r == kStillBusy) return fail(d, kYcdWriterBusy);
  return r == 0 ? 0 : fail(d, kYcdScsiExec);
}

// Zero address and zero count mean the whole cache, and without the immediate bit the command
// returns only when the cache is written, which is why it needs the long time-out.
int ycd_flush(YcdDriver& d, int id) {
  static constexpr std::uint8_t kCdb[10] = {0x35};
  const int r = with_long_timeout(d, id, [&] { return scsi_exec_none(d.scsi, id, kCdb, sizeof kCdb); });
  return r == 0 ? 0 : fail(d, kYcdScsiExec);
}

}  // namespace zelk
