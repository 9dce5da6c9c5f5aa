#include "discmap/disc_map.h"

#include <gtest/gtest.h>

#include "discmap/map_page.h"

namespace kwb {
namespace {

TEST(MapPageName, ReplacesTheExtensionOfTheLastComponent) {
  EXPECT_EQ(map_page_name("example.img"), "example.html");
  EXPECT_EQ(map_page_name("out\\disc.v1\\image"), "out\\disc.v1\\image.html");
  EXPECT_EQ(map_page_name("a.b.img"), "a.b.html");
  EXPECT_EQ(map_page_name("disc"), "disc.html");
}

}  // namespace
}  // namespace kwb
