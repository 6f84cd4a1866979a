// The whole browser sign-in against the real sorvane-service on 127.0.0.1:
// the connect page, its redirect to the loopback listener, the exchange with
// the proof-key verifier, the token stored through the credentials channel,
// the profile, and the sign-out. An HTTP client plays the browser. The same
// source runs natively on Linux and, cross-built, under Wine; with_service.sh
// starts the service around the test binary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/browser_sign_in.h"
#include "app/services/sorvane_api.h"
#include "app/state/account_controller.h"
#include "app/state/app_settings.h"
#include "app/tests/credentials_test_host.h"
#include "app/tests/sign_in_test_support.h"
#include "base/binary_messenger.h"
#include "base/http_client.h"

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
using testing_support::fetchPage;
using testing_support::Page;
using testing_support::queryValueOf;

// Only there so that a broken sign-in fails the test instead of hanging it.
constexpr Millis kGuard{60'000};

// The user's browser: follows the connect page's redirect to the loopback
// callback and keeps every page it was shown.
class PlayedBrowser {
 public:
  explicit PlayedBrowser(HttpClient& client) : client_(client) {}

  OpenUrl opener() {
    return [this](const Uri& uri) { return visit(uri); };
  }

  std::vector<Uri> opened;
  std::vector<std::string> redirects;
  std::vector<Page> callbackPages;

 private:
  Task<bool> visit(Uri uri) {
    opened.push_back(uri);
    Task<Page> connecting = fetchPage(client_, uri.toString());
    Page connect = co_await connecting;
    std::optional<std::string> location = connect.header("Location");
    if (connect.status / 100 != 3 || !location) co_return false;
    redirects.push_back(*location);
    Task<Page> returning = fetchPage(client_, *location);
    Page page = co_await returning;
    callbackPages.push_back(std::move(page));
    co_return true;
  }

  HttpClient& client_;
};

// Hands every call to the real client but swaps the verifier of the
// exchange, as an attacker holding only an intercepted code would have to.
class WrongVerifierApi final : public SorvaneApi {
 public:
  explicit WrongVerifierApi(SorvaneApi& real) : real_(real) {}
  Task<Account> me(std::string_view token) override { return real_.me(token); }
  Task<std::optional<AppRelease>> latestRelease() override { return real_.latestRelease(); }
  Task<SignInResult> exchangeCode(std::string code, DeviceInfo device, std::string) override {
    return real_.exchangeCode(std::move(code), std::move(device), randomToken(48));
  }
  Task<void> signOut(std::string_view token) override { return real_.signOut(token); }
  Task<WriteResult> write(WritingAction action, WriteInputs inputs) override {
    return real_.write(action, std::move(inputs));
  }

 private:
  SorvaneApi& real_;
};

class SignInEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    const char* origin = std::getenv("SORVANE_TEST_SERVICE");
    ASSERT_TRUE(origin && *origin) << "SORVANE_TEST_SERVICE is not set: run this test through "
                                      "base/tests/with_service.sh (ctest -R SignInEndToEnd does)";
    std::optional<Uri> base = Uri::parse(origin);
    ASSERT_TRUE(base) << origin;
    base_ = *base;
    api_ = std::make_unique<HttpSorvaneApi>(base_, *client_);
  }

  template <class T>
  T run(Task<T> task) {
    if (!loop_.runUntil([&] { return task.done(); }, kGuard)) throw std::runtime_error("the call did not finish");
    return task.await_resume();
  }

  IntegrationLoop loop_;
  std::unique_ptr<HttpClient> client_ = HttpClient::create(loop_, {});
  Uri base_ = *Uri::parse("http://127.0.0.1/");
  std::unique_ptr<HttpSorvaneApi> api_;
  InProcessMessenger messenger_{loop_};
  CredentialsTestHost host_{messenger_.host()};
  AppSettings settings_{nullptr};
  PlayedBrowser browser_{*client_};
};

TEST_F(SignInEndToEnd, SignsInStoresTheTokenReadsTheProfileAndSignsOut) {
  host_.store("apiKey", "sk-from-an-earlier-version");
  AccountController account(*api_, settings_, PlatformSecretStore::session(messenger_.app()),
                            PlatformSecretStore::apiKey(messenger_.app()), browser_.opener());
  run(account.load());
  ASSERT_EQ(account.status(), AccountStatus::signedOut);
  EXPECT_EQ(host_.stored("apiKey"), std::nullopt);

  run(account.signIn());
  ASSERT_EQ(account.error(), std::nullopt);
  ASSERT_EQ(account.status(), AccountStatus::signedIn);

  // The browser went to the service's connect page, which sent it back to
  // this attempt's listener, which showed the success page.
  ASSERT_EQ(browser_.opened.size(), 1u);
  const Uri& connect = browser_.opened[0];
  EXPECT_EQ(connect.toString().rfind(base_.toString() + "app/connect?challenge=", 0), 0u) << connect.toString();
  EXPECT_EQ(queryValueOf(connect, "device"), settings_.deviceId());
  ASSERT_EQ(browser_.redirects.size(), 1u);
  EXPECT_EQ(browser_.redirects[0].rfind("http://127.0.0.1:" + queryValueOf(connect, "port") + "/callback?", 0), 0u);
  ASSERT_EQ(browser_.callbackPages.size(), 1u);
  EXPECT_EQ(browser_.callbackPages[0].status, 200);
  EXPECT_NE(browser_.callbackPages[0].body.find("You're signed in"), std::string::npos);
  EXPECT_EQ(account.signInUrl(), connect);

  // The token the service issued is held and stored, and the service knows it.
  ASSERT_TRUE(account.token());
  std::string token = *account.token();
  EXPECT_EQ(host_.stored("session"), token);
  ASSERT_TRUE(account.account());
  EXPECT_FALSE(account.account()->name.empty());
  EXPECT_FALSE(account.account()->email.empty());

  // A later start reads it back and fetches the profile with it.
  AccountController restarted(*api_, settings_, PlatformSecretStore::session(messenger_.app()), std::nullopt,
                              browser_.opener());
  run(restarted.load());
  EXPECT_EQ(restarted.status(), AccountStatus::signedIn);
  EXPECT_EQ(restarted.token(), token);
  ASSERT_TRUE(restarted.account());
  EXPECT_EQ(restarted.account()->email, account.account()->email);
  EXPECT_EQ(restarted.error(), std::nullopt);
  ASSERT_TRUE(restarted.account()->dashboard);
  EXPECT_EQ(restarted.dashboardUrl(), *restarted.account()->dashboard);

  run(account.signOut());
  EXPECT_EQ(account.status(), AccountStatus::signedOut);
  EXPECT_EQ(account.token(), std::nullopt);
  EXPECT_EQ(host_.stored("session"), std::nullopt);

  // The session ended on the service too: the other instance is refused and
  // forgets it.
  run(restarted.refresh());
  EXPECT_EQ(restarted.status(), AccountStatus::signedOut);
  EXPECT_EQ(restarted.token(), std::nullopt);
  EXPECT_TRUE(restarted.error().has_value());
}

TEST_F(SignInEndToEnd, TheServiceRefusesACodeExchangedWithAnotherVerifier) {
  WrongVerifierApi wrongVerifier(*api_);
  BrowserSignIn signIn(wrongVerifier, base_, browser_.opener());
  DeviceInfo device{settings_.deviceId(), "End-to-end PC", "Test OS", "1.2.0"};
  Task<SignInResult> running = signIn.run(device);
  if (!loop_.runUntil([&] { return running.done(); }, kGuard)) FAIL() << "the sign-in did not finish";
  try {
    (void)running.await_resume();
    FAIL() << "the service accepted a wrong verifier";
  } catch (const SorvaneException& e) {
    EXPECT_EQ(e.kind(), SorvaneErrorKind::invalidCode) << e.message();
  }
  // The browser still came back with a code, which the wrong verifier used up.
  ASSERT_EQ(browser_.callbackPages.size(), 1u);
  EXPECT_EQ(browser_.callbackPages[0].status, 200);
  EXPECT_FALSE(signIn.hasServer());
}

TEST_F(SignInEndToEnd, BrowserSignInGivesTheServicesTokenForTheRightVerifier) {
  BrowserSignIn signIn(*api_, browser_.opener());
  DeviceInfo device{settings_.deviceId(), "End-to-end PC", "Test OS", "1.2.0"};
  SignInResult result = run(signIn.run(device));
  EXPECT_FALSE(result.token.empty());
  Account account = run(api_->me(result.token));
  EXPECT_EQ(account.email, result.account.email);
  EXPECT_EQ(account.computerName, "End-to-end PC");
  run(api_->signOut(result.token));
  EXPECT_THROW((void)run(api_->me(result.token)), SorvaneException);
}

}  // namespace
}  // namespace sorvane
