// Oracle tools of the test suites (xorriso, isoinfo, iso-info, bsdtar, vcdimager, ffmpeg):
// a test that needs one it cannot find is skipped on a developer's machine, but fails when
// CI=true, so that a test run of the continuous integration never passes by absence.
// tools/install-deps installs every one of them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testing/testutil.h"

// Use at the start of a test body or SetUp(): skips (or, with CI=true, fails) the test when
// any of the named commands is not on the PATH.
#define KWB_REQUIRE_TOOLS(...)                                                            \
  do {                                                                                    \
    const std::string kwbMissingTools = ::testutil::missing_commands({__VA_ARGS__});     \
    if (!kwbMissingTools.empty()) {                                                       \
      if (::testutil::oracle_tools_required()) {                                         \
        FAIL() << kwbMissingTools << " missing, and CI=true requires every oracle tool "  \
                  "(tools/install-deps installs them)";                                   \
      } else {                                                                            \
        GTEST_SKIP() << kwbMissingTools << " missing (tools/install-deps installs them)"; \
      }                                                                                   \
    }                                                                                     \
  } while (0)
