// The popup process's resident memory while it waits with the card hidden:
// the real "popupMain" on the Qt engine, its host's channels answered in
// process, one opening shown and dismissed (so everything a first opening
// loads is loaded), then idle. Prints one line:
//   popup_idle_rss_kib <KiB>
// Reported, never asserted.
//
//   popup_idle_memory [idle seconds]   (default 3)

#include <QGuiApplication>
#include <QQuickWindow>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/tests/credentials_test_host.h"
#include "app/tests/popup_test_host.h"
#include "app/ui/ui_entry_points.h"
#include "engine/qt/qt_event_loop.h"
#include "engine/qt/qt_view_controller.h"
#include "engine/qt/scene_graph.h"

namespace {

long residentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

long privateDirtyKib() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind("Private_Dirty:", 0) == 0) return std::strtol(line.c_str() + 14, nullptr, 10);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sorvane;
  int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 3;
  chooseSceneGraphBackend();
  QGuiApplication application(argc, argv);
  QtEventLoop loop;
  int code = 0;
  {
    QtViewController view(QSize(440, 240), "popupMain", {}, findUiEntryPoint);
    testing_support::CredentialsTestHost credentials(view.messenger());
    testing_support::PopupTestHost host(view.messenger());
    auto waitFor = [&](const std::function<bool()>& done) { return loop.runUntil(done, Millis(20'000)); };
    // Nothing stored and no text read: the card opens without the service.
    if (!waitFor([&] { return !host.callsOf("ready").empty(); })) {
      std::fprintf(stderr, "popup_idle_memory: the module never said ready\n");
      return 1;
    }
    host.open(testing_support::openArguments("", "clipboard", "Mail"));
    if (!waitFor([&] { return !host.callsOf("show").empty(); })) {
      std::fprintf(stderr, "popup_idle_memory: the card was never shown\n");
      return 1;
    }
    view.window().show();
    loop.runUntil([] { return false; }, Millis(500));
    host.closed();
    view.window().hide();
    loop.runUntil([] { return false; }, Millis(idleSeconds * 1000));
    long rss = residentKib();
    std::printf("popup_idle_rss_kib %ld\n", rss);
    // Of that, what the process holds alone (shared libraries' clean pages
    // are shared with every other Qt program, the main process included).
    std::printf("popup_idle_private_dirty_kib %ld\n", privateDirtyKib());
    code = rss > 0 ? 0 : 1;
  }
  return code;
}
