// Test oracle: a reader of MPEG-1 system stream packs (ISO 11172-1, 2.4.3), written from the
// standard's syntax, not from the multiplexer. It reads the user data of one sector and
// checks every field it meets: start codes, marker bits, lengths that add up to the sector,
// and what may follow the last packet (bytes all 0x00 or all 0xFF).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kwb::system_stream {

struct Packet {
  std::uint8_t streamId = 0;
  std::size_t length = 0;     // the packet_length field
  std::size_t stuffing = 0;   // 0xFF bytes
  bool hasStd = false;
  bool stdScale = false;
  std::uint32_t stdSize = 0;
  bool hasPts = false, hasDts = false;
  std::uint64_t pts = 0, dts = 0;
  std::size_t dataOffset = 0;  // within the user data
  std::size_t dataBytes = 0;
};

struct SystemHeader {
  std::uint32_t rateBound = 0;
  int audioBound = 0;
  bool fixed = false, csps = false, audioLock = false, videoLock = false;
  int videoBound = 0;
  std::uint8_t streamId = 0;
  bool stdScale = false;
  std::uint32_t stdSize = 0;
};

struct Pack {
  bool valid = false;
  std::string error;  // what was wrong, when not valid
  std::uint64_t scr = 0;
  std::uint32_t muxRate = 0;
  bool hasSystemHeader = false;
  SystemHeader system;
  std::vector<Packet> packets;
  int endCodes = 0;
  std::size_t endCodeOffset = 0;
  // Bytes behind the last packet: all of one value, 0x00 or 0xFF (tailByte).
  std::size_t zeroTail = 0;
  std::uint8_t tailByte = 0;
};

// Reads one pack from `data` (`size` bytes, the whole user data of a sector).
Pack read_pack(const std::uint8_t* data, std::size_t size);

}  // namespace kwb::system_stream
