/*
 * Builds the recorder's TOC file in memory as a run of 8-byte lines. make_toc_file turns away
 * discs the format can't hold, then appends the lead-in, the optional catalog line, the index
 * lines of the tracks and the lead-out to a local string. Positions pass through msf_of and
 * to_bcd, and track types through data_form.
 */
#include "interchange/toc_file.h"

#include "base/bytes.h"

namespace kwb {
namespace {

constexpr std::uint8_t kLinePosition = 0x01;
constexpr std::uint8_t kLineCatalog = 0x02;
constexpr std::uint8_t kLeadInTrack = 0x00;
constexpr std::uint8_t kLeadOutTrack = 0xAA;

// A Mode 0 track never gets here, because make_toc_file refuses the disc first.
std::uint8_t data_form(std::uint8_t trackType) {
  switch (trackType) {
    case kTrackCdda:
      return kTocFormAudio;
    case kTrackMode2:
      return kTocFormXa;
    default:
      return kTocFormMode1;
  }
}

void put_line(std::string& out, std::uint8_t control, std::uint8_t track, std::uint8_t index,
              std::uint8_t form, std::uint8_t b5, std::uint8_t b6, std::uint8_t b7) {
  // The control bits take the high nibble and the line kind the low one: control 4 gives 0x41.
  const std::uint8_t line[8] = {static_cast<std::uint8_t>(control << 4 | kLinePosition),
                                track, index, form, 0, b5, b6, b7};
  out.append(reinterpret_cast<const char*>(line), sizeof line);
}

void put_position(std::string& out, const InterchangeTrack& t, int index, std::int32_t lba) {
  // LBA 0 becomes frame 150, which is written as 00:02:00.
  const Msf a = msf_of(lba + kPregapFrames);
  put_line(out, t.control, to_bcd(t.number), to_bcd(index), data_form(t.trackType), to_bcd(a.minutes),
           to_bcd(a.seconds), to_bcd(a.frames));
}

void put_catalog(std::string& out, const std::string& digits) {
  std::uint8_t line[8] = {kLineCatalog, 0, 0, 0, 0, 0, 0, 0};
  for (std::size_t j = 0; j < 13 && j < digits.size(); ++j) {
    const auto d = static_cast<std::uint8_t>(digits[j] - '0');
    // Two digits share a byte, the even position in the high nibble. The 13th digit ends up alone
    // in the high nibble of byte 7: 4901234567894 fills bytes 1 to 7 with 49 01 23 45 67 89 40.
    line[1 + j / 2] |= static_cast<std::uint8_t>(j % 2 == 0 ? d << 4 : d);
  }
  out.append(reinterpret_cast<const char*>(line), sizeof line);
}

}  // namespace

std::uint8_t toc_disc_type(DiscType type) {
  switch (type) {
    case kDiscCdi:
      return 0x10;
    case kDiscRomxa:
    case kDiscSemixa:
      return 0x20;
    default:
      return 0x00;
  }
}

std::uint8_t session_disc_type(const InterchangeDisc& disc, const InterchangeSession& s) {
  // A session without tracks doesn't count as audio and keeps the code of its own disc type.
  bool audio = s.trackCount > 0;
  for (std::size_t i = s.firstTrack; i < s.firstTrack + s.trackCount; ++i) {
    audio = audio && disc.tracks[i].trackType == kTrackCdda;
  }
  return audio ? std::uint8_t{0x00} : toc_disc_type(s.discType);
}

int make_toc_file(const InterchangeDisc& disc, std::string& bytes) {
  bytes.clear();
  if (disc.sessions.size() > 1) return kTocSessions;
  if (disc.tracks.empty()) return kTocEmpty;
  for (const InterchangeTrack& t : disc.tracks) {
    if (t.trackType == kTrackMode0) return kTocMode0;
  }
  const InterchangeSession& s = disc.sessions.front();
  const InterchangeTrack& first = disc.tracks.front();
  const InterchangeTrack& last = disc.tracks.back();
  std::string out;
  put_line(out, first.control, kLeadInTrack, 0, data_form(first.trackType), 0,
           session_disc_type(disc, s), 0);
  if (!disc.catalogNo.empty()) put_catalog(out, disc.catalogNo);
  for (const InterchangeTrack& t : disc.tracks) {
    // Track 1 begins with the image's 150 pregap sectors, its index 0 at 00:00:00.
    if (&t == &first) {
      // The -150 cancels the offset put_position adds, giving frame 0. A pregap of the first track
      // itself gets no line of its own.
      put_position(out, t, 0, -kPregapFrames);
    } else if (t.has_pregap()) {
      put_position(out, t, 0, t.start);
    }
    for (std::size_t i = 0; i < t.indexes.size(); ++i) {
      put_position(out, t, static_cast<int>(i) + 1, t.indexes[i]);
    }
  }
  // With no lead-out type set, the lead-out continues the form of the last track.
  const std::uint8_t leadOutForm =
      s.leadOutType == kTrackNone ? data_form(last.trackType) : data_form(s.leadOutType);
  const Msf a = msf_of(s.leadOut + kPregapFrames);
  put_line(out, last.control, kLeadOutTrack, 0x01, leadOutForm, to_bcd(a.minutes), to_bcd(a.seconds),
           to_bcd(a.frames));
  bytes = std::move(out);
  return kTocOk;
}

}  // namespace kwb
