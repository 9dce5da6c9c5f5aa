// Fuzz target: the emulated CDR100, which takes whatever a host sends it, and its
// configuration parser. Any crash, sanitizer report or leak is a finding.
//
// Input: byte 0 selects the part. Even: the rest is an emulator configuration file. Odd: the
// rest is a stream of commands, each
//   1 byte   command length (1 to 16, taken modulo 16 plus 1)
//   n bytes  command
//   2 bytes  data length (big-endian), then that many data bytes (fewer at the end)
//   1 byte   milliseconds / 16 to let pass before the next command
// The data buffer has exactly the given length, so that the sanitizer sees any byte the
// drive writes past it. Seeds (corpus/): a configuration with every key, and a command stream
// that writes a small disc (mode pages, cue sheet, write start, WRITE(10), flush).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "scsi/emu_config.h"
#include "scsi/emu_drive.h"

namespace zelk {
namespace {

void parse_config(const std::uint8_t* data, std::size_t size) {
  EmulatorConfig config;
  std::string problem;
  parse_emulator_config(std::string(reinterpret_cast<const char*>(data), size), "/fuzz", config,
                        problem);
}

void run_commands(const std::uint8_t* data, std::size_t size) {
  EmulatorConfig config;
  config.capacity = 4500;
  SimulatedClock clock;
  EmuLog log(nullptr, clock);
  EmulatedCdr100 drive(config, clock, log, nullptr);
  std::size_t at = 0;
  while (at < size) {
    const std::size_t cdbLength = data[at++] % 16 + 1;
    if (size - at < cdbLength) return;
    std::vector<std::uint8_t> cdb(data + at, data + at + cdbLength);
    at += cdbLength;
    if (size - at < 2) return;
    const std::size_t announced = std::size_t{data[at]} << 8 | data[at + 1];
    at += 2;
    const std::size_t present = announced < size - at ? announced : size - at;
    std::unique_ptr<std::uint8_t[]> buffer(announced > 0 ? new std::uint8_t[announced]() : nullptr);
    if (present > 0) std::memcpy(buffer.get(), data + at, present);
    at += present;
    const DriveAnswer a = drive.execute(cdb.data(), cdb.size(), 0, buffer.get(),
                                        static_cast<std::uint32_t>(announced));
    clock.advance_ms(a.durationMs);
    if (at < size) clock.advance_ms(std::uint64_t{data[at++]} * 16);
  }
}

}  // namespace
}  // namespace zelk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    zelk::parse_config(data + 1, size - 1);
  } else {
    zelk::run_commands(data + 1, size - 1);
  }
  return 0;
}
