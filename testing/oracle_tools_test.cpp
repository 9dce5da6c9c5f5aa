#include "testing/oracle_tools.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace {

// Sets CI for one scope and puts the old value back.
class CiVariable {
 public:
  explicit CiVariable(const char* value) {
    const char* old = std::getenv("CI");
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) {
      ::setenv("CI", value, 1);
    } else {
      ::unsetenv("CI");
    }
  }
  ~CiVariable() {
    if (had_) {
      ::setenv("CI", old_.c_str(), 1);
    } else {
      ::unsetenv("CI");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(OracleTools, OnlyCiTrueRequiresThem) {
  struct Case {
    const char* value;
    bool required;
  } cases[] = {{"true", true}, {nullptr, false}, {"false", false}, {"1", false}, {"", false}};
  for (const Case& c : cases) {
    CiVariable ci(c.value);
    EXPECT_EQ(testutil::oracle_tools_required(), c.required) << (c.value ? c.value : "unset");
  }
}

TEST(OracleTools, MissingCommandsAreNamed) {
  EXPECT_EQ(testutil::missing_commands({"sh", "kwb-no-such-tool", "kwb-nor-this"}),
            "kwb-no-such-tool, kwb-nor-this");
  EXPECT_EQ(testutil::missing_commands({"sh"}), "");
  EXPECT_FALSE(testutil::find_command("sh").empty());
}

void needs_a_missing_tool() { KWB_REQUIRE_TOOLS("kwb-no-such-tool"); }

TEST(OracleTools, AMissingToolFailsUnderCi) {
  CiVariable ci("true");
  EXPECT_FATAL_FAILURE(needs_a_missing_tool(), "kwb-no-such-tool missing, and CI=true requires");
}

TEST(OracleTools, PresentToolsNeitherSkipNorFail) {
  CiVariable ci("true");
  KWB_REQUIRE_TOOLS("sh");
  SUCCEED();
}

}  // namespace
