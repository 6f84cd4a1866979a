#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace sorvane {

// Whole-file replacement: writes a temporary file of its own beside `file`
// ("<file>.tmp-<random>", created exclusively, so that two writers never
// share one and a leftover of any kind never stands in the way), flushes it
// to the disk, then puts it in place in one step (rename on POSIX,
// MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH on
// Windows). A crash at any point leaves the old file or the new one, never a
// partial one. After a success, temporary files of `file` older than
// kStaleTemporaryAge (left by a crash) are removed. Creates missing parent
// folders. Blocking: call it off the UI thread.
[[nodiscard]] std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// A temporary file this old belongs to no write still in progress.
inline constexpr std::chrono::minutes kStaleTemporaryAge{10};

enum class ReadStatus { ok, notFound, tooLarge, failed };
struct ReadResult {
  ReadStatus status = ReadStatus::failed;
  std::string bytes;
  std::error_code error;
};
// Reads a whole file, telling a missing file apart from one that cannot be
// read; a file longer than `maxBytes` is not read (tooLarge). Blocking.
ReadResult readWholeFile(const std::filesystem::path& file, std::uintmax_t maxBytes = UINTMAX_MAX);

// Renames `file` to "<file>.unreadable-<UTC time>" (with "-2", "-3"... when
// that name is taken), so that a file the app cannot read survives for
// recovery before anything replaces it. True when the file is no longer in
// the way (also when it did not exist). Blocking.
bool moveAsideUnreadable(const std::filesystem::path& file, std::chrono::system_clock::time_point now);

// "20250304T091526Z".
std::string compactUtc(std::chrono::system_clock::time_point at);

namespace file_io_internal {
// "<file>.tmp-" followed by 16 random hexadecimal digits.
std::filesystem::path uniqueTemporaryFor(const std::filesystem::path& file);
// Removes "<file>.tmp" and "<file>.tmp-*" files (and empty folders of those
// names) last written before `now` - kStaleTemporaryAge. Errors are ignored.
void removeStaleTemporaries(const std::filesystem::path& file, std::filesystem::file_time_type now) noexcept;
}  // namespace file_io_internal

}  // namespace sorvane
