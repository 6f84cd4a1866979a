/*
 * Runs the headless controller, engine and view on a real Win32 message loop, with an entry point
 * that records what it is given. lookupFor supplies that entry point, whose RecordingModule writes
 * into the test's ModuleView, and the tests pump the loop until the recorded state or a frame
 * callback shows what they wait for. The module keeps a reference to the ModuleView and the engine
 * works through the loop, so tests that start an engine declare the loop, then the ModuleView,
 * then the controller, which is thus destroyed first.
 */
#include "engine/headless/headless_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/method_channel.h"
#include "base/win32_loop.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;

// What the test's entry point saw of the engine.
struct ModuleView {
  int runs = 0;
  std::vector<std::string> arguments;
  BinaryMessenger* messenger = nullptr;
  std::vector<EngineLifecycle> lifecycle;
  // Null when the engine's surface passes on no keys.
  KeyInputSurface* keys = nullptr;
  std::vector<ViewKeyPress> pressed;
};

// Copies the start-up facts once in its constructor and appends states and keys later through its
// subscriptions, whose listeners write to the test's ModuleView by reference.
class RecordingModule final : public RunningModule {
 public:
  RecordingModule(EngineContext& context, ModuleView& view) {
    ++view.runs;
    view.arguments = context.arguments;
    // Only the address is kept, so the test may use it no longer than the engine lives.
    view.messenger = &context.messenger;
    subscription_ =
        context.lifecycle.listen([&view](const EngineLifecycle& state) { view.lifecycle.push_back(state); });
    // A null surface also ends up as null here, since dynamic_cast passes a null pointer through.
    view.keys = dynamic_cast<KeyInputSurface*>(context.surface);
    if (view.keys) {
      keySubscription_ = view.keys->keyPresses().listen([&view](const ViewKeyPress& press) { view.pressed.push_back(press); });
    }
  }

 private:
  Subscription subscription_;
  Subscription keySubscription_;
};

// The returned lookup outlives this call, so it holds its own copy of the name but only a
// reference to the view. Any other name gets an empty EntryPoint, which is how the controller
// learns that there is nothing to start.
EntryPointLookup lookupFor(ModuleView& view, std::string name = "main") {
  return [&view, name](std::string_view asked) -> EntryPoint {
    if (asked != name) return {};
    return [&view](EngineContext& context) -> std::unique_ptr<RunningModule> {
      return std::make_unique<RecordingModule>(context, view);
    };
  };
}

EngineProject project(std::string entryPoint, std::vector<std::string> arguments = {}) {
  EngineProject p;
  p.entryPoint = std::move(entryPoint);
  p.entryPointArguments = std::move(arguments);
  return p;
}

// A plain top-level window to hold the view, hidden unless shown.
win::UniqueWindow makeParent() {
  // The static runs the registration once per process, because registering the same class name
  // again would fail; later calls reuse the first result.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Sorvane.EngineTestParent";
    return ::RegisterClassExW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return win::UniqueWindow(::CreateWindowExW(0, L"Sorvane.EngineTestParent", L"engine test", WS_OVERLAPPEDWINDOW, 50,
                                             50, 640, 480, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr));
}

TEST(HeadlessViewController, HasNoEngineWithoutAnEntryPointOfTheProjectsName) {
  Win32Loop loop;
  ModuleView seen;
  for (const char* name : {"popupMain", "Main", ""}) {
    HeadlessViewController controller(320, 200, project(name), lookupFor(seen, "main"));
    EXPECT_EQ(controller.engine(), nullptr) << name;
    EXPECT_EQ(controller.view(), nullptr) << name;
  }
  // The condition never holds, so this pumps the loop for the full 50 ms and gives anything still
  // posted its turn before the runs are counted.
  loop.runUntil([] { return false; }, 50ms);
  EXPECT_EQ(seen.runs, 0);
}

TEST(HeadlessViewController, HasNoEngineWithoutALoopOnItsThread) {
  // The lookup knows "main", so the missing loop is all that is left to keep the engine from being
  // made.
  ModuleView seen;
  HeadlessViewController controller(320, 200, project("main"), lookupFor(seen));
  EXPECT_EQ(controller.engine(), nullptr);
}

TEST(HeadlessViewController, RunsTheEntryPointOnTheLoopWithTheArguments) {
  Win32Loop loop;
  ModuleView seen;
  HeadlessViewController controller(320, 200, project("main", {"--background", "--updated"}), lookupFor(seen));
  ASSERT_NE(controller.engine(), nullptr);
  ASSERT_NE(controller.view(), nullptr);
  EXPECT_EQ(seen.runs, 0) << "the module must not run inside the constructor";
  // The module is made by a task on the loop, so isModuleRunning() can turn true only while the
  // loop is pumped.
  ASSERT_TRUE(loop.runUntil([&] { return controller.engine()->isModuleRunning(); }, 10s));
  EXPECT_EQ(seen.runs, 1);
  EXPECT_EQ(seen.arguments, (std::vector<std::string>{"--background", "--updated"}));
}

TEST(HeadlessViewController, ChannelsSetOnTheEnginesMessengerAnswerTheModule) {
  Win32Loop loop;
  ModuleView seen;
  HeadlessViewController controller(320, 200, project("main"), lookupFor(seen));
  ASSERT_NE(controller.engine(), nullptr);
  // The handler is set before the loop is first pumped, which is before the module exists, so no
  // message of the module can arrive ahead of it.
  MethodChannel host("tolvik/probe", controller.engine()->messenger());
  host.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResultSink> result) {
    result->success(EncodableValue(call.method + " answered by the host"));
  });
  ASSERT_TRUE(loop.runUntil([&] { return seen.messenger != nullptr; }, 10s));

  std::optional<MethodResult> reply;
  // This channel object ends with the statement while the reply may still be on its way, so the
  // test also relies on a pending call outliving its channel.
  MethodChannel("tolvik/probe", *seen.messenger).invokeMethod("hello", {}, [&](MethodResult r) { reply = r; });
  ASSERT_TRUE(loop.runUntil([&] { return reply.has_value(); }, 10s));
  EXPECT_EQ(reply->value(), EncodableValue("hello answered by the host"));
}

TEST(HeadlessView, IsAChildWindowThatCanBeMovedIntoAHostWindow) {
  Win32Loop loop;
  ModuleView seen;
  HeadlessViewController controller(300, 200, project("main"), lookupFor(seen));
  ASSERT_NE(controller.view(), nullptr);
  HWND view = controller.view()->nativeWindow();
  // The style has to be there from creation, because SetParent does not add WS_CHILD by itself.
  EXPECT_TRUE(::GetWindowLongPtrW(view, GWL_STYLE) & WS_CHILD);
  RECT client{};
  ::GetClientRect(view, &client);
  // A client rectangle starts at 0, 0, so its right and bottom edges are the width and height.
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 200);

  // Declared after the controller and so destroyed before it, taking the child view's window
  // along; the controller then has to shut down with that window already gone.
  win::UniqueWindow parent = makeParent();
  ASSERT_TRUE(parent);
  ::SetParent(view, parent.get());
  EXPECT_EQ(::GetAncestor(view, GA_PARENT), parent.get());
}

TEST(HeadlessView, PassesTheKeysPressedInItToTheModule) {
  Win32Loop loop;
  ModuleView seen;
  HeadlessViewController controller(300, 200, project("popupMain"), lookupFor(seen, "popupMain"));
  ASSERT_NE(controller.view(), nullptr);
  // The module subscribes to the keys in its constructor, so a key sent before it has run would
  // not be recorded.
  ASSERT_TRUE(loop.runUntil([&] { return seen.runs == 1; }, 10s));
  ASSERT_NE(seen.keys, nullptr);

  HWND view = controller.view()->nativeWindow();
  // Sending to a window of the same thread calls its window procedure directly, so the presses are
  // recorded when the loop ends, without pumping. The last argument, 1, is a repeat count of one.
  for (WPARAM key : {WPARAM{VK_ESCAPE}, WPARAM{VK_RETURN}, WPARAM{'A'}}) ::SendMessageW(view, WM_KEYDOWN, key, 1);
  ASSERT_EQ(seen.pressed.size(), 3u);
  EXPECT_EQ(seen.pressed[0].key, ViewKeyPress::Key::escape);
  EXPECT_EQ(seen.pressed[1].key, ViewKeyPress::Key::enter);
  EXPECT_FALSE(seen.pressed[1].control);
  EXPECT_EQ(seen.pressed[2].key, ViewKeyPress::Key::other);
}

TEST(HeadlessView, CallsTheNextFrameCallbackOnceAfterAFrameEvenWhileHidden) {
  Win32Loop loop;
  ModuleView seen;
  HeadlessViewController controller(300, 200, project("main"), lookupFor(seen));
  ASSERT_NE(controller.view(), nullptr);
  win::UniqueWindow parent = makeParent();
  ::SetParent(controller.view()->nativeWindow(), parent.get());
  // With the parent hidden the view is not visible either, so the frames below cannot depend on
  // anything being shown on screen.
  ASSERT_FALSE(::IsWindowVisible(parent.get()));

  // Let the frame of the view's creation pass, so that the callback below
  // needs a frame of its own.
  bool firstFrame = false;
  controller.engine()->setNextFrameCallback([&] { firstFrame = true; });
  ASSERT_TRUE(loop.runUntil([&] { return firstFrame; }, 10s));

  int calls = 0;
  // Stays at 0 through the idle 100 ms, goes to 1 with the first forced frame, and must still be 1
  // after the redraws that follow.
  controller.engine()->setNextFrameCallback([&] { ++calls; });
  loop.runUntil([] { return false; }, 100ms);
  EXPECT_EQ(calls, 0) << "a callback ran without a new frame";
  controller.view()->forceRedraw();
  ASSERT_TRUE(loop.runUntil([&] { return calls > 0; }, 10s));
  controller.view()->forceRedraw();
  controller.view()->forceRedraw();
  // Proves that another frame came after the first callback was used up; without this wait, calls
  // could be 1 merely because nothing more had been drawn.
  bool later = false;
  controller.engine()->setNextFrameCallback([&] { later = true; });
  ASSERT_TRUE(loop.runUntil([&] { return later; }, 10s));
  EXPECT_EQ(calls, 1);
}

TEST(HeadlessView, DrawsAFrameAfterAFontReload) {
  Win32Loop loop;
  ModuleView seen;
  HeadlessViewController controller(300, 200, project("main"), lookupFor(seen));
  ASSERT_NE(controller.engine(), nullptr);
  // Uses up the frame of the view's creation, which would otherwise satisfy the callback below.
  bool settled = false;
  controller.engine()->setNextFrameCallback([&] { settled = true; });
  ASSERT_TRUE(loop.runUntil([&] { return settled; }, 10s));

  bool drawn = false;
  // Set before the reload so that its frame cannot be missed. No redraw is forced here, so the
  // reload itself has to bring the frame.
  controller.engine()->setNextFrameCallback([&] { drawn = true; });
  controller.engine()->reloadSystemFonts();
  EXPECT_TRUE(loop.runUntil([&] { return drawn; }, 10s));
}

TEST(HeadlessView, ShowsALineOfTextWhenVisible) {
  Win32Loop loop;
  ModuleView seen;
  HeadlessViewController controller(600, 120, project("main"), lookupFor(seen));
  ASSERT_NE(controller.view(), nullptr);
  win::UniqueWindow parent = makeParent();
  HWND view = controller.view()->nativeWindow();
  ::SetParent(view, parent.get());
  ::MoveWindow(view, 0, 0, 600, 120, TRUE);
  bool drawn = false;
  controller.engine()->setNextFrameCallback([&] { drawn = true; });
  controller.view()->forceRedraw();
  ASSERT_TRUE(loop.runUntil([&] { return drawn; }, 10s));
  ::ShowWindow(parent.get(), SW_SHOWNOACTIVATE);
  ::UpdateWindow(view);

  // The background is the window colour; the text is the only thing in
  // another colour.
  HDC dc = ::GetDC(view);
  ASSERT_NE(dc, nullptr);
  COLORREF background = ::GetSysColor(COLOR_WINDOW);
  int inked = 0, plain = 0;
  // Every second pixel both ways gives 60 rows of 300 samples, 18000 in all.
  for (int y = 0; y < 120; y += 2) {
    for (int x = 0; x < 600; x += 2) {
      COLORREF c = ::GetPixel(dc, x, y);
      if (c == background) {
        ++plain;
      } else if (c != CLR_INVALID) {
        // CLR_INVALID marks a pixel that could not be read, for instance one outside the clipping
        // region, and counts as neither.
        ++inked;
      }
    }
  }
  ::ReleaseDC(view, dc);
  // With all 18000 samples readable, more than 16200 must show the background. If none could be
  // read, both counts are 0 and the check fails, since 0 is not greater than 0.
  EXPECT_GT(plain, 9 * (plain + inked) / 10) << "the frame was not presented";
  EXPECT_GT(inked, 20) << "no text was drawn";
}

TEST(HeadlessEngine, ReportsTheTopLevelWindowsStateAsLifecycleWithoutHandlingIt) {
  Win32Loop loop;
  ModuleView seen;
  HeadlessViewController controller(300, 200, project("main"), lookupFor(seen));
  ASSERT_NE(controller.engine(), nullptr);
  // The module listens from its constructor on, so states reported before it runs would not be
  // recorded.
  ASSERT_TRUE(loop.runUntil([&] { return controller.engine()->isModuleRunning(); }, 10s));
  HeadlessEngine& engine = *controller.engine();

  struct Message {
    UINT message;
    WPARAM wparam;
  };
  // Seven messages give five states: the first five yield resumed, inactive, hidden, resumed and
  // hidden in turn, while the restored size and the mouse move add nothing.
  const Message messages[] = {
      {WM_ACTIVATE, WA_ACTIVE}, {WM_ACTIVATE, WA_INACTIVE}, {WM_SIZE, SIZE_MINIMIZED}, {WM_ACTIVATE, WA_CLICKACTIVE},
      {WM_SHOWWINDOW, FALSE},   {WM_SIZE, SIZE_RESTORED},   {WM_MOUSEMOVE, 0},
  };
  for (const Message& m : messages) {
    // An empty result leaves the message to the host's own window procedure.
    EXPECT_FALSE(engine.handleTopLevelWindowProc(nullptr, m.message, m.wparam, 0).has_value());
  }
  EXPECT_EQ(seen.lifecycle,
            (std::vector<EngineLifecycle>{EngineLifecycle::resumed, EngineLifecycle::inactive, EngineLifecycle::hidden,
                                          EngineLifecycle::resumed, EngineLifecycle::hidden}));
}

TEST(HeadlessView, ForgetsItsWindowWhenTheParentDestroysIt) {
  Win32Loop loop;
  ModuleView seen;
  HeadlessViewController controller(300, 200, project("main"), lookupFor(seen));
  ASSERT_NE(controller.view(), nullptr);
  win::UniqueWindow parent = makeParent();
  HWND view = controller.view()->nativeWindow();
  ::SetParent(view, parent.get());
  // Destroying a window destroys its children, so the view loses its window without the controller
  // taking part.
  parent.reset();
  EXPECT_FALSE(::IsWindow(view));
  EXPECT_EQ(controller.view()->nativeWindow(), nullptr);
  // Must do nothing harmful without a window; pumping afterwards also handles whatever the call
  // may have left in the queue.
  controller.view()->forceRedraw();
  loop.runUntil([] { return false; }, 50ms);
}

// 96 DPI is the Windows default, a scale of 100%.
TEST(DpiForMonitor, IsTheDefaultWithoutAMonitor) { EXPECT_EQ(dpiForMonitor(nullptr), 96u); }

}  // namespace
}  // namespace sorvane
