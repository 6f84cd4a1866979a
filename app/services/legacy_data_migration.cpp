#include "app/services/legacy_data_migration.h"

#include <array>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/services/app_folder.h"

namespace sorvane {

namespace fs = std::filesystem;

namespace {

constexpr std::array kLegacyFolderNames = {"Nerimo", "Tolvik"};
constexpr std::array kMigratedFileNames = {"settings.json", "history.dat"};

// Through a ".tmp" file and a rename, so that an interrupted copy never
// leaves a partial file under the real name: once the new folder exists the
// migration does not run again.
bool copyWhole(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::path temp = to;
  temp += ".tmp";
  fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(temp, to, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return false;
  }
  return true;
}

// What is at `path`; none on a file-system error. A missing file is an
// answer here, not an error.
std::optional<fs::file_type> typeAt(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return fs::file_type::not_found;
  if (ec) return std::nullopt;
  return status.type();
}

}  // namespace

void migrateLegacyAppData() {
  std::optional<fs::path> base = appDataFolder();
  if (!base) return;

  fs::path target = *base / "Sorvane";
  if (typeAt(target) != fs::file_type::not_found) return;

  std::optional<fs::path> source;
  for (const char* name : kLegacyFolderNames) {
    fs::path candidate = *base / name;
    std::optional<fs::file_type> type = typeAt(candidate);
    if (!type) return;
    if (*type == fs::file_type::directory) {
      source = candidate;
      break;
    }
  }
  if (!source) return;

  std::error_code ec;
  if (!fs::create_directory(target, ec) || ec) return;
  for (const char* name : kMigratedFileNames) {
    fs::path from = *source / name;
    std::optional<fs::file_type> type = typeAt(from);
    if (!type) return;
    if (*type == fs::file_type::regular && !copyWhole(from, target / name)) return;
  }
}

}  // namespace sorvane
