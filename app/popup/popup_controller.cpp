#include "app/popup/popup_controller.h"

#include <utility>

#include "app/services/unicode_text.h"
#include "app/state/account_controller.h"
#include "app/state/app_settings.h"
#include "base/secure_buffer.h"
#include "base/utf.h"

namespace sorvane {

namespace {

// HistoryEntry offers no way to change its texts; this copy is the
// caller's own (not a const object) and about to go, so wiping it in place
// is sound.
void wipeTexts(std::optional<HistoryEntry>& entry) {
  if (!entry) return;
  wipe(const_cast<std::string&>(entry->original()));
  wipe(const_cast<std::string&>(entry->result()));
  entry.reset();
}

}  // namespace

std::string acceptFailureMessage(ReplaceOutcome outcome, std::string_view appName) {
  std::string name = appName.empty() ? std::string("the app") : std::string(appName);
  switch (outcome) {
    case ReplaceOutcome::replaced:
      return {};
    case ReplaceOutcome::appClosed:
      return name + kAcceptAppClosedSuffix;
    case ReplaceOutcome::couldNotFocus:
      return kAcceptNoFocusPrefix + name + kAcceptNoFocusSuffix;
    case ReplaceOutcome::busy:
      return kAcceptBusyMessage;
    case ReplaceOutcome::clipboardBusy:
      break;
  }
  return kAcceptClipboardBusyMessage;
}

PopupController::PopupController(AppSettings& settings, std::optional<std::string> settingsStoreError,
                                 AccountController& account, SorvaneApi& api, ChannelPopupBridge& bridge)
    : settings_(settings),
      settingsStoreError_(std::move(settingsStoreError)),
      account_(account),
      bridge_(bridge),
      writing_(api, account, settings, nullptr) {
  // Every subscription is ended by dispose(), before `this` goes.
  writingChanges_ = writing_.addListener([this] { onWritingChanged(); });
  accountChanges_ = account_.addListener([this] { notifyListeners(); });
  requests_ = bridge_.requests().listen([this](const PopupRequest& request) { spawn(open(request)); });
  closes_ = bridge_.closes().listen([this](const PopupClosed&) { onClosed(); });
}

PopupController::~PopupController() { dispose(); }

WritingAction PopupController::action() const { return writing_.action().value_or(defaultAction_); }

bool PopupController::unchanged() const {
  const std::optional<std::string>& result = writing_.result();
  return result && trimWhitespace(*result) == trimWhitespace(writing_.input().text);
}

bool PopupController::canAccept() const { return writing_.result() && writing_.action() != WritingAction::smartReply; }

Task<void> PopupController::open(PopupRequest request) {
  Liveness::Token life = liveness_.token();
  std::uint64_t opening = ++opening_;
  cancelRun();

  Task<void> reloading = settings_.load(settingsStoreError_);
  co_await reloading;
  if (!life.alive() || opening != opening_) {
    wipe(request.text);
    co_return;
  }

  // The first opening waits for the profile; later ones show the card at
  // once and let the refresh finish in the background.
  bool firstProfile = !account_.account().has_value();
  Task<void> signingIn = account_.load(firstProfile);
  co_await signingIn;
  if (!life.alive() || opening != opening_) {
    wipe(request.text);
    co_return;
  }

  defaultAction_ = settings_.popupAction();
  if (defaultAction_ == WritingAction::adjustTone) writing_.setTone(settings_.popupTone());

  bool captured = request.status == PopupStatus::captured;
  bool review = request.selectedAll && utf16Length(request.text) > kReviewLength;
  std::string text = captured ? request.text : std::string();
  setRequest(std::move(request));
  accepting_ = false;
  message_.reset();
  ++openCount_;
  review_ = review;
  writing_.load(std::move(text));
  shown_.reset();
  notifyListeners();

  if (captured && !review_ && account_.status() == AccountStatus::signedIn && !writing_.blockedReason()) {
    Task<void> running = runWriting(defaultAction_, std::nullopt);
    co_await running;
  }
}

Task<void> PopupController::run(WritingAction action, std::optional<std::string> about,
                                std::optional<std::string> language, std::optional<Tone> tone) {
  if (action != WritingAction::smartReply) about.reset();
  about_ = about;
  if (tone) writing_.setTone(*tone);
  if (language) settings_.setTranslateLanguage(*language);
  defaultAction_ = action;
  message_.reset();
  review_ = false;
  notifyListeners();
  Task<void> running = runWriting(action, std::move(about));
  co_await running;
}

Task<void> PopupController::retry() { return run(action(), about_); }

Task<void> PopupController::runWriting(WritingAction tool, std::optional<std::string> about) {
  Liveness::Token life = liveness_.token();
  cancelRun();
  std::uint64_t serial = runSerial_;
  Task<void> running = writing_.run(tool, std::move(about));
  co_await running;
  if (!life.alive() || serial != runSerial_) co_return;
  if (writing_.status() == WritingStatus::success && writing_.action() == tool && writing_.result()) {
    shown_ = Shown{tool, writing_.tone()};
  }
}

void PopupController::cancelRun() {
  ++runSerial_;
  writing_.cancel();
}

Task<void> PopupController::accept() {
  // Accept is offered only while the suggestion itself is on the card: an
  // error or a run in progress hides it.
  if (accepting_ || writing_.status() != WritingStatus::success || !canAccept()) co_return;
  Liveness::Token life = liveness_.token();
  std::uint64_t opening = openCount_;
  accepting_ = true;
  message_.reset();
  notifyListeners();

  // Taken now: what was accepted is recorded, whatever the card does while
  // the host replaces the text.
  std::optional<HistoryEntry> accepted = entryFor(HistoryOutcome::accepted);
  ReplaceOutcome outcome = ReplaceOutcome::clipboardBusy;
  Task<ReplaceOutcome> replacing = bridge_.accept(*writing_.result());
  try {
    outcome = co_await replacing;
  } catch (const PopupBridgeException&) {
    // The host could not even try; to the user that is a busy clipboard.
  }
  // A newer opening, or a card dismissed meanwhile, owns the state now; both
  // have cleared `accepting` already.
  if (!life.alive() || opening != openCount_ || !request_) {
    wipeTexts(accepted);
    co_return;
  }

  accepting_ = false;
  if (outcome == ReplaceOutcome::replaced) {
    send(std::move(accepted));
    reset();
    co_return;
  }
  wipeTexts(accepted);
  message_ = acceptFailureMessage(outcome, request_->appName);
  notifyListeners();
}

void PopupController::markCopied() {
  if (copied_) return;
  copied_ = true;
  notifyListeners();
}

Task<void> PopupController::dismiss() {
  recordClosing();
  reset();
  return bridge_.dismiss();
}

Task<void> PopupController::openSettings() {
  reset();
  return bridge_.openSettings();
}

Task<void> PopupController::openInTolvik() {
  std::string text = writing_.input().text;
  reset();
  Task<void> opening = bridge_.openInTolvik(text);
  wipe(text);
  return opening;
}

void PopupController::onWritingChanged() {
  if (!writing_.result()) shown_.reset();
  notifyListeners();
}

void PopupController::onClosed() {
  // The host hides the card itself on its way to pasting, and the card's
  // window may report that as a closing before the host's hide reaches it.
  // The accept's outcome settles such a closing: an accepted suggestion is
  // not also dismissed, and a refused one stays with its reason, which the
  // host shows by bringing the card back.
  if (accepting_) return;
  recordClosing();
  reset();
}

void PopupController::reset() {
  cancelRun();
  writing_.load(std::string());
  copied_ = false;
  setRequest(std::nullopt);
  accepting_ = false;
  message_.reset();
  review_ = false;
  about_.reset();
  shown_.reset();
  notifyListeners();
}

std::optional<HistoryEntry> PopupController::entryFor(HistoryOutcome outcome) const {
  const std::optional<std::string>& result = writing_.result();
  if (!settings_.historyEnabled() || !request_ || !result || !shown_) return std::nullopt;
  return HistoryEntry::now({
      .action = shown_->action,
      .tone = shown_->tone,
      .original = writing_.input().text,
      .result = *result,
      .appName = request_->appName,
      .source = HistorySource::popup,
      .outcome = outcome,
  });
}

void PopupController::record(HistoryOutcome outcome) { send(entryFor(outcome)); }

void PopupController::recordClosing() { record(copied_ ? HistoryOutcome::copied : HistoryOutcome::dismissed); }

void PopupController::send(std::optional<HistoryEntry> entry) {
  if (!entry) return;
  spawn(bridge_.history(*entry));
  wipeTexts(entry);
}

void PopupController::setRequest(std::optional<PopupRequest> request) {
  if (request_) wipe(request_->text);
  request_ = std::move(request);
}

void PopupController::dispose() {
  if (!liveness_.alive()) return;
  liveness_.end();
  writingChanges_.reset();
  accountChanges_.reset();
  requests_.reset();
  closes_.reset();
  writing_.dispose();
  setRequest(std::nullopt);
  Notifier::dispose();
}

}  // namespace sorvane
