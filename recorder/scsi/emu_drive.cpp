/*
 * Plays the drive: execute takes one command, applies the configured faults and the general
 * checks, then hands it to the method for its opcode, which returns the answer and how long it
 * takes. A burn runs through phases in order: a valid cue sheet loads the tracks, write start puts
 * position_ at the first of them, WRITE(10) moves it toward the lead-out, and SYNCHRONIZE CACHE
 * starts the lead-out, after which the disc is closed. State changes as soon as a command is
 * executed; only its answer is delayed. Each CHECK CONDITION also leaves its sense in lastSense_
 * for REQUEST SENSE.
 */
#include "scsi/emu_drive.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "scsi/host.h"

namespace zelk {
namespace {

// Opcodes.
constexpr std::uint8_t kOpTestUnitReady = 0x00;
constexpr std::uint8_t kOpRequestSense = 0x03;
constexpr std::uint8_t kOpInquiry = 0x12;
constexpr std::uint8_t kOpModeSelect = 0x15;
constexpr std::uint8_t kOpModeSense = 0x1A;
constexpr std::uint8_t kOpWrite10 = 0x2A;
constexpr std::uint8_t kOpSynchronizeCache = 0x35;
constexpr std::uint8_t kOpWriteStart = 0xE6;
constexpr std::uint8_t kOpCueSheet = 0xEA;

// Sense keys.
constexpr std::uint8_t kNotReady = 0x2;
constexpr std::uint8_t kMediumError = 0x3;
constexpr std::uint8_t kIllegalRequest = 0x5;
constexpr std::uint8_t kUnitAttention = 0x6;
constexpr std::uint8_t kDriveBusy = 0x9;
constexpr std::uint8_t kAbortedCommand = 0xB;

// Additional sense codes of the MEDIUM ERRORs.
constexpr std::uint8_t kAscOutputWriteError = 0x32;  // "Write Data Error with CU"
constexpr std::uint8_t kAscUnderrun = 0xAD;          // "Buffer Under Run"

// In bytes, which makes 4096 lines of 8 bytes.
constexpr std::size_t kMaxCueSheet = 32768;
// These durations, in milliseconds of the simulated clock, only delay the answer; the drive has
// already changed phase when they begin to run.
constexpr std::uint32_t kCueSheetMs = 200;
constexpr std::uint32_t kWriteStartMs = 500;
constexpr std::uint32_t kSynchronizeMs = 100;
// A WRITE(10) refused with DRIVE BUSY while the lead-in is written is answered after this.
constexpr std::uint32_t kDriveBusyMs = 100;

// The twelve bytes that open every CD-ROM data sector; check_sector compares the burned data with
// them.
constexpr std::uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

bool valid_mode(std::uint8_t mode) { return mode == 0 || (mode >= 2 && mode <= 5); }

// Transfer forms that fit a mode byte: the raw 2352-byte form and the 2450-byte form with
// subcode.
bool form_fits(std::uint8_t mode, std::uint8_t form) {
  switch (mode) {
    case 0:
      return form == 0xB0 || form == 0x90;
    case 2:
    case 4:
    case 5:
      return form == 0x07 || form == 0x97;
    case 3:
      return form == 0x05 || form == 0x95;
    default:
      return false;
  }
}

// The top bit of the form byte marks the 98 extra subcode bytes: 0x07 gives 2352 and 0x97 gives
// 2450.
int block_size(std::uint8_t form) { return (form & 0x80) != 0 ? 2450 : 2352; }

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }
bool is_upper(std::uint8_t c) { return c >= 'A' && c <= 'Z'; }

// Counts in decimal digits, so 0x09 is followed by 0x10 and not by 0x0A.
std::uint8_t bcd_next(std::uint8_t bcd) { return to_bcd(from_bcd(bcd) + 1); }

// Fills a fixed-width inquiry field: short texts are padded with blanks, long ones are cut, and no
// terminator is written.
void pad_copy(std::uint8_t* to, const std::string& text, std::size_t width) {
  std::memset(to, ' ', width);
  std::memcpy(to, text.data(), text.size() < width ? text.size() : width);
}

std::string hex_bytes(const std::uint8_t* p, std::size_t n) {
  std::string s;
  char b[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i == 0 ? "%02x" : " %02x", p[i]);
    s += b;
  }
  return s;
}

// The three bytes are BCD, so printing them in hexadecimal shows the decimal minute, second and
// frame.
std::string msf_text(std::int32_t frame) {
  std::uint8_t msf[3];
  frame_to_msf(frame, msf);
  char b[16];
  std::snprintf(b, sizeof b, "%02x:%02x:%02x", msf[0], msf[1], msf[2]);
  return b;
}

}  // namespace

void EmuLog::command(int id, const std::uint8_t* cdb, std::size_t cdbLength,
                     std::uint32_t dataLength, const char* outcome) {
  if (file_ == nullptr) return;
  // The stamp is simulated time, not the time of day: 12345 ms is printed as 12.345.
  const std::uint64_t ms = clock_.milliseconds();
  std::fprintf(file_, "%6llu.%03llu id %d  cdb %s  len %u  %s\n",
               static_cast<unsigned long long>(ms / 1000),
               static_cast<unsigned long long>(ms % 1000), id, hex_bytes(cdb, cdbLength).c_str(),
               dataLength, outcome);
}

void EmuLog::note(int id, const char* text) {
  if (file_ == nullptr) return;
  const std::uint64_t ms = clock_.milliseconds();
  std::fprintf(file_, "%6llu.%03llu id %d  %s\n", static_cast<unsigned long long>(ms / 1000),
               static_cast<unsigned long long>(ms % 1000), id, text);
}

void EmuLog::flush() {
  if (file_ != nullptr) std::fflush(file_);
}

// The fault counters are copied out of the configuration because they are used up as commands
// arrive. lastSense_ starts as an empty fixed-format sense, so a REQUEST SENSE before any error
// has a well-formed answer.
EmulatedCdr100::EmulatedCdr100(const EmulatorConfig& config, SimulatedClock& clock, EmuLog& log,
                               std::FILE* output)
    : config_(config),
      clock_(clock),
      log_(log),
      output_(output),
      unitAttentionLeft_(config.unitAttention.count),
      busyLeft_(config.busy.count),
      notReadyLeft_(config.notReady) {
  lastSense_[0] = 0x70;
  lastSense_[7] = 10;
}

void EmulatedCdr100::note(const char* format, ...) {
  // Without a log the text is not even formatted. Counters such as findings_ are kept by the
  // callers, so they do not depend on the log.
  if (!log_.enabled()) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log_.note(config_.id, text);
}

// The speed sits in the high four bits of the page byte set by MODE SELECT, so 0x10 and 0x11 both
// give double speed.
int EmulatedCdr100::speed() const {
  switch (page31_ & 0xF0) {
    case 0x10:
      return 2;
    case 0x20:
      return 4;
    default:
      return 1;
  }
}

// Nothing runs in the background to end the lead-out, so the change to closed happens here, on the
// first query at or after leadOutEndMs_. Code that tests the phase has to call this and not read
// phase_, which may still say lead-out when the time is over.
EmulatedCdr100::Phase EmulatedCdr100::phase() {
  if (phase_ == Phase::kLeadOut && clock_.milliseconds() >= leadOutEndMs_) {
    phase_ = Phase::kClosed;
    note("lead-out written, disc closed: %llu frames burned, %u burn check findings",
         static_cast<unsigned long long>(burned_), findings_);
    log_.flush();
  }
  return phase_;
}

DriveAnswer EmulatedCdr100::good(std::uint32_t durationMs) {
  DriveAnswer a;
  a.durationMs = durationMs;
  return a;
}

// Builds fixed-format sense data: key in byte 2, additional length in byte 7, additional sense
// code in byte 12. The answer carries the sense itself, and a copy is kept for REQUEST SENSE.
DriveAnswer EmulatedCdr100::answer_check(const Check& c) {
  DriveAnswer a;
  a.status = kStatusCheckCondition;
  std::uint8_t* s = a.sense;
  s[0] = 0x70;
  s[2] = c.key;
  s[7] = 10;
  s[12] = c.asc;
  // Bytes 15 to 17 point at the offending byte: 0x80 says the pointer is valid, 0x40 that it
  // refers to the CDB and not the data, 0x08 that a bit number follows. Byte 1 of the CDB, bit 4,
  // gives CC 00 01. A field of -1 means there is nothing to point at.
  if (c.field >= 0) {
    s[15] = static_cast<std::uint8_t>(0x80 | (c.inCdb ? 0x40 : 0x00) |
                                      (c.bit >= 0 ? 0x08 | (c.bit & 0x07) : 0x00));
    put_be16(s + 16, static_cast<std::uint32_t>(c.field));
  }
  std::memcpy(lastSense_, s, kEmuSenseSize);
  return a;
}

DriveAnswer EmulatedCdr100::answer_sense(const SenseFault& f) {
  DriveAnswer a = answer_check(
      {f.key, f.asc, f.fieldValid ? f.field : -1, f.fieldInCdb, f.bitValid ? f.bit : -1});
  a.sense[14] = f.fru;
  // Bit 7 of byte 0 marks the information field as valid, turning 0x70 into 0xF0.
  if (f.infoValid) {
    a.sense[0] |= 0x80;
    put_be32(a.sense + 3, f.info);
  }
  // Copied again because answer_check stored the sense before the FRU and the information were
  // added.
  std::memcpy(lastSense_, a.sense, kEmuSenseSize);
  return a;
}

// Being cut to the allocation length of the CDB is normal, but a host buffer smaller than that is
// an overrun. With 44 bytes to give, an allocation of 36 and a 36-byte buffer succeed; an
// allocation of 44 with the same buffer delivers 36 bytes and reports the overrun.
DriveAnswer EmulatedCdr100::give(const std::uint8_t* bytes, std::size_t n, std::size_t allocation,
                                 std::uint8_t* data, std::uint32_t dataLength) {
  DriveAnswer a;
  if (n > allocation) n = allocation;
  const std::size_t fits = n < dataLength ? n : dataLength;
  if (data != nullptr && fits > 0) std::memcpy(data, bytes, fits);
  if (n > dataLength || (n > 0 && data == nullptr)) a.hostStatus = kHostDataOverrun;
  return a;
}

DriveAnswer EmulatedCdr100::execute(const std::uint8_t* cdb, std::size_t cdbLength,
                                    std::uint8_t lun, std::uint8_t* data,
                                    std::uint32_t dataLength) {
  const std::uint8_t op = cdb[0];
  // Counted per opcode before any check, so the N of the fail and hang knobs includes commands
  // that are answered BUSY or refused.
  const std::uint32_t nth = ++commandCount_[op];

  // The faults come ahead of all regular checks, in a fixed order: hang, BUSY, then sense. A
  // command that hangs or is answered BUSY changes nothing else in the drive, and BUSY leaves no
  // sense behind.
  for (const HangFault& h : config_.hangs) {
    if (h.opcode == op && h.nth == nth) {
      DriveAnswer a;
      a.completes = false;
      return a;
    }
  }
  if (busyLeft_ > 0 && (config_.busy.opcode < 0 || config_.busy.opcode == op)) {
    --busyLeft_;
    DriveAnswer a;
    a.status = kStatusBusy;
    return a;
  }
  for (const SenseFault& f : config_.faults) {
    // With first 3 and times 2, the third and fourth commands match. Subtracting after the
    // comparison avoids the overflow that first + times could have.
    if (f.opcode == op && nth >= f.first && nth - f.first < f.times) return answer_sense(f);
  }

  // The command's length follows from its group: 6 bytes for group 0, 10 for groups 1, 2
  // and the vendor commands of group 7.
  const std::size_t group = op >> 5;
  // For example 0x12 is in group 0 and takes 6 bytes, 0x2A in group 1 and 0xE6 in group 7 take 10.
  const std::size_t expected = group == 0 ? 6 : (group == 1 || group == 2 || group == 7) ? 10 : 12;
  if (cdbLength != expected) return answer_check({kIllegalRequest, 0x20, 0, true, -1});
  if (lun != 0) return answer_check({kIllegalRequest, 0x25, -1, false, -1});

  // INQUIRY and REQUEST SENSE skip these checks, so a host can still identify the drive and fetch
  // the sense while everything else fails.
  if (op != kOpInquiry && op != kOpRequestSense) {
    if (unitAttentionLeft_ > 0 &&
        (config_.unitAttention.opcode < 0 || config_.unitAttention.opcode == op)) {
      --unitAttentionLeft_;
      return answer_check({kUnitAttention, 0x29, -1, false, -1});
    }
    // Once set by an under-run or a failed output file, the code makes each later command that
    // gets this far fail the same way.
    if (mediumError_ != 0) return answer_check({kMediumError, mediumError_, -1, false, -1});
    // While the lead-out is being written only MODE SENSE gets through, besides the two commands
    // exempted above. The call to phase() also closes the disc when the time is up, so a host that
    // keeps polling sees the refusals end.
    if (phase() == Phase::kLeadOut && op != kOpModeSense) {
      return answer_check({kAbortedCommand, 0x50, -1, false, -1});
    }
  }

  switch (op) {
    case kOpTestUnitReady:
      // Bit 0x80 of the medium byte decides whether the drive is ready; the default 0x88 has it.
      if ((config_.medium & 0x80) == 0) return answer_check({kNotReady, 0x04, -1, false, -1});
      return good();
    case kOpRequestSense:
      return request_sense(cdb, data, dataLength);
    case kOpInquiry:
      return inquiry(cdb, data, dataLength);
    case kOpModeSense:
      return mode_sense(cdb, data, dataLength);
    case kOpModeSelect:
      return mode_select(cdb, data, dataLength);
    case kOpCueSheet:
      return send_cue_sheet(cdb, data, dataLength);
    case kOpWriteStart:
      return write_start();
    case kOpWrite10:
      return write10(cdb, data, dataLength);
    case kOpSynchronizeCache:
      return synchronize_cache();
    default:
      return answer_check({kIllegalRequest, 0x20, 0, true, -1});
  }
}

// Reading the sense clears it: the old bytes are copied out and replaced by an empty sense before
// the answer is made, so a second request reports no error.
DriveAnswer EmulatedCdr100::request_sense(const std::uint8_t* cdb, std::uint8_t* data,
                                          std::uint32_t dataLength) {
  std::uint8_t sense[kEmuSenseSize];
  std::memcpy(sense, lastSense_, kEmuSenseSize);
  std::memset(lastSense_, 0, kEmuSenseSize);
  lastSense_[0] = 0x70;
  lastSense_[7] = 10;
  return give(sense, kEmuSenseSize, cdb[4], data, dataLength);
}

DriveAnswer EmulatedCdr100::inquiry(const std::uint8_t* cdb, std::uint8_t* data,
                                    std::uint32_t dataLength) {
  if ((cdb[1] & 0x01) != 0) return answer_check({kIllegalRequest, 0x24, 1, true, 0});
  if (cdb[2] != 0) return answer_check({kIllegalRequest, 0x24, 2, true, -1});
  // The top bit of the last CDB byte asks for the drive's own layout. It is honoured only with the
  // yamaha format; with the other two the request falls through to the standard data below.
  const bool extended = (cdb[5] & 0x80) != 0;
  std::uint8_t d[56] = {};
  d[0] = 0x04;  // write-once device
  d[1] = 0x80;  // removable medium
  d[2] = 0x02;
  d[3] = config_.inquiry == InquiryFormat::kUnknown ? 0x01 : 0x02;
  if (extended && config_.inquiry == InquiryFormat::kYamaha) {
    // The additional length counts the bytes after byte 4: 56 - 5 = 51, or 0x33.
    d[4] = 0x33;
    d[5] = 1;     // drive command protocol version
    d[6] = 0x01;  // drive type
    d[7] = 0x04;  // data transfer rate
    d[8] = 0x01;  // hardware revision
    d[9] = 0x12;  // servo microcode revision
    put_be24(d + 10, config_.serial);
    d[13] = 60;  // timeout value
    d[14] = 10;  // short timeout value
    d[15] = 0x01;
    pad_copy(d + 17, "YAMAHA CDR100 SCSI CONTROLLER", 36);
    d[53] = 0x02;  // cache unit 2048 bytes
    put_be16(d + 54, 256);
    return give(d, sizeof d, cdb[4], data, dataLength);
  }
  // 44 bytes in all, so 44 - 5 = 39, or 0x27; the last 8 of them hold the date.
  d[4] = 0x27;
  pad_copy(d + 8, config_.vendor, 8);
  pad_copy(d + 16, config_.product, 16);
  pad_copy(d + 32, config_.revision, 4);
  pad_copy(d + 36, config_.date, 8);
  return give(d, 44, cdb[4], data, dataLength);
}

DriveAnswer EmulatedCdr100::mode_sense(const std::uint8_t* cdb, std::uint8_t* data,
                                       std::uint32_t dataLength) {
  // The mask drops the top two bits, so the current page values are returned whichever kind of
  // values the host asked for. 0x3F asks for all pages.
  const std::uint8_t page = cdb[2] & 0x3F;
  if (page != 0x3F && page != 0x31 && page != 0x32) {
    return answer_check({kIllegalRequest, 0x24, 2, true, -1});
  }
  // The largest answer fills d exactly: a 4-byte header, an 8-byte block descriptor, 4 bytes of
  // page 0x31 and 8 of page 0x32. A new page needs a larger array.
  std::uint8_t d[24] = {};
  std::size_t n = 12;
  d[1] = config_.medium;
  d[2] = (config_.medium & 0x40) != 0 ? 0x80 : 0x00;  // write protected
  d[3] = 8;
  put_be24(d + 9, 2048);
  if (page == 0x3F || page == 0x31) {
    const std::uint8_t p[] = {0x31, 0x02, 0x00, page31_};
    std::memcpy(d + n, p, sizeof p);
    n += sizeof p;
  }
  if (page == 0x3F || page == 0x32) {
    const std::uint8_t p[] = {0x32, 0x06, 0x00, page32_, 0x00, 0x00, 0x00, 0x00};
    std::memcpy(d + n, p, sizeof p);
    n += sizeof p;
  }
  // The length byte does not count itself: 23 with both pages, 15 with page 0x31 alone, 19 with
  // page 0x32 alone.
  d[0] = static_cast<std::uint8_t>(n - 1);
  return give(d, n, cdb[4], data, dataLength);
}

DriveAnswer EmulatedCdr100::mode_select(const std::uint8_t* cdb, const std::uint8_t* data,
                                        std::uint32_t dataLength) {
  if ((cdb[1] & 0x10) == 0) return answer_check({kIllegalRequest, 0x24, 1, true, 4});
  const Phase p = phase();
  // Refused from write start to the end of the lead-out, so neither the speed nor the settings of
  // page 0x32 can change during a burn.
  if (p == Phase::kWriting || p == Phase::kLeadOut) {
    return answer_check({kIllegalRequest, 0x2C, -1, false, -1});
  }
  const std::size_t length = cdb[4];
  if (length == 0) return good();
  if (data == nullptr || dataLength < length) {
    DriveAnswer a;
    a.hostStatus = kHostDataOverrun;
    return a;
  }
  if (length < 4) return answer_check({kIllegalRequest, 0x1A, -1, false, -1});
  // The header has to be all zeros. As byte 3 is the block descriptor length, this also rules out
  // a descriptor, and the page therefore begins at byte 4.
  for (std::size_t i = 0; i < 4; ++i) {
    if (data[i] != 0) return answer_check({kIllegalRequest, 0x26, static_cast<int>(i), false, -1});
  }
  if (length == 4) return good();
  // Exactly one page may follow: 4 header bytes, 2 page header bytes and the length in data[5],
  // which makes 8 bytes for page 0x31 and 12 for page 0x32. The test against 6 comes first so that
  // data[5] is read only when the list contains it.
  if (length < 6 || length != 6u + data[5]) {
    return answer_check({kIllegalRequest, 0x1A, -1, false, -1});
  }
  const std::uint8_t page = data[4] & 0x3F;
  if (page == 0x31) {
    if (data[5] != 2) return answer_check({kIllegalRequest, 0x26, 5, false, -1});
    if (data[6] != 0) return answer_check({kIllegalRequest, 0x26, 6, false, -1});
    const std::uint8_t s = data[7];
    const std::uint8_t speedBits = s & 0xF0;
    // Bits 1 to 3 must be clear and the high four bits must name a speed that speed() knows; bit 0
    // may be either.
    if ((s & 0x0E) != 0 || (speedBits != 0x00 && speedBits != 0x10 && speedBits != 0x20)) {
      return answer_check({kIllegalRequest, 0x26, 7, false, -1});
    }
    page31_ = s;
    return good();
  }
  if (page == 0x32) {
    if (data[5] != 6) return answer_check({kIllegalRequest, 0x26, 5, false, -1});
    if (data[6] != 0) return answer_check({kIllegalRequest, 0x26, 6, false, -1});
    if (data[7] != 0x00 && data[7] != 0x04) {
      return answer_check({kIllegalRequest, 0x26, 7, false, -1});
    }
    for (std::size_t i = 8; i < 12; ++i) {
      if (data[i] != 0) {
        return answer_check({kIllegalRequest, 0x26, static_cast<int>(i), false, -1});
      }
    }
    page32_ = data[7];
    return good();
  }
  return answer_check({kIllegalRequest, 0x26, 4, false, -1});
}

// Walks the sheet in lines of 8 bytes: an optional catalog pair, the lead-in, then the tracks,
// each optionally preceded by an ISRC pair, and the lead-out last. On failure problem holds the
// offset of the offending byte in the sheet. The length must be a nonzero multiple of 8, which
// send_cue_sheet checks. A valid sheet always yields at least one track, since the lead-out is
// refused without one.
bool EmulatedCdr100::check_cue_sheet(const std::uint8_t* s, std::size_t length,
                                     std::vector<CueTrack>& tracks, std::int32_t& leadOut,
                                     Check& problem) const {
  auto bad = [&](std::size_t field) {
    problem = {kIllegalRequest, 0x26, static_cast<int>(field), false, -1};
    return false;
  };
  bool leadIn = false;
  bool leadOutSeen = false;
  bool catalog = false;
  int isrcTrack = -1;  // the track an ISRC pair was given for, until its first line
  int lastIndex = -1;
  std::int32_t lastStart = 0;
  tracks.clear();

  for (std::size_t i = 0; i < length; i += 8) {
    const std::uint8_t* line = s + i;
    if (leadOutSeen) return bad(i);  // the lead-out is the last line
    // Only the low four bits select the kind of line; the high four are not examined.
    switch (line[0] & 0x0F) {
      case 0x02: {  // catalog pair, before the lead-in
        // A pair takes two lines, so the second is checked to lie within the sheet before line[8]
        // is read.
        if (leadIn || catalog || i + 16 > length || line[8] != 0x02) return bad(i);
        for (std::size_t k = 1; k < 15; ++k) {
          // Byte 8 is the type byte of the second line; the other positions from 1 to 14 are the
          // 13 digits of the number.
          if (k == 8) continue;
          if (!is_digit(line[k])) return bad(i + k);
        }
        if (line[15] != 0x00) return bad(i + 15);
        catalog = true;
        // Skips the second line of the pair; the loop itself steps over the first.
        i += 8;
        break;
      }
      case 0x03: {  // ISRC pair, just before its track's first line
        if (!leadIn || i + 16 > length || line[8] != 0x03) return bad(i);
        const std::uint8_t track = line[1];
        // The first track may have any valid number, so it is compared with itself; later ones
        // must follow the track before.
        const std::uint8_t expected = tracks.empty() ? track : bcd_next(tracks.back().number);
        if (!is_bcd(track) || track == 0x00 || track != expected) return bad(i + 1);
        if (line[9] != track) return bad(i + 9);
        // Country and owner: five digits or capitals; year and serial: seven digits.
        const std::size_t chars[12] = {2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15};
        for (std::size_t k = 0; k < 12; ++k) {
          const std::uint8_t c = line[chars[k]];
          if (k < 5 ? !(is_digit(c) || is_upper(c)) : !is_digit(c)) return bad(i + chars[k]);
        }
        isrcTrack = track;
        i += 8;
        break;
      }
      case 0x01: {
        const std::uint8_t track = line[1];
        const std::uint8_t index = line[2];
        const std::uint8_t mode = line[3];
        const std::uint8_t form = line[4];
        if (!leadIn) {
          if (track != 0x00) return bad(i + 1);
          if (index != 0x00) return bad(i + 2);
          if (!valid_mode(mode)) return bad(i + 3);
          for (std::size_t k = 5; k < 8; ++k) {
            if (line[k] != 0) return bad(i + k);
          }
          leadIn = true;
          break;
        }
        if (!is_bcd_msf(line + 5)) return bad(i + 5);
        const std::int32_t start = msf_to_frame(line + 5);
        // Tested ahead of the BCD check below, which 0xAA would fail. A pending ISRC here means
        // that its track never came.
        if (track == 0xAA) {
          if (tracks.empty() || isrcTrack >= 0) return bad(i + 1);
          if (lastIndex < 1) return bad(i + 1);  // the last track has no index 1
          if (index != 0x01) return bad(i + 2);
          if (!valid_mode(mode)) return bad(i + 3);
          // A lead-out right at the capacity is accepted, one frame later is not.
          if (start < lastStart || start > config_.capacity) return bad(i + 5);
          leadOut = start;
          leadOutSeen = true;
          break;
        }
        if (track == 0x00 || !is_bcd(track)) return bad(i + 1);
        if (isrcTrack >= 0 && track != isrcTrack) return bad(i + 1);
        if (tracks.empty() || track != tracks.back().number) {
          // A new track: the next number, beginning with index 0.
          if (!tracks.empty() && (lastIndex < 1 || track != bcd_next(tracks.back().number))) {
            return bad(i + 1);
          }
          if (index != 0) return bad(i + 2);
          if (!valid_mode(mode)) return bad(i + 3);
          if (!form_fits(mode, form)) return bad(i + 4);
          if (start < lastStart) return bad(i + 5);
          // The track's start is that of index 0, so the frames before index 1 already belong to
          // it and use its block size.
          tracks.push_back({track, mode, form, block_size(form), start});
        } else {
          if (index != lastIndex + 1) return bad(i + 2);
          // Mode and form hold for a whole track, which lets CueTrack store one block size for all
          // its frames.
          if (mode != tracks.back().mode) return bad(i + 3);
          if (form != tracks.back().form) return bad(i + 4);
          if (start < lastStart) return bad(i + 5);
        }
        lastIndex = index;
        lastStart = start;
        isrcTrack = -1;
        break;
      }
      default:
        return bad(i);
    }
  }
  if (!leadIn) return bad(0);
  // The sheet ended without a lead-out, so the last line is blamed.
  if (!leadOutSeen) return bad(length - 8);
  return true;
}

DriveAnswer EmulatedCdr100::send_cue_sheet(const std::uint8_t* cdb, const std::uint8_t* data,
                                           std::uint32_t dataLength) {
  const Phase p = phase();
  // A new sheet may replace a loaded one until the write starts; a closed disc takes no more.
  if (p == Phase::kWriting || p == Phase::kLeadOut || p == Phase::kClosed) {
    return answer_check({kIllegalRequest, 0x2C, -1, false, -1});
  }
  if ((config_.medium & 0x80) == 0) return answer_check({kNotReady, 0x04, -1, false, -1});
  // Bit 0x08 must be set and 0x40 clear: the default 0x88 passes, while 0xC8 counts as write
  // protected and is refused.
  if ((config_.medium & 0x48) != 0x08) return answer_check({kIllegalRequest, 0xA3, -1, false, -1});
  const std::size_t length = get_be24(cdb + 6);
  if (length == 0 || length % 8 != 0 || length > kMaxCueSheet) {
    return answer_check({kIllegalRequest, 0x1A, -1, false, -1});
  }
  if (data == nullptr || dataLength < length) {
    DriveAnswer a;
    a.hostStatus = kHostDataOverrun;
    return a;
  }
  // The sheet is parsed into locals and taken over only when valid, so a refused one leaves the
  // previous tracks and the phase as they were.
  std::vector<CueTrack> tracks;
  std::int32_t leadOut = 0;
  Check problem{};
  if (!check_cue_sheet(data, length, tracks, leadOut, problem)) return answer_check(problem);
  tracks_ = std::move(tracks);
  leadOut_ = leadOut;
  phase_ = Phase::kCueLoaded;
  note("cue sheet: tracks %02x to %02x, frames %d to the lead-out at %d", tracks_.front().number,
       tracks_.back().number, tracks_.front().start, leadOut_);
  return good(kCueSheetMs);
}

DriveAnswer EmulatedCdr100::write_start() {
  // Tested before the phase, so a write start that comes too early also uses up one of the NOT
  // READY answers.
  if (notReadyLeft_ > 0) {
    --notReadyLeft_;
    return answer_check({kNotReady, 0x04, -1, false, -1});
  }
  if (phase() != Phase::kCueLoaded) return answer_check({kIllegalRequest, 0x2C, -1, false, -1});
  phase_ = Phase::kWriting;
  // The cue sheet check guarantees at least one track here. Writing begins at the first track's
  // index 0, which need not be frame 0.
  position_ = tracks_.front().start;
  cursor_ = 0;
  driveBusyLeft_ = config_.driveBusy;
  note("write start at %dx%s", speed(), test_mode() ? ", test mode" : "");
  return good(kWriteStartMs);
}

// Needs a loaded cue sheet. cursor_ remembers the last track found, so rising frame numbers do not
// rescan the list, and an earlier frame starts over. With tracks starting at 0 and 1000, frame 999
// is in the first and frame 1000 in the second. When tracks start at the same frame, the last of
// them is taken.
const EmulatedCdr100::CueTrack& EmulatedCdr100::track_at(std::int32_t frame) {
  if (frame < tracks_[cursor_].start) cursor_ = 0;
  while (cursor_ + 1 < tracks_.size() && tracks_[cursor_ + 1].start <= frame) ++cursor_;
  return tracks_[cursor_];
}

// Findings are counted and logged but never fail the write, and one sector can add up to three.
// Tracks of mode 0 are skipped, as no sync pattern or header is expected there.
void EmulatedCdr100::check_sector(const CueTrack& t, std::int32_t frame,
                                  const std::uint8_t* sector) {
  if (t.mode == 0) return;
  if (std::memcmp(sector, kSync, sizeof kSync) != 0) {
    ++findings_;
    note("frame %d (%s): sync pattern", frame, msf_text(frame).c_str());
  }
  // The header must hold the sector's own frame as three BCD bytes, right after the 12 sync bytes.
  std::uint8_t msf[3];
  frame_to_msf(frame, msf);
  if (std::memcmp(sector + 12, msf, 3) != 0) {
    ++findings_;
    note("frame %d (%s): header address %02x:%02x:%02x", frame, msf_text(frame).c_str(), sector[12],
         sector[13], sector[14]);
  }
  // Cue sheet mode 2 goes with header mode 1; modes 3, 4 and 5 all go with header mode 2.
  const std::uint8_t mode = t.mode == 2 ? 1 : 2;
  if (sector[15] != mode) {
    ++findings_;
    note("frame %d (%s): header mode %u, expected %u", frame, msf_text(frame).c_str(), sector[15],
         mode);
  }
}

// data must hold exactly the blocks of count frames from position_, which write10 has worked out
// beforehand. The sectors are checked and position_ advances in test mode as well; only the output
// is left out.
bool EmulatedCdr100::burn(const std::uint8_t* data, std::int32_t count) {
  std::size_t offset = 0;
  for (std::int32_t k = 0; k < count; ++k) {
    const CueTrack& t = track_at(position_);
    check_sector(t, position_, data + offset);
    offset += static_cast<std::size_t>(t.blockSize);
    ++position_;
  }
  burned_ += static_cast<std::uint64_t>(count);
  if (!test_mode() && output_ != nullptr && offset > 0) {
    // Cleared so that output_failed can tell a real error number from a stale one. The stream is
    // buffered, so a full disk may show up only in a later write or in the final flush.
    errno = 0;
    if (std::fwrite(data, 1, offset, output_) != offset) return false;
  }
  return true;
}

// Has to be called right after the failing call, while errno still belongs to it; EIO is reported
// when none was set. The stored code then makes later commands fail too.
DriveAnswer EmulatedCdr100::output_failed() {
  note("output file: %s", std::strerror(errno != 0 ? errno : EIO));
  log_.flush();
  mediumError_ = kAscOutputWriteError;
  return answer_check({kMediumError, mediumError_, -1, false, -1});
}

DriveAnswer EmulatedCdr100::write10(const std::uint8_t* cdb, const std::uint8_t* data,
                                    std::uint32_t dataLength) {
  if (phase() != Phase::kWriting) return answer_check({kIllegalRequest, 0x2C, -1, false, -1});
  if (driveBusyLeft_ > 0) {
    // The refused data is not taken and position_ does not move, so the host has to send the same
    // blocks again.
    --driveBusyLeft_;
    DriveAnswer busy = answer_check({kDriveBusy, 0xB8, -1, false, -1});
    busy.durationMs = kDriveBusyMs;
    return busy;
  }
  const std::int32_t count = get_be16(cdb + 7);
  if (position_ + count > leadOut_) return answer_check({kIllegalRequest, 0x63, -1, false, -1});
  // The data must be the blocks of the tracks they fall into, each of its track's size.
  std::uint64_t expected = 0;
  {
    // Measuring moves the cursor ahead; putting it back lets burn go on from the track of
    // position_ without a rescan.
    const std::size_t saved = cursor_;
    // Goes track by track and not frame by frame. At position 990 with 20 blocks and a next track
    // at 1000, blocks of 2352 and then 2450 bytes need 10 x 2352 + 10 x 2450 = 48020 bytes. n is
    // at least 1 in every round, because track_at has passed each track starting at or before f
    // and the range ends by the lead-out.
    for (std::int32_t f = position_; f < position_ + count;) {
      const CueTrack& t = track_at(f);
      const std::int32_t end = cursor_ + 1 < tracks_.size() ? tracks_[cursor_ + 1].start : leadOut_;
      const std::int32_t n = (end < position_ + count ? end : position_ + count) - f;
      expected += static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(t.blockSize);
      f += n;
    }
    cursor_ = saved;
  }
  if (expected != dataLength || (count > 0 && data == nullptr)) {
    return answer_check({kIllegalRequest, 0xA7, -1, false, -1});
  }
  const std::int32_t end = position_ + count;
  // Burns only the frames before the under-run: at position 100 with 27 blocks and an under-run at
  // 110, ten are burned and position_ stops at 110. The default of -1 never falls into a range.
  if (config_.underrun >= position_ && config_.underrun < end) {
    burn(data, config_.underrun - position_);
    mediumError_ = kAscUnderrun;
    note("buffer under-run at frame %d (%s)", position_, msf_text(position_).c_str());
    log_.flush();
    return answer_check({kMediumError, 0xAD, -1, false, -1});
  }
  if (!burn(data, count)) return output_failed();
  const std::uint32_t perSecond = 75u * static_cast<std::uint32_t>(speed());
  // Rounded up to whole milliseconds, so even one block takes some time: 32 blocks at double speed
  // need 32000 / 150, which becomes 214 ms. A write of no blocks takes 0 ms.
  return good((static_cast<std::uint32_t>(count) * 1000u + perSecond - 1) / perSecond);
}

DriveAnswer EmulatedCdr100::synchronize_cache() {
  // With no burn under way there is nothing to close, and the command succeeds at once.
  if (phase() != Phase::kWriting) return good();
  // What the output file holds buffered must reach it before the disc is closed.
  errno = 0;
  if (output_ != nullptr && !test_mode() && std::fflush(output_) != 0) return output_failed();
  // Stopping short of the lead-out is only noted in the log; the disc is closed all the same.
  if (position_ != leadOut_) {
    note("disc closed at frame %d before the lead-out at %d", position_, leadOut_);
  }
  // A configured time is used as given, whatever the speed; the default of 90 seconds shrinks to
  // 45 at double and 22.5 at quadruple speed.
  const std::uint64_t leadOutMs = config_.leadOutSeconds >= 0
                                      ? std::uint64_t(config_.leadOutSeconds) * 1000
                                      : 90000u / static_cast<std::uint64_t>(speed());
  phase_ = Phase::kLeadOut;
  // The lead-out is timed from the end of this command, which is itself answered after
  // kSynchronizeMs while the lead-out goes on. phase() closes the disc at the moment set here.
  leadOutEndMs_ = clock_.milliseconds() + kSynchronizeMs + leadOutMs;
  note("writing the lead-out for %llu ms", static_cast<unsigned long long>(leadOutMs));
  return good(kSynchronizeMs);
}

}  // namespace zelk
