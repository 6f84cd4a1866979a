/*
 * Compares published versions with the running one, remembers a newer one and carries it from
 * download to a started installer. The public methods are thin: the data and the two coroutines,
 * runCheck() and runInstall(), live in a shared State, so an operation still suspended when the
 * controller goes away has valid data to resume into. Both look at `disposed` again after asking
 * the service or the updater. The status decides who may change what: a check leaves it alone
 * while a download or installation is under way. A check that has run arms the one timer for the
 * next.
 */
#include "app/state/update_controller.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <utility>

#include "app/state/app_settings.h"

namespace sorvane {

namespace {

// A version piece as a decimal number without leading zeros ("" for 0), so
// that numbers of any length compare correctly.
std::string numberOf(std::string_view piece) {
  // A piece with any other character counts as 0 as a whole, such as "3-beta"; "007" becomes "7"
  // and "0" becomes "".
  if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {};
  }
  std::size_t first = piece.find_first_not_of('0');
  return first == std::string_view::npos ? std::string() : std::string(piece.substr(first));
}

std::array<std::string, 3> firstThreeNumbers(std::string_view version) {
  std::array<std::string, 3> numbers;
  for (std::string& number : numbers) {
    std::size_t dot = version.find('.');
    number = numberOf(version.substr(0, dot));
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return numbers;
}

// -1, 0 or 1 as a is smaller, equal or larger.
int compareNumbers(const std::string& a, const std::string& b) {
  // Without leading zeros the longer number is the larger, so "9" is below "10"; at equal length
  // character order is numeric order. Both arguments must therefore come from numberOf().
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool isBusy(UpdateStatus status) { return status == UpdateStatus::downloading || status == UpdateStatus::installing; }

// Keeps the URI alive in this frame for as long as the opener may read it.
Task<void> openIgnoringResult(OpenUrl openUrl, Uri uri) {
  Task<bool> opening = openUrl(uri);
  (void)co_await opening;
}

}  // namespace

// The first differing number decides: "1.10.0" is newer than "1.9.5" because 10 beats 9 in second
// place, while "1.2.0" against "1.2" finds no difference and is not newer.
bool isNewerThan(const AppRelease& release, std::string_view version) {
  std::array<std::string, 3> offered = firstThreeNumbers(release.version);
  std::array<std::string, 3> running = firstThreeNumbers(version);
  for (std::size_t i = 0; i < offered.size(); ++i) {
    int order = compareNumbers(offered[i], running[i]);
    if (order != 0) return order > 0;
  }
  return false;
}

// Held strongly by the controller and by each running operation, weakly by the timer and progress
// callbacks. It can outlive the controller, which is why listeners are reached only through
// notify().
struct UpdateController::State {
  State(UpdateController& controller, SorvaneApi& service, AppUpdater& appUpdater, WindowsDesktopBridge& desktop,
        AppSettings& userSettings, bool updated, OpenUrl opener, EventLoop& eventLoop)
      : owner(&controller),
        api(&service),
        updater(&appUpdater),
        bridge(&desktop),
        settings(&userSettings),
        openUrl(std::move(opener)),
        loop(&eventLoop),
        timer(eventLoop),
        justUpdated(updated) {}

  void notify() const {
    if (!disposed && owner) owner->notifyListeners();
  }

  // The one timer: whatever was pending is replaced.
  void arm(const std::shared_ptr<State>& self, Millis delay) {
    // A strong pointer here would let a pending timer, itself a member of the state, keep that
    // state alive.
    timer.start(delay, [weak = std::weak_ptr<State>(self)] {
      if (std::shared_ptr<State> live = weak.lock()) spawn(runCheck(std::move(live)));
    });
  }

  // One notification per version, remembered in the settings so that a
  // restart does not repeat it.
  void tellOnce(const AppRelease& found) {
    if (settings->notifiedVersion() == found.version) return;
    settings->setNotifiedVersion(found.version);
    spawn(bridge->notify("Sorvane " + found.version + " is here"));
  }

  void takeProgress(const CancelToken& token, double value) {
    // A report can still arrive after cancel() has put the progress back to 0; it must not raise
    // it again.
    if (disposed || token.cancelled()) return;
    // With progress at 0.500, a report of 0.503 is dropped and 0.506 passes. Values from 1.0 up
    // skip the test, so the end is shown however small the last step.
    if (value < 1.0 && value - progress < kProgressStep) return;
    progress = std::clamp(value, 0.0, 1.0);
    notify();
  }

  // The operations hold the state, never the controller, across waits.
  static Task<void> runCheck(std::shared_ptr<State> s);
  static Task<void> runInstall(std::shared_ptr<State> s);

  UpdateController* owner;  // none once the controller is destroyed
  SorvaneApi* api;
  AppUpdater* updater;
  WindowsDesktopBridge* bridge;
  AppSettings* settings;
  OpenUrl openUrl;
  EventLoop* loop;
  Timer timer;

  const std::string currentVersion{appVersion};
  UpdateStatus status = UpdateStatus::none;
  std::optional<AppRelease> release;
  double progress = 0.0;
  std::optional<std::string> error;
  bool postponed = false;
  // Set from the start of a request until it ends, so that two checks cannot overlap.
  bool checking = false;
  bool justUpdated;
  // Set by successful answers only, including "nothing newer"; a failed check leaves it as it was,
  // so checkIfStale() may try again.
  std::optional<std::chrono::system_clock::time_point> lastChecked;
  // Belongs to the latest install run. An older, cancelled run may still be ending, so
  // runInstall() compares before clearing it.
  std::shared_ptr<CancelToken> cancelToken;
  bool disposed = false;
};

Task<void> UpdateController::State::runCheck(std::shared_ptr<State> s) {
  if (s->disposed || s->checking) co_return;
  // A download owns the status; keep the cadence alive instead of letting
  // the checks stop until the next foreground refresh.
  if (isBusy(s->status)) {
    s->arm(s, kCheckInterval);
    co_return;
  }
  s->checking = true;
  Millis nextCheck = kCheckInterval;

  // Two levels: the outer one is empty when the request failed, the inner one when the service
  // answered that there is no release.
  std::optional<std::optional<AppRelease>> answer;
  std::exception_ptr unexpected;
  try {
    Task<std::optional<AppRelease>> asking = s->api->latestRelease();
    answer = co_await asking;
  } catch (const SorvaneException&) {
    // Silent: no message and no change; the next try comes sooner.
    nextCheck = kRetryInterval;
  } catch (...) {
    unexpected = std::current_exception();
  }

  // A download that started meanwhile owns the status now.
  if (answer && !s->disposed && !isBusy(s->status)) {
    s->lastChecked = s->loop->wallNow();
    const std::optional<AppRelease>& found = *answer;
    if (!found || !isNewerThan(*found, s->currentVersion)) {
      s->release.reset();
      s->status = UpdateStatus::none;
    } else {
      // "Later" and an old error belong to one version. Finding the same version again keeps both;
      // a different one clears them, so the notice returns.
      if (!s->release || s->release->version != found->version) {
        s->postponed = false;
        s->error.reset();
      }
      s->release = *found;
      s->status = UpdateStatus::available;
      s->tellOnce(*found);
    }
    s->notify();
  }

  // Cleared before the rethrow below, since a flag left set would make every later check return at
  // once.
  s->checking = false;
  // The delay is the retry interval after a SorvaneException and the normal one otherwise, even
  // when an unexpected failure is about to be rethrown.
  if (!s->disposed) s->arm(s, nextCheck);
  if (unexpected) std::rethrow_exception(unexpected);
}

Task<void> UpdateController::State::runInstall(std::shared_ptr<State> s) {
  if (s->disposed || !s->release || isBusy(s->status)) co_return;
  // A copy, because once cancel() has ended the busy status a check may replace or clear the held
  // release while this run is still unwinding.
  AppRelease release = *s->release;
  if (!s->updater->canInstall(release)) {
    spawn(openIgnoringResult(s->openUrl, release.url));
    co_return;
  }

  auto token = std::make_shared<CancelToken>();
  s->cancelToken = token;
  s->status = UpdateStatus::downloading;
  s->progress = 0.0;
  s->error.reset();
  s->notify();

  std::optional<std::string> failure;
  try {
    // The callback carries its own run's token. If the user cancels and starts again, late reports
    // of the first download meet a cancelled token and cannot disturb the second one's progress.
    DownloadProgress onProgress = [weak = std::weak_ptr<State>(s), token](double value) {
      if (std::shared_ptr<State> live = weak.lock()) live->takeProgress(*token, value);
    };
    Task<std::filesystem::path> downloading = s->updater->download(release, token, std::move(onProgress));
    std::filesystem::path installer = co_await downloading;
    // The download may complete although it was cancelled; the installer must not start then.
    if (token->cancelled() || s->disposed) co_return;

    // From here on cancel() does nothing, as it acts only on `downloading`.
    s->status = UpdateStatus::installing;
    s->notify();
    Task<void> installing = s->updater->install(std::move(installer));
    co_await installing;
  } catch (const UpdateException& e) {
    failure = e.message();
  }
  if (s->cancelToken == token) s->cancelToken.reset();
  // A cancelled download already went back to `available` by itself.
  if (token->cancelled() || s->disposed) co_return;

  // Going back to `available` lets install() be tried again; in a busy status it would be refused.
  if (failure) {
    s->status = UpdateStatus::available;
    s->error = std::move(failure);
    s->notify();
    co_return;
  }
  // The installer runs; it can replace the program only once the host is
  // gone.
  Task<void> quitting = s->bridge->quit();
  // The status stays `installing` meanwhile, so neither another install() nor a check's answer
  // interferes.
  co_await quitting;
}

UpdateController::UpdateController(SorvaneApi& api, AppUpdater& updater, WindowsDesktopBridge& bridge,
                                   AppSettings& settings, bool justUpdated, OpenUrl openUrl, EventLoop& loop)
    : state_(std::make_shared<State>(*this, api, updater, bridge, settings, justUpdated, std::move(openUrl), loop)) {}

// Operations still suspended keep the state alive, so the pointer back to this object has to be
// cleared here.
UpdateController::~UpdateController() {
  dispose();
  state_->owner = nullptr;
}

const std::string& UpdateController::currentVersion() const { return state_->currentVersion; }
UpdateStatus UpdateController::status() const { return state_->status; }
const std::optional<AppRelease>& UpdateController::release() const { return state_->release; }
double UpdateController::progress() const { return state_->progress; }
const std::optional<std::string>& UpdateController::error() const { return state_->error; }
bool UpdateController::postponed() const { return state_->postponed; }
bool UpdateController::checking() const { return state_->checking; }
bool UpdateController::justUpdated() const { return state_->justUpdated; }
const std::optional<std::chrono::system_clock::time_point>& UpdateController::lastChecked() const {
  return state_->lastChecked;
}

bool UpdateController::installsItself() const {
  return state_->release && state_->updater->canInstall(*state_->release);
}

void UpdateController::start() {
  if (state_->disposed) return;
  spawn(state_->updater->cleanUp());
  spawn(check());
}

Task<void> UpdateController::check() { return State::runCheck(state_); }

void UpdateController::checkIfStale() {
  const std::optional<std::chrono::system_clock::time_point>& last = state_->lastChecked;
  // After a success at 12:00, a call at 12:30 exactly does nothing and one at 12:31 starts a
  // check. Without any success yet, a check is started every time, and runCheck() drops it if one
  // is running.
  if (last && state_->loop->wallNow() - *last <= kStaleAfter) return;
  spawn(check());
}

bool UpdateController::takeJustUpdated() { return std::exchange(state_->justUpdated, false); }

Task<void> UpdateController::install() { return State::runInstall(state_); }

void UpdateController::cancel() {
  if (state_->status != UpdateStatus::downloading) return;
  // The status changes right away instead of waiting for the download to end. runInstall() later
  // sees its cancelled token and leaves without touching the status, which a new run may own by
  // then.
  if (state_->cancelToken) state_->cancelToken->cancel();
  state_->status = UpdateStatus::available;
  state_->progress = 0.0;
  state_->notify();
}

void UpdateController::postpone() {
  // Only the flag changes: the release stays held and can still be installed.
  state_->postponed = true;
  state_->error.reset();
  state_->notify();
}

void UpdateController::openInBrowser() {
  if (!state_->release) return;
  spawn(openIgnoringResult(state_->openUrl, state_->release->url));
}

void UpdateController::dispose() {
  if (state_->disposed) return;
  // Set before the cancel below, so that whatever the cancel wakes already finds the state
  // disposed and stays silent.
  state_->disposed = true;
  state_->timer.stop();
  if (std::shared_ptr<CancelToken> token = std::exchange(state_->cancelToken, nullptr)) token->cancel();
  Notifier::dispose();
}

}  // namespace sorvane
