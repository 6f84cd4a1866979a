// History persistence end to end on a real loop: a full history (500
// entries of about 1 kB) saved (plain content, protect through the test
// double of the host, atomic write) and loaded back, and searches over it.
// Each benchmark is repeated; the reports give the medians.

#include <benchmark/benchmark.h>

#include <chrono>
#include <exception>
#include <memory>

#include "app/services/history_store.h"
#include "app/state/history_controller.h"
#include "app/state/history_retention.h"
#include "app/tests/protect_test_host.h"
#include "base/run_loop.h"
#include "base/testing/temp_dir.h"

namespace sorvane {
namespace {

constexpr auto kTimeout = std::chrono::seconds(10);
constexpr int kRepetitions = 9;

// About 1 kB per entry: a paragraph of original text and its rewrite.
std::vector<HistoryEntry> fullHistory() {
  const std::string paragraph =
      "Thanks for getting back to me so quickly. I have looked at the figures you sent and they match what we "
      "agreed last week, apart from the delivery date, which moved by two days. Could you confirm that the new "
      "date works for your team? ";
  std::vector<HistoryEntry> entries;
  auto start = std::chrono::system_clock::now();
  for (int i = 0; i < static_cast<int>(kMaxHistoryEntries); ++i) {
    std::string app = i % 7 == 0 ? "Outlook" : "Firefox";
    entries.push_back(HistoryEntry::now(
        {
            .action = i % 3 == 0 ? WritingAction::adjustTone : WritingAction::rewrite,
            .tone = Tone::friendly,
            .original = paragraph + paragraph.substr(0, 40) + std::to_string(i),
            .result = paragraph + "Best regards, Sam. " + std::to_string(i),
            .appName = app,
            .source = i % 2 == 0 ? HistorySource::popup : HistorySource::write,
            .outcome = HistoryOutcome::accepted,
        },
        start - std::chrono::minutes(i)));
  }
  return entries;
}

struct Fixture {
  RunLoop loop;
  testing_support::TempDir folder;
  InProcessMessenger messenger{loop};
  testing_support::ProtectTestHost host{messenger.host()};
  ProtectedFileHistoryStore store{folder.path() / "history.dat",
                                  std::make_unique<PlatformDataProtector>(messenger.app()), loop};
  std::vector<HistoryEntry> entries = fullHistory();

  template <class T>
  bool finish(benchmark::State& state, Task<T>& task) {
    if (!loop.runUntil([&] { return task.done(); }, kTimeout)) {
      state.SkipWithError("the task did not finish");
      return false;
    }
    try {
      (void)task.await_resume();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return false;
    }
    return true;
  }
};

void historySaveFull(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    Task<void> saving = f.store.save(f.entries);
    if (!f.finish(state, saving)) break;
  }
}
BENCHMARK(historySaveFull)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions);

void historyLoadFull(benchmark::State& state) {
  Fixture f;
  Task<void> saving = f.store.save(f.entries);
  if (!f.finish(state, saving)) return;
  for (auto _ : state) {
    Task<std::vector<HistoryEntry>> loading = f.store.load();
    if (!f.loop.runUntil([&] { return loading.done(); }, kTimeout)) {
      state.SkipWithError("load did not finish");
      break;
    }
    if (loading.await_resume().size() != kMaxHistoryEntries) {
      state.SkipWithError("load lost entries");
      break;
    }
  }
}
BENCHMARK(historyLoadFull)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions);

// arg 0: a word a few entries hold, typed in capitals; arg 1: a word no
// entry holds, so every text is folded and scanned.
void historySearchFull(benchmark::State& state) {
  RunLoop loop;
  InMemoryHistoryStore store(fullHistory());
  AppSettings settings(nullptr);
  settings.setHistoryRetention(HistoryRetention::forever);
  EventStream<HistoryEntry> incoming;
  HistoryController history(incoming, settings, store, loop);
  Task<void> loading = history.load();
  loop.runUntil([&] { return loading.done(); }, kTimeout);
  const char* query = state.range(0) == 0 ? "OUTLOOK" : "quarterly invoice";
  for (auto _ : state) benchmark::DoNotOptimize(history.search(query).size());
}
BENCHMARK(historySearchFull)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

}  // namespace
}  // namespace sorvane

BENCHMARK_MAIN();
