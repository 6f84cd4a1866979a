#include "app/ui/tests/ui_test_rig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMetaObject>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <stdexcept>

#include "app/services/app_info.h"
#include "app/services/sorvane_api.h"
#include "engine/qt/scene_graph.h"

namespace sorvane::testing_support {

namespace {
// A coroutine because openUrl has to return a task; it reports that nothing was opened.
Task<bool> openedNothing() { co_return false; }
}  // namespace

// Not a coroutine, so the exception leaves the call itself and not a later await. The same goes
// for install(), while cleanUp() is a coroutine that simply finishes.
Task<std::filesystem::path> IdleUpdater::download(AppRelease, std::shared_ptr<CancelToken>, DownloadProgress) {
  throw UpdateException("Updates are not available here.");
}
Task<void> IdleUpdater::install(std::filesystem::path) { throw UpdateException("Updates are not available here."); }
Task<void> IdleUpdater::cleanUp() { co_return; }

// Starts the service and blocks until its first output line names its address. The constructor
// either leaves origin_ filled or throws.
StandInService::StandInService(const QString& binary) : process_(std::make_unique<QProcess>()) {
  process_->setProgram(binary);
  // Port 0 lets the system pick a free port, so test programs can run side by side. The real port
  // is known only from the output.
  process_->setArguments({"--port", "0", "--quiet", "--test-mode"});
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_->start();
  if (!process_->waitForStarted(10'000)) throw std::runtime_error("sorvane-service did not start");
  QByteArray line;
  // Output can arrive in pieces, so it is gathered until a line end appears. The ten seconds apply
  // to each wait, not to the whole loop.
  while (!line.contains('\n')) {
    if (!process_->waitForReadyRead(10'000)) throw std::runtime_error("sorvane-service named no port");
    line += process_->readAllStandardOutput();
  }
  QRegularExpressionMatch match =
      QRegularExpression("listening on (http://127\\.0\\.0\\.1:[0-9]+/)").match(QString::fromUtf8(line));
  if (!match.hasMatch()) throw std::runtime_error("unexpected first line: " + line.toStdString());
  origin_ = match.captured(1).toStdString();
}

// Asks the process to stop, kills it if it has not ended after five seconds, and waits again so
// that it is gone before the QProcess is destroyed. After a normal exit the second wait returns at
// once.
StandInService::~StandInService() {
  process_->terminate();
  if (!process_->waitForFinished(5'000)) process_->kill();
  process_->waitForFinished(5'000);
}

namespace {
// The strings are taken by value because a coroutine can outlive the caller's temporaries. The
// client is only borrowed and must live until the task is done.
Task<int> postJson(HttpClient* client, std::string url, std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  request.body = std::move(body);
  std::shared_ptr<HttpTransfer> transfer = client->open(std::move(request));
  Task<HttpResponseHead> heading = transfer->head(Millis(15'000));
  HttpResponseHead head = co_await heading;
  Task<std::string> reading = transfer->readBody(Millis(15'000));
  (void)co_await reading;
  co_return head.status;
}
}  // namespace

// The control client runs on the rig's loop, so the request advances only while the rig is pumped.
// The 30 seconds cover both 15-second limits in postJson.
void StandInService::addSession(UiRig& rig, const std::string& token, const std::string& name) {
  std::unique_ptr<HttpClient> control = HttpClient::create(rig.h.loop, {Millis(15'000), userAgent()});
  Task<int> posting =
      postJson(control.get(), origin_ + "test/session", dumpJson(Json{{"token", token}, {"name", name}}));
  // The order matters: the result is taken only when the wait succeeded, because an unfinished
  // task has none yet.
  if (!rig.pumpUntil([&] { return posting.done(); }, std::chrono::seconds(30)) || posting.await_resume() != 200) {
    throw std::runtime_error("the service refused the test session");
  }
}

// Can be called repeatedly; it returns at once when an application exists. With neither display
// variable set, DISPLAY is read from the recorded file, and if that cannot be opened the
// environment stays as it is.
void ensureGuiApplication() {
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    QFile recorded(QStringLiteral(SORVANE_DISPLAY_FILE));
    if (recorded.open(QIODevice::ReadOnly)) qputenv("DISPLAY", recorded.readAll().trimmed());
  }
  // Static because QGuiApplication keeps references to argc and argv for as long as it lives.
  static int argc = 1;
  static char name[] = "sorvane-ui-test";
  static char* argv[] = {name, nullptr};
  // Qt Quick fixes its rendering backend with the first window, so the choice is made before one
  // can exist.
  chooseSceneGraphBackend();
  // Lives to the end of the process, as a test binary's application does.
  static QGuiApplication* application = new QGuiApplication(argc, argv);
  (void)application;
}

// Puts the stores and the account in their starting state before the controllers that read them
// are built.
UiRig::UiRig(UiRigOptions options) : h(std::move(options.stores)) {
  ensureGuiApplication();
  if (options.setupComplete) h.settings.completeSetup();
  // With accountLoaded off, a token is stored but no sign-in runs, and the signedIn option is not
  // looked at.
  if (!options.accountLoaded) {
    h.storeToken();
  } else if (options.signedIn) {
    h.signIn();
  } else {
    h.signOutStored();
  }
  services.desktop = std::make_unique<WindowsDesktopBridge>(h.messenger.app());
  services.openUrl = [](const Uri&) { return openedNothing(); };
  update = std::make_unique<UpdateController>(h.api, updater, *services.desktop, h.settings, options.justUpdated,
                                              services.openUrl, h.loop);
  buildPages(h.api, h.account);
  h.loop.runUntilIdle();
  view_ = std::make_unique<QQuickView>();
  view_->setResizeMode(QQuickView::SizeRootObjectToView);
  if (options.browser) {
    adoptAccount(std::make_unique<AccountController>(h.api, *Uri::parse("http://127.0.0.1:9/"), h.settings,
                                                     PlatformSecretStore::session(h.messenger.app()), std::nullopt,
                                                     std::move(options.browser)));
  }
}

// Replaces the page controllers, and disposes nothing on the first call, when they are still null.
// It has to run before show(), which hands out references to these objects.
void UiRig::buildPages(SorvaneApi& api, AccountController& account) {
  if (desktop) desktop->dispose();
  if (writing) writing->dispose();
  if (create) create->dispose();
  // The desktop controller refers to the writing controller, so it goes before that is replaced
  // and is built last.
  desktop.reset();
  writing = std::make_unique<WritingController>(api, account, h.settings, &h.history);
  create = std::make_unique<CreateController>(api, account, h.history);
  desktop = std::make_unique<DesktopController>(*services.desktop, h.settings, *writing);
}

// Loads the account to the end and checks its status before keeping it, so a failure leaves the
// previous choice in place. After show() the screens would hold on to the old account, hence the
// refusal.
void UiRig::adoptAccount(std::unique_ptr<AccountController> account, AccountStatus expected) {
  if (uiRoot_) throw std::logic_error("the account is chosen before the screens are shown");
  Task<void> loading = account->load();
  if (!pumpUntil([&] { return loading.done(); })) throw std::runtime_error("the account did not load");
  loading.await_resume();
  if (account->status() != expected) throw std::runtime_error("the account did not load as expected");
  ownAccount_ = std::move(account);
}

HttpClient& UiRig::useService(const std::string& origin, OpenUrl browser, std::optional<std::string> token) {
  std::optional<Uri> base = Uri::parse(origin);
  if (!base) throw std::invalid_argument("not a service origin: " + origin);
  serviceClient_ = HttpClient::create(h.loop, {Millis(15'000), userAgent()});
  serviceApi_ = std::make_unique<HttpSorvaneApi>(*base, *serviceClient_);
  // Stored before the account loads, because loading is what finds the token and signs in.
  if (token) h.credentials.store("session", *token);
  adoptAccount(std::make_unique<AccountController>(*serviceApi_, h.settings,
                                                   PlatformSecretStore::session(h.messenger.app()), std::nullopt,
                                                   std::move(browser)),
               token ? AccountStatus::signedIn : AccountStatus::signedOut);
  // The pages are rebuilt because they hold references to the old API and account. A wrapper, when
  // set, sits only in front of the pages; the account talks to the service directly.
  buildPages(wrapServiceApi ? wrapServiceApi(*serviceApi_) : *serviceApi_, *ownAccount_);
  h.loop.runUntilIdle();
  return *serviceClient_;
}

void UiRig::useUpdateService(const std::string& origin, AppUpdater& serviceUpdater) {
  if (uiRoot_) throw std::logic_error("the updates are chosen before the screens are shown");
  std::optional<Uri> base = Uri::parse(origin);
  if (!base) throw std::invalid_argument("not a service origin: " + origin);
  updateClient_ = HttpClient::create(h.loop, {Millis(15'000), userAgent()});
  updateApi_ = std::make_unique<HttpSorvaneApi>(*base, *updateClient_);
  // The old controller is disposed while the API it was built with is still there. The new one is
  // told that no update has just happened, whatever the rig's options said.
  update->dispose();
  update = std::make_unique<UpdateController>(*updateApi_, serviceUpdater, *services.desktop, h.settings, false,
                                              services.openUrl, h.loop);
}

void UiRig::useUpdater(AppUpdater& scriptedUpdater) {
  if (uiRoot_) throw std::logic_error("the updates are chosen before the screens are shown");
  update->dispose();
  update = std::make_unique<UpdateController>(h.api, scriptedUpdater, *services.desktop, h.settings, false,
                                              services.openUrl, h.loop);
}

// Works like StandInService but adds the caller's arguments after the fixed ones and does not
// switch on the test mode. A build without the service binary throws here, so only the tests that
// need it fail.
ServiceProcess::ServiceProcess(const QStringList& arguments) {
#ifndef SORVANE_SERVICE_BINARY
  (void)arguments;
  throw std::runtime_error("this test program was built without sorvane-service");
#else
  process_.setProgram(QStringLiteral(SORVANE_SERVICE_BINARY));
  process_.setArguments(QStringList{"--port", "0", "--quiet"} + arguments);
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start();
  if (!process_.waitForStarted(10'000)) throw std::runtime_error("sorvane-service did not start");
  QByteArray line;
  while (!line.contains('\n')) {
    if (!process_.waitForReadyRead(10'000)) throw std::runtime_error("sorvane-service named no port");
    line += process_.readAllStandardOutput();
  }
  QRegularExpressionMatch match =
      QRegularExpression("listening on (http://127\\.0\\.0\\.1:[0-9]+/)").match(QString::fromUtf8(line));
  if (!match.hasMatch()) throw std::runtime_error("unexpected first line: " + line.toStdString());
  origin_ = match.captured(1).toStdString();
#endif
}

// Stops the process in the same steps as StandInService does.
ServiceProcess::~ServiceProcess() {
  process_.terminate();
  if (!process_.waitForFinished(5'000)) process_.kill();
  process_.waitForFinished(5'000);
}

UiRig::~UiRig() {
  // The screens go before the controllers they borrow, which the root
  // disposes in its order.
  uiRoot_.reset();
  view_.reset();
  update->dispose();
  // Follows the borrowing: desktop uses writing, and writing and create both use the history and
  // the account, so those two come last.
  desktop->dispose();
  writing->dispose();
  create->dispose();
  h.history.dispose();
  if (ownAccount_) ownAccount_->dispose();
  h.account.dispose();
  // Lets tasks that disposal has ended or released finish while the members they use still exist.
  h.loop.runUntilIdle();
}

void UiRig::show(int width, int height) {
  UiSources sources{h.settings, services, account(), *update, h.history, *writing, *create, *desktop};
  uiRoot_ = std::make_unique<UiRoot>(engine(), sources);
  QQuickItem& item = uiRoot_->item();
  item.setParentItem(view_->contentItem());
  item.setSize(QSizeF(width, height));
  view_->resize(width, height);
  // The item is placed in the window by hand and is not the view's own root object, so
  // SizeRootObjectToView does not reach it. With the item as context, the connections end when it
  // is destroyed.
  QObject::connect(view_.get(), &QQuickWindow::widthChanged, &item, [&item](int newWidth) { item.setWidth(newWidth); });
  QObject::connect(view_.get(), &QQuickWindow::heightChanged, &item,
                   [&item](int newHeight) { item.setHeight(newHeight); });
  view_->show();
  if (!QTest::qWaitForWindowExposed(view_.get())) throw std::runtime_error("the test window was not shown");
  pump();
}

void UiRig::resize(int width, int height) {
  view_->resize(width, height);
  // Sets the item's size directly as well, so the layout does not depend on when the window system
  // reports the new size.
  root().setSize(QSizeF(width, height));
  pump();
}

// Work in one loop can queue work in the other, so a single pass would leave some undone. Qt gets
// at most 20 ms a round, about 80 ms in all, which is too short to wait for animations: use
// pumpUntil for those.
void UiRig::pump() {
  for (int round = 0; round < 4; ++round) {
    h.loop.runUntilIdle();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

// Tests the condition before the time limit, so one that already holds returns true at once. The
// short sleep lets timers, animations and other processes move on without a busy loop.
bool UiRig::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds guard) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > guard.count()) return false;
    h.loop.runUntilIdle();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return true;
}

// Searches depth first and returns the first match, so names should be unique among the items on
// screen. The starting item itself is not compared.
QQuickItem* findItem(QQuickItem& from, const QString& objectName) {
  // The visual tree: items a Repeater or a view makes are not QObject
  // children of the items they appear in.
  for (QQuickItem* child : from.childItems()) {
    if (child->objectName() == objectName) return child;
    if (QQuickItem* found = findItem(*child, objectName)) return found;
  }
  return nullptr;
}

QQuickItem* UiRig::find(const QString& objectName) { return findItem(*view_->contentItem(), objectName); }

// A missing item throws, but an unknown property gives an invalid QVariant, which toBool() reads
// as false. A misspelt property can therefore satisfy an EXPECT_FALSE.
QVariant UiRig::property(const QString& objectName, const char* name) {
  QQuickItem* item = objectName.isEmpty() ? &root() : find(objectName);
  if (!item) throw std::runtime_error("no item named " + objectName.toStdString());
  return item->property(name);
}

QVariant UiRig::call(const QString& objectName, const char* method, const QVariant& argument) {
  QQuickItem* item = objectName.isEmpty() ? &root() : find(objectName);
  if (!item) throw std::runtime_error("no item named " + objectName.toStdString());
  QVariant result;
  // Functions written in QML take and return QVariant, so the types must be spelled that way for
  // the lookup to match. An invalid argument means the function is called without one.
  bool invoked = argument.isValid() ? QMetaObject::invokeMethod(item, method, Q_RETURN_ARG(QVariant, result),
                                                                Q_ARG(QVariant, argument))
                                    : QMetaObject::invokeMethod(item, method, Q_RETURN_ARG(QVariant, result));
  if (!invoked) throw std::runtime_error(std::string("could not call ") + method);
  pump();
  return result;
}

// Asks for a frame and waits until it has been swapped. If none comes within two seconds it
// returns all the same, without an error.
void UiRig::renderFrame() {
  bool swapped = false;
  QMetaObject::Connection connection =
      QObject::connect(view_.get(), &QQuickWindow::frameSwapped, view_.get(), [&swapped] { swapped = true; });
  view_->update();
  pumpUntil([&] { return swapped; }, std::chrono::seconds(2));
  // The handler writes to a local variable, so it must be disconnected before the function
  // returns.
  QObject::disconnect(connection);
}

void UiRig::click(const QString& objectName) {
  // Positioners place their children when the next frame is prepared: the
  // item's place is only sure once a frame has been drawn since the last
  // change.
  renderFrame();
  QQuickItem* item = find(objectName);
  if (!item) throw std::runtime_error("no item named " + objectName.toStdString());
  // Takes the centre in scene coordinates: an unscaled 40 by 20 item at (100, 50) is clicked at
  // (120, 60). The click goes to the window, so an item lying on top there would receive it.
  QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(view_.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  pump();
}

}  // namespace sorvane::testing_support
