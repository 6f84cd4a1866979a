#pragma once

// The popup card's window in the popup host process: a borderless, rounded,
// always-on-top tool window beside a text field of another application,
// filled by an engine running the app module's "popupMain", and the
// "tolvik/popup" channel between that engine and the host.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "base/channels/popup_channel_contract.h"
#include "base/encodable_value.h"
#include "base/method_channel.h"
#include "base/win32_handles.h"
#include "engine/entry_point.h"
#include "engine/headless/headless_engine.h"
#include "engine/windows_view.h"

namespace sorvane {

class CredentialsChannel;

inline constexpr wchar_t kPopupWindowClass[] = L"SorvanePopup";
inline constexpr auto& kPopupChannelName = popup_channel::kName;
// Logical pixels.
inline constexpr int kPopupCardWidth = 440;
inline constexpr int kPopupMargin = 8;
inline constexpr double kPopupMinHeight = 80.0;
inline constexpr double kPopupMaxHeight = 560.0;
inline constexpr double kPopupDefaultHeight = 240.0;
inline constexpr COLORREF kPopupDarkBackground = 0x111410;
inline constexpr COLORREF kPopupLightBackground = 0xFFFFFF;
inline constexpr UINT_PTR kPopupFocusTimer = 1;
inline constexpr UINT kPopupFocusTimerMs = 250;
inline constexpr UINT_PTR kPopupShowTimer = 2;
inline constexpr UINT kPopupShowTimerMs = 400;

// Where the card goes, all in physical pixels: beside `field` inside
// `workArea`, or next to `button` when the field leaves no room.
struct PopupPlacementInput {
  RECT field{};
  RECT button{};
  RECT workArea{};
  double scale = 1.0;
  double height = kPopupDefaultHeight;  // logical pixels
  bool preferAbove = false;
};
RECT placePopup(const PopupPlacementInput& input);
double clampPopupHeight(double height);

// UI thread of the popup host process only.
class PopupWindow {
 public:
  // What the card asks of the process that shows it. The main process's
  // desktop integration implements it, and so does the popup host process,
  // which forwards each request over the link.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // The user accepted a suggestion. `reply` is answered exactly once: a
    // success value, an error code and message, or not implemented (also
    // what dropping it unanswered sends).
    virtual void accept(std::string text, std::unique_ptr<MethodResultSink> reply) = 0;
    virtual void openSettings() = 0;
    // Continue in the main window with this text.
    virtual void openInTolvik(std::string text) = 0;
    // A history entry, a map in the history's JSON form.
    virtual void addHistory(EncodableValue entry) = 0;
  };

  // `delegate` is not owned and must outlive this object. `lookup` finds
  // the engine's entry point "popupMain", which `createView` runs in the
  // engine's view (the headless engine's unless told otherwise).
  PopupWindow(Delegate& delegate, EntryPointLookup lookup, EngineViewFactory createView = &createHeadlessEngineView);
  // The engine's view goes first, then the window, then its class.
  ~PopupWindow();
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;

  // Creates the window and its engine once; afterwards reports whether the
  // engine exists.
  bool create();
  void open(EncodableMap request, const RECT& field, const RECT& button, HWND target, bool preferAbove);
  // `notify` sends "closed" to the card when it was shown.
  void hide(bool notify);
  void hideAndFocus(HWND window);
  void showAgain();

  // For tests and diagnostics.
  HWND handle() const { return window_.get(); }
  bool shown() const { return shown_; }
  double height() const { return height_; }
  COLORREF background() const { return background_; }
  bool engineReady() const { return engineReady_; }

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void handleCall(const MethodCall& call, std::unique_ptr<MethodResultSink> result);
  void show();
  void showNow(unsigned generation);
  void place();
  void stopTimer(UINT_PTR id);
  void setCloaked(bool cloaked);
  void resizeView();
  void callCard(const char* method, EncodableValue arguments = {});
  // The pending request holds captured text: wiped when it goes.
  void dropPending();

  Delegate& delegate_;
  EntryPointLookup lookup_;
  EngineViewFactory createView_;
  bool classRegistered_ = false;
  win::UniqueWindow window_;
  std::unique_ptr<EngineView> engine_;
  // Shown cloaked while waiting for the first frame of an engine that draws
  // only on screen.
  bool cloaked_ = false;
  std::unique_ptr<MethodChannel> channel_;
  std::unique_ptr<CredentialsChannel> credentials_;
  bool engineReady_ = false;
  std::optional<EncodableMap> pending_;
  RECT field_{};
  RECT button_{};
  HWND target_ = nullptr;
  bool preferAbove_ = false;
  COLORREF background_ = kPopupLightBackground;
  double height_ = kPopupDefaultHeight;
  bool shown_ = false;
  unsigned generation_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sorvane
