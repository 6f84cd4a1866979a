/*
 * Pins the Linux texts for the platform name, the user agent and the fallback device name.
 */
#include <gtest/gtest.h>

#include "app/services/app_info.h"

namespace sorvane {
namespace {

TEST(AppInfoLinux, NamesTheLinuxEditionInTheUserAgent) {
  EXPECT_EQ(platformName(), "Linux");
  EXPECT_EQ(userAgent(), "Sorvane-Linux/1.2.0");
  EXPECT_EQ(platform::fallbackDeviceName(), "Linux PC");
}

}  // namespace
}  // namespace sorvane
