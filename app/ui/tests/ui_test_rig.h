#pragma once

// The screens over real controllers for tests and screenshots: settings
// without a file, history in memory, the account and credentials in
// process, the desktop channel answered by the test host, and only the
// service scripted. The screens run in a real QQuickView.

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "app/services/app_updater.h"
#include "app/state/app_services.h"
#include "app/state/create_controller.h"
#include "app/state/desktop_controller.h"
#include "app/state/update_controller.h"
#include "app/state/writing_controller.h"
#include "app/tests/controller_test_harness.h"
#include "app/tests/desktop_test_host.h"
#include "app/ui/ui_root.h"

namespace sorvane::testing_support {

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

struct UiRigOptions {
  bool setupComplete = true;
  bool justUpdated = false;
  bool signedIn = false;
};

class UiRig {
 public:
  explicit UiRig(UiRigOptions options = {});
  ~UiRig();

  // Builds the root in the view at `width` x `height` and shows it.
  void show(int width = 1200, int height = 800);
  void resize(int width, int height);

  // Runs the controllers' loop and Qt's events until both are quiet.
  void pump();
  // Pumps with real time until `done`, at most `guard`; true when it held.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds guard = std::chrono::seconds(10));

  QQuickItem& root() { return uiRoot_->item(); }
  UiScopes& scopes() { return uiRoot_->scopes(); }
  // The first item below the root with that objectName, or null.
  QQuickItem* find(const QString& objectName);
  QVariant property(const QString& objectName, const char* name);
  // Calls a QML function of the named item and gives its result.
  QVariant call(const QString& objectName, const char* method, const QVariant& argument = {});
  // Clicks the centre of the named item with the mouse.
  void click(const QString& objectName);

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
  std::unique_ptr<QQuickView> view_;
  std::unique_ptr<UiRoot> uiRoot_;
};

}  // namespace sorvane::testing_support
