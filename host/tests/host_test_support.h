#pragma once

// Helpers for the host's tests under Wine: child processes that die with the
// test, waits that keep this thread's windows responsive, and finding windows
// of other processes.

#include <windows.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "base/win32_handles.h"

namespace sorvane::host_testing {

using namespace std::chrono_literals;

// Pumps this thread's messages until `condition` holds or `timeout` passes;
// returns whether it held. For waiting on other processes and windows.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s);

// A program in the folder of the running test program.
std::wstring besideTestProgram(const std::wstring& fileName);

// A process started by a test. All of them belong to one job that ends them
// when the test program ends, however it ends; destroying the object ends
// the process too.
class ChildProcess {
 public:
  // `arguments` follow the program's quoted path on the command line.
  static std::optional<ChildProcess> start(const std::wstring& program, const std::wstring& arguments);

  ChildProcess(ChildProcess&&) noexcept = default;
  ChildProcess& operator=(ChildProcess&&) noexcept = default;
  ~ChildProcess();

  DWORD id() const { return id_; }
  HANDLE handle() const { return process_.get(); }
  // The exit code once the process has ended within `timeout`.
  std::optional<DWORD> waitForExit(std::chrono::milliseconds timeout = 20s) const;
  bool isRunning() const;

 private:
  ChildProcess(win::UniqueKernelHandle process, DWORD id) : process_(std::move(process)), id_(id) {}

  win::UniqueKernelHandle process_;
  DWORD id_ = 0;
};

// Top-level windows of a process, hidden ones too; only those of `className`
// when given.
std::vector<HWND> topLevelWindowsOf(DWORD processId, const wchar_t* className = nullptr);
// The one window of `className` that `processId` shows, once it exists.
HWND waitForWindowOf(DWORD processId, const wchar_t* className, std::chrono::milliseconds timeout = 20s);

// The notification-area icon (owner, id) exists: the shell accepts a change
// of nothing to it.
bool trayIconExists(HWND owner, UINT id);

// Sets an environment variable of this process (inherited by children) for
// the life of the object.
class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(std::wstring name, const std::wstring& value);
  ~ScopedEnvironmentVariable();
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> previous_;
};

// The target program, its window and its edit box.
struct Target {
  ChildProcess process;
  HWND window = nullptr;
  HWND edit = nullptr;

  static std::optional<Target> start(const std::wstring& arguments = L"") {
    std::optional<ChildProcess> child = ChildProcess::start(besideTestProgram(L"sorvane_target.exe"), arguments);
    if (!child) return std::nullopt;
    HWND window = waitForWindowOf(child->id(), L"Sorvane.TargetApp");
    if (!window) return std::nullopt;
    // The edit box is made just after its frame.
    HWND edit = nullptr;
    if (!waitFor([&] { return (edit = ::FindWindowExW(window, nullptr, L"Edit", nullptr)) != nullptr; })) {
      return std::nullopt;
    }
    // Ready once it has taken the focus it is given at the start.
    waitFor([&] { return ::GetForegroundWindow() == window; }, 5s);
    return Target{std::move(*child), window, edit};
  }

  void setText(const std::wstring& text) const {
    ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  std::wstring text() const {
    wchar_t buffer[4096] = {};
    ::SendMessageW(edit, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer));
    return buffer;
  }
  void select(int start, int end) const { ::SendMessageW(edit, EM_SETSEL, start, end); }
  // Makes the target the foreground window, as a click on it would. Asks
  // again each second: under load a window that was still coming forward
  // may take the front after the first request was granted.
  bool bringForward() const {
    for (int attempt = 0; attempt < 8; ++attempt) {
      if (::GetForegroundWindow() != window) ::SetForegroundWindow(window);
      if (waitFor([&] { return ::GetForegroundWindow() == window; }, 1s)) return true;
    }
    return false;
  }
};

// One key going down or up, as SendInput takes it.
INPUT keyInput(WORD key, bool up);
// Presses `modifiers` in order, then `key`, and lets go of all of them, in
// one injection.
void pressKeys(std::initializer_list<WORD> modifiers, WORD key);

// The stored sign-in of the "session" slot in Credential Manager, under the
// name the host's credentials channel gives it.
bool storeSession(const std::string& token);
bool sessionStored();
// Deletes it and the ones of the product's earlier names.
void forgetSessions();

}  // namespace sorvane::host_testing
