// The account state on the virtual-time loop: the stored sign-in through the
// test double of the host's credentials handler, the profile through a test
// double of the service client, and the browser sign-in for real on its
// loopback listener with an HTTP client playing the browser.
#include "app/state/account_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/app_info.h"
#include "app/state/app_settings.h"
#include "app/tests/credentials_test_host.h"
#include "app/tests/sign_in_test_support.h"
#include "app/tests/test_support.h"
#include "base/binary_messenger.h"
#include "base/http_client.h"
#include "base/testing/test_loop.h"

namespace sorvane {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the enum's own namespace,
// outside the unnamed one below. Failed comparisons then print a name instead of a number.
void PrintTo(AccountStatus status, std::ostream* os) {
  // The enum's numeric value is the index here, so the names must follow the order of the
  // enumerators: value 1 prints "signedOut".
  constexpr const char* kNames[] = {"loading", "signedOut", "signingIn", "signedIn"};
  *os << kNames[static_cast<int>(status)];
}

namespace {

using testing_support::browse;
using testing_support::callbackUrl;
using testing_support::CredentialsTestHost;
using testing_support::FakeSorvaneApi;
using testing_support::finish;
using testing_support::queryValueOf;
using Answer = CredentialsTestHost::Answer;

// The token of a session that exists before the step under test, kept apart from
// api_.exchangeResult.token, which a new sign-in brings.
constexpr const char* kOldToken = "old-session-token-0123456789abcdef";
constexpr const char* kUnreachable = "Couldn't reach Sorvane. Check your internet connection and try again.";

// Dereferenced without a check, which relies on this literal being an address that Uri::parse
// accepts.
const Uri kBase = *Uri::parse("http://127.0.0.1:9/");

Account profile(const std::string& name) {
  return {name, name + "@example.com", "Desk", Uri::parse("http://127.0.0.1:9/dashboard?u=" + name)};
}

// Holds one controller together with the doubles around it. The doubles, opened_ and
// notifications_ live as long as the test, while make() replaces just the controller. A loop over
// several cases therefore has to reset what an earlier round left behind.
class AccountControllerTest : public testing::Test {
 protected:
  void SetUp() override { make(true); }

  // Builds a fresh controller and listens to it. Stored secrets, scripted answers and the recorded
  // pages carry over from the controller before, which works like restarting the app on the same
  // machine.
  void make(bool withLegacyKeyStore) {
    std::optional<PlatformSecretStore> legacy;
    if (withLegacyKeyStore) legacy = PlatformSecretStore::apiKey(messenger_.app());
    account_ =
        std::make_unique<AccountController>(api_, kBase, settings_, PlatformSecretStore::session(messenger_.app()),
                                            legacy, [this](const Uri& uri) -> Task<bool> {
                                              // The address is recorded before the failure is
                                              // thrown, so a failed opening still counts as one
                                              // attempt. startSignIn relies on that when
                                              // openFails_ is set.
                                              opened_.push_back(uri);
                                              if (openFails_) throw std::runtime_error("the opener broke");
                                              co_return true;
                                            });
    subscription_ = account_->addListener([this] { ++notifications_; });
  }

  // The task is taken by value, so it stays alive until finish returns.
  void run(Task<void> task) { finish(loop_, task); }

  // Brings the controller to signed in by way of the stored token, as at a normal start. This
  // costs one profile request, which tests that count api_.meTokens must include. A failed ASSERT
  // here leaves this helper but does not stop the calling test.
  void loadSignedIn(const std::string& token, const Account& account) {
    host_.store("session", token);
    // Replaces the whole table, so from here on the service double knows this one token.
    api_.accounts = {{token, account}};
    run(account_->load());
    ASSERT_EQ(account_->status(), AccountStatus::signedIn);
  }

  // Starts a sign-in and waits until the browser has been sent to the page.
  Task<void> startSignIn() {
    std::size_t before = opened_.size();
    Task<void> signingIn = account_->signIn();
    loop_.runUntilIdle();
    // Throws instead of using ASSERT_EQ, because GoogleTest's fatal assertions need a function
    // that returns void.
    if (opened_.size() != before + 1) throw std::runtime_error("the browser was not opened");
    return signingIn;
  }

  // The browser coming back to the latest attempt.
  void comeBack(const std::string& outcome) {
    const Uri& connect = opened_.back();
    // The state value is copied from the connect page, so the callback belongs to this attempt.
    // The outcome is appended as it is and must begin with "&": "&code=c1" makes the query
    // "state=...&code=c1".
    auto page = browse(loop_, browser_, callbackUrl(connect, "state=" + queryValueOf(connect, "state") + outcome));
    // The browser gets a 200 page for a refusal such as "&error=access_denied" too. How the
    // sign-in ended shows in the controller, not in this status.
    ASSERT_EQ(page.status, 200);
    // The page can arrive before the sign-in has ended, so the loop runs on for the code exchange
    // and the storing of the token.
    loop_.runUntilIdle();
  }

  // Checks the full signed-out state: no token, no profile, and either the given message or, with
  // nullopt, no message at all.
  void expectSignedOut(const std::optional<std::string>& error) {
    EXPECT_EQ(account_->status(), AccountStatus::signedOut);
    EXPECT_EQ(account_->token(), std::nullopt);
    EXPECT_EQ(account_->account().has_value(), false);
    EXPECT_EQ(account_->error(), error);
  }

  // Declaration order matters here. The loop comes first because the messenger and the HTTP client
  // are built on it, and members are destroyed in reverse, so it goes last.
  TestLoop loop_;
  InProcessMessenger messenger_{loop_};
  CredentialsTestHost host_{messenger_.host()};
  FakeSorvaneApi api_;
  AppSettings settings_{nullptr};
  std::unique_ptr<HttpClient> browserClient_ = HttpClient::create(loop_, {});
  HttpClient& browser_ = *browserClient_;
  std::vector<Uri> opened_;
  bool openFails_ = false;
  int notifications_ = 0;
  Subscription subscription_;
  // Declared last and so destroyed first, while the loop, the messenger, the service double and
  // the settings it was built with still exist.
  std::unique_ptr<AccountController> account_;
};

// ---------------------------------------------------------------------------
// Loading the stored sign-in.

TEST_F(AccountControllerTest, StartsLoadingWithNothingHeld) {
  // SetUp has only built the controller, so this is the state before load() has run.
  EXPECT_EQ(account_->status(), AccountStatus::loading);
  EXPECT_EQ(account_->token(), std::nullopt);
  EXPECT_FALSE(account_->refreshing());
  EXPECT_EQ(account_->error(), std::nullopt);
}

// Empty text in the store counts as no token. Both rounds must end signed out, without a message
// and without asking the service for a profile.
TEST_F(AccountControllerTest, LoadsSignedOutWithoutAProfileRequestWhenNothingOrEmptyTextIsStored) {
  for (std::optional<std::string> stored : {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(stored ? "empty text" : "nothing");
    make(true);
    // Reset after make(), so the check below counts just what load() reports.
    notifications_ = 0;
    if (stored) host_.store("session", *stored);
    run(account_->load());
    expectSignedOut(std::nullopt);
    EXPECT_GE(notifications_, 1);
  }
  EXPECT_TRUE(api_.meTokens.empty());
}

// By default load() ends after the profile has arrived, so the account is there as soon as the
// task is done.
TEST_F(AccountControllerTest, LoadsTheStoredTokenAndWaitsForItsProfile) {
  host_.store("session", kOldToken);
  api_.accounts = {{kOldToken, profile("ada")}};
  run(account_->load());
  EXPECT_EQ(account_->status(), AccountStatus::signedIn);
  EXPECT_EQ(account_->token(), kOldToken);
  ASSERT_TRUE(account_->account());
  EXPECT_EQ(account_->account()->name, "ada");
  EXPECT_FALSE(account_->refreshing());
  EXPECT_EQ(account_->error(), std::nullopt);
  EXPECT_EQ(api_.meTokens, std::vector<std::string>{kOldToken});
  auto reads = host_.callsOf("read");
  // One read, of the session slot. The legacy key is deleted without being read first.
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].slot, "session");
}

TEST_F(AccountControllerTest, LoadWithoutRefreshOnlyStartsTheProfileRequest) {
  host_.store("session", kOldToken);
  api_.accounts = {{kOldToken, profile("ada")}};
  // Holding the profile answer makes the state between the two steps visible: the token is known
  // and the status is signedIn, but there is no account yet.
  api_.holdMe();
  Task<void> loading = account_->load(false);
  loop_.runUntilIdle();
  // load(false) is done although its profile request still runs. That request goes on by itself
  // and fills in the account after the release below.
  EXPECT_TRUE(loading.done());
  EXPECT_EQ(account_->status(), AccountStatus::signedIn);
  EXPECT_TRUE(account_->refreshing());
  EXPECT_FALSE(account_->account());

  api_.release();
  loop_.runUntilIdle();
  EXPECT_FALSE(account_->refreshing());
  ASSERT_TRUE(account_->account());
  EXPECT_EQ(account_->account()->name, "ada");
}

// Three starts in a row: the key is deleted, then the delete fails without a message to the user,
// then a controller without the legacy store leaves the key alone.
TEST_F(AccountControllerTest, LoadDeletesTheLegacyKeyOnlyWhenGivenItsStoreAndIgnoresItsFailure) {
  host_.store("apiKey", "sk-old");
  run(account_->load());
  EXPECT_EQ(host_.stored("apiKey"), std::nullopt);

  // The first load removed the key, so it is put back to give the failing delete something to act
  // on.
  host_.store("apiKey", "sk-old");
  host_.answer("delete", Answer::failure("delete_failed", "Could not remove the stored secret.", "5"));
  run(account_->load());
  expectSignedOut(std::nullopt);
  // One delete for each of the two loads, both for the old key. The session slot is not touched
  // even though the load ends signed out.
  ASSERT_EQ(host_.callsOf("delete").size(), 2u);
  for (const auto& call : host_.callsOf("delete")) EXPECT_EQ(call.slot, "apiKey");

  // Takes back the failure, so that a delete sent by mistake would really remove the key and be
  // noticed. The key is still there from the failed delete above.
  host_.answer("delete", Answer{});
  make(false);
  run(account_->load());
  EXPECT_EQ(host_.stored("apiKey"), "sk-old");
  EXPECT_EQ(host_.callsOf("delete").size(), 2u);
}

// The message depends on the kind of failure. An error reply names Windows Credential Manager and
// adds the code if its details are text: "1312" gives "(error 1312)", while the number 1312 is
// left out. An empty reply and a missing handler both count as storage that isn't available.
TEST_F(AccountControllerTest, LoadShowsWhyTheStoredSignInCouldNotBeRead) {
  struct Case {
    const char* what;
    std::optional<Answer> answer;  // none: no handler at all
    const char* error;
  };
  const Case cases[] = {
      {"an error with text details", Answer::failure("read_failed", "Could not read the stored secret.", "1312"),
       "Couldn't read your sign-in in Windows Credential Manager (error 1312)."},
      {"an error with details that are not text",
       Answer::failure("read_failed", "Could not read the stored secret.", 1312),
       "Couldn't read your sign-in in Windows Credential Manager."},
      {"an error without details", Answer::failure("invalid_slot", "Unknown credential slot."),
       "Couldn't read your sign-in in Windows Credential Manager."},
      {"the empty reply", Answer::emptyReply(),
       "Secure storage isn't available, so Sorvane couldn't read your sign-in."},
      {"no handler", std::nullopt, "Secure storage isn't available, so Sorvane couldn't read your sign-in."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CredentialsTestHost host(messenger_.host());
    // A token is in place for each case, so ending signed out comes from the failed read and not
    // from an empty store.
    host.store("session", kOldToken);
    if (c.answer) {
      host.answer("read", *c.answer);
    } else {
      host.removeHandler();
    }
    make(false);
    run(account_->load());
    expectSignedOut(c.error);
  }
  // No case got as far as a token, so the service was not asked for a profile.
  EXPECT_TRUE(api_.meTokens.empty());
}

TEST_F(AccountControllerTest, LoadOfAnotherTokenDropsTheProfileOfTheOldOne) {
  loadSignedIn(kOldToken, profile("ada"));
  host_.store("session", "other-token");
  // Without the hold the new answer could arrive before the checks. The old profile has to be gone
  // while the request for the new token still runs, or one user's name would show with another
  // user's token.
  api_.holdMe();
  Task<void> loading = account_->load();
  loop_.runUntilIdle();
  EXPECT_EQ(account_->token(), "other-token");
  EXPECT_FALSE(account_->account());
  api_.release();
  loop_.runUntilIdle();
  EXPECT_TRUE(loading.done());
}

// A network failure says nothing about the token, so the user stays signed in with it. What is
// missing is the account, and the error tells why.
TEST_F(AccountControllerTest, StartsSignedInWhenOfflineWithTheMessageOfTheFailure) {
  host_.store("session", kOldToken);
  api_.meFailure = SorvaneException(SorvaneErrorKind::network, kUnreachable);
  run(account_->load());
  EXPECT_EQ(account_->status(), AccountStatus::signedIn);
  EXPECT_EQ(account_->token(), kOldToken);
  EXPECT_FALSE(account_->account());
  EXPECT_EQ(account_->error(), kUnreachable);
  EXPECT_FALSE(account_->refreshing());
}

// ---------------------------------------------------------------------------
// Refreshing the profile.

TEST_F(AccountControllerTest, ForgetsAndDeletesTheSignInWhenTheProfileIsRefused) {
  host_.store("session", kOldToken);
  api_.meFailure = SorvaneException(SorvaneErrorKind::signedOut, "Your session has ended.");
  run(account_->load());
  expectSignedOut("Your session has ended.");
  EXPECT_EQ(host_.stored("session"), std::nullopt);
  EXPECT_FALSE(account_->refreshing());
}

TEST_F(AccountControllerTest, KeepsTheProfileWhenARefreshFailsOtherwise) {
  loadSignedIn(kOldToken, profile("ada"));
  // The service double answers a known token from accounts and falls back to meFailure for others,
  // so the token has to be unknown for the failure to take effect.
  api_.accounts.clear();
  api_.meFailure =
      SorvaneException(SorvaneErrorKind::server, "Sorvane is having trouble right now. Try again shortly.");
  run(account_->refresh());
  EXPECT_EQ(account_->status(), AccountStatus::signedIn);
  ASSERT_TRUE(account_->account());
  EXPECT_EQ(account_->account()->name, "ada");
  EXPECT_EQ(account_->error(), "Sorvane is having trouble right now. Try again shortly.");

  // The next good answer clears the message.
  api_.accounts = {{kOldToken, profile("ada2")}};
  // meFailure is still set at this point, but the token is known again and so gets its profile.
  run(account_->refresh());
  EXPECT_EQ(account_->error(), std::nullopt);
  EXPECT_EQ(account_->account()->name, "ada2");
}

TEST_F(AccountControllerTest, IgnoresARefreshWhileOneRunsOrWithoutAToken) {
  // Nothing has been loaded yet, so there is no token to ask with and the refresh ends without a
  // request.
  run(account_->refresh());
  EXPECT_TRUE(api_.meTokens.empty());

  loadSignedIn(kOldToken, profile("ada"));
  api_.holdMe();
  Task<void> first = account_->refresh();
  // The first refresh is still held, so the second ends at once instead of waiting for it or
  // sending a request of its own.
  Task<void> second = account_->refresh();
  loop_.runUntilIdle();
  EXPECT_TRUE(second.done());
  EXPECT_EQ(api_.meTokens.size(), 2u);  // the load's and the first refresh's
  api_.release();
  loop_.runUntilIdle();
  EXPECT_TRUE(first.done());
}

// An answer that arrives after the sign-out must not bring the account back, and a late refusal
// must not show its message. Both kinds of answer are tried.
TEST_F(AccountControllerTest, SigningOutDuringAProfileRequestDiscardsTheLateAnswer) {
  struct Case {
    const char* what;
    bool refused;
  } cases[] = {{"a profile", false}, {"a 401", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make(true);
    loadSignedIn(kOldToken, profile("ada"));
    api_.holdMe();
    // With the token unknown, the held request ends in the "late refusal" below. In the other
    // round it ends in a profile.
    if (c.refused) api_.accounts.clear();
    api_.meFailure = SorvaneException(SorvaneErrorKind::signedOut, "late refusal");
    Task<void> refreshing = account_->refresh();
    loop_.runUntilIdle();
    // The sign-out completes while the profile request is still held, which is what makes the
    // answer late.
    run(account_->signOut());
    api_.release();
    loop_.runUntilIdle();
    ASSERT_TRUE(refreshing.done());
    // No message is expected, so "late refusal" must not turn up here.
    expectSignedOut(std::nullopt);
    EXPECT_FALSE(account_->refreshing());
    api_.meFailure.reset();
  }
}

TEST_F(AccountControllerTest, PassesAnUnexpectedRefreshFailureOnAfterEndingTheRefresh) {
  // A client that breaks its contract, both inside its task and before it.
  struct BrokenApi final : SorvaneApi {
    bool throwAtOnce = false;
    // Throws std::logic_error, which is not a SorvaneException, either before its first wait or
    // after a sleep of one millisecond.
    Task<Account> me(std::string_view) override {
      if (throwAtOnce) throw std::logic_error("broken at once");
      co_await sleep(Millis(1));
      throw std::logic_error("broken later");
    }
    // The remaining calls throw as soon as they are made, so a controller that uses one of them in
    // this test fails visibly.
    Task<std::optional<AppRelease>> latestRelease() override { throw std::logic_error("unused"); }
    Task<SignInResult> exchangeCode(std::string, DeviceInfo, std::string) override { throw std::logic_error("unused"); }
    Task<void> signOut(std::string_view) override { throw std::logic_error("unused"); }
    Task<WriteResult> write(WritingAction, WriteInputs) override { throw std::logic_error("unused"); }
  } broken;
  for (bool atOnce : {false, true}) {
    SCOPED_TRACE(atOnce);
    broken.throwAtOnce = atOnce;
    host_.store("session", kOldToken);
    account_ =
        std::make_unique<AccountController>(broken, kBase, settings_, PlatformSecretStore::session(messenger_.app()));
    Task<void> loading = account_->load();
    // One millisecond of virtual time is just enough for the sleep in me() to end.
    loop_.advance(Millis(1));
    ASSERT_TRUE(loading.done());
    // The failure comes out of the load's own task. It must not leave refreshing() stuck at true,
    // since that would block later refreshes, and it does not sign the user out.
    EXPECT_THROW(loading.await_resume(), std::logic_error);
    EXPECT_FALSE(account_->refreshing());
    EXPECT_EQ(account_->status(), AccountStatus::signedIn);
    EXPECT_EQ(account_->token(), kOldToken);
  }
}

// ---------------------------------------------------------------------------
// Signing out and handing over failures.

TEST_F(AccountControllerTest, SignOutEndsTheSessionAndForgetsItEvenWhenTheServiceRefuses) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused);
    make(true);
    loadSignedIn(kOldToken, profile("ada"));
    // Clears the token noted in the round before, so the check below sees this sign-out alone.
    api_.signOutTokens.clear();
    if (refused) api_.signOutFailure = SorvaneException(SorvaneErrorKind::network, kUnreachable);
    notifications_ = 0;
    run(account_->signOut());
    // The service is told which session to end. If it can't be reached, the token is still dropped
    // here and in the store.
    EXPECT_EQ(api_.signOutTokens, std::vector<std::string>{kOldToken});
    expectSignedOut(std::nullopt);
    EXPECT_EQ(host_.stored("session"), std::nullopt);
    EXPECT_GE(notifications_, 1);
  }
}

TEST_F(AccountControllerTest, SignOutWhileSignedOutOnlyForgets) {
  run(account_->load());
  // There is no session to end at the service, but the session slot is deleted all the same. The
  // last delete is the one checked, because load() has already deleted the legacy key.
  run(account_->signOut());
  EXPECT_TRUE(api_.signOutTokens.empty());
  expectSignedOut(std::nullopt);
  EXPECT_EQ(host_.callsOf("delete").back().slot, "session");
}

TEST_F(AccountControllerTest, SignOutIgnoresAStoreThatCannotDelete) {
  loadSignedIn(kOldToken, profile("ada"));
  host_.answer("delete", Answer::failure("delete_failed", "Could not remove the stored secret.", "5"));
  // The delete fails, yet the running app counts as signed out and shows no message.
  run(account_->signOut());
  expectSignedOut(std::nullopt);
}

TEST_F(AccountControllerTest, HandleErrorForgetsTheSignInOnlyForSignedOut) {
  struct Case {
    SorvaneErrorKind kind;
    bool forgets;
  } cases[] = {
      {SorvaneErrorKind::signedOut, true}, {SorvaneErrorKind::network, false},   {SorvaneErrorKind::fairUse, false},
      {SorvaneErrorKind::server, false},   {SorvaneErrorKind::cancelled, false}, {SorvaneErrorKind::badRequest, false},
  };
  for (const Case& c : cases) {
    // memberName puts the name of the error kind into the failure output.
    SCOPED_TRACE(memberName(c.kind));
    make(true);
    loadSignedIn(kOldToken, profile("ada"));
    notifications_ = 0;
    account_->handleError(SorvaneException(c.kind, "Please sign in to Sorvane again."));
    if (c.forgets) {
      // At once, before the stored token is gone.
      expectSignedOut("Please sign in to Sorvane again.");
      EXPECT_EQ(notifications_, 1);
      loop_.runUntilIdle();
      EXPECT_EQ(host_.stored("session"), std::nullopt);
    } else {
      // Lets anything started by mistake run before checking that the state, the store and the
      // listeners were left alone.
      loop_.runUntilIdle();
      EXPECT_EQ(account_->status(), AccountStatus::signedIn);
      EXPECT_EQ(account_->token(), kOldToken);
      EXPECT_TRUE(account_->account());
      EXPECT_EQ(account_->error(), std::nullopt);
      EXPECT_EQ(notifications_, 0);
      EXPECT_EQ(host_.stored("session"), kOldToken);
    }
  }
}

// ---------------------------------------------------------------------------
// Signing in.

TEST_F(AccountControllerTest, SignInStoresTheNewTokenAndTakesItsAccount) {
  run(account_->load());
  Task<void> signingIn = startSignIn();
  EXPECT_EQ(account_->status(), AccountStatus::signingIn);
  EXPECT_EQ(account_->signInUrl(), opened_.back());
  comeBack("&code=c1");
  ASSERT_TRUE(signingIn.done());

  EXPECT_EQ(account_->status(), AccountStatus::signedIn);
  EXPECT_EQ(account_->token(), api_.exchangeResult.token);
  EXPECT_EQ(host_.stored("session"), api_.exchangeResult.token);
  ASSERT_TRUE(account_->account());
  // The account comes with the exchange result. api_.accounts is empty in this test, so a separate
  // profile request could not supply it.
  EXPECT_EQ(account_->account()->name, "Ada");
  EXPECT_EQ(account_->error(), std::nullopt);

  ASSERT_EQ(api_.exchanges.size(), 1u);
  const DeviceInfo& device = api_.exchanges[0].device;
  // The same device id goes to the connect page as a query value and to the exchange, which ties
  // both steps to this installation.
  EXPECT_EQ(device.id, settings_.deviceId());
  EXPECT_EQ(device.name, deviceName());
  EXPECT_EQ(device.os, osDescription());
  // Written out as text, so it has to change together with appVersion.
  EXPECT_EQ(device.appVersion, "1.2.0");
  EXPECT_EQ(queryValueOf(opened_.back(), "device"), settings_.deviceId());
}

TEST_F(AccountControllerTest, SignInStillCountsForThisRunWhenTheTokenCannotBeSaved) {
  run(account_->load());
  // Set after load() and before the sign-in, so the write of the new token is what fails.
  host_.answer("write", Answer::failure("write_failed", "Could not save the secret.", "1312"));
  Task<void> signingIn = startSignIn();
  comeBack("&code=c1");
  ASSERT_TRUE(signingIn.done());
  EXPECT_EQ(account_->status(), AccountStatus::signedIn);
  // The token is held in memory and works until the app ends. The error tells the user that it was
  // not saved.
  EXPECT_EQ(account_->token(), api_.exchangeResult.token);
  EXPECT_EQ(account_->error(), "Couldn't save your sign-in in Windows Credential Manager (error 1312).");
  EXPECT_EQ(host_.stored("session"), std::nullopt);
}

// An attempt that fails leaves things as they were: signed out before means signed out after, and
// a user who was signed in keeps the old token in memory and in the store. Cancelling in the app
// gives no message, while the other endings explain themselves.
TEST_F(AccountControllerTest, FailedSignInsReturnToTheStateBeforeWithTheirMessage) {
  enum class End { cancelInApp, errorCallback, exchangeRefused, timeout, localFailure };
  struct Case {
    const char* what;
    End end;
    bool signedInBefore;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"cancelled in the app", End::cancelInApp, false, std::nullopt},
      {"cancelled in the app while signed in", End::cancelInApp, true, std::nullopt},
      {"cancelled in the browser", End::errorCallback, false, "Sign-in was cancelled in the browser."},
      {"an exchange refused while signed in", End::exchangeRefused, true,
       "Signing in didn't finish. Please try again."},
      {"a timeout", End::timeout, false, "Signing in took too long. Please try again."},
      {"a local failure", End::localFailure, true, "Signing in didn't work. Please try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make(true);
    // The doubles outlive the controller, so a refusal or a broken opener from an earlier round
    // has to be taken back.
    api_.exchangeFailure.reset();
    openFails_ = false;
    if (c.signedInBefore) {
      loadSignedIn(kOldToken, profile("ada"));
    } else {
      host_.answer("delete", Answer{});
      // Removes the token that a signed-in round before may have left in the store, and moves the
      // new controller from loading to signedOut.
      run(account_->signOut());
    }
    Task<void> signingIn;
    switch (c.end) {
      case End::cancelInApp:
        signingIn = startSignIn();
        run(account_->cancelSignIn());
        break;
      case End::errorCallback:
        signingIn = startSignIn();
        comeBack("&error=access_denied");
        break;
      case End::exchangeRefused:
        // Set before the callback, because the exchange starts as soon as the code arrives.
        api_.exchangeFailure =
            SorvaneException(SorvaneErrorKind::invalidCode, "Signing in didn't finish. Please try again.");
        signingIn = startSignIn();
        comeBack("&code=c1");
        break;
      case End::timeout:
        signingIn = startSignIn();
        // 300,000 ms are five minutes. The loop's time is virtual, so the test does not really
        // wait.
        loop_.advance(Millis(300'000));
        break;
      case End::localFailure:
        openFails_ = true;
        // The opener throws, but it has recorded the address by then, so startSignIn still sees
        // its one opening.
        signingIn = startSignIn();
        break;
    }
    loop_.runUntilIdle();
    ASSERT_TRUE(signingIn.done());
    EXPECT_EQ(account_->error(), c.error);
    if (c.signedInBefore) {
      EXPECT_EQ(account_->status(), AccountStatus::signedIn);
      EXPECT_EQ(account_->token(), kOldToken);
      EXPECT_EQ(host_.stored("session"), kOldToken);
    } else {
      EXPECT_EQ(account_->status(), AccountStatus::signedOut);
      EXPECT_EQ(account_->token(), std::nullopt);
      EXPECT_EQ(host_.stored("session"), std::nullopt);
    }
  }
}

TEST_F(AccountControllerTest, IgnoresASecondSignInWhileOneRuns) {
  run(account_->load());
  Task<void> first = startSignIn();
  Task<void> second = account_->signIn();
  loop_.runUntilIdle();
  // The second call ends at once, opens no page and leaves the first attempt able to finish.
  EXPECT_TRUE(second.done());
  EXPECT_EQ(opened_.size(), 1u);
  EXPECT_EQ(account_->status(), AccountStatus::signingIn);
  comeBack("&code=c1");
  EXPECT_TRUE(first.done());
  EXPECT_EQ(account_->status(), AccountStatus::signedIn);
}

TEST_F(AccountControllerTest, LoadDuringASignInKeepsTheStatusSigningIn) {
  run(account_->load());
  Task<void> signingIn = startSignIn();
  host_.store("session", kOldToken);
  api_.accounts = {{kOldToken, profile("ada")}};
  run(account_->load());
  // load() takes over the stored token but must not hide the running sign-in. When that one
  // succeeds, its token replaces the loaded one.
  EXPECT_EQ(account_->status(), AccountStatus::signingIn);
  EXPECT_EQ(account_->token(), kOldToken);
  comeBack("&code=c1");
  EXPECT_EQ(account_->status(), AccountStatus::signedIn);
  EXPECT_EQ(account_->token(), api_.exchangeResult.token);
}

TEST_F(AccountControllerTest, ReopensTheConnectPageOnlyWhileTheSignInWaits) {
  run(account_->load());
  run(account_->reopenSignInPage());
  EXPECT_TRUE(opened_.empty());

  Task<void> signingIn = startSignIn();
  run(account_->reopenSignInPage());
  ASSERT_EQ(opened_.size(), 2u);
  // The same address again, with the same state value, so either browser page can complete this
  // attempt.
  EXPECT_EQ(opened_[1], opened_[0]);

  run(account_->cancelSignIn());
  loop_.runUntilIdle();
  run(account_->reopenSignInPage());
  EXPECT_EQ(opened_.size(), 2u);
  // The address is still known after the cancel. Reopening therefore depends on a running sign-in,
  // not on whether an address is there.
  EXPECT_TRUE(account_->signInUrl().has_value());
}

TEST_F(AccountControllerTest, DashboardIsTheProfilesPageElseTheOneUnderTheBase) {
  EXPECT_EQ(account_->dashboardUrl().toString(), "http://127.0.0.1:9/dashboard");
  account_->openDashboard();
  // openDashboard() gives nothing to wait for, so the loop has to run before the opened page can
  // be checked.
  loop_.runUntilIdle();
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].toString(), "http://127.0.0.1:9/dashboard");

  loadSignedIn(kOldToken, profile("ada"));
  EXPECT_EQ(account_->dashboardUrl().toString(), "http://127.0.0.1:9/dashboard?u=ada");
  Account withoutPage = profile("bob");
  // A profile without a page of its own falls back to the address under the base, even though the
  // profile before had one.
  withoutPage.dashboard.reset();
  api_.accounts = {{kOldToken, withoutPage}};
  run(account_->refresh());
  EXPECT_EQ(account_->dashboardUrl().toString(), "http://127.0.0.1:9/dashboard");
}

// ---------------------------------------------------------------------------
// Disposal.

TEST_F(AccountControllerTest, DisposeCancelsTheSignInAndNothingNotifiesAfterwards) {
  run(account_->load());
  Task<void> signingIn = startSignIn();
  Uri page = opened_.back();
  notifications_ = 0;
  // The controller object still exists after dispose(). The running sign-in ends without telling
  // listeners.
  account_->dispose();
  loop_.runUntilIdle();
  EXPECT_TRUE(signingIn.done());
  EXPECT_EQ(notifications_, 0);
  EXPECT_TRUE(account_->isDisposed());
  // The listener is gone: the browser's late callback finds nobody.
  Task<testing_support::Page> late =
      testing_support::fetchPage(browser_, callbackUrl(page, "state=" + queryValueOf(page, "state") + "&code=c"));
  testing_support::pumpUntil(loop_, [&] { return late.done(); });
  // The connection itself fails, so the client reports HttpError instead of returning a page.
  EXPECT_THROW((void)late.await_resume(), HttpError);

  run(account_->refresh());
  run(account_->load());
  EXPECT_EQ(notifications_, 0);
  // The one read belongs to the load at the start. After dispose(), load() ends without touching
  // the store, and the refresh is as quiet.
  EXPECT_EQ(host_.callsOf("read").size(), 1u);
}

// Destroys the controller under operations that are still under way: a refresh waiting for the
// service, a load waiting for the store, and a sign-out. The tasks belong to the test and outlive
// the controller, so they must end without using it.
TEST_F(AccountControllerTest, OperationsSuspendedWhenTheControllerIsDestroyedEndQuietly) {
  loadSignedIn(kOldToken, profile("ada"));
  api_.holdMe();
  Task<void> refreshing = account_->refresh();
  host_.hold("read");
  Task<void> loading = account_->load();
  Task<void> signingOut = account_->signOut();
  loop_.runUntilIdle();
  int before = notifications_;
  account_.reset();
  // The answers are released after the controller is gone, so the operations resume with nothing
  // left to update.
  api_.release();
  host_.release();
  loop_.runUntilIdle();
  EXPECT_TRUE(refreshing.done());
  EXPECT_TRUE(loading.done());
  EXPECT_TRUE(signingOut.done());
  EXPECT_EQ(notifications_, before);
  // The late answers changed nothing in the store either.
  EXPECT_EQ(host_.stored("session"), std::nullopt);
}

}  // namespace
}  // namespace sorvane
