/*
 * Mirrors the user's settings to the Windows host and turns what the host reports into Write page
 * text or a notice. A settings change runs sync(), whose four steps each compare the wanted state
 * with the last one sent and call the bridge only on a difference. Two of those calls have answers
 * that are awaited, and a send number decides whether an answer still counts. Shortcut events and
 * settings requests travel the other way, ending in notifyListeners(). Work that waits takes a
 * liveness token first and tests it after resuming, before touching members.
 */
#include "app/state/desktop_controller.h"

#include <utility>
#include <vector>

#include "app/state/writing_controller.h"
#include "base/secure_buffer.h"

namespace sorvane {

namespace {

constexpr char kNoAppName[] = "This app";

std::string_view text(bool value) { return value ? "true" : "false"; }

ShortcutNotice info(std::string message) { return ShortcutNotice{std::move(message), false, std::nullopt}; }
ShortcutNotice error(std::string message) { return ShortcutNotice{std::move(message), true, std::nullopt}; }

}  // namespace

DesktopController::DesktopController(WindowsDesktopBridge& bridge, AppSettings& settings, WritingController& writing)
    : bridge_(bridge), settings_(settings), writing_(writing) {
  // The three callbacks capture this, so dispose() drops their subscriptions. The sync() after
  // them needs no settings change to run: nothing is recorded as sent yet, so it makes every host
  // call.
  eventsSubscription_ = bridge_.events().listen([this](const ShortcutEvent& event) { handleEvent(event); });
  settingsRequestsSubscription_ =
      bridge_.settingsRequests().listen([this](const SettingsRequest&) { handleSettingsRequest(); });
  settingsSubscription_ = settings_.addListener([this] { sync(); });
  sync();
}

// Coroutines still waiting on the host hold a token of this liveness; ending it here makes them
// return without touching the destroyed members.
DesktopController::~DesktopController() { liveness_.end(); }

// Liveness ends first, so an answer that arrives from now on is discarded and cannot notify
// through the disposed Notifier.
void DesktopController::dispose() {
  liveness_.end();
  eventsSubscription_.reset();
  settingsRequestsSubscription_.reset();
  settingsSubscription_.reset();
  Notifier::dispose();
}

std::string DesktopController::shortcutLabel() const { return std::string(label(settings_.shortcutPreset())); }

// A reason is given only for inUse, failed and unavailable. The initial state is disabled, so no
// problem is reported before the host's first answer.
std::optional<std::string> DesktopController::shortcutProblem() const {
  switch (registration_) {
    case ShortcutRegistration::inUse:
      return shortcutLabel() + " is already used by another app. Choose a different shortcut.";
    case ShortcutRegistration::failed:
      return "Windows didn't accept this shortcut. Choose a different one.";
    case ShortcutRegistration::unavailable:
      return "The shortcut is only available in the Windows app.";
    case ShortcutRegistration::ok:
    case ShortcutRegistration::disabled:
      break;
  }
  return std::nullopt;
}

void DesktopController::dismissNotice() {
  if (!notice_) return;
  notice_.reset();
  notifyListeners();
}

// Nothing is sent to the host from here: the new list reaches it through the settings listener and
// syncAllowedApps(). While the scope is everywhere that step sends the excluded apps, so adding a
// selected app leaves the sent list as it was.
void DesktopController::allowApp(const SourceApp& app) {
  settings_.addApp(app.asTarget());
  notice_ = info(app.name() + " is now allowed. Select text there and press " + shortcutLabel() + ".");
  notifyListeners();
}

bool DesktopController::canReplaceInSource() const {
  const std::optional<SourceApp>& source = writing_.source();
  return source && source->windowId() && !bridge_.replaceUnavailable();
}

// Works in two halves around the paste: what identifies the target and the suggestion is copied
// before the wait, and the shared state is looked at again after it, because the Write page can
// change meanwhile.
Task<std::optional<ReplaceOutcome>> DesktopController::replaceInSource(std::string text) {
  const std::optional<SourceApp>& source = writing_.source();
  if (!source || !source->windowId()) {
    // On this path the bridge never takes over the text, so this copy is wiped before it is
    // released.
    wipe(text);
    co_return std::nullopt;
  }
  // Copied by value because source refers into the writing controller, which may load another text
  // during the wait.
  std::int64_t windowId = *source->windowId();
  std::optional<std::string> entryBefore = writing_.historyId();
  Liveness::Token life = liveness_.token();
  Task<ReplaceOutcome> replacing = bridge_.replaceSelection(std::move(text), windowId);
  ReplaceOutcome outcome = co_await replacing;
  // The paste did happen or fail, so the caller still learns the outcome, but writing_ and bridge_
  // may be gone and are left alone.
  if (!life.alive()) co_return outcome;
  if (bridge_.replaceUnavailable()) {
    // Not "the app was closed": this host cannot paste at all, so the page
    // treats the text as one without a window from now on.
    notifyListeners();
    co_return std::nullopt;
  }
  // The Write page may have moved on to another suggestion while the host
  // pasted; that one was not put into the application. An id that arrived
  // during the paste still belongs to the pasted suggestion.
  if (outcome == ReplaceOutcome::replaced && (!entryBefore || writing_.historyId() == entryBefore)) {
    writing_.markOutcome(HistoryOutcome::replaced);
  }
  co_return outcome;
}

void DesktopController::sync() {
  syncShortcut();
  syncAllowedApps();
  syncFieldButton();
  syncBackground();
}

// An incomplete setup and a switched-off shortcut are both sent as no preset.
void DesktopController::syncShortcut() {
  std::optional<ShortcutPreset> wanted;
  if (settings_.setupComplete() && settings_.shortcutEnabled()) wanted = settings_.shortcutPreset();
  // The flag is needed because an empty lastShortcut_ has two meanings: nothing sent yet, or "no
  // shortcut" sent. Without it, a first sync with the shortcut off would look unchanged and the
  // host would never be told.
  if (shortcutSentOnce_ && wanted == lastShortcut_) return;
  shortcutSentOnce_ = true;
  lastShortcut_ = wanted;
  // The number goes up with each send and travels with its answer. If sends 1 and 2 are both
  // waiting, the answer to 1 finds shortcutSends_ at 2 and is ignored.
  spawn(awaitShortcut(bridge_.setShortcut(wanted), ++shortcutSends_));
}

Task<void> DesktopController::awaitShortcut(Task<ShortcutRegistration> answer, std::uint64_t send) {
  Liveness::Token life = liveness_.token();
  ShortcutRegistration registration = co_await answer;
  // Only the answer to the newest request counts: an older one arriving
  // late must not overwrite it.
  if (!life.alive() || send != shortcutSends_) co_return;
  registration_ = registration;
  notifyListeners();
}

// Runs before setup is complete as well, unlike the shortcut and the field button. The flag tells
// the host how to read the list: true means everything except these apps, false means only these.
void DesktopController::syncAllowedApps() {
  bool everywhere = settings_.scope() == WorkScope::everywhere;
  std::vector<TargetApp> apps = everywhere ? settings_.excludedApps() : settings_.selectedApps();
  std::vector<std::string> executables;
  executables.reserve(apps.size());
  // The key joins the flag and the executables in list order, for example "true|a.exe|b.exe". The
  // flag must be part of it, since the same apps mean the opposite in the other scope; reordering
  // the list also counts as a change.
  std::string listKey(text(everywhere));
  listKey += '|';
  for (std::size_t i = 0; i < apps.size(); ++i) {
    if (i > 0) listKey += '|';
    listKey += apps[i].executable();
    executables.push_back(apps[i].executable());
  }
  if (listKey == lastAppListKey_) return;
  lastAppListKey_ = std::move(listKey);
  spawn(bridge_.setAllowedApps(everywhere, std::move(executables)));
}

void DesktopController::syncFieldButton() {
  bool enabled = settings_.setupComplete() && settings_.fieldButtonEnabled();
  FieldButtonStyle style{settings_.accentColor(), settings_.buttonIcon(), settings_.buttonAnimation()};
  // Both remembered values start empty, and an empty optional equals no value, so the first call
  // always sends without a separate flag. A style change is sent even while the button is off.
  if (enabled == lastFieldButtonEnabled_ && style == lastFieldButtonStyle_) return;
  lastFieldButtonEnabled_ = enabled;
  lastFieldButtonStyle_ = style;
  spawn(bridge_.setFieldButton(enabled, style));
}

void DesktopController::syncBackground() {
  bool runInBackground = settings_.runInBackground();
  // Before setup is complete the host's startup entry is left alone.
  std::optional<bool> startup;
  if (settings_.setupComplete()) startup = settings_.startWithWindows();
  // Gives keys such as "true|null" before setup and "true|false" after it. The third state, null,
  // makes finishing setup count as a change even when the startup setting is false.
  std::string backgroundKey(text(runInBackground));
  backgroundKey += '|';
  backgroundKey += startup ? text(*startup) : "null";
  if (backgroundKey == lastBackgroundKey_) return;
  lastBackgroundKey_ = std::move(backgroundKey);
  spawn(awaitBackground(bridge_.setBackground(runInBackground, startup), ++backgroundSends_));
}

// Drops outdated answers by the same numbering as awaitShortcut(), but notifies only when the
// failure flag flips: a second refusal in a row changes nothing for listeners.
Task<void> DesktopController::awaitBackground(Task<bool> answer, std::uint64_t send) {
  Liveness::Token life = liveness_.token();
  bool accepted = co_await answer;
  if (!life.alive() || send != backgroundSends_) co_return;
  if (startupFailed_ == !accepted) co_return;
  startupFailed_ = !accepted;
  notifyListeners();
}

// Sets or clears the notice according to the status, then raises the serial and notifies in every
// case once setup is complete.
void DesktopController::handleEvent(const ShortcutEvent& event) {
  if (!settings_.setupComplete()) {
    // The shell is not shown yet, so there is nowhere to put a notice; only
    // text that names no application is kept for the Write page.
    if (event.status == ShortcutStatus::captured && !event.app) writing_.load(event.text.value_or(std::string()));
    return;
  }
  std::string name = event.app ? event.app->name() : std::string(kNoAppName);
  switch (event.status) {
    case ShortcutStatus::captured:
      // The text is loaded together with its source app, which canReplaceInSource() and
      // replaceInSource() later read back. A capture without text loads an empty string.
      writing_.load(event.text.value_or(std::string()), event.app);
      notice_.reset();
      break;
    case ShortcutStatus::empty:
      notice_ = info("No selected text was found in " + name + ". Select some text and press " + shortcutLabel() +
                     " again. Some apps, such as games or remote desktops, don't let other apps copy text.");
      break;
    case ShortcutStatus::notText:
      notice_ = info("What's selected in " + name + " isn't text, so Sorvane can't work with it.");
      break;
    case ShortcutStatus::notAllowed:
      // The only notice that carries an app, so the page can offer to allow it; event.app may be
      // empty, and then there is no candidate.
      notice_ =
          ShortcutNotice{"Sorvane isn't turned on for " + name + ", so nothing was read from it.", false, event.app};
      break;
    case ShortcutStatus::elevated:
      notice_ = error(name +
                      " is running as administrator, and Windows doesn't let Sorvane read from it. Copy and paste "
                      "the text into Sorvane instead.");
      break;
    case ShortcutStatus::unsupported:
      notice_ = error(
          "Sorvane can't access this app. It may be running as administrator or protected by Windows. Copy and "
          "paste the text instead.");
      break;
    case ShortcutStatus::focusChanged:
      notice_ = info("You switched windows before the text could be read. Try again.");
      break;
    case ShortcutStatus::clipboard:
      notice_ = error("Another app was using the clipboard. Try again in a moment.");
      break;
    case ShortcutStatus::self:
    case ShortcutStatus::noWindow:
      notice_.reset();
      break;
  }
  // Two equal events in a row produce equal notices, so only the serial shows listeners that the
  // shortcut was used again.
  ++noticeSerial_;
  notifyListeners();
}

void DesktopController::handleSettingsRequest() {
  ++settingsRequestSerial_;
  notifyListeners();
}

}  // namespace sorvane
