#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/history_store.h"
#include "app/services/popup_bridge.h"
#include "app/services/sorvane_api.h"
#include "app/services/writing_catalog.h"
#include "app/state/writing_controller.h"
#include "base/liveness.h"
#include "base/notifier.h"
#include "base/task.h"

namespace sorvane {

class AccountController;
class AppSettings;

// Texts of a failed Accept; `appName` is the request's, or "the app".
inline constexpr char kAcceptAppClosedSuffix[] = " was closed. Copy the text instead.";
inline constexpr char kAcceptNoFocusPrefix[] = "Sorvane couldn't switch back to ";
inline constexpr char kAcceptNoFocusSuffix[] = ". Click in the text box and try again, or copy the text instead.";
inline constexpr char kAcceptBusyMessage[] = "Sorvane is still busy. Try again in a moment.";
inline constexpr char kAcceptClipboardBusyMessage[] = "Another app was using the clipboard. Try again in a moment.";
std::string acceptFailureMessage(ReplaceOutcome outcome, std::string_view appName);

// A whole-field capture longer than this many UTF-16 code units is shown for
// review before anything is sent.
inline constexpr std::size_t kReviewLength = 1000;

// The state of the popup card: one opening at a time, its own Write page
// state (without a history; finished suggestions go to the host with
// "history"), the sign-in, and the Accept that puts a suggestion back into
// the other application. Forwards every change of the writing state and of
// the account. Loop thread only.
//
// Operations may overlap (a new "open" while a run or an Accept is in
// flight); each re-checks after every wait that its opening is still the
// current one, and none touches the controller once it is disposed.
class PopupController final : public Notifier {
 public:
  // Everything given must outlive the controller. `settingsStoreError` is
  // the problem met when the settings store was made, handed to every reload
  // of the settings.
  PopupController(AppSettings& settings, std::optional<std::string> settingsStoreError, AccountController& account,
                  SorvaneApi& api, ChannelPopupBridge& bridge);
  ~PopupController() override;

  AppSettings& settings() const { return settings_; }
  AccountController& account() const { return account_; }
  ChannelPopupBridge& bridge() const { return bridge_; }
  WritingController& writing() { return writing_; }
  const WritingController& writing() const { return writing_; }

  // The current opening; none while the card is hidden.
  const std::optional<PopupRequest>& request() const { return request_; }
  // The tool of this opening.
  WritingAction defaultAction() const { return defaultAction_; }
  bool accepting() const { return accepting_; }
  // Why the last Accept failed.
  const std::optional<std::string>& message() const { return message_; }
  // Goes up by one at each opening.
  std::uint64_t openCount() const { return openCount_; }
  // The text must be reviewed before anything is sent.
  bool review() const { return review_; }
  // What the user wants to say; `smartReply` only.
  const std::optional<std::string>& about() const { return about_; }
  // The user copied a suggestion in this opening.
  bool copied() const { return copied_; }

  // The tool of the writing state's last run, else defaultAction().
  WritingAction action() const;
  // A result is shown and, trimmed, equals the input text trimmed.
  bool unchanged() const;
  // A result is shown and its tool is not `smartReply`.
  bool canAccept() const;

  // The host's "open": reloads the settings and the sign-in, then shows
  // `request` and, when it can be sent as it is, runs the tool of the
  // settings on it. An "open" started later supersedes this one.
  Task<void> open(PopupRequest request);
  // A tool chip, a tone or language chip, or the smart-reply field. `about`
  // is kept for `smartReply` only; a language becomes this process's
  // translation language.
  Task<void> run(WritingAction action, std::optional<std::string> about = std::nullopt,
                 std::optional<std::string> language = std::nullopt, std::optional<Tone> tone = std::nullopt);
  // The last tool again, with the stored `about`.
  Task<void> retry();
  // Puts the shown result into the other application. Does nothing unless a
  // result is shown, can be accepted and no Accept or run is in progress.
  // A call that fails outright counts as a busy clipboard.
  Task<void> accept();
  void markCopied();
  // Records the closing, hides the card, then tells the host.
  Task<void> dismiss();
  // Hides the card, then asks the host for the main window's settings.
  Task<void> openSettings();
  // Hides the card, then asks the host to continue with the text in the main
  // window.
  Task<void> openInTolvik();

  // Stops the writing state and never notifies again.
  void dispose() override;

 private:
  // The tool and tone of the suggestion shown, which can differ from the
  // writing state's last tool after a later run failed or was cancelled.
  struct Shown {
    WritingAction action;
    Tone tone;
  };

  // Runs `tool` on the writing state and, when that run's answer is what
  // is shown afterwards, remembers its tool and tone.
  Task<void> runWriting(WritingAction tool, std::optional<std::string> about);
  void cancelRun();
  void onWritingChanged();
  void onClosed();
  void reset();
  // The popup entry of the shown suggestion, when one is to be recorded.
  std::optional<HistoryEntry> entryFor(HistoryOutcome outcome) const;
  void record(HistoryOutcome outcome);
  void recordClosing();
  void send(std::optional<HistoryEntry> entry);
  void setRequest(std::optional<PopupRequest> request);

  AppSettings& settings_;
  std::optional<std::string> settingsStoreError_;
  AccountController& account_;
  ChannelPopupBridge& bridge_;
  WritingController writing_;
  // Tested by the operations in flight after each wait: they may end after
  // the controller is gone.
  Liveness liveness_;

  std::optional<PopupRequest> request_;
  WritingAction defaultAction_ = WritingAction::rewrite;
  bool accepting_ = false;
  std::optional<std::string> message_;
  std::uint64_t openCount_ = 0;
  bool review_ = false;
  std::optional<std::string> about_;
  bool copied_ = false;
  std::optional<Shown> shown_;
  // Bumped by every open() as it starts, so that an earlier one still
  // waiting for the settings or the sign-in gives way.
  std::uint64_t opening_ = 0;
  // Bumped whenever this controller cancels or starts a run, so that a run
  // that ends afterwards knows it no longer owns what is shown.
  std::uint64_t runSerial_ = 0;

  Subscription writingChanges_;
  Subscription accountChanges_;
  Subscription requests_;
  Subscription closes_;
};

}  // namespace sorvane
