// The tree the parser builds, checked field by field, and the bundled example script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "script/parse_state.h"
#include "script/parser.h"
#include "script/script_testing.h"
#include "testing/testutil.h"

namespace kwb {
namespace {

using testing::parse_text;

// The bytes are spelled as escapes, so the encoding this source is saved in cannot change them.
// They are six bytes, as long as the marker `@DATA@` they replace, so putting them in moves no
// later offset in the script.
const std::string kData = "\x83\x66\x81\x5B\x83\x5E";  // Shift-JIS text

const std::string kTwoSessions = R"SCRIPT(; A disc of two sessions.
Define SRC data
Disc two.img
  CatalogNo 4988001234567
  Session ROMXA s1.img
    SystemArea sys.bin
    LeadIn MODE1
      Empty 10
      PostGap 3
    EndLeadIn
    Track MODE1
      Pregap 2
      PostGap 150
      Volume ISO9660 vol1.tr0
        PrimaryVolume 00:02:16
          SystemIdentifier "LINUX"
          VolumeIdentifier "TWO_SESSIONS"
          LogicalBlockSize 1024
          Lpath
          Mpath
          OptionalLPath
          OptionalMPath
          VolumeSetIdentifier "SET_1"
          PublisherIdentifier "PUBLISHER (1995)"
          DataPreparerIdentifier "PREPARER"
          ApplicationIdentifier "APP"
          CopyrightFileIdentifier "COPY.TXT;1"
          AbstractFileIdentifier "ABS.TXT"
          BibliographicFileIdentifier "BIB.TXT"
          VolumeCreationDate 14/06/1995 12:30:45:50:36
          VolumeModificationDate 15/06/1995 01:02:03:04:-20
          VolumeExpirationDate 1/1/2000 0:0:0:0:0
          VolumeEffectiveDate 2/1/1995 0:0:0:0:0
          ApplicationUse appuse.bin
        EndPrimaryVolume
        SupplementaryVolume 17
          EscapeSequences SHIFTJIS
          VolumeIdentifier "@DATA@"
          SystemIdentifier "LINUX"
        EndSupplementaryVolume
        BootRecord 00:02:18
          BootSystemIdentifier "BOOTSYS"
          BootIdentifier "BOOT"
          BootSystemUse boot.bin
        EndBootRecord
        VolumePartition 19
          SystemIdentifier "PART SYS"
          VolumePartitionIdentifier "PART_1"
          VolumePartitionData part.bin
          SystemUse sysuse.bin
        EndVolumePartition
      EndVolume
      File README.TXT readme.out
        SameName "@DATA@.TXT"
        Attributes HIDDEN
        Attributes RECORD
        MinLength 5
        RecordingDate 31/02/1995 23:59:58:99:-48
        SysOwnerID 1234
        SysReadAttributes OWNER NOTGROUP WORLD
        SysExecuteAttributes NOTOWNER GROUP NOTWORLD
        BeginTimeS 00:03:00
        SectorRate
        Pack
        FileSource [SRC]\readme.txt
          SubHeader
          Offset 100 200
          SourceType VIDEO
          BitRate 1.5 2
          MpegFlush
        EndFileSource
      EndFile
      Directory SUB
        SameName "SUB;1"
        Attributes HIDDEN
        Directory DEEP
          File "DEEP.DAT;2"
            EndTimeS 1000
            SectorRate 75
            FileSource "deep.dat"
            EndFileSource
          EndFile
        EndDirectory
      EndDirectory
    EndTrack
    Track MODE2
      Directory XA
        Extent 00:10:00
          FileInterleave 1 0
            File A.XA
              FileNo 5
              BeginTimeE 00:00:10
              Trigger 00:00:02
              Eors 30
              FileSource a.xa
                DataType FORM2
                CodingInformation 1
                AutoEOR
                Realtime
              EndFileSource
            EndFile
          EndFileInterleave
          FileInterleave 2 1
            File B.XA
              FileNo 6
              EndTimeE -
              FileSource b.xa
              EndFileSource
            EndFile
          EndFileInterleave
        EndExtent
        File CH.XA
          Channel 0
            Reallocation
            FileSource c0.xa
              UnitSize 2
              GapSize 1
              BeginTimeF 00:00:05
            EndFileSource
            FileSource c0b.xa
              BeginTimeF +
            EndFileSource
          EndChannel
          Channel 1
            MpegMultiplex mux.out
              AutoEOR
              Realtime
              Schedule RATE
              MpegStream video.m1v VIDEO
                BitRate 1.15
                MpegFlush
              EndMpegStream
              MpegStream data.bin DATA
                BitRate 0.5 3
                DataType FORM2
              EndMpegStream
            EndMpegMultiplex
          EndChannel
        EndFile
        File MUX.MPG
          MpegMultiplex
            Schedule BUFFER
            VideoCD
            MpegStream audio.mp2 AUDIO
              BitRate 0.224
            EndMpegStream
          EndMpegMultiplex
        EndFile
      EndDirectory
    EndTrack
    Track CDDA
      Pause 150
      Preemphasis TRUE
      Channels 4
      Copy FALSE
      FileSource track3.da
        SubSource track3.sub
        SubEmpty 2
      EndFileSource
    EndTrack
    Track CDDA
      File AUDIO.DA
        FileSource a4.da
        EndFileSource
      EndFile
    EndTrack
    LeadOut CDDA
      Empty 20
    EndLeadOut
  EndSession
  Session CDROM
    LeadIn MODE1
    EndLeadIn
    Track MODE1
      Volume ISO9660 vol2.tr0
        PrimaryVolume 00:02:16
        EndPrimaryVolume
      EndVolume
      Extent
        FileInterleave 1 0
          File E1.DAT
            FileSource e1.dat
            EndFileSource
          EndFile
        EndFileInterleave
        FileInterleave 1 0
          File E2.DAT
            FileSource e2.dat
            EndFileSource
          EndFile
        EndFileInterleave
      EndExtent
    EndTrack
    LeadOut MODE1
    EndLeadOut
  EndSession
EndDisc
)SCRIPT";

// Works on a copy and searches from the start again after each replacement. That ends because the
// bytes put in do not contain the marker. Two places are filled: the supplementary volume's
// identifier and the SameName of README.TXT.
std::string two_sessions() {
  std::string s = kTwoSessions;
  for (std::size_t at = s.find("@DATA@"); at != std::string::npos; at = s.find("@DATA@")) {
    // The 6 is the length of `@DATA@` and has to follow the marker if that is ever renamed.
    s.replace(at, 6, kData);
  }
  return s;
}

// Arguments run from year to day, while a script writes the day first: `14/06/1995 12:30:45:50:36`
// is checked as 1995, 6, 14, 12, 30, 45, 50, 36. The checks are EXPECTs, so one wrong field does
// not hide the others. A failure is reported at the line in this helper, not at the caller's.
void expect_date(const DateTime& d, int year, int month, int day, int hour, int minute,
                 int second, int hundredths, int offset) {
  EXPECT_EQ(d.year, year);
  EXPECT_EQ(d.month, month);
  EXPECT_EQ(d.day, day);
  EXPECT_EQ(d.hour, hour);
  EXPECT_EQ(d.minute, minute);
  EXPECT_EQ(d.second, second);
  EXPECT_EQ(d.hundredths, hundredths);
  EXPECT_EQ(d.gmtOffset, offset);
}

// The kind is checked along with the value because a time can be "given" with the value 0, which
// is a different state from not given. Several fields the script leaves out are stored that way.
void expect_given(const TimeValue& t, std::int32_t value) {
  EXPECT_EQ(t.kind, TimeValue::kGiven);
  EXPECT_EQ(t.value, value);
}

// Only the kind counts here; the value beside it is left unchecked.
void expect_not_given(const TimeValue& t) { EXPECT_EQ(t.kind, TimeValue::kNotGiven); }

// A date is the time of parsing when it lies between `before` and `after`.
void expect_parse_time(const DateTime& d, std::time_t before, std::time_t after) {
  // Tries every whole second from `before` to `after`, both included: with 100 and 102 it converts
  // 100, 101 and 102. A parse that crosses a second boundary therefore still matches. If `after`
  // were less than `before`, the loop would not run and the check would fail.
  bool match = false;
  for (std::time_t t = before; t <= after && !match; ++t) {
    const DateTime now = local_datetime(t);
    // The time is compared field by field in local time, including the offset, so a default date
    // written in another zone does not match. Hundredths must be 0, since the clock is read in
    // whole seconds.
    match = d.year == now.year && d.month == now.month && d.day == now.day &&
            d.hour == now.hour && d.minute == now.minute && d.second == now.second &&
            d.gmtOffset == now.gmtOffset && d.hundredths == 0;
  }
  EXPECT_TRUE(match);
}

// SessionAddressing: RELATIVE unless the disc says ABSOLUTE; the last word given counts.
TEST(ParserTree, SessionAddressing) {
  const std::string plain = two_sessions();
  // The two leading spaces belong to the search text, so `at` is the start of the CatalogNo line.
  // Lines inserted there stand inside the Disc block, ahead of its sessions.
  const std::size_t at = plain.find("  CatalogNo");
  ASSERT_NE(at, std::string::npos);
  const struct {
    const char* lines;
    SessionAddressing expected;
  } cases[] = {
      {"", kSessionsRelative},
      {"  SessionAddressing ABSOLUTE\n", kSessionsAbsolute},
      {"  SessionAddressing RELATIVE\n", kSessionsRelative},
      {"  SessionAddressing RELATIVE\n  SessionAddressing ABSOLUTE\n", kSessionsAbsolute},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy, so the words inserted for one case do not carry over to
    // the next. The first case inserts nothing and so checks the default.
    std::string script = plain;
    script.insert(at, c.lines);
    const auto run = parse_text(script);
    // Empty output means the parser reported no diagnostic. The pointer is asserted before it is
    // used, so a failed parse ends the test instead of crashing it.
    ASSERT_EQ(run.out, "") << c.lines;
    ASSERT_NE(run.disc, nullptr);
    EXPECT_EQ(run.disc->sessionAddressing, c.expected) << c.lines;
  }
}

TEST(ParserTree, TwoSessionDisc) {
  ::unsetenv("SOURCE_DATE_EPOCH");  // the dates the script leaves out are the parse time
  // The two clock readings enclose the parse, so a date filled in by the parser must lie between
  // them. SOURCE_DATE_EPOCH has to be removed first, or the defaults would come from it instead of
  // the clock.
  const std::time_t before = std::time(nullptr);
  const auto run = parse_text(two_sessions());
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(run.out, "");
  ASSERT_NE(run.disc, nullptr);
  const Disc& disc = *run.disc;
  EXPECT_STREQ(disc.catalogNo, "4988001234567");
  EXPECT_EQ(disc.imageFile, "two.img");
  ASSERT_EQ(disc.sessions.size(), 2u);

  // Session 1: lead-in, volume with four descriptors.
  const Session& s1 = *disc.sessions[0];
  EXPECT_EQ(s1.discType, kDiscRomxa);
  EXPECT_EQ(s1.sessionImageFile, "s1.img");
  EXPECT_EQ(s1.systemAreaFile, "sys.bin");
  EXPECT_EQ(s1.leadInType, kTrackMode1);
  EXPECT_EQ(s1.leadInEmpty, 10);
  EXPECT_EQ(s1.leadInPostGap, 3);
  EXPECT_EQ(s1.leadOutType, kTrackCdda);
  EXPECT_EQ(s1.leadOutEmpty, 20);
  EXPECT_EQ(s1.volume.volumeType, 1);
  EXPECT_EQ(s1.volume.volumeFile, "vol1.tr0");
  ASSERT_EQ(s1.volume.descriptors.size(), 4u);
  const VolumeDescriptor& pvd = *s1.volume.descriptors[0];
  EXPECT_EQ(pvd.kind, kPrimaryVolume);
  // 00:02:16 is 2 * 75 + 16 = 166 frames; less the 150 frames of the first two seconds, that is
  // sector 16.
  expect_given(pvd.location, 16);
  EXPECT_EQ(pvd.systemIdentifier, "LINUX");
  EXPECT_EQ(pvd.volumeIdentifier, "TWO_SESSIONS");
  EXPECT_EQ(pvd.logicalBlockSize, 1024);
  // The four path table words set four separate flags. With flags of 0 or 1, the sum is 4 only
  // when all of them are set.
  EXPECT_EQ(pvd.lpath + pvd.mpath + pvd.optionalLPath + pvd.optionalMPath, 4);
  EXPECT_EQ(pvd.volumeSetIdentifier, "SET_1");
  EXPECT_EQ(pvd.publisherIdentifier, "PUBLISHER (1995)");
  EXPECT_EQ(pvd.dataPreparerIdentifier, "PREPARER");
  EXPECT_EQ(pvd.applicationIdentifier, "APP");
  EXPECT_EQ(pvd.copyrightFileIdentifier, "COPY.TXT;1");
  EXPECT_EQ(pvd.abstractFileIdentifier, "ABS.TXT");
  EXPECT_EQ(pvd.bibliographicFileIdentifier, "BIB.TXT");
  expect_date(pvd.creationDate, 1995, 6, 14, 12, 30, 45, 50, 36);
  expect_date(pvd.modificationDate, 1995, 6, 15, 1, 2, 3, 4, -20);
  expect_date(pvd.expirationDate, 2000, 1, 1, 0, 0, 0, 0, 0);
  // `2/1/1995` is 2 January. Day and month differ here, so swapping them would show, which
  // `1/1/2000` above cannot do.
  expect_date(pvd.effectiveDate, 1995, 1, 2, 0, 0, 0, 0, 0);
  EXPECT_EQ(pvd.applicationUseFile, "appuse.bin");
  const VolumeDescriptor& svd = *s1.volume.descriptors[1];
  EXPECT_EQ(svd.kind, kSupplementaryVolume);
  // A location written as a plain integer is stored as it stands, without the 150 frames being
  // taken off. The boot record's 00:02:18 and the partition's 19 show the two forms again.
  expect_given(svd.location, 17);
  EXPECT_EQ(svd.escapeSequences, 1);
  EXPECT_EQ(svd.volumeIdentifier, kData);
  // This descriptor gives no LogicalBlockSize, so 2048 is the default; the primary volume's 1024
  // was written in the script.
  EXPECT_EQ(svd.logicalBlockSize, 2048);
  // Dates left out have two kinds of default: creation and modification take the time of parsing,
  // while expiration stays zero in every field.
  expect_parse_time(svd.creationDate, before, after);
  expect_parse_time(svd.modificationDate, before, after);
  expect_date(svd.expirationDate, 0, 0, 0, 0, 0, 0, 0, 0);
  const VolumeDescriptor& boot = *s1.volume.descriptors[2];
  EXPECT_EQ(boot.kind, kBootRecord);
  expect_given(boot.location, 18);
  EXPECT_EQ(boot.bootSystemIdentifier, "BOOTSYS");
  EXPECT_EQ(boot.bootIdentifier, "BOOT");
  EXPECT_EQ(boot.bootSystemUseFile, "boot.bin");
  const VolumeDescriptor& part = *s1.volume.descriptors[3];
  EXPECT_EQ(part.kind, kVolumePartition);
  expect_given(part.location, 19);
  EXPECT_EQ(part.systemIdentifier, "PART SYS");
  EXPECT_EQ(part.volumePartitionIdentifier, "PART_1");
  EXPECT_EQ(part.volumePartitionDataFile, "part.bin");
  EXPECT_EQ(part.systemUseFile, "sysuse.bin");

  // Track 1: the disc's first track, Mode 1, with a file and nested directories.
  ASSERT_NE(s1.firstTrack, nullptr);
  const Track& t1 = *s1.firstTrack;
  EXPECT_EQ(t1.trackType, kTrackMode1);
  EXPECT_EQ(t1.pregap, 2);
  EXPECT_EQ(t1.postGap, 150);
  ASSERT_NE(t1.root, nullptr);
  // The track's root directory is made by the parser, not written in the script. It has no name,
  // and its date defaults to the parse time.
  EXPECT_EQ(t1.root->name, "");
  expect_parse_time(t1.root->recordingDate, before, after);
  // `contents` holds files and extents in script order, while subdirectories go to `children`. The
  // track has both a file and a directory, yet the count here is 1.
  ASSERT_EQ(t1.root->contents.size(), 1u);
  ASSERT_EQ(t1.root->contents[0].kind(), ContentItem::kFile);
  const File& readme = *t1.root->contents[0].file();
  // The script says README.TXT without a version, so `;1` is appended. The second word of the File
  // statement becomes dosName, which stays empty for files that have only one name.
  EXPECT_EQ(readme.isoName, "README.TXT;1");
  EXPECT_EQ(readme.extras().dosName, "readme.out");
  // `serial` counts from 1 and `ordinal` from 0, and both run on across directories, tracks and
  // sessions. The last file of the disc has 9 and 8.
  EXPECT_EQ(readme.serial, 1);
  EXPECT_EQ(readme.ordinal, 0u);
  // A file's SameName gets the version `;1` like its main name.
  EXPECT_EQ(readme.extras().sameName, kData + ".TXT;1");
  // Two Attributes statements add up: the second sets its bit and leaves the first one's bit in
  // place.
  EXPECT_EQ(readme.attributes, kAttrHidden | kAttrRecord);
  EXPECT_EQ(readme.extras().minLength, 5);
  // 31 February is accepted, so the day is not checked against the length of its month. A month of
  // 13, on the other hand, is refused, as RootRecordingDateDatesTheTrackRoot shows.
  expect_date(readme.recordingDate, 1995, 2, 31, 23, 59, 58, 99, -48);
  EXPECT_EQ(readme.sysOwnerId, 1234u);
  // OWNER, NOTGROUP and WORLD become 1, 0 and 1. The execute line has the opposite pattern, so
  // mixing up the read and execute fields would be noticed.
  EXPECT_EQ(readme.sysReadOwner, 1);
  EXPECT_EQ(readme.sysReadGroup, 0);
  EXPECT_EQ(readme.sysReadWorld, 1);
  EXPECT_EQ(readme.sysExecuteOwner, 0);
  EXPECT_EQ(readme.sysExecuteGroup, 1);
  EXPECT_EQ(readme.sysExecuteWorld, 0);
  expect_given(readme.extras().beginTimeS, 75);  // 00:03:00 is frame 225, LSN 75
  // The times not written in the script are stored as given with the value 0, while trigger and
  // eors stay not given. Code that reads these fields cannot tell an omitted begin or end time
  // from a written zero.
  expect_given(readme.extras().endTimeS, 0);
  expect_given(readme.extras().beginTimeE, 0);
  expect_given(readme.extras().endTimeE, 0);
  expect_not_given(readme.extras().trigger);
  expect_not_given(readme.extras().eors);
  // SectorRate without a number means 150; DEEP.DAT below writes 75 and keeps that value.
  EXPECT_EQ(readme.extras().sectorRate, 150);
  EXPECT_EQ(readme.pack, 1);
  EXPECT_EQ(readme.fileNo, 0);
  // 1 stands for file sources, 2 for a multiplex and 3 for channels, as CH.XA and MUX.MPG show
  // further down. Channels use the same 1 and 2 for their own sources.
  EXPECT_EQ(readme.sourceKind, 1);
  ASSERT_EQ(readme.sources.size(), 1u);
  const FileSource& rs = *readme.sources[0];
  // `[SRC]` is replaced by the value of the Define at the top of the script, `data`. The backslash
  // after it is kept as the script has it.
  EXPECT_EQ(rs.name, "data\\readme.txt");
  EXPECT_EQ(rs.subHeader, 1);
  EXPECT_EQ(rs.offset, 100u);
  EXPECT_EQ(rs.length, 200u);
  EXPECT_EQ(rs.sourceType, kSourceVideo);
  // BitRate takes a rate and an optional second number, and the two are stored in separate fields:
  // 1.5 and 2.
  EXPECT_DOUBLE_EQ(rs.extras().bitRate, 1.5);
  EXPECT_EQ(rs.extras().bitRateArgument, 2);
  EXPECT_EQ(rs.mpegFlush, 1);
  // From here on the values are defaults: the source names no DataType, UnitSize or times.
  EXPECT_EQ(rs.dataType, kForm1);
  EXPECT_EQ(rs.extras().unitSize, 1);
  expect_given(rs.extras().beginTimeF, 0);
  expect_given(rs.extras().endTimeF, 0);
  ASSERT_EQ(t1.root->children.size(), 1u);
  const Directory& sub = *t1.root->children[0];
  EXPECT_EQ(sub.name, "SUB");
  // A directory's SameName is stored with the version the script wrote.
  EXPECT_EQ(sub.sameName, "SUB;1");
  EXPECT_EQ(sub.attributes, kAttrHidden);
  // SUB sets no permissions, and the three read flags default to 1, so their sum is 3.
  EXPECT_EQ(sub.sysReadOwner + sub.sysReadGroup + sub.sysReadWorld, 3);
  expect_parse_time(sub.recordingDate, before, after);
  // DEEP is a directory and so counts under `children`; SUB itself holds no file.
  EXPECT_TRUE(sub.contents.empty());
  ASSERT_EQ(sub.children.size(), 1u);
  const Directory& deep = *sub.children[0];
  EXPECT_EQ(deep.name, "DEEP");
  ASSERT_EQ(deep.contents.size(), 1u);
  const File& deepFile = *deep.contents[0].file();
  EXPECT_EQ(deepFile.isoName, "DEEP.DAT;2");
  EXPECT_EQ(deepFile.extras().dosName, "");
  EXPECT_EQ(deepFile.serial, 2);
  expect_given(deepFile.extras().endTimeS, 1000);
  EXPECT_EQ(deepFile.extras().sectorRate, 75);
  EXPECT_EQ(deepFile.sources.at(0)->name, "deep.dat");

  // Track 2: Mode 2 with an extent of two interleaved files, channels and a multiplex.
  ASSERT_EQ(s1.tracks.size(), 1u);
  // The disc's first track is kept in `firstTrack` and not in `tracks`, so the second data track
  // has index 0 here.
  const Track& t2 = *s1.tracks[0];
  EXPECT_EQ(t2.trackType, kTrackMode2);
  ASSERT_NE(t2.root, nullptr);
  ASSERT_EQ(t2.root->children.size(), 1u);
  const Directory& xa = *t2.root->children[0];
  EXPECT_EQ(xa.name, "XA");
  ASSERT_EQ(xa.contents.size(), 3u);
  ASSERT_EQ(xa.contents[0].kind(), ContentItem::kExtent);
  const Extent& ext = *xa.contents[0].extent();
  // 10 * 75 = 750 frames less 150 gives 600: an extent's location is converted like a volume
  // descriptor's.
  expect_given(ext.location, 750 - 150);  // 00:10:00: ten seconds
  ASSERT_EQ(ext.fileInterleaves.size(), 2u);
  // The numbers after FileInterleave are the unit size, then the gap size. The second interleave,
  // `2 1`, has two different values and so proves the order.
  EXPECT_EQ(ext.fileInterleaves[0]->unitSize, 1);
  EXPECT_EQ(ext.fileInterleaves[0]->gapSize, 0);
  EXPECT_EQ(ext.fileInterleaves[1]->unitSize, 2);
  EXPECT_EQ(ext.fileInterleaves[1]->gapSize, 1);
  const File& a = *ext.fileInterleaves[0]->file;
  EXPECT_EQ(a.isoName, "A.XA;1");
  EXPECT_EQ(a.serial, 3);
  EXPECT_EQ(a.fileNo, 5);
  // Unlike a BeginTimeS or an extent location, this time is a plain count of frames: 00:00:10 is
  // 10, with no 150 taken off. Trigger follows the same rule, 00:00:02 being 2.
  expect_given(a.extras().beginTimeE, 10);
  EXPECT_EQ(a.extras().beginTimeERelative, 0);
  expect_given(a.extras().trigger, 2);
  expect_given(a.extras().eors, 30);
  const FileSource& as = *a.sources.at(0);
  EXPECT_EQ(as.dataType, kForm2);
  EXPECT_EQ(as.codingInformation, 1);
  EXPECT_EQ(as.autoEor, 1);
  EXPECT_EQ(as.realtime, 1);
  const File& b = *ext.fileInterleaves[1]->file;
  EXPECT_EQ(b.isoName, "B.XA;1");
  EXPECT_EQ(b.fileNo, 6);
  // A sign alone in place of a time sets the relative field: `-` stores 255 and `+` stores 1, as
  // the second source of channel 0 shows. An explicit time stores 0. The time itself is then given
  // with the value 0.
  EXPECT_EQ(b.extras().endTimeERelative, 255);
  expect_given(b.extras().endTimeE, 0);
  ASSERT_EQ(xa.contents[1].kind(), ContentItem::kFile);
  const File& ch = *xa.contents[1].file();
  EXPECT_EQ(ch.isoName, "CH.XA;1");
  // Files inside an extent take part in the numbering: A.XA has 3 and B.XA uses up 4, which leaves
  // 5 for this one.
  EXPECT_EQ(ch.serial, 5);
  EXPECT_EQ(ch.sourceKind, 3);
  ASSERT_EQ(ch.extras().channels.size(), 2u);
  const Channel& c0 = *ch.extras().channels[0];
  EXPECT_EQ(c0.number, 0);
  EXPECT_EQ(c0.reallocation, 1);
  EXPECT_EQ(c0.sourceKind, 1);
  ASSERT_EQ(c0.sources.size(), 2u);
  EXPECT_EQ(c0.sources[0]->name, "c0.xa");
  EXPECT_EQ(c0.sources[0]->extras().unitSize, 2);
  EXPECT_EQ(c0.sources[0]->extras().gapSize, 1);
  expect_given(c0.sources[0]->extras().beginTimeF, 5);
  EXPECT_EQ(c0.sources[0]->extras().beginTimeFRelative, 0);
  EXPECT_EQ(c0.sources[1]->extras().beginTimeFRelative, 1);
  expect_given(c0.sources[1]->extras().beginTimeF, 0);
  const Channel& c1 = *ch.extras().channels[1];
  EXPECT_EQ(c1.number, 1);
  EXPECT_EQ(c1.reallocation, 0);
  EXPECT_EQ(c1.sourceKind, 2);
  ASSERT_NE(c1.multiplex, nullptr);
  EXPECT_EQ(c1.multiplex->name, "mux.out");
  EXPECT_EQ(c1.multiplex->autoEor, 1);
  EXPECT_EQ(c1.multiplex->realtime, 1);
  EXPECT_EQ(c1.multiplex->schedule, kScheduleRate);
  EXPECT_EQ(c1.multiplex->videoCd, 0);
  ASSERT_EQ(c1.multiplex->streams.size(), 2u);
  const MpegStream& video = *c1.multiplex->streams[0];
  EXPECT_EQ(video.name, "video.m1v");
  EXPECT_EQ(video.streamType, kStreamVideo);
  EXPECT_DOUBLE_EQ(video.bitRate, 1.15);
  EXPECT_EQ(video.mpegFlush, 1);
  EXPECT_EQ(video.dataType, kForm1);
  const MpegStream& data = *c1.multiplex->streams[1];
  EXPECT_EQ(data.streamType, kStreamData);
  EXPECT_DOUBLE_EQ(data.bitRate, 0.5);
  EXPECT_EQ(data.bitRateArgument, 3);
  EXPECT_EQ(data.dataType, kForm2);
  const File& mux = *xa.contents[2].file();
  EXPECT_EQ(mux.isoName, "MUX.MPG;1");
  EXPECT_EQ(mux.sourceKind, 2);
  ASSERT_NE(mux.extras().multiplex, nullptr);
  // The name after MpegMultiplex is optional; this multiplex has none, so the name is empty.
  EXPECT_EQ(mux.extras().multiplex->name, "");
  EXPECT_EQ(mux.extras().multiplex->schedule, kScheduleBuffer);
  EXPECT_EQ(mux.extras().multiplex->videoCd, 1);
  // `at` throws when the list is empty, which gtest reports as a failure, while `[]` would read
  // past the end.
  EXPECT_EQ(mux.extras().multiplex->streams.at(0)->streamType, kStreamAudio);
  EXPECT_DOUBLE_EQ(mux.extras().multiplex->streams.at(0)->bitRate, 0.224);

  // Tracks 3 and 4: CD-DA, one fed by a file source, one holding a file.
  ASSERT_EQ(s1.cddaTracks.size(), 2u);
  // CD-DA tracks have a list of their own, in script order, so the disc's third track is at index
  // 0.
  const CddaTrack& t3 = *s1.cddaTracks[0];
  EXPECT_EQ(t3.pause, 150);
  EXPECT_EQ(t3.preemphasis, 1);
  EXPECT_EQ(t3.channels, 4);
  EXPECT_EQ(t3.copy, 0);
  EXPECT_EQ(t3.sourceKind, CddaTrack::kFileSources);
  // A track fed straight from file sources has no directory tree. The next track holds a File
  // instead, and so has a root and no direct use for `sources`.
  EXPECT_EQ(t3.root, nullptr);
  ASSERT_EQ(t3.sources.size(), 1u);
  EXPECT_EQ(t3.sources[0]->name, "track3.da");
  EXPECT_EQ(t3.sources[0]->extras().subSource, "track3.sub");
  EXPECT_EQ(t3.sources[0]->extras().subEmpty, 2);
  const CddaTrack& t4 = *s1.cddaTracks[1];
  EXPECT_EQ(t4.sourceKind, CddaTrack::kDirectories);
  ASSERT_NE(t4.root, nullptr);
  ASSERT_EQ(t4.root->contents.size(), 1u);
  EXPECT_EQ(t4.root->contents[0].file()->isoName, "AUDIO.DA;1");
  // Numbering goes on from the Mode 2 track into the CD-DA track: MUX.MPG used 6.
  EXPECT_EQ(t4.root->contents[0].file()->serial, 7);

  // Session 2: its track goes to `tracks`; the extent's files are numbered 1 and 2.
  const Session& s2 = *disc.sessions[1];
  EXPECT_EQ(s2.discType, kDiscCdrom);
  EXPECT_EQ(s2.sessionImageFile, "");
  EXPECT_EQ(s2.firstTrack, nullptr);
  ASSERT_EQ(s2.tracks.size(), 1u);
  EXPECT_EQ(s2.volume.volumeFile, "vol2.tr0");
  const Directory& root2 = *s2.tracks[0]->root;
  ASSERT_EQ(root2.contents.size(), 1u);
  const Extent& e2 = *root2.contents[0].extent();
  // The Extent statement has no location here, and that is stored as given with 0, not as not
  // given.
  expect_given(e2.location, 0);
  ASSERT_EQ(e2.fileInterleaves.size(), 2u);
  // Neither file has a FileNo statement, so they are numbered by their place in the extent.
  // README.TXT, outside an extent, got 0.
  EXPECT_EQ(e2.fileInterleaves[0]->file->fileNo, 1);
  EXPECT_EQ(e2.fileInterleaves[1]->file->fileNo, 2);
  EXPECT_EQ(e2.fileInterleaves[1]->file->serial, 9);
  EXPECT_EQ(e2.fileInterleaves[1]->file->ordinal, 8u);
}

// Each case puts its own lines into the same small disc. The names show how a version is handled:
// none written means `;1` is added, a written one stays, and a bare semicolon is dropped without a
// version being added.
TEST(ParserTree, ValuesAsStored) {
  struct Case {
    const char* name;
    std::string fileLine;  // a File statement with what follows, inside a Mode 1 track
    std::string isoName;
    std::int32_t beginTimeS;
  } cases[] = {
      {"version appended", "File A", "A;1", 0},
      {"version kept", "File A.B;2", "A.B;2", 0},
      {"empty version cut", "File A.B;", "A.B", 0},
      {"point without extension", "File A.", "A.;1", 0},
      {"extension only", "File .EXT", ".EXT;1", 0},
      {"integer location unchecked", "File A\nBeginTimeS 15", "A;1", 15},
      {"location after 00:02:16", "File A\nBeginTimeS 00:02:17", "A;1", 17},
  };
  for (const Case& c : cases) {
    // `fileLine` may carry further statements after a line break, as the BeginTimeS cases do; they
    // land in the File block ahead of its source.
    const auto run = parse_text(
        "Disc d\nSession CDROM\nLeadIn MODE1\nEndLeadIn\nTrack MODE1\nVolume ISO9660 v\n"
        "PrimaryVolume 15\nEndPrimaryVolume\nEndVolume\n" +
        c.fileLine + "\nFileSource s\nEndFileSource\nEndFile\nEndTrack\nLeadOut MODE1\n"
        "EndLeadOut\nEndSession\nEndDisc\n");
    ASSERT_EQ(run.out, "") << c.name;
    ASSERT_NE(run.disc, nullptr) << c.name;
    const Session& s = *run.disc->sessions.at(0);
    // 15 is one sector below the 16 that 00:02:16 gives, and it parses without a diagnostic, so
    // integer locations are stored without a lower limit of 16.
    expect_given(s.volume.descriptors.at(0)->location, 15);
    const File& f = *s.firstTrack->root->contents.at(0).file();
    EXPECT_EQ(f.isoName, c.isoName) << c.name;
    expect_given(f.extras().beginTimeS, c.beginTimeS);
  }
}

// Files that set none of the rare fields share one record of defaults; setting any of them
// gives the file (or source) a record of its own. Directories give back spare capacity.
TEST(ParserTree, RareFieldsAndListsTakeNoSpareMemory) {
  // The same five files are used twice, in directory D and in the root, so that sharing can be
  // checked across directories.
  std::string files;
  for (int i = 0; i < 5; ++i) {
    files += "File F" + std::to_string(i) + "\nFileSource s\nEndFileSource\nEndFile\n";
  }
  const auto run = parse_text(
      "Disc d\nSession CDROM\nLeadIn MODE1\nEndLeadIn\nTrack MODE1\nVolume ISO9660 v\n"
      "PrimaryVolume 15\nEndPrimaryVolume\nEndVolume\n"
      "Directory D\n" + files + "Directory E\nEndDirectory\nDirectory F\nEndDirectory\n"
      "Directory G\nEndDirectory\nEndDirectory\n" + files +
      "File M\nMinLength 4\nFileSource s\nBitRate 1.5\nEndFileSource\nEndFile\n"
      "EndTrack\nLeadOut MODE1\nEndLeadOut\nEndSession\nEndDisc\n");
  ASSERT_EQ(run.out, "");
  ASSERT_NE(run.disc, nullptr);
  const Directory& root = *run.disc->sessions.at(0)->firstTrack->root;
  ASSERT_EQ(root.contents.size(), 6u);
  // The counts 6, 5 and 3 are chosen so that spare room would show: a vector that doubles as it
  // grows would have capacities of 8, 8 and 4.
  EXPECT_EQ(root.contents.capacity(), root.contents.size());
  const Directory& d = *root.children.at(0);
  ASSERT_EQ(d.contents.size(), 5u);
  EXPECT_EQ(d.contents.capacity(), d.contents.size());
  ASSERT_EQ(d.children.size(), 3u);
  EXPECT_EQ(d.children.capacity(), d.children.size());

  const File& plain = *d.contents[0].file();
  const File& other = *root.contents[4].file();
  // The addresses are compared, not the values: two files from different directories must refer to
  // the very same record. The same holds for their sources.
  EXPECT_EQ(&plain.extras(), &other.extras());
  EXPECT_EQ(&plain.sources[0]->extras(), &other.sources[0]->extras());
  expect_given(plain.extras().beginTimeS, 0);
  expect_given(plain.sources[0]->extras().endTimeF, 0);

  // File M comes after the five plain ones. MinLength gives the file its own record and BitRate
  // gives its source one.
  const File& own = *root.contents[5].file();
  EXPECT_NE(&own.extras(), &plain.extras());
  EXPECT_NE(&own.sources[0]->extras(), &plain.sources[0]->extras());
  EXPECT_EQ(own.extras().minLength, 4);
  // A record of its own starts from the same defaults, so setting one field leaves the others as
  // they were, including the difference between given as 0 and not given.
  expect_given(own.extras().endTimeE, 0);
  expect_not_given(own.extras().trigger);
  EXPECT_DOUBLE_EQ(own.sources[0]->extras().bitRate, 1.5);
  expect_given(own.sources[0]->extras().beginTimeF, 0);
}

// An audio CD: CD-DA tracks from the disc's first track on, a session without a volume; and
// behind it a data session with its own volume, as an Enhanced CD has them.
TEST(ParserTree, AudioSessionHasNoVolumeAndDataMayFollow) {
  const std::string audio =
      "Session CDROM\nLeadIn MODE1\nEndLeadIn\n"
      "Track CDDA\nFileSource a.wav\nEndFileSource\nEndTrack\n"
      "Track CDDA\nPause 150\nCopy TRUE\nFileSource b.raw\nEndFileSource\n"
      "FileSource c.raw\nEndFileSource\nEndTrack\n"
      "LeadOut CDDA\nEndLeadOut\nEndSession\n";
  const std::string data =
      "Session ROMXA\nLeadIn MODE1\nEndLeadIn\nTrack MODE2\nVolume ISO9660 v.tr0\n"
      "PrimaryVolume 00:02:16\nEndPrimaryVolume\nEndVolume\n"
      "File A.TXT\nFileSource a.txt\nEndFileSource\nEndFile\nEndTrack\n"
      "LeadOut MODE2\nEndLeadOut\nEndSession\n";
  // Parses the audio session alone and then with the data session behind it. The checks on the
  // first session run both times, so the added session must not change it.
  for (const bool enhanced : {false, true}) {
    const auto run = parse_text("Disc cd.img\n" + audio + (enhanced ? data : "") + "EndDisc\n");
    ASSERT_EQ(run.out, "") << enhanced;
    ASSERT_NE(run.disc, nullptr);
    ASSERT_EQ(run.disc->sessions.size(), enhanced ? 2u : 1u);
    const Session& s = *run.disc->sessions[0];
    // The disc's first track is CD-DA here, and it goes to `cddaTracks` like the others;
    // `firstTrack` stays null.
    EXPECT_EQ(s.firstTrack, nullptr);
    EXPECT_TRUE(s.tracks.empty());
    EXPECT_TRUE(s.volume.descriptors.empty());
    ASSERT_EQ(s.cddaTracks.size(), 2u);
    EXPECT_EQ(s.cddaTracks[0]->sources.size(), 1u);
    EXPECT_EQ(s.cddaTracks[1]->sources.size(), 2u);
    EXPECT_EQ(s.cddaTracks[1]->pause, 150);
    EXPECT_EQ(s.leadOutType, kTrackCdda);
    if (!enhanced) continue;
    const Session& s2 = *run.disc->sessions[1];
    // The data track is the first of its session but not of the disc, so it is found in `tracks`.
    EXPECT_EQ(s2.firstTrack, nullptr);
    ASSERT_EQ(s2.tracks.size(), 1u);
    EXPECT_EQ(s2.tracks[0]->trackType, kTrackMode2);
    EXPECT_EQ(s2.volume.descriptors.size(), 1u);
  }
}

TEST(ParserTree, ExampleScriptParses) {
  // Only the script itself is put into the file system. The sources it names are not there, and
  // the parse must still print nothing.
  MemoryFileSystem files;
  files.add("disc.scr", testutil::read_file(KWB_EXAMPLES_DIR "/disc.scr"));
  testing::CapturedConsole con;
  const auto disc = parse_script("disc.scr", con.console(), files);
  EXPECT_EQ(con.text(), "");
  ASSERT_NE(disc, nullptr);
  EXPECT_EQ(disc->imageFile, "example.img");
  const Directory& root = *disc->sessions.at(0)->firstTrack->root;
  EXPECT_EQ(root.contents.at(0).file()->isoName, "README.TXT;1");
  EXPECT_EQ(root.children.at(0)->contents.at(0).file()->sources.at(0)->name, "docs\\notes.txt");
}

TEST(ParserTree, ExampleRunsThroughTheProgram) {
  const std::string dir = testing::make_script_dir({});
  // The program runs on a copy of the examples, and is given the name `disc` without an extension;
  // the output checked below shows it as disc.scr and disc.rti.
  std::filesystem::copy(KWB_EXAMPLES_DIR, dir, std::filesystem::copy_options::recursive);
  const auto r = testutil::run_program(KWBPRE32_PATH, {"disc"}, dir);
  const std::string tail = "Parsing Scripts\nparsing \rDone\n";
  const std::size_t at = r.out.find(tail);
  ASSERT_NE(at, std::string::npos) << r.out;
  // The two expected lines are 23 characters each with their line breaks, which makes 46. They
  // must stand directly before the tail, so changing either text means changing both numbers.
  EXPECT_EQ(r.out.substr(at - 46, 46),
            "script file = disc.scr\nrti    file = disc.rti\n");
}

// The complete example of the script manual parses as it stands.
TEST(ParserTree, ManualExampleParses) {
  const std::string doc = testutil::read_file(KWB_DOCS_DIR "/script-language.md");
  const std::size_t start = doc.find("## 9. A complete example");
  ASSERT_NE(start, std::string::npos);
  std::string script;
  // Finds the first line after the heading that is indented by four spaces, which is how the
  // manual marks code. `at` points to the line break before that line.
  std::size_t at = doc.find("\n    ", start);
  // Goes on as long as the next line is indented too, so an empty line or normal text ends the
  // script. For `\n    Disc a\n`, `at` is 0 and `end` is 11, and the 6 characters from offset 5
  // are taken. The closing line break then serves as the start of the next line.
  while (at != std::string::npos && doc.compare(at, 5, "\n    ") == 0) {
    const std::size_t end = doc.find('\n', at + 1);
    script += doc.substr(at + 5, end - at - 5) + "\n";
    at = end;
  }
  // Guards against a change in the manual's layout that would leave only a scrap of the example to
  // parse.
  ASSERT_GT(script.size(), 500u);
  const auto run = parse_text(script);
  EXPECT_EQ(run.out, "");
  ASSERT_NE(run.disc, nullptr);
  const Session& s = *run.disc->sessions.at(0);
  EXPECT_EQ(s.tracks.size(), 1u);
  EXPECT_EQ(s.cddaTracks.size(), 1u);
  EXPECT_EQ(s.firstTrack->root->contents.at(0).file()->sources.at(0)->name,
            "d:\\master\\readme.txt");
}

// A track's root takes the date of `RootRecordingDate`, written before or after the track's
// first content, in data and CD-DA tracks; a date outside the ranges is diagnostic 140.
TEST(ParserTree, RootRecordingDateDatesTheTrackRoot) {
  // The first track has the date before its content, the second after a directory, and the third
  // is a CD-DA track. The sample audio is 2352 bytes, one CD-DA sector.
  const auto run = parse_text(R"(Disc a.img
Session ROMXA
LeadIn MODE1
EndLeadIn
Track MODE1
RootRecordingDate 1/2/1999 3:4:5:6:-8
Volume ISO9660 a.tr0
PrimaryVolume 00:02:16
EndPrimaryVolume
EndVolume
File A.TXT
FileSource a.txt
EndFileSource
EndFile
EndTrack
Track MODE2
Directory SUB
EndDirectory
RootRecordingDate 2/3/2001 4:5:6:7:8
EndTrack
Track CDDA
RootRecordingDate 3/4/2002 5:6:7:8:0
File T.DA
FileSource t.da
EndFileSource
EndFile
EndTrack
LeadOut CDDA
EndLeadOut
EndSession
EndDisc
)",
                              {{"a.txt", "a"}, {"t.da", std::string(2352, '\0')}});
  ASSERT_EQ(run.out, "");
  ASSERT_NE(run.disc, nullptr);
  const Session& s = *run.disc->sessions.at(0);
  expect_date(s.firstTrack->root->recordingDate, 1999, 2, 1, 3, 4, 5, 6, -8);
  expect_date(s.tracks.at(0)->root->recordingDate, 2001, 3, 2, 4, 5, 6, 7, 8);
  expect_date(s.cddaTracks.at(0)->root->recordingDate, 2002, 4, 3, 5, 6, 7, 8, 0);

  const auto bad = parse_text("Disc a.img\nSession CDROM\nLeadIn MODE1\nEndLeadIn\n"
                              "Track MODE1\nRootRecordingDate 1/13/1999 0:0:0:0:0\n");
  EXPECT_NE(bad.out.find("(6): Illegal Date or Time"), std::string::npos) << bad.out;
  const auto misplaced = parse_text("Disc a.img\nSession CDROM\nRootRecordingDate "
                                    "1/1/1999 0:0:0:0:0\n");
  EXPECT_NE(misplaced.out.find("(3): Illegal definition in 'Track' block"), std::string::npos)
      << misplaced.out;
}

// With SOURCE_DATE_EPOCH set, every date the script leaves out is that time in UTC; a value
// that is not decimal seconds is ignored.
TEST(ParserTree, SourceDateEpochGivesEveryDefaultDate) {
  const std::string script = R"(Disc a.img
Session CDROM
LeadIn MODE1
EndLeadIn
Track MODE1
Volume ISO9660 a.tr0
PrimaryVolume 00:02:16
EndPrimaryVolume
EndVolume
Directory SUB
File A.TXT
FileSource a.txt
EndFileSource
EndFile
EndDirectory
EndTrack
LeadOut MODE1
EndLeadOut
EndSession
EndDisc
)";
  struct Case {
    const char* value;
    bool fixed;
  };
  // `17x` starts with digits, so it shows that the whole value has to be a number and not just its
  // beginning. An empty value counts as not set.
  for (const Case& c : {Case{"1700000000", true}, Case{"17x", false}, Case{"", false}}) {
    ::setenv("SOURCE_DATE_EPOCH", c.value, 1);
    const std::time_t before = std::time(nullptr);
    const auto run = parse_text(script, {{"a.txt", "a"}});
    const std::time_t after = std::time(nullptr);
    ::unsetenv("SOURCE_DATE_EPOCH");
    // The variable is removed before this line because a failing ASSERT leaves the test at once,
    // and the setting would then stay in force for later tests in the same process.
    ASSERT_EQ(run.out, "") << c.value;
    const Session& s = *run.disc->sessions.at(0);
    const Directory& root = *s.firstTrack->root;
    const Directory& sub = *root.children.at(0);
    // These are the places where the script leaves a date out and a default is filled in: two in
    // the volume descriptor, then the root, a directory and a file.
    const DateTime* dates[] = {&s.volume.descriptors.at(0)->creationDate,
                               &s.volume.descriptors.at(0)->modificationDate,
                               &root.recordingDate, &sub.recordingDate,
                               &sub.contents.at(0).file()->recordingDate};
    for (const DateTime* d : dates) {
      if (c.fixed) {
        expect_date(*d, 2023, 11, 14, 22, 13, 20, 0, 0);  // 1700000000 in UTC
      } else {
        expect_parse_time(*d, before, after);
      }
    }
  }
  ::setenv("SOURCE_DATE_EPOCH", "86400", 1);
  // 86400 seconds are one day, so the result is midnight on 2 January 1970 with offset 0. This
  // calls the function directly, without a parse.
  expect_date(current_datetime(), 1970, 1, 2, 0, 0, 0, 0, 0);
  ::unsetenv("SOURCE_DATE_EPOCH");
}

// A 64th open block cannot be reached within 20 diagnostics from a script (no chain of
// legal blocks is that deep), so the limit is checked on the block rules directly.
TEST(ParserTree, SixtyFourthBlockIsNotOpened) {
  MemoryFileSystem files = testing::memory_files({{"t.scr", "\n"}});
  testing::CapturedConsole con;
  ParseState ps(con.console(), files);
  ASSERT_EQ(open_main_script(ps.reader, "t.scr"), 0);
  // A FileSource is legal inside a Channel, so when it is refused below the reason is the depth
  // and not its place.
  OpenBlock channel;
  channel.kind = kBlockChannel;
  // The blocks are pushed straight onto the stack, past the nesting rules, which would not let a
  // Channel stand in a Channel.
  for (int i = 0; i < kMaxOpenBlocks; ++i) ps.blocks.push_back(channel);
  // The statement is built by hand as the keyword and one word, the same shape as `FileSource a`
  // in a script.
  Statement st;
  st.count = 2;
  st.tokens[0].kind = kKwFileSource;
  st.tokens[1].kind = kTokWord;
  st.tokens[1].text = "a";
  OpenBlock closed;
  EXPECT_FALSE(apply_block_rules(ps, *statement_rule(kKwFileSource), st, closed));
  // The refused block was not pushed, so the stack keeps its 63 entries.
  EXPECT_EQ(ps.blocks.size(), 63u);
  EXPECT_EQ(con.text(), "t.scr (1): Illegal nesting of Block\n");
}

}  // namespace
}  // namespace kwb
