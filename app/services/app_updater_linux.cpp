#include <cstdlib>
#include <string_view>

#include "app/services/app_updater.h"

namespace sorvane::platform {

namespace {
std::optional<std::filesystem::path> nonEmptyVariable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || std::string_view(value).empty()) return std::nullopt;
  return std::filesystem::path(value);
}
}  // namespace

// LOCALAPPDATA first, so that the Windows layout can be reproduced here; then
// the XDG cache folder, since downloads are disposable.
std::optional<std::filesystem::path> localDataFolder() {
  if (auto localAppData = nonEmptyVariable("LOCALAPPDATA")) return localAppData;
  // Relative values of XDG_CACHE_HOME are invalid and must be ignored.
  if (auto cache = nonEmptyVariable("XDG_CACHE_HOME"); cache && cache->is_absolute()) return cache;
  if (auto home = nonEmptyVariable("HOME")) return *home / ".cache";
  return std::nullopt;
}

}  // namespace sorvane::platform
