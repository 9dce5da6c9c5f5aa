/*
 * Runs laid-out extents through write_extent and compares sector order, file events and console
 * text with exact strings. A Fixture lays its entries out with layout_extent, points the job at
 * its own plan and hands over a RecordingSink, which turns each sink call into a token of one log.
 * Log and console text are checked apart: the sink prints nothing, so the captured text comes from
 * the layout and from write_extent alone.
 */
#include "layout/extent_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/interleave_fixtures.h"

namespace kwb {
namespace {

// Records every sector and event: "<lsn>:d" for a dummy sector, "<lsn>:f<fileNo>" for a file
// sector, "[begin N]" / "[end N]" for file events with the local number, "{" and "}" for the
// extent.
class RecordingSink : public ExtentSink {
 public:
  void extent_begins() override { add("{"); }
  void extent_ends() override { add("}"); }
  void dummy_sector(std::int32_t lsn) override { add(std::to_string(lsn) + ":d"); }
  void file_begins(const InterleaveGroup& g, std::int32_t lsn) override {
    add("[begin " + std::to_string(g.localNumber) + " at " + std::to_string(lsn) + "]");
  }
  std::int32_t write_unit(const InterleaveGroup& g, std::int32_t lsn,
                          std::uint32_t count) override {
    // One token per sector rather than per unit: a unit of two sectors at 52 logs "52:f1 53:f1",
    // so a shifted or shortened unit shows in the string.
    for (std::uint32_t i = 0; i < count; ++i) {
      add(std::to_string(lsn) + ":f" + std::to_string(g.fileNo));
      ++lsn;
    }
    return lsn;
  }
  void file_ends(const InterleaveGroup& g, std::int32_t lsn) override {
    add("[end " + std::to_string(g.localNumber) + " at " + std::to_string(lsn) + "]");
  }
  std::string log;

 private:
  void add(const std::string& s) {
    if (!log.empty()) log += ' ';
    log += s;
  }
};

struct Fixture : fixtures::CapturedConsole {
  RunOptions options;
  RecordingSink sink;
  ExtentPlan plan;
  ExtentJob job;

  // Call once per fixture: names are appended, not replaced. The job keeps a pointer to this
  // fixture's plan, so a Fixture must not be copied after this call.
  void lay_out(std::vector<InterleaveEntry> entries) {
    ASSERT_EQ(layout_extent(con, entries, plan), kExtentLaidOut);
    job.plan = &plan;
    // Looked up through g.entry because entries without a file get no group, so group and entry
    // indexes can differ.
    for (const InterleaveGroup& g : plan.groups) job.names.push_back(entries[g.entry].name);
  }
};

InterleaveEntry entry(const char* name, std::uint8_t fileNo, std::uint32_t sectors,
                      std::uint16_t unit, std::uint16_t gap) {
  return fixtures::interleave_entry(name, fileNo, sectors, unit, gap);
}

TEST(ExtentRun, TwoFilesAlternateSectorBySector) {
  Fixture f;
  f.lay_out({entry("A.XA;1", 1, 2, 1, 1), entry("B.XA;1", 2, 2, 1, 1)});
  EXPECT_EQ(write_extent(f.con, f.options, f.job, f.sink, 100), 104);
  // A takes positions 0 and 2, B is pushed to 1 and 3. A file ends right after its own last unit,
  // hence "[end 1 at 103]" comes before B's last sector.
  EXPECT_EQ(f.sink.log,
            "{ [begin 1 at 100] 100:f1 [begin 2 at 101] 101:f2 102:f1 [end 1 at 103] "
            "103:f2 [end 2 at 104] }");
  EXPECT_EQ(f.stream.text(),
            "<A.XA;1><B.XA;1>.......\n"
            "\rFile Interleaved File(1/4)\rFile Interleaved File(2/4)"
            "\rFile Interleaved File(3/4)\rFile Interleaved File(4/4)"
            "\rFile Interleaved File(4/4)...Done\n");
}

TEST(ExtentRun, DummySectorsFillWhatNoUnitTakesAndTheEnd) {
  Fixture f;
  // Two units with a gap of 2, started at 1, fall on 1 and 4; sectors 0, 2 and 3 are left for
  // dummies.
  InterleaveEntry a = entry("A;1", 3, 2, 1, 2);
  a.beginTimeE = 1;
  // One sector ending at 6 starts at 5, directly behind A's last unit.
  InterleaveEntry b = entry("B;1", 4, 1, 1, 0);
  b.endTimeE = 6;
  f.lay_out({a, b});
  f.options.silent = 1;
  EXPECT_EQ(write_extent(f.con, f.options, f.job, f.sink, 0), 6);
  EXPECT_EQ(f.sink.log,
            "{ 0:d [begin 1 at 1] 1:f3 2:d 3:d 4:f3 [end 1 at 5] [begin 2 at 5] 5:f4 "
            "[end 2 at 6] }");
  EXPECT_EQ(f.stream.text(), "");  // `/s`: no names, no counters, the closing one too
}

TEST(ExtentRun, LocationAheadGetsDummySectorsAndOnePassedIsReported) {
  struct Case {
    std::int32_t location;
    std::int32_t end;
    const char* log;
    const char* report;
  };
  // Writing starts at 50 in both cases. Location 52 costs two dummy sectors; location 40 is
  // already behind, so the extent starts at 50 and the report appears even with `silent` set.
  const Case cases[] = {
      {52, 54, "{ 50:d 51:d [begin 1 at 52] 52:f1 53:f1 [end 1 at 54] }", ""},
      {40, 52, "{ [begin 1 at 50] 50:f1 51:f1 [end 1 at 52] }",
       "\n------: Move Location:ISO Extent(Files= A;1...)set from LSN=50\n"},
  };
  for (const Case& k : cases) {
    Fixture f;
    f.lay_out({entry("A;1", 1, 2, 2, 0)});
    f.job.requestedLsn = k.location;
    f.options.silent = 1;
    EXPECT_EQ(write_extent(f.con, f.options, f.job, f.sink, 50), k.end);
    EXPECT_EQ(f.sink.log, k.log);
    EXPECT_EQ(f.stream.text(), k.report);
  }
}

TEST(ExtentRun, InformationLinesAndThePattern) {
  Fixture f;
  f.lay_out({entry("A;1", 1, 1, 1, 1), entry("B;1", 2, 1, 1, 0), entry("C;1", 3, 1, 1, 0),
             entry("D;1", 4, 1, 1, 0)});
  f.options.printIso = 1;
  f.options.printFileNo = 1;
  f.options.printChannel = 1;
  f.job.imageBuilt = false;
  EXPECT_EQ(write_extent(f.con, f.options, f.job, f.sink, 7), 11);
  // The "ISO file" lines list all four files, unlike the short line that stops after three names.
  EXPECT_EQ(f.stream.text(),
            "000007:Extent Begin\n"
            "ISO file = A;1\nISO file = B;1\nISO file = C;1\nISO file = D;1\n"
            "------: Disposition pattern for File Interleave \n0000]001:002:003:004:\n"
            "000011:Extent End\n");
}

TEST(ExtentRun, OnlyThreeNamesAreShown) {
  Fixture f;
  f.lay_out({entry("A;1", 1, 1, 1, 0), entry("B;1", 2, 1, 1, 0), entry("C;1", 3, 1, 1, 0),
             entry("D;1", 4, 1, 1, 0)});
  write_extent(f.con, f.options, f.job, f.sink, 0);
  // Three names of 5 characters, 7 dots, the line end and the "\r" of the first counter make 24
  // characters.
  EXPECT_EQ(f.stream.text().substr(0, 24), "<A;1><B;1><C;1>.......\n\r");
}

}  // namespace
}  // namespace kwb
