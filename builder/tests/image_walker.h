// Test support: reads a disc image as a recorder or emulator would, record by record, and
// checks every record with the independent sector codes of sector_reference.h.
//
// Record sizes come from the records themselves: a data record (2352 bytes) starts with the
// sync pattern, a CD-DA record (2450 bytes: audio, then subcode) has none. Header addresses
// must count up by one from frame 0 of each session (150 pregap frames, then LSN 0 at
// 00:02:00); an address of 0 starts the next session. A session at its absolute place on the
// disc (SessionAddressing ABSOLUTE) starts where the addresses jump forward past at least a
// lead-in and a pregap; its records count from its own LSN 0 as well. An image that begins with CD-DA
// records begins with an audio session, whose 150 pregap records must be silent (audio and
// subcode zero); they are CD-DA records with LSNs -150..-1.
//
// Every data record is checked: the sync, the header address, the mode, both subheader
// copies of a Mode 2 record, and its EDC (and P and Q parity, or none with /n) against the
// form that its own submode declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kwbtest {

enum class RecordKind { kPregap, kMode0, kMode1, kForm1, kForm2, kMode2Empty, kCdda };

struct Record {
  std::size_t offset = 0;  // byte position in the image
  std::size_t size = 0;    // 2352 or 2450
  int session = 0;         // from 0
  std::int32_t lsn = 0;    // of the session; negative for pregap frames (-150..-1)
  RecordKind kind = RecordKind::kMode1;
  std::uint8_t submode = 0;  // Mode 2 records
};

struct WalkResult {
  std::vector<Record> records;
  std::vector<std::string> errors;  // every check that failed, with its place
  int sessions = 0;
  // The disc LSN of each session's LSN 0: 0, or where a session at its absolute place lies.
  std::vector<std::int32_t> sessionBases;

  // The records of session `s` from LSN 0 on, in order.
  std::vector<const Record*> session_records(int s) const;
};

// Walks `image`. `withEcc`: Mode 1 and Form 1 records carry P and Q parity (else those bytes
// must be zero). `firstFrame`: the header address of the first record (150 for a session
// image file, which starts at LSN 0 without the pregap).
WalkResult walk_image(const std::string& image, bool withEcc = true, std::int32_t firstFrame = 0);

// The 2048-byte user data of every record of session `s` from LSN 0, indexed by LSN: Mode 1
// data at byte 16, Mode 2 data at byte 24 (of Form 2 records the first 2048 of their bytes);
// Mode 0 and CD-DA records give zeros. This is the session's ISO 9660 volume as a reader of
// 2048-byte logical blocks sees it.
std::string user_data_volume(const std::string& image, const WalkResult& walk, int s);

// The same at its place on the disc: for a session at its absolute place, the blocks of the
// disc up to its base in front (the earlier sessions' volumes at their places, zero blocks
// in the gaps), so that the volume's absolute locations hold; a reader loads it at its base.
std::string disc_data_volume(const std::string& image, const WalkResult& walk, int s);

// The payload of a record: Mode 1 2048 bytes, Form 1 2048, Form 2 2324, CD-DA 2352 audio.
std::string payload(const std::string& image, const Record& r);

// Helpers to read fields.
std::uint32_t le32(const std::string& b, std::size_t at);
std::uint32_t be32(const std::string& b, std::size_t at);
std::uint16_t le16(const std::string& b, std::size_t at);
std::uint16_t be16(const std::string& b, std::size_t at);

}  // namespace kwbtest
