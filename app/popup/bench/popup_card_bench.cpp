// The popup card on the Qt engine, timed as its host sees it, with a
// scripted service so that only the card's own path is measured:
//   BM_OpeningToFirstFrame: the host's "open" reaching a warm popup module
//     until the first frame presented after the card's "show" (the card
//     laid out with the captured text and the first tool's progress; the
//     window hidden until "show", as the host keeps it);
//   BM_SuggestionToFrame: the suggestion reaching the popup's writing
//     state until the first frame presented that draws it.
// Reported, never asserted. POPUP_BENCH_SPLIT=1 prints each opening's two
// parts: the "open" to the card's "show", and the "show" to the frame.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/popup/popup_card_screens.h"
#include "app/popup/popup_controller.h"
#include "app/services/popup_bridge.h"
#include "app/services/secret_store.h"
#include "app/state/account_controller.h"
#include "app/state/app_settings.h"
#include "app/tests/credentials_test_host.h"
#include "app/tests/fake_sorvane_api.h"
#include "app/tests/popup_test_host.h"
#include "engine/qt/qt_event_loop.h"
#include "engine/qt/qt_view_controller.h"
#include "engine/qt/scene_graph.h"

namespace sorvane {
namespace {

using testing_support::CredentialsTestHost;
using testing_support::FakeSorvaneApi;
using testing_support::HeldCall;
using testing_support::openArguments;
using testing_support::PopupTestHost;
using BenchClock = std::chrono::steady_clock;

constexpr Millis kGuard{10'000};
constexpr char kToken[] = "session-token-for-the-popup-bench";
const char kCaptured[] =
    "hi team, i wanted to let you know that the launch is moved to thursday because the last tests took longer "
    "then we expected.";
const char kSuggestion[] =
    "Hi team, I wanted to let you know that the launch has moved to Thursday, because the last tests took longer "
    "than we expected.";

// The popup's module with the scripted service in place of the real one.
struct BenchModule final : RunningModule {
  explicit BenchModule(EngineContext& context)
      : account(api, *Uri::parse("http://127.0.0.1:9/"), settings, PlatformSecretStore::session(context.messenger)),
        bridge(context.messenger),
        controller(settings, std::nullopt, account, api, bridge),
        card(dynamic_cast<QtSurface&>(*context.surface), controller) {
    spawn(bridge.ready());
  }

  AppSettings settings{nullptr};
  FakeSorvaneApi api;
  AccountController account;
  ChannelPopupBridge bridge;
  PopupController controller;
  PopupCardScreens card;
};

class Rig {
 public:
  explicit Rig(QtEventLoop& loop) : loop_(loop) {
    EntryPointLookup lookup = [this](std::string_view) -> EntryPoint {
      return [this](EngineContext& context) -> std::unique_ptr<RunningModule> {
        auto made = std::make_unique<BenchModule>(context);
        module_ = made.get();
        return made;
      };
    };
    view_ = std::make_unique<QtViewController>(QSize(440, 240), "popupMain", std::vector<std::string>{}, lookup);
    credentials_ = std::make_unique<CredentialsTestHost>(view_->messenger());
    host_ = std::make_unique<PopupTestHost>(view_->messenger());
    credentials_->store("session", kToken);
    waitFor([&] { return module_ && !host_->callsOf("ready").empty(); });
    module_->api.meScript.answer(Account{.name = "Ada", .email = "ada@example.com"});
  }
  ~Rig() {
    host_.reset();
    credentials_.reset();
    view_.reset();
  }

  // The card's "open" until the first frame after its "show"; leaves the
  // card loading with the held write.
  std::chrono::nanoseconds openToFirstFrame(std::optional<HeldCall<WriteResult>>& held) {
    // The opening refreshes the profile in the background.
    module_->api.meScript.answer(Account{.name = "Ada", .email = "ada@example.com"});
    held.emplace(module_->api.writeScript.hold());
    std::size_t shows = host_->callsOf("show").size();
    BenchClock::time_point started = BenchClock::now();
    host_->open(openArguments(kCaptured, "captured", "Mail"));
    waitFor([&] { return host_->callsOf("show").size() > shows; });
    BenchClock::time_point asked = BenchClock::now();
    std::optional<BenchClock::time_point> drawn = nextFrame([&] { view_->window().show(); });
    if (std::getenv("POPUP_BENCH_SPLIT"))
      std::fprintf(stderr, "open->show %.1f ms, show->frame %.1f ms\n",
                   std::chrono::duration<double, std::milli>(asked - started).count(),
                   std::chrono::duration<double, std::milli>(*drawn - asked).count());
    return *drawn - started;
  }

  // The held write answered until the first frame that draws the result.
  std::chrono::nanoseconds suggestionToFrame(HeldCall<WriteResult>& held) {
    std::optional<BenchClock::time_point> received;
    std::optional<BenchClock::time_point> drawn;
    QMetaObject::Connection frames;
    QQuickWindow& window = view_->window();
    Subscription changes = module_->controller.addListener([&] {
      if (received || module_->controller.writing().status() != WritingStatus::success) return;
      received = BenchClock::now();
      frames = QObject::connect(
          &window, &QQuickWindow::frameSwapped, &window,
          [&] {
            if (!drawn) drawn = BenchClock::now();
          },
          Qt::DirectConnection);
    });
    held.answer(testing_support::resultOf(kSuggestion));
    waitFor([&] { return drawn.has_value(); });
    QObject::disconnect(frames);
    return *drawn - *received;
  }

  // What the host does on "dismiss": the card empties, the window hides.
  void dismiss() {
    Task<void> dismissing = module_->controller.dismiss();
    waitFor([&] { return dismissing.done(); });
    view_->window().hide();
    loop_.runUntil([] { return false; }, Millis(30));
  }

 private:
  std::optional<BenchClock::time_point> nextFrame(const std::function<void()>& cause) {
    std::optional<BenchClock::time_point> drawn;
    QQuickWindow& window = view_->window();
    QMetaObject::Connection frames = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
          if (!drawn) drawn = BenchClock::now();
        },
        Qt::DirectConnection);
    cause();
    waitFor([&] { return drawn.has_value(); });
    QObject::disconnect(frames);
    return drawn;
  }

  void waitFor(const std::function<bool()>& done) {
    if (!loop_.runUntil(done, kGuard)) {
      std::fprintf(stderr, "popup_card_bench: a step did not finish\n");
      std::abort();
    }
  }

  QtEventLoop& loop_;
  std::unique_ptr<QtViewController> view_;
  std::unique_ptr<CredentialsTestHost> credentials_;
  std::unique_ptr<PopupTestHost> host_;
  BenchModule* module_ = nullptr;
};

Rig* rig = nullptr;

void seconds(benchmark::State& state, std::chrono::nanoseconds elapsed) {
  state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
}

void BM_OpeningToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    std::optional<HeldCall<WriteResult>> held;
    seconds(state, rig->openToFirstFrame(held));
    state.PauseTiming();
    rig->suggestionToFrame(*held);
    rig->dismiss();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpeningToFirstFrame)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

void BM_SuggestionToFrame(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<HeldCall<WriteResult>> held;
    rig->openToFirstFrame(held);
    state.ResumeTiming();
    seconds(state, rig->suggestionToFrame(*held));
    state.PauseTiming();
    rig->dismiss();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SuggestionToFrame)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  sorvane::chooseSceneGraphBackend();
  QGuiApplication application(argc, argv);
  sorvane::QtEventLoop loop;
  {
    sorvane::Rig made(loop);
    sorvane::rig = &made;
    // Warm: the first opening compiles and caches what later ones reuse.
    std::optional<sorvane::testing_support::HeldCall<sorvane::WriteResult>> held;
    made.openToFirstFrame(held);
    made.suggestionToFrame(*held);
    made.dismiss();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sorvane::rig = nullptr;
  }
  return 0;
}
