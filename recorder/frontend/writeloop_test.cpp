/*
 * Checks the write loop and its helpers without a drive. A cue sheet built in memory is parsed
 * into a disc, an image is written to a scratch file, and write_image streams it to a ChunkWriter
 * that records what it receives. The image records carry their own numbers, so the first bytes of
 * a chunk show at which sector it began. run_loop ties these steps together for the loop tests;
 * the other tests call the small functions directly on bytes and numbers.
 */
#include "frontend/writeloop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/capture.h"
#include "testing/testutil.h"
#include "testsupport/tocfile.h"

namespace zelk {
namespace {

using zelktest::bytes;
using zelktest::Bytes;

// One accepted write_chunk call. The defaulted comparison lets a test compare whole lists of
// chunks, so a wrong size, count, start or order shows up in one expectation.
struct Chunk {
  int sectorSize;
  int count;
  std::string firstBytes;  // the first 8 bytes of the chunk
  bool operator==(const Chunk&) const = default;
};

// Keeps a copy of the start of each chunk, because the loop's buffer has room for one chunk and
// its contents do not outlast the run.
class RecordingWriter : public ChunkWriter {
 public:
  // The default -1 matches no call, since a chunk count is never negative.
  int failAt = -1;  // the call that fails, counting from 0
  std::vector<Chunk> chunks;
  int write_chunk(int sectorSize, int count, const std::uint8_t* data) override {
    // Earlier calls each added one chunk, so the size of the list is the number of this call. The
    // failing call itself is not recorded: with failAt 1 the list ends with one chunk.
    if (static_cast<int>(chunks.size()) == failAt) return -1;
    // Reads 8 bytes whatever the count, so a chunk must hold at least that many; one sector is
    // plenty.
    chunks.push_back({sectorSize, count, std::string(data, data + 8)});
    return 0;
  }
};

// An image whose records are filled with the text "R<n>" of their number n.
std::string image_of(const std::vector<int>& recordSizes) {
  std::string image;
  for (std::size_t n = 0; n < recordSizes.size(); ++n) {
    std::string record = "R" + std::to_string(n) + ":";
    // Pads the label with dots to the record size, so that record 26 begins with "R26:....",
    // exactly the 8 bytes that a Chunk keeps.
    record.resize(static_cast<std::size_t>(recordSizes[n]), '.');
    image += record;
  }
  return image;
}

DiscPtr plan_of(const Bytes& cue) {
  return cue_parse(reinterpret_cast<const std::uint8_t*>(cue.data()), cue.size());
}

// What is left of a run: the loop's result, the chunks accepted before it ended, and its messages
// with the scratch directory shown as DIR.
struct LoopRun {
  WriteResult result;
  std::vector<Chunk> chunks;
  std::string err;
};

// Runs write_image once over `image`. `kind` reaches only the loop, where it decides the sector
// sizes; `failAt` makes that call of the writer fail.
LoopRun run_loop(const Bytes& cue, DataFileKind kind, const std::string& image, int failAt = -1) {
  const std::string dir = testutil::scratch_dir("writeloop");
  const std::string name = dir + "/image";
  testutil::write_file(name, image);
  const DiscPtr plan = plan_of(cue);
  zelktest::Capture err;
  ImageFile file;
  // Opened as a .dsk file whatever `kind`: the skipped leading sectors are ImageFile's concern.
  EXPECT_EQ(file.open(name, kKindDsk, err.get()), 0);
  std::vector<std::uint8_t> buffer(kWriteBufferSize);
  RecordingWriter writer;
  writer.failAt = failAt;
  Spinner spinner;
  const WriteResult r = write_image(*plan, kind, file, buffer.data(), writer, spinner, err.get());
  std::string text = err.text();
  // The scratch path is not fixed, so it is replaced before the text is compared. Runs without a
  // file message leave the text as it is.
  const std::size_t at = text.find(dir);
  if (at != std::string::npos) text.replace(at, dir.size(), "DIR");
  return {r, writer.chunks, text};
}

// The lead-out 00:01:25 is frame 75 + 25 = 100. At 2450 bytes this gives three chunks of 26 and a
// rest of 22; at 2352 bytes three of 27 and a rest of 19.
TEST(WriteLoop, ChunksOfWholeSectors) {
  // One track of 100 frames (00:00:00 to 00:01:25), CD-DA (mode 0) or data (mode 2).
  for (int mode : {0, 2}) {
    const int size = mode == 0 ? 2450 : 2352;
    const Bytes cue = zelktest::position(0x01, 0x01, 0x01, mode, 0x00, 0x00, 0x00) +
                      zelktest::lead_out(0x01, 0x00, 0x00, 0x01, 0x25);
    const LoopRun r = run_loop(cue, kKindDsk, image_of(std::vector<int>(100, size)));
    EXPECT_EQ(r.result.status, kWriteDone);
    EXPECT_EQ(r.result.position, 100);
    const std::vector<Chunk> expected = mode == 0 ? std::vector<Chunk>{{2450, 26, "R0:....."},
                                                                       {2450, 26, "R26:...."},
                                                                       {2450, 26, "R52:...."},
                                                                       {2450, 22, "R78:...."}}
                                                  : std::vector<Chunk>{{2352, 27, "R0:....."},
                                                                       {2352, 27, "R27:...."},
                                                                       {2352, 27, "R54:...."},
                                                                       {2352, 19, "R81:...."}};
    EXPECT_EQ(r.chunks, expected) << mode;
    // Four chunks make four spinner calls, and only the third of them prints.
    EXPECT_EQ(r.err, "-\b");  // the spinner: every third chunk
  }
}

// A chunk never crosses an index boundary: the 30 frames of track 1 split into 27 and 3, and the
// two indexes of track 2 stay two chunks of 5 although ten sectors would fit into one. The index
// of zero length produces no chunk.
TEST(WriteLoop, IndexesTracksAndMixedSectorSizes) {
  // Track 1 data (mode 2): index 0 of zero length, index 1 frames 0 to 29.
  // Track 2 CD-DA: index 0 frames 30 to 34, index 1 frames 35 to 39, lead-out at 40.
  const Bytes cue = zelktest::position(0x41, 0x01, 0x00, 2, 0x00, 0x00, 0x00) +
                    zelktest::position(0x41, 0x01, 0x01, 2, 0x00, 0x00, 0x00) +
                    zelktest::position(0x01, 0x02, 0x00, 0, 0x00, 0x00, 0x30) +
                    zelktest::position(0x01, 0x02, 0x01, 0, 0x00, 0x00, 0x35) +
                    zelktest::lead_out(0x01, 0x00, 0x00, 0x00, 0x40);
  std::vector<int> sizes(30, 2352);
  // Growing the list keeps the first 30 sizes and appends ten of 2450, matching the change from
  // data to CD-DA at frame 30.
  sizes.resize(40, 2450);
  const LoopRun r = run_loop(cue, kKindDsk, image_of(sizes));
  EXPECT_EQ(r.result.status, kWriteDone);
  EXPECT_EQ(r.result.position, 40);
  EXPECT_EQ(r.chunks, (std::vector<Chunk>{{2352, 27, "R0:....."},
                                          {2352, 3, "R27:...."},
                                          {2450, 5, "R30:...."},
                                          {2450, 5, "R35:...."}}));

  // The same disc from a .dsc image: every record 2450 bytes.
  const LoopRun dsc = run_loop(cue, kKindDsc, image_of(std::vector<int>(40, 2450)));
  EXPECT_EQ(dsc.chunks, (std::vector<Chunk>{{2450, 26, "R0:....."},
                                            {2450, 4, "R26:...."},
                                            {2450, 5, "R30:...."},
                                            {2450, 5, "R35:...."}}));
}

// The position reported after a failure is the first frame of the chunk that failed, so it counts
// only chunks that the writer accepted.
TEST(WriteLoop, PositionReachedAndFailures) {
  const Bytes cue = zelktest::position(0x01, 0x01, 0x01, 0, 0x00, 0x00, 0x00) +
                    zelktest::lead_out(0x01, 0x00, 0x00, 0x01, 0x25);
  {
    // The image ends early.
    const LoopRun r = run_loop(cue, kKindDsk, image_of(std::vector<int>(60, 2450)));
    EXPECT_EQ(r.result.status, kWriteImageFailed);
    // Two chunks of 26 use records 0 to 51. The third needs 26 more and finds 8, so nothing of it
    // is written; its spinner mark is already out when the read fails.
    EXPECT_EQ(r.result.position, 52);
    EXPECT_EQ(r.chunks.size(), 2u);
    EXPECT_EQ(r.err, "-\bDIR/image: Unexpected end of file\n");
  }
  {
    const LoopRun r = run_loop(cue, kKindDsk, image_of(std::vector<int>(100, 2450)), 1);
    EXPECT_EQ(r.result.status, kWriteDriveFailed);
    // Call 1 is the second chunk, so only the 26 frames of the first one count.
    EXPECT_EQ(r.result.position, 26);
  }
  {
    // An index starting beyond its end writes nothing and stops at its start.
    const Bytes late = zelktest::position(0x01, 0x01, 0x01, 0, 0x00, 0x02, 0x00) +
                       zelktest::lead_out(0x01, 0x00, 0x00, 0x01, 0x00);
    const LoopRun r = run_loop(late, kKindDsk, "");
    EXPECT_EQ(r.result.status, kWriteDone);
    // The start 00:02:00 is frame 150, past the lead-out at 75. The status is still kWriteDone, so
    // only comparing the position with the lead-out reveals such a disc.
    EXPECT_EQ(r.result.position, 150);
    EXPECT_TRUE(r.chunks.empty());
  }
  {
    const Bytes bad = zelktest::position(0x01, 0x01, 0x01, 6, 0x00, 0x00, 0x00) +
                      zelktest::lead_out(0x01, 0x00, 0x00, 0x01, 0x00);
    const LoopRun r = run_loop(bad, kKindDsk, image_of(std::vector<int>(75, 2450)));
    EXPECT_EQ(r.result.status, kWriteBadMode);
    EXPECT_EQ(r.err, "Unknown data mode [06]\n");
  }
}

TEST(Spinner, EveryThirdCallShowsTheNextMark) {
  zelktest::Capture err;
  Spinner s;
  // Fifteen calls print five marks; the fifth shows that the sequence starts over.
  for (int i = 0; i < 15; ++i) show_progress(s, err.get());
  EXPECT_EQ(err.text(), "-\b\\\b|\b/\b-\b");
}

// Lines are 8 bytes, told apart by their first byte. The ISRC lines also have 0x01 in byte 1, like
// a line of track 1, and must come through unchanged.
TEST(TransferForms, TrackLinesOnly) {
  Bytes cue =
      bytes({0x02, '4', '9', '0', '1', '2', '3', '4', 0x02, '5', '6', '7', '8', '9', '4', 0x00}) +
      bytes({0x41, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}) +
      bytes({0x03, 0x01, 'J', 'P', 'A', 'B', 'C', '9', 0x03, 0x01, '4', '0', '0', '0', '0', '1'}) +
      bytes({0x41, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}) +
      bytes({0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00}) +
      bytes({0x01, 0x99, 0x01, 0x03, 0x00, 0x00, 0x04, 0x00}) +
      bytes({0x01, 0xAA, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00});
  for (auto [kind, forms] :
       {std::pair<DataFileKind, std::vector<int>>{kKindDsk, {0x07, 0xB0, 0x05}},
        {kKindEmu, {0x97, 0x90, 0x95}}}) {
    std::vector<std::uint8_t> sheet(cue.begin(), cue.end());
    zelktest::Capture err;
    ASSERT_EQ(apply_transfer_forms(sheet.data(), sheet.size(), kind, err.get()), 0);
    Bytes expected = cue;
    // The first track line follows 16 bytes of catalog, 8 of lead-in and 16 of ISRC, hence offset
    // 40; the next two are 8 bytes apart.
    expected[40 + 4] = static_cast<char>(forms[0]);
    expected[48 + 4] = static_cast<char>(forms[1]);
    expected[56 + 4] = static_cast<char>(forms[2]);
    EXPECT_EQ(Bytes(sheet.begin(), sheet.end()), expected);
    EXPECT_EQ(err.text(), "");
  }
  std::vector<std::uint8_t> bad = {0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00};
  zelktest::Capture err;
  EXPECT_EQ(apply_transfer_forms(bad.data(), bad.size(), kKindDsk, err.get()), -1);
  EXPECT_EQ(err.text(), "Unknown data mode [01]\n");
}

TEST(LeadOut, FirstLeadOutLine) {
  const Bytes cue = bytes({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}) +
                    bytes({0x01, 0xAA, 0x01, 0x00, 0x00, 0x74, 0x59, 0x74}) +
                    bytes({0x01, 0xAA, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00});
  LeadOut lo{};
  ASSERT_EQ(find_lead_out(reinterpret_cast<const std::uint8_t*>(cue.data()), cue.size(), lo), 0);
  EXPECT_EQ(lo.msf[0], 0x74);
  EXPECT_EQ(lo.msf[1], 0x59);
  EXPECT_EQ(lo.msf[2], 0x74);
  // A minute has 60 * 75 = 4500 frames, so 74:59:74 is frame 337499. Reading the BCD bytes as
  // plain binary would give another number.
  EXPECT_EQ(lo.frame, 74 * 4500 + 59 * 75 + 74);
  // A length of 8 exposes only the lead-in line, so the lead-out behind it must not be found.
  EXPECT_EQ(find_lead_out(reinterpret_cast<const std::uint8_t*>(cue.data()), 8, lo), -1);
}

// Test mode adds bit 16, turning 0x40024400 into 0x40034400. A bad speed gives -1 even with test
// mode on.
TEST(OpenFlags, SpeedAndTestMode) {
  EXPECT_EQ(open_flags_for(1, false), 0x40021100);
  EXPECT_EQ(open_flags_for(2, false), 0x40022200);
  EXPECT_EQ(open_flags_for(4, false), 0x40024400);
  EXPECT_EQ(open_flags_for(4, true), 0x40034400);
  EXPECT_EQ(open_flags_for(3, false), -1);
  EXPECT_EQ(open_flags_for(0, true), -1);
}

// The buffer holds 27.6 sectors of 2352 bytes or 26.5 of 2450, rounded down; a 28th sector would
// need 65856 bytes.
TEST(Chunks, WholeSectorsOfTheBuffer) {
  EXPECT_EQ(chunk_sectors(2352), 27);
  EXPECT_EQ(chunk_sectors(2450), 26);
}

}  // namespace
}  // namespace zelk
