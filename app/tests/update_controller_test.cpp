// The update controller on the virtual-time loop: a scripted service, a
// scripted updater, and the real desktop bridge talking to the test host of
// "tolvik/desktop", so that notifications and the quit request are seen as
// the host sees them.
#include "app/state/update_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <coroutine>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/services/app_updater.h"
#include "app/services/desktop_bridge.h"
#include "app/state/app_settings.h"
#include "app/tests/desktop_test_host.h"
#include "app/tests/fake_sorvane_api.h"
#include "base/binary_messenger.h"
#include "base/task.h"
#include "base/testing/test_loop.h"

namespace sorvane {

// Must stand in the enum's own namespace, outside the unnamed one, for GoogleTest to find it by
// argument-dependent lookup. The status value indexes the array, so the names must follow the
// order of the enumerators and a new status needs a name here.
void PrintTo(UpdateStatus status, std::ostream* os) {
  constexpr const char* kNames[] = {"none", "available", "downloading", "installing"};
  *os << kNames[static_cast<int>(status)];
}

namespace {

using testing_support::DesktopTestHost;
using testing_support::FakeSorvaneApi;
using namespace std::chrono_literals;

constexpr const char* kCancelled = "Download cancelled.";
constexpr const char* kInterrupted = "The download was interrupted. Check your internet connection and try again.";
constexpr const char* kNotStarted = "Windows didn't start the installer. Please try again.";

// The version is written into the URL as well, so the browser test can recognise the release from
// the opened URL alone.
AppRelease releaseOf(std::string version) {
  return AppRelease{version, *Uri::parse("http://127.0.0.1:8765/downloads/Sorvane-Setup-" + version + ".exe"),
                    std::string("Fixes."), 1000, std::string(64, 'a')};
}

// The kind of failure the controller keeps silent and answers with an early retry. Compare the
// test that throws std::logic_error, which is passed on to the caller instead.
SorvaneException unreachable() {
  return SorvaneException(SorvaneErrorKind::network,
                          "Couldn't reach Sorvane. Check your internet connection and try again.");
}

// Resumes the awaiting coroutine through the loop, as real I/O would.
struct ThroughLoop {
  // Answering false forces a suspension each time, so code after the co_await cannot run before
  // the loop does. Without it the fake would finish inside the call and hide ordering mistakes.
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) const {
    EventLoop::current().post([handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}
};

// One download the controller asked for; the test ends it when it wants
// to. Like the real updater, cancelling the token ends it at once with
// "Download cancelled.".
struct DownloadCall {
  AppRelease release;
  std::shared_ptr<CancelToken> token;
  DownloadProgress onProgress;
  Completer<std::filesystem::path> result;
  // Guards the completer against a second completion: a token cancelled after the download has
  // ended must not fail it again.
  bool settled = false;

  // Deliberately does not look at settled, so that tests can deliver progress late, after a cancel
  // or after the controller is gone.
  void report(double fraction) { onProgress(fraction); }
  void succeed(std::filesystem::path installer) {
    // Set before completing, so that whatever the completion sets off already sees this call as
    // ended.
    settled = true;
    result.complete(std::move(installer));
  }
  void fail(const std::string& message) {
    settled = true;
    result.completeError(std::make_exception_ptr(UpdateException(message)));
  }
};

// A scripted updater that records what it was asked.
class FakeUpdater final : public AppUpdater {
 public:
  bool installable = true;
  int cleanUps = 0;
  std::vector<std::shared_ptr<DownloadCall>> downloads;
  std::vector<std::filesystem::path> installs;
  // When set, install() still records the path but its task ends with this message. It is copied
  // when install() is called, so a test must set it before the download succeeds.
  std::optional<std::string> installFailure;

  bool canInstall(const AppRelease&) const override { return installable; }

  Task<std::filesystem::path> download(AppRelease release, std::shared_ptr<CancelToken> token,
                                       DownloadProgress onProgress) override {
    // This function is not a coroutine itself, so the call is recorded as soon as the controller
    // asks, whether or not the returned task has been awaited. The token is copied rather than
    // moved because it is used again below.
    auto call = std::make_shared<DownloadCall>(DownloadCall{std::move(release), token, std::move(onProgress), {}});
    downloads.push_back(call);
    // The call owns the token, so a strong pointer in the token's callback would make a cycle and
    // neither would be freed. The weak one also makes a cancel harmless once the call is gone.
    token->setRequest([weak = std::weak_ptr<DownloadCall>(call)] {
      std::shared_ptr<DownloadCall> live = weak.lock();
      if (live && !live->settled) live->fail(kCancelled);
    });
    return waitFor(call);
  }

  Task<void> install(std::filesystem::path installer) override {
    installs.push_back(installer);
    return installed(installFailure);
  }

  Task<void> cleanUp() override {
    ++cleanUps;
    return cleaned();
  }

 private:
  // Takes the call by value, so the coroutine frame shares ownership and the completer lives as
  // long as something waits on it. Being static, it does not depend on the updater object after a
  // suspension.
  static Task<std::filesystem::path> waitFor(std::shared_ptr<DownloadCall> call) {
    Completer<std::filesystem::path>::Future future = call->result.future();
    std::filesystem::path installer = co_await future;
    co_return installer;
  }
  static Task<void> installed(std::optional<std::string> failure) {
    co_await ThroughLoop{};
    // Thrown after the trip through the loop, so the controller meets the failure on resuming and
    // not while it is still calling install().
    if (failure) throw UpdateException(*failure);
  }
  static Task<void> cleaned() { co_await ThroughLoop{}; }
};

Task<bool> opened(bool result) { co_return result; }

// Everything the controller is built from, with the controller made by
// make() so that a test can build a second one over the same settings, as
// a restart does.
struct Rig {
  // The callback captures this, so a Rig must stay where it was built; it records the URL and
  // reports success without a trip through the loop.
  Rig() {
    openUrl = [this](const Uri& uri) {
      openedUrls.push_back(uri.toString());
      return opened(true);
    };
  }
  // Disposal cancels a download still running; letting the loop run then
  // ends it, so that no operation is left suspended.
  ~Rig() {
    // The order matters: the subscription goes while its controller still exists, then the
    // controller goes, and only then does the loop run, so the cancelled coroutines unwind while
    // the fakes they use are still alive.
    listening.reset();
    controller.reset();
    loop.runUntilIdle();
  }

  // Replaces the previous controller, if there is one, so a reference returned by an earlier call
  // dangles afterwards. Fakes, settings and host records are kept, which is what lets a test see
  // what carries over from one controller to the next.
  UpdateController& make(bool justUpdated = false) {
    listening.reset();
    controller = std::make_unique<UpdateController>(api, updater, bridge, settings, justUpdated, openUrl, loop);
    // Reset before the listener is added, so the count covers this controller only and a test can
    // expect exact numbers.
    notifications = 0;
    listening = controller->addListener([this] { ++notifications; });
    return *controller;
  }

  std::vector<std::string> notifiedTitles() const {
    std::vector<std::string> titles;
    for (const DesktopTestHost::Call& call : host.callsOf("notify")) {
      std::optional<EncodableValue> title = call.argument("title");
      // The placeholder keeps a notification without a text title in the list, where it breaks the
      // comparison, instead of dropping it unseen.
      titles.push_back(title && title->asString() ? *title->asString() : "(no title)");
    }
    return titles;
  }
  std::size_t quits() const { return host.callsOf("quit").size(); }

  // Runs a check to its end with `answer` from the service.
  void checkFinding(std::optional<AppRelease> answer) {
    // The answer must be scripted before check() starts, since the check asks the service while
    // the loop runs below.
    api.latestReleaseScript.answer(std::move(answer));
    Task<void> checking = controller->check();
    loop.runUntilIdle();
    ASSERT_TRUE(checking.done());
    // Rethrows whatever the check ended with, so an unexpected exception fails the test instead of
    // staying inside the task.
    checking.await_resume();
  }

  // A release the updater installs is held and a download of it runs.
  DownloadCall& startDownload(std::string version = "1.3.0") {
    checkFinding(releaseOf(std::move(version)));
    spawn(controller->install());
    loop.runUntilIdle();
    // Throws because GoogleTest's fatal assertions work only in functions returning void. The
    // returned reference stays valid when more downloads are added, since the vector holds shared
    // pointers and not the calls themselves.
    if (updater.downloads.empty()) throw std::logic_error("no download started");
    return *updater.downloads.back();
  }

  // Declaration order is part of the setup: the messenger is built on the loop, the host and
  // bridge on the messenger, and the controller on nearly everything. Destruction runs backward,
  // so the loop goes last.
  TestLoop loop;
  InProcessMessenger messenger{loop};
  DesktopTestHost host{messenger.host()};
  WindowsDesktopBridge bridge{messenger.app()};
  FakeSorvaneApi api;
  FakeUpdater updater;
  AppSettings settings{nullptr};
  OpenUrl openUrl;
  std::vector<std::string> openedUrls;
  std::unique_ptr<UpdateController> controller;
  int notifications = 0;
  Subscription listening;
};

// ---------------------------------------------------------------------------
// Version comparison.

TEST(IsNewerThan, ComparesTheFirstThreeNumbersInTurn) {
  struct Case {
    const char* offered;
    const char* running;
    bool newer;
  };
  // Newer means strictly greater, so equal versions give false. In the last row the run of nines
  // is the smaller number, having fewer digits than the 1 followed by zeros, although as text it
  // would sort higher. Both are too large for a 64-bit integer, so a conversion to one would fail
  // here.
  const Case cases[] = {
      {"1.2.0", "1.2.0", false},
      {"1.10.0", "1.2.0", true},  // numbers, not text
      {"1.2.10", "1.2.9", true},
      {"1.2.0.1", "1.2.0", false},  // only three pieces count
      {"1.2.0", "1.2.0.9", false},
      {"2.0.0-beta", "1.2.0", true},   // 2 decides before "0-beta" counts as 0
      {"1.2.1-beta", "1.2.0", false},  // "1-beta" is no number: 0
      {"1.3", "1.2.0", true},          // missing pieces count as 0
      {"1.2", "1.2.0", false},
      {"2", "1.9.9", true},
      {"1.1.9", "1.2.0", false},
      {"0.9.9", "1.2.0", false},
      {"01.02.001", "1.2.0", true},  // leading zeros are still decimal
      {"", "1.2.0", false},
      {"x.y.z", "1.2.0", false},
      {"1.2.0", "x.y.z", true},
      {"1.-3.0", "1.2.0", false},  // a sign makes no decimal integer
      {" 1.3.0", "1.2.0", false},
      {"99999999999999999999999.0.0", "1.2.0", true},  // any length
      {"1.99999999999999999999999.0", "1.100000000000000000000000.0", false},
  };
  for (const Case& c : cases) {
    AppRelease release{c.offered, *Uri::parse("https://sorvane.example/")};
    EXPECT_EQ(isNewerThan(release, c.running), c.newer) << c.offered << " against " << c.running;
  }
}

// ---------------------------------------------------------------------------
// The timer: 4 hours, 10 minutes after a failure, 30 minutes of staleness.

TEST(UpdateController, StartCleansUpAndChecksThenEveryFourHours) {
  Rig rig;
  UpdateController& controller = rig.make();
  rig.api.latestReleaseScript.answer(std::nullopt);
  controller.start();
  rig.loop.runUntilIdle();
  EXPECT_EQ(rig.updater.cleanUps, 1);
  EXPECT_EQ(rig.api.latestReleaseCalls, 1);
  // Exactly one timer may be pending after a check: none would end the periodic checks, and two
  // would double them.
  EXPECT_EQ(rig.loop.pendingTimers(), 1u);

  for (int round = 2; round <= 4; ++round) {
    rig.api.latestReleaseScript.answer(std::nullopt);
    // Stopping one millisecond short and then taking that millisecond pins the interval from both
    // sides. In round 2 the count must still be 1 before the last step and 2 after it.
    rig.loop.advance(4h - 1ms);
    EXPECT_EQ(rig.api.latestReleaseCalls, round - 1) << "too early in round " << round;
    rig.loop.advance(1ms);
    EXPECT_EQ(rig.api.latestReleaseCalls, round) << "no check in round " << round;
    EXPECT_EQ(rig.loop.pendingTimers(), 1u);
  }
  // Still one after four checks: cleaning up belongs to start(), not to each check.
  EXPECT_EQ(rig.updater.cleanUps, 1);
}

TEST(UpdateController, RetriesTenMinutesAfterAFailedCheckThenReturnsToFourHours) {
  // The checks fall at 0:00 (success), 4:00 (failure), 4:10 (failure), 4:20 (success) and 8:20.
  // The second failure shows that the short wait repeats, and the last step that one success ends
  // it.
  Rig rig;
  UpdateController& controller = rig.make();
  rig.api.latestReleaseScript.answer(releaseOf("1.3.0"));
  controller.start();
  rig.loop.runUntilIdle();
  ASSERT_EQ(controller.status(), UpdateStatus::available);
  const int notificationsBefore = rig.notifications;

  rig.api.latestReleaseScript.fail(unreachable());
  rig.loop.advance(4h);
  EXPECT_EQ(rig.api.latestReleaseCalls, 2);
  // Failures are silent: nothing changed, nobody was told.
  EXPECT_EQ(controller.status(), UpdateStatus::available);
  EXPECT_EQ(controller.release()->version, "1.3.0");
  EXPECT_FALSE(controller.error());
  EXPECT_EQ(rig.notifications, notificationsBefore);

  rig.api.latestReleaseScript.fail(unreachable());
  rig.loop.advance(10min - 1ms);
  EXPECT_EQ(rig.api.latestReleaseCalls, 2);
  rig.loop.advance(1ms);
  EXPECT_EQ(rig.api.latestReleaseCalls, 3);

  rig.api.latestReleaseScript.answer(releaseOf("1.3.0"));
  rig.loop.advance(10min);
  EXPECT_EQ(rig.api.latestReleaseCalls, 4);

  rig.loop.advance(4h - 1ms);
  EXPECT_EQ(rig.api.latestReleaseCalls, 4);
  rig.api.latestReleaseScript.answer(releaseOf("1.3.0"));
  rig.loop.advance(1ms);
  EXPECT_EQ(rig.api.latestReleaseCalls, 5);
  EXPECT_EQ(rig.loop.pendingTimers(), 1u);
}

TEST(UpdateController, ChecksOnResumeWhenNoCheckHasSucceededAndThatCheckReArmsTheTimer) {
  Rig rig;
  UpdateController& controller = rig.make();
  rig.api.latestReleaseScript.fail(unreachable());
  controller.start();
  rig.loop.runUntilIdle();
  EXPECT_FALSE(controller.lastChecked());

  // The resume comes at 5 minutes, halfway to the retry due at 10. Its success moves the next
  // check to 4:05; had the old timer survived, a third call would show up long before that.
  rig.loop.advance(5min);
  rig.api.latestReleaseScript.answer(std::nullopt);
  controller.checkIfStale();
  rig.loop.runUntilIdle();
  EXPECT_EQ(rig.api.latestReleaseCalls, 2);
  EXPECT_EQ(controller.lastChecked(), rig.loop.wallNow());
  EXPECT_EQ(rig.loop.pendingTimers(), 1u);

  // The 10-minute retry was replaced by a 4-hour check from the resume.
  rig.loop.advance(4h - 1ms);
  EXPECT_EQ(rig.api.latestReleaseCalls, 2);
  rig.api.latestReleaseScript.answer(std::nullopt);
  rig.loop.advance(1ms);
  EXPECT_EQ(rig.api.latestReleaseCalls, 3);
}

TEST(UpdateController, ChecksOnResumeOnlyWhenTheLastSuccessIsOlderThanThirtyMinutes) {
  Rig rig;
  UpdateController& controller = rig.make();
  rig.checkFinding(std::nullopt);
  const auto checkedAt = rig.loop.wallNow();
  ASSERT_EQ(controller.lastChecked(), checkedAt);

  // The steps of this test add up to just over an hour, well inside the four-hour timer, so each
  // further call to the service can only come from checkIfStale().
  rig.loop.advance(30min);
  controller.checkIfStale();
  rig.loop.runUntilIdle();
  EXPECT_EQ(rig.api.latestReleaseCalls, 1) << "30 minutes is not more than 30 minutes";

  rig.loop.advance(1ms);
  rig.api.latestReleaseScript.answer(std::nullopt);
  controller.checkIfStale();
  rig.loop.runUntilIdle();
  EXPECT_EQ(rig.api.latestReleaseCalls, 2);
  EXPECT_EQ(controller.lastChecked(), checkedAt + 30min + 1ms);

  // A failed check does not move the last success.
  rig.loop.advance(31min);
  rig.api.latestReleaseScript.fail(unreachable());
  controller.checkIfStale();
  rig.loop.runUntilIdle();
  EXPECT_EQ(rig.api.latestReleaseCalls, 3);
  EXPECT_EQ(controller.lastChecked(), checkedAt + 30min + 1ms);
}

TEST(UpdateController, RunsOneCheckAtATime) {
  Rig rig;
  UpdateController& controller = rig.make();
  // Holding the answer keeps the first check suspended at the service, so the later calls meet a
  // check that is really under way.
  auto held = rig.api.latestReleaseScript.hold();
  Task<void> first = controller.check();
  rig.loop.runUntilIdle();
  EXPECT_TRUE(controller.checking());

  Task<void> second = controller.check();
  controller.checkIfStale();
  rig.loop.runUntilIdle();
  // The second check ends at once without asking the service; it does not wait for the first one's
  // answer.
  EXPECT_TRUE(second.done());
  EXPECT_EQ(rig.api.latestReleaseCalls, 1);

  held.answer(releaseOf("1.3.0"));
  rig.loop.runUntilIdle();
  EXPECT_TRUE(first.done());
  EXPECT_FALSE(controller.checking());
  EXPECT_EQ(controller.status(), UpdateStatus::available);
  EXPECT_EQ(rig.loop.pendingTimers(), 1u);
}

TEST(UpdateController, PassesOnAnUnexpectedFailureAfterReArmingTheTimer) {
  Rig rig;
  UpdateController& controller = rig.make();
  rig.api.latestReleaseScript.fail(std::make_exception_ptr(std::logic_error("a programming error")));
  Task<void> checking = controller.check();
  rig.loop.runUntilIdle();
  ASSERT_TRUE(checking.done());
  // The exception leaves through the task only after the checking flag is down and the timer is
  // armed, so one programming error does not stop later checks.
  EXPECT_THROW(checking.await_resume(), std::logic_error);
  EXPECT_FALSE(controller.checking());
  EXPECT_EQ(rig.loop.pendingTimers(), 1u);

  rig.loop.advance(10min);
  EXPECT_EQ(rig.api.latestReleaseCalls, 1) << "only a service failure shortens the wait";
  rig.api.latestReleaseScript.answer(std::nullopt);
  // Together with the 10 minutes above this makes 4 hours from the failed check, the normal
  // interval.
  rig.loop.advance(4h - 10min);
  EXPECT_EQ(rig.api.latestReleaseCalls, 2);
}

// ---------------------------------------------------------------------------
// What a check finds.

TEST(UpdateController, HoldsOnlyReleasesNewerThanTheRunningVersion) {
  Rig rig;
  UpdateController& controller = rig.make();
  EXPECT_EQ(controller.currentVersion(), "1.2.0");

  struct Step {
    std::optional<AppRelease> offered;
    UpdateStatus status;
    std::optional<std::string> held;
  };
  const Step steps[] = {
      {releaseOf("1.2.0"), UpdateStatus::none, std::nullopt},
      {releaseOf("1.10.0"), UpdateStatus::available, "1.10.0"},
      {releaseOf("1.2.0.1"), UpdateStatus::none, std::nullopt},
      {releaseOf("2.0.0-beta"), UpdateStatus::available, "2.0.0-beta"},
      {std::nullopt, UpdateStatus::none, std::nullopt},
      {releaseOf("1.1.0"), UpdateStatus::none, std::nullopt},
  };
  for (const Step& step : steps) {
    const std::string offered = step.offered ? step.offered->version : "nothing";
    rig.checkFinding(step.offered);
    EXPECT_EQ(controller.status(), step.status) << offered;
    // An assertion, because release() is dereferenced below when a version is expected.
    ASSERT_EQ(controller.release().has_value(), step.held.has_value()) << offered;
    if (step.held) {
      EXPECT_EQ(controller.release()->version, *step.held);
    }
  }
  EXPECT_EQ(rig.notifiedTitles(), (std::vector<std::string>{"Sorvane 1.10.0 is here", "Sorvane 2.0.0-beta is here"}));
}

TEST(UpdateController, NotifiesEachVersionOnceAcrossRestarts) {
  Rig rig;
  rig.make();
  rig.checkFinding(releaseOf("1.3.0"));
  EXPECT_EQ(rig.notifiedTitles(), std::vector<std::string>{"Sorvane 1.3.0 is here"});
  // The version is remembered in the settings and not in the controller, which is what keeps the
  // second controller quiet further down.
  EXPECT_EQ(rig.settings.notifiedVersion(), "1.3.0");
  EXPECT_GE(rig.notifications, 1);

  rig.checkFinding(releaseOf("1.3.0"));
  EXPECT_EQ(rig.host.callsOf("notify").size(), 1u);

  // A restart: a new controller over the same settings.
  rig.controller->dispose();
  UpdateController& restarted = rig.make();
  rig.checkFinding(releaseOf("1.3.0"));
  // The restarted controller still offers the release; only the desktop notification is held back.
  EXPECT_EQ(restarted.status(), UpdateStatus::available);
  EXPECT_EQ(rig.host.callsOf("notify").size(), 1u);

  rig.checkFinding(releaseOf("1.3.1"));
  EXPECT_EQ(rig.notifiedTitles(), (std::vector<std::string>{"Sorvane 1.3.0 is here", "Sorvane 1.3.1 is here"}));
  EXPECT_EQ(rig.settings.notifiedVersion(), "1.3.1");
}

TEST(UpdateController, PostponingLastsUntilAnotherVersionIsPublished) {
  Rig rig;
  UpdateController& controller = rig.make();
  rig.checkFinding(releaseOf("1.3.0"));
  int before = rig.notifications;
  controller.postpone();
  EXPECT_TRUE(controller.postponed());
  EXPECT_EQ(rig.notifications, before + 1);

  // The same version found again must not undo the postponement, or each periodic check would
  // bring the offer back.
  rig.checkFinding(releaseOf("1.3.0"));
  EXPECT_TRUE(controller.postponed());

  rig.checkFinding(releaseOf("1.3.1"));
  EXPECT_FALSE(controller.postponed());
  EXPECT_EQ(controller.release()->version, "1.3.1");
}

TEST(UpdateController, TakesJustUpdatedOnce) {
  Rig rig;
  UpdateController& controller = rig.make(true);
  // Reading justUpdated() leaves the flag up, while takeJustUpdated() returns it and clears it, so
  // the second take gives false.
  EXPECT_TRUE(controller.justUpdated());
  EXPECT_TRUE(controller.takeJustUpdated());
  EXPECT_FALSE(controller.takeJustUpdated());
  // make() destroys the first controller here, so the reference above must not be used after this
  // line.
  EXPECT_FALSE(rig.make(false).takeJustUpdated());
}

// ---------------------------------------------------------------------------
// Install, progress, cancel.

TEST(UpdateController, DownloadsStartsTheInstallerAndThenAsksTheHostToQuit) {
  Rig rig;
  UpdateController& controller = rig.make();
  rig.checkFinding(releaseOf("1.3.0"));
  EXPECT_TRUE(controller.installsItself());

  int before = rig.notifications;
  spawn(controller.install());
  // Checked before the loop runs: install() changes the status and notifies before its first wait,
  // so the interface reacts at once and a second install finds the first one under way.
  EXPECT_EQ(controller.status(), UpdateStatus::downloading);
  EXPECT_EQ(controller.progress(), 0.0);
  EXPECT_FALSE(controller.error());
  EXPECT_EQ(rig.notifications, before + 1);
  rig.loop.runUntilIdle();
  ASSERT_EQ(rig.updater.downloads.size(), 1u);
  DownloadCall& download = *rig.updater.downloads[0];
  EXPECT_EQ(download.release.version, "1.3.0");
  EXPECT_FALSE(download.token->cancelled());

  // Neither a second install nor a check runs meanwhile.
  spawn(controller.install());
  Task<void> checking = controller.check();
  rig.loop.runUntilIdle();
  EXPECT_TRUE(checking.done());
  EXPECT_EQ(rig.updater.downloads.size(), 1u);
  // The count stays at the one check that found the release; the check made during the download
  // ended without a request.
  EXPECT_EQ(rig.api.latestReleaseCalls, 1);

  download.succeed("/updates/Sorvane-Setup-1.3.0.exe");
  rig.loop.runUntilIdle();
  // The status stays at installing after the quit request, because the host is expected to end the
  // app. The quit follows a successful start of the installer, as the failure test below confirms
  // with its count of zero.
  EXPECT_EQ(controller.status(), UpdateStatus::installing);
  EXPECT_EQ(rig.updater.installs, std::vector<std::filesystem::path>{"/updates/Sorvane-Setup-1.3.0.exe"});
  EXPECT_EQ(rig.quits(), 1u);
  EXPECT_FALSE(controller.error());
}

TEST(UpdateController, ThinsProgressToHalfPercentStepsButAlwaysReachesTheEnd) {
  Rig rig;
  UpdateController& controller = rig.make();
  DownloadCall& download = rig.startDownload();
  struct Step {
    double reported;
    double shown;
    bool notified;
  };
  // A step is measured from the value last shown, not last reported: after 0.005, a report of
  // 0.0099 is only 0.0049 further and is held back, while 0.0101 passes. The end is exempt, so 1.0
  // passes although 0.996 is shown, and a value above 1 is cut to 1.
  const Step steps[] = {
      {0.001, 0.0, false},    {0.0049, 0.0, false}, {0.005, 0.005, true}, {0.0099, 0.005, false},
      {0.0101, 0.0101, true}, {0.5, 0.5, true},     {0.5049, 0.5, false}, {0.996, 0.996, true},
      {0.998, 0.996, false},  {1.0, 1.0, true},     {1.0, 1.0, true},     {1.2, 1.0, true},
  };
  for (const Step& step : steps) {
    int before = rig.notifications;
    download.report(step.reported);
    EXPECT_DOUBLE_EQ(controller.progress(), step.shown) << "after " << step.reported;
    EXPECT_EQ(rig.notifications - before, step.notified ? 1 : 0) << "after " << step.reported;
  }
}

TEST(UpdateController, CancellingReturnsToAvailableWithoutProgressOrErrorText) {
  Rig rig;
  UpdateController& controller = rig.make();
  DownloadCall& download = rig.startDownload();
  download.report(0.4);
  ASSERT_DOUBLE_EQ(controller.progress(), 0.4);

  int before = rig.notifications;
  controller.cancel();
  EXPECT_TRUE(download.token->cancelled());
  // All of this is checked before the loop runs, since cancel() itself resets the state. The
  // download's own end arrives later and must find nothing left to change.
  EXPECT_EQ(controller.status(), UpdateStatus::available);
  EXPECT_EQ(controller.progress(), 0.0);
  EXPECT_EQ(rig.notifications, before + 1);

  // The download ends with "Download cancelled." (the fake, like the real
  // updater, ends it through the token); that is not shown, and late
  // progress is ignored.
  rig.loop.runUntilIdle();
  EXPECT_TRUE(download.settled);
  // The old progress callback still works after the cancel, and 0.9 would show up here if the
  // controller did not ignore it.
  download.report(0.9);
  EXPECT_EQ(controller.status(), UpdateStatus::available);
  EXPECT_EQ(controller.progress(), 0.0);
  EXPECT_FALSE(controller.error());
  EXPECT_TRUE(rig.updater.installs.empty());

  // Cancelling is only for a running download.
  before = rig.notifications;
  controller.cancel();
  EXPECT_EQ(rig.notifications, before);

  // The user can try again.
  spawn(controller.install());
  rig.loop.runUntilIdle();
  ASSERT_EQ(rig.updater.downloads.size(), 2u);
  // A cancelled token stays cancelled, so the retry needs a fresh one or it would end at once.
  EXPECT_FALSE(rig.updater.downloads[1]->token->cancelled());
  EXPECT_EQ(controller.status(), UpdateStatus::downloading);
}

TEST(UpdateController, ShowsTheFailureOfADownloadOrOfTheInstallerStart) {
  struct Case {
    const char* what;
    std::optional<std::string> downloadFailure;
    std::optional<std::string> installFailure;
    const char* expected;
  };
  const Case cases[] = {
      {"the download failed", kInterrupted, std::nullopt, kInterrupted},
      {"the installer did not start", std::nullopt, kNotStarted, kNotStarted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    UpdateController& controller = rig.make();
    // Set before the download begins, because the fake reads it at the moment install() is called.
    // In the first case it is empty and the installer is not reached.
    rig.updater.installFailure = c.installFailure;
    DownloadCall& download = rig.startDownload();
    if (c.downloadFailure) {
      download.fail(*c.downloadFailure);
    } else {
      download.succeed("/updates/Sorvane-Setup-1.3.0.exe");
    }
    rig.loop.runUntilIdle();
    EXPECT_EQ(controller.status(), UpdateStatus::available);
    EXPECT_EQ(controller.error(), c.expected);
    // Quitting after a failed start would close the app with no installer running to replace it.
    EXPECT_EQ(rig.quits(), 0u);

    // "Later" clears the message; so does a new version.
    controller.postpone();
    EXPECT_FALSE(controller.error());
  }
}

TEST(UpdateController, ANewVersionClearsTheLastError) {
  Rig rig;
  UpdateController& controller = rig.make();
  rig.startDownload("1.3.0").fail(kInterrupted);
  rig.loop.runUntilIdle();
  ASSERT_EQ(controller.error(), kInterrupted);

  // Finding the same version again keeps the message, as it still applies to the release on offer;
  // only a different version clears it.
  rig.checkFinding(releaseOf("1.3.0"));
  EXPECT_EQ(controller.error(), kInterrupted);
  rig.checkFinding(releaseOf("1.3.1"));
  EXPECT_FALSE(controller.error());
}

TEST(UpdateController, ACheckThatEndsDuringADownloadChangesNothing) {
  Rig rig;
  UpdateController& controller = rig.make();
  rig.checkFinding(releaseOf("1.3.0"));
  auto held = rig.api.latestReleaseScript.hold();
  // The timer starts this check, which then hangs on the held answer. The order is essential: a
  // check begun after install() would be refused and would not reach the service.
  rig.loop.advance(4h);
  ASSERT_TRUE(held.waiting());

  spawn(controller.install());
  rig.loop.runUntilIdle();
  ASSERT_EQ(controller.status(), UpdateStatus::downloading);
  // An empty answer would normally drop the held release, so it is the sharpest test that a
  // running download is left alone.
  held.answer(std::nullopt);
  rig.loop.runUntilIdle();
  EXPECT_EQ(controller.status(), UpdateStatus::downloading);
  EXPECT_EQ(controller.release()->version, "1.3.0");
  EXPECT_FALSE(controller.checking());
  EXPECT_EQ(rig.loop.pendingTimers(), 1u);
}

TEST(UpdateController, KeepsCheckingEveryFourHoursAfterADownloadThatOutlastedItsTimer) {
  Rig rig;
  UpdateController& controller = rig.make();
  DownloadCall& download = rig.startDownload();
  int checksBefore = rig.api.latestReleaseCalls;
  rig.loop.advance(4h);  // the timer fires while the download runs
  EXPECT_EQ(rig.api.latestReleaseCalls, checksBefore);
  // The timer must be armed again even though the check was skipped; otherwise the periodic checks
  // would end with the first long download.
  EXPECT_EQ(rig.loop.pendingTimers(), 1u);

  download.fail(kInterrupted);
  rig.loop.runUntilIdle();
  ASSERT_EQ(controller.status(), UpdateStatus::available);
  rig.api.latestReleaseScript.answer(releaseOf("1.3.0"));
  // The timer set when the check was skipped runs out 8 hours after the first check, and this time
  // the service is asked.
  rig.loop.advance(4h);
  EXPECT_EQ(rig.api.latestReleaseCalls, checksBefore + 1);
}

TEST(UpdateController, OpensTheBrowserForAReleaseTheUpdaterCannotInstall) {
  Rig rig;
  UpdateController& controller = rig.make();
  rig.updater.installable = false;
  // With no release held, both calls must do nothing, rather than read a release that is not
  // there.
  spawn(controller.install());
  controller.openInBrowser();
  rig.loop.runUntilIdle();
  EXPECT_TRUE(rig.openedUrls.empty()) << "no release is known yet";

  rig.checkFinding(releaseOf("1.3.0"));
  EXPECT_FALSE(controller.installsItself());
  int before = rig.notifications;
  spawn(controller.install());
  rig.loop.runUntilIdle();
  EXPECT_EQ(rig.openedUrls, std::vector<std::string>{"http://127.0.0.1:8765/downloads/Sorvane-Setup-1.3.0.exe"});
  // Handing over to the browser is not a download: the status stays available, listeners are not
  // told, and the updater is not asked.
  EXPECT_EQ(controller.status(), UpdateStatus::available);
  EXPECT_EQ(rig.notifications, before);
  EXPECT_TRUE(rig.updater.downloads.empty());

  controller.openInBrowser();
  rig.loop.runUntilIdle();
  EXPECT_EQ(rig.openedUrls.size(), 2u);
}

// ---------------------------------------------------------------------------
// Disposal.

TEST(UpdateController, DisposalStopsTheTimerAndIgnoresACheckStillRunning) {
  Rig rig;
  UpdateController& controller = rig.make();
  auto held = rig.api.latestReleaseScript.hold();
  controller.start();
  rig.loop.runUntilIdle();
  ASSERT_TRUE(held.waiting());

  controller.dispose();
  // The controller object still exists here, only disposed, so its state can be read afterwards.
  // The late answer would otherwise set the status, notify the host and arm a timer.
  held.answer(releaseOf("1.3.0"));
  rig.loop.runUntilIdle();
  EXPECT_EQ(rig.notifications, 0);
  EXPECT_EQ(controller.status(), UpdateStatus::none);
  EXPECT_TRUE(rig.host.callsOf("notify").empty());
  EXPECT_EQ(rig.loop.pendingTimers(), 0u);

  controller.checkIfStale();
  // A day is six of the four-hour intervals, so a timer left over or armed by checkIfStale() would
  // raise the count.
  rig.loop.advance(24h);
  EXPECT_EQ(rig.api.latestReleaseCalls, 1);
}

TEST(UpdateController, DisposalCancelsARunningDownloadAndNeverQuits) {
  Rig rig;
  UpdateController& controller = rig.make();
  DownloadCall& download = rig.startDownload();
  int before = rig.notifications;
  controller.dispose();
  EXPECT_TRUE(download.token->cancelled());
  // Lets the cancelled download unwind through the controller's coroutine, which must neither
  // notify, nor start the installer, nor arm a timer on its way out.
  rig.loop.runUntilIdle();
  download.report(0.5);
  EXPECT_EQ(rig.notifications, before);
  EXPECT_TRUE(rig.updater.installs.empty());
  EXPECT_EQ(rig.quits(), 0u);
  EXPECT_EQ(rig.loop.pendingTimers(), 0u);
}

TEST(UpdateController, ACheckAndADownloadOutlivingTheControllerEndWithoutTouchingIt) {
  Rig rig;
  rig.make();
  rig.checkFinding(releaseOf("1.3.0"));
  // A check already running when the download starts.
  auto held = rig.api.latestReleaseScript.hold();
  // The check has to start first, because it would be refused during a download. Both coroutines
  // are then suspended at the same time, one at the service and one at the updater.
  spawn(rig.controller->check());
  rig.loop.runUntilIdle();
  ASSERT_TRUE(held.waiting());
  spawn(rig.controller->install());
  rig.loop.runUntilIdle();
  ASSERT_EQ(rig.updater.downloads.size(), 1u);
  DownloadCall& download = *rig.updater.downloads[0];

  rig.listening.reset();
  // Destroys the controller outright instead of disposing of it, so the suspended coroutines and
  // the progress callback outlive the object they came from.
  rig.controller.reset();
  EXPECT_TRUE(download.token->cancelled());

  download.report(0.7);
  // A newer version than the one already announced, so that handling this answer would add a
  // second title to the list checked below.
  held.answer(releaseOf("1.4.0"));
  rig.loop.runUntilIdle();
  EXPECT_EQ(rig.notifiedTitles(), std::vector<std::string>{"Sorvane 1.3.0 is here"});
  EXPECT_TRUE(rig.updater.installs.empty());
  EXPECT_EQ(rig.quits(), 0u);
  EXPECT_EQ(rig.loop.pendingTimers(), 0u);
}

}  // namespace
}  // namespace sorvane
