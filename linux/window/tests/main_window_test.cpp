/*
 * Checks how the main window starts, hides, comes back and quits, with an engine view and a Qt
 * event loop running. The fixture builds a window whose entry point makes a DesktopModule; the
 * module writes what reaches it into the fixture's AppSide, and the quit callback raises a
 * counter. Tests turn the loop until a condition holds, or for a fixed short time when they expect
 * nothing more to happen. The tray is driven through its actions and activation handler.
 */
#include "linux/window/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <string>
#include <vector>

#include "base/method_channel.h"
#include "engine/qt/qt_event_loop.h"
#include "engine/qt/tests/qt_test_application.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;

// Widgets (the tray's menu) need a QApplication.
[[maybe_unused]] ::testing::Environment* const kApplication = testing_qt::registerTestApplication<QApplication>();

// What the app side of the test module saw.
struct AppSide {
  // Method names in the order they came in; their arguments are not kept.
  std::vector<std::string> desktopCalls;
  std::vector<std::string> arguments;
};

// Shows one plain item and answers the desktop channel as the app would.
class DesktopModule final : public RunningModule {
 public:
  // The handler keeps a reference to `seen`, so the AppSide has to outlive the module. It does: it
  // is a fixture member, while the windows are locals of the test bodies.
  DesktopModule(EngineContext& context, AppSide& seen) : channel_("tolvik/desktop", context.messenger) {
    seen.arguments = context.arguments;
    channel_.setMethodCallHandler([&seen](const MethodCall& call, std::unique_ptr<MethodResultSink> result) {
      seen.desktopCalls.push_back(call.method);
      result->success();
    });
    if (auto* surface = dynamic_cast<QtSurface*>(context.surface)) {
      content_ = std::make_unique<QQuickItem>();
      surface->setContent(content_.get());
    }
  }

 private:
  MethodChannel channel_;
  std::unique_ptr<QQuickItem> content_;
};

class MainWindowTest : public ::testing::Test {
 protected:
  // Only builds the object. Each test calls create() itself, so that it can check the result and
  // the state right after it.
  std::unique_ptr<MainWindow> makeWindow(bool startHidden, std::vector<std::string> arguments = {}) {
    MainWindowOptions options;
    options.arguments = std::move(arguments);
    options.startHidden = startHidden;
    options.lookup = [this](std::string_view name) -> EntryPoint {
      if (name != "main") return {};
      return [this](EngineContext& context) -> std::unique_ptr<RunningModule> {
        return std::make_unique<DesktopModule>(context, seen_);
      };
    };
    return std::make_unique<MainWindow>(std::move(options), [this] { ++quits_; });
  }

  // Ten seconds is the upper limit, not the usual wait: the loop stops once `done` holds.
  bool runUntil(const std::function<bool()>& done) { return loop_.runUntil(done, 10s); }
  // The condition never holds, so the loop turns for the full 100 ms. That gives an unwanted show,
  // quit or call time to arrive before a test checks that it did not.
  void settle() {
    loop_.runUntil([] { return false; }, 100ms);
  }

  QtEventLoop loop_;
  AppSide seen_;
  int quits_ = 0;
};

TEST_F(MainWindowTest, ShowsTheTitledWindowWithItsFirstFrame) {
  auto main = makeWindow(false, {"--updated"});
  ASSERT_TRUE(main->create());
  QQuickWindow& window = main->viewController().window();
  EXPECT_EQ(window.title(), QStringLiteral("Sorvane"));
  EXPECT_EQ(window.minimumSize(), QSize(760, 560));
  EXPECT_EQ(window.size(), QSize(1200, 780));
  // Read before the loop turns again: the window starts transparent and becomes opaque only with
  // its first frame.
  EXPECT_LT(window.opacity(), 0.01);
  ASSERT_TRUE(runUntil([&] { return window.isExposed() && window.opacity() > 0.99; }));
  EXPECT_TRUE(main->viewController().isModuleRunning());
  EXPECT_EQ(seen_.arguments, std::vector<std::string>{"--updated"});
}

TEST_F(MainWindowTest, StaysHiddenWhenStartedInTheBackgroundUntilBroughtToFront) {
  auto main = makeWindow(true);
  ASSERT_TRUE(main->create());
  ASSERT_TRUE(runUntil([&] { return main->viewController().isModuleRunning(); }));
  settle();
  QQuickWindow& window = main->viewController().window();
  EXPECT_FALSE(window.isVisible());
  main->bringToFront();
  ASSERT_TRUE(runUntil([&] { return window.isExposed(); }));
  // A hidden start must not leave the window transparent once it is brought forward.
  EXPECT_GT(window.opacity(), 0.99);
}

TEST_F(MainWindowTest, HasNoWindowWithoutTheEntryPoint) {
  MainWindowOptions options;
  options.lookup = [](std::string_view) { return EntryPoint(); };
  MainWindow main(std::move(options), [this] { ++quits_; });
  EXPECT_FALSE(main.create());
}

struct CloseCase {
  const char* name;
  bool startHidden;
  bool runInBackground;
  bool viaQuit;  // the tray's or the app's quit rather than the window's close
  // Expected result: true when the window only hides, false when onQuit runs. In the table it
  // equals runInBackground && !viaQuit.
  bool hides;
};

class MainWindowCloseTest : public MainWindowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(MainWindowCloseTest, HidesInTheBackgroundUnlessQuitting) {
  const CloseCase& c = GetParam();
  auto main = makeWindow(c.startHidden);
  ASSERT_TRUE(main->create());
  QQuickWindow& window = main->viewController().window();
  // A window started hidden is not exposed yet, so waiting for exposure would run into the time
  // limit; the running module is the sign to go on.
  ASSERT_TRUE(runUntil([&] { return c.startHidden ? main->viewController().isModuleRunning() : window.isExposed(); }));
  main->setRunInBackground(c.runInBackground);
  if (c.viaQuit) {
    main->trayIcon().action(TrayAction::quit).trigger();
  } else {
    window.close();
  }
  settle();
  EXPECT_EQ(window.isVisible(), false);
  EXPECT_EQ(quits_, c.hides ? 0 : 1);
  // Counts requests, so the result does not depend on the desktop having a tray.
  EXPECT_EQ(main->trayIcon().balloonsRequested(), c.hides ? 1 : 0);
  if (!c.hides) return;
  // Hidden, not gone: it comes back, and a second close tells the user nothing new.
  main->trayIcon().action(TrayAction::open).trigger();
  ASSERT_TRUE(runUntil([&] { return window.isExposed(); }));
  window.close();
  settle();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(main->trayIcon().balloonsRequested(), 1);
  EXPECT_EQ(quits_, 0);
}

// The values follow CloseCase's order: name, startHidden, runInBackground, viaQuit, hides. The
// last lambda turns the name into the test's suffix, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Closing, MainWindowCloseTest,
                         ::testing::Values(CloseCase{"BackgroundClose", false, true, false, true},
                                           CloseCase{"ForegroundClose", false, false, false, false},
                                           CloseCase{"BackgroundQuit", false, true, true, false},
                                           CloseCase{"ForegroundQuit", false, false, true, false},
                                           // Never shown: no close event comes, the quit still does.
                                           CloseCase{"QuitWhileStartedHidden", true, true, true, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(MainWindowTest, TrayOpensTheWindowAndAsksTheAppForItsSettings) {
  auto main = makeWindow(true);
  ASSERT_TRUE(main->create());
  QQuickWindow& window = main->viewController().window();
  ASSERT_TRUE(runUntil([&] { return main->viewController().isModuleRunning(); }));

  TrayIcon& tray = main->trayIcon();
  EXPECT_EQ(tray.action(TrayAction::open).text(), QStringLiteral("Open Sorvane"));
  EXPECT_EQ(tray.action(TrayAction::settings).text(), QStringLiteral("Settings"));
  EXPECT_EQ(tray.action(TrayAction::quit).text(), QStringLiteral("Quit Sorvane"));

  // Neither the menu's own click nor a middle click opens anything.
  tray.handleActivation(QSystemTrayIcon::Context);
  tray.handleActivation(QSystemTrayIcon::MiddleClick);
  settle();
  EXPECT_FALSE(window.isVisible());
  tray.handleActivation(QSystemTrayIcon::Trigger);
  ASSERT_TRUE(runUntil([&] { return window.isExposed(); }));
  EXPECT_TRUE(seen_.desktopCalls.empty());

  // Hidden again so that the exposure awaited below can only come from the settings action.
  window.hide();
  tray.action(TrayAction::settings).trigger();
  ASSERT_TRUE(runUntil([&] { return !seen_.desktopCalls.empty() && window.isExposed(); }));
  // Comparing the whole list also proves that the app was asked just once.
  EXPECT_EQ(seen_.desktopCalls, std::vector<std::string>{"openSettings"});
  EXPECT_EQ(quits_, 0);
}

}  // namespace
}  // namespace sorvane
