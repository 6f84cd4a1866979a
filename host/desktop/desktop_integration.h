#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/binary_messenger.h"
#include "base/method_channel.h"
#include "host/capture/capture_replace_engine.h"
#include "host/desktop/app_identity.h"
#include "host/desktop/desktop_input_win.h"
#include "host/desktop/field_button.h"
#include "host/desktop/popup_link.h"
#include "host/popup/popup_window.h"
#include "host/window/tray_icon.h"

namespace sorvane {

inline constexpr char kDesktopChannelName[] = "tolvik/desktop";

// Connects the app module to the desktop: answers "tolvik/desktop", owns the
// global shortcut, the popup host link, the field button tracker and the tray
// icon, decides what closing the main window means, and drives the capture
// and replace engine over the Win32 desktop. Sees every message of the main
// window before anything else. Main thread only.
class DesktopIntegration final : public PopupWindow::Delegate, private CaptureReplaceEngine::Owner {
 public:
  struct Parts {
    // Without one, the popup host process of PopupHost.
    PopupLinkFactory popup;
    // Without one, the tracker stand-in that never follows a field.
    std::function<std::unique_ptr<FieldButton>(HWND mainWindow)> fieldButton;
  };

  // `messenger` is the host's side of the engine's channels.
  DesktopIntegration(HWND mainWindow, BinaryMessenger& messenger, Parts parts = {});
  // Releases everything registered with Windows; a waiting replace is
  // answered "busy" and a saved clipboard is put back.
  ~DesktopIntegration() override;
  DesktopIntegration(const DesktopIntegration&) = delete;
  DesktopIntegration& operator=(const DesktopIntegration&) = delete;

  // The result when the message was handled here; none lets the window's
  // other handlers see it.
  std::optional<LRESULT> handleWindowMessage(UINT message, WPARAM wparam, LPARAM lparam) noexcept;

  // The popup card's requests.
  void accept(std::string text, std::unique_ptr<MethodResultSink> reply) override;
  void openSettings() override;
  void openInTolvik(std::string text) override;
  void addHistory(EncodableValue entry) override;

  // Background mode: closing hides the window while it is on.
  void setRunInBackground(bool runInBackground) { runInBackground_ = runInBackground; }
  bool runInBackground() const { return runInBackground_; }
  // The tray's "Quit Sorvane" and the app's quit request: the window then
  // really closes.
  void requestQuit();
  bool balloonShown() const { return balloonShown_; }
  TrayIcon* trayIcon() { return tray_.get(); }

  // What the object holds now, for diagnostics and tests.
  bool shortcutRegistered() const { return registered_; }
  bool foregroundHookInstalled() const { return static_cast<bool>(foregroundHook_); }
  EngineStep step() const { return engine_->step(); }
  HWND popupTargetWindow() const { return toHwnd(engine_->popupTarget().window); }
  FieldButton* fieldButton() { return fields_->tracker(); }

 private:
  static void CALLBACK onForegroundChanged(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) noexcept;

  // Channel.
  void handleCall(const MethodCall& call, std::unique_ptr<MethodResultSink> result);
  void setShortcut(const EncodableValue& arguments, MethodResultSink& result);
  void setAllowedApps(const EncodableValue& arguments, MethodResultSink& result);
  void setFieldButton(const MethodCall& call, MethodResultSink& result);
  void setBackground(const EncodableValue& arguments, MethodResultSink& result);
  void notify(const EncodableValue& arguments, MethodResultSink& result);
  void setTitleBar(const EncodableValue& arguments, MethodResultSink& result);
  void replaceSelection(const EncodableValue& arguments, std::unique_ptr<MethodResultSink> result);
  bool isAllowedApp(const AppIdentity& identity) const;
  void updateHotkeyRegistration();
  void reportShortcut(const char* status, const DesktopApp* app = nullptr, WindowId window = 0,
                      std::string* text = nullptr);

  // The engine's owner.
  Scope scopeOf(const DesktopApp& app) override;
  void refuseShortcut(std::string_view status, const DesktopApp* app, WindowId window) override;
  void ensurePopupRunning() override;
  void openPopup(PopupRequest& request) override;
  void hidePopupAndFocus(WindowId window) override;
  void showPopupAgain() override;
  void bringMainWindowForward() override;

  HWND mainWindow_;
  BinaryMessenger& messenger_;
  MethodChannel channel_;
  std::unique_ptr<PopupLink> popup_;
  std::unique_ptr<TrayIcon> tray_;

  bool runInBackground_ = true;
  bool quitting_ = false;
  bool balloonShown_ = false;

  bool registered_ = false;
  bool active_ = false;
  UINT key_ = 0;
  UINT modifiers_ = 0;

  bool everywhere_ = true;
  std::set<std::wstring> executables_;
  win::UniqueWinEventHook foregroundHook_;

  // The desktop the engine works on, the tracker it reads fields through,
  // and the engine itself, which needs both.
  std::unique_ptr<Win32DesktopInput> input_;
  std::unique_ptr<Win32FieldAccess> fields_;
  std::unique_ptr<CaptureReplaceEngine> engine_;
};

}  // namespace sorvane
