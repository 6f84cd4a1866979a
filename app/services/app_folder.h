#pragma once

#include <filesystem>
#include <optional>

namespace sorvane {

// The per-user data folder that holds the app's folders: APPDATA. The Linux
// edition falls back to $XDG_CONFIG_HOME, then $HOME/.config, so that it is
// usable without a Windows-style environment. None when nothing is set.
std::optional<std::filesystem::path> appDataFolder();

// appDataFolder() / "Sorvane", not created here.
std::optional<std::filesystem::path> appFolder();

}  // namespace sorvane
