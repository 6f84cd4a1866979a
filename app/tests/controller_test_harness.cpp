/*
 * Holds the coroutines behind the controller tests: loading and saving an in-memory history, and
 * reading a transfer through to its status.
 */
#include "app/tests/controller_test_harness.h"

namespace sorvane::testing_support {

namespace {

// Owns its entries, so a load held at the gate returns what was stored when it was called, even if
// a save replaces entries_ meanwhile.
Task<std::vector<HistoryEntry>> loadAfter(std::optional<Completer<void>::Future> waiting,
                                          std::vector<HistoryEntry> entries) {
  if (waiting) co_await *waiting;
  co_return entries;
}

Task<void> saved() { co_return; }

}  // namespace

Task<std::vector<HistoryEntry>> GatedHistoryStore::load() {
  std::optional<Completer<void>::Future> waiting;
  if (gate_) waiting = gate_->future();
  return loadAfter(std::move(waiting), entries_);
}

Task<void> GatedHistoryStore::save(std::vector<HistoryEntry> entries) {
  entries_ = std::move(entries);
  return saved();
}

Task<int> ServiceHarness::statusOf(std::shared_ptr<HttpTransfer> transfer) {
  Task<HttpResponseHead> heading = transfer->head(Millis(15'000));
  HttpResponseHead head = co_await heading;
  Task<std::string> reading = transfer->readBody(Millis(15'000));
  std::string ignored = co_await reading;
  co_return head.status;
}

}  // namespace sorvane::testing_support
