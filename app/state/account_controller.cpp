/*
 * Keeps the sign-in in a State block that its coroutines share, so an operation waiting on the
 * network, the secret store or the browser can outlive the controller. The public methods hand
 * `state_` to a static State coroutine, which updates the fields and calls notify(). A token comes
 * in from the store through loadStored() or from the browser through runSignIn(), is used for the
 * profile in refreshProfile(), and goes out through forget(). Once `disposed` is set, late answers
 * are dropped and listeners hear nothing more.
 */
#include "app/state/account_controller.h"

#include <exception>
#include <utility>

#include "app/services/app_info.h"
#include "app/state/app_settings.h"
#include "base/secure_buffer.h"

namespace sorvane {

namespace {

constexpr const char* kSignInFailedLocally = "Signing in didn't work. Please try again.";
// runSignIn() compares a refusal's message with this exact text. If the text differs from what the
// browser sign-in reports, the user's own cancel is shown as an error.
constexpr const char* kCancelledInApp = "Sign-in cancelled.";

// Wipes the characters before emptying the optional, because reset() alone frees the string
// without clearing its memory. An empty optional is left as it is.
void wipeToken(std::optional<std::string>& token) {
  if (token) wipe(*token);
  token.reset();
}

// Takes the task by value so that this frame owns it. The result can then be spawned with no
// caller left to catch a failure.
Task<void> ignoringFailure(Task<void> task) {
  try {
    co_await task;
  } catch (...) {
    // The outcome of this step is deliberately not used.
  }
}

// Keeps the URI alive in this frame for as long as the opener may read it.
Task<void> openIgnoringResult(OpenUrl openUrl, Uri uri) {
  // A false outcome is dropped, but an exception from the opener still leaves through this task.
  Task<bool> opening = openUrl(uri);
  (void)co_await opening;
}

}  // namespace

struct AccountController::State {
  // `base` and `opener` are copied into their own members first and moved into `browser` last.
  // This depends on `browser` being declared after `baseUri` and `openUrl`, since members are
  // initialised in declaration order.
  State(AccountController& controller, SorvaneApi& service, Uri base, AppSettings& userSettings,
        PlatformSecretStore sessionStore, std::optional<PlatformSecretStore> legacy, OpenUrl opener)
      : owner(&controller),
        api(&service),
        baseUri(base),
        settings(&userSettings),
        store(sessionStore),
        legacyKeyStore(legacy),
        openUrl(opener),
        browser(service, std::move(base), std::move(opener)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // Runs when the last operation lets go of the state, which can be well after the controller is
  // destroyed.
  ~State() { wipeToken(token); }

  // `disposed` silences a controller that still exists; `owner` protects against calling one that
  // has been destroyed.
  void notify() const {
    if (!disposed && owner) owner->notifyListeners();
  }

  // Drops the sign-in here and starts deleting the stored token. The fields
  // change before the first suspension, so a caller that does not wait
  // still sees them at once. Coroutines here are defined out of line: clang
  // 14 with -fsanitize=function fails on inline ones ("Cannot represent a
  // difference across sections", llvm-project issue 49689).
  static Task<void> forget(std::shared_ptr<State> self, std::optional<std::string> message);

  // The operations. Each holds the state, never the controller, across its
  // waits, and stops once the controller is disposed.
  static Task<void> refreshProfile(std::shared_ptr<State> s);
  static Task<void> loadStored(std::shared_ptr<State> s, bool refreshNow);
  static Task<void> runSignIn(std::shared_ptr<State> s);
  static Task<void> endSession(std::shared_ptr<State> s);
  static Task<void> reopenPage(std::shared_ptr<State> s);

  AccountController* owner;  // none once the controller is destroyed
  SorvaneApi* api;
  Uri baseUri;
  AppSettings* settings;
  PlatformSecretStore store;
  std::optional<PlatformSecretStore> legacyKeyStore;
  OpenUrl openUrl;
  BrowserSignIn browser;

  AccountStatus status = AccountStatus::loading;
  std::optional<std::string> token;
  std::optional<Account> account;
  std::optional<std::string> error;
  // Also serves as the lock of refreshProfile(): while it is set, a second refresh returns at
  // once.
  bool refreshing = false;
  bool disposed = false;
};

AccountController::AccountController(SorvaneApi& api, Uri baseUri, AppSettings& settings, PlatformSecretStore store,
                                     std::optional<PlatformSecretStore> legacyKeyStore, OpenUrl openUrl)
    : state_(std::make_shared<State>(*this, api, std::move(baseUri), settings, store, legacyKeyStore,
                                     std::move(openUrl))) {}

AccountController::AccountController(HttpSorvaneApi& api, AppSettings& settings, PlatformSecretStore store,
                                     std::optional<PlatformSecretStore> legacyKeyStore, OpenUrl openUrl)
    : AccountController(static_cast<SorvaneApi&>(api), api.baseUri(), settings, store, legacyKeyStore,
                        std::move(openUrl)) {}

// dispose() comes first so that a running sign-in is cancelled and notifications stop. `owner` is
// cleared because suspended operations may still hold the state.
AccountController::~AccountController() {
  dispose();
  state_->owner = nullptr;
}

AccountStatus AccountController::status() const { return state_->status; }
// Refers to the string inside the state, which a sign-out, a load or a new sign-in may wipe. A
// caller that waits needs its own copy.
const std::optional<std::string>& AccountController::token() const { return state_->token; }
const std::optional<Account>& AccountController::account() const { return state_->account; }
const std::optional<std::string>& AccountController::error() const { return state_->error; }
bool AccountController::refreshing() const { return state_->refreshing; }
const std::optional<Uri>& AccountController::signInUrl() const { return state_->browser.lastUrl(); }

// Always replaces `error`, so passing no message clears an old one. It does not notify; the
// callers do that.
Task<void> AccountController::State::forget(std::shared_ptr<State> self, std::optional<std::string> message) {
  wipeToken(self->token);
  self->account.reset();
  self->status = AccountStatus::signedOut;
  self->error = std::move(message);
  Task<void> deleting = self->store.remove();
  try {
    co_await deleting;
  } catch (const SecretStoreException&) {
    // Nothing is held any more, whatever the store still has.
  }
}

// A profile replaces the account and clears the error. A `signedOut` refusal forgets the token,
// while other service failures keep both token and profile and only set the message.
Task<void> AccountController::State::refreshProfile(std::shared_ptr<State> s) {
  if (!s->token || s->refreshing || s->disposed) co_return;
  s->refreshing = true;
  s->notify();

  // A copy, because the held token may be wiped or replaced during the wait. It also shows
  // afterwards which token the answer belongs to.
  std::string asked = *s->token;
  std::optional<Account> answer;
  std::optional<SorvaneException> refused;
  std::exception_ptr unexpected;
  try {
    Task<Account> asking = s->api->me(asked);
    answer = co_await asking;
  } catch (const SorvaneException& e) {
    // Failures are kept and handled after the try block, since a coroutine cannot co_await inside
    // a catch handler.
    refused = e;
  } catch (...) {
    unexpected = std::current_exception();
  }
  // Must run before `asked` is wiped. If token A was sent and B is held by now, a `signedOut`
  // answer about A must not forget B.
  bool stillHeld = s->token && *s->token == asked;
  wipe(asked);
  if (s->disposed) co_return;

  if (!stillHeld) {
    // Signed out or signed in anew meanwhile: this answer is about a token
    // that is no longer held.
    unexpected = nullptr;
  } else if (answer) {
    s->account = std::move(answer);
    s->error.reset();
  } else if (refused && refused->kind() == SorvaneErrorKind::signedOut) {
    Task<void> forgetting = forget(s, refused->message());
    co_await forgetting;
  } else if (refused) {
    s->error = refused->message();
  }
  // Reached for dropped answers too, and before the rethrow; otherwise the flag would stay set and
  // block every later refresh.
  s->refreshing = false;
  s->notify();
  if (unexpected) std::rethrow_exception(unexpected);
}

Task<void> AccountController::State::loadStored(std::shared_ptr<State> s, bool refreshNow) {
  if (s->disposed) co_return;
  // Deleting the old key is only started, so neither its duration nor its failure holds up the
  // load.
  if (s->legacyKeyStore) spawn(ignoringFailure(s->legacyKeyStore->remove()));

  std::optional<std::string> read;
  std::optional<std::string> readFailure;
  Task<std::optional<std::string>> reading = s->store.read();
  try {
    read = co_await reading;
  } catch (const SecretStoreException& e) {
    readFailure = e.message();
  }
  if (s->disposed) {
    wipeToken(read);
    co_return;
  }
  if (readFailure) {
    wipeToken(s->token);
    s->status = AccountStatus::signedOut;
    s->error = std::move(readFailure);
    s->notify();
    co_return;
  }

  // Compared before the old token is wiped. The profile belongs to one token, so it survives a
  // reload of the same token but not a change from A to B.
  if (read != s->token) s->account.reset();
  wipeToken(s->token);
  // An empty stored string counts as no token, which keeps token() from ever holding an empty one.
  if (read && !read->empty()) s->token = std::move(read);
  // A moved-from optional still contains a string, and that string may still hold characters.
  wipeToken(read);
  // While a sign-in runs its status stays in place; runSignIn() sets the final one when it ends.
  if (s->status != AccountStatus::signingIn) {
    s->status = s->token ? AccountStatus::signedIn : AccountStatus::signedOut;
  }
  s->notify();
  if (!s->token) co_return;
  if (refreshNow) {
    Task<void> refreshing = refreshProfile(s);
    co_await refreshing;
  } else {
    spawn(refreshProfile(s));
  }
}

Task<void> AccountController::State::runSignIn(std::shared_ptr<State> s) {
  // The status doubles as the lock against a second sign-in, so it is set before the first wait.
  if (s->status == AccountStatus::signingIn || s->disposed) co_return;
  s->status = AccountStatus::signingIn;
  s->error.reset();
  s->notify();

  DeviceInfo device{s->settings->deviceId(), deviceName(), osDescription(), std::string(appVersion)};
  std::optional<SignInResult> result;
  std::optional<SorvaneException> refused;
  bool failedLocally = false;
  Task<SignInResult> running = s->browser.run(std::move(device));
  try {
    result = co_await running;
  } catch (const SorvaneException& e) {
    refused = e;
  } catch (...) {
    failedLocally = true;
  }
  // A sign-in that finishes after disposal is neither saved nor shown; its token is just wiped.
  if (s->disposed) {
    if (result) wipe(result->token);
    co_return;
  }

  if (result) {
    std::optional<std::string> saveFailure;
    std::exception_ptr unexpected;
    Task<void> saving = s->store.write(result->token);
    try {
      co_await saving;
    } catch (const SecretStoreException& e) {
      saveFailure = e.message();
    } catch (...) {
      unexpected = std::current_exception();
    }
    if (s->disposed) {
      wipe(result->token);
      co_return;
    }
    // The new sign-in is given up and the state falls back to what it was: signed in if an earlier
    // token is still held, otherwise signed out.
    if (unexpected) {
      wipe(result->token);
      s->status = s->token ? AccountStatus::signedIn : AccountStatus::signedOut;
      s->notify();
      std::rethrow_exception(unexpected);
    }
    // The sign-in counts for this run of the app even when it was not saved.
    s->error = std::move(saveFailure);
    wipeToken(s->token);
    // Copied rather than moved, so the source string is still whole when it is wiped on the next
    // line.
    s->token.emplace(result->token);
    wipe(result->token);
    s->account = std::move(result->account);
    s->status = AccountStatus::signedIn;
  } else {
    // A failed attempt does not end an earlier sign-in: with a token still held, the status
    // returns to `signedIn`.
    s->status = s->token ? AccountStatus::signedIn : AccountStatus::signedOut;
    if (refused) {
      // Only a cancel carrying the in-app text stays silent. A `cancelled` failure with another
      // message is shown like any other refusal.
      bool cancelledInApp = refused->kind() == SorvaneErrorKind::cancelled && refused->message() == kCancelledInApp;
      if (!cancelledInApp) s->error = refused->message();
    } else if (failedLocally) {
      s->error = kSignInFailedLocally;
    }
  }
  s->notify();
}

// Tells the service first, while the token is still at hand, then forgets it. Without a token no
// request is sent, but the stored entry is still deleted.
Task<void> AccountController::State::endSession(std::shared_ptr<State> s) {
  if (s->token) {
    std::string ending = *s->token;
    try {
      Task<void> signingOut = s->api->signOut(ending);
      co_await signingOut;
    } catch (const SorvaneException&) {
      // The token is forgotten here in any case.
    }
    wipe(ending);
    if (s->disposed) co_return;
  }
  Task<void> forgetting = forget(s, std::nullopt);
  co_await forgetting;
  s->notify();
}

// The address is copied into the opening task, so a later sign-in attempt that changes lastUrl()
// cannot affect it.
Task<void> AccountController::State::reopenPage(std::shared_ptr<State> s) {
  if (s->disposed || !s->browser.hasServer() || !s->browser.lastUrl()) co_return;
  Task<void> opening = openIgnoringResult(s->openUrl, *s->browser.lastUrl());
  co_await opening;
}

Task<void> AccountController::load(bool refresh) { return State::loadStored(state_, refresh); }

Task<void> AccountController::refresh() { return State::refreshProfile(state_); }

Task<void> AccountController::signIn() { return State::runSignIn(state_); }

// The local pointer keeps `browser` alive across the wait. The status is not touched here:
// runSignIn() sets it when its own wait ends.
Task<void> AccountController::cancelSignIn() {
  std::shared_ptr<State> s = state_;
  Task<void> cancelling = s->browser.cancel();
  co_await cancelling;
}

Task<void> AccountController::reopenSignInPage() { return State::reopenPage(state_); }

Task<void> AccountController::signOut() { return State::endSession(state_); }

// forget() changes the fields before its first wait, so the notification right after it already
// shows the signed-out state while the deletion runs on.
void AccountController::handleError(const SorvaneException& exception) {
  if (exception.kind() != SorvaneErrorKind::signedOut) return;
  spawn(State::forget(state_, exception.message()));
  state_->notify();
}

void AccountController::openDashboard() { spawn(openIgnoringResult(state_->openUrl, dashboardUrl())); }

Uri AccountController::dashboardUrl() const {
  if (state_->account && state_->account->dashboard) return *state_->account->dashboard;
  return resolveServicePath(state_->baseUri, "dashboard");
}

// May be called twice, since the destructor calls it again. `disposed` is set first so that a
// sign-in resumed by the cancel already sees it.
void AccountController::dispose() {
  if (state_->disposed) return;
  state_->disposed = true;
  state_->browser.dispose();
  Notifier::dispose();
}

}  // namespace sorvane
