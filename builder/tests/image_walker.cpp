#include "tests/image_walker.h"

#include <cstdio>
#include <cstring>

#include "sectors/sector_reference.h"

namespace kwbtest {
namespace {

constexpr std::size_t kData = 2352;
constexpr std::size_t kCdda = 2450;
constexpr std::uint8_t kSync[12] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

const std::uint8_t* at(const std::string& b, std::size_t pos) {
  return reinterpret_cast<const std::uint8_t*>(b.data()) + pos;
}

// The digits are not checked: 0x59 gives 59, and 0x1A gives 20.
int from_bcd(std::uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); }

bool zero(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// Little-endian. Each byte is widened before its shift, since an int cannot hold 0x80 or more
// shifted left by 24.
std::uint32_t stored(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The EDC of `n` bytes, with the byte-wise table form; every 61st sector also with the
// bitwise form written from the polynomial, so that both agree with the definition.
std::uint32_t edc(const std::uint8_t* p, std::size_t n, std::size_t index) {
  const std::uint32_t e = plain::edc(p, n);
  // If the two forms disagree, the inverted value cannot match a stored EDC equal to e, so the
  // caller reports an EDC error.
  if (index % 61 == 0 && ref::edc(p, n) != e) return ~e;
  return e;
}

// P and Q parity of bytes 12..2075 as they stand (Form 1: header taken as zero) equal
// bytes 2076..2351: made again with the byte-wise encoder; every 61st sector also checked
// with the syndromes of the code words.
bool ecc_ok(const std::uint8_t* s, bool form1, std::size_t index) {
  std::uint8_t copy[kData];
  std::memcpy(copy, s, kData);
  // Only the copy is cleared; the comparison and the syndrome check below read the sector as
  // stored.
  if (form1) std::memset(copy + 12, 0, 4);
  plain::ecc(copy);
  if (std::memcmp(copy + 2076, s + 2076, kData - 2076) != 0) return false;
  if (index % 61 == 0) return form1 ? ref::ecc_valid_form1(s) : ref::ecc_valid(s);
  return true;
}

struct Walker {
  const std::string& image;
  bool withEcc;
  std::int32_t firstFrame;
  WalkResult result;

  void error(const Record& r, const char* what) {
    char text[160];
    std::snprintf(text, sizeof text, "record at %zu (session %d, LSN %d): %s", r.offset, r.session,
                  static_cast<int>(r.lsn), what);
    result.errors.push_back(text);
  }

  // records.size() is the index of the record under test, because run appends it only after its
  // checks.
  void check_parity(const Record& r, const std::uint8_t* s, bool form1) {
    if (withEcc) {
      if (!ecc_ok(s, form1, result.records.size())) error(r, "P/Q parity wrong");
    } else if (!zero(s + 2076, kData - 2076)) {
      error(r, "P/Q parity present with /n");
    }
  }

  void check_mode1(const Record& r, const std::uint8_t* s) {
    if (edc(s, 2064, result.records.size()) != stored(s + 2064)) error(r, "Mode 1 EDC wrong");
    if (!zero(s + 2068, 8)) error(r, "Mode 1 zero field not zero");
    check_parity(r, s, false);
  }

  // A Mode 2 sector is coded by the form its own submode declares: Form 2 (EDC over the
  // subheader and 2324 bytes) when the Form 2 bit is set, else Form 1 (EDC over the subheader
  // and 2048 bytes, P and Q parity), gap and padding sectors without a type bit included.
  void check_mode2(Record& r, const std::uint8_t* s) {
    if (std::memcmp(s + 16, s + 20, 4) != 0) error(r, "subheader copies differ");
    r.submode = s[18];
    const bool form2 = (r.submode & 0x20) != 0;
    const bool typed = (r.submode & 0x0E) != 0;
    if (form2) {
      r.kind = RecordKind::kForm2;
      if (edc(s + 16, 2332, result.records.size()) != stored(s + 2348)) {
        error(r, "Form 2 EDC wrong");
      }
      return;
    }
    r.kind = typed ? RecordKind::kForm1 : RecordKind::kMode2Empty;
    if (!typed && !zero(s + 24, 2048)) error(r, "empty Mode 2 sector has data");
    if (edc(s + 16, 2056, result.records.size()) != stored(s + 2072)) {
      error(r, "Form 1 EDC wrong");
    }
    check_parity(r, s, true);
  }

  void run() {
    std::size_t pos = 0;
    int session = firstFrame > 0 ? 0 : -1;
    if (session == 0) result.sessionBases.push_back(0);
    std::int32_t frame = firstFrame;  // expected header address of the next record
    std::int32_t base = 0;            // header address of the session's first pregap frame
    while (pos < image.size()) {
      Record r;
      r.offset = pos;
      const std::uint8_t* s = at(image, pos);
      const bool data = image.size() - pos >= kData && std::memcmp(s, kSync, 12) == 0;
      if (data) {
        const std::int32_t address =
            (from_bcd(s[12]) * 60 + from_bcd(s[13])) * 75 + from_bcd(s[14]);
        // A session at its absolute place lies behind the lead-out, a lead-in and a pregap.
        constexpr std::int32_t kLeastAbsoluteJump = 4500 + 150;
        if (address == 0 || (session >= 0 && address >= frame + kLeastAbsoluteJump)) {
          ++session;
          frame = address;
          base = address;
          result.sessionBases.push_back(address);
        }
        r.size = kData;
        r.session = session;
        r.lsn = frame - base - 150;
        if (session < 0) {
          error(r, "data before the first session's pregap");
          session = 0;
        }
        if (address != frame) error(r, "header address out of order");
        const std::uint8_t mode = s[15];
        if (frame - base < 150) {
          r.kind = RecordKind::kPregap;
          if (mode != 1) error(r, "pregap sector is not Mode 1");
          if (!zero(s + 16, 2048)) error(r, "pregap sector has data");
          check_mode1(r, s);
        } else if (mode == 1) {
          r.kind = RecordKind::kMode1;
          check_mode1(r, s);
        } else if (mode == 2) {
          check_mode2(r, s);
        } else if (mode == 0) {
          r.kind = RecordKind::kMode0;
          if (!zero(s + 16, kData - 16)) error(r, "Mode 0 sector not zero");
        } else {
          error(r, "unknown mode byte");
        }
      } else {
        r.size = kCdda;
        r.kind = RecordKind::kCdda;
        // An image that begins with a CD-DA record begins with an audio session, whose
        // pregap is 150 silent records with empty subcode.
        if (session < 0) {
          session = 0;
          frame = 0;
          result.sessionBases.push_back(0);
        }
        r.session = session;
        r.lsn = frame - base - 150;
        if (image.size() - pos < kCdda) {
          error(r, "image ends inside a CD-DA record");
        } else if (frame - base < 150 && !zero(s, kCdda)) {
          error(r, "audio pregap record not silent");
        }
      }
      ++frame;
      pos += r.size;
      result.records.push_back(r);
    }
    result.sessions = session + 1;
  }
};

}  // namespace

std::vector<const Record*> WalkResult::session_records(int s) const {
  std::vector<const Record*> out;
  for (const Record& r : records) {
    // The pointers lead into this object's own vector and are valid only while it lives unchanged.
    if (r.session == s && r.lsn >= 0) out.push_back(&r);
  }
  return out;
}

WalkResult walk_image(const std::string& image, bool withEcc, std::int32_t firstFrame) {
  Walker w{image, withEcc, firstFrame, {}};
  w.run();
  return w.result;
}

std::string payload(const std::string& image, const Record& r) {
  switch (r.kind) {
    case RecordKind::kMode1:
    case RecordKind::kPregap:
      return image.substr(r.offset + 16, 2048);
    case RecordKind::kForm1:
      return image.substr(r.offset + 24, 2048);
    case RecordKind::kForm2:
    case RecordKind::kMode2Empty:
      return image.substr(r.offset + 24, 2324);
    case RecordKind::kCdda:
      // Drops the last 98 bytes of the record, the subcode.
      return image.substr(r.offset, 2352);
    case RecordKind::kMode0:
      return std::string(2336, '\0');
  }
  return {};
}

std::string user_data_volume(const std::string& image, const WalkResult& walk, int s) {
  std::string volume;
  // Every record adds 2048 bytes whatever its kind, which keeps LSN n at byte n * 2048: LSN 16
  // starts at 32768.
  for (const Record* r : walk.session_records(s)) {
    switch (r->kind) {
      case RecordKind::kMode1:
        volume += image.substr(r->offset + 16, 2048);
        break;
      case RecordKind::kForm1:
      case RecordKind::kForm2:
      case RecordKind::kMode2Empty:
        volume += image.substr(r->offset + 24, 2048);
        break;
      default:
        volume.append(2048, '\0');
        break;
    }
  }
  return volume;
}

std::string disc_data_volume(const std::string& image, const WalkResult& walk, int s) {
  const std::int32_t base = walk.sessionBases[static_cast<std::size_t>(s)];
  if (base == 0) return user_data_volume(image, walk, s);
  // The earlier sessions in front, each at its own base, as on the disc.
  std::string disc(static_cast<std::size_t>(base) * 2048, '\0');
  for (int t = 0; t < s; ++t) {
    const std::string earlier = user_data_volume(image, walk, t);
    const auto at =
        static_cast<std::size_t>(walk.sessionBases[static_cast<std::size_t>(t)]) * 2048;
    if (at + earlier.size() <= disc.size()) disc.replace(at, earlier.size(), earlier);
  }
  return disc + user_data_volume(image, walk, s);
}

// Like the three readers below, this has no bounds check: the whole field must lie inside b.
std::uint32_t le32(const std::string& b, std::size_t i) { return stored(at(b, i)); }

std::uint32_t be32(const std::string& b, std::size_t i) {
  const std::uint8_t* p = at(b, i);
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::uint16_t le16(const std::string& b, std::size_t i) {
  const std::uint8_t* p = at(b, i);
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint16_t be16(const std::string& b, std::size_t i) {
  const std::uint8_t* p = at(b, i);
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

}  // namespace kwbtest
