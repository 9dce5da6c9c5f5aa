// Test support: independent implementations of the CD-ROM sector codes, for checking the
// encoder (never linked into a program).
//
// `ref` is written from the definitions, without tables: the EDC as a bitwise CRC of the
// product polynomial, the P and Q parity by solving the two check equations of every
// ECMA-130 code word in GF(2^8). `plain` is the classic byte-at-a-time table form of the same
// sums, the yardstick of the benchmark.
//
// Results: values, whole sectors, and true when a sector's parity is valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ref {

// (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1) over GF(2), most significant bit first (33 bits).
std::uint64_t edc_polynomial();
// Its 32 low coefficients in reflected order (x^0 in bit 31).
std::uint32_t edc_polynomial_reflected();

// EDC of `n` bytes, bit by bit, each byte least significant bit first, from `crc`.
std::uint32_t edc(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0);

std::uint8_t gf_mul(std::uint8_t a, std::uint8_t b);  // field polynomial 0x11D
std::uint8_t gf_pow(std::uint8_t a, int n);
std::uint8_t gf_inv(std::uint8_t a);  // a != 0

// P then Q parity into bytes 2076..2351 from bytes 12..2075 as they stand.
void ecc(std::uint8_t* sector);
// True when every P and Q code word of bytes 12..2351 has zero syndromes.
bool ecc_valid(const std::uint8_t* sector);
// The same with the header taken as zero (Mode 2 Form 1).
bool ecc_valid_form1(const std::uint8_t* sector);

// Header address of `lsn`: BCD minute, second, frame of lsn + 150 frames.
void header(std::uint8_t* sector, long lsn, std::uint8_t mode);

// Complete reference sectors (2352 bytes) at `lsn`.
std::vector<std::uint8_t> mode1_sector(long lsn, const std::uint8_t* data2048, bool withEcc);
// `subheader` is the 4 bytes file, channel, submode, coding; `data` holds 2048 bytes (Form 1)
// or `dataBytes` (Form 2, the rest of the 2324 bytes zero).
std::vector<std::uint8_t> form1_sector(long lsn, const std::uint8_t* subheader,
                                       const std::uint8_t* data2048, bool withEcc);
std::vector<std::uint8_t> form2_sector(long lsn, const std::uint8_t* subheader,
                                       const std::uint8_t* data, std::size_t dataBytes);
// The same from the bytes behind the header as they stand: `body` holds bytes 16..2071
// (Form 1) or `bodyBytes` of bytes 16..2347 (Form 2, the rest zero).
std::vector<std::uint8_t> form1_sector_from_body(long lsn, const std::uint8_t* body, bool withEcc);
std::vector<std::uint8_t> form2_sector_from_body(long lsn, const std::uint8_t* body,
                                                 std::size_t bodyBytes);

}  // namespace ref

namespace plain {

// Byte-at-a-time tables (256 entries each), built on first use.
std::uint32_t edc(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0);
// P and Q parity, one byte per step, as encode_ecc.
void ecc(std::uint8_t* sector);

}  // namespace plain
