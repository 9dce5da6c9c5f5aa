// Test helper of the recorder's suites: a C stream whose text a test can read back.
#pragma once

#include "testing/testutil.h"

namespace zelktest {

using Capture = testutil::MemoryStream;

}  // namespace zelktest
