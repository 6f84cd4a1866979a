/*
 * Shortens the history list by age first and then by count, so expired entries do not use up
 * places under the limit.
 */
#include "app/state/history_retention.h"

namespace sorvane {

bool pruneHistory(std::vector<HistoryEntry>& entries, HistoryRetention retention,
                  std::chrono::system_clock::time_point now) {
  std::size_t before = entries.size();
  if (std::optional<std::chrono::seconds> limit = duration(retention)) {
    std::chrono::system_clock::time_point cutoff = now - *limit;
    // An entry exactly as old as the limit stays. A retention without a duration skips this step.
    std::erase_if(entries, [cutoff](const HistoryEntry& entry) { return entry.time() < cutoff; });
  }
  // 503 remaining entries lose their last three, which are the oldest only because the list is
  // newest first.
  if (entries.size() > kMaxHistoryEntries) entries.erase(entries.begin() + kMaxHistoryEntries, entries.end());
  return entries.size() < before;
}

}  // namespace sorvane
