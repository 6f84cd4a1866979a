#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/services/browser.h"
#include "app/services/browser_sign_in.h"
#include "app/services/secret_store.h"
#include "app/services/sorvane_api.h"
#include "app/services/uri.h"
#include "base/notifier.h"
#include "base/task.h"

namespace sorvane {

class AppSettings;

enum class AccountStatus {
  loading,  // the stored token has not been read yet
  signedOut,
  signingIn,  // a browser sign-in is running
  signedIn,   // a token is held
};

// The one place that knows whether the user is signed in: reads the stored
// session token at start, fetches the profile, runs the browser sign-in,
// stores and forgets the token, and forgets it when the service no longer
// accepts it. Other controllers take the token from here and hand
// `signedOut` failures back through handleError(). Loop thread only.
//
// Operations may overlap (a sign-in, a refresh and a load); each re-checks
// the state after every wait. The object may be destroyed while one of them
// is still suspended: the operation then ends without touching it.
class AccountController : public Notifier {
 public:
  // `api` and `settings` must outlive the controller and every operation it
  // started; so must the messenger behind the stores. `legacyKeyStore` (the
  // `apiKey` slot) is deleted on every load; only the main app passes one.
  AccountController(SorvaneApi& api, Uri baseUri, AppSettings& settings, PlatformSecretStore store,
                    std::optional<PlatformSecretStore> legacyKeyStore = std::nullopt, OpenUrl openUrl = openInBrowser);
  AccountController(HttpSorvaneApi& api, AppSettings& settings, PlatformSecretStore store,
                    std::optional<PlatformSecretStore> legacyKeyStore = std::nullopt, OpenUrl openUrl = openInBrowser);
  ~AccountController() override;

  AccountStatus status() const;
  // The session token: a secret, never logged; never empty when present.
  const std::optional<std::string>& token() const;
  // The last profile the service sent.
  const std::optional<Account>& account() const;
  // The message to show about the account, if any.
  const std::optional<std::string>& error() const;
  // A profile request is running.
  bool refreshing() const;
  // The connect page of the latest sign-in attempt, for "copy the link".
  const std::optional<Uri>& signInUrl() const;

  // Reads the stored token and, when there is one, refreshes the profile:
  // awaited when `refresh` is true, else only started.
  Task<void> load(bool refresh = true);
  // Fetches the profile for the held token; ignored while one is running.
  Task<void> refresh();
  // Runs a browser sign-in; ignored while one is running.
  Task<void> signIn();
  Task<void> cancelSignIn();
  // Opens the connect page again while a sign-in waits for the browser.
  Task<void> reopenSignInPage();
  // Ends the session on the service and forgets it here in any case.
  Task<void> signOut();
  // Forgets the sign-in for a `signedOut` failure of another request; every
  // other kind is left to the caller.
  void handleError(const SorvaneException& exception);
  // Opens dashboardUrl() in the browser; the outcome is not used.
  void openDashboard();
  // The profile's dashboard when known, else "dashboard" under the API base.
  Uri dashboardUrl() const;

  // After this nothing notifies; a running sign-in is cancelled.
  void dispose() override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace sorvane
