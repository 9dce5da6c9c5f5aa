// Helpers of the sector tests: the tables, an output that can be read back, and payloads
// served from memory.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "sectors/edc_ecc.h"
#include "sectors/sector.h"

namespace kwb::testing_sectors {

inline const SectorTables& tables() {
  static const SectorTables t = [] {
    SectorTables s;
    init_sector_tables(s);
    return s;
  }();
  return t;
}

inline std::vector<std::uint8_t> random_bytes(std::mt19937& rng, std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// A temporary file as a sector output; bytes() reads back everything written so far.
class Capture {
 public:
  Capture() : f_(std::tmpfile()) {}
  ~Capture() {
    if (f_ != nullptr) std::fclose(f_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::FILE* get() const { return f_; }
  std::vector<std::uint8_t> bytes() const {
    std::fflush(f_);
    const long end = std::ftell(f_);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(end));
    std::fseek(f_, 0, SEEK_SET);
    const std::size_t got = std::fread(out.data(), 1, out.size(), f_);
    out.resize(got);
    std::fseek(f_, 0, SEEK_END);
    return out;
  }

 private:
  std::FILE* f_;
};

// Serves the bytes of `data` in order; notes every request.
class BytesPayload : public SectorPayload {
 public:
  explicit BytesPayload(std::vector<std::uint8_t> bytes = {}) : data(std::move(bytes)) {}
  std::size_t fill(std::uint8_t* dest, std::size_t count) override {
    requests.push_back(count);
    const std::size_t n = std::min(count, data.size() - position);
    std::memcpy(dest, data.data() + position, n);
    position += n;
    return n;
  }
  void fill_subcode(std::uint8_t* dest) override {
    ++subcodeRequests;
    if (subcode.size() >= kSubcodeBytes) std::memcpy(dest, subcode.data(), kSubcodeBytes);
  }

  std::vector<std::uint8_t> data;
  std::size_t position = 0;
  std::vector<std::uint8_t> subcode;  // 98 bytes for every sector, or none (zeros)
  std::vector<std::size_t> requests;
  int subcodeRequests = 0;
};

inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline bool all_zero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

}  // namespace kwb::testing_sectors
