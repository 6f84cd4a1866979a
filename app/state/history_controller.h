#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/history_store.h"
#include "app/state/app_settings.h"
#include "app/state/root_controllers.h"
#include "base/event_loop.h"
#include "base/liveness.h"
#include "base/notifier.h"
#include "base/task.h"

namespace sorvane {

// The saved suggestions, newest first: loaded once from the store, pruned
// by age and count, and saved whole after each change. Storage problems
// never fail an operation; they show up as `error`. Loop thread only.
//
// Operations that change the list return the task of the save they start;
// callers may await it or let it run (spawn). Each change is made and
// notified before the task's first wait.
class HistoryController final : public Notifier, public HistoryControl {
 public:
  // `entries` are the popup's suggestions delivered by the desktop bridge;
  // each is added as if by add(). All three must outlive the controller.
  HistoryController(EventStream<HistoryEntry>& entries, AppSettings& settings, HistoryStore& store,
                    EventLoop& loop = EventLoop::current());
  ~HistoryController() override;

  bool enabled() const { return settings_.historyEnabled(); }
  std::vector<HistoryEntry> entries() const { return entries_; }
  // True once the first load has finished, whichever way it ended.
  bool loaded() const { return loaded_; }
  // The last storage problem; cleared by the next successful save.
  const std::optional<std::string>& error() const { return error_; }

  // Starts the one load on the first call; every call waits for that same
  // load. A failed load is not retried.
  Task<void> load();
  // Records a new suggestion after the load; yields its id, or none when
  // history is off.
  Task<std::optional<std::string>> add(HistoryEntry entry);
  // Changes the outcome of the first entry with `id`; saves only when it
  // changed. Does not wait for the load.
  Task<void> setOutcome(std::string_view id, HistoryOutcome outcome);
  // Removes every entry with `id`; saves only when one was removed. Does
  // not wait for the load. (`delete` is a C++ keyword.)
  Task<void> deleteEntry(std::string_view id);
  // Empties the list after the load.
  Task<void> clear();
  // The entries, in list order, whose original, result or app name contains
  // the trimmed query ignoring case; all of them for a blank query.
  std::vector<HistoryEntry> search(std::string_view query) const;

  // Stops listening to the settings and the entry stream; never notifies
  // again.
  void dispose() override;

 private:
  Task<void> runLoad(Completer<void> done);
  Task<void> save();
  bool prune();
  void onSettingsChanged();

  AppSettings& settings_;
  HistoryStore& store_;
  EventLoop& loop_;
  // Tested by the operations in flight after each wait: they may end after
  // the controller is gone.
  Liveness liveness_;
  std::vector<HistoryEntry> entries_;
  bool loaded_ = false;
  std::optional<Completer<void>::Future> loading_;
  std::optional<std::string> error_;
  HistoryRetention retention_;
  Subscription settingsSubscription_;
  Subscription entriesSubscription_;
};

}  // namespace sorvane
