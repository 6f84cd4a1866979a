#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "app/services/history_store.h"
#include "app/state/app_settings.h"

namespace sorvane {

// The most entries the history keeps.
inline constexpr std::size_t kMaxHistoryEntries = 500;

// Removes the entries made before `now` minus the retention's age limit,
// then every entry past the first kMaxHistoryEntries (the list is newest
// first). True when the list got shorter.
bool pruneHistory(std::vector<HistoryEntry>& entries, HistoryRetention retention,
                  std::chrono::system_clock::time_point now);

}  // namespace sorvane
