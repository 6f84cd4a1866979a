/*
 * Runs a small QML module inside a real view controller and checks both sides of the contract
 * between host and module. A test builds a controller with a lookup that yields the module's entry
 * point, then turns the fixture's loop until the module runs, since the entry point starts from
 * the loop and not from the constructor. The module writes what it was given, and what still
 * existed when it ended, into a ModuleView that the test reads. Frames are checked by grabbing the
 * window and reading its centre pixel.
 */
#include "engine/qt/qt_view_controller.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/method_channel.h"
#include "engine/qt/qt_event_loop.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;

// What the test's entry point saw of the engine.
struct ModuleView {
  int runs = 0;
  std::vector<std::string> arguments;
  // Stays null when the context's surface is not a QtSurface; the module then runs without
  // content.
  QtSurface* surface = nullptr;
  std::vector<EngineLifecycle> lifecycle;
  // Seen by the module's destructor.
  bool windowAliveAtEnd = false;
  // True only if the content item still hung under the window's content item when the module's
  // destructor ran.
  bool contentShownAtEnd = false;
  // When set, the module sets its content only when the test calls
  // showContent().
  bool contentLater = false;
  // Filled only when contentLater is set. It captures the module, so it may be called only while
  // that module lives.
  std::function<void()> showContent;
};

// Shows a QML rectangle of one colour as the window's whole content.
class ColourModule final : public RunningModule {
 public:
  // Records the context first, then opens the channel, then builds the content. A missing surface
  // or a QML failure ends the constructor early, leaving a module that still answers its channel
  // but shows nothing.
  ColourModule(EngineContext& context, ModuleView& view) : view_(view) {
    ++view.runs;
    view.arguments = context.arguments;
    view.surface = dynamic_cast<QtSurface*>(context.surface);
    // Captures the view rather than the module, so the listener writes straight into the test's
    // record.
    subscription_ =
        context.lifecycle.listen([&view](const EngineLifecycle& state) { view.lifecycle.push_back(state); });
    channel_ = std::make_unique<MethodChannel>("test/module", context.messenger);
    channel_->setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResultSink> result) {
      result->success(EncodableValue("module got " + call.method));
    });
    if (!view.surface) return;
    window_ = &view.surface->window();
    QQmlComponent component(&view.surface->qmlEngine());
    component.setData("import QtQuick\nRectangle { color: \"#ff0000\" }", QUrl());
    // An item made by QQmlComponent::create() belongs to the caller, so the module keeps it and
    // the surface is lent a plain pointer.
    content_.reset(qobject_cast<QQuickItem*>(component.create()));
    if (!content_) return;
    if (view.contentLater) {
      view.showContent = [this] { view_.surface->setContent(content_.get()); };
    } else {
      view.surface->setContent(content_.get());
    }
  }
  // The body runs before the members are destroyed, so content_ is still intact here and the
  // answers depend only on whether the controller kept its window until now.
  ~ColourModule() override {
    view_.windowAliveAtEnd = !window_.isNull();
    view_.contentShownAtEnd = content_ && window_ && content_->parentItem() == window_->contentItem();
  }

 private:
  ModuleView& view_;
  Subscription subscription_;
  std::unique_ptr<MethodChannel> channel_;
  // Turns null by itself when the window is destroyed, which lets the destructor test for it
  // without touching a dead object.
  QPointer<QQuickWindow> window_;
  std::unique_ptr<QQuickItem> content_;
};

// The match is exact, and another name gets an empty EntryPoint. The view is held by reference and
// must outlive the controller; the name is copied into the lookup.
EntryPointLookup lookupFor(ModuleView& view, std::string name = "main") {
  return [&view, name](std::string_view asked) -> EntryPoint {
    if (asked != name) return {};
    return [&view](EngineContext& context) -> std::unique_ptr<RunningModule> {
      return std::make_unique<ColourModule>(context, view);
    };
  };
}

// Controllers are locals of the test bodies, so they go before these members. The module's
// destructor can therefore still write to seen_, and the loop is still there during teardown.
class QtViewControllerTest : public ::testing::Test {
 protected:
  QtEventLoop loop_;
  ModuleView seen_;
};

TEST_F(QtViewControllerTest, HasNoEngineWithoutAnEntryPointOfTheName) {
  // An unknown name, a name differing only in case, and an empty one: none equals "main".
  for (const char* name : {"popupMain", "Main", ""}) {
    QtViewController controller(QSize(320, 200), name, {}, lookupFor(seen_, "main"));
    EXPECT_FALSE(controller.hasEngine()) << name;
    EXPECT_FALSE(controller.isModuleRunning()) << name;
  }
  QtViewController withoutLookup(QSize(320, 200), "main", {}, EntryPointLookup());
  EXPECT_FALSE(withoutLookup.hasEngine());
  // An entry point queued by mistake would run in this time and raise the count.
  loop_.runUntil([] { return false; }, 50ms);
  EXPECT_EQ(seen_.runs, 0);
}

TEST_F(QtViewControllerTest, RunsTheEntryPointFromTheLoopWithTheArgumentsAndCarriesTheChannels) {
  QtViewController controller(QSize(320, 200), "main", {"--updated", "--background"}, lookupFor(seen_));
  ASSERT_TRUE(controller.hasEngine());
  // Not inside the constructor: the host installs its channels first.
  EXPECT_EQ(seen_.runs, 0);
  ASSERT_TRUE(loop_.runUntil([&] { return controller.isModuleRunning(); }, 5s));
  EXPECT_EQ(seen_.runs, 1);
  EXPECT_EQ(seen_.arguments, (std::vector<std::string>{"--updated", "--background"}));
  // The surface the module is handed is the controller itself, not a wrapper.
  EXPECT_EQ(seen_.surface, &controller);

  // The same channel name as the module's, but on the host's messenger; the reply can only come
  // from the handler the module installed.
  MethodChannel host("test/module", controller.messenger());
  std::optional<MethodResult> reply;
  host.invokeMethod("ping", EncodableValue(), [&](MethodResult result) { reply = std::move(result); });
  ASSERT_TRUE(loop_.runUntil([&] { return reply.has_value(); }, 5s));
  ASSERT_TRUE(reply->isSuccess());
  EXPECT_EQ(reply->value(), EncodableValue("module got ping"));
}

// Covers one view through three callbacks in turn: the first frame, a forced redraw and a font
// reload. Each is set before the action that should draw, so its frame can't slip by unnoticed.
TEST_F(QtViewControllerTest, ShowsTheModulesContentAndCallsBackOnceAfterEachRequestedFrame) {
  QtViewController controller(QSize(320, 200), "main", {}, lookupFor(seen_));
  ASSERT_TRUE(loop_.runUntil([&] { return controller.isModuleRunning(); }, 5s));
  int firstFrames = 0, laterFrames = 0;
  controller.setNextFrameCallback([&] { ++firstFrames; });
  controller.window().show();
  ASSERT_TRUE(loop_.runUntil([&] { return firstFrames > 0; }, 10s));

  QImage frame = controller.window().grabWindow();
  ASSERT_FALSE(frame.isNull());
  EXPECT_EQ(frame.pixelColor(frame.width() / 2, frame.height() / 2), QColor(0xff, 0, 0));
  QQuickItem* content = controller.window().contentItem()->childItems().value(0);
  ASSERT_NE(content, nullptr);
  // The QML gives the rectangle no size, so equal sizes show that setting the content also
  // stretched it over the window.
  EXPECT_EQ(content->size(), controller.window().contentItem()->size());

  // Later frames belong to later callbacks only.
  controller.setNextFrameCallback([&] { ++laterFrames; });
  controller.forceRedraw();
  ASSERT_TRUE(loop_.runUntil([&] { return laterFrames > 0; }, 10s));
  // Still 1 after the second frame: a callback is used up by the frame it was called for, and a
  // new one replaces it.
  EXPECT_EQ(firstFrames, 1);
  EXPECT_EQ(laterFrames, 1);

  // A font reload takes the system's default font and draws again.
  int framesAfterFontReload = 0;
  controller.setNextFrameCallback([&] { ++framesAfterFontReload; });
  controller.reloadSystemFonts();
  EXPECT_EQ(QGuiApplication::font(), QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  ASSERT_TRUE(loop_.runUntil([&] { return framesAfterFontReload > 0; }, 10s));

  EXPECT_GE(controller.devicePixelRatio(), 1.0);
  // The DPI follows the pixel ratio: a ratio of 1.0 gives 96, and 1.5 gives 144.
  EXPECT_EQ(controller.dpi(), static_cast<int>(std::lround(96 * controller.devicePixelRatio())));
}

TEST_F(QtViewControllerTest, AFrameBeforeTheModuleSetItsContentIsNotItsFirstFrame) {
  seen_.contentLater = true;
  QtViewController controller(QSize(320, 200), "main", {}, lookupFor(seen_));
  ASSERT_TRUE(loop_.runUntil([&] { return controller.isModuleRunning() && seen_.showContent; }, 5s));
  int firstFrames = 0, framesSwapped = 0;
  controller.setNextFrameCallback([&] { ++firstFrames; });
  // Serves as the connection's context. It is destroyed before the counters and the controller,
  // which cuts the connection before the lambda's captures go.
  QObject counter;
  QObject::connect(&controller.window(), &QQuickWindow::frameSwapped, &counter, [&] { ++framesSwapped; });
  controller.window().show();
  ASSERT_TRUE(loop_.runUntil([&] { return framesSwapped > 0; }, 10s));
  // One frame has been swapped already; the extra time would catch a callback that arrives late.
  loop_.runUntil([] { return false; }, 100ms);
  EXPECT_EQ(firstFrames, 0) << "called back for the empty window";

  // No callback is set again here: the one set before the empty frame must still be waiting, and
  // fires once content is drawn.
  seen_.showContent();
  ASSERT_TRUE(loop_.runUntil([&] { return firstFrames > 0; }, 10s));
  QImage frame = controller.window().grabWindow();
  ASSERT_FALSE(frame.isNull());
  EXPECT_EQ(frame.pixelColor(frame.width() / 2, frame.height() / 2), QColor(0xff, 0, 0));
}

TEST_F(QtViewControllerTest, ReportsTheLifecycleWhenTheWindowIsShownAndHidden) {
  QtViewController controller(QSize(320, 200), "main", {}, lookupFor(seen_));
  ASSERT_TRUE(loop_.runUntil([&] { return controller.isModuleRunning(); }, 5s));
  QQuickWindow& window = controller.window();
  window.show();
  window.requestActivate();
  // Showing and activating may pass through other states, so only the latest one is compared, with
  // the emptiness check guarding back().
  ASSERT_TRUE(loop_.runUntil(
      [&] { return !seen_.lifecycle.empty() && seen_.lifecycle.back() == EngineLifecycle::resumed; }, 10s));
  window.hide();
  ASSERT_TRUE(loop_.runUntil([&] { return seen_.lifecycle.back() == EngineLifecycle::hidden; }, 10s));
  // Each change is reported once.
  for (std::size_t i = 1; i < seen_.lifecycle.size(); ++i) EXPECT_NE(seen_.lifecycle[i], seen_.lifecycle[i - 1]);
}

TEST_F(QtViewControllerTest, EndsTheModuleWhileItsWindowAndContentStillExist) {
  QPointer<QQuickWindow> window;
  {
    QtViewController controller(QSize(320, 200), "main", {}, lookupFor(seen_));
    ASSERT_TRUE(loop_.runUntil([&] { return controller.isModuleRunning(); }, 5s));
    // Watched from outside the scope, to prove that the window does go once the module has ended.
    window = &controller.window();
  }
  EXPECT_TRUE(seen_.windowAliveAtEnd);
  EXPECT_TRUE(seen_.contentShownAtEnd);
  EXPECT_TRUE(window.isNull());
}

}  // namespace
}  // namespace sorvane
