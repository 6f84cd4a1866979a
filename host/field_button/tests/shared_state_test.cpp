// The values shared between the main thread and the button thread, with
// both threads at work at once (run under ThreadSanitizer in the tsan tree).

#include "host/field_button/shared_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace sorvane {
namespace {

TEST(SharedButtonState, FieldRectForAnswersOnlyForTheTrackedWindow) {
  SharedButtonState shared;
  ScreenRect field, button;
  EXPECT_FALSE(shared.fieldRectFor(0, field, button));
  shared.publish(7, {1, 2, 3, 4}, {5, 6, 7, 8});
  EXPECT_FALSE(shared.fieldRectFor(0, field, button));
  EXPECT_FALSE(shared.fieldRectFor(8, field, button));
  ASSERT_TRUE(shared.fieldRectFor(7, field, button));
  EXPECT_EQ(field, (ScreenRect{1, 2, 3, 4}));
  EXPECT_EQ(button, (ScreenRect{5, 6, 7, 8}));
  shared.clearTracked();
  EXPECT_FALSE(shared.fieldRectFor(7, field, button));
}

TEST(SharedButtonState, BothThreadsSeeWholeValuesWhileTheOtherWrites) {
  SharedButtonState shared;
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  shared.setScope(true, {L"a.exe"});
  shared.setStyle({9, 9, 0, 0, 1});
  std::thread buttonThread([&] {
    for (int i = 1; !stop; ++i) {
      shared.publish(WindowId(i % 5 + 1), {i, i, i + 10, i + 10}, {i, i, i + 1, i + 1});
      ButtonSettings settings = shared.settings();
      // Scope and enabled are written as pairs by the other thread.
      if (settings.executables.size() != (settings.everywhere ? 1u : 2u)) ++torn;
      if (settings.style.red != settings.style.green) ++torn;
      if (i % 3 == 0) shared.clearTracked();
    }
  });
  for (int i = 0; i < 20000; ++i) {
    bool everywhere = i % 2 == 0;
    shared.setScope(everywhere,
                    everywhere ? std::set<std::wstring>{L"a.exe"} : std::set<std::wstring>{L"a.exe", L"b.exe"});
    auto shade = static_cast<std::uint8_t>(i);
    shared.setStyle({shade, shade, 0, i % 4, i % 3});
    shared.setEnabled(i % 2 == 1);
    ScreenRect field, button;
    if (shared.fieldRectFor(WindowId(i % 5 + 1), field, button)) {
      if (field.left != button.left || field.right != field.left + 10) ++torn;
    }
  }
  stop = true;
  buttonThread.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace sorvane
