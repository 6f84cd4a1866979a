// The other application of the capture and replace tests: a window with a
// multi-line edit box, started as its own process.
//
//   sorvane_target                  the edit box; Ctrl+A, Ctrl+C and Ctrl+V
//                                   select all, copy the selection and paste
//   sorvane_target --copy-image     Ctrl+C puts a bitmap, not text, on the
//                                   clipboard
//   sorvane_target --hold-hotkey=<modifiers>,<key>
//                                   registers that global shortcut and keeps
//                                   it (exit code 3 when it cannot)
//   sorvane_target --hold-clipboard keeps the clipboard open (exit code 3
//                                   when it cannot)
//   sorvane_target --two-boxes      a second edit box below the first, with
//                                   the window 640 high; WM_APP+7 with
//                                   wParam 0 or 1 posted to the frame gives
//                                   that box the focus
//
// Wine's edit control does not select all on Ctrl+A, so the box handles the
// three chords itself, as a real editor's edit box does. Copying an empty
// selection leaves the clipboard alone, as Notepad does. Runs until ended.

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

constexpr wchar_t kClass[] = L"Sorvane.TargetApp";
WNDPROC editProc = nullptr;
bool copyImage = false;
bool twoBoxes = false;
constexpr UINT kFocusBox = WM_APP + 7;

void copyBitmap(HWND owner) {
  if (!::OpenClipboard(owner)) return;
  ::EmptyClipboard();
  // A 1 x 1 pixel 32-bit DIB.
  constexpr std::size_t size = sizeof(BITMAPINFOHEADER) + 4;
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (block) {
    auto* header = static_cast<BITMAPINFOHEADER*>(::GlobalLock(block));
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = 1;
    header->biHeight = 1;
    header->biPlanes = 1;
    header->biBitCount = 32;
    header->biCompression = BI_RGB;
    ::GlobalUnlock(block);
    if (!::SetClipboardData(CF_DIB, block)) ::GlobalFree(block);
  }
  ::CloseClipboard();
}

LRESULT CALLBACK editBox(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
  bool ctrl = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
  if (message == WM_KEYDOWN && ctrl) {
    switch (wparam) {
      case 'A':
        ::SendMessageW(edit, EM_SETSEL, 0, -1);
        return 0;
      case 'C': {
        DWORD start = 0, end = 0;
        ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        if (copyImage) {
          copyBitmap(edit);
        } else if (start != end) {
          ::SendMessageW(edit, WM_COPY, 0, 0);
        }
        return 0;
      }
      case 'V':
        ::SendMessageW(edit, WM_PASTE, 0, 0);
        return 0;
      default:
        break;
    }
  }
  // The control characters of the chords must not reach the box as well.
  if (message == WM_CHAR && (wparam == 0x01 || wparam == 0x03 || wparam == 0x16)) return 0;
  return ::CallWindowProcW(editProc, edit, message, wparam, lparam);
}

HWND editOf(HWND window) { return ::FindWindowExW(window, nullptr, L"Edit", nullptr); }
HWND secondEditOf(HWND window) { return ::FindWindowExW(window, editOf(window), L"Edit", nullptr); }

LRESULT CALLBACK frame(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      if (twoBoxes) {
        int half = HIWORD(lparam) / 2;
        ::MoveWindow(editOf(window), 0, 0, LOWORD(lparam), half - 10, TRUE);
        ::MoveWindow(secondEditOf(window), 0, half + 10, LOWORD(lparam), HIWORD(lparam) - half - 10, TRUE);
      } else {
        ::MoveWindow(editOf(window), 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
      }
      return 0;
    case kFocusBox:
      ::SetFocus(wparam == 1 ? secondEditOf(window) : editOf(window));
      return 0;
    case WM_SETFOCUS:
      ::SetFocus(editOf(window));
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Held before the window appears: a test that sees the window may rely on it.
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (arg == L"--copy-image") {
      copyImage = true;
    } else if (arg.rfind(L"--hold-hotkey=", 0) == 0) {
      wchar_t* rest = nullptr;
      auto modifiers = static_cast<UINT>(std::wcstoul(arg.c_str() + 14, &rest, 10));
      auto key = static_cast<UINT>(std::wcstoul(rest + (*rest == L',' ? 1 : 0), nullptr, 10));
      if (!::RegisterHotKey(nullptr, 1, modifiers, key)) return 3;
    } else if (arg == L"--two-boxes") {
      twoBoxes = true;
    } else if (arg == L"--hold-clipboard") {
      if (!::OpenClipboard(nullptr)) return 3;
    }
  }

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = frame;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = kClass;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  if (!::RegisterClassExW(&wc)) return 2;

  HWND window = ::CreateWindowExW(0, kClass, L"Sorvane target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 480,
                                  twoBoxes ? 640 : 320, nullptr, nullptr, wc.hInstance, nullptr);
  if (!window) return 2;
  for (int box = 0; box < (twoBoxes ? 2 : 1); ++box) {
    HWND edit = ::CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL,
                                  0, 0, 480, 320, window, nullptr, wc.hInstance, nullptr);
    if (!edit) return 2;
    auto previous =
        reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&editBox)));
    if (!editProc) editProc = previous;
  }
  if (twoBoxes) {
    // The first size came before the boxes existed.
    RECT client{};
    ::GetClientRect(window, &client);
    ::SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  }
  HWND edit = editOf(window);

  ::SetForegroundWindow(window);
  ::SetFocus(edit);

  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}
