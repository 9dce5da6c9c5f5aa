#include "scsi/host.h"

#include <cstring>
#include <string>

#include "scsi/emu_bus.h"
#include "scsi/emu_config.h"
#include "common/console.h"

namespace zelk {

std::unique_ptr<HostManager> open_host_manager(const char* setting, const Channel& messages) {
  if (setting == nullptr || setting[0] == '\0') return nullptr;
  static constexpr char kEmulator[] = "emulator:";
  const std::size_t prefix = sizeof kEmulator - 1;
  if (std::strncmp(setting, kEmulator, prefix) == 0 && setting[prefix] != '\0') {
    EmulatorConfig config;
    if (read_emulator_config(setting + prefix, config, messages) != 0) return nullptr;
    return EmulatedBus::create(config, messages);
  }
  print(messages, "SCSIMGR=%s: unknown SCSI manager (known: emulator:<file>)\n", setting);
  return nullptr;
}

}  // namespace zelk
