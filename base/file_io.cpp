#include "base/file_io.h"

#include <cstdio>

#include "base/crypto.h"

namespace sorvane {

namespace fs = std::filesystem;

std::string compactUtc(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  sys_seconds seconds = floor<std::chrono::seconds>(at);
  sys_days day = floor<days>(seconds);
  year_month_day ymd(day);
  hh_mm_ss<std::chrono::seconds> hms(seconds - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return text;
}

bool moveAsideUnreadable(const fs::path& file, std::chrono::system_clock::time_point now) {
  std::error_code error;
  bool present = fs::exists(fs::symlink_status(file, error));
  if (error && error != std::errc::no_such_file_or_directory) return false;
  if (!present) return true;
  fs::path base = file;
  base += ".unreadable-" + compactUtc(now);
  fs::path target = base;
  for (int n = 2;; ++n) {
    bool taken = fs::exists(fs::symlink_status(target, error));
    if (error && error != std::errc::no_such_file_or_directory) return false;
    if (!taken) break;
    target = base;
    target += "-" + std::to_string(n);
  }
  fs::rename(file, target, error);
  return !error;
}

namespace file_io_internal {

fs::path uniqueTemporaryFor(const fs::path& file) {
  fs::path temp = file;
  temp += ".tmp-" + toHex(secureRandom(8));
  return temp;
}

void removeStaleTemporaries(const fs::path& file, fs::file_time_type now) noexcept {
  // A cleanup that fails leaves files behind, never a failed write.
  try {
    std::error_code error;
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    // Native strings throughout: converting names of other files in the
    // folder to narrow text can fail on Windows.
    fs::path fixedName = file.filename();
    fixedName += ".tmp";
    const fs::path::string_type fixed = fixedName.native();
    fixedName += "-";
    const fs::path::string_type unique = fixedName.native();
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
      const fs::path::string_type name = it->path().filename().native();
      if (name != fixed && !name.starts_with(unique)) continue;
      std::error_code ignored;
      fs::file_time_type written = fs::last_write_time(it->path(), ignored);
      if (ignored || written > now - kStaleTemporaryAge) continue;
      // A read-only file cannot be deleted on Windows. remove() never
      // follows a link, and a folder that holds something is left alone.
      if (fs::symlink_status(it->path(), ignored).type() == fs::file_type::regular) {
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
      }
      fs::remove(it->path(), ignored);
    }
  } catch (...) {
  }
}

}  // namespace file_io_internal

}  // namespace sorvane
