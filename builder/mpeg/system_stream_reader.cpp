/*
 * Decodes the user data of one sector into a Pack and checks its structure on the way. read_pack
 * takes the pack header at offset 0, then walks over system headers, packets and end codes in
 * whatever order they come, and ends with a uniform tail. The offset `at` carries the position,
 * and each element must end within `size`. The first violation stops the walk and returns the Pack
 * with an error text and the fields filled so far.
 */
#include "mpeg/system_stream_reader.h"

namespace kwb::system_stream {
namespace {

bool start_code(const std::uint8_t* p, std::uint8_t code) {
  return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == code;
}

// 33-bit time stamp: 4-bit prefix, 3 bits, marker, 15 bits, marker, 15 bits, marker.
bool time_stamp(const std::uint8_t* p, int prefix, std::uint64_t& v) {
  // `v` is set only when the prefix and all three markers match; get_clock reads the same layout
  // without these checks.
  if ((p[0] >> 4) != prefix || (p[0] & 1) == 0 || (p[2] & 1) == 0 || (p[4] & 1) == 0) {
    return false;
  }
  v = (std::uint64_t{(p[0] >> 1) & 7u} << 30) | (std::uint64_t{p[1]} << 22) |
      (std::uint64_t{p[2]} >> 1 << 15) | (std::uint64_t{p[3]} << 7) | (p[4] >> 1);
  return true;
}

Pack bad(Pack p, const std::string& why) {
  p.valid = false;
  p.error = why;
  return p;
}

}  // namespace

Pack read_pack(const std::uint8_t* d, std::size_t size) {
  Pack pack;
  // The size test comes first, so the 12 header bytes can be read below without further checks.
  if (size < 12 || !start_code(d, 0xBA)) return bad(pack, "no pack start code");
  // pack_header: '0010' SCR[32..30] marker SCR[29..15] marker SCR[14..0] marker, marker
  // mux_rate(22) marker.
  if (!time_stamp(d + 4, 2, pack.scr)) return bad(pack, "SCR field");
  if ((d[9] & 0x80) == 0 || (d[11] & 1) == 0) return bad(pack, "mux_rate markers");
  pack.muxRate = (std::uint32_t{d[9] & 0x7Fu} << 15) | (std::uint32_t{d[10]} << 7) | (d[11] >> 1);
  std::size_t at = 12;
  while (at + 4 <= size) {
    if (d[at] == 0 && d[at + 1] == 0 && d[at + 2] == 1) {
      const std::uint8_t id = d[at + 3];
      // An end code has no length field, so it is handled before one is read.
      if (id == 0xB9) {
        ++pack.endCodes;
        pack.endCodeOffset = at;
        at += 4;
        continue;
      }
      // This also rejects a second pack start code (0xBA) in the same sector.
      if (id < 0xBB) return bad(pack, "unexpected start code");
      if (at + 6 > size) return bad(pack, "short packet header");
      const std::size_t length = (std::size_t{d[at + 4]} << 8) | d[at + 5];
      const std::size_t end = at + 6 + length;
      if (end > size) return bad(pack, "packet beyond the sector");
      if (id == 0xBB) {
        // system_header: header_length(16) marker rate_bound(22) marker audio_bound(6)
        // fixed(1) CSPS(1) audio_lock video_lock marker video_bound(5) reserved(8), then
        // per stream: stream_id '11' scale size(13).
        const std::uint8_t* s = d + at + 6;
        // Nine bytes are the six fixed ones and one stream entry of three, so s[8] is within the
        // header. Further entries are not decoded; `end` steps over them.
        if (length < 9 || (s[0] & 0x80) == 0 || (s[2] & 1) == 0 || (s[4] & 0x20) == 0) {
          return bad(pack, "system header");
        }
        pack.hasSystemHeader = true;
        SystemHeader& h = pack.system;
        h.rateBound = (std::uint32_t{s[0] & 0x7Fu} << 15) | (std::uint32_t{s[1]} << 7) | (s[2] >> 1);
        // A byte of 0x05 gives an audio bound of 1 with CSPS set and the fixed flag clear.
        h.audioBound = s[3] >> 2;
        h.fixed = (s[3] & 2) != 0;
        h.csps = (s[3] & 1) != 0;
        h.audioLock = (s[4] & 0x80) != 0;
        h.videoLock = (s[4] & 0x40) != 0;
        h.videoBound = s[4] & 0x1F;
        h.streamId = s[6];
        // hasSystemHeader and the fields above are already set when this fails, so they count only
        // if the pack is valid.
        if ((s[7] >> 6) != 3) return bad(pack, "system header stream entry");
        h.stdScale = (s[7] & 0x20) != 0;
        h.stdSize = (std::uint32_t{s[7] & 0x1Fu} << 8) | s[8];
        at = end;
        continue;
      }
      Packet p;
      p.streamId = id;
      p.length = length;
      std::size_t q = at + 6;
      // A padding packet's data starts right behind its length, so its 0x0F byte is counted in
      // dataBytes.
      if (id != 0xBE) {
        while (q < end && d[q] == 0xFF) {
          ++p.stuffing;
          ++q;
        }
        if (p.stuffing > 16) return bad(pack, "more than 16 stuffing bytes");
        // The top bits 01 cannot be mistaken for what may follow, since 0010, 0011 and 0x0F all
        // begin with 00. The bytes 0x40 0x20 give size 32 without the scale.
        if (q + 2 <= end && (d[q] >> 6) == 1) {
          p.hasStd = true;
          p.stdScale = (d[q] & 0x20) != 0;
          p.stdSize = (std::uint32_t{d[q] & 0x1Fu} << 8) | d[q + 1];
          q += 2;
        }
        if (q >= end) return bad(pack, "packet header runs to its end");
        const int prefix = d[q] >> 4;
        if (prefix == 2) {
          if (q + 5 > end || !time_stamp(d + q, 2, p.pts)) return bad(pack, "PTS");
          p.hasPts = true;
          q += 5;
        } else if (prefix == 3) {
          // The two stamps take ten bytes, and the DTS behind the PTS has its own prefix, 1.
          if (q + 10 > end || !time_stamp(d + q, 3, p.pts) || !time_stamp(d + q + 5, 1, p.dts)) {
            return bad(pack, "PTS and DTS");
          }
          p.hasPts = p.hasDts = true;
          q += 10;
        } else if (d[q] == 0x0F) {
          q += 1;
        } else {
          return bad(pack, "packet header");
        }
      }
      p.dataOffset = q;
      p.dataBytes = end - q;
      pack.packets.push_back(p);
      at = end;
      continue;
    }
    break;
  }
  // The first byte sets the tail's value, and the rest must repeat it, either 0x00 or 0xFF.
  // zeroTail counts both kinds: an audio sector from put_system_header_sector has its last packet
  // end at 2304, which leaves a tail of 20 bytes of 0xFF.
  if (at < size) pack.tailByte = d[at];
  for (; at < size; ++at) {
    if (d[at] != pack.tailByte || (d[at] != 0 && d[at] != 0xFF)) {
      return bad(pack, "bytes behind the last packet at " + std::to_string(at));
    }
    ++pack.zeroTail;
  }
  pack.valid = true;
  return pack;
}

}  // namespace kwb::system_stream
