// Encoding and decoding of a history-sized payload: 500 entries of about
// 1 kB each, the largest message the app sends over a channel.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/standard_codec.h"

namespace sorvane {
namespace {

// Counts bytes, not characters: in UTF-8 "Grüße" adds 7 and "café" adds 5.
std::string prose(std::size_t length, int seed) {
  static const char* const kWords[] = {"the",  "draft", "Grüße", "quickly", "meeting", "tomorrow", "review", "please",
                                       "send", "notes", "about", "budget",  "café",    "and",      "report"};
  std::string text;
  // The loop ends with the first word that reaches `length`, so the text overshoots by at most 9
  // bytes: from length - 1, "tomorrow" and ". " add 10. The 16 spare bytes thus avoid a second
  // allocation.
  text.reserve(length + 16);
  for (int i = seed; text.size() < length; i = i * 7 + 3) {
    text += kWords[static_cast<unsigned>(i) % (sizeof kWords / sizeof *kWords)];
    text += (i % 11 == 0) ? ". " : " ";
  }
  text.resize(length);
  return text;
}

// Each entry carries 600 + 400 bytes of prose, so the 500 entries hold about 500 kB of text before
// keys and short fields.
EncodableValue historyPayload() {
  EncodableList entries;
  entries.reserve(500);
  for (int i = 0; i < 500; ++i) {
    // Ids run from 100000 to 100499, so they all have the same length. The time offset is computed
    // in int and peaks at 499 * 61'000 = 30'439'000, well inside its range, before it widens to 64
    // bits.
    entries.push_back(EncodableMap{
        {"id", "6f1c2a9e-" + std::to_string(100000 + i)},
        {"createdAt", std::int64_t{1'700'000'000'000} + i * 61'000},
        {"action", i % 3 == 0 ? "fixGrammar" : "rewrite"},
        {"source", i % 2 == 0 ? "shortcut" : "fieldButton"},
        {"outcome", "accepted"},
        {"original", prose(600, i)},
        {"result", prose(400, i + 1)},
        {"appName", "WINWORD.EXE"},
    });
  }
  return entries;
}

void BM_EncodeHistory(benchmark::State& state) {
  const EncodableValue payload = historyPayload();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The vector is created and freed inside the loop, so its allocation counts in the time.
    std::vector<std::uint8_t> encoded = encodeMessage(payload);
    bytes = encoded.size();
    benchmark::DoNotOptimize(encoded.data());
  }
  // The payload never changes, so the last round's size stands for every round.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["message_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeHistory)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DecodeHistory(benchmark::State& state) {
  const std::vector<std::uint8_t> encoded = encodeMessage(historyPayload());
  for (auto _ : state) {
    DecodeResult<EncodableValue> decoded = decodeMessage(encoded);
    if (!decoded) state.SkipWithError("payload does not decode");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded.size()));
}
BENCHMARK(BM_DecodeHistory)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The decode alone: the values of each round are freed outside the timing,
// which BM_DecodeHistory counts (about a fifth of its time).
void BM_DecodeHistoryWithoutFreeing(benchmark::State& state) {
  const std::vector<std::uint8_t> encoded = encodeMessage(historyPayload());
  for (auto _ : state) {
    DecodeResult<EncodableValue> decoded = decodeMessage(encoded);
    if (!decoded) state.SkipWithError("payload does not decode");
    benchmark::DoNotOptimize(decoded);
    state.PauseTiming();
    // Replacing the result destroys the decoded tree while the clock is stopped; otherwise it
    // would be freed at the end of the loop body, with the clock running.
    decoded = DecodeResult<EncodableValue>::failure("");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded.size()));
}
BENCHMARK(BM_DecodeHistoryWithoutFreeing)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace sorvane

BENCHMARK_MAIN();
