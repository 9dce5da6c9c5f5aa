// Test helper of the recorder's suites: the emulated bus with its CDR100.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "scsi/emu_bus.h"
#include "scsi/emu_config.h"
#include "testsupport/golden.h"
#include "scsi/mgr.h"
#include "scsi/scsilib.h"
#include "testing/testutil.h"

namespace zelktest {

// Installs in `layer` an emulated bus configured by "output out.bin", "log emu.log" and
// `settings` in the scratch directory `dir`, and initialises the layer. `bus` receives the
// bus.
inline void install_emulator(zelk::ScsiLayer& layer, const std::string& dir,
                             const std::string& settings, zelk::EmulatedBus*& bus) {
  const std::string path = dir + "/emu.cnf";
  testutil::write_file(path, "output out.bin\nlog emu.log\n" + settings);
  zelk::EmulatorConfig config;
  ASSERT_EQ(zelk::read_emulator_config(path, config, stderr), 0);
  auto created = zelk::EmulatedBus::create(config, stderr);
  ASSERT_NE(created, nullptr);
  bus = created.get();
  zelk::mgr_install_host(layer.mgr, std::move(created));
  ASSERT_EQ(zelk::scsi_init(layer), 0);
}

}  // namespace zelktest
