/*
 * Hosts the app module in a Qt Quick window. The constructor finds the entry point, builds the QML
 * engine and window, connects the window's signals and posts the entry point to the loop. Once
 * started, the module gets this object as its surface and hands over its root item through
 * setContent, which keeps it fitted to the window. Each synchronised frame notes whether there was
 * content, and a swap releases the waiting frame callbacks only if there was. Window and
 * application state merge into one lifecycle until the host takes that over.
 */
#include "engine/qt/qt_view_controller.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <cmath>
#include <exception>
#include <utility>

#include "base/task.h"

namespace sorvane {

namespace {

constexpr double kDefaultDpi = 96.0;

// Each callback is guarded by itself, so one that throws does not keep the others of the same
// frame from running.
void runGuarded(const std::function<void()>& fn) noexcept {
  try {
    fn();
  } catch (...) {
    reportUnhandledTaskFailure(std::current_exception());
  }
}

}  // namespace

QtViewController::QtViewController(QSize size, const std::string& entryPoint, std::vector<std::string> arguments,
                                   const EntryPointLookup& lookup) {
  EventLoop* loop = EventLoop::currentOrNull();
  // Leaving here or below creates nothing, so the window and runner stay null, which the later
  // methods test for.
  if (!loop || !lookup || !qGuiApp) return;
  EntryPoint entry = lookup(entryPoint);
  if (!entry) return;

  qmlEngine_ = std::make_unique<QQmlEngine>();
  window_ = std::make_unique<QQuickWindow>();
  window_->resize(size);
  connections_ = std::make_unique<QObject>();

  QObject* context = connections_.get();
  // frameSwapped comes from the render thread; the context object lives on
  // this one, so the slot runs queued on the loop thread.
  QObject::connect(window_.get(), &QQuickWindow::frameSwapped, context, [this] { frameSwapped(); });
  // Direct, so that content_ is read during the sync itself; a queued slot would read it later and
  // could count content set after the frame was taken.
  QObject::connect(
      window_.get(), &QQuickWindow::afterSynchronizing, context,
      [this] { contentSynchronised_ = content_ != nullptr; }, Qt::DirectConnection);
  QObject::connect(window_.get(), &QWindow::visibilityChanged, context, [this] { updateLifecycle(); });
  QObject::connect(window_.get(), &QWindow::activeChanged, context, [this] { updateLifecycle(); });
  QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, context, [this] { updateLifecycle(); });
  QQuickItem* root = window_->contentItem();
  QObject::connect(root, &QQuickItem::widthChanged, context, [this] { fitContent(); });
  QObject::connect(root, &QQuickItem::heightChanged, context, [this] { fitContent(); });

  // Made last, so hasEngine() implies a window and its connections, and signals raised during the
  // set-up find no runner to report to.
  runner_ = std::make_unique<ModuleRunner>(*loop, std::move(arguments), this);
  runner_->run(std::move(entry));
}

QtViewController::~QtViewController() {
  runner_.reset();
  setContent(nullptr);
  connections_.reset();
  nextFrame_.clear();
  window_.reset();
  qmlEngine_.reset();
}

void QtViewController::setContent(QQuickItem* root) {
  if (!window_) return;
  // content_ is a QPointer and turns null if the module destroyed the item. A living one is only
  // detached, not deleted, because the module owns it.
  if (content_ && content_ != root) content_->setParentItem(nullptr);
  content_ = root;
  if (!root) return;
  root->setParentItem(window_->contentItem());
  fitContent();
  window_->update();
}

void QtViewController::fitContent() {
  if (!content_ || !window_) return;
  QQuickItem* root = window_->contentItem();
  content_->setPosition(QPointF(0, 0));
  content_->setSize(root->size());
}

void QtViewController::setNextFrameCallback(std::function<void()> callback) {
  if (callback) nextFrame_.push_back(std::move(callback));
}

void QtViewController::frameSwapped() {
  if (!contentSynchronised_) return;
  // The list is emptied before the first callback runs, so a callback may register another: it
  // joins the new list and waits for a later frame instead of changing the one being walked.
  for (auto& callback : std::exchange(nextFrame_, {})) runGuarded(callback);
}

void QtViewController::forceRedraw() {
  if (window_) window_->update();
}

void QtViewController::reloadSystemFonts() {
  if (!window_) return;
  // Setting the application font sends every item a font change, so text
  // is laid out again with the new default.
  QGuiApplication::setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  window_->update();
}

double QtViewController::devicePixelRatio() const {
  if (!window_) return 1.0;
  return window_->devicePixelRatio();
}

void QtViewController::reportLifecycle(EngineLifecycle state) {
  if (runner_) runner_->reportLifecycle(state);
}

// A ratio of 1.25 gives 120. Rounding matters for ratios such as 1.1, where 105.6 becomes 106 and
// a plain cast would give 105.
int QtViewController::dpi() const { return static_cast<int>(std::lround(kDefaultDpi * devicePixelRatio())); }

// One state from the window and the application together: a hidden or
// minimised window is hidden whatever the application says; a shown one is
// resumed only while it has the focus of an active application.
void QtViewController::updateLifecycle() {
  // Once the host supplies the lifecycle, the window's own signals still arrive but are dropped
  // here, so they cannot overwrite the host's state.
  if (!runner_ || !window_ || lifecycleFromHost_) return;
  QWindow::Visibility visibility = window_->visibility();
  if (!window_->isVisible() || visibility == QWindow::Hidden || visibility == QWindow::Minimized) {
    runner_->reportLifecycle(EngineLifecycle::hidden);
  } else if (window_->isActive() && QGuiApplication::applicationState() == Qt::ApplicationActive) {
    runner_->reportLifecycle(EngineLifecycle::resumed);
  } else {
    runner_->reportLifecycle(EngineLifecycle::inactive);
  }
}

}  // namespace sorvane
