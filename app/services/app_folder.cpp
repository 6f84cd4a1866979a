/*
 * Names the app's own folder beneath the per-user data folder, passing on an absent one.
 */
#include "app/services/app_folder.h"

namespace sorvane {

std::optional<std::filesystem::path> appFolder() {
  std::optional<std::filesystem::path> base = appDataFolder();
  if (!base) return std::nullopt;
  return *base / "Sorvane";
}

}  // namespace sorvane
