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
#include "host/desktop/app_identity.h"
#include "host/desktop/clipboard.h"
#include "host/desktop/field_button.h"
#include "host/desktop/popup_link.h"
#include "host/popup/popup_window.h"
#include "host/window/tray_icon.h"

namespace sorvane {

inline constexpr char kDesktopChannelName[] = "tolvik/desktop";
// Identifies both the global shortcut and the engine's timer on the main
// window.
inline constexpr UINT_PTR kShortcutId = 0x5255;
inline constexpr UINT kEngineTickMs = 15;

// The steps of a capture (releaseKeys to selectAllThenCopy) and of a
// replace (awaitFocus to awaitPaste).
enum class EngineStep {
  idle,
  releaseKeys,
  awaitCopy,
  selectAllThenCopy,
  awaitFocus,
  releaseKeysBeforePaste,
  selectAllThenPaste,
  awaitPaste,
};

// Who the running capture or replace answers to.
enum class EngineOrigin { popup, app };

// Connects the app module to the desktop: answers "tolvik/desktop", owns the
// global shortcut, the popup host link, the field button tracker and the tray
// icon, decides what closing the main window means, reads the selected text
// of other applications and pastes suggestions back into them. Sees every
// message of the main window before anything else. Main thread only.
class DesktopIntegration final : public PopupWindow::Delegate {
 public:
  struct Parts {
    // Without one, the popup host process of PopupHost.
    PopupLinkFactory popup;
    // Without one, the tracker over UI Automation (TrackingFieldButton).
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
  EngineStep step() const { return step_; }
  HWND popupTargetWindow() const { return target_.window; }
  FieldButton* fieldButton() { return fieldButton_.get(); }

 private:
  struct PopupTarget {
    HWND window = nullptr;
    AppIdentity app;
    RECT field{};
    RECT button{};
    bool isSelection = true;
    bool viaShortcut = true;
    bool preferAbove = false;
    bool selectedAll = false;
  };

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
  void reportShortcut(const char* status, const AppIdentity* identity = nullptr, HWND window = nullptr,
                      std::string* text = nullptr);

  // Capture.
  void onShortcutPressed();
  void onFieldReport(std::unique_ptr<FieldReport> report);
  void startCapture(HWND window, const AppIdentity& identity);
  void tick();
  void tickCapture(DWORD elapsed);
  void tryCopyFallbackOr(const char* status);
  void finishCapture(const char* status, std::string* text = nullptr);
  void openPopup(const char* status, std::string* text, bool selection);
  void resetEngine();
  void startTimer();
  void stopTimer();

  // Replace.
  void startReplace(HWND window, std::wstring& text, bool selectAllBeforePaste, EngineOrigin origin,
                    std::unique_ptr<MethodResultSink> reply);
  void tickReplace(DWORD elapsed);
  void finishReplace(bool ok, const char* error = nullptr);
  void enterStep(EngineStep step);

  HWND mainWindow_;
  BinaryMessenger& messenger_;
  MethodChannel channel_;
  std::unique_ptr<PopupLink> popup_;
  std::unique_ptr<FieldButton> fieldButton_;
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

  PopupTarget target_;

  EngineStep step_ = EngineStep::idle;
  EngineOrigin origin_ = EngineOrigin::app;
  DWORD stepStart_ = 0;
  HWND engineWindow_ = nullptr;
  AppIdentity engineApp_;
  bool selectAllFallback_ = false;
  bool selectAllBeforePaste_ = false;
  SavedClipboard savedClipboard_;
  bool clipboardSaved_ = false;
  DWORD expectedSequence_ = 0;
  std::unique_ptr<MethodResultSink> pendingReply_;
  bool timerRunning_ = false;
};

}  // namespace sorvane
