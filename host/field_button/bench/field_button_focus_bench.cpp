// Under Wine: how long after the focus moves to another field of the
// target program the button stands at the new field, and how long one
// evaluation takes from a change of settings to the button shown. Medians
// of 20 runs, in milliseconds.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "host/desktop/app_identity.h"
#include "host/field_button/tests/window_focus_automation.h"
#include "host/field_button/tracking_field_button.h"
#include "host/tests/host_test_support.h"

using namespace sorvane;
using namespace sorvane::host_testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr UINT kFocusBox = WM_APP + 7;
constexpr int kRuns = 20;

RECT rectOf(HWND window) {
  RECT r{};
  ::GetWindowRect(window, &r);
  return r;
}

// As the tracker places it: at the box as far as it lies within the frame.
RECT buttonAt(HWND edit) {
  RECT field{}, box = rectOf(edit), frame = rectOf(::GetAncestor(edit, GA_ROOT));
  ::IntersectRect(&field, &box, &frame);
  double scale = monitorScale(field);
  auto side = static_cast<LONG>(std::lround(30 * scale));
  auto inset = static_cast<LONG>(std::lround(4 * scale));
  return {field.right - inset - side, field.bottom - inset - side, field.right - inset, field.bottom - inset};
}

// Milliseconds until the button stands at `expected`, polling every
// millisecond; none after 2 s.
std::optional<double> untilShownAt(HWND button, const RECT& expected, Clock::time_point start) {
  while (Clock::now() - start < std::chrono::seconds(2)) {
    RECT now = rectOf(button);
    if (::IsWindowVisible(button) && ::EqualRect(&now, &expected)) {
      return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    ::Sleep(1);
  }
  return std::nullopt;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int wmain() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = L"Sorvane.FieldButtonBenchMain";
  ::RegisterClassExW(&wc);
  win::UniqueWindow main(::CreateWindowExW(0, wc.lpszClassName, L"bench", WS_OVERLAPPEDWINDOW, 700, 60, 200, 100,
                                           nullptr, nullptr, wc.hInstance, nullptr));
  TrackingFieldButton tracker(main.get(),
                              [] { return std::make_unique<field_button_testing::WindowFocusAutomation>(); });
  HWND button = tracker.buttonWindow();
  std::optional<Target> target = Target::start(L"--two-boxes");
  if (!button || !target || !target->bringForward()) {
    std::fprintf(stderr, "field_button_focus_bench: no button window or target\n");
    return 1;
  }
  HWND first = ::FindWindowExW(target->window, nullptr, L"Edit", nullptr);
  HWND boxes[2] = {first, ::FindWindowExW(target->window, first, L"Edit", nullptr)};
  // The target is in front as soon as its window exists; its boxes and
  // their focus come a moment later.
  ::PostMessageW(target->window, kFocusBox, 0, 0);
  waitFor([&] { return field_button_testing::focusOfForeground() == boxes[0]; }, std::chrono::seconds(5));
  tracker.setEnabled(true);
  if (!untilShownAt(button, buttonAt(boxes[0]), Clock::now())) {
    std::fprintf(stderr, "field_button_focus_bench: the button never showed\n");
    return 1;
  }

  std::vector<double> focusChanges, evaluations;
  for (int run = 0; run < kRuns; ++run) {
    int next = (run + 1) % 2;
    Clock::time_point start = Clock::now();
    ::PostMessageW(target->window, kFocusBox, next, 0);
    if (std::optional<double> ms = untilShownAt(button, buttonAt(boxes[next]), start)) focusChanges.push_back(*ms);
    waitFor([] { return false; }, std::chrono::milliseconds(100));
  }
  for (int run = 0; run < kRuns; ++run) {
    tracker.setEnabled(false);
    waitFor([&] { return !::IsWindowVisible(button); }, std::chrono::seconds(2));
    Clock::time_point start = Clock::now();
    tracker.setEnabled(true);
    // The last focus change left the focus in this box.
    if (std::optional<double> ms = untilShownAt(button, buttonAt(boxes[kRuns % 2]), start)) evaluations.push_back(*ms);
  }
  std::printf("focus change -> button at the new field: median %.1f ms (%zu of %d runs)\n", median(focusChanges),
              focusChanges.size(), kRuns);
  std::printf("settings change -> button shown (one evaluation): median %.1f ms (%zu of %d runs)\n",
              median(evaluations), evaluations.size(), kRuns);
  return focusChanges.size() == kRuns ? 0 : 1;
}
