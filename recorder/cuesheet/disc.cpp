/*
 * Turns 8-byte cue sheet lines into the disc model. `cue_parse` walks the lines once and passes
 * the types it knows to helpers that fill in the `Disc`; index points go through `add_index`,
 * which finds their place whatever the line order. ISRC lines do depend on order, as they attach
 * only to a track that an earlier position line created. Digit nibbles above 9 are stored as they
 * come, without an error.
 */
#include "cuesheet/disc.h"

#include <algorithm>
#include <new>
#include <utility>

#include "common/bytes.h"
#include "cuesheet/lines.h"

namespace zelk {
namespace {

void parse_catalog(Disc& d, const std::uint8_t* line) {
  d.catalogValid = 1;
  for (int j = 0; j < 13; ++j) {
    const std::uint8_t b = line[1 + j / 2];
    const int nibble = (j % 2 == 0) ? (b >> 4) : (b & 0x0F);
    d.catalog[j] = static_cast<char>('0' + nibble);
  }
  d.catalog[13] = '\0';
}

// `pair` must span 16 bytes, both halves of the ISRC, because the digits start at byte 12, in the
// second half. `cue_parse` checks that length before the call.
void attach_isrc(Track& t, const std::uint8_t* pair) {
  t.isrcValid = 1;
  for (int j = 0; j < 5; ++j) t.isrc[j] = static_cast<char>(pair[3 + j]);
  for (int j = 0; j < 7; ++j) {
    const std::uint8_t b = pair[12 + j / 2];
    const int nibble = (j % 2 == 0) ? (b >> 4) : (b & 0x0F);
    t.isrc[5 + j] = static_cast<char>('0' + nibble);
  }
  t.isrc[12] = '\0';
}

Track* find_track(Disc& d, std::uint32_t number) {
  for (Track& t : d.tracks) {
    if (t.number == number) return &t;
  }
  return nullptr;
}

void parse_position(Disc& d, const std::uint8_t* line) {
  const std::uint8_t ctrl = static_cast<std::uint8_t>(line[kPosControl] >> 4);
  const std::uint8_t trackByte = line[kPosTrack];
  if (trackByte == kLeadInTrack) {
    d.discType = line[kPosDiscType];
    d.a0Ctrl = ctrl;
    d.leadInForm = line[kPosForm];
  } else if (trackByte == kLeadOutTrack) {
    d.a2Ctrl = ctrl;
    d.leadOutForm = line[kPosForm];
    d.leadOutFrame = msf_to_frame(line + kPosMsf);
  } else {
    const auto t = static_cast<std::uint16_t>(from_bcd(trackByte));
    if (t < d.firstTrack) d.firstTrack = t;
    if (t > d.lastTrack) d.lastTrack = t;
    // A line whose records cannot be allocated is dropped.
    (void)add_index(d, ctrl, t, static_cast<std::uint16_t>(from_bcd(line[kPosIndex])),
                    line[kPosForm], msf_to_frame(line + kPosMsf));
  }
  // The control byte that all position lines share; 1 as soon as two of them differ.
  if (d.a1Ctrl == 0) {
    // Line type 1 in the low nibble keeps this byte nonzero, so 0 can stand for no line seen yet.
    d.a1Ctrl = line[kPosControl];
  } else if (line[kPosControl] != d.a1Ctrl) {
    // The 1 stays put: a 0x01 line matches it and other bytes set it again. The final shift in
    // `cue_parse` turns it into 0, so 0x41 then 0x01 gives 0, while 0x41 twice gives 4.
    d.a1Ctrl = 1;
  }
}

}  // namespace

int add_index(Disc& d, std::uint8_t ctrl, std::uint16_t trackNumber, std::uint16_t indexNumber,
              std::uint8_t form, std::int32_t start) {
  const Index added{indexNumber, form, start};
  // A vector insert that cannot allocate throws before it changes anything.
  try {
    const auto t = std::find_if(d.tracks.begin(), d.tracks.end(),
                                [&](const Track& x) { return x.number >= trackNumber; });
    if (t != d.tracks.end() && t->number == trackNumber) {
      // Either condition ends the search. With index 1 at frame 375, a new index 2 at 150 goes in
      // front of it.
      const auto at = std::find_if(t->indexes.begin(), t->indexes.end(), [&](const Index& x) {
        return x.start > start || x.number > indexNumber;
      });
      t->indexes.insert(at, added);
      return 0;
    }
    Track track;
    track.number = trackNumber;
    track.ctrl = ctrl;
    track.indexes.push_back(added);
    // The track gets its index before it joins the disc, so a failed allocation cannot leave an
    // empty track behind. Inserting may move tracks, so a pointer from `find_track` must not be
    // kept across this call.
    d.tracks.insert(t, std::move(track));
    return 0;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

DiscPtr cue_parse(const std::uint8_t* lines, std::size_t length) {
  DiscPtr d(new (std::nothrow) Disc{});
  if (!d) return d;
  if (lines == nullptr) length = 0;

  std::size_t i = 0;
  while (i + kLineSize <= length) {
    const std::uint8_t* line = lines + i;
    switch (line_type(line)) {
      case kLinePosition:
        parse_position(*d, line);
        i += kLineSize;
        break;
      case kLineCatalog:
        parse_catalog(*d, line);
        i += kLineSize;
        break;
      case kLineIsrc:
        if (i + 2 * kLineSize > length) {
          i += 2 * kLineSize;
          break;
        }
        if (Track* t = find_track(*d, from_bcd(line[kPosTrack])); t != nullptr) {
          attach_isrc(*t, line);
          i += 2 * kLineSize;
        } else {
          i += kLineSize;  // the second half is then read as a line of its own
        }
        break;
      default:
        i += kLineSize;
        break;
    }
  }
  d->a1Ctrl = static_cast<std::uint8_t>(d->a1Ctrl >> 4);
  return d;
}

}  // namespace zelk
