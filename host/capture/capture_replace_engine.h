#pragma once

// Reading the selected text of another program and pasting a suggestion
// back into it, the way a user would: through the clipboard and Ctrl+C,
// Ctrl+A and Ctrl+V, paced by a 15 ms tick. A table of steps over
// DesktopInput, so that it runs and is tested on any desktop. Loop thread
// only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/channels/desktop_channel_contract.h"
#include "base/encodable_value.h"
#include "base/method_channel.h"
#include "host/capture/desktop_input.h"

namespace sorvane {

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

// The replace's answers to its caller, as the result map's "error".
inline constexpr auto& kReplaceBusy = desktop_channel::kBusy;
inline constexpr auto& kReplaceGone = desktop_channel::kGone;
inline constexpr auto& kReplaceClipboard = desktop_channel::kClipboard;
inline constexpr auto& kReplaceFocus = desktop_channel::kFocus;

// The waits of the step table, each measured from the start of its step
// on the first tick at or after it.
namespace engine_waits {
inline constexpr std::uint32_t kKeysReleasedMs = 1500;
inline constexpr std::uint32_t kFirstCopyMs = 400;
inline constexpr std::uint32_t kLastCopyMs = 1000;
inline constexpr std::uint32_t kSelectAllMs = 80;
inline constexpr std::uint32_t kFocusMs = 800;
inline constexpr std::uint32_t kPasteMs = 700;
}  // namespace engine_waits

// Where the popup opens beside a window's text.
struct FieldPlacement {
  ScreenRect field;
  // The field button, or the field again when there is none.
  ScreenRect button;
  bool preferAbove = false;
};

// What the field button's thread found in a field, in UTF-8.
struct FieldRead {
  enum class Kind { textRead, fieldEmpty, needsCopy };
  Kind kind = Kind::needsCopy;
  bool isSelection = false;
  bool preferAbove = false;
  // The answer to requestCapture() after a shortcut press; else a click on
  // the button.
  bool isShortcutReply = false;
  // With textRead; wiped by the engine.
  std::string text;
  WindowId window = 0;
  DesktopApp app;
  // Empty: the field was not located.
  ScreenRect field;
  ScreenRect button;
};

// The field button tracker as the engine reaches it.
class FieldAccess {
 public:
  virtual ~FieldAccess() = default;
  // The field the tracker follows in `window`, else the caret of its
  // thread, else a band along the bottom of its frame (preferAbove set).
  virtual FieldPlacement placementFor(WindowId window) = 0;
  // Asks the tracker's thread to read the focused field of `window`; true
  // when it will answer with a FieldRead whose isShortcutReply is set.
  virtual bool requestCapture(WindowId window) = 0;
};

// The capture request for the popup, with where to open it.
struct PopupRequest {
  // "status", "selection", "appName", "via", "selectedAll" and "text" when
  // there is one.
  EncodableMap request;
  ScreenRect field;
  ScreenRect button;
  WindowId target = 0;
  bool preferAbove = false;
};

// The application and place the popup was last opened for; kept after the
// capture for the popup's accept and its request to go on in the main window.
struct PopupTarget {
  WindowId window = 0;
  DesktopApp app;
  ScreenRect field;
  ScreenRect button;
  bool isSelection = true;
  bool viaShortcut = true;
  bool preferAbove = false;
  bool selectedAll = false;
};

class CaptureReplaceEngine {
 public:
  // What the engine needs from the program around it.
  class Owner {
   public:
    enum class Scope { allowed, notAllowed, excluded };

    virtual ~Owner() = default;
    // Whether the shortcut may read from `app`.
    virtual Scope scopeOf(const DesktopApp& app) = 0;
    // A press refused before anything was read: tell the app why, with the
    // program and window when known, and bring the main window forward.
    virtual void refuseShortcut(std::string_view status, const DesktopApp* app, WindowId window) = 0;
    virtual void ensurePopupRunning() = 0;
    // May move the request's values out; whatever is left in it is wiped
    // after this returns, and so must be whatever was moved.
    virtual void openPopup(PopupRequest& request) = 0;
    // Hides the popup and hands the focus back to `window`.
    virtual void hidePopupAndFocus(WindowId window) = 0;
    // Shows the popup again with what it showed.
    virtual void showPopupAgain() = 0;
    virtual void bringMainWindowForward() = 0;
  };

  CaptureReplaceEngine(DesktopInput& input, FieldAccess& fields, Owner& owner);
  // Ends what runs as shutdown() does.
  ~CaptureReplaceEngine();
  CaptureReplaceEngine(const CaptureReplaceEngine&) = delete;
  CaptureReplaceEngine& operator=(const CaptureReplaceEngine&) = delete;

  // The shortcut's own key (0: none), which the capture waits to be
  // released besides the modifiers.
  void setShortcutKey(std::uint32_t key) { shortcutKey_ = key; }

  // The global shortcut was pressed.
  void onShortcutPressed();
  // The field button's thread answered; its text is wiped.
  void onFieldRead(FieldRead& read);
  // The popup's accept: `text` goes into the popup's target in place of
  // what was captured. `reply` gets the result map once it has ended.
  void accept(std::string text, std::unique_ptr<MethodResultSink> reply);
  // The app's request to paste `text` over the selection in `window`.
  void replaceSelection(std::string text, WindowId window, std::unique_ptr<MethodResultSink> reply);
  // Stops the ticks, puts a saved clipboard back and answers a waiting
  // replace "busy".
  void shutdown();

  EngineStep step() const { return step_; }
  const PopupTarget& popupTarget() const { return target_; }

 private:
  void startCapture(WindowId window, const DesktopApp& app);
  void tick();
  void tickCapture(std::uint32_t elapsed);
  void tryCopyFallbackOr(const char* status);
  void finishCapture(const char* status, std::string* text = nullptr);
  void openPopup(const char* status, std::string* text, bool selection);

  void startReplace(WindowId window, std::string& text, bool selectAllBeforePaste, EngineOrigin origin,
                    std::unique_ptr<MethodResultSink> reply);
  void tickReplace(std::uint32_t elapsed);
  void finishReplace(bool ok, const char* error = nullptr);

  void enterStep(EngineStep step);
  void startTicking();
  void stopTicking();
  void resetEngine();

  DesktopInput& input_;
  FieldAccess& fields_;
  Owner& owner_;
  std::uint32_t shortcutKey_ = 0;

  PopupTarget target_;

  EngineStep step_ = EngineStep::idle;
  EngineOrigin origin_ = EngineOrigin::app;
  std::uint32_t stepStart_ = 0;
  WindowId engineWindow_ = 0;
  DesktopApp engineApp_;
  bool selectAllFallback_ = false;
  bool selectAllBeforePaste_ = false;
  SavedClipboard savedClipboard_;
  bool clipboardSaved_ = false;
  std::uint32_t expectedSequence_ = 0;
  std::unique_ptr<MethodResultSink> pendingReply_;
  bool ticking_ = false;
};

// The result map of the desktop channel: {"ok": ok} and "error" when given.
EncodableValue resultMap(bool ok, const char* error = nullptr);

}  // namespace sorvane
