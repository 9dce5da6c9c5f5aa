// The CDR100's error and sense texts and the driver's failure report.
#include <cstring>

#include "common/bytes.h"
#include "cdr100/ycd.h"
#include "cdr100/ycd_state.h"
#include "common/console.h"

namespace zelk {

// Turns the driver's error state and the drive's sense data into printed lines. The tables give
// the texts, and each ends with an entry whose text is null. ycd_perror prints the driver's error
// line, lets ycd_print_sense decode the sense bytes of a failed command, then adds the SCSI
// layer's report. Both work on the same error state, and ycd_print_sense may change it on the way,
// which decides what ycd_perror prints next.
const CodeText kYcdErrorTexts[] = {
    {1, "Reopen"},
    {2, "Open failed"},
    {3, "Not Yamaha CDR100"},
    {4, "Writer Busy"},
    {5, "No sense data"},
    {6, "Bad Argument"},
    {7, "Can't get SCSI ID from config file"},
    {8, "Bad SCSI ID in config file"},
    {9, "Readable disc is not set in writer"},
    {10, "Writable disc is not set in writer"},
    {11, "Not Ready"},
    {12, "Drive Configuration Failed"},
    {13, "Bad Write Format"},
    {101, "SCSI Init"},
    {102, "SCSI Close"},
    {103, "SCSI Exec"},
    {0, nullptr},
};

// Key 0 has a text of its own, so only the null text marks the end. Keys without an entry, such as
// 0x7, are printed as a number.
const CodeText kSenseKeyTexts[] = {
    {0x0, "NO SENSE"},        {0x1, "RECOVERED ERROR"}, {0x2, "NOT READY"},
    {0x3, "MEDIUM ERROR"},    {0x4, "HARDWARE ERROR"},  {0x5, "ILLEGAL REQUEST"},
    {0x6, "UNIT ATTENTION"},  {0x8, "BLANK CHECK"},     {0x9, "DRIVE BUSY"},
    {0xB, "ABORTED COMMAND"}, {0xD, "VOLUME OVERFLOW"}, {0, nullptr},
};

const CodeText kAdditionalSenseTexts[] = {
    {0x00, "No Additional Sense"},
    {0x04, "Drive Not Ready"},
    {0x08, "Communication Failure"},
    {0x09, "Track Following Error"},
    {0x11, "Unrecovered Read Error"},
    {0x15, "Positioning Error"},
    {0x17, "Recovered Read Data With Retries"},
    {0x18, "Recovered Read With ECC Correction"},
    {0x1A, "Parameter List Length Error"},
    {0x20, "Invalid Command"},
    {0x21, "Invalid Block Address"},
    {0x24, "Illegal Field in Command Descriptor"},
    {0x25, "Invalid LUN"},
    {0x26, "Invalid Field Parameter List"},
    {0x28, "Medium Changed"},
    {0x29, "Power-on Reset or Bus Reset Occurred"},
    {0x2C, "Command Sequence Error"},
    {0x31, "Medium Format Corrupted"},
    {0x32, "Write Data Error with CU"},
    {0x33, "Monitor Atip Error"},
    {0x3D, "Invalid Bits in Identify Message"},
    {0x40, "Diagnostic Failure"},
    {0x42, "Power-On or Self Test Failure"},
    {0x44, "Internal Controller Error"},
    {0x47, "SCSI Parity Error"},
    {0x50, "Write Operation in Progress"},
    {0x53, "Medium(Caddy) Load or Eject Failed"},
    {0x57, "Unable to Read TOC, PMA or Subcode"},
    {0x5A, "Operator Medium Removal Request"},
    {0x63, "End Of User Area encountered on this Track"},
    {0x64, "Illegal Mode for this Track"},
    {0x81, "Illegal Track"},
    {0x82, "Command Currently Not Vaild"},
    {0x83, "Medium Removal Is Prevented"},
    {0xA0, "Stopped on Non-data block"},
    {0xA1, "Invalid Start Address"},
    {0xA2, "Attempt to cross track-boundary"},
    {0xA3, "Illegal Medium"},
    {0xA5, "Application Code Conflict"},
    {0xA6, "Illegal block-size for command"},
    {0xA7, "Block-size Conflict"},
    {0xA9, "Request for Fixation Failed"},
    {0xAA, "End Of Medium Reached"},
    {0xAB, "Illegal Track Number"},
    {0xAC, "Data Track Length Error"},
    {0xAD, "Buffer Under Run"},
    {0xAE, "Illegal Track Mode"},
    {0xAF, "Optimum Power Calibration Error"},
    {0xB0, "Calibration Area Almost Full"},
    {0xB1, "Current Program Area Empty"},
    {0xB2, "No EFM at search address"},
    {0xB3, "Link Area Encountered"},
    {0xB4, "Calibration Area Full"},
    {0xB5, "Dummy blocks added"},
    {0xB7, "Current Command Aborted"},
    {0xE0, "Laser Current Over"},
    {0xE1, "Serve Adjustment Error"},
    {0, nullptr},
};

// The keys are single bits, because the sense byte is read as a mask that can name several boards
// at once.
const CodeText kFruTexts[] = {
    {0x01, "Servo board"},
    {0x02, "Write Once Signal Processing board"},
    {0x04, "Data Buffer Manager board"},
    {0x08, "Power supply"},
    {0x10, "Reserved 4"},
    {0x20, "Reserved 5"},
    {0x40, "Reserved 6"},
    {0x80, "Reserved 7"},
    {0, nullptr},
};

namespace {

constexpr char kModule[] = "ycd_sense.cpp";
// The last field read is the two-byte field pointer at offset 16, so bytes 0 to 17 are needed.
constexpr std::size_t kSenseBytes = 18;  // the fields decoded below

}  // namespace

void ycd_perror(YcdDriver& d, int id, const Channel& stream) {
  const ErrorState& e = d.error;
  if (e.code != 0) print_error_line(stream, "YCD", kYcdErrorTexts, e.code, e.module, e.line);
  if (id < 0) return;
  // Code 0 also gets the sense data and the SCSI report, so a caller can print both when the
  // driver has set no error.
  if (e.code == 0 || e.code == kYcdScsiExec) ycd_print_sense(d, id, stream);
  // `e` refers to the live error state. If the sense data had no key, ycd_print_sense has just
  // changed 103 to 5, and this report is left out.
  if (e.code == 0 || (e.code >= 100 && e.code <= 199)) scsi_report(d.scsi, id, stream);
}

const std::uint8_t* ycd_print_sense(YcdDriver& d, int id, const Channel& stream) {
  const std::uint8_t* sense = scsi_sense(d.scsi, id);
  // Null leaves the error state alone, so after a time-out ycd_perror still reaches the SCSI
  // layer's report.
  if (sense == nullptr) return nullptr;
  // Without an open stream the zero check below is skipped, so the error state stays as it was.
  if (!is_open(stream)) return sense;
  // A short sense buffer reads as zeros beyond its end.
  std::uint8_t s[kSenseBytes] = {};
  const int length = scsi_sense_length(d.scsi, id);
  std::memcpy(
      s, sense,
      length < static_cast<int>(kSenseBytes) ? static_cast<std::size_t>(length) : kSenseBytes);
  // The whole byte is tested, not just the key: "NO SENSE" is printed only when the key is 0 but a
  // higher bit is set.
  if (s[2] == 0) {
    ycd_detail::fail(d, kYcdNoSense, kModule);
    return nullptr;
  }
  const unsigned key = s[2] & 0x0Fu;
  print(stream, "YCD%d:", id);
  if (const char* text = find_code_text(kSenseKeyTexts, key)) {
    print(stream, "%s", text);
  } else {
    print(stream, "Unknown sense key [%x]", key);
  }
  if (const char* text = find_code_text(kAdditionalSenseTexts, s[12])) {
    print(stream, ":%s\n", text);
  } else {
    print(stream, ":Unknown additional sense code[%02x]\n", s[12]);
  }
  if (s[14] != 0) {
    print(stream, "YCD%d:Field Replaceable Unit failed [%02x]\n", id, s[14]);
    // One line for each set bit: 0x05 names the servo board (0x01) and the data buffer manager
    // board (0x04).
    for (unsigned bit = 0; bit < 8; ++bit) {
      const unsigned unit = 1u << bit;
      if ((s[14] & unit) != 0) {
        print(stream, "YCD%d:FRU code:%s\n", id, code_text(kFruTexts, unit));
      }
    }
  }
  // The top bit of byte 0 says that the information bytes are valid. They are shown as a signed
  // number: ff ff ff fe gives -2.
  if ((s[0] & 0x80) != 0) {
    print(stream, "YCD%d:Information Byte [%02x,%02x,%02x,%02x](%ld)\n", id, s[3], s[4],
                 s[5], s[6], static_cast<long>(static_cast<std::int32_t>(get_be32(s + 3))));
  }
  // Bit 7 of byte 15 marks the field pointer as valid, bit 6 chooses command or parameter list,
  // and bit 3 validates the bit number in the low three bits. Bytes 01 02 give field 258.
  if ((s[15] & 0x80) != 0) {
    print(stream, "YCD%d:", id);
    print(stream, (s[15] & 0x40) != 0 ? "Field in command descriptor buffer improperly set\n"
                                             : "Field in parameter list improperly set\n");
    print(stream, "YCD%d:Field Pointer [%d]\n", id, get_be16(s + 16));
    if ((s[15] & 0x08) != 0) print(stream, "Bit Pointer [%d]\n", s[15] & 0x07);
  }
  return sense;
}

}  // namespace zelk
