/*
 * Opens the SCSI manager that a setting names, and fills in adapter inquiry blocks. The setting is
 * tried as the emulator form, then as plain sg, then as sg with a device list. A form with nothing
 * after its colon matches none of them and ends at the message for an unknown manager.
 */
#include "scsi/host.h"

#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "scsi/emu_bus.h"
#include "scsi/emu_config.h"
#include "scsi/sg_host.h"
#include "common/console.h"

namespace zelk {

namespace {

void pad_copy(std::uint8_t* to, const char* text, std::size_t width) {
  std::memset(to, ' ', width);
  const std::size_t n = std::strlen(text);
  // A longer text is cut at the width, and no terminating zero is written.
  std::memcpy(to, text, n < width ? n : width);
}

}  // namespace

void answer_adapter_inquiry(RequestBlock& block, int adapters, int ownId, const char* manager,
                            const char* adapter) {
  block.bytes[kHaCount] = static_cast<std::uint8_t>(adapters);
  block.bytes[kHaScsiId] = static_cast<std::uint8_t>(ownId);
  pad_copy(block.bytes + kHaManagerId, manager, 16);
  pad_copy(block.bytes + kHaAdapterId, adapter, 16);
  std::memset(block.bytes + kHaUnique, 0, 16);
  block.bytes[kSrbStatus] = kSrbDone;
}

std::unique_ptr<HostManager> open_host_manager(const char* setting, const Channel& messages,
                                               const std::vector<std::string>& inputs) {
  if (setting == nullptr || setting[0] == '\0') return nullptr;
  static constexpr char kEmulator[] = "emulator:";
  const std::size_t prefix = sizeof kEmulator - 1;
  if (std::strncmp(setting, kEmulator, prefix) == 0 && setting[prefix] != '\0') {
    EmulatorConfig config;
    if (read_emulator_config(setting + prefix, config, messages) != 0) return nullptr;
    std::vector<std::string> kept = inputs;
    kept.emplace_back(setting + prefix);
    return EmulatedBus::create(config, messages, kept);
  }
  if (std::strcmp(setting, "sg") == 0) return open_sg_manager(linux_sg_system(), {}, messages);
  if (std::strncmp(setting, "sg:", 3) == 0 && setting[3] != '\0') {
    std::vector<std::string> named;
    const std::string list(setting + 3);
    // With "/dev/sg0,,/dev/sg1" the commas at 8 and 9 give one name and one empty piece, which is
    // skipped; the last search finds none, so the end is clamped to 18 and the next start, 19,
    // ends the loop.
    for (std::size_t from = 0; from <= list.size();) {
      const std::size_t comma = std::min(list.find(',', from), list.size());
      if (comma > from) named.push_back(list.substr(from, comma - from));
      from = comma + 1;
    }
    // A list of commas alone must not get through, as an empty list asks for every device.
    if (!named.empty()) return open_sg_manager(linux_sg_system(), named, messages);
  }
  print(messages,
        "SCSIMGR=%s: unknown SCSI manager (known: emulator:<file>, sg, sg:<devices>)\n",
        setting);
  return nullptr;
}

}  // namespace zelk
