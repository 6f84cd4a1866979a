/*
 * Holds the suggestion history in memory and writes the whole list to the store after each change.
 * Adding and clearing first wait for the one shared load, because its result replaces the list;
 * changing an outcome and deleting act at once on what is there. Pruning runs after loading, after
 * adding and when the retention setting changes. save() turns store exceptions into error_, and
 * the liveness token guards members after waits.
 */
#include "app/state/history_controller.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/services/unicode_text.h"
#include "app/state/history_retention.h"

namespace sorvane {

// retention_ starts at the current setting, so a listener call caused by some other setting is
// recognised as irrelevant.
HistoryController::HistoryController(EventStream<HistoryEntry>& entries, AppSettings& settings, HistoryStore& store,
                                     EventLoop& loop)
    : settings_(settings), store_(store), loop_(loop), retention_(settings.historyRetention()) {
  settingsSubscription_ = settings_.addListener([this] { onSettingsChanged(); });
  entriesSubscription_ = entries.listen([this](const HistoryEntry& entry) { spawn(add(entry)); });
}

HistoryController::~HistoryController() { liveness_.end(); }

void HistoryController::dispose() {
  settingsSubscription_.reset();
  entriesSubscription_.reset();
  Notifier::dispose();
}

// Tasks awaited are named first: GCC 12 mishandles temporaries with
// destructors inside a co_await expression.

Task<void> HistoryController::load() {
  if (!loading_) {
    // loading_ is set before the load is spawned, so any later or nested call finds it and joins
    // the same load.
    Completer<void> done(loop_);
    loading_ = done.future();
    spawn(runLoad(std::move(done)));
  }
  Completer<void>::Future loading = *loading_;
  co_await loading;
}

// Every path completes the completer, since a path that did not would leave callers of load()
// waiting forever.
Task<void> HistoryController::runLoad(Completer<void> done) {
  Liveness::Token life = liveness_.token();
  std::optional<std::vector<HistoryEntry>> stored;
  std::optional<std::string> failure;
  try {
    Task<std::vector<HistoryEntry>> reading = store_.load();
    stored = co_await reading;
  } catch (const HistoryStoreException& e) {
    failure = e.message();
  } catch (...) {
    failure = kHistoryReadFailedMessage;
  }
  if (!life.alive()) {
    // Waiters are woken even though the controller is gone; each tests its own token before using
    // members.
    done.complete();
    co_return;
  }
  if (stored) {
    // Restores the newest-first order that pruning by count relies on; entries with equal times
    // keep their stored order.
    std::stable_sort(stored->begin(), stored->end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.time() > b.time(); });
    entries_ = *std::move(stored);
    error_.reset();
  } else {
    error_ = std::move(failure);
  }
  loaded_ = true;
  // After a failed read the list is empty, so nothing is pruned, no save runs and the read error
  // stays visible.
  if (prune()) {
    try {
      Task<void> saving = save();
      co_await saving;
    } catch (...) {
      // An unexpected save failure reaches whoever waits for the load; the
      // list is loaded all the same.
      if (life.alive()) notifyListeners();
      done.completeError(std::current_exception());
      co_return;
    }
    if (!life.alive()) {
      done.complete();
      co_return;
    }
  }
  notifyListeners();
  done.complete();
}

Task<std::optional<std::string>> HistoryController::add(HistoryEntry entry) {
  // Tested before the load is awaited, so switching history off during that wait does not stop an
  // entry already accepted.
  if (!settings_.historyEnabled()) co_return std::nullopt;
  Liveness::Token life = liveness_.token();
  Task<void> loading = load();
  co_await loading;
  if (!life.alive()) co_return std::nullopt;
  // Copied now because the entry is moved into the list on the next step.
  std::string id = entry.id();
  entries_.insert(entries_.begin(), std::move(entry));
  // With 500 entries stored, the insertion makes 501 and this drops the oldest one at the end.
  prune();
  notifyListeners();
  Task<void> saving = save();
  co_await saving;
  // Only the local id is used after the save, so no liveness test is needed here.
  co_return id;
}

Task<void> HistoryController::setOutcome(std::string_view id, HistoryOutcome outcome) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [id](const HistoryEntry& e) { return e.id() == id; });
  // An unknown id or an unchanged outcome ends here, with neither a notification nor a write.
  if (it == entries_.end() || it->outcome() == outcome) co_return;
  *it = it->withOutcome(outcome);
  notifyListeners();
  Task<void> saving = save();
  co_await saving;
}

Task<void> HistoryController::deleteEntry(std::string_view id) {
  if (std::erase_if(entries_, [id](const HistoryEntry& e) { return e.id() == id; }) == 0) co_return;
  notifyListeners();
  Task<void> saving = save();
  co_await saving;
}

Task<void> HistoryController::clear() {
  Liveness::Token life = liveness_.token();
  Task<void> loading = load();
  co_await loading;
  if (!life.alive()) co_return;
  entries_.clear();
  notifyListeners();
  Task<void> saving = save();
  co_await saving;
}

// The query is trimmed and case-folded once, then reused for each entry.
std::vector<HistoryEntry> HistoryController::search(std::string_view query) const {
  std::string folded = foldCase(trimWhitespace(query));
  if (folded.empty()) return entries_;
  const FoldedSearch search(std::move(folded));
  std::vector<HistoryEntry> found;
  for (const HistoryEntry& entry : entries_) {
    if (search.foundIn(entry.original()) || search.foundIn(entry.result()) || search.foundIn(entry.appName())) {
      found.push_back(entry);
    }
  }
  return found;
}

// Listeners are notified only when error_ is set or cleared; a success with no earlier error stays
// silent. Exceptions other than HistoryStoreException pass on to the awaiting caller.
Task<void> HistoryController::save() {
  Liveness::Token life = liveness_.token();
  std::optional<std::string> failure;
  try {
    Task<void> saving = store_.save(entries_);
    co_await saving;
  } catch (const HistoryStoreException& e) {
    failure = e.message();
  }
  if (!life.alive()) co_return;
  if (failure) {
    error_ = std::move(failure);
    notifyListeners();
  } else if (error_) {
    error_.reset();
    notifyListeners();
  }
}

bool HistoryController::prune() { return pruneHistory(entries_, settings_.historyRetention(), loop_.wallNow()); }

void HistoryController::onSettingsChanged() {
  HistoryRetention retention = settings_.historyRetention();
  if (retention == retention_) return;
  retention_ = retention;
  // Before the load there is nothing to prune, and runLoad() applies the setting current at that
  // time. prune() changes the list, so it must stay behind the loaded_ test.
  if (!loaded_ || !prune()) return;
  notifyListeners();
  spawn(save());
}

}  // namespace sorvane
