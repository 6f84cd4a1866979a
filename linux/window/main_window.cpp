#include "linux/window/main_window.h"

#include <QEvent>
#include <QObject>
#include <QQuickWindow>
#include <exception>
#include <utility>

#include "base/channels/desktop_channel_contract.h"
#include "base/method_channel.h"
#include "base/task.h"

namespace sorvane {

namespace {
constexpr auto& kDesktopChannel = desktop_channel::kName;
}  // namespace

// Sees the window's close requests (the title bar's button, the window
// manager's close, QWindow::close()) before Qt acts on them.
class MainWindow::CloseFilter final : public QObject {
 public:
  explicit CloseFilter(MainWindow& owner) : owner_(owner) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
    bool allow = true;
    try {
      allow = owner_.allowClose();
    } catch (...) {
      reportUnhandledTaskFailure(std::current_exception());
    }
    if (allow) return false;
    event->ignore();
    return true;
  }

 private:
  MainWindow& owner_;
};

MainWindow::MainWindow(MainWindowOptions options, std::function<void()> onQuit)
    : options_(std::move(options)), onQuit_(std::move(onQuit)) {}

MainWindow::~MainWindow() {
  tray_.reset();
  if (controller_ && controller_->hasEngine() && closeFilter_)
    controller_->window().removeEventFilter(closeFilter_.get());
  closeFilter_.reset();
  controller_.reset();
}

bool MainWindow::create() {
  controller_ =
      std::make_unique<QtViewController>(kMainWindowSize, options_.entryPoint, options_.arguments, options_.lookup);
  if (!controller_->hasEngine()) return false;
  QQuickWindow& window = controller_->window();
  window.setTitle(QString::fromUtf8(kMainWindowTitle));
  window.setIcon(sorvaneIcon());
  window.setMinimumSize(kMainWindowMinimumSize);
  closeFilter_ = std::make_unique<CloseFilter>(*this);
  window.installEventFilter(closeFilter_.get());
  tray_ = std::make_unique<TrayIcon>([this](TrayAction action) { onTrayAction(action); });
  if (options_.startHidden) return true;

  // Qt Quick draws only a mapped window, so the window is mapped fully
  // transparent and made opaque by its first frame: the user never sees it
  // without content.
  window.setOpacity(0.0);
  controller_->setNextFrameCallback([this] { controller_->window().setOpacity(1.0); });
  window.show();
  controller_->forceRedraw();
  return true;
}

void MainWindow::bringToFront() {
  if (!controller_ || !controller_->hasEngine()) return;
  QQuickWindow& window = controller_->window();
  window.setOpacity(1.0);
  if (window.visibility() == QWindow::Minimized) {
    window.showNormal();
  } else {
    window.show();
  }
  window.raise();
  window.requestActivate();
  // Does nothing once the window has the focus; otherwise its entry in the
  // task bar asks for attention until the user brings it forward.
  window.alert(0);
}

void MainWindow::openSettings() {
  if (!controller_ || !controller_->hasEngine()) return;
  // Sent without waiting, as the host never reads the app's reply.
  MethodChannel(kDesktopChannel, messenger()).invokeMethod("openSettings", EncodableValue());
  bringToFront();
}

void MainWindow::requestQuit() {
  quitting_ = true;
  // A window that was never shown has no platform window and gets no close
  // event, so the quit cannot wait for one.
  if (controller_ && controller_->hasEngine()) controller_->window().close();
  finish();
}

void MainWindow::finish() {
  if (finished_) return;
  finished_ = true;
  if (onQuit_) onQuit_();
}

bool MainWindow::allowClose() {
  if (runInBackground_ && !quitting_ && tray_) {
    controller_->window().hide();
    if (!balloonShown_) {
      balloonShown_ = true;
      tray_->showBalloon(QString::fromUtf8(kStillRunningTitle), QString::fromUtf8(kStillRunningText));
    }
    return false;
  }
  quitting_ = true;
  finish();
  return true;
}

void MainWindow::onTrayAction(TrayAction action) {
  switch (action) {
    case TrayAction::open:
      bringToFront();
      break;
    case TrayAction::settings:
      openSettings();
      break;
    case TrayAction::quit:
      requestQuit();
      break;
  }
}

}  // namespace sorvane
