// Test helper of the recorder's suites: a whole disc for the recorder, its TOC file and its
// image, made from a short description. Data sectors carry the sync pattern and the header
// of their absolute frame and mode; CD-DA records carry samples and subcode (sectors.h).
#pragma once

#include <string>
#include <vector>

#include "testsupport/sectors.h"
#include "testsupport/tocfile.h"

namespace zelktest {

struct DiscIndex {
  int number;
  int start;  // frame
};

struct DiscTrack {
  int number;
  int form;     // TOC data form: 0 CD-DA, 2 mode 1, 3 mode 2 formless, 4 mode 2 (XA or CD-I)
  int control;  // Q-channel control nibble
  std::vector<DiscIndex> indexes;
};

struct Disc {
  int leadInForm;
  int discType;  // 0x10 CD-I
  std::vector<DiscTrack> tracks;
  int leadOut;  // frame
};

inline Bytes msf_bytes(int frame) {
  return bytes({bcd(frame / 4500), bcd(frame / 75 % 60), bcd(frame % 75)});
}

inline Bytes toc_of(const Disc& d) {
  Bytes toc = lead_in(d.tracks.front().control << 4 | 1, d.leadInForm, d.discType);
  for (const DiscTrack& t : d.tracks) {
    for (const DiscIndex& ix : t.indexes) {
      toc += bytes({t.control << 4 | 1, bcd(t.number), bcd(ix.number), t.form, 0}) +
             msf_bytes(ix.start);
    }
  }
  const Bytes out = msf_bytes(d.leadOut);
  return toc + lead_out(d.tracks.back().control << 4 | 1, d.leadInForm, out[0], out[1], out[2]);
}

// The TOC data form of `frame`: the form of the last track starting at or before it.
inline int form_at(const Disc& d, int frame) {
  int form = d.tracks.front().form;
  for (const DiscTrack& t : d.tracks) {
    if (t.indexes.front().start <= frame) form = t.form;
  }
  return form;
}

// The image of frames 0 to the lead-out: `subcode` false gives the .dsk layout (2352-byte
// data sectors, 2450-byte CD-DA records); true gives 2450-byte records throughout, behind
// 4650 records that are not part of the disc (.dsc, .emu).
inline std::string image_of(const Disc& d, bool subcode) {
  std::string image;
  if (subcode) image.assign(4650u * 2450u, 'x');
  for (int f = 0; f < d.leadOut; ++f) {
    const int form = form_at(d, f);
    if (form == 0) {
      image += audio_record(f);
    } else {
      const int mode = form == 2 ? 1 : 2;
      image += subcode ? data_record_with_subcode(f, mode) : data_sector(f, mode);
    }
  }
  return image;
}

// A data disc: a mode 1 track (index 0 at 00:00:00, index 1 at 00:02:00), lead-out 00:08:00.
inline Disc data_disc() { return {2, 0x00, {{1, 2, 4, {{0, 0}, {1, 150}}}}, 600}; }

// A CD-DA disc: track 1 with indexes 0, 1, 2; track 2 without index 0 (a pregap of length
// zero); the lead-out at 00:07:00.
inline Disc audio_disc() {
  return {0, 0x00, {{1, 0, 0, {{0, 0}, {1, 150}, {2, 250}}}, {2, 0, 0, {{1, 375}}}}, 525};
}

// A mixed disc: a CD-ROM XA track (TOC form 4, mode 5), a CD-DA track with a pregap, and a
// pre-emphasis CD-DA track; the lead-out at 00:10:00.
inline Disc mixed_disc() {
  return {4,
          0x00,
          {{1, 4, 4, {{0, 0}, {1, 150}}},
           {2, 0, 0, {{0, 450}, {1, 600}}},
           {3, 0, 1, {{0, 650}, {1, 660}}}},
          750};
}

}  // namespace zelktest
