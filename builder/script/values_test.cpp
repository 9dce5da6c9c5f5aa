/*
 * Table-driven checks of the script value conversions: names, identifiers, catalogue numbers,
 * times, dates and enumerated words. Most tables pair an input with its expected verdict and,
 * where a conversion stores a result, the expected text or number. Rows cluster around the limits,
 * so a change to a length, range or character set shows up as the row just inside or just outside
 * it. Failures print the input text in most loops, since the rows have no names.
 */
#include "script/values.h"

#include <gtest/gtest.h>

#include <string>

namespace kwb {
namespace {

// The version rules in rows: no `;` appends ";1", a version equal to zero is cut together with its
// `;`, and a valid version is stored as written, so "A;00001" keeps its zeros. The row of nines is
// shorter than 30 characters, so only the 32767 limit can refuse it.
TEST(Values, IsoFileNames) {
  struct Case {
    const char* text;
    const char* stored;  // nullptr: invalid
  } cases[] = {
      {"A", "A;1"},
      {"A.B;2", "A.B;2"},
      {"A.B;", "A.B"},
      {"A.", "A.;1"},
      {".EXT", ".EXT;1"},
      {"ABCDEFGH.TXT", "ABCDEFGH.TXT;1"},
      {"A;0", "A"},
      {"A;000", "A"},
      {"A;32767", "A;32767"},
      {"A;00001", "A;00001"},
      {"README.TXT;1", "README.TXT;1"},
      {"abc", nullptr},
      {"ABCDEFGHI", nullptr},
      {"A.ABCD", nullptr},
      {"A;32768", nullptr},
      {"A;1X", nullptr},
      {"A.B.C", nullptr},
      {".", nullptr},
      {"", nullptr},
      {";1", nullptr},
      {"A B", nullptr},
      {"A-B", nullptr},
      {"ABCDEFGH.TXT;0000000000000000001", nullptr},  // 32 characters
      {"A;99999999999999999999", nullptr},
  };
  for (const Case& c : cases) {
    std::string stored;
    const bool ok = complete_iso_file_name(c.text, stored);
    EXPECT_EQ(ok, c.stored != nullptr) << c.text;
    // EXPECT_EQ does not stop the test, so a wrongly accepted name still gets here; the null check
    // keeps it from being compared with a null pointer.
    if (ok && c.stored != nullptr) {
      EXPECT_EQ(stored, c.stored) << c.text;
    }
  }
}

// The first row has 0x5C, the ASCII backslash, as a trail byte: it is valid only as the second
// half of a pair. "\x83" lacks its trail byte, and in "\x83\x20" the second byte is below 0x40.
TEST(Values, SecondaryNames) {
  struct FileCase {
    std::string text;
    const char* stored;
  } files[] = {
      {"\x83\x5C\x83\x74\x83\x67.TXT", "\x83\x5C\x83\x74\x83\x67.TXT;1"},
      {"LONGNAMEWITHOUTLIMIT_1234", "LONGNAMEWITHOUTLIMIT_1234;1"},
      {std::string(28, 'A'), nullptr},  // filled in below: exactly 30 with ";1"
      {std::string(29, 'A'), nullptr},
      {"A.B;0", "A.B"},
      {"abc", nullptr},
      {"\x83", nullptr},
      {"\x83\x20", nullptr},
      {"", nullptr},
  };
  // 28 characters plus ";1" make exactly 30, while 29 would make 31. The string must outlive the
  // loop because the row keeps only a pointer to it, and index 2 ties this to the order of the
  // rows.
  const std::string thirty = std::string(28, 'A') + ";1";
  files[2].stored = thirty.c_str();
  for (const FileCase& c : files) {
    std::string stored;
    const bool ok = complete_secondary_file_name(c.text, stored);
    EXPECT_EQ(ok, c.stored != nullptr) << c.text;
    if (ok && c.stored != nullptr) {
      EXPECT_EQ(stored, c.stored) << c.text;
    }
  }
  // Nothing is appended to a directory name, so the full 31 characters are usable and a bare `;`
  // with no number stays valid.
  struct DirCase {
    std::string text;
    bool ok;
  } dirs[] = {
      {"DIR_1", true},         {"\x83\x66.X;1", true},    {std::string(31, 'D'), true},
      {std::string(32, 'D'), false}, {"", false},         {"A;32768", false},
      {"a", false},            {"A.B.C", false},          {"A;", true},
  };
  for (const DirCase& c : dirs) EXPECT_EQ(is_secondary_directory_name(c.text), c.ok) << c.text;
}

// The same text goes through both checks to show where they differ: the empty text and 32
// characters fail only as a directory name. "\x83\x5C" fails as a DOS name too, because 0x83 is
// not in that set and pairs are not recognised there.
TEST(Values, DirectoryAndDosNames) {
  struct Case {
    std::string text;
    bool directory;
    bool dos;
  } cases[] = {
      {"SUB_1", true, true},
      {"SUB.1", false, true},
      {"", false, true},
      {std::string(31, 'S'), true, true},
      {std::string(32, 'S'), false, true},
      {"sub", false, true},
      {"D:\\DIR\\FILE.EXT", false, true},
      {"x@{}~^!#$%&'()-", false, true},
      {"a b", false, false},
      {"a/b", false, true},
      {"/srv/cd/src/docs/manual.txt", false, true},
      {"D:/AUDIO\\TRACK1.DA", false, true},
      {"a;1", false, false},
      {"a*b", false, false},
      {"\x83\x5C", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_directory_name(c.text), c.directory) << c.text;
    EXPECT_EQ(is_dos_name(c.text), c.dos) << c.text;
  }
}

// "\x83\x20" fails although a blank is an a-character: after a lead byte the next byte is judged
// as a trail byte.
TEST(Values, Identifiers) {
  struct Case {
    std::string text;
    IdentifierSet set;
    bool shiftJis;
    bool ok;
  } cases[] = {
      {"KWB EXAMPLE PUBLISHER (1995) \"X\" !%&'*+,-./:;<=>?", kIdACharacters, false, true},
      {"lower", kIdACharacters, false, false},
      {"A#B", kIdACharacters, false, false},
      {"", kIdACharacters, false, true},
      {"EXAMPLE_DISC", kIdDCharacters, false, true},
      {"EXAMPLE DISC", kIdDCharacters, false, false},
      {"COPY.TXT;1", kIdFileCharacters, false, true},
      {"COPY TXT", kIdFileCharacters, false, false},
      {"\x83\x66\x81\x5B\x83\x5E", kIdDCharacters, true, true},
      {"\x83\x66\x81\x5B\x83\x5E", kIdDCharacters, false, false},
      {"AB\x83", kIdDCharacters, true, false},
      {"\x83\x20", kIdACharacters, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_identifier(c.text, c.set, c.shiftJis), c.ok) << c.text;
  }
}

// 13 digits pass and 14 fail. Blanks may stand between the digits and the `;`, but ";1" fails
// because at least one digit must come first.
TEST(Values, CatalogNumbers) {
  struct Case {
    const char* text;
    const char* digits;
  } cases[] = {
      {"4988001234567", "4988001234567"}, {"1", "1"},      {"123;45", "123"},
      {"123  ;x", "123"},                 {"123  ", "123"}, {"12345678901234", nullptr},
      {"", nullptr},                      {"12a", nullptr}, {";1", nullptr},
  };
  for (const Case& c : cases) {
    std::string digits;
    const bool ok = catalog_number(c.text, digits);
    EXPECT_EQ(ok, c.digits != nullptr) << c.text;
    if (ok && c.digits != nullptr) {
      EXPECT_EQ(digits, c.digits) << c.text;
    }
  }
}

// One minute is 4500 frames, giving LSN 4500 - 150 = 4350; 149 frames would give -1 and are held
// at 0.
TEST(Values, MsfTimes) {
  struct Case {
    Msf msf;
    bool valid;
    std::int64_t frames;
    std::int32_t lsn;
  } cases[] = {
      {{0, 2, 16}, true, 166, 16},   {{0, 2, 15}, true, 165, 15},
      {{0, 2, 17}, true, 167, 17},   {{0, 1, 74}, true, 149, 0},
      {{0, 0, 0}, true, 0, 0},       {{1, 0, 0}, true, 4500, 4350},
      {{0, 60, 0}, false, 0, 0},     {{0, 59, 75}, false, 0, 0},
      {{100000, 0, 0}, true, 450000000, 449999850},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(msf_valid(c.msf), c.valid);
    // The frame and LSN columns of invalid rows are only fillers.
    if (!c.valid) continue;
    EXPECT_EQ(msf_frames(c.msf), c.frames);
    EXPECT_EQ(msf_lsn(c.msf), c.lsn);
  }
  // 0x100000005 is 2^32 + 5, so the low 32 bits leave 5.
  EXPECT_EQ(time_value_of(0x100000005LL), 5);
}

// 31 February passes, since the day is not checked against the month. The offset is a magnitude
// with a separate sign, so 52 is valid as positive while 49 is already too far as negative.
TEST(Values, Dates) {
  struct Case {
    DateFields f;
    bool ok;
  } cases[] = {
      {{31, 2, 1995, 23, 59, 59, 99, 36, false}, true},
      {{1, 1, 0, 0, 0, 0, 0, 0, false}, true},
      {{1, 1, 9999, 0, 0, 0, 0, 52, false}, true},
      {{1, 1, 1995, 0, 0, 0, 0, 48, true}, true},
      {{1, 1, 10000, 0, 0, 0, 0, 0, false}, false},
      {{1, 0, 1995, 0, 0, 0, 0, 0, false}, false},
      {{1, 13, 1995, 0, 0, 0, 0, 0, false}, false},
      {{0, 1, 1995, 0, 0, 0, 0, 0, false}, false},
      {{32, 1, 1995, 0, 0, 0, 0, 0, false}, false},
      {{1, 1, 1995, 24, 0, 0, 0, 0, false}, false},
      {{1, 1, 1995, 0, 60, 0, 0, 0, false}, false},
      {{1, 1, 1995, 0, 0, 60, 0, 0, false}, false},
      {{1, 1, 1995, 0, 0, 0, 100, 0, false}, false},
      {{1, 1, 1995, 0, 0, 0, 0, 53, false}, false},
      {{1, 1, 1995, 0, 0, 0, 0, 49, true}, false},
  };
  for (const Case& c : cases) {
    DateTime d;
    EXPECT_EQ(make_date(c.f, d), c.ok) << c.f.day << "/" << c.f.month << "/" << c.f.year;
  }
  DateTime d;
  // The fields from hour to offset all differ, so two swapped in the conversion would show. ASSERT
  // stops here on failure because the lines below read `d`.
  ASSERT_TRUE(make_date({31, 2, 1995, 12, 34, 56, 78, 20, true}, d));
  EXPECT_EQ(d.year, 1995);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 31);
  EXPECT_EQ(d.hour, 12);
  EXPECT_EQ(d.minute, 34);
  EXPECT_EQ(d.second, 56);
  EXPECT_EQ(d.hundredths, 78);
  // The sign flag is folded in: 20 units of 15 minutes, negative, is five hours behind.
  EXPECT_EQ(d.gmtOffset, -20);
}

// Zero is a real value, as for "NOTRECORD", so a caller has to compare with -1 to detect an
// unknown word.
TEST(Values, EnumeratedWordsAreCaseSensitive) {
  EXPECT_EQ(word_value(kDiscTypeWords, "CDROM"), kDiscCdrom);
  EXPECT_EQ(word_value(kDiscTypeWords, "SEMIXA"), kDiscSemixa);
  EXPECT_EQ(word_value(kDiscTypeWords, "cdrom"), -1);
  EXPECT_EQ(word_value(kSourceTypeWords, "MPEG_VIDEO"), kSourceMpegVideo);
  EXPECT_EQ(word_value(kSourceTypeWords, "ISO11172"), kSourceIso11172);
  EXPECT_EQ(word_value(kStreamTypeWords, "AUDIO"), kStreamAudio);
  EXPECT_EQ(word_value(kAttributeWords, "NOTRECORD"), 0);
  EXPECT_EQ(word_value(kSwitchWords, "True"), -1);
}

}  // namespace
}  // namespace kwb
