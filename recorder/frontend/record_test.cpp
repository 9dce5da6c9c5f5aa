/*
 * Runs record_disc against an emulated CDR100 and checks its result, its messages and what was
 * burned. The fixture installs the emulator as the SCSI host; one test replaces it with a fake
 * SCSI generic device. The cue sheet sent to the drive and the plan that drives the write loop are
 * passed separately, so a test can make them disagree. The image file is that of the full
 * 600-frame data disc in each test.
 */
#include "frontend/record.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testsupport/capture.h"
#include "cuesheet/cuesheet.h"
#include "testsupport/discs.h"
#include "scsi/emu_bus.h"
#include "scsi/mgr.h"
#include "scsi/scsilib.h"
#include "scsi/sg_host.h"
#include "testsupport/fakesg.h"
#include "testing/testutil.h"
#include "frontend/writeloop.h"

namespace zelk {
namespace {

// The finished CDR100 cue sheet of a TOC file, for .dsk images.
std::vector<std::uint8_t> cue_sheet_of(const std::string& toc) {
  // The conversions work in this buffer one after another, so it starts at full capacity. It's cut
  // to the finished length at the end, because record passes its size on as the cue sheet's
  // length.
  std::vector<std::uint8_t> buffer(kCueBufferSize);
  std::copy(toc.begin(), toc.end(), buffer.begin());
  const std::size_t n = toc_to_cue(buffer.data(), toc.size(), kCueBufferSize, stderr);
  const DiscPtr model = cue_parse(buffer.data(), n);
  const std::size_t length = cue_build_cdr100(*model, buffer.data(), kCueBufferSize, stderr);
  EXPECT_EQ(apply_transfer_forms(buffer.data(), length, kKindDsk, stderr), 0);
  buffer.resize(length);
  return buffer;
}

// Gives each test its own drive state, captured channels and emulated bus. The manager in `drive`
// owns the bus, and TearDown shuts it down.
class Record : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testutil::scratch_dir("record");
    EmulatorConfig config;
    config.log = dir + "/emu.log";
    auto created = EmulatedBus::create(config, stderr);
    // The plain pointer must be taken before the move empties `created`. It doesn't own the bus,
    // so it may be used only while the manager still holds it.
    bus = created.get();
    mgr_install_host(drive.scsi.mgr, std::move(created));
  }
  void TearDown() override { scsi_shutdown(drive.scsi); }

  // Writes the data disc with a write loop driven by `plan`.
  int record(const std::vector<std::uint8_t>& sheet, const Disc& plan) {
    const zelktest::Disc d = zelktest::data_disc();
    const std::string toc = zelktest::toc_of(d);
    testutil::write_file(dir + "/d.dsk", zelktest::image_of(d, false));
    // RecordJob wants a writable cue sheet, so the const argument is copied into a member. The job
    // holds bare pointers to this copy and to `toc`, which both outlive the call.
    cue = sheet;
    const RecordJob job{out.get(),
                        err.get(),
                        5,
                        0x40024400,
                        kKindDsk,
                        dir + "/d.dsk",
                        reinterpret_cast<const std::uint8_t*>(toc.data()),
                        toc.size(),
                        cue.data(),
                        cue.size(),
                        &plan};
    return record_disc(job, drive);
  }

  std::string dir;
  EmulatedBus* bus = nullptr;
  std::vector<std::uint8_t> cue;
  zelktest::Capture out;
  zelktest::Capture err;
  YcdDriver drive;
};

TEST_F(Record, CompleteAfterTheLeadOutAndFiveSeconds) {
  const std::vector<std::uint8_t> sheet = cue_sheet_of(zelktest::toc_of(zelktest::data_disc()));
  const DiscPtr plan = cue_parse(sheet.data(), sheet.size());
  EXPECT_EQ(record(sheet, *plan), 0);
  EXPECT_TRUE(err.text().ends_with("\rLead-out       \rComplete           \n"));
  EXPECT_EQ(out.text(), "");
  // The last command was the TEST UNIT READY that found the lead-out written.
  bus->close();
  const std::string log = testutil::read_file(dir + "/emu.log");
  // The log ends in a line end at size - 1, so the search starts one character earlier and finds
  // the end of the line before the last. The last line begins with its time in seconds. The pause
  // sends no command, so it shows only as the 5 seconds by which the clock is ahead of the log.
  const std::size_t last = log.rfind('\n', log.size() - 2);
  const double lastCommand = std::stod(log.substr(last + 1));
  EXPECT_DOUBLE_EQ(static_cast<double>(bus->simulated_clock().milliseconds()) / 1000.0,
                   lastCommand + 5.0);
}

TEST_F(Record, BurnThroughTheScsiGenericDriver) {
  // The same request layer and driver, with every command carried by SG_IO to a fake SCSI
  // generic device in front of the emulated drive: the burned disc is the image.
  std::FILE* burned = std::tmpfile();
  ASSERT_NE(burned, nullptr);
  const auto shared = std::make_shared<zelktest::FakeSgState>(EmulatorConfig{}, burned);
  // `shared` keeps the state alive after the manager and its device are gone, so the recorded
  // calls can still be read after the shutdown.
  zelktest::FakeSgState& state = *shared;
  state.nodes = {{"/dev/sg3", 0, 1, 0, 5}};
  zelktest::Capture messages;
  auto host = open_sg_manager(std::make_unique<zelktest::FakeSg>(shared), {}, messages.get());
  ASSERT_NE(host, nullptr);
  mgr_install_host(drive.scsi.mgr, std::move(host));

  const std::vector<std::uint8_t> sheet = cue_sheet_of(zelktest::toc_of(zelktest::data_disc()));
  const DiscPtr plan = cue_parse(sheet.data(), sheet.size());
  EXPECT_EQ(record(sheet, *plan), 0);
  EXPECT_TRUE(err.text().ends_with("\rLead-out       \rComplete           \n"));
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(messages.text(), "");
  EXPECT_EQ(state.drive.phase(), EmulatedCdr100::Phase::kClosed);

  scsi_shutdown(drive.scsi);  // the manager and its fake device go now
  std::fflush(burned);
  // The stream was last written to, and it must be repositioned before it can be read; reading
  // starts at the first burned byte.
  std::rewind(burned);
  std::string disc;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, burned)) > 0;) disc.append(chunk, n);
  std::fclose(burned);
  // A plain truth check keeps a mismatch from printing two strings of up to 1411200 bytes (600
  // frames of 2352).
  EXPECT_TRUE(disc == zelktest::image_of(zelktest::data_disc(), false));
  int writes = 0;
  for (std::size_t i = 0; i < state.calls.size(); ++i) {
    const sg_io_hdr_t& io = state.calls[i];
    // 0x2A is WRITE(10); the other commands of the run are not counted.
    if (state.opcodes[i] != 0x2A) continue;
    ++writes;
    EXPECT_EQ(io.dxfer_direction, SG_DXFER_TO_DEV);
    // SG_IO takes its timeout in milliseconds.
    EXPECT_EQ(io.timeout, kSgTimeoutSeconds * 1000);
  }
  // This is 600 / 27 rounded up: 22 writes of 27 sectors make 594, and a 23rd carries the last 6.
  EXPECT_EQ(writes, (600 + 26) / 27);
}

TEST_F(Record, FailedWhenTheWritingStopsShortOfTheLeadOut) {
  // The drive is told of 600 frames; the write loop's model ends at 450.
  const std::vector<std::uint8_t> sheet = cue_sheet_of(zelktest::toc_of(zelktest::data_disc()));
  zelktest::Disc shorter = zelktest::data_disc();
  shorter.leadOut = 450;
  const std::vector<std::uint8_t> shortSheet = cue_sheet_of(zelktest::toc_of(shorter));
  const DiscPtr plan = cue_parse(shortSheet.data(), shortSheet.size());
  // The length check follows the plan, which needs 450 * 2352 = 1058400 bytes, so the full image
  // brings a warning and not a refusal. The loop then stops at frame 450 while the lead-out of the
  // sheet is at 600, and that difference alone makes the run fail after the flush and the pause.
  EXPECT_EQ(record(sheet, *plan), -1);
  EXPECT_TRUE(err.text().ends_with("\rLead-out       \rFailed    450  \n")) << err.text();
  EXPECT_EQ(out.text(),
            "Warning:Data file is longer than the cue sheet: bytes 1058400 to 1411199 of " + dir +
                "/d.dsk (352800 bytes) are not written\n");
  EXPECT_EQ(bus->drive().frames_burned(), 450u);
}

TEST_F(Record, LeadOutMissingOrAtFrameZero) {
  std::vector<std::uint8_t> sheet = cue_sheet_of(zelktest::toc_of(zelktest::data_disc()));
  const DiscPtr plan = cue_parse(sheet.data(), sheet.size());
  // The last three bytes of the sheet are the start time of its lead-out line. The line is still
  // found, which is why the total length prints as 00:00:00, and the run is refused because its
  // frame is 0. The plan was parsed before this change and stays whole.
  sheet[sheet.size() - 3] = sheet[sheet.size() - 2] = sheet[sheet.size() - 1] = 0;
  EXPECT_EQ(record(sheet, *plan), -1);
  EXPECT_TRUE(err.text().ends_with("YCD 5: 120mm WO new disc\nTotal CD length is 00:00:00\n"));
  EXPECT_EQ(out.text(), "Can't find lead-out in cue sheet\n");
}

}  // namespace
}  // namespace zelk
