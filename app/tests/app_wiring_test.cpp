// The app core as the main process wires it: the whole services bundle, the
// root state with the real controllers, and the "main" entry point, with the
// test hosts of the credentials, protect and desktop channels on an
// in-process messenger and the real sorvane-service on 127.0.0.1 (started
// around the binary by with_service.sh). The same source runs natively on
// Linux and, cross-built, under Wine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/main.h"
#include "app/services/app_info.h"
#include "app/services/history_store.h"
#include "app/state/account_controller.h"
#include "app/state/desktop_controller.h"
#include "app/state/history_controller.h"
#include "app/state/platform_controllers.h"
#include "app/state/update_controller.h"
#include "app/tests/credentials_test_host.h"
#include "app/tests/desktop_test_host.h"
#include "app/tests/protect_test_host.h"
#include "app/tests/test_support.h"
#include "base/binary_messenger.h"
#include "base/http_client.h"
#include "base/json.h"
#include "base/testing/temp_dir.h"
#include "engine/entry_point.h"
#include "engine/module_runner.h"

#ifdef _WIN32
#include "base/win32_loop.h"
#else
#include "base/run_loop.h"
#endif

namespace sorvane {
namespace {

#ifdef _WIN32
using IntegrationLoop = Win32Loop;
#else
using IntegrationLoop = RunLoop;
#endif

using testing_support::CredentialsTestHost;
using testing_support::DesktopTestHost;
using testing_support::ProtectTestHost;
using testing_support::ScopedEnvironment;
using testing_support::TempAppData;
using testing_support::TempDir;
using testing_support::writeText;

// Only there so that a broken path fails the test instead of hanging it.
constexpr Millis kGuard{60'000};
constexpr char kToken[] = "session-token-for-the-app-wiring-test";

std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const EncodableValue* argumentOf(const DesktopTestHost::Call& call, const char* key) {
  return call.arguments.find(key);
}

std::optional<bool> boolArgument(const DesktopTestHost::Call& call, const char* key) {
  const EncodableValue* value = argumentOf(call, key);
  const bool* flag = value ? value->getIf<bool>() : nullptr;
  return flag ? std::optional<bool>(*flag) : std::nullopt;
}

class AppWiring : public testing::Test {
 protected:
  void SetUp() override {
    const char* origin = std::getenv("SORVANE_TEST_SERVICE");
    ASSERT_TRUE(origin && *origin) << "SORVANE_TEST_SERVICE is not set: run this test through "
                                      "base/tests/with_service.sh (ctest -R AppWiring does)";
    origin_ = origin;
    std::optional<Uri> base = Uri::parse(origin_);
    ASSERT_TRUE(base) << origin_;
    base_ = *base;
    // The updater clears old downloads under the local data folder at start.
    environment_.set("LOCALAPPDATA", testing_support::utf8(localData_.path()));
    ASSERT_EQ(control("POST", "test/reset"), 204);
  }

  // What the controllers left running ends while the services and the
  // hosts still exist, so that no operation is left suspended for good.
  void TearDown() override {
    root_.reset();
    if (app_) waitFor([&] { return app_->settings->pendingSaves() == 0; }, "the settings to be saved");
    settle();
    app_.reset();
    settle();
  }

  void waitFor(const std::function<bool()>& done, const std::string& what) {
    if (!loop_.runUntil(done, kGuard)) throw std::runtime_error("gave up waiting for " + what);
  }

  // Runs everything already queued on the loop: it is first in, first out.
  void drain() {
    bool reached = false;
    loop_.post([&] { reached = true; });
    waitFor([&] { return reached; }, "the loop to drain");
  }

  // A channel call crosses the loop once to the host and once back, and its
  // caller resumes through it once more: a few rounds let calls on their
  // way end. The pause lets file work that has just ended on a worker hand
  // back to the loop.
  void settle() {
    for (int round = 0; round < 8; ++round) drain();
    pause(Millis(20));
    for (int round = 0; round < 8; ++round) drain();
  }

  void pause(Millis length) {
    bool over = false;
    loop_.startTimer(length, [&] { over = true; });
    waitFor([&] { return over; }, "a pause");
  }

  template <class T>
  T run(Task<T> task) {
    waitFor([&] { return task.done(); }, "a call");
    return task.await_resume();
  }

  struct Answer {
    int status = 0;
    std::string body;
  };

  // The service's test control API.
  Answer request(std::string method, const std::string& path, const Json* body = nullptr) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = origin_ + path;
    if (body) {
      request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
      request.body = dumpJson(*body);
    }
    return run(answerOf(client_->open(std::move(request))));
  }
  int control(std::string method, const std::string& path, const Json* body = nullptr) {
    return request(std::move(method), path, body).status;
  }
  void registerSession() {
    Json session{{"token", kToken}, {"name", "Ada"}, {"email", "ada@example.com"}};
    ASSERT_EQ(control("POST", "test/session", &session), 200);
  }
  // How often the service was asked for `path` since the last reset.
  int requestsFor(const std::string& path) {
    Answer stats = request("GET", "test/stats");
    std::optional<Json> parsed = parseJson(stats.body);
    if (stats.status != 200 || !parsed) throw std::runtime_error("test/stats answered " + stats.body);
    const Json* byPath = objectMember(*parsed, "byPath");
    if (!byPath || !byPath->contains(path)) return 0;
    return (*byPath)[path].get<int>();
  }

  // Asks the service again every few milliseconds: nothing on the loop
  // tells when another client's request has reached it.
  void waitForRequests(const std::string& path, int count) {
    const Clock::time_point end = Clock::now() + kGuard;
    while (requestsFor(path) < count) {
      if (Clock::now() > end) throw std::runtime_error("gave up waiting for " + path + " to reach the service");
      pause(Millis(10));
    }
  }

  static Task<Answer> answerOf(std::shared_ptr<HttpTransfer> transfer) {
    Task<HttpResponseHead> heading = transfer->head(Millis(15'000));
    HttpResponseHead head = co_await heading;
    Task<std::string> reading = transfer->readBody(Millis(15'000));
    std::string body = co_await reading;
    co_return Answer{head.status, std::move(body)};
  }

  // main's start-up against the test's service, then the root state with
  // the real controllers, started as the root's first showing starts it.
  void startRoot() {
    app_ = run(startApp({}, messenger_.app(), loop_, base_));
    root_ =
        std::make_unique<TolvikAppState>(*app_, std::make_unique<PlatformControllerFactory>(loop_), lifecycle_, loop_);
    root_->start();
  }

  IntegrationLoop loop_;
  std::unique_ptr<HttpClient> client_ = HttpClient::create(loop_, {Millis(15'000), userAgent()});
  std::string origin_;
  Uri base_ = *Uri::parse("http://127.0.0.1/");
  TempAppData appData_;
  TempDir localData_;
  ScopedEnvironment environment_;
  InProcessMessenger messenger_{loop_};
  CredentialsTestHost credentials_{messenger_.host()};
  ProtectTestHost protect_{messenger_.host()};
  DesktopTestHost desktop_{messenger_.host()};
  EventStream<AppLifecycleState> lifecycle_;
  // Declared after the hosts and the messenger, so they go first.
  std::optional<TolvikApp> app_;
  std::unique_ptr<TolvikAppState> root_;
};

TEST_F(AppWiring, StartWithAStoredTokenLoadsTheAccountReadsMeAndClearsTheOldKey) {
  registerSession();
  credentials_.store("session", kToken);
  credentials_.store("apiKey", "an-api-key-of-an-earlier-version");

  startRoot();
  AccountController& account = realController(root_->account());
  waitFor([&] { return account.account().has_value() || account.error().has_value(); }, "the profile");

  EXPECT_EQ(account.status(), AccountStatus::signedIn);
  EXPECT_EQ(account.error(), std::nullopt);
  ASSERT_TRUE(account.account());
  EXPECT_EQ(account.account()->email, "ada@example.com");
  EXPECT_EQ(account.account()->name, "Ada");
  EXPECT_EQ(requestsFor("api/v1/me"), 1);
  waitFor([&] { return !credentials_.stored("apiKey"); }, "the old API key to go");
  EXPECT_EQ(credentials_.stored("session"), kToken);
}

TEST_F(AppWiring, TheFirstUpdateCheckFindsThePublishedReleaseAndAsksTheHostToNotifyOnce) {
  startRoot();
  UpdateController& update = realController(root_->update());
  waitFor([&] { return update.lastChecked().has_value(); }, "the first update check");

  ASSERT_TRUE(update.release());
  EXPECT_EQ(update.release()->version, "9.9.9");
  EXPECT_TRUE(update.installsItself()) << "the release comes from the service's own origin with size and digest";
  EXPECT_EQ(requestsFor("api/v1/app/latest"), 1);
  waitFor([&] { return !desktop_.callsOf("notify").empty(); }, "the update notification");
  EXPECT_EQ(desktop_.callsOf("notify").size(), 1u);
  EXPECT_EQ(app_->settings->notifiedVersion(), "9.9.9");
}

TEST_F(AppWiring, HistoryFromTheHostReachesTheControllerAndLandsProtectedInTheFile) {
  writeText(appData_.settingsFile(), R"({"historyEnabled": true})");
  startRoot();
  HistoryController& history = realController(root_->history());

  HistoryEntry entry =
      HistoryEntry::now({WritingAction::fixGrammar, std::nullopt, "this are a wiring test", "This is a wiring test.",
                         "Notepad", HistorySource::popup, HistoryOutcome::accepted});
  desktop_.sendAddHistory(entry.toEncodable());
  waitFor([&] { return history.entries().size() == 1; }, "the entry in the controller");
  EXPECT_EQ(history.entries().front(), entry);

  // Saves go to a temporary file that is renamed over history.dat, so once
  // the file unlocks to the entry it is the whole save.
  const std::filesystem::path file = appData_.appFolder() / "history.dat";
  std::optional<std::string> plain;
  waitFor(
      [&] {
        if (!std::filesystem::exists(file)) return false;
        std::string blob = readBytes(file);
        plain = protect_.unprotectBytes(std::span(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()));
        return plain.has_value() && !decodeHistoryContent(*plain).empty();
      },
      "the protected history file");
  EXPECT_EQ(decodeHistoryContent(*plain), std::vector<HistoryEntry>{entry});
  EXPECT_EQ(readBytes(file).find("This is a wiring test."), std::string::npos) << "the file holds plain text";
  EXPECT_EQ(history.error(), std::nullopt);

  // A later change saves the whole list again; its save lands after the
  // first one.
  run(history.setOutcome(entry.id(), HistoryOutcome::copied));
  std::string blob = readBytes(file);
  plain = protect_.unprotectBytes(std::span(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()));
  ASSERT_TRUE(plain);
  EXPECT_EQ(decodeHistoryContent(*plain), std::vector<HistoryEntry>{entry.withOutcome(HistoryOutcome::copied)});
}

TEST_F(AppWiring, TheDesktopControllersFirstSyncSendsTheSettingsToTheHost) {
  writeText(appData_.settingsFile(),
            R"({"setupComplete": true, "fieldButtonEnabled": false, "runInBackground": false,
                "startWithWindows": false, "scope": "everywhere", "excludedApps": [{"name": "Game", "executable": "game.exe"}]})");
  startRoot();
  DesktopController& desktop = realController(root_->desktop());
  waitFor([&] { return desktop.registration() == ShortcutRegistration::ok; }, "the shortcut registration");

  std::vector<DesktopTestHost::Call> shortcut = desktop_.callsOf("setShortcut");
  ASSERT_EQ(shortcut.size(), 1u);
  EXPECT_EQ(boolArgument(shortcut.front(), "enabled"), true);
  std::vector<DesktopTestHost::Call> apps = desktop_.callsOf("setAllowedApps");
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(boolArgument(apps.front(), "everywhere"), true);
  const EncodableValue* listed = argumentOf(apps.front(), "apps");
  ASSERT_TRUE(listed && listed->asList());
  ASSERT_EQ(listed->asList()->size(), 1u);
  EXPECT_EQ(listed->asList()->front(), EncodableValue(std::string("game.exe")));
  std::vector<DesktopTestHost::Call> button = desktop_.callsOf("setFieldButton");
  ASSERT_EQ(button.size(), 1u);
  EXPECT_EQ(boolArgument(button.front(), "enabled"), false);
  std::vector<DesktopTestHost::Call> background = desktop_.callsOf("setBackground");
  ASSERT_EQ(background.size(), 1u);
  EXPECT_EQ(boolArgument(background.front(), "runInBackground"), false);
  EXPECT_EQ(boolArgument(background.front(), "startWithWindows"), false);
  EXPECT_EQ(desktop.shortcutProblem(), std::nullopt);
}

TEST_F(AppWiring, EndingTheRootWithCallsInFlightLeavesTheirAnswersUnused) {
  registerSession();
  credentials_.store("session", kToken);
  // The update check waits at the service, the stored sign-in and the
  // desktop state wait at the host.
  Json slow{{"method", "GET"}, {"path", "api/v1/app/latest"}, {"times", 1}, {"delayHeadMs", 5000}};
  ASSERT_EQ(control("POST", "test/faults", &slow), 204);
  credentials_.hold("read");
  desktop_.hold("setShortcut");
  desktop_.hold("setBackground");

  startRoot();
  root_->desktop();
  waitFor([&] { return credentials_.heldCalls() == 1 && desktop_.heldCalls() == 2; }, "the calls to reach the host");
  waitForRequests("api/v1/app/latest", 1);

  root_.reset();
  credentials_.release();
  desktop_.releaseHeld(0);
  desktop_.releaseHeld(1);
  drain();
  // The load that read the token after its controller was gone fetched no
  // profile and kept the stored sign-in as it was.
  EXPECT_EQ(requestsFor("api/v1/me"), 0);
  EXPECT_EQ(credentials_.stored("session"), kToken);
  std::vector<CredentialsTestHost::Call> deletes = credentials_.callsOf("delete");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes.front().slot, "apiKey") << "only the old API key is deleted";

  // The services go while the update check still waits at the service.
  app_.reset();
  drain();
  drain();
}

// The engine's "main" entry point with the channels it finds in the main
// process. Its service is the compiled-in origin, which this test never
// needs: it gives no stored sign-in and looks only at the channels.
TEST_F(AppWiring, MainEntryPointWiresTheRealControllersToTheHostsChannels) {
  writeText(appData_.settingsFile(), R"({"historyEnabled": true, "setupComplete": true})");
  std::optional<ModuleRunner> runner(std::in_place, loop_, std::vector<std::string>{"--background"});
  {
    CredentialsTestHost credentials(runner->hostMessenger());
    ProtectTestHost protect(runner->hostMessenger());
    DesktopTestHost desktop(runner->hostMessenger());
    runner->run(findEntryPoint("main"));

    waitFor([&] { return !desktop.callsOf("setBackground").empty(); }, "the desktop controller's first sync");
    EXPECT_EQ(desktop.callsOf("setShortcut").size(), 1u);
    EXPECT_EQ(desktop.callsOf("setAllowedApps").size(), 1u);
    EXPECT_EQ(desktop.callsOf("setFieldButton").size(), 1u);
    waitFor([&] { return !credentials.callsOf("read").empty(); }, "the stored sign-in to be read");
    EXPECT_EQ(credentials.callsOf("read").front().slot, "session");

    HistoryEntry entry =
        HistoryEntry::now({WritingAction::rewrite, std::nullopt, "entry point text", "Entry point text.", "Mail",
                           HistorySource::popup, HistoryOutcome::accepted});
    desktop.sendAddHistory(entry.toEncodable());
    waitFor([&] { return protect.protectCalls() >= 1; }, "the history to be protected");
    EXPECT_EQ(protect.protectedInputs().back(), std::string(encodeHistoryContent(std::vector{entry}).view()));
    waitFor([&] { return std::filesystem::exists(appData_.appFolder() / "history.dat"); }, "the history file");
    settle();
  }
  // The hosts' handlers are gone; the module ends with the engine.
  runner.reset();
  settle();
}

TEST_F(AppWiring, MainEntryPointEndedDuringItsStartUpBuildsNothingAfterwards) {
  // The update controller's start would clear this folder: it stays only if
  // no root state was built.
  const std::filesystem::path oldDownload = localData_.path() / "Sorvane" / "Updates" / "Sorvane-Setup-1.0.0.exe";
  writeText(oldDownload, "an old installer");
  std::optional<ModuleRunner> runner(std::in_place, loop_, std::vector<std::string>{});
  runner->run(findEntryPoint("main"));
  waitFor([&] { return runner->isRunning(); }, "the entry point to run");
  // The settings load is still on a worker: ending the module now leaves
  // the start-up to find the engine gone when it resumes.
  runner.reset();
  waitFor([&] { return std::filesystem::exists(appData_.settingsFile()); }, "the settings load to end");
  drain();
  drain();
  EXPECT_TRUE(std::filesystem::exists(oldDownload));
}

}  // namespace
}  // namespace sorvane
