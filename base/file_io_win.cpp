/*
 * Replaces and reads whole files through Win32 handles. A write fills a temporary file beside the
 * target, flushes and closes it, then moves it over the target, retrying while another handle
 * blocks the move. Failures after the temporary file is created delete it, with the error code
 * captured first.
 */
#include "base/file_io.h"
#include "base/win32_handles.h"

namespace sorvane {

using win::lastErrorCode;

namespace {
// With 10 ms between attempts, 50 attempts mean 49 pauses, so a blocked replace gives up after
// roughly half a second.
constexpr int kReplaceAttempts = 50;
constexpr DWORD kReplaceRetryMs = 10;
}  // namespace

std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
  std::error_code ec;
  if (file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return ec;
  }
  std::filesystem::path temp;
  {
    // The enclosing block closes this handle before the move; being opened without sharing, it
    // would otherwise make MoveFileExW fail.
    win::UniqueFileHandle out;
    // A clash of 64 random bits means something else makes these names.
    for (int attempt = 0; attempt < 4 && !out; ++attempt) {
      temp = file_io_internal::uniqueTemporaryFor(file);
      out.reset(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!out && ::GetLastError() != ERROR_FILE_EXISTS) return lastErrorCode();
    }
    if (!out) return lastErrorCode();
    std::size_t written = 0;
    while (written < bytes.size()) {
      // WriteFile takes a 32-bit count, so large contents go out in pieces of at most 1 GiB: 2.5
      // GiB takes pieces of 1, 1 and 0.5 GiB.
      DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
      DWORD done = 0;
      if (!::WriteFile(out.get(), bytes.data() + written, piece, &done, nullptr)) {
        ec = lastErrorCode();
        // The handle shares nothing, so the file can be deleted only once it is closed.
        out.reset();
        ::DeleteFileW(temp.c_str());
        return ec;
      }
      written += done;
    }
    if (!::FlushFileBuffers(out.get())) {
      ec = lastErrorCode();
      out.reset();
      ::DeleteFileW(temp.c_str());
      return ec;
    }
  }
  // Replacing fails for a moment while another handle without delete
  // sharing has the target open: another writer's replace in flight, or a
  // virus scanner or indexer looking at the new file. Those pass quickly.
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) break;
    DWORD error = ::GetLastError();
    bool passing = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!passing || attempt == kReplaceAttempts - 1) {
      ec = lastErrorCode(error);
      ::DeleteFileW(temp.c_str());
      return ec;
    }
    ::Sleep(kReplaceRetryMs);
  }
  file_io_internal::removeStaleTemporaries(file, std::filesystem::file_time_type::clock::now());
  return {};
}

ReadResult readWholeFile(const std::filesystem::path& file, std::uintmax_t maxBytes) {
  ReadResult result;
  // Sharing everything, deletion included, lets other processes write, rename or delete the file
  // while it is being read.
  win::UniqueFileHandle in(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in) {
    DWORD error = ::GetLastError();
    result.error = lastErrorCode(error);
    result.status =
        (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? ReadStatus::notFound : ReadStatus::failed;
    return result;
  }
  LARGE_INTEGER size{};
  // Refuses early by the reported size; a file of exactly maxBytes still passes. The loop below
  // checks again with the bytes actually read.
  if (::GetFileSizeEx(in.get(), &size) && static_cast<std::uintmax_t>(size.QuadPart) > maxBytes) {
    result.status = ReadStatus::tooLarge;
    return result;
  }
  char buffer[16384];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(in.get(), buffer, sizeof buffer, &n, nullptr)) {
      result.error = lastErrorCode();
      result.bytes.clear();
      return result;
    }
    if (n == 0) break;
    // A file that grows while it is read.
    if (result.bytes.size() + n > maxBytes) {
      result.bytes.clear();
      result.status = ReadStatus::tooLarge;
      return result;
    }
    result.bytes.append(buffer, n);
  }
  result.status = ReadStatus::ok;
  return result;
}

}  // namespace sorvane
