/*
 * Stands in for the desktop and the button window, so a tracker can be driven without either. A
 * test fills the public maps and fields of FakeDesktop, and the tracker reads them through the
 * DesktopView calls; what the tracker orders ends up in RecordingPort as plain state and lists to
 * check. Nothing moves by itself: the clock stands still until the test changes it, and a timer is
 * an entry that the test has to act on.
 */
#pragma once

// The window system as the tracker's tests make it: a desktop of windows
// with processes, and a button window port that records what it was told.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/field_button/desktop_view.h"
#include "host/field_button/field_tracker.h"

namespace sorvane::tracker_testing {

struct FakeWindow {
  ProcessId process = 0;
  ScreenRect frame;
  WindowId owner = 0;
  bool minimised = false;
  bool browserEngine = false;
  std::wstring className = L"Frame";
  bool multilineEdit = false;
};

struct FakeProcess {
  std::wstring path;
  std::wstring description;
  bool elevated = false;
  bool own = false;
};

class FakeDesktop final : public DesktopView {
 public:
  std::map<WindowId, FakeWindow> windows;
  std::map<ProcessId, FakeProcess> processes;
  WindowId foreground = 0;
  double scale = 1.0;
  std::uint32_t clock = 100'000;
  int imagePathReads = 0;

  WindowId foregroundWindow() override { return foreground; }
  // operator[] adds a default window for an unknown id, so frameBounds then finds that id and no
  // longer answers nullopt.
  bool isMinimised(WindowId window) override { return windows[window].minimised; }
  // Climbs the owners until one has owner 0 or no entry: with 3 owned by 2 and 2 owned by 1,
  // asking for 3 gives 1. The owners must not form a circle, or the loop never ends.
  WindowId rootOwner(WindowId window) override {
    while (windows.count(window) && windows[window].owner) window = windows[window].owner;
    return window;
  }
  ProcessId processOfWindow(WindowId window) override { return windows.count(window) ? windows[window].process : 0; }
  bool isOwnProcess(ProcessId process) override { return process && processes[process].own; }
  std::wstring processImagePath(ProcessId process) override {
    // Counted before the lookup, so reads for unknown processes count too.
    ++imagePathReads;
    return processes.count(process) ? processes[process].path : std::wstring();
  }
  // For C:\apps\edit.exe the executable is edit.exe and, without a description, the name is edit.
  // Without a backslash npos + 1 wraps to 0 and the whole path is the executable.
  ProgramIdentity identityOf(const std::wstring& path) override {
    std::wstring executable = path.substr(path.find_last_of(L'\\') + 1);
    for (auto& [id, p] : processes) {
      if (p.path == path && !p.description.empty()) return {executable, p.description};
    }
    return {executable, executable.substr(0, executable.rfind(L'.'))};
  }
  bool isMoreElevated(ProcessId process) override { return processes[process].elevated; }
  bool hasBrowserEngineChildren(WindowId window) override { return windows[window].browserEngine; }
  std::optional<ScreenRect> frameBounds(WindowId window) override {
    if (!windows.count(window)) return std::nullopt;
    return windows[window].frame;
  }
  double monitorScale(const ScreenRect&) override { return scale; }
  std::wstring className(WindowId window) override { return windows[window].className; }
  bool isMultilineEdit(WindowId window) override { return windows[window].multilineEdit; }
  std::uint32_t now() override { return clock; }
};

struct Paint {
  ButtonFrame frame;
  std::uint8_t opacity;
};

class RecordingPort final : public ButtonWindowPort {
 public:
  std::map<unsigned, unsigned> timers;
  bool visible = false;
  ScreenRect placed;
  std::vector<Paint> paints;
  std::vector<TrackerReport> reports;
  int announcements = 0;
  bool captured = false;
  int leaveRequests = 0;
  bool refusePosts = false;

  void setTimer(unsigned id, unsigned ms) override { timers[id] = ms; }
  void killTimer(unsigned id) override { timers.erase(id); }
  // Placing also shows the window, as the real port does with SWP_SHOWWINDOW.
  void placeWindow(const ScreenRect& rect) override {
    placed = rect;
    visible = true;
  }
  void hideWindow() override { visible = false; }
  void paint(const ButtonFrame& frame, std::uint8_t opacity) override { paints.push_back({frame, opacity}); }
  void captureMouse() override { captured = true; }
  void releaseMouse() override { captured = false; }
  void trackMouseLeave() override { ++leaveRequests; }
  bool postReport(TrackerReport&& report) override {
    // A refused report is neither recorded nor moved from.
    if (refusePosts) return false;
    reports.push_back(std::move(report));
    return true;
  }
  void announceShown() override { ++announcements; }
  bool running(unsigned id) const { return timers.count(id) != 0; }
};

}  // namespace sorvane::tracker_testing
