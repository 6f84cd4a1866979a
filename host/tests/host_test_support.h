#pragma once

// Helpers for the host's tests under Wine: child processes that die with the
// test, waits that keep this thread's windows responsive, and finding windows
// of other processes.

#include <windows.h>

#include <chrono>
#include <functional>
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

}  // namespace sorvane::host_testing
