#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/binary_messenger.h"
#include "base/channels/desktop_channel_contract.h"
#include "base/method_channel.h"
#include "host/capture/capture_replace_engine.h"
#include "host/desktop/app_identity.h"
#include "host/desktop/desktop_input_win.h"
#include "host/desktop/field_button.h"
#include "host/desktop/popup_link.h"
#include "host/popup/popup_window.h"
#include "host/window/background_owner.h"

namespace sorvane {

inline constexpr auto& kDesktopChannelName = desktop_channel::kName;

// Connects the app module to the desktop: answers "tolvik/desktop", owns the
// global shortcut, the popup host link and the field button tracker, and
// drives the capture and replace engine over the Win32 desktop. Background
// mode and the tray belong to the main window's BackgroundOwner, which this
// object tells what the app chose. Main thread only.
class DesktopIntegration final : public PopupWindow::Delegate, private CaptureReplaceEngine::Owner {
 public:
  struct Parts {
    // Without one, the popup host process of PopupHost.
    PopupLinkFactory popup;
    // Without one, the tracker over UI Automation (TrackingFieldButton).
    std::function<std::unique_ptr<FieldButton>(HWND mainWindow)> fieldButton;
  };

  // `messenger` is the host's side of the engine's channels; `background`
  // outlives this object.
  DesktopIntegration(HWND mainWindow, BinaryMessenger& messenger, BackgroundOwner& background, Parts parts = {});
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

  // A quit was asked: the popup goes without telling the card.
  void hidePopupForQuit();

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
  BackgroundOwner& background_;
  std::unique_ptr<PopupLink> popup_;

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
