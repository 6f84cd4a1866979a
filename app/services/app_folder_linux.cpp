/*
 * Picks the per-user data folder from environment variables, read afresh on each call, with the
 * first usable one winning.
 */
#include <cstdlib>
#include <string_view>

#include "app/services/app_folder.h"

namespace sorvane {

namespace {
std::optional<std::filesystem::path> nonEmptyVariable(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to an empty string counts as unset, so the caller moves on to its next choice.
  if (!value || std::string_view(value).empty()) return std::nullopt;
  return std::filesystem::path(value);
}
}  // namespace

std::optional<std::filesystem::path> appDataFolder() {
  if (auto appData = nonEmptyVariable("APPDATA")) return appData;
  // Relative values of XDG_CONFIG_HOME are invalid and must be ignored.
  if (auto config = nonEmptyVariable("XDG_CONFIG_HOME"); config && config->is_absolute()) return config;
  if (auto home = nonEmptyVariable("HOME")) return *home / ".config";
  return std::nullopt;
}

}  // namespace sorvane
