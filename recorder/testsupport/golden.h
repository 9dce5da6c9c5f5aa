// Test helper of the recorder's suites: error lines carry the source line that raised them,
// "(ycd.cpp,123)"; golden texts write "(ycd.cpp,#)" instead.
#pragma once

#include <regex>
#include <string>

namespace zelktest {

inline std::string mask_lines(const std::string& text) {
  static const std::regex position(R"(\(([A-Za-z_]+\.cpp),[0-9]+\))");
  return std::regex_replace(text, position, "($1,#)");
}

// The banner of zelkcdw.
inline const std::string kBanner =
    "ZELKCDW Disc-At-Once Writer for Yamaha CDR100 Version 1.00 Release 1.00\n"
    "Copyright (C) 1994 the KWB Premastering Project\n"
    "Built Sep 06 1994 08:22:10\n";

// What ycd_open prints for the emulated drive with its default identification.
inline const std::string kDefaultIdentification =
    "Target 5 lun 0: [YAMAHA  CDR100          1.0494/07/12]\n"
    "\tDrive Command Protocol Version  [1]\n"
    "\tDrive type                      [01]\n"
    "\tData Transfer Rate              [04]\n"
    "\tHardware Revision Number        [01]\n"
    "\tServo Microcode Revision Number [12]\n"
    "\tDrive serial number             [4660]\n"
    "\tTimeout Value                   [60]\n"
    "\tShort Timeout Value             [10]\n"
    "\tMaximum number of discs         [01]\n"
    "\tSCSI Controller ID              [YAMAHA CDR100 SCSI CONTROLLER       ]\n"
    "\tCache size unit                 [2048 bytes]\n"
    "\tCache size                      [256]\n";

}  // namespace zelktest
