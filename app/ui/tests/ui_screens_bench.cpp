// Frame times of the History and Settings pages in a real window (Xvfb):
// opening History with 500 entries until the first frame that shows them, a
// search keystroke until the frame with the new list, and an accent change
// until the re-themed frame. Each iteration is timed by hand from the
// change to the swap of the frame that shows it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/tests/ui_test_rig.h"
#include "app/ui/ui_runtime.h"

namespace sorvane {
namespace {

using testing_support::UiRig;

std::vector<HistoryEntry> fiveHundred() {
  auto now = std::chrono::system_clock::now();
  std::vector<HistoryEntry> entries;
  for (int i = 0; i < 500; ++i) {
    entries.push_back(HistoryEntry(HistoryEntry::Fields{
        .id = "bench-" + std::to_string(i),
        .time = std::chrono::time_point_cast<std::chrono::microseconds>(now - std::chrono::minutes(30 * i)),
        .action = i % 5 == 0 ? WritingAction::email : WritingAction::rewrite,
        .tone = std::nullopt,
        .original =
            "Original text number " + std::to_string(i) + ", long enough to wrap onto a second line of the card",
        .result = "Suggestion number " + std::to_string(i) + " with a few more words to lay out in the card",
        .appName = i % 3 == 0 ? "Slack" : "",
        .source = HistorySource::write,
        .outcome = HistoryOutcome::suggested}));
  }
  return entries;
}

// Runs `change`, then events until a frame is swapped after `shown` holds;
// gives the milliseconds from the change to that swap.
double timeToFrame(UiRig& rig, const std::function<void()>& change, const std::function<bool()>& shown) {
  QQuickWindow& window = rig.view();
  bool ready = false;
  bool swapped = false;
  QElapsedTimer timer;
  QEventLoop wait;
  QMetaObject::Connection connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &wait, [&] {
    if (!ready) ready = shown();
    if (ready) {
      swapped = true;
      wait.quit();
    }
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &wait, &QEventLoop::quit);
  timer.start();
  change();
  // A change that the last frame already shows still needs a frame of its
  // own to be measured.
  window.update();
  guard.start(5000);
  if (!swapped) wait.exec();
  QObject::disconnect(connection);
  rig.h.loop.runUntilIdle();
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void settle(UiRig& rig) {
  rig.pumpUntil([] { return false; }, std::chrono::milliseconds(250));
}

void goTo(UiRig& rig, const char* page) {
  rig.call("appShell", "goTo", QString::fromLatin1(page));
  rig.pumpUntil([&] { return !rig.property("pages", "busy").toBool(); });
}

std::unique_ptr<UiRig> historyRig() {
  auto rig = std::make_unique<UiRig>();
  rig->h.settings.setHistoryEnabled(true);
  spawn(rig->h.historyStore.save(fiveHundred()));
  rig->show(1200, 800);
  // The first visit loads the list; the benchmark measures the visits after.
  goTo(*rig, "history");
  rig->pumpUntil([&] { return rig->h.history.loaded(); });
  goTo(*rig, "home");
  return rig;
}

void BM_HistoryPageFirstFrame(benchmark::State& state) {
  std::unique_ptr<UiRig> rig = historyRig();
  for (auto _ : state) {
    double ms = timeToFrame(
        *rig, [&] { rig->call("appShell", "goTo", QStringLiteral("history")); },
        [&] {
          QQuickItem* content = rig->find("historyContent");
          QQuickItem* first = rig->find("card-bench-0");
          return content && content->isVisible() && first && first->height() > 0;
        });
    state.SetIterationTime(ms / 1000);
    state.PauseTiming();
    goTo(*rig, "home");
    settle(*rig);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HistoryPageFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_HistorySearchKeystroke(benchmark::State& state) {
  std::unique_ptr<UiRig> rig = historyRig();
  goTo(*rig, "history");
  settle(*rig);
  // Typing "slack", then taking it back, one keystroke a time.
  const QString word = QStringLiteral("slack");
  std::vector<QString> texts;
  for (int i = 1; i <= word.size(); ++i) texts.push_back(word.left(i));
  for (int i = word.size() - 1; i >= 0; --i) texts.push_back(word.left(i));
  std::size_t next = 0;
  for (auto _ : state) {
    QString text = texts[next++ % texts.size()];
    double ms = timeToFrame(
        *rig, [&] { rig->call("historyScreen", "setSearch", text); },
        [&] {
          QObject* list = rig->root().findChild<QObject*>("historyList");
          return list && list->property("query").toString() == text;
        });
    state.SetIterationTime(ms / 1000);
  }
}
BENCHMARK(BM_HistorySearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The accent change to the first frame drawn with the new scheme; with the
// 200 ms colour blend turned off (reduced motion) that frame is the final
// one, otherwise the blend's first step.
void accentChange(benchmark::State& state, bool reducedMotion) {
  UiRig rig;
  rig.show(1200, 800);
  goTo(rig, "settings");
  rig.engine().singletonInstance<UiRuntime*>(qmlTypeId("Sorvane", 1, 0, "UiRuntime"))->setReducedMotion(reducedMotion);
  settle(rig);
  const AccentColor accents[] = {AccentColor::teal, AccentColor::rose, AccentColor::indigo, AccentColor::orange};
  std::size_t next = 0;
  QQmlExpression primary(qmlContext(&rig.root()), &rig.root(), QStringLiteral("AppTheme.colors.primary"));
  for (auto _ : state) {
    AccentColor accent = accents[next++ % 4];
    QVariant before = primary.evaluate();
    double ms = timeToFrame(
        rig, [&] { rig.h.settings.setAccentColor(accent); }, [&] { return primary.evaluate() != before; });
    state.SetIterationTime(ms / 1000);
    state.PauseTiming();
    settle(rig);
    state.ResumeTiming();
  }
}
void BM_AccentChangeFirstFrame(benchmark::State& state) { accentChange(state, false); }
void BM_AccentChangeFinalFrameWithoutBlend(benchmark::State& state) { accentChange(state, true); }
BENCHMARK(BM_AccentChangeFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_AccentChangeFinalFrameWithoutBlend)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  sorvane::testing_support::ensureGuiApplication();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
