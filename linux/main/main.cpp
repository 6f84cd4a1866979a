// sorvane: the Linux program. Runs the app module in its main window with a
// tray icon; closing the window keeps it running in the background.
//
//   sorvane [--background] [--screenshot=PATH] [app arguments...]
//
// With SORVANE_FIRST_FRAME_MARKER set, prints one line when the window's
// first frame has been presented (for start-up measurements).

#include <QApplication>
#include <QImage>
#include <QQuickWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/qt/qt_event_loop.h"
#include "engine/qt/scene_graph.h"
#include "linux/main/host_integration.h"
#include "linux/main/program_entry_points.h"
#include "linux/main/program_options.h"
#include "linux/window/main_window.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;

// Long enough for the module's first screen to settle after the first frame.
constexpr Millis kScreenshotDelay = 1500ms;

// Written under another name first, so that a watcher never reads half a file.
void saveScreenshot(QQuickWindow& window, const std::string& path) {
  QImage image = window.grabWindow();
  std::string partial = path + ".part";
  if (!image.isNull() && image.save(QString::fromStdString(partial), "PNG") &&
      std::rename(partial.c_str(), path.c_str()) == 0) {
    std::printf("screenshot: %s\n", path.c_str());
  } else {
    std::remove(partial.c_str());
    std::fprintf(stderr, "sorvane: could not save the screenshot to %s\n", path.c_str());
  }
  std::fflush(stdout);
}

int run(int argc, char** argv) {
  const Clock::time_point started = Clock::now();
  // Every argument reaches the module as given, Qt's own included.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  ProgramOptions options = parseProgramOptions(arguments);

  chooseSceneGraphBackend();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sorvane"));
  QApplication::setDesktopFileName(QStringLiteral("sorvane"));
  // The tray keeps the program alive without a window; only a quit ends it.
  QApplication::setQuitOnLastWindowClosed(false);
  QtEventLoop loop;

  MainWindow* wakeTarget = nullptr;
  std::unique_ptr<InstanceClaim> claim = claimMainInstance(options.background, [&wakeTarget] {
    if (wakeTarget) wakeTarget->bringToFront();
  });
  if (!claim) return 0;

  MainWindowOptions windowOptions;
  windowOptions.arguments = arguments;
  windowOptions.lookup = programEntryPoint;
  windowOptions.startHidden = options.background;
  auto window = std::make_unique<MainWindow>(std::move(windowOptions), [] { QCoreApplication::quit(); });
  if (!window->create()) {
    std::fprintf(stderr, "sorvane: the app module has no entry point \"main\"\n");
    return 1;
  }
  wakeTarget = window.get();

  HostIntegrationContext context{loop, *window, arguments};
  std::unique_ptr<HostIntegration> integration = installHostIntegration(context);

  const char* marker = std::getenv("SORVANE_FIRST_FRAME_MARKER");
  bool wantsMarker = marker && *marker;
  if (wantsMarker || options.screenshotPath) {
    window->viewController().setNextFrameCallback([&, wantsMarker] {
      if (wantsMarker) {
        auto elapsed = std::chrono::duration_cast<Millis>(Clock::now() - started);
        std::printf("sorvane: first frame after %lld ms\n", static_cast<long long>(elapsed.count()));
        std::fflush(stdout);
      }
      if (options.screenshotPath) {
        loop.startTimer(kScreenshotDelay,
                        [&] { saveScreenshot(window->viewController().window(), *options.screenshotPath); });
      }
    });
  }

  int code = QApplication::exec();
  // The host's pieces go before the window and its engine.
  integration.reset();
  wakeTarget = nullptr;
  window.reset();
  claim.reset();
  return code;
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) { return sorvane::run(argc, argv); }
