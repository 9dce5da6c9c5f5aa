// Script values: the syntax of names, identifiers, enumerated words, times and dates, with
// their conversions. Pure functions; the statement code raises the diagnostics.
//
// Results: the checks return true when the text is valid; conversions return the value, or
// -1 where a value can be missing (word_value).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "script/disc.h"

namespace kwb {

// Character sets (bytes; letters are ASCII).
bool is_d_character(unsigned char c);        // A-Z 0-9 _
bool is_a_character(unsigned char c);        // d-characters, blank, ! " % & ' ( ) * + , - . / : ; < = > ?
bool is_file_id_character(unsigned char c);  // d-characters . ;
bool is_dos_name_character(unsigned char c); // A-Z a-z 0-9 _ ! # $ % & ' ( ) ^ ~ - { } \ / : . @
bool is_sjis_lead_byte(unsigned char c);     // 0x81-0x9F, 0xE0-0xFC
bool is_sjis_trail_byte(unsigned char c);    // 0x40-0x7E, 0x80-0xFC

// An MS-DOS name: MS-DOS name characters only; may be empty; no length limit. Both `\` and
// `/` separate directories (the host file layer resolves either).
bool is_dos_name(std::string_view text);

// A directory name: 1 to 31 d-characters.
bool is_directory_name(std::string_view text);

// An ISO 9660 file identifier: up to 8 d-characters, optionally `.` and up to 3 more (not both
// empty), then nothing (";1" is appended), `;` with a version of 1 to 32767, or `;` with no
// version or version 0 (the `;` and what follows are cut). At most 30 characters completed.
// Returns false when invalid; `completed` is the text to store.
bool complete_iso_file_name(std::string_view text, std::string& completed);

// A file identifier of the supplementary volume (`SameName` of a file): as an ISO file name,
// but d-characters or Shift-JIS pairs with no length limits of their own; at most 30
// characters completed.
bool complete_secondary_file_name(std::string_view text, std::string& completed);

// A directory identifier of the supplementary volume (`SameName` of a directory):
// d-characters or Shift-JIS pairs, optionally `.` and more of them, optionally `;` and a
// number of at most 32767; not empty, at most 31 characters, stored as it stands.
bool is_secondary_directory_name(std::string_view text);

enum IdentifierSet : std::uint8_t { kIdACharacters, kIdDCharacters, kIdFileCharacters };

// An identifier of a volume descriptor: characters of `set`, and Shift-JIS pairs when
// `shiftJis` (in a supplementary volume descriptor). May be empty.
bool is_identifier(std::string_view text, IdentifierSet set, bool shiftJis);

// A media catalogue number: 1 to 13 decimal digits, then only blanks up to the end or a `;`
// (whatever follows the `;` is cut). `digits` receives the digits.
bool catalog_number(std::string_view text, std::string& digits);

// Minutes, seconds and frames as the script writes them.
struct Msf {
  std::uint32_t minutes = 0;
  std::uint32_t seconds = 0;
  std::uint32_t frames = 0;
};

// Seconds 0 to 59 and frames 0 to 74; minutes are not limited.
bool msf_valid(const Msf& msf);
// minutes * 4500 + seconds * 75 + frames.
std::int64_t msf_frames(const Msf& msf);
// A frame count as the 32-bit value of a `TimeValue` (wrapped when it does not fit).
std::int32_t time_value_of(std::int64_t frames);
// As a location: the LSN (frame count - 150), or 0 below 150 frames.
std::int32_t msf_lsn(const Msf& msf);

// Frame counts of the location limits: 00:02:16 and the frame after it.
constexpr std::int64_t kFramesAt0216 = 166;
// Largest time or location a script may give: a TimeValue holds it in signed 32 bits.
constexpr std::int64_t kMaxTimeValue = 0x7FFFFFFF;
// Largest `BitRate` in bit/s.
constexpr double kMaxBitRate = 2147483647.0;

// The fields of a date as written: day/month/year hour:minute:second:hundredths:offset.
struct DateFields {
  std::uint32_t day = 0, month = 0, year = 0;
  std::uint32_t hour = 0, minute = 0, second = 0, hundredths = 0;
  std::uint32_t offset = 0;
  bool negativeOffset = false;
};

// Year 0 to 9999, month 1 to 12, day 1 to 31 (not checked against the month), hour 0 to 23,
// minute and second 0 to 59, hundredths 0 to 99, offset -48 to 52 (units of 15 minutes).
bool make_date(const DateFields& fields, DateTime& out);

// An enumerated word and its number; words compare exactly (case-sensitive).
struct WordValue {
  const char* word;
  int value;
};

// The value of `word` in `table`, or -1.
int word_value(std::span<const WordValue> table, std::string_view word);

inline constexpr WordValue kDiscTypeWords[] = {
    {"CDROM", kDiscCdrom}, {"CDI", kDiscCdi}, {"ROMXA", kDiscRomxa}, {"SEMIXA", kDiscSemixa}};
inline constexpr WordValue kTrackTypeWords[] = {
    {"CDDA", kTrackCdda}, {"MODE0", kTrackMode0}, {"MODE1", kTrackMode1}, {"MODE2", kTrackMode2}};
inline constexpr WordValue kSourceTypeWords[] = {
    {"CDDA", kSourceCdda},         {"VIDEO", kSourceVideo},       {"DATA", kSourceData},
    {"AUDIO", kSourceAudio},       {"MONO_A", kSourceMonoA},      {"MONO_B", kSourceMonoB},
    {"MONO_C", kSourceMonoC},      {"STEREO_A", kSourceStereoA},  {"STEREO_B", kSourceStereoB},
    {"STEREO_C", kSourceStereoC},  {"MPEG_VIDEO", kSourceMpegVideo},
    {"ISO11172", kSourceIso11172}};
inline constexpr WordValue kStreamTypeWords[] = {
    {"AUDIO", kStreamAudio}, {"VIDEO", kStreamVideo}, {"DATA", kStreamData}};
inline constexpr WordValue kDataTypeWords[] = {{"FORM1", kForm1}, {"FORM2", kForm2}};
inline constexpr WordValue kScheduleWords[] = {{"RATE", kScheduleRate}, {"BUFFER", kScheduleBuffer}};
inline constexpr WordValue kVolumeTypeWords[] = {{"ISO9660", 1}};
inline constexpr WordValue kEscapeSequenceWords[] = {{"SHIFTJIS", 1}};
inline constexpr WordValue kSessionAddressingWords[] = {{"RELATIVE", kSessionsRelative},
                                                         {"ABSOLUTE", kSessionsAbsolute}};
inline constexpr WordValue kSwitchWords[] = {{"TRUE", 1}, {"FALSE", 0}};
inline constexpr WordValue kAttributeWords[] = {
    {"HIDDEN", kAttrHidden}, {"RECORD", kAttrRecord}, {"NOHIDDEN", 0}, {"NOTRECORD", 0}};
inline constexpr WordValue kOwnerWords[] = {{"OWNER", 1}, {"NOTOWNER", 0}};
inline constexpr WordValue kGroupWords[] = {{"GROUP", 1}, {"NOTGROUP", 0}};
inline constexpr WordValue kWorldWords[] = {{"WORLD", 1}, {"NOTWORLD", 0}};

}  // namespace kwb
