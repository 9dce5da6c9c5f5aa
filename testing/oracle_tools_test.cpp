/*
 * These tests set CI through ScopedEnv to pin down when a missing tool counts as a failure, how
 * missing commands are listed, and that a present tool lets the test body run on.
 */
#include "testing/oracle_tools.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OracleTools, OnlyCiTrueRequiresThem) {
  struct Case {
    const char* value;
    bool required;
  } cases[] = {{"true", true}, {nullptr, false}, {"false", false}, {"1", false}, {"", false}};
  for (const Case& c : cases) {
    // A null value unsets CI for this pass, so a setting inherited from the surrounding run cannot
    // decide the result.
    testutil::ScopedEnv ci("CI", c.value);
    EXPECT_EQ(testutil::oracle_tools_required(), c.required) << (c.value ? c.value : "unset");
  }
}

TEST(OracleTools, MissingCommandsAreNamed) {
  EXPECT_EQ(testutil::missing_commands({"sh", "kwb-no-such-tool", "kwb-nor-this"}),
            "kwb-no-such-tool, kwb-nor-this");
  EXPECT_EQ(testutil::missing_commands({"sh"}), "");
  EXPECT_FALSE(testutil::find_command("sh").empty());
}

// FAIL() returns from the function it stands in, so the macro gets a void function of its own
// here.
void needs_a_missing_tool() { KWB_REQUIRE_TOOLS("kwb-no-such-tool"); }

TEST(OracleTools, AMissingToolFailsUnderCi) {
  testutil::ScopedEnv ci("CI", "true");
  EXPECT_FATAL_FAILURE(needs_a_missing_tool(), "kwb-no-such-tool missing, and CI=true requires");
}

TEST(OracleTools, PresentToolsNeitherSkipNorFail) {
  testutil::ScopedEnv ci("CI", "true");
  KWB_REQUIRE_TOOLS("sh");
  SUCCEED();
}

}  // namespace
