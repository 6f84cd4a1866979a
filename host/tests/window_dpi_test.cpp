// Sizes that follow the monitor's DPI. Run once in the ordinary Wine prefix
// (96 DPI) and once in a prefix set to 144 DPI; SORVANE_EXPECTED_DPI tells
// which, so that a run in the wrong prefix fails instead of passing.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "engine/headless/headless_engine.h"
#include "host/desktop/app_identity.h"
#include "host/window/win32_window.h"

namespace sorvane {
namespace {

struct AtDpi {
  SIZE minimumTrackSize;
  RECT createdWindow;  // origin (10, 10), size 1200 × 780 in logical pixels
  double monitorScale;
};

const std::map<UINT, AtDpi> kExpected = {
    {96, {{760, 560}, {10, 10, 1210, 790}, 1.0}},
    {144, {{1140, 840}, {15, 15, 1815, 1185}, 1.5}},
};

class DpiTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* text = std::getenv("SORVANE_EXPECTED_DPI");
    ASSERT_NE(text, nullptr) << "SORVANE_EXPECTED_DPI is not set";
    dpi = static_cast<UINT>(std::strtoul(text, nullptr, 10));
    ASSERT_TRUE(kExpected.count(dpi)) << text;
    expected = kExpected.at(dpi);
    POINT origin{10, 10};
    ASSERT_EQ(dpiForMonitor(::MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST)), dpi)
        << "the Wine prefix is not at the expected DPI";
  }

  UINT dpi = 0;
  AtDpi expected{};
};

class PlainWindow : public Win32Window {};

TEST_F(DpiTest, TheWindowIsCreatedAtItsLogicalGeometryTimesTheMonitorScale) {
  PlainWindow window;
  ASSERT_TRUE(window.create(L"Sorvane", {10, 10}, {1200, 780}));
  RECT frame{};
  ::GetWindowRect(window.handle(), &frame);
  EXPECT_EQ(frame.left, expected.createdWindow.left);
  EXPECT_EQ(frame.top, expected.createdWindow.top);
  EXPECT_EQ(frame.right, expected.createdWindow.right);
  // Windows keeps a new window within the largest size the screen allows
  // (at 144 DPI, 1170 pixels are taller than the 1080 of the test display).
  LONG height =
      std::min<LONG>(expected.createdWindow.bottom - expected.createdWindow.top, ::GetSystemMetrics(SM_CYMAXTRACK));
  EXPECT_EQ(frame.bottom - frame.top, height);
}

TEST_F(DpiTest, TheWindowCannotBeMadeSmallerThan760By560LogicalPixels) {
  PlainWindow window;
  ASSERT_TRUE(window.create(L"Sorvane", {10, 10}, {1200, 780}));
  MINMAXINFO info{};
  ::SendMessageW(window.handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, expected.minimumTrackSize.cx);
  EXPECT_EQ(info.ptMinTrackSize.y, expected.minimumTrackSize.cy);

  // And a resize below it stops there.
  ::SetWindowPos(window.handle(), nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT frame{};
  ::GetWindowRect(window.handle(), &frame);
  EXPECT_EQ(frame.right - frame.left, expected.minimumTrackSize.cx);
  EXPECT_EQ(frame.bottom - frame.top, expected.minimumTrackSize.cy);
}

TEST_F(DpiTest, MonitorScaleIsTheEffectiveDpiOver96) {
  RECT somewhere{20, 20, 200, 100};
  EXPECT_DOUBLE_EQ(monitorScale(somewhere), expected.monitorScale);
}

}  // namespace
}  // namespace sorvane
