#pragma once

#include <windows.h>

#include <string>

#include "base/win32_handles.h"

namespace sorvane {

// The class of every Win32Window; tests and a second instance find the main
// window by it.
inline constexpr wchar_t kMainWindowClassName[] = L"Sorvane.MainWindow";
// Set (to 1) on a window whose title bar the app has coloured, so that the
// system theme no longer overrides it.
inline constexpr wchar_t kTitleBarColoredProperty[] = L"Sorvane.TitleBarColored";
// The program's icon in its resources.
inline constexpr int kAppIconResource = 101;
// The smallest window the screens are laid out for, in logical pixels.
inline constexpr SIZE kMinimumWindowSize{760, 560};

enum class TitleBarTheme {
  keptAppColors,  // the app has coloured the title bar; nothing changed
  unknown,        // the Windows app theme could not be read; nothing changed
  dark,
  light,
};

// Gives the title bar the Windows app theme's dark or light frame, unless the
// app has coloured it itself.
TitleBarTheme updateTheme(HWND window);

// A top-level window whose client area is filled by one child window. Main
// thread only; at most one window per object.
class Win32Window {
 public:
  // Logical pixels (96 DPI).
  struct Point {
    unsigned x;
    unsigned y;
  };
  struct Size {
    unsigned width;
    unsigned height;
  };

  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window hidden, scaled to the monitor nearest `origin`, and
  // returns what onCreate() returns.
  bool create(const std::wstring& title, const Point& origin, const Size& size);
  // Returns whether the window is visible afterwards.
  bool show();
  // Runs onDestroy() and destroys the window if there is one.
  void destroy();
  // Makes `content` the child that fills the client area and has the focus.
  void setChildContent(HWND content);
  // When set, destroying the window ends the message loop.
  void setQuitOnClose(bool quitOnClose) { quitOnClose_ = quitOnClose; }

  HWND handle() const { return window_.get(); }
  RECT clientArea() const;

 protected:
  // Every message after WM_NCCREATE; unhandled ones go to DefWindowProcW.
  virtual LRESULT messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // After the window exists; false fails create().
  virtual bool onCreate() { return true; }
  // Before the window goes; may run more than once.
  virtual void onDestroy() {}

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  win::UniqueWindow window_;
  HWND child_ = nullptr;
  bool quitOnClose_ = false;
};

}  // namespace sorvane
