#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/services/app_info.h"
#include "app/services/history_store.h"
#include "app/services/secret_store.h"
#include "app/services/settings_store.h"
#include "app/services/sorvane_api.h"
#include "app/services/uri.h"
#include "app/state/account_controller.h"
#include "app/state/app_settings.h"
#include "app/state/history_controller.h"
#include "app/tests/credentials_test_host.h"
#include "app/tests/fake_sorvane_api.h"
#include "base/binary_messenger.h"
#include "base/http_client.h"
#include "base/json.h"
#include "base/notifier.h"
#include "base/task.h"
#include "base/testing/test_loop.h"

#ifdef _WIN32
#include "base/win32_loop.h"
#else
#include "base/run_loop.h"
#endif

namespace sorvane::testing_support {

// The coroutines of these helpers are defined out of line in
// controller_test_harness.cpp: clang 14 with UBSan and debug info cannot
// emit inline coroutines.

// A history store in memory whose load can be held back, so that a test can
// finish requests while their history adds still wait.
class GatedHistoryStore final : public HistoryStore {
 public:
  // Loads started from now on wait until open().
  void close() { gate_.emplace(); }
  void open() {
    if (gate_) std::exchange(gate_, std::nullopt)->complete();
  }

  Task<std::vector<HistoryEntry>> load() override;
  Task<void> save(std::vector<HistoryEntry> entries) override;

 private:
  std::optional<Completer<void>> gate_;
  std::vector<HistoryEntry> entries_;
};

// What the writing controllers are built from, real wherever the test loop
// allows: settings without a file, a history in memory, and an account
// whose stored sign-in sits in the in-memory credentials host. Only the
// service is a fake.
// Where a harness keeps its settings and history, for tests that check the
// files on disk. Each maker gets the harness's loop (and messenger, whose
// host side a test may answer "tolvik/protect" on).
struct HarnessStores {
  // None: settings without a file.
  std::function<std::unique_ptr<SettingsStore>(EventLoop&)> settings;
  // None: the gated store in memory.
  std::function<std::unique_ptr<HistoryStore>(BinaryMessenger& app, EventLoop&)> history;
};

struct ControllerHarness {
  static constexpr char kToken[] = "session-token-for-the-controller-tests";

  explicit ControllerHarness(HarnessStores stores = {}) : stores_(std::move(stores)) {
    settings.setHistoryRetention(HistoryRetention::forever);
  }

  // The token is stored but not read yet: the account stays `loading`.
  void storeToken() { credentials.store("session", kToken); }
  std::optional<std::string> storedToken() const { return credentials.stored("session"); }

  // Reads the stored sign-in; a stored token is refreshed against a
  // scripted profile.
  void loadAccount() {
    bool stored = storedToken().has_value();
    if (stored) api.meScript.answer(Account{.name = "Ada", .email = "ada@example.com"});
    Task<void> loading = account.load();
    loop.runUntilIdle();
    if (!loading.done()) throw std::runtime_error("the account did not load");
    loading.await_resume();
  }
  void signIn() {
    storeToken();
    loadAccount();
    if (account.status() != AccountStatus::signedIn) throw std::runtime_error("the account did not sign in");
  }
  // Nothing stored: the account loads as signed out.
  void signOutStored() {
    loadAccount();
    if (account.status() != AccountStatus::signedOut) throw std::runtime_error("the account is not signed out");
  }

  // Holds back the history's first load, so every add waits until
  // historyStore.open(). Call before anything is added.
  GatedHistoryStore& gateHistoryLoad() {
    historyStore.close();
    return historyStore;
  }

  HarnessStores stores_;
  TestLoop loop;
  InProcessMessenger messenger{loop};
  CredentialsTestHost credentials{messenger.host()};
  FakeSorvaneApi api;
  AppSettings settings{stores_.settings ? stores_.settings(loop) : nullptr};
  EventStream<HistoryEntry> popupEntries;
  GatedHistoryStore historyStore;
  std::unique_ptr<HistoryStore> ownHistoryStore = stores_.history ? stores_.history(messenger.app(), loop) : nullptr;
  HistoryController history{popupEntries, settings, ownHistoryStore ? *ownHistoryStore : historyStore, loop};
  AccountController account{api, *Uri::parse("http://127.0.0.1:9/"), settings,
                            PlatformSecretStore::session(messenger.app())};
};

// The same controllers against the real sorvane-service that
// base/tests/with_service.sh started, over the platform's HTTP client on a
// real loop. Only the credentials and the history stay in memory.
struct ServiceHarness {
#ifdef _WIN32
  using Loop = Win32Loop;
#else
  using Loop = RunLoop;
#endif
  static constexpr char kToken[] = "session-token-for-the-controller-service-tests";
  // How long one step may take before the test gives up on it.
  static constexpr Millis kGuard{60'000};

  static std::string serviceOrigin() {
    const char* origin = std::getenv("SORVANE_TEST_SERVICE");
    if (!origin || !*origin) {
      throw std::runtime_error("SORVANE_TEST_SERVICE is not set: run this test through base/tests/with_service.sh");
    }
    return origin;
  }

  ServiceHarness() {
    settings.setHistoryEnabled(true);
    settings.setHistoryRetention(HistoryRetention::forever);
  }

  template <class T>
  T run(Task<T> task) {
    if (!loop.runUntil([&] { return task.done(); }, kGuard)) throw std::runtime_error("the call did not finish");
    return task.await_resume();
  }

  // Drives the loop until `done` holds.
  void waitFor(const std::function<bool()>& done) {
    if (!loop.runUntil(done, kGuard)) throw std::runtime_error("the state was not reached");
  }

  // The service's test control API, outside the service client.
  int control(std::string method, std::string path, const Json& body) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = origin + path;
    request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    request.body = dumpJson(body);
    return run(statusOf(client->open(std::move(request))));
  }

  // A session the service accepts, stored where the account reads it, and
  // the account loaded with it.
  void signIn() {
    if (control("POST", "test/session", Json{{"token", kToken}, {"name", "Ada"}}) != 200) {
      throw std::runtime_error("the service refused the test session");
    }
    credentials.store("session", kToken);
    run(account.load());
    if (account.status() != AccountStatus::signedIn) throw std::runtime_error("the account did not sign in");
  }

  // Waits until every credentials call sent so far has been answered: the
  // channel answers in order, so one more read comes back last. A call
  // still waiting when the messenger goes would never end.
  std::optional<std::string> readStoredToken() { return run(PlatformSecretStore::session(messenger.app()).read()); }

  // The next request of `method` to `path` is answered with `status`.
  void answerNext(std::string method, std::string path, int status, std::string body) {
    Json fault{{"method", std::move(method)}, {"path", std::move(path)}, {"status", status}, {"body", std::move(body)}};
    if (control("POST", "test/faults", fault) != 204) throw std::runtime_error("the service refused the fault");
  }

  static Task<int> statusOf(std::shared_ptr<HttpTransfer> transfer);

  Loop loop;
  std::string origin = serviceOrigin();
  std::unique_ptr<HttpClient> client = HttpClient::create(loop, {Millis(15'000), userAgent()});
  HttpSorvaneApi api{*Uri::parse(origin), *client};
  InProcessMessenger messenger{loop};
  CredentialsTestHost credentials{messenger.host()};
  AppSettings settings{nullptr};
  EventStream<HistoryEntry> popupEntries;
  InMemoryHistoryStore historyStore;
  HistoryController history{popupEntries, settings, historyStore, loop};
  AccountController account{api, settings, PlatformSecretStore::session(messenger.app())};
};

}  // namespace sorvane::testing_support
