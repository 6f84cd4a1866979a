#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/app_info.h"
#include "app/services/app_updater.h"
#include "app/services/browser.h"
#include "app/services/browser_sign_in.h"
#include "app/services/desktop_bridge.h"
#include "app/services/sorvane_api.h"
#include "app/state/root_controllers.h"
#include "base/event_loop.h"
#include "base/notifier.h"
#include "base/task.h"

namespace sorvane {

class AppSettings;

enum class UpdateStatus {
  none,         // no newer version is known
  available,    // a newer version is known and nothing is running
  downloading,  // its installer is being downloaded
  installing,   // its installer is being started
};

// Whether `release` is newer than `version`: the first three dot-separated
// numbers are compared in turn, a piece that is not a decimal integer and
// a missing piece counting as 0. Pieces after the third never count.
bool isNewerThan(const AppRelease& release, std::string_view version);

// Keeps the app aware of newer published versions and drives an update from
// "available" to "installing": checks at start, every 4 hours, 10 minutes
// after a failed check, and on request when the last success is older than
// 30 minutes; asks the host for one notification per version, ever; and
// downloads and starts the installer through the updater. All checks run on
// one timer that always holds at most one pending check. Loop thread only.
//
// The controller may be disposed or destroyed while a check or a download
// is still suspended; the operation then ends without touching it.
class UpdateController final : public Notifier, public UpdateControl {
 public:
  static constexpr Millis kCheckInterval = std::chrono::hours(4);
  static constexpr Millis kRetryInterval = std::chrono::minutes(10);
  static constexpr std::chrono::seconds kStaleAfter = std::chrono::minutes(30);
  // Progress below the end moves in steps of at least half a percent.
  static constexpr double kProgressStep = 0.005;

  // `api`, `updater`, `bridge`, `settings` and `loop` must outlive the
  // controller and every operation it started.
  UpdateController(SorvaneApi& api, AppUpdater& updater, WindowsDesktopBridge& bridge, AppSettings& settings,
                   bool justUpdated, OpenUrl openUrl = ::sorvane::openInBrowser,
                   EventLoop& loop = EventLoop::current());
  ~UpdateController() override;

  const std::string& currentVersion() const;
  UpdateStatus status() const;
  // The newer release when one is known.
  const std::optional<AppRelease>& release() const;
  // Download progress, 0..1.
  double progress() const;
  // The last download or installation failure's message.
  const std::optional<std::string>& error() const;
  // The user chose "Later" for this release.
  bool postponed() const;
  bool checking() const;
  bool justUpdated() const;
  // When the last successful check ended, by the loop's wall clock.
  const std::optional<std::chrono::system_clock::time_point>& lastChecked() const;
  // A release is known and the updater can install it itself.
  bool installsItself() const;

  // Starts removing old downloads (not awaited), then a check.
  void start() override;
  // One check for a newer release; ignored while one runs or while an
  // update is downloading or installing. Fails only with failures other
  // than SorvaneException.
  Task<void> check();
  // Starts a check when none has succeeded yet or the last success ended
  // more than kStaleAfter ago.
  void checkIfStale() override;
  // Gives justUpdated() and clears it, so the "updated" message shows once.
  bool takeJustUpdated();
  // Downloads and starts the held release's installer, then asks the host
  // to quit; for a release the updater cannot install, opens its URL in
  // the browser instead. Ignored without a release or while an update runs.
  Task<void> install();
  // Stops a running download and returns to `available`.
  void cancel();
  // "Later": the notice hides until another version turns up.
  void postpone();
  // Opens the held release's URL in the browser.
  void openInBrowser();

  // Cancels the timer and a running download; never notifies again.
  void dispose() override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace sorvane
