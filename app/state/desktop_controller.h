#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/services/desktop_bridge.h"
#include "app/state/app_settings.h"
#include "app/state/root_controllers.h"
#include "app/state/source_app.h"
#include "base/liveness.h"
#include "base/notifier.h"
#include "base/task.h"

namespace sorvane {

class WritingController;

// A message for the user about the last shortcut use, shown on the Write
// page.
struct ShortcutNotice {
  std::string message;
  // Shown in the error tone when true, as information when false.
  bool isError = false;
  // The application the notice offers to allow.
  std::optional<SourceApp> allowCandidate{};

  friend bool operator==(const ShortcutNotice&, const ShortcutNotice&) = default;
};

// Keeps the host in step with the settings, records how the shortcut
// registration went, and turns every shortcut result of the host into text
// on the Write page or a notice. Each host call is made only when its
// inputs changed since it was last sent; the first sync sends all of them.
// Loop thread only.
class DesktopController final : public Notifier, public DesktopControl {
 public:
  // All three must outlive the controller. Subscribes to the bridge's
  // shortcut events and settings requests and to the settings, and sends the
  // whole desktop state at once. Host answers arriving after dispose() are
  // dropped.
  DesktopController(WindowsDesktopBridge& bridge, AppSettings& settings, WritingController& writing);
  ~DesktopController() override;

  // Result of the last shortcut sync that was still current when it ended.
  ShortcutRegistration registration() const { return registration_; }
  const std::optional<ShortcutNotice>& notice() const { return notice_; }
  // Goes up after every shortcut event handled once setup is complete.
  std::int64_t noticeSerial() const { return noticeSerial_; }
  // Goes up for every settings request of the host.
  std::int64_t settingsRequestSerial() const { return settingsRequestSerial_; }
  // The host refused the last background or startup change.
  bool startupFailed() const { return startupFailed_; }

  // Why the shortcut does not work, for the settings screen; none when it
  // does or is off.
  std::optional<std::string> shortcutProblem() const;

  void dismissNotice();
  // Adds `app` to the selected applications and says how to use it there.
  // The scope is left as it is.
  void allowApp(const SourceApp& app);
  // Whether the Write page's text came from an application window that the
  // host can paste into: a source with a window, and a host that has not
  // said it cannot replace.
  bool canReplaceInSource() const;
  // Pastes `text` back into the application the Write page's text came
  // from. None, without calling the host, when there is no such
  // application or it has no window; none too when the host turns out not
  // to implement replacing, which then counts as having no window (and
  // notifies). A host error fails the task.
  Task<std::optional<ReplaceOutcome>> replaceInSource(std::string text);

  const AppSettings& settings() const { return settings_; }

  // Stops listening to the bridge and the settings; never notifies again.
  void dispose() override;

 private:
  void sync();
  void syncShortcut();
  void syncAllowedApps();
  void syncFieldButton();
  void syncBackground();
  Task<void> awaitShortcut(Task<ShortcutRegistration> answer, std::uint64_t send);
  Task<void> awaitBackground(Task<bool> answer, std::uint64_t send);
  void handleEvent(const ShortcutEvent& event);
  void handleSettingsRequest();
  std::string shortcutLabel() const;

  WindowsDesktopBridge& bridge_;
  AppSettings& settings_;
  WritingController& writing_;
  // Tested by the operations in flight after each wait: they may end after
  // the controller is gone.
  Liveness liveness_;

  ShortcutRegistration registration_ = ShortcutRegistration::disabled;
  std::optional<ShortcutNotice> notice_;
  std::int64_t noticeSerial_ = 0;
  std::int64_t settingsRequestSerial_ = 0;
  std::optional<ShortcutPreset> lastShortcut_;
  bool shortcutSentOnce_ = false;
  std::optional<std::string> lastAppListKey_;
  std::optional<bool> lastFieldButtonEnabled_;
  std::optional<FieldButtonStyle> lastFieldButtonStyle_;
  std::optional<std::string> lastBackgroundKey_;
  // Numbers of the "setShortcut" and "setBackground" calls sent, so that
  // an answer can tell whether a newer call has gone out since.
  std::uint64_t shortcutSends_ = 0;
  std::uint64_t backgroundSends_ = 0;
  bool startupFailed_ = false;

  Subscription eventsSubscription_;
  Subscription settingsRequestsSubscription_;
  Subscription settingsSubscription_;
};

}  // namespace sorvane
