/*
 * Starts the app's entry points in this process through a ModuleRunner and checks what they put on
 * a window, what they ask of the host, and that their root is gone from the window at the end.
 * Test hosts attached to the runner's messenger stand in for the platform side and record the
 * calls. The order matters: the surface outlives the runner, the hosts are attached before run()
 * and leave their block before the runner is reset.
 */
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/tests/credentials_test_host.h"
#include "app/tests/desktop_test_host.h"
#include "app/tests/popup_test_host.h"
#include "app/tests/protect_test_host.h"
#include "app/tests/test_support.h"
#include "app/ui/tests/ui_test_rig.h"
#include "app/ui/ui_entry_points.h"
#include "base/run_loop.h"
#include "base/testing/temp_dir.h"
#include "engine/module_runner.h"
#include "engine/qt/qt_surface.h"

namespace sorvane {
namespace {

using testing_support::CredentialsTestHost;
using testing_support::DesktopTestHost;
using testing_support::ProtectTestHost;

// A ceiling for one wait, not a pause: a wait ends as soon as its condition holds.
constexpr Millis kGuard{30'000};

// The Qt engine's surface as far as the module sees it: an engine, a
// window, and a record of what the module showed.
class WindowSurface final : public QtSurface {
 public:
  QQmlEngine& qmlEngine() override { return engine_; }
  QQuickWindow& window() override { return window_; }
  // Detaches the former root without deleting it, since the surface does not own its content. A
  // root is sized once, when it is set, so the tests resize the window before they create the
  // runner. Null clears the window.
  void setContent(QQuickItem* root) override {
    if (content_) content_->setParentItem(nullptr);
    content_ = root;
    if (root) {
      root->setParentItem(window_.contentItem());
      root->setSize(window_.size());
    }
    // Null is recorded as well, so one showing and one removal make two entries.
    contentChanges.push_back(root);
  }

  QQuickItem* content() const { return content_; }
  std::vector<QQuickItem*> contentChanges;

 private:
  // Declared before the window, so it is destroyed after it.
  QQmlEngine engine_;
  QQuickWindow window_;
  QQuickItem* content_ = nullptr;
};

class UiEntryPoint : public testing::Test {
 protected:
  void SetUp() override {
    // A QQuickWindow needs the GUI application, and the tests create theirs only after SetUp().
    testing_support::ensureGuiApplication();
    environment_.set("LOCALAPPDATA", testing_support::utf8(localData_.path()));
  }

  // Throws instead of recording a failure, so the test stops here and names what was missing.
  void waitFor(const std::function<bool()>& done, const std::string& what) {
    if (!loop_.runUntil(done, kGuard)) throw std::runtime_error("gave up waiting for " + what);
  }
  // Each round posts a task and waits for it to run. Work queued by other work gets its turn in a
  // later round, so short chains of follow-ups finish too.
  void settle() {
    for (int round = 0; round < 8; ++round) {
      bool reached = false;
      loop_.post([&] { reached = true; });
      waitFor([&] { return reached; }, "the loop to drain");
    }
  }

  RunLoop loop_;
  testing_support::TempAppData appData_;
  testing_support::TempDir localData_;
  testing_support::ScopedEnvironment environment_;
};

// The same start as the headless engine's "main", with the screens built
// on the Qt surface and taken off it again when the module ends.
TEST_F(UiEntryPoint, MainStartsTheAppShowsTheRootAndTakesItOffWhenItEnds) {
  // Written before the runner exists, so the start finds setup done and shows the shell.
  testing_support::writeText(appData_.settingsFile(), R"({"setupComplete": true})");
  WindowSurface surface;
  surface.window().resize(1100, 700);
  // An optional, so that the test can end the module at a chosen point with reset() while the
  // surface lives on.
  std::optional<ModuleRunner> runner(std::in_place, loop_, std::vector<std::string>{}, &surface);
  {
    // The hosts use the runner's messenger and therefore live in an inner block that closes before
    // the reset.
    CredentialsTestHost credentials(runner->hostMessenger());
    ProtectTestHost protect(runner->hostMessenger());
    DesktopTestHost desktop(runner->hostMessenger());
    runner->run(findUiEntryPoint("main"));

    waitFor([&] { return surface.content() != nullptr; }, "the screens");
    EXPECT_EQ(surface.content()->objectName(), "sorvaneRoot");
    EXPECT_TRUE(surface.content()->property("showingShell").toBool());
    EXPECT_EQ(surface.window().title(), "Sorvane");
    // The first build made the desktop controller, which synced the host,
    // and the title bar followed the theme.
    waitFor([&] { return !desktop.callsOf("setBackground").empty(); }, "the desktop controller's first sync");
    EXPECT_EQ(desktop.callsOf("setShortcut").size(), 1u);
    waitFor([&] { return !desktop.callsOf("setTitleBar").empty(); }, "the title bar colours");
    // Lets pending replies arrive while the hosts are still there to give them.
    settle();
  }
  runner.reset();
  ASSERT_EQ(surface.contentChanges.size(), 2u);
  EXPECT_EQ(surface.contentChanges.back(), nullptr) << "the module takes its root off the window when it ends";
  // Runs what the ended module may have left in the loop, so that a late use of it would show up
  // within this test.
  settle();
}

// The popup process's start on the Qt engine: the card in place of the
// stand-in, built before the module tells the host it is ready.
TEST_F(UiEntryPoint, PopupMainOnAQtSurfaceShowsTheCardAndTakesItOffWhenItEnds) {
  WindowSurface surface;
  surface.window().resize(440, 240);
  std::optional<ModuleRunner> runner(std::in_place, loop_, std::vector<std::string>{}, &surface);
  {
    CredentialsTestHost credentials(runner->hostMessenger());
    testing_support::PopupTestHost popup(runner->hostMessenger());
    runner->run(findUiEntryPoint("popupMain"));
    waitFor([&] { return !popup.callsOf("ready").empty(); }, "ready");
    // Checked without a further wait: content that came only after "ready" would fail here.
    ASSERT_NE(surface.content(), nullptr) << "the card is there before the first opening can arrive";
    EXPECT_EQ(surface.content()->objectName(), "popupApp");
    EXPECT_EQ(surface.window().title(), "Sorvane");
    settle();
  }
  runner.reset();
  ASSERT_EQ(surface.contentChanges.size(), 2u);
  EXPECT_EQ(surface.contentChanges.back(), nullptr);
  settle();
}

TEST_F(UiEntryPoint, MainWithoutAQtSurfaceRunsWithoutScreensAndPopupMainIsFound) {
  // No surface is passed, which is what makes "main" start without screens.
  std::optional<ModuleRunner> runner(std::in_place, loop_, std::vector<std::string>{});
  {
    CredentialsTestHost credentials(runner->hostMessenger());
    ProtectTestHost protect(runner->hostMessenger());
    DesktopTestHost desktop(runner->hostMessenger());
    runner->run(findUiEntryPoint("main"));
    waitFor([&] { return !desktop.callsOf("setBackground").empty(); }, "the desktop controller's first sync");
    EXPECT_TRUE(desktop.callsOf("setTitleBar").empty()) << "no screens, so no title bar";
    settle();
  }
  runner.reset();
  settle();
  EXPECT_TRUE(static_cast<bool>(findUiEntryPoint("popupMain")));
  // An unknown name gives an empty entry point, not an exception.
  EXPECT_FALSE(static_cast<bool>(findUiEntryPoint("elsewhere")));
}

}  // namespace
}  // namespace sorvane
