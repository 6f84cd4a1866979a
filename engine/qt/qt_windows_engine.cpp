#include "engine/qt/qt_windows_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/win32_loop.h"
#include "engine/headless/headless_engine.h"
#include "engine/key_surface.h"
#include "engine/qt/qt_view_controller.h"
#include "engine/qt/scene_graph.h"

namespace sorvane {
namespace {

QtWindowsRuntime::FailureHandler failureHandler = nullptr;

void failStart(const std::wstring& message, bool userTold = false) {
  std::fprintf(stderr, "sorvane: cannot start: %ls\n", message.c_str());
  std::fflush(stderr);
  if (failureHandler && !userTold) failureHandler(message);
  ::ExitProcess(1);
}

// Qt ends the process after a fatal message (no platform plugin, no
// scene graph); the host says why first, then ends it in an orderly way.
void handleQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  // The manifest declares per-monitor DPI awareness v2 already, so Qt's own
  // attempt to set it is refused; nothing is wrong.
  if (message.startsWith(QLatin1String("SetProcessDpiAwarenessContext"))) return;
  std::fprintf(stderr, "sorvane: Qt: %s\n", message.toLocal8Bit().constData());
  std::fflush(stderr);
  // Without a platform plugin Qt has shown a message box of its own
  // already (qguiapplication.cpp, init_platform); a second one would only
  // repeat it.
  if (type == QtFatalMsg) failStart(message.toStdWString(), message.contains(QLatin1String("platform plugin")));
}

// The screens name "Segoe UI", which Windows has. Where it is missing (Wine
// has neither it nor Tahoma, so text falls back to a serif face), the Latin
// font deployed in fonts\ takes its place, and becomes the default too.
constexpr char kScreensFontFamily[] = "Segoe UI";
constexpr char kFallbackFontFamily[] = "DejaVu Sans";

void registerDeployedFonts() {
  QDir fonts(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
  const QStringList files = fonts.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files);
  for (const QString& file : files) {
    if (QFontDatabase::addApplicationFont(fonts.filePath(file)) < 0) {
      std::fprintf(stderr, "sorvane: cannot load the font %s\n", file.toLocal8Bit().constData());
    }
  }
}

QFont defaultFont() {
  QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  if (QFontDatabase::hasFamily(kScreensFontFamily)) return system;
  QFont fallback(QString::fromLatin1(kFallbackFontFamily));
  fallback.setPointSizeF(system.pointSizeF() > 0 ? system.pointSizeF() : 9.0);
  return fallback;
}

void chooseFonts() {
  registerDeployedFonts();
  if (!QFontDatabase::hasFamily(kScreensFontFamily) && QFontDatabase::hasFamily(kFallbackFontFamily)) {
    QFont::insertSubstitution(QString::fromLatin1(kScreensFontFamily), QString::fromLatin1(kFallbackFontFamily));
  }
  QGuiApplication::setFont(defaultFont());
}

// The view's surface: the Qt engine's, plus the keys no item took, for a
// module that answers keys without screens of its own (the popup card's
// stand-in).
class QtWindowsSurface final : public QtViewController, public KeyInputSurface {
 public:
  QtWindowsSurface(QSize size, const std::string& entryPoint, std::vector<std::string> arguments,
                   const EntryPointLookup& lookup)
      : QtViewController(size, entryPoint, std::move(arguments), lookup) {}
  // The module holds subscriptions to the key stream: it goes first.
  ~QtWindowsSurface() override { endModule(); }

  EventStream<ViewKeyPress>& keyPresses() override { return keys_; }

 private:
  EventStream<ViewKeyPress> keys_;
};

// Delivers each key press to the scene first and passes on the ones no item
// accepted.
class KeyForwarder final : public QObject {
 public:
  KeyForwarder(QQuickWindow& window, EventStream<ViewKeyPress>& keys) : window_(window), keys_(keys) {
    window_.installEventFilter(this);
  }
  ~KeyForwarder() override { window_.removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window_ || event->type() != QEvent::KeyPress || delivering_) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    key->ignore();
    delivering_ = true;
    static_cast<QObject&>(window_).event(key);
    delivering_ = false;
    if (!key->isAccepted()) {
      ViewKeyPress press;
      press.control = key->modifiers().testFlag(Qt::ControlModifier);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) press.key = ViewKeyPress::Key::enter;
      if (key->key() == Qt::Key_Escape) press.key = ViewKeyPress::Key::escape;
      keys_.emit(press);
    }
    return true;
  }

 private:
  QQuickWindow& window_;
  EventStream<ViewKeyPress>& keys_;
  bool delivering_ = false;
};

class QtEngineView final : public EngineView {
 public:
  QtEngineView(HWND parent, int width, int height, const EngineProject& project, const EntryPointLookup& lookup) {
    const double scale = dpiForMonitor(::MonitorFromWindow(parent, MONITOR_DEFAULTTONEAREST)) / 96.0;
    QSize logical(static_cast<int>(std::lround(width / scale)), static_cast<int>(std::lround(height / scale)));
    surface_ = std::make_unique<QtWindowsSurface>(logical, project.entryPoint, project.entryPointArguments, lookup);
    if (!surface_->hasEngine()) return;
    surface_->takeLifecycleFromHost();
    QQuickWindow& window = surface_->window();
    keys_ = std::make_unique<KeyForwarder>(window, surface_->keyPresses());
    // A child made through QWindow::fromWinId is a real WS_CHILD window
    // and follows the size the host gives it; one moved with SetParent
    // keeps the size it had.
    host_.reset(QWindow::fromWinId(reinterpret_cast<WId>(parent)));
    window.setParent(host_.get());
    window.setGeometry(0, 0, logical.width(), logical.height());
    window.show();
    child_ = reinterpret_cast<HWND>(window.winId());
    // The entry point runs from the loop, before this. One that left
    // nothing running would leave a window that never shows; the user is
    // told instead.
    if (EventLoop* loop = EventLoop::currentOrNull()) {
      loop->post([alive = std::weak_ptr<bool>(alive_), this] {
        if (!alive.expired() && !surface_->isModuleRunning()) {
          failStart(L"The app module did not start (see the line on standard error).");
        }
      });
    }
  }
  // The window is a Qt child of the host's stand-in: it goes first.
  ~QtEngineView() override {
    keys_.reset();
    surface_.reset();
    host_.reset();
  }

  bool valid() const { return surface_ && surface_->hasEngine() && child_; }

  BinaryMessenger& messenger() override { return surface_->messenger(); }
  bool isModuleRunning() const override { return surface_->isModuleRunning(); }
  HWND nativeWindow() const override { return child_; }
  void setNextFrameCallback(std::function<void()> callback) override {
    surface_->setNextFrameCallback(std::move(callback));
  }
  void forceRedraw() override { surface_->forceRedraw(); }
  void reloadSystemFonts() override {
    surface_->reloadSystemFonts();
    QGuiApplication::setFont(defaultFont());
  }
  std::optional<LRESULT> handleTopLevelWindowProc(HWND, UINT message, WPARAM wparam, LPARAM) override {
    switch (message) {
      case WM_ACTIVATE:
        surface_->reportLifecycle(LOWORD(wparam) == WA_INACTIVE ? EngineLifecycle::inactive
                                                                : EngineLifecycle::resumed);
        break;
      case WM_SHOWWINDOW:
        if (!wparam) surface_->reportLifecycle(EngineLifecycle::hidden);
        break;
      case WM_SIZE:
        if (wparam == SIZE_MINIMIZED) surface_->reportLifecycle(EngineLifecycle::hidden);
        break;
      default:
        break;
    }
    return std::nullopt;
  }
  bool drawsOnlyWhenShown() const override { return true; }

 private:
  std::unique_ptr<QWindow> host_;
  std::unique_ptr<QtWindowsSurface> surface_;
  std::unique_ptr<KeyForwarder> keys_;
  HWND child_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Qt's loop pumps the thread's messages and ends on WM_QUIT with exit(0);
// every quit the host posts carries 0.
int runQtLoop(Win32Loop&) { return QGuiApplication::exec(); }

}  // namespace

std::unique_ptr<EngineView> createQtEngineView(HWND parent, int width, int height, const EngineProject& project,
                                               const EntryPointLookup& lookup) {
  if (!qGuiApp || !parent) return nullptr;
  auto view = std::make_unique<QtEngineView>(parent, width, height, project, lookup);
  if (!view->valid()) return nullptr;
  return view;
}

QtWindowsRuntime::QtWindowsRuntime(FailureHandler failure) {
  failureHandler = failure;
  qInstallMessageHandler(&handleQtMessage);
  // Wine hands no QT_* variable to a Windows program, so the choices are
  // made here: the software renderer (Wine 8's Direct3D rejects Qt's shaders
  // and draws white; OpenGL with the threaded loop hangs at exit), whose
  // render loop is the non-threaded one.
  chooseSceneGraphBackend();
  static int argc = 1;
  static char program[] = "sorvane";
  static char* argv[] = {program, nullptr};
  application_ = std::make_unique<QGuiApplication>(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("Sorvane"));
  // The tray keeps the program alive without a window; only a quit ends it.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  chooseFonts();
}

QtWindowsRuntime::~QtWindowsRuntime() {
  application_.reset();
  qInstallMessageHandler(nullptr);
  failureHandler = nullptr;
}

WindowsEngine QtWindowsRuntime::engine() { return {&createQtEngineView, &runQtLoop}; }

}  // namespace sorvane
