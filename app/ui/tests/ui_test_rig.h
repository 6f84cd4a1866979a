#pragma once

// The screens over real controllers for tests and screenshots: settings
// without a file, history in memory, the account and credentials in
// process, the desktop channel answered by the test host, and only the
// service scripted. The screens run in a real QQuickView.

#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/services/app_updater.h"
#include "app/services/sorvane_api.h"
#include "app/state/app_services.h"
#include "app/state/create_controller.h"
#include "app/state/desktop_controller.h"
#include "app/state/update_controller.h"
#include "app/state/writing_controller.h"
#include "app/tests/controller_test_harness.h"
#include "app/tests/desktop_test_host.h"
#include "app/ui/ui_root.h"
#include "base/http_client.h"

namespace sorvane::testing_support {

class UiRig;

// The QGuiApplication of the process, made on first use on the display
// that scripts/setup recorded when DISPLAY is not set.
void ensureGuiApplication();

// The first item in the visual tree below `from` with that objectName.
QQuickItem* findItem(QQuickItem& from, const QString& objectName);

// An updater that never has anything to do.
class IdleUpdater final : public AppUpdater {
 public:
  bool canInstall(const AppRelease&) const override { return false; }
  Task<std::filesystem::path> download(AppRelease release, std::shared_ptr<CancelToken> token,
                                       DownloadProgress onProgress) override;
  Task<void> install(std::filesystem::path installer) override;
  Task<void> cleanUp() override;
};

// The stand-in sorvane-service (SORVANE_SERVICE_BINARY) on a port of its
// own choosing, with the offline writer; ended with the object.
class StandInService {
 public:
  explicit StandInService(const QString& binary);
  ~StandInService();
  StandInService(const StandInService&) = delete;
  StandInService& operator=(const StandInService&) = delete;

  // "http://127.0.0.1:<port>/".
  const std::string& origin() const { return origin_; }
  // Tells the service about a session, through its test control API, on
  // `loop` (pumped by the rig while it waits).
  void addSession(UiRig& rig, const std::string& token, const std::string& name);

 private:
  std::unique_ptr<QProcess> process_;
  std::string origin_;
};

struct UiRigOptions {
  bool setupComplete = true;
  bool justUpdated = false;
  bool signedIn = false;
  // False: a token is stored but not read yet, so the account stays
  // `loading` until the test loads it.
  bool accountLoaded = true;
  // When set, the screens get an account of their own over the scripted
  // service whose browser is this (the harness's would open a real one),
  // loaded as signed out (so with nothing stored: not with `signedIn`).
  OpenUrl browser = nullptr;
  // Where the settings and the history are kept; in memory by default.
  HarnessStores stores{};
};

class UiRig {
 public:
  explicit UiRig(UiRigOptions options = {});
  ~UiRig();

  // Points the screens' account, Write and Create pages and desktop
  // controller at the real service at `origin`, with `browser` playing the
  // user's browser; gives the HTTP client it uses. Call before show() on a
  // rig without a stored sign-in. With `token` (a session the service
  // knows) the account is loaded signed in with it, else signed out.
  HttpClient& useService(const std::string& origin, OpenUrl browser,
                         std::optional<std::string> token = std::nullopt);
  // When set before useService(), the Write and Create pages reach the
  // service through what this returns for the service client (a wrapper
  // that measures it, say); it must outlive the rig.
  std::function<SorvaneApi&(SorvaneApi&)> wrapServiceApi;

  // Replaces the update controller by one that checks the real service at
  // `origin` and downloads through `serviceUpdater`. Call before show().
  void useUpdateService(const std::string& origin, AppUpdater& serviceUpdater);
  // The same over the scripted service.
  void useUpdater(AppUpdater& scriptedUpdater);
  // The account the screens see.
  AccountController& account() { return ownAccount_ ? *ownAccount_ : h.account; }

  // Builds the root in the view at `width` x `height` and shows it.
  void show(int width = 1200, int height = 800);
  void resize(int width, int height);

  // Runs the controllers' loop and Qt's events until both are quiet.
  void pump();
  // Pumps with real time until `done`, at most `guard`; true when it held.
  // The guard is generous because the sanitizer build, run beside a whole
  // suite, has taken over ten seconds to build the Settings page.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds guard = std::chrono::seconds(30));

  QQuickItem& root() { return uiRoot_->item(); }
  UiScopes& scopes() { return uiRoot_->scopes(); }
  // The first item below the root with that objectName, or null.
  QQuickItem* find(const QString& objectName);
  QVariant property(const QString& objectName, const char* name);
  // Calls a QML function of the named item and gives its result.
  QVariant call(const QString& objectName, const char* method, const QVariant& argument = {});
  // Clicks the centre of the named item with the mouse, once the items
  // are in their places (after a frame).
  void click(const QString& objectName);
  // Draws a frame, so that every item has been laid out since the last
  // change.
  void renderFrame();

  QQuickView& view() { return *view_; }
  QQmlEngine& engine() { return *view_->engine(); }

  ControllerHarness h;
  DesktopTestHost desktopHost{h.messenger.host()};
  AppServices services;
  IdleUpdater updater;
  std::unique_ptr<UpdateController> update;
  std::unique_ptr<WritingController> writing;
  std::unique_ptr<CreateController> create;
  std::unique_ptr<DesktopController> desktop;

 private:
  void adoptAccount(std::unique_ptr<AccountController> account, AccountStatus expected = AccountStatus::signedOut);
  void buildPages(SorvaneApi& api, AccountController& account);

  std::unique_ptr<QQuickView> view_;
  std::unique_ptr<UiRoot> uiRoot_;
  std::unique_ptr<HttpClient> serviceClient_;
  std::unique_ptr<HttpSorvaneApi> serviceApi_;
  std::unique_ptr<AccountController> ownAccount_;
  std::unique_ptr<HttpClient> updateClient_;
  std::unique_ptr<HttpSorvaneApi> updateApi_;
};

// The stand-in service on a port of its own choosing with `arguments`
// added, ended with the object.
class ServiceProcess {
 public:
  explicit ServiceProcess(const QStringList& arguments = {});
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // "http://127.0.0.1:<port>/".
  const std::string& origin() const { return origin_; }

 private:
  QProcess process_;
  std::string origin_;
};

}  // namespace sorvane::testing_support
