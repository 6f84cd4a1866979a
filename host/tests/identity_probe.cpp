// A program with windows of one kind, for the tests of application identity
// and the list of running applications. Runs until it is ended.
//
//   identity_probe window <title> [count]   visible titled top-level windows
//   identity_probe owned                    a visible window with a hidden owner
//   identity_probe tool                     a visible tool window
//   identity_probe untitled                 a visible window without a title
//   identity_probe framed <window>          a child window inside <window> (decimal handle)

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

constexpr wchar_t kClass[] = L"Sorvane.IdentityProbe";

HWND make(DWORD exStyle, const wchar_t* title, DWORD style, HWND parent) {
  return ::CreateWindowExW(exStyle, kClass, title, style, 40, 40, 320, 200, parent, nullptr,
                           ::GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = kClass;
  if (!::RegisterClassExW(&wc) || argc < 2) return 2;

  std::wstring mode = argv[1];
  bool made = false;
  if (mode == L"window" && argc >= 3) {
    int count = argc >= 4 ? std::wcstol(argv[3], nullptr, 10) : 1;
    for (int i = 0; i < count; ++i) made = make(0, argv[2], WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr) != nullptr;
  } else if (mode == L"owned") {
    HWND owner = make(0, L"Probe owner", WS_OVERLAPPEDWINDOW, nullptr);
    made = owner && make(0, L"Probe owned window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, owner);
  } else if (mode == L"tool") {
    made = make(WS_EX_TOOLWINDOW, L"Probe tool window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr) != nullptr;
  } else if (mode == L"untitled") {
    made = make(0, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr) != nullptr;
  } else if (mode == L"framed" && argc >= 3) {
    auto frame = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::wcstoll(argv[2], nullptr, 10)));
    made = make(0, L"Probe framed content", WS_CHILD | WS_VISIBLE, frame) != nullptr;
  }
  if (!made) return 3;

  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}
