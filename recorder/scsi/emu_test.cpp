// The emulated bus and drive, driven through the request layer as the recorder drives them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "scsi/emu_bus.h"
#include "scsi/emu_config.h"
#include "testsupport/emulator.h"
#include "scsi/mgr.h"
#include "scsi/scsilib.h"
#include "testsupport/sectors.h"
#include "testing/testutil.h"

namespace zelk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The tests that set no id rely on this being the configuration's default, which DefaultsAndKeys
// checks to be 5.
constexpr int kId = 5;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The sense key, additional sense code and sense-key-specific bytes of the last command.
struct Sense {
  // The -1 defaults stand for a command that left no sense. They differ from what the tests
  // expect, so a missing sense shows up as a failed comparison.
  int key = -1;
  int asc = -1;
  int sks = -1;    // byte 15
  int field = -1;  // bytes 16 and 17 when byte 15 has bit 7
  bool operator==(const Sense&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Sense& s) {
  return o << "key " << s.key << " asc " << s.asc << " sks " << s.sks << " field " << s.field;
}

Sense last_sense(ScsiLayer& layer) {
  const std::uint8_t* s = scsi_sense(layer, kId);
  if (s == nullptr) return {};
  // The key is the low half of byte 2; the upper bits are flags of the fixed sense format and are
  // masked off. Byte 15 is kept whole, so a test also sees whether the pointer refers to the
  // command or to the parameter list.
  Sense r{s[2] & 0x0F, s[12], s[15], -1};
  if ((s[15] & 0x80) != 0) r.field = get_be16(s + 16);
  return r;
}

// With a field and no sks the result is 0x80: pointer valid, counted in the parameter list. For a
// pointer into the command the caller passes sks: 0xC0 adds the command flag, and 0xC8 plus a bit
// number names the bit too, so 0xCC is bit 4. Without a field, sks is ignored and byte 15 must be
// 0.
Sense illegal(int asc, int field = -1, int sks = -1) {
  return {0x5, asc, field >= 0 ? (sks >= 0 ? sks : 0x80) : 0, field};
}

// A good cue sheet: catalog, lead-in, ISRC and a data track 1 (index 0 at 00:00:00, index 1
// at 00:02:00), a CD-DA track 2 (00:03:00, 00:04:00), lead-out at 00:05:00.
Bytes good_sheet() {
  // The literal is split because a hex escape takes in the hex digits that follow it, so \x02 and
  // 1234567 must not touch. The closing zero is pushed separately, since a string built from a
  // literal ends at its first zero byte. This gives 16 bytes: 8 for the first line, 7 + 1 for the
  // second.
  Bytes s = bytes_of(
      "\x02"
      "1234567"
      "\x02"
      "890123");
  s.push_back(0x00);
  // The number in each remark is the offset of the line in the finished 80-byte sheet.
  // CueSheetChecks changes bytes by these offsets, so a line added or moved here shifts its whole
  // table. In frames, at 75 a second, track 2 starts at 225 and the lead-out at 375.
  const Bytes rest = {
      0x41, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,  // 16 lead-in
      0x03, 0x01, 'J',  'P',  'A',  'B',  'C',  '9',   // 24 ISRC of track 1
      0x03, 0x01, '4',  '0',  '0',  '0',  '0',  '1',   // 32
      0x41, 0x01, 0x00, 0x02, 0x07, 0x00, 0x00, 0x00,  // 40 track 1 index 0
      0x41, 0x01, 0x01, 0x02, 0x07, 0x00, 0x02, 0x00,  // 48 track 1 index 1
      0x01, 0x02, 0x00, 0x00, 0xB0, 0x00, 0x03, 0x00,  // 56 track 2 index 0
      0x01, 0x02, 0x01, 0x00, 0xB0, 0x00, 0x04, 0x00,  // 64 track 2 index 1
      0x01, 0xAA, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00,  // 72 lead-out
  };
  s.insert(s.end(), rest.begin(), rest.end());
  return s;
}

// Fixture for the tests of the whole path: the helpers build a command, send it through the
// request layer and return its result, 0 or -1. The reason for a failure is then read with
// last_sense or scsi_io_status, before another command replaces it.
class Emulator : public ::testing::Test {
 protected:
  // Starts the emulator with `settings` (lines of its configuration) and opens the drive.
  void start(const std::string& settings = "") {
    dir = testutil::scratch_dir("emu");
    zelktest::install_emulator(layer, dir, settings, bus);
    // The result is kept and not asserted, because NoDeviceAtTheId needs the open to fail. The
    // open itself sends REQUEST SENSE and TEST UNIT READY (see LogLines), and the fault knobs
    // count those too.
    opened = scsi_open(layer, kId);
  }
  // DiscsThatCannotBeWritten also calls this by hand between two starts, so the layer has to be
  // usable for another install after it.
  void TearDown() override { scsi_shutdown(layer); }

  int none(Bytes cdb) { return scsi_exec_none(layer, kId, cdb.data(), static_cast<int>(cdb.size())); }
  // The host's buffer is the size of data, independent of the allocation length inside the
  // command. InquiryData uses this to ask for 44 bytes with room for 5.
  int in(Bytes cdb, Bytes& data) {
    return scsi_exec_in(layer, kId, cdb.data(), static_cast<int>(cdb.size()), data.data(),
                        static_cast<std::uint16_t>(data.size()));
  }
  int out(Bytes cdb, const Bytes& data) {
    // The length is cut to 16 bits, so data must stay below 65536 bytes; a longer vector would be
    // announced with a wrong length.
    return scsi_exec_out(layer, kId, cdb.data(), static_cast<int>(cdb.size()), data.data(),
                         static_cast<std::uint16_t>(data.size()));
  }
  // The announced length goes into bytes 6 to 8 of the command, while the transfer has the real
  // size of the sheet. Keeping them apart lets a test announce 0 bytes, or 88 for a sheet of 80.
  int cue(const Bytes& sheet, std::size_t length) {
    Bytes cdb = {0xEA, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put_be24(cdb.data() + 6, static_cast<std::uint32_t>(length));
    return out(cdb, sheet);
  }
  int cue(const Bytes& sheet) { return cue(sheet, sheet.size()); }
  int write_start() { return none({0xE6, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }
  int write(int count, const Bytes& data) {
    // The block size is the average over the chunk, so it is right only when all its sectors are
    // of one size. A chunk that crosses from the data track into the CD-DA track has to go through
    // out instead. A count of 0 gives block size 0 and avoids the division.
    return write10(layer, kId, count > 0 ? static_cast<int>(data.size()) / count : 0, 0,
                   static_cast<std::uint16_t>(count), data.data());
  }
  // Writes frames [from, to) in chunks of at most 20 sectors.
  int write_range(int from, int to) {
    // The command carries no address: from only selects the contents, and the drive writes at its
    // own position, so the caller must start where the last write ended. The command is built here
    // because a chunk may mix block sizes; from 27, the chunk 207 to 227 has 18 data and 2 CD-DA
    // sectors. Twenty sectors of 2450 bytes make 49000, which fits the 16-bit length.
    for (int f = from; f < to; f += 20) {
      const int n = to - f < 20 ? to - f : 20;
      const Bytes data = sectors(f, f + n);
      Bytes cdb = {0x2A, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      put_be16(cdb.data() + 7, static_cast<std::uint32_t>(n));
      if (out(cdb, data) != 0) return -1;
    }
    return 0;
  }
  int flush() { return none({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }
  std::string log() {
    // The bus is closed before the file is read, so that what was logged is on disk.
    // BurnCheckNotesBadSectors calls this and then output, so a second close must do no harm.
    bus->close();
    return testutil::read_file(dir + "/emu.log");
  }
  std::string output() {
    bus->close();
    return testutil::read_file(dir + "/out.bin");
  }
  // The sectors of frames [from, to) of the good sheet's disc.
  static Bytes sectors(int from, int to) {
    std::string s;
    for (int f = from; f < to; ++f) {
      // Frame 225 is 00:03:00, index 0 of track 2 in good_sheet, and the two must change together.
      // Below it a sector has 2352 bytes, from it on 2450.
      s += f < 225 ? zelktest::data_sector(f, 1) : zelktest::audio_record(f);
    }
    return bytes_of(s);
  }

  ScsiLayer layer;
  std::string dir;
  EmulatedBus* bus = nullptr;
  int opened = -1;
};

TEST(EmulatorConfig, DefaultsAndKeys) {
  EmulatorConfig d;
  std::string problem;
  // The parser returns 0 for a good text and otherwise the number of the refused line.
  EXPECT_EQ(parse_emulator_config("", "", d, problem), 0);
  EXPECT_EQ(d.id, 5);
  EXPECT_EQ(d.vendor, "YAMAHA");
  EXPECT_EQ(d.product, "CDR100");
  EXPECT_EQ(d.revision, "1.04");
  EXPECT_EQ(d.medium, 0xA8);
  EXPECT_EQ(d.capacity, 333000);
  EXPECT_EQ(d.output, "");
  EXPECT_EQ(d.log, "");

  EmulatorConfig c;
  // The text mixes the accepted spellings on purpose: indented comments, an empty line, decimal
  // and 0x numbers, times as minutes:seconds:frames, and a product name with a space. Opcodes and
  // sense codes are hexadecimal without a prefix, while counts and the field number are decimal.
  const std::string text =
      "# a comment line\n"
      "   # another\n"
      "\n"
      "id 3\n"
      "vendor YAMAHA\n"
      "product CDR102 Plus\n"
      "revision 2.00\n"
      "date 95/01/02\n"
      "serial 0x123456\n"
      "inquiry standard\n"
      "medium 0xC8\n"
      "capacity 63:00:00\n"
      "output disc.bin\n"
      "log /tmp/emu.log\n"
      "leadout 700\n"
      "unit_attention 3\n"
      "busy 2 00\n"
      "not_ready 4\n"
      "drive_busy 5\n"
      "underrun 00:04:10\n"
      "fail 2a 7 3 ad fru 05 info 0x01020304 field 258 cdb bit 3 times 2\n"
      "fail e6 1 6 29\n"
      "hang 35 1\n"
      "absent yes\n";
  ASSERT_EQ(parse_emulator_config(text, "/base", c, problem), 0) << problem;
  EXPECT_EQ(c.id, 3);
  EXPECT_EQ(c.product, "CDR102 Plus");
  EXPECT_EQ(c.revision, "2.00");
  EXPECT_EQ(c.date, "95/01/02");
  EXPECT_EQ(c.serial, 0x123456u);
  EXPECT_EQ(c.inquiry, InquiryFormat::kStandard);
  EXPECT_EQ(c.medium, 0xC8);
  // 63 minutes of 60 seconds of 75 frames, 283500 in all; the default of 333000 is 74 minutes by
  // the same count.
  EXPECT_EQ(c.capacity, 63 * 4500);
  // A relative file name is joined to the base directory, whereas the absolute log path below
  // stays as written.
  EXPECT_EQ(c.output, "/base/disc.bin");
  EXPECT_EQ(c.log, "/tmp/emu.log");
  EXPECT_EQ(c.leadOutSeconds, 700);
  EXPECT_EQ(c.unitAttention.count, 3u);
  // No opcode was written, which is kept as -1 because 0x00 is a real one, TEST UNIT READY, as
  // busy shows.
  EXPECT_EQ(c.unitAttention.opcode, -1);
  EXPECT_EQ(c.busy.count, 2u);
  EXPECT_EQ(c.busy.opcode, 0x00);
  EXPECT_EQ(c.notReady, 4u);
  EXPECT_EQ(c.driveBusy, 5u);
  EXPECT_EQ(c.underrun, 4 * 75 + 10);
  ASSERT_EQ(c.faults.size(), 2u);
  const SenseFault& f = c.faults[0];
  EXPECT_EQ(f.opcode, 0x2A);
  EXPECT_EQ(f.first, 7u);
  EXPECT_EQ(f.times, 2u);
  EXPECT_EQ(f.key, 3);
  EXPECT_EQ(f.asc, 0xAD);
  EXPECT_EQ(f.fru, 5);
  EXPECT_TRUE(f.infoValid);
  EXPECT_EQ(f.info, 0x01020304u);
  EXPECT_TRUE(f.fieldValid);
  EXPECT_TRUE(f.fieldInCdb);
  EXPECT_EQ(f.field, 258);
  EXPECT_TRUE(f.bitValid);
  EXPECT_EQ(f.bit, 3);
  EXPECT_EQ(c.faults[1].opcode, 0xE6);
  // Without a times clause a fault strikes once.
  EXPECT_EQ(c.faults[1].times, 1u);
  ASSERT_EQ(c.hangs.size(), 1u);
  EXPECT_EQ(c.hangs[0].opcode, 0x35);
  EXPECT_TRUE(c.absent);
}

TEST(EmulatorConfig, RefusedLines) {
  struct Case {
    std::string text;
    int line;
    std::string problem;
  } cases[] = {
      {"speed 4\n", 1, "unknown key speed"},
      {"# ok\nid 7\n", 2, "id needs a SCSI ID from 0 to 6"},
      {"id five\n", 1, "id needs a SCSI ID from 0 to 6"},
      {"vendor YAMAHA123\n", 1, "vendor needs 1 to 8 characters"},
      {"revision\n", 1, "revision needs 1 to 4 characters"},
      {"medium 0x188\n", 1, "bad value for medium"},
      {"capacity 74:60:00\n", 1, "bad value for capacity"},
      {"capacity -1\n", 1, "bad value for capacity"},
      {"output\n", 1, "output needs a file name"},
      {"busy x\n", 1, "bad value for busy"},
      {"busy 1 2 3\n", 1, "bad value for busy"},
      {"fail 2a 0 3 ad\n", 1,
       "fail needs: OP N KEY ASC [fru BYTE] [info N] [field N [cdb] [bit N]] [times N]"},
      {"fail 2a 1 13 ad\n", 1,
       "fail needs: OP N KEY ASC [fru BYTE] [info N] [field N [cdb] [bit N]] [times N]"},
      {"fail 2a 1 3 ad bit 3\n", 1,
       "fail needs: OP N KEY ASC [fru BYTE] [info N] [field N [cdb] [bit N]] [times N]"},
      {"hang 2a\n", 1, "hang needs: OP N"},
      {"absent maybe\n", 1, "bad value for absent"},
      {"inquiry sony\n", 1, "inquiry is yamaha, standard or unknown"},
  };
  for (const Case& c : cases) {
    EmulatorConfig config;
    std::string problem;
    EXPECT_EQ(parse_emulator_config(c.text, "", config, problem), c.line) << c.text;
    EXPECT_EQ(problem, c.problem) << c.text;
  }
}

TEST_F(Emulator, InquiryData) {
  start("serial 1193046\n");
  ASSERT_EQ(opened, 0);
  Bytes standard(44);
  ASSERT_EQ(in({0x12, 0, 0, 0, 44, 0}, standard), 0);
  // After 8 header bytes come the vendor padded to 8 characters, the product padded to 16, the
  // revision in 4 and the date in 8, which makes the 44 bytes asked for.
  EXPECT_EQ(std::string(standard.begin() + 8, standard.end()),
            "YAMAHA  CDR100          1.0494/07/12");
  EXPECT_EQ(standard[3] & 0x0F, 2);
  // The additional length counts what follows byte 4: 44 - 5 = 39, or 0x27. In the extended answer
  // it is 56 - 5 = 51, or 0x33.
  EXPECT_EQ(standard[4], 0x27);
  Bytes extended(56);
  ASSERT_EQ(in({0x12, 0, 0, 0, 0x38, 0x80}, extended), 0);
  EXPECT_EQ(extended[4], 0x33);
  // The serial number given in decimal, 0x123456, is returned in three bytes with the highest
  // first.
  EXPECT_EQ(get_be24(extended.data() + 10), 1193046u);
  EXPECT_EQ(extended[53] & 0x03, 2);
  // A buffer shorter than the answer is an over-run of the host adapter.
  Bytes small(5);
  EXPECT_EQ(in({0x12, 0, 0, 0, 44, 0}, small), -1);
  EXPECT_EQ(scsi_io_status(layer, kId), 0x0612);
  EXPECT_EQ(in({0x12, 1, 0, 0, 44, 0}, standard), -1);
  // 0xC8 points at bit 0 of command byte 1, the one bit this command sets there.
  EXPECT_EQ(last_sense(layer), illegal(0x24, 1, 0xC8));
}

TEST_F(Emulator, ModePages) {
  start("medium 0xA9\n");
  Bytes sense(28);
  ASSERT_EQ(in({0x1A, 0, 0x3F, 0, 28, 0}, sense), 0);
  EXPECT_EQ(sense[1], 0xA9);
  EXPECT_EQ(sense[12], 0x31);
  EXPECT_EQ(sense[16], 0x32);
  // The value byte of page 31h combines two settings: bit 0 is test mode, and the upper half picks
  // the speed, here 1 for double. A page starts at byte 4 of the list sent but at byte 12 of the
  // answer read back, so byte 7 here returns as byte 15 there.
  ASSERT_EQ(out({0x15, 0x10, 0, 0, 8, 0}, {0, 0, 0, 0, 0x31, 2, 0, 0x11}), 0);
  EXPECT_EQ(bus->drive().page31(), 0x11);
  EXPECT_EQ(bus->drive().speed(), 2);
  EXPECT_TRUE(bus->drive().test_mode());
  ASSERT_EQ(out({0x15, 0x10, 0, 0, 12, 0}, {0, 0, 0, 0, 0x32, 6, 0, 0x04, 0, 0, 0, 0}), 0);
  EXPECT_EQ(bus->drive().page32(), 0x04);
  ASSERT_EQ(in({0x1A, 0, 0x3F, 0, 28, 0}, sense), 0);
  EXPECT_EQ(sense[15], 0x11);
  EXPECT_EQ(sense[19], 0x04);

  struct Case {
    Bytes cdb;
    Bytes list;
    Sense sense;
  } cases[] = {
      {{0x15, 0x00, 0, 0, 8, 0}, {0, 0, 0, 0, 0x31, 2, 0, 0x20}, illegal(0x24, 1, 0xCC)},
      {{0x15, 0x10, 0, 0, 8, 0}, {0, 0, 0, 0, 0x31, 3, 0, 0x20}, illegal(0x1A)},
      {{0x15, 0x10, 0, 0, 3, 0}, {0, 0, 0}, illegal(0x1A)},
      {{0x15, 0x10, 0, 0, 8, 0}, {0, 0, 0, 8, 0x31, 2, 0, 0x20}, illegal(0x26, 3)},
      {{0x15, 0x10, 0, 0, 8, 0}, {0, 0, 0, 0, 0x33, 2, 0, 0x20}, illegal(0x26, 4)},
      {{0x15, 0x10, 0, 0, 8, 0}, {0, 0, 0, 0, 0x31, 2, 0, 0x30}, illegal(0x26, 7)},
      {{0x15, 0x10, 0, 0, 12, 0}, {0, 0, 0, 0, 0x32, 6, 0, 0x02, 0, 0, 0, 0}, illegal(0x26, 7)},
      {{0x1A, 0, 0x05, 0, 28, 0}, {}, illegal(0x24, 2, 0xC0)},
      {{0x1B, 0, 0, 0, 0, 0}, {}, illegal(0x20, 0, 0xC0)},
  };
  for (const Case& c : cases) {
    Bytes list = c.list;
    // The opcode decides the direction of the transfer: MODE SENSE reads, MODE SELECT sends its
    // list, and the unknown 0x1B goes out without data.
    const int r = c.cdb[0] == 0x1A   ? in(c.cdb, sense)
                  : c.cdb[0] == 0x15 ? out(c.cdb, list)
                                     : none(c.cdb);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(last_sense(layer), c.sense) << int{c.cdb[0]} << " " << int{c.cdb[4]};
  }
}

TEST_F(Emulator, CueSheetChecks) {
  // Ten seconds are 750 frames: room for the good sheet, which ends at frame 375, but not for the
  // case that moves the lead-out to 00:11:00, frame 825.
  start("capacity 00:10:00\n");
  ASSERT_EQ(opened, 0);
  // The expected pointer is not always the changed byte. A bad start time is reported at its
  // minute byte, so a change at 54 or 55 gives 53. A conflict between two lines is reported at the
  // later one: changing the first ISRC line to track 2 gives 33. With the lead-out cut off, the
  // pointer is the start of the last line left, 64.
  struct Case {
    const char* what;
    std::size_t at;  // byte changed
    int value;       // new value, or -1: the sheet cut to `at` bytes
    Sense sense;
  } cases[] = {
      {"line type 4", 0, 0x04, illegal(0x26, 0)},
      {"catalog digit", 3, 'A', illegal(0x26, 3)},
      {"catalog end", 15, 0x01, illegal(0x26, 15)},
      {"lead-in index", 18, 0x01, illegal(0x26, 18)},
      {"lead-in mode", 19, 0x01, illegal(0x26, 19)},
      {"lead-in start", 23, 0x01, illegal(0x26, 23)},
      {"ISRC lower case", 28, 'c', illegal(0x26, 28)},
      {"ISRC digit", 34, 'X', illegal(0x26, 34)},
      {"ISRC track", 33, 0x02, illegal(0x26, 33)},
      {"ISRC pair of two tracks", 25, 0x02, illegal(0x26, 33)},
      {"first index 1", 42, 0x01, illegal(0x26, 42)},
      {"track number not BCD", 41, 0x1A, illegal(0x26, 41)},
      {"index skipped", 50, 0x02, illegal(0x26, 50)},
      {"mode 1", 43, 0x01, illegal(0x26, 43)},
      {"mode changes in a track", 51, 0x03, illegal(0x26, 51)},
      {"form of another mode", 44, 0xB0, illegal(0x26, 44)},
      {"form changes in a track", 52, 0x97, illegal(0x26, 52)},
      {"tracks not consecutive", 57, 0x03, illegal(0x26, 57)},
      {"start decreasing", 62, 0x01, illegal(0x26, 61)},
      {"seconds not below 60", 54, 0x60, illegal(0x26, 53)},
      {"frames not below 75", 55, 0x75, illegal(0x26, 53)},
      {"lead-out beyond the capacity", 78, 0x11, illegal(0x26, 77)},
      {"lead-out index", 74, 0x02, illegal(0x26, 74)},
      {"no lead-out", 72, -1, illegal(0x26, 64)},
      {"length not a multiple of 8", 76, -1, illegal(0x1A)},
  };
  for (const Case& c : cases) {
    Bytes sheet = good_sheet();
    if (c.value >= 0) {
      sheet[c.at] = static_cast<std::uint8_t>(c.value);
    } else {
      sheet.resize(c.at);
    }
    EXPECT_EQ(cue(sheet), -1) << c.what;
    EXPECT_EQ(last_sense(layer), c.sense) << c.what;
  }
  // An ISRC pair for a track whose lines do not follow it.
  Bytes isrc = good_sheet();
  // Both ISRC lines now agree on track 2, so the pair itself passes; the fault is found at the
  // next line, whose track number at byte 41 is still 1.
  isrc[25] = isrc[33] = 0x02;
  EXPECT_EQ(cue(isrc), -1);
  EXPECT_EQ(last_sense(layer), illegal(0x26, 41));
  // A track without index 1 before the next track or the lead-out.
  Bytes noIndex1 = good_sheet();
  // Removing index 1 of track 2 moves the lead-out up to byte 64, and the missing index is
  // reported at its track number, 65. Below, track 2 moves up to 48 in the same way and 49 is
  // reported.
  noIndex1.erase(noIndex1.begin() + 64, noIndex1.begin() + 72);
  EXPECT_EQ(cue(noIndex1), -1);
  EXPECT_EQ(last_sense(layer), illegal(0x26, 65));
  Bytes noIndex1First = good_sheet();
  noIndex1First.erase(noIndex1First.begin() + 48, noIndex1First.begin() + 56);
  EXPECT_EQ(cue(noIndex1First), -1);
  EXPECT_EQ(last_sense(layer), illegal(0x26, 49));
  // A line after the lead-out; an empty and an over-long sheet.
  Bytes after = good_sheet();
  after.insert(after.end(), {0x01, 0x03, 0x00, 0x00, 0xB0, 0x00, 0x06, 0x00});
  EXPECT_EQ(cue(after), -1);
  EXPECT_EQ(last_sense(layer), illegal(0x26, 80));
  EXPECT_EQ(cue(good_sheet(), 0), -1);
  EXPECT_EQ(last_sense(layer), illegal(0x1A));
  Bytes huge = good_sheet();
  // 32776 is 4097 lines of 8 bytes, so the sheet is refused for its size and not for a broken last
  // line.
  huge.resize(32776);
  EXPECT_EQ(cue(huge), -1);
  EXPECT_EQ(last_sense(layer), illegal(0x1A));
  // A host buffer shorter than the announced list.
  EXPECT_EQ(cue(good_sheet(), 88), -1);
  EXPECT_EQ(scsi_io_status(layer, kId), 0x0612);

  // The same drive takes the good sheet after all the refusals, which shows that a refused sheet
  // does not block a later one.
  EXPECT_EQ(cue(good_sheet()), 0);
  EXPECT_EQ(bus->drive().phase(), EmulatedCdr100::Phase::kCueLoaded);
}

TEST_F(Emulator, CommandSequence) {
  start();
  EXPECT_EQ(write_start(), -1);
  EXPECT_EQ(last_sense(layer), illegal(0x2C));
  EXPECT_EQ(write(1, sectors(0, 1)), -1);
  EXPECT_EQ(last_sense(layer), illegal(0x2C));
  EXPECT_EQ(flush(), 0);  // nothing to close yet
  ASSERT_EQ(cue(good_sheet()), 0);
  EXPECT_EQ(write(1, sectors(0, 1)), -1);
  EXPECT_EQ(last_sense(layer), illegal(0x2C));
  ASSERT_EQ(write_start(), 0);
  EXPECT_EQ(cue(good_sheet()), -1);
  EXPECT_EQ(last_sense(layer), illegal(0x2C));
  // The list is valid, as LeadOutAndTiming shows, so the refusal comes from the writing phase
  // alone.
  EXPECT_EQ(out({0x15, 0x10, 0, 0, 8, 0}, {0, 0, 0, 0, 0x31, 2, 0, 0x20}), -1);
  EXPECT_EQ(last_sense(layer), illegal(0x2C));
  EXPECT_EQ(write_start(), -1);
  EXPECT_EQ(last_sense(layer), illegal(0x2C));
}

TEST_F(Emulator, WritesFollowTheCueSheet) {
  start();
  ASSERT_EQ(cue(good_sheet()), 0);
  ASSERT_EQ(write_start(), 0);
  // A data block of the CD-DA size, and a count that does not match the data.
  const Bytes two = sectors(0, 2);
  // Frame 0 lies in the data track, whose blocks have 2352 bytes, so a block of 2450 is refused
  // and the position stays at 0.
  EXPECT_EQ(write10(layer, kId, 2450, 0, 1, bytes_of(zelktest::audio_record(0)).data()), -1);
  EXPECT_EQ(last_sense(layer), illegal(0xA7));
  EXPECT_EQ(write10(layer, kId, 2352, 0, 1, two.data()), 0);
  // Two blocks would need 4704 bytes and only 2352 are sent. The position stays at 1, which is why
  // the range below starts there.
  EXPECT_EQ(write10(layer, kId, 1176, 0, 2, two.data() + 2352), -1);  // 2352 bytes for 2 blocks
  EXPECT_EQ(last_sense(layer), illegal(0xA7));
  // Up to a chunk that crosses into the CD-DA track: each block of its track's size.
  ASSERT_EQ(write_range(1, 220), 0);
  const Bytes crossing = sectors(220, 230);  // 5 data blocks and 5 CD-DA blocks
  ASSERT_EQ(crossing.size(), 5u * 2352 + 5u * 2450);
  EXPECT_EQ(scsi_exec_out(layer, kId, Bytes{0x2A, 0, 0, 0, 0, 0, 0, 0, 10, 0}.data(), 10, crossing.data(),
                          static_cast<std::uint16_t>(crossing.size())),
            0);
  ASSERT_EQ(write_range(230, 375), 0);
  EXPECT_EQ(bus->drive().position(), 375);
  EXPECT_EQ(write(1, sectors(375, 376)), -1);
  EXPECT_EQ(last_sense(layer), illegal(0x63));
  const Bytes all = sectors(0, 375);
  // The file equals the 375 good sectors exactly, so the refused writes left nothing in it.
  EXPECT_EQ(output(), std::string(all.begin(), all.end()));
  EXPECT_EQ(bus->drive().check_findings(), 0u);
}

TEST_F(Emulator, BurnCheckNotesBadSectors) {
  start();
  ASSERT_EQ(cue(good_sheet()), 0);
  ASSERT_EQ(write_start(), 0);
  Bytes s = sectors(0, 3);
  // One fault per sector, so that three findings mean three different checks. A data sector starts
  // with 12 sync bytes, then minute, second, frame and mode at 12 to 15. Frame 0 is expected to
  // carry 00:00:00, with no offset.
  s[5] = 0x00;              // sector 0: sync
  s[2352 + 14] = 0x02;      // sector 1: header 00:00:02
  s[2 * 2352 + 15] = 0x02;  // sector 2: mode 2
  // The write still succeeds: the burn check only logs and counts.
  ASSERT_EQ(write(3, s), 0);
  EXPECT_EQ(bus->drive().check_findings(), 3u);
  const std::string text = log();
  EXPECT_NE(text.find("id 5  frame 0 (00:00:00): sync pattern\n"), std::string::npos) << text;
  EXPECT_NE(text.find("id 5  frame 1 (00:00:01): header address 00:00:02\n"), std::string::npos);
  EXPECT_NE(text.find("id 5  frame 2 (00:00:02): header mode 2, expected 1\n"), std::string::npos);
  // The sectors are burned as they came.
  EXPECT_EQ(output(), std::string(s.begin(), s.end()));
}

TEST_F(Emulator, LeadOutAndTiming) {
  start("leadout 30\n");
  ASSERT_EQ(out({0x15, 0x10, 0, 0, 8, 0}, {0, 0, 0, 0, 0x31, 2, 0, 0x20}), 0);
  ASSERT_EQ(cue(good_sheet()), 0);
  ASSERT_EQ(write_start(), 0);
  SimulatedClock& clock = bus->simulated_clock();
  std::uint64_t before = clock.milliseconds();
  // At 2352 bytes, 27 is the largest count that fits a 16-bit length: 63504 bytes, where 28 would
  // need 65856. Quad speed is 4 x 75 = 300 sectors a second.
  ASSERT_EQ(write(27, sectors(0, 27)), 0);
  EXPECT_EQ(clock.milliseconds() - before, 90u);  // 27 sectors at 300 a second
  ASSERT_EQ(write_range(27, 375), 0);
  before = clock.milliseconds();
  // The command returns while the lead-out is still being written. Until it ends, other commands
  // get ABORTED COMMAND, so the end has to be found by polling.
  ASSERT_EQ(flush(), 0);
  EXPECT_EQ(test_unit_ready(layer, kId), -1);
  EXPECT_EQ(last_sense(layer), (Sense{0xB, 0x50, 0, -1}));
  clock.advance_ms(29 * 1000);
  EXPECT_EQ(test_unit_ready(layer, kId), -1);
  clock.advance_ms(1000);
  EXPECT_EQ(test_unit_ready(layer, kId), 0);
  // 30000 ms come from the two advances above; the other 100 ms passed during the commands
  // themselves.
  EXPECT_EQ(clock.milliseconds() - before, 30100u);
  EXPECT_EQ(bus->drive().phase(), EmulatedCdr100::Phase::kClosed);
  EXPECT_EQ(write_start(), -1);
  EXPECT_EQ(last_sense(layer), illegal(0x2C));
}

TEST_F(Emulator, TestModeBurnsNothing) {
  start();
  ASSERT_EQ(out({0x15, 0x10, 0, 0, 8, 0}, {0, 0, 0, 0, 0x31, 2, 0, 0x01}), 0);
  ASSERT_EQ(cue(good_sheet()), 0);
  ASSERT_EQ(write_start(), 0);
  ASSERT_EQ(write(375, sectors(0, 375)), -1);  // more than 16 bits of data
  ASSERT_EQ(write(20, sectors(0, 20)), 0);
  // Sectors taken in test mode are counted although none reach the file, and the refused chunk of
  // 375 adds nothing to the count.
  EXPECT_EQ(bus->drive().frames_burned(), 20u);
  EXPECT_EQ(output(), "");
}

TEST_F(Emulator, LogLines) {
  start("busy 1 00\n");
  ASSERT_EQ(opened, 0);
  EXPECT_EQ(test_unit_ready(layer, kId), 0);
  EXPECT_EQ(write_start(), -1);
  // The first three lines belong to the open: its TEST UNIT READY gets status 08, busy, and is
  // repeated two simulated seconds later. No REQUEST SENSE follows the failed write start, because
  // the sense arrives with the command's own answer.
  EXPECT_EQ(log(),
            "     0.000 id 5  cdb 03 00 00 00 08 00  len 8  status 00\n"
            "     0.000 id 5  cdb 00 00 00 00 00 00  len 0  status 08\n"
            "     2.000 id 5  cdb 00 00 00 00 00 00  len 0  status 00\n"
            "     2.000 id 5  cdb 00 00 00 00 00 00  len 0  status 00\n"
            "     2.000 id 5  cdb e6 00 00 00 00 00 00 00 00 00  len 0  status 02  sense 70 00 05 "
            "00 00 00 00 0a 00 00 00 00 2c 00 00 00 00 00\n");
}

TEST_F(Emulator, FaultKnobs) {
  // An opcode after the count limits the unit attention to MODE SENSE, so the open is not
  // disturbed. The fault strikes the third INQUIRY, and the hang the second TEST UNIT READY.
  start(
      "unit_attention 2 1a\n"
      "fail 12 3 4 44 fru 05 info 7 field 258 cdb bit 3\n"
      "hang 00 2\n");
  ASSERT_EQ(opened, 0);
  Bytes sense(28);
  EXPECT_EQ(in({0x1A, 0, 0x3F, 0, 28, 0}, sense), -1);
  EXPECT_EQ(last_sense(layer), (Sense{0x6, 0x29, 0, -1}));
  EXPECT_EQ(in({0x1A, 0, 0x3F, 0, 28, 0}, sense), -1);
  EXPECT_EQ(in({0x1A, 0, 0x3F, 0, 28, 0}, sense), 0);
  Bytes data(44);
  EXPECT_EQ(in({0x12, 0, 0, 0, 44, 0}, data), 0);
  EXPECT_EQ(in({0x12, 0, 0, 0, 44, 0}, data), 0);
  EXPECT_EQ(in({0x12, 0, 0, 0, 44, 0}, data), -1);  // the third INQUIRY
  const std::uint8_t* s = scsi_sense(layer, kId);
  ASSERT_NE(s, nullptr);
  // 0xF0 is 0x70 with the top bit set, which marks the information bytes 3 to 6, here 7, as valid.
  // 0xCB is 0x80 + 0x40 + 0x08 + 3: pointer valid, into the command, bit 3. Field 258 is 0x0102 in
  // the last two bytes.
  EXPECT_EQ(Bytes(s, s + 18),
            (Bytes{0xF0, 0, 0x04, 0, 0, 0, 7, 10, 0, 0, 0, 0, 0x44, 0, 0x05, 0xCB, 0x01, 0x02}));
  // The second TEST UNIT READY (the first was the open's) never completes.
  const std::uint32_t start = scsi_clock(layer).seconds();
  EXPECT_EQ(test_unit_ready(layer, kId), -1);
  EXPECT_EQ(scsi_io_status(layer, kId), SR_IOST_TMOUT);
  // The ten seconds pass on the simulated clock, so the time-out costs the test no real waiting.
  EXPECT_EQ(scsi_clock(layer).seconds() - start, 10u);
  EXPECT_NE(log().find("    10.000 id 5  cdb 00 00 00 00 00 00  len 0  aborted\n"),
            std::string::npos);
  EXPECT_EQ(test_unit_ready(layer, kId), 0);
}

TEST_F(Emulator, NoDeviceAtTheId) {
  start("absent yes\n");
  EXPECT_EQ(opened, -1);
  // The low byte 0x11 is the host adapter's selection time-out, the outcome logged below. An ID
  // other than the drive's gives the same one, without the absent setting.
  EXPECT_EQ(scsi_io_status(layer, kId), 0x0111);
  ASSERT_EQ(scsi_init(layer), 0);
  EXPECT_EQ(scsi_open(layer, 3), -1);
  EXPECT_EQ(log(),
            "     0.000 id 5  cdb 03 00 00 00 08 00  len 8  selection time-out\n"
            "     0.000 id 3  cdb 03 00 00 00 08 00  len 8  selection time-out\n");
}

TEST_F(Emulator, DiscsThatCannotBeWritten) {
  start("medium 0x00\n");
  EXPECT_EQ(test_unit_ready(layer, kId), -1);
  EXPECT_EQ(last_sense(layer), (Sense{0x2, 0x04, 0, -1}));
  TearDown();
  // This drive is a fresh one with its own configuration: its disc is refused only when a cue
  // sheet arrives, whereas medium 0x00 already fails TEST UNIT READY.
  start("medium 0xC8\n");
  EXPECT_EQ(cue(good_sheet()), -1);
  EXPECT_EQ(last_sense(layer), illegal(0xA3));
}

TEST_F(Emulator, UnderRunEndsTheDisc) {
  start("underrun 10\n");
  ASSERT_EQ(cue(good_sheet()), 0);
  ASSERT_EQ(write_start(), 0);
  // The under-run falls inside the chunk: the first 10 of the 27 sectors are burned before the
  // command fails, so a failed write may have moved the position.
  EXPECT_EQ(write(27, sectors(0, 27)), -1);
  EXPECT_EQ(last_sense(layer), (Sense{0x3, 0xAD, 0, -1}));
  EXPECT_EQ(bus->drive().position(), 10);
  // The error stays: even a command that writes nothing gets the same sense from now on.
  EXPECT_EQ(test_unit_ready(layer, kId), -1);
  EXPECT_EQ(last_sense(layer), (Sense{0x3, 0xAD, 0, -1}));
  const Bytes burned = sectors(0, 10);
  EXPECT_EQ(output(), std::string(burned.begin(), burned.end()));
}

}  // namespace
}  // namespace zelk
