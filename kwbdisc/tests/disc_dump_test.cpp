// Round trips of `kwbdisc dump`: every example, and a disc of every content kind, built by
// the real kwbpre32, dumped, built again from the dump and compared byte for byte; dates the
// script leaves out come from SOURCE_DATE_EPOCH, so that two builds give one image.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "testing/oracle_tools.h"
#include "testing/testutil.h"

namespace {

namespace fs = std::filesystem;

// A name without a slash, such as ffmpeg, is looked up as a command; anything with a slash is
// taken as a path and run as it stands.
testutil::RunResult run(const std::string& program, const std::vector<std::string>& args,
                        const std::string& cwd,
                        const std::map<std::string, std::string>& env = {}) {
  const std::string path =
      program.find('/') == std::string::npos ? testutil::find_command(program) : program;
  return testutil::run_program(path, args, cwd, env);
}

// Builds write their images beside the script, so each test works on its own copy of the examples.
// The "/." makes cp copy the contents of the folder, not the folder itself, and scripts end up
// directly in `dir`.
std::string examples_copy(const std::string& name) {
  const std::string dir = testutil::scratch_dir(name);
  const testutil::RunResult r =
      testutil::run_program("/bin/cp", {"-r", std::string(KWB_EXAMPLES_DIR) + "/.", dir});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return dir;
}

// Builds `script` in `dir`, dumps `image` into dir/dump, builds the dump's script there and
// expects the same image, and the dump's exit code `dumpExit`.
void expect_round_trip(const std::string& dir, const std::string& script,
                       const std::string& image) {
  // A failed ASSERT leaves only this helper, so a caller that loops over scripts still goes on to
  // the next one.
  const testutil::RunResult b = run(KWBPRE32_PATH, {script, "/s"}, dir);
  ASSERT_EQ(b.exitCode, 0) << script << "\n" << b.out << b.err;
  // Named after the image, because several round trips share one `dir`: mixed.img goes to
  // dump_mixed.img, a folder.
  const std::string dump = dir + "/dump_" + image;
  const testutil::RunResult d = run(KWBDISC_PATH, {"dump", dir + "/" + image, dump}, dir);
  // Not fatal: the rebuild below is still tried, and its result helps to explain a dump that
  // reported something.
  EXPECT_EQ(d.exitCode, 0) << script << "\n" << d.out << d.err;
  // Run inside the dump, where the script's relative names lead to the dumped sources and the new
  // image lands under the same file name without overwriting the first.
  const testutil::RunResult again = run(KWBPRE32_PATH, {"disc.scr", "/s"}, dump);
  ASSERT_EQ(again.exitCode, 0) << script << "\n" << again.out << again.err
                               << testutil::read_file(dump + "/disc.scr");
  const std::string original = testutil::read_file(dir + "/" + image);
  const std::string rebuilt = testutil::read_file(dump + "/" + image);
  // Must stop here on a difference, since the loop below is bounded by the length of the original
  // alone and indexes both strings.
  ASSERT_EQ(original.size(), rebuilt.size()) << script;
  std::size_t at = 0;
  while (at < original.size() && original[at] == rebuilt[at]) ++at;
  // The position is compared instead of the strings, so a failure prints a short message and not
  // two whole images. Offset 402212, for example, is reported as record 171.
  EXPECT_EQ(at, original.size()) << script << ": first difference in record " << at / 2352
                                 << " (offset " << at << ")\n"
                                 << testutil::read_file(dump + "/disc.scr");
}

TEST(KwbdiscDump, EveryExampleRebuildsByteForByte) {
  const std::string dir = examples_copy("kwbdisc_dump_examples");
  // The image names must match the Disc line of each script, as they are used to find both the
  // built and the rebuilt image.
  const struct {
    const char* script;
    const char* image;
  } examples[] = {{"disc.scr", "example.img"},         {"mixed.scr", "mixed.img"},
                  {"xa.scr", "xa.img"},                {"multisession.scr", "multi.img"},
                  {"interleave.scr", "interleave.img"}, {"mpeg.scr", "mpeg.img"}};
  for (const auto& e : examples) expect_round_trip(dir, e.script, e.image);
}

// The Video CD example, with its inputs made by ffmpeg and vcdimager as its manual shows.
TEST(KwbdiscDump, VideoCdExampleRebuildsByteForByte) {
  KWB_REQUIRE_TOOLS("ffmpeg", "vcdxgen", "vcdxbuild", "isoinfo");
  const std::string dir = examples_copy("kwbdisc_dump_videocd");
  fs::create_directories(dir + "/videocd");
  // Both inputs are generated and endless, so "-t 2" is what ends the film, after two seconds.
  ASSERT_EQ(run("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc=size=352x240:rate=29.97", "-f", "lavfi", "-i", "sine", "-t",
                           "2", "-target", "ntsc-vcd", "videocd/avseq01.mpg"},
                dir).exitCode, 0);
  ASSERT_EQ(run("vcdxgen", {"-o", "vcd.xml", "videocd/avseq01.mpg"}, dir).exitCode, 0);
  ASSERT_EQ(run("vcdxbuild", {"-c", "vcd.cue", "-b", "vcd.bin", "vcd.xml"}, dir).exitCode, 0);
  const std::string bin = testutil::read_file(dir + "/vcd.bin");
  std::string track1;
  // Turns raw sectors into a plain ISO image that isoinfo can read: 24 bytes of sync, header and
  // subheader are skipped and 2048 bytes of data kept. Sector 16 is read from byte 37656 and lands
  // at 32768, where ISO 9660 has its first descriptor. The second condition stops before a sector
  // that is not whole.
  for (std::size_t lsn = 0; lsn < 300 && (lsn + 1) * 2352 <= bin.size(); ++lsn) {
    track1 += bin.substr(lsn * 2352 + 24, 2048);
  }
  testutil::write_file(dir + "/vcd1.iso", track1);
  for (const std::string name : {"VCD/INFO", "VCD/ENTRIES", "VCD/LOT", "VCD/PSD", "EXT/LOT_X",
                                 "EXT/PSD_X"}) {
    // isoinfo writes the file's contents to standard output, so `x.out` holds its bytes.
    const testutil::RunResult x = run("isoinfo", {"-i", "vcd1.iso", "-x", "/" + name + ".VCD;1"}, dir);
    ASSERT_EQ(x.exitCode, 0) << x.err;
    // "VCD/INFO" becomes info.vcd: the folder is dropped and the name lowered, giving the inputs
    // the example reads from videocd/.
    std::string file = fs::path(name).filename().string() + ".vcd";
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    testutil::write_file(dir + "/videocd/" + file, x.out);
  }
  expect_round_trip(dir, "videocd.scr", "videocd.img");
}

// Mode 1 and Mode 2 tracks, Form 1 and Form 2 files, an interleaved extent, a file of three
// channels, a multiplexed file, CD-DA with a SubSource and without, two sessions; file
// attributes, permissions, an owner, a version and file numbers.
TEST(KwbdiscDump, DiscOfEveryContentKindRebuildsByteForByte) {
  const std::string dir = examples_copy("kwbdisc_dump_every_kind");
  // A fixed seed gives the same bytes on every run, so a failure can be repeated. Random content
  // also makes a shifted or swapped sector show up in the comparison, which a constant fill would
  // hide.
  std::mt19937 random(5);
  // 2324 bytes are the data of one Form 2 sector, so `channel` fills five sectors exactly. It is
  // the third channel of STEREO.XA in the script below.
  std::string sub(98 * 300, '\0'), channel(2324 * 5, '\0');
  for (char& c : sub) c = static_cast<char>(random());
  for (char& c : channel) c = static_cast<char>(random());
  testutil::write_file(dir + "/sub.bin", sub);
  testutil::write_file(dir + "/ch2.dat", channel);
  // Interleaving has to fit together: each channel of STEREO.XA writes one sector and leaves a gap
  // of two, which the other two channels fill. SysOwnerID 65537 is 0x10001, so an owner cut to 16
  // bits would come back as 1 and change the image. Version 2 of NOTES.TXT likewise differs from
  // the usual 1.
  testutil::write_file(dir + "/all.scr", R"SCRIPT(Disc all.img
  Session ROMXA
    LeadIn MODE1
    EndLeadIn
    Track MODE1
      Volume ISO9660 all2.tr0
        PrimaryVolume 00:02:16
          VolumeIdentifier "SESSION_TWO"
        EndPrimaryVolume
      EndVolume
      File README.TXT
        FileSource readme.txt
        EndFileSource
      EndFile
    EndTrack
    LeadOut MODE1
    EndLeadOut
  EndSession
  Session ROMXA
    LeadIn MODE1
    EndLeadIn
    Track MODE1
      Volume ISO9660 all.tr0
        PrimaryVolume 00:02:16
          SystemIdentifier "CD-RTOS CD-BRIDGE"
          VolumeIdentifier "ALL_KINDS"
          PublisherIdentifier "KWB TEST"
        EndPrimaryVolume
      EndVolume
      File README.TXT
        Attributes HIDDEN
        FileSource readme.txt
        EndFileSource
      EndFile
      Directory DOCS
        File NOTES.TXT;2
          FileSource xa/form1.txt
          EndFileSource
        EndFile
      EndDirectory
    EndTrack
    Track MODE2
      Pregap 150
      Directory XA
        SysExecuteAttributes OWNER GROUP WORLD
        File FORM1.TXT
          FileSource xa/form1.txt
            DataType FORM1
          EndFileSource
        EndFile
        File FORM2.DAT
          FileNo 3
          SysOwnerID 65537
          FileSource xa/form2.txt
            DataType FORM2
          EndFileSource
        EndFile
        Extent
          FileInterleave 1 1
            File SLIDES.DAT
              FileSource interleave/slides.txt
              EndFileSource
            EndFile
          EndFileInterleave
          FileInterleave 1 1
            File NOTES.DAT
              FileSource interleave/notes.txt
              EndFileSource
            EndFile
          EndFileInterleave
        EndExtent
        File STEREO.XA
          FileNo 2
          Channel 0
            FileSource interleave/left.txt
              DataType FORM2
              UnitSize 1
              GapSize 2
            EndFileSource
          EndChannel
          Channel 1
            FileSource interleave/right.txt
              DataType FORM2
              UnitSize 1
              GapSize 2
            EndFileSource
          EndChannel
          Channel 2
            FileSource ch2.dat
              DataType FORM2
              UnitSize 1
              GapSize 2
            EndFileSource
          EndChannel
        EndFile
      EndDirectory
    EndTrack
    Track MODE2
      Pregap 150
      File AV.MPG
        SectorRate 75
        FileNo 1
        MpegMultiplex av.mpg
          MpegStream mpeg/v.m1v VIDEO
            BitRate 1150000.0
          EndMpegStream
          MpegStream mpeg/a.mp2 AUDIO
            BitRate 224000.0
          EndMpegStream
        EndMpegMultiplex
      EndFile
    EndTrack
    Track CDDA
      Pause 150
      FileSource audio/tone441.raw
        SubSource sub.bin
      EndFileSource
    EndTrack
    Track CDDA
      Pause 150
      FileSource audio/tone882.raw
      EndFileSource
    EndTrack
    LeadOut CDDA
    EndLeadOut
  EndSession
EndDisc
)SCRIPT");
  expect_round_trip(dir, "all.scr", "all.img");
}

// Two builds of one script without dates give one image under SOURCE_DATE_EPOCH, and the dump
// of it gives the epoch's dates back.
TEST(KwbdiscDump, SourceDateEpochMakesBuildsReproducible) {
  const std::string dir = examples_copy("kwbdisc_dump_epoch");
  const std::string script =
      "Disc e.img\nSession CDROM\nLeadIn MODE1\nEndLeadIn\nTrack MODE1\nVolume ISO9660 e.tr0\n"
      "PrimaryVolume 00:02:16\nEndPrimaryVolume\nEndVolume\nDirectory DOCS\nFile A.TXT\n"
      "FileSource readme.txt\nEndFileSource\nEndFile\nEndDirectory\nEndTrack\nLeadOut MODE1\n"
      "EndLeadOut\nEndSession\nEndDisc\n";
  testutil::write_file(dir + "/e.scr", script);
  // 1700000000 seconds after the epoch is 14 November 2023, 22:13:20 UTC, the date looked for in
  // the dump.
  const std::map<std::string, std::string> env{{"SOURCE_DATE_EPOCH", "1700000000"}};
  ASSERT_EQ(run(KWBPRE32_PATH, {"e.scr", "/s"}, dir, env).exitCode, 0);
  // Read before the second build, which writes e.img again.
  const std::string first = testutil::read_file(dir + "/e.img");
  ASSERT_EQ(run(KWBPRE32_PATH, {"e.scr", "/s"}, dir, env).exitCode, 0);
  EXPECT_EQ(first, testutil::read_file(dir + "/e.img"));
  // The variable is not passed to the dump, so the dates it writes have to come from the image.
  const testutil::RunResult d = run(KWBDISC_PATH, {"dump", "e.img", "out"}, dir);
  EXPECT_EQ(d.exitCode, 0) << d.out << d.err;
  const std::string dumped = testutil::read_file(dir + "/out/disc.scr");
  EXPECT_NE(dumped.find("VolumeCreationDate 14/11/2023 22:13:20:00:0"), std::string::npos)
      << dumped;
  // The root directory record holds a date of its own, apart from those in the volume descriptor,
  // so it is checked separately.
  EXPECT_NE(dumped.find("RootRecordingDate 14/11/2023 22:13:20:00:0"), std::string::npos);
}

// An ISO image of genisoimage: the dump names what differs and exits with 2; the rebuild's
// ISO image (/x) holds the same files, which isoinfo extracts equal to the originals.
TEST(KwbdiscDump, GenisoimageImageRebuildsWithTheSameFiles) {
  KWB_REQUIRE_TOOLS("genisoimage", "isoinfo");
  const std::string dir = testutil::scratch_dir("kwbdisc_dump_geniso");
  fs::create_directories(dir + "/src/sub");
  testutil::write_file(dir + "/src/a.txt", "hello\n");
  // 5000 bytes take three sectors with 904 bytes in the last, so the exact length has to survive
  // as well as the data.
  testutil::write_file(dir + "/src/sub/b.dat", std::string(5000, 'b'));
  ASSERT_EQ(run("genisoimage", {"-quiet", "-o", "g.iso", "src"}, dir).exitCode, 0);
  const testutil::RunResult d = run(KWBDISC_PATH, {"dump", "g.iso", "out"}, dir);
  // Code 2 still leaves a usable dump in out/, which is built next; a dump that fails outright
  // gives 1.
  EXPECT_EQ(d.exitCode, 2) << d.out << d.err;
  EXPECT_NE(d.out.find("not exact: the image is iso, made by another tool"), std::string::npos)
      << d.out;
  const testutil::RunResult b = run(KWBPRE32_PATH, {"disc.scr", "/s", "/x"}, dir + "/out");
  ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
  for (const std::string file : {"/A.TXT;1", "/SUB/B.DAT;1"}) {
    const testutil::RunResult was = run("isoinfo", {"-i", "g.iso", "-x", file}, dir);
    const testutil::RunResult is = run("isoinfo", {"-i", "out/g.iso", "-x", file}, dir);
    EXPECT_EQ(was.exitCode, 0);
    EXPECT_EQ(is.exitCode, 0);
    // Without this, two empty outputs would count as equal files.
    EXPECT_FALSE(was.out.empty()) << file;
    EXPECT_EQ(was.out, is.out) << file;
  }
}

TEST(KwbdiscDump, ErrorsExitWithOne) {
  const std::string dir = testutil::scratch_dir("kwbdisc_dump_errors");
  // The dump answers an image it cannot open with 1, where check answers with 3.
  EXPECT_EQ(run(KWBDISC_PATH, {"dump", dir + "/missing.img", dir + "/out"}, dir).exitCode, 1);
}

}  // namespace
