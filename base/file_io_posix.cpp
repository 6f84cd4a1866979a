/*
 * Replaces and reads whole files through POSIX descriptors. A write fills a fresh temporary file
 * beside the target, syncs and closes it, and only then renames it over the target; that order
 * keeps a crash from exposing partial data. Errors are captured from errno before cleanup calls
 * can overwrite it, and Fd closes the descriptor on early returns.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/file_io.h"

namespace sorvane {

namespace {
std::error_code lastError() { return {errno, std::generic_category()}; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // The source is left at -1, so the temporary assigned on each attempt in writeFileAtomically()
  // does not close the descriptor it just handed over.
  Fd& operator=(Fd&& other) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closing can report a write error that write() did not.
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};
}  // namespace

std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
  std::error_code ec;
  if (file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return ec;
  }
  std::filesystem::path temp;
  Fd fd(-1);
  // A clash of 64 random bits means something else makes these names.
  for (int attempt = 0; attempt < 4 && fd.get() < 0; ++attempt) {
    temp = file_io_internal::uniqueTemporaryFor(file);
    // O_EXCL refuses a name that exists, even as a link, and only that EEXIST leads to another
    // name. The rename later keeps this file's mode, so the target ends up readable by its owner
    // alone whatever mode it had before.
    fd = Fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0 && errno != EEXIST) return lastError();
  }
  if (fd.get() < 0) return lastError();
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = lastError();
      ::unlink(temp.c_str());
      return ec;
    }
    // write() may take fewer bytes than asked, so the loop goes on from the first unwritten one.
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0 || !fd.close()) {
    ec = lastError();
    ::unlink(temp.c_str());
    return ec;
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    ec = lastError();
    ::unlink(temp.c_str());
    return ec;
  }
  // Makes the rename itself durable; failure here leaves a correct file.
  Fd dir(::open(file.has_parent_path() ? file.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  file_io_internal::removeStaleTemporaries(file, std::filesystem::file_time_type::clock::now());
  return {};
}

ReadResult readWholeFile(const std::filesystem::path& file, std::uintmax_t maxBytes) {
  ReadResult result;
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    result.error = lastError();
    result.status = errno == ENOENT ? ReadStatus::notFound : ReadStatus::failed;
    return result;
  }
  struct stat info {};
  // Only a regular file's st_size is a length to rely on; pipes and devices are bounded by the
  // check in the read loop.
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
    result.status = ReadStatus::tooLarge;
    return result;
  }
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = lastError();
      result.bytes.clear();
      // The status is still failed, its default, and the partial bytes are dropped.
      return result;
    }
    if (n == 0) break;
    // A file that grows while it is read.
    if (result.bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
      result.bytes.clear();
      result.status = ReadStatus::tooLarge;
      return result;
    }
    result.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  result.status = ReadStatus::ok;
  return result;
}

}  // namespace sorvane
