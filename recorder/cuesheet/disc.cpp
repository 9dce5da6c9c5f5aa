/*
 * Builds the disc model from intermediate cue sheet lines and releases it again. The parser steps
 * through the lines and hands each to a handler by type; position lines set the lead-in and
 * lead-out fields or add an index to a track. Tracks and indexes are doubly linked lists kept in
 * order as they grow, so the input may list them in another order. Everything is copied out of the
 * lines, so their buffer can be reused once parsing is done.
 */
#include "cuesheet/disc.h"

#include <new>

#include "common/bytes.h"
#include "cuesheet/lines.h"

namespace zelk {
namespace {

index* new_index(std::uint16_t number, std::uint8_t form, std::int32_t start) {
  index* ix = new (std::nothrow) index{};
  if (ix == nullptr) return nullptr;
  ix->number = number;
  ix->form = form;
  ix->start = start;
  return ix;
}

// A new track holding `ix` as its only index, or null (and `ix` freed) when out of memory.
track* new_track(std::uint16_t number, std::uint8_t ctrl, index* ix) {
  track* t = new (std::nothrow) track{};
  if (t == nullptr) {
    delete ix;
    return nullptr;
  }
  t->number = number;
  t->ctrl = ctrl;
  t->index = ix;
  return t;
}

// Puts `ix` into the index list of `t`: before the first index that starts later or has a
// higher number, else at the end.
void insert_index(track& t, index* ix) {
  if (t.index == nullptr) {
    t.index = ix;
    return;
  }
  index* at = t.index;
  for (;;) {
    // An index equal in start and number to one in the list goes behind it, so duplicates are
    // kept. With index 0 at frame 0 and index 1 at frame 150, a new index 2 at frame 100 passes
    // the first and lands before the second, because 150 is later.
    if (at->start > ix->start || at->number > ix->number) {
      ix->next = at;
      ix->prev = at->prev;
      // `at->prev` must still be the old neighbour here, so it is overwritten last.
      if (at->prev != nullptr) {
        at->prev->next = ix;
      } else {
        t.index = ix;
      }
      at->prev = ix;
      return;
    }
    if (at->next == nullptr) {
      at->next = ix;
      ix->prev = at;
      return;
    }
    at = at->next;
  }
}

// A nibble above 9 is not refused but becomes a character from ':' to '?', which catalog_is_valid
// later rejects. A second catalog line overwrites the first.
void parse_catalog(disc& d, const std::uint8_t* line) {
  d.catalogValid = 1;
  for (int j = 0; j < 13; ++j) {
    const std::uint8_t b = line[1 + j / 2];
    const int nibble = (j % 2 == 0) ? (b >> 4) : (b & 0x0F);
    d.catalog[j] = static_cast<char>('0' + nibble);
  }
  d.catalog[13] = '\0';
}

// Reads up to pair[15], so the caller must make sure that both halves are there.
void attach_isrc(track& t, const std::uint8_t* pair) {
  t.isrcValid = 1;
  for (int j = 0; j < 5; ++j) t.isrc[j] = static_cast<char>(pair[3 + j]);
  for (int j = 0; j < 7; ++j) {
    const std::uint8_t b = pair[12 + j / 2];
    const int nibble = (j % 2 == 0) ? (b >> 4) : (b & 0x0F);
    t.isrc[5 + j] = static_cast<char>('0' + nibble);
  }
  t.isrc[12] = '\0';
}

track* find_track(const disc& d, std::uint32_t number) {
  for (track* t = d.track; t != nullptr; t = t->next) {
    if (t->number == number) return t;
  }
  return nullptr;
}

void parse_position(disc& d, const std::uint8_t* line) {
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
    // The limits start at 100 and 0, so a first line for track 5 sets both to 5.
    if (t < d.firstTrack) d.firstTrack = t;
    if (t > d.lastTrack) d.lastTrack = t;
    // A line whose records cannot be allocated is dropped.
    (void)add_index(d, ctrl, t, static_cast<std::uint16_t>(from_bcd(line[kPosIndex])),
                    line[kPosForm], msf_to_frame(line + kPosMsf));
  }
  // The control byte that all position lines share; 1 as soon as two of them differ.
  if (d.a1Ctrl == 0) {
    d.a1Ctrl = line[kPosControl];
  } else if (line[kPosControl] != d.a1Ctrl) {
    d.a1Ctrl = 1;
  }
}

}  // namespace

void disc_free(disc* d) {
  if (d == nullptr) return;
  track* t = d->track;
  while (t != nullptr) {
    index* ix = t->index;
    while (ix != nullptr) {
      // The link is read before the record that holds it is deleted.
      index* nextIndex = ix->next;
      delete ix;
      ix = nextIndex;
    }
    track* nextTrack = t->next;
    delete t;
    t = nextTrack;
  }
  delete d;
}

int add_index(disc& d, std::uint8_t ctrl, std::uint16_t trackNumber, std::uint16_t indexNumber,
              std::uint8_t form, std::int32_t start) {
  // From here the new index belongs to a track, or new_track frees it on failure, so no path has
  // to delete it. `ctrl` is used only when the track is created; an existing track keeps its first
  // value.
  index* ix = new_index(indexNumber, form, start);
  if (ix == nullptr) return -1;
  if (d.track == nullptr) {
    d.track = new_track(trackNumber, ctrl, ix);
    return d.track != nullptr ? 0 : -1;
  }
  for (track* t = d.track;; t = t->next) {
    if (t->number == trackNumber) {
      insert_index(*t, ix);
      return 0;
    }
    // The list ascends by number, so the first higher one marks the place: with tracks 1 and 3,
    // track 2 goes before 3. The record is allocated before any link changes, so a failure leaves
    // the list intact.
    if (t->number > trackNumber) {
      track* added = new_track(trackNumber, ctrl, ix);
      if (added == nullptr) return -1;
      added->next = t;
      added->prev = t->prev;
      if (t->prev != nullptr) {
        t->prev->next = added;
      } else {
        d.track = added;
      }
      t->prev = added;
      return 0;
    }
    if (t->next == nullptr) {
      track* added = new_track(trackNumber, ctrl, ix);
      if (added == nullptr) return -1;
      added->prev = t;
      t->next = added;
      return 0;
    }
  }
}

DiscPtr cue_parse(const std::uint8_t* lines, std::size_t length) {
  DiscPtr d(new (std::nothrow) disc{});
  if (!d) return d;
  d->firstTrack = 100;
  d->lastTrack = 0;
  d->a1Ctrl = 0;
  d->firstSession = 1;
  d->lastSession = 1;
  // Null input gives an empty disc, not a null one; null is returned only when the disc cannot be
  // allocated.
  if (lines == nullptr) length = 0;

  std::size_t i = 0;
  // A tail shorter than one line is ignored.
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
          // The second half is cut off, so this step goes past the end and finishes the loop.
          i += 2 * kLineSize;
          break;
        }
        // Only tracks already parsed are found, so an ISRC pair ahead of its track's position
        // lines is not attached.
        if (track* t = find_track(*d, from_bcd(line[kPosTrack])); t != nullptr) {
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
