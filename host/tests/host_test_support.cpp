/*
 * Gives tests child processes, waits, and a view of windows, tray icons and credentials outside
 * their own code. waitFor is the base: waitForExit and waitForWindowOf pass it a condition, and it
 * runs this thread's messages between checks. Children are put into one shared job while still
 * suspended, and each is also ended by its ChildProcess object.
 */
#include "host/tests/host_test_support.h"

#include <shellapi.h>
#include <wincred.h>

namespace sorvane::host_testing {

namespace {

HANDLE testJob() {
  static win::UniqueKernelHandle job = [] {
    win::UniqueKernelHandle created(::CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Windows ends the job's processes when its last handle closes. The static handle stays open
    // until this process ends, which covers a crash as well.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (created) ::SetInformationJobObject(created.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return created;
  }();
  return job.get();
}

}  // namespace

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // Checked after the condition, so a zero timeout still tests it once. The wait below ends at a
    // message or after 10 ms, because no message announces that a process has ended.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  return true;
}

std::wstring besideTestProgram(const std::wstring& fileName) {
  std::wstring path(MAX_PATH * 4, L'\0');
  DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  // Keeps the last separator: C:\t\a.exe keeps its first five characters, C:\t\, and the name
  // follows.
  return path.substr(0, path.find_last_of(L"\\/") + 1) + fileName;
}

std::optional<ChildProcess> ChildProcess::start(const std::wstring& program, const std::wstring& arguments) {
  std::wstring commandLine = L"\"" + program + L"\"";
  if (!arguments.empty()) commandLine += L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // Wine refuses a start now and then while it is busy starting others; a
  // moment later the same start succeeds.
  bool started = false;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt > 0) ::Sleep(250);
    // CreateProcessW may write into the command line, so it gets a modifiable buffer. The child
    // starts suspended so that it can join the job before it runs.
    started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, nullptr, &startup, &info) != FALSE;
  }
  if (!started) return std::nullopt;
  win::UniqueKernelHandle process(info.hProcess);
  win::UniqueKernelHandle thread(info.hThread);
  ::AssignProcessToJobObject(testJob(), process.get());
  ::ResumeThread(thread.get());
  return ChildProcess(std::move(process), info.dwProcessId);
}

ChildProcess::~ChildProcess() {
  // A moved-from object holds no handle and has nothing to end. TerminateProcess returns before
  // the process is gone, hence the bounded wait.
  if (process_ && isRunning()) {
    ::TerminateProcess(process_.get(), 255);
    ::WaitForSingleObject(process_.get(), 5000);
  }
}

std::optional<DWORD> ChildProcess::waitForExit(std::chrono::milliseconds timeout) const {
  if (!waitFor([&] { return !isRunning(); }, timeout)) return std::nullopt;
  DWORD code = 0;
  if (!::GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
  return code;
}

// A process handle is signalled once the process has ended, so a zero wait asks without blocking,
// and no exit code can be mistaken for still running.
bool ChildProcess::isRunning() const { return ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

std::vector<HWND> topLevelWindowsOf(DWORD processId, const wchar_t* className) {
  // Travels through the LPARAM, since a callback passed as a plain function pointer cannot
  // capture.
  struct Search {
    DWORD processId;
    const wchar_t* className;
    std::vector<HWND> found;
  } search{processId, className, {}};
  ::EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* s = reinterpret_cast<Search*>(context);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner != s->processId) return TRUE;
        if (s->className) {
          wchar_t name[256] = {};
          ::GetClassNameW(window, name, 256);
          if (std::wstring_view(name) != s->className) return TRUE;
        }
        s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND waitForWindowOf(DWORD processId, const wchar_t* className, std::chrono::milliseconds timeout) {
  HWND found = nullptr;
  waitFor(
      [&] {
        std::vector<HWND> windows = topLevelWindowsOf(processId, className);
        // Of several matches the first in EnumWindows' order is taken; found stays null if the
        // time runs out.
        found = windows.empty() ? nullptr : windows.front();
        return found != nullptr;
      },
      timeout);
  return found;
}

bool trayIconExists(HWND owner, UINT id) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner;
  data.uID = id;
  data.uFlags = 0;
  return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::wstring name, const std::wstring& value)
    : name_(std::move(name)) {
  // With no buffer the size includes the terminator, with one the length does not: "abc" gives 4,
  // then 3. An unset variable gives 0 and leaves previous_ empty, so the destructor removes it.
  DWORD size = ::GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
  if (size > 0) {
    std::wstring old(size, L'\0');
    DWORD length = ::GetEnvironmentVariableW(name_.c_str(), old.data(), size);
    old.resize(length);
    previous_ = std::move(old);
  }
  ::SetEnvironmentVariableW(name_.c_str(), value.c_str());
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
  ::SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
}

INPUT keyInput(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

void pressKeys(std::initializer_list<WORD> modifiers, WORD key) {
  std::vector<INPUT> inputs;
  for (WORD modifier : modifiers) inputs.push_back(keyInput(modifier, false));
  inputs.push_back(keyInput(key, false));
  inputs.push_back(keyInput(key, true));
  // Released in reverse: Ctrl and Shift with C gives Ctrl down, Shift down, C down, C up, Shift
  // up, Ctrl up.
  for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) inputs.push_back(keyInput(*it, true));
  ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

namespace {

constexpr wchar_t kSessionCredential[] = L"Sorvane/Session";
constexpr const wchar_t* kOlderSessionCredentials[] = {L"Nerimo/Session"};

}  // namespace

bool storeSession(const std::string& token) {
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = const_cast<LPWSTR>(kSessionCredential);
  credential.UserName = const_cast<LPWSTR>(L"Sorvane sign-in");
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  // The blob is the token's bytes without a terminator, so its size is the token's length.
  credential.CredentialBlobSize = static_cast<DWORD>(token.size());
  credential.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<char*>(token.data()));
  return ::CredWriteW(&credential, 0) != FALSE;
}

bool sessionStored() {
  PCREDENTIALW found = nullptr;
  // CredReadW allocates what it returns, so a find has to be freed even though only its presence
  // matters.
  if (!::CredReadW(kSessionCredential, CRED_TYPE_GENERIC, 0, &found)) return false;
  ::CredFree(found);
  return true;
}

void forgetSessions() {
  ::CredDeleteW(kSessionCredential, CRED_TYPE_GENERIC, 0);
  for (const wchar_t* older : kOlderSessionCredentials) ::CredDeleteW(older, CRED_TYPE_GENERIC, 0);
}

}  // namespace sorvane::host_testing
