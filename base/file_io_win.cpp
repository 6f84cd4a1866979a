#include "base/file_io.h"
#include "base/win32_handles.h"

namespace sorvane {

using win::lastErrorCode;

std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
  std::error_code ec;
  if (file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return ec;
  }
  std::filesystem::path temp = file;
  temp += ".tmp";
  {
    win::UniqueFileHandle out(
        ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return lastErrorCode();
    std::size_t written = 0;
    while (written < bytes.size()) {
      DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
      DWORD done = 0;
      if (!::WriteFile(out.get(), bytes.data() + written, piece, &done, nullptr)) {
        ec = lastErrorCode();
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
  if (!::MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ec = lastErrorCode();
    ::DeleteFileW(temp.c_str());
    return ec;
  }
  return {};
}

ReadResult readWholeFile(const std::filesystem::path& file) {
  ReadResult result;
  win::UniqueFileHandle in(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in) {
    DWORD error = ::GetLastError();
    result.error = lastErrorCode(error);
    result.status =
        (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? ReadStatus::notFound : ReadStatus::failed;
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
    result.bytes.append(buffer, n);
  }
  result.status = ReadStatus::ok;
  return result;
}

}  // namespace sorvane
