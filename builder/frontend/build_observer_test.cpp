// The build sequence through its observer interface: a recording observer sees every point of
// a session in order, the image position of LSN 0 with every record before it in the image,
// the volume and file locations, the lead-out and the end of the disc.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "frontend/build.h"
#include "host/run_output.h"
#include "layout/toc_rel.h"
#include "script/parser.h"
#include "testing/testutil.h"

namespace kwb {
namespace {

constexpr char kScript[] =
    "Disc t.img\n"
    "  Session CDROM\n    LeadIn MODE1\n    EndLeadIn\n    Track MODE1\n"
    "      Volume ISO9660 \"\"\n        PrimaryVolume 16\n"
    "          VolumeIdentifier \"OBSERVED\"\n        EndPrimaryVolume\n      EndVolume\n"
    "      File A.TXT\n        FileSource a.txt\n        EndFileSource\n      EndFile\n"
    "    EndTrack\n    LeadOut MODE1\n    EndLeadOut\n  EndSession\nEndDisc\n";

// Notes every notification as a line; with `followsRecords`, also the size of the disc image
// on the disk where the records must all have reached it.
class RecordingObserver final : public BuildObserver {
 public:
  explicit RecordingObserver(bool followsRecords) : follows_(followsRecords) {}

  bool follows_records() const override { return follows_; }
  void session_begins(const Session&) override { events.push_back("session begins"); }
  void session_data_begins(std::int64_t imagePosition) override {
    events.push_back("data begins at " + std::to_string(imagePosition));
    if (follows_) imageBytesAtData = image_bytes();
  }
  void volume_laid_out(const SessionLayout&, std::int32_t end) override {
    volumeEnd = end;
    events.push_back("volume laid out");
  }
  void file_located(const File& file, std::int32_t lsn, std::uint32_t size) override {
    fileLsn = lsn;
    events.push_back("file " + std::string(file.isoName.c_str()) + " of " +
                     std::to_string(size) + " bytes");
  }
  void lead_out_begins(const Session&, const TocTable& toc) override {
    leadOutLsn = toc.leadOutLsn;
    events.push_back("lead-out begins");
  }
  void session_ends(const Session&, const TocRelTables&) override {
    events.push_back("session ends");
  }
  Status image_closed(const std::string& imageName, const std::vector<VolumeRun>&) override {
    events.push_back("image closed: " + imageName);
    return Status::kOk;
  }
  Status disc_ends(Console&, const std::string& imageName, const std::string& rtiName) override {
    events.push_back("disc ends: [" + imageName + "] " + rtiName);
    return Status::kOk;
  }

  std::vector<std::string> events;
  std::int64_t imageBytesAtData = -1;
  std::int32_t volumeEnd = -1;
  std::int32_t fileLsn = -1;
  std::int32_t leadOutLsn = -1;
  Console* con = nullptr;  // of the run, which names the image's temporary file

 private:
  std::int64_t image_bytes() {
    std::string path;
    struct stat st {};
    if (run_output_path(*con, "t.img", path) != 0 || ::stat(path.c_str(), &st) != 0) return -1;
    return st.st_size;
  }

  bool follows_;
};

// Builds kScript in a scratch directory with `observer`; `image`: with the disc image, else
// as `/p`. The outputs are discarded.
BuildResult build_with(const std::string& name, bool image, RecordingObserver& observer) {
  const std::string dir = testutil::scratch_dir(name);
  testutil::write_file(dir + "/a.txt", "observed");
  testutil::write_file(dir + "/t.scr", kScript);
  char* before = ::getcwd(nullptr, 0);
  EXPECT_EQ(::chdir(dir.c_str()), 0);
  RunContext run;
  std::FILE* sink = std::tmpfile();
  run.con.out = sink;
  RunOptions options;
  options.buildImage = image ? 1 : 0;
  options.silent = 1;
  RunFiles files{"t.scr", "disc.rti", "disc.tr0", {}};
  const Banner banner{"v", "n"};
  SectorTables tables;
  init_sector_tables(tables);
  observer.con = &run.con;
  BuildResult result = BuildResult::kIncomplete;
  const auto disc = parse_script("t.scr", run.con);
  EXPECT_TRUE(disc);
  if (disc) {
    BuildEnv env{run, options, files, banner, tables};
    env.observers = {&observer};
    result = build_disc(env, *disc);
  }
  discard_run_outputs(run.con);
  run.stop.temps.remove_all();
  std::fclose(sink);
  EXPECT_EQ(::chdir(before), 0);
  std::free(before);
  return result;
}

TEST(BuildObserver, SeesEachPointOfTheSessionInOrderWithTheImageDrained) {
  RecordingObserver o(true);
  ASSERT_EQ(build_with("observer_image", true, o), BuildResult::kSuccess);
  const std::vector<std::string> expected = {
      "session begins",
      "data begins at " + std::to_string(150 * 2352),
      "volume laid out",
      "file A.TXT;1 of 8 bytes",
      "lead-out begins",
      "session ends",
      "image closed: t.img",
      "disc ends: [t.img] disc.rti",
  };
  EXPECT_EQ(o.events, expected);
  // The pregap had reached the image file when LSN 0 was told.
  EXPECT_EQ(o.imageBytesAtData, 150 * 2352);
  EXPECT_GT(o.volumeEnd, 16);
  EXPECT_GE(o.fileLsn, o.volumeEnd);
  EXPECT_GT(o.leadOutLsn, o.fileLsn);
}

TEST(BuildObserver, WithoutAnImageTheImageIsNeverClosed) {
  RecordingObserver o(false);
  ASSERT_EQ(build_with("observer_p", false, o), BuildResult::kSuccess);
  ASSERT_FALSE(o.events.empty());
  EXPECT_EQ(o.events.front(), "session begins");
  EXPECT_EQ(o.events.back(), "disc ends: [] disc.rti");
  for (const std::string& e : o.events) EXPECT_EQ(e.rfind("image closed", 0), std::string::npos);
}

}  // namespace
}  // namespace kwb
