#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace sorvane {

// Whole-file replacement: writes `<file>.tmp`, flushes it to the disk, then
// puts it in place in one step (rename on POSIX, MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH on Windows). A crash at
// any point leaves the old file or the new one, never a partial one.
// Creates missing parent folders. Blocking: call it off the UI thread.
[[nodiscard]] std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

enum class ReadStatus { ok, notFound, failed };
struct ReadResult {
  ReadStatus status = ReadStatus::failed;
  std::string bytes;
  std::error_code error;
};
// Reads a whole file, telling a missing file apart from one that cannot be
// read. Blocking.
ReadResult readWholeFile(const std::filesystem::path& file);

}  // namespace sorvane
