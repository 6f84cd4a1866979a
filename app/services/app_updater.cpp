/*
 * Downloads an update, checks it and starts it, keeping disk work in background jobs while the
 * coroutine itself runs on the event loop. A download streams into a ".part" file that is hashed
 * as it grows, and the file gets its installer name only after length and digest match. Failures
 * inside the transfer are turned into one user-facing text, then pass through a shared cleanup
 * before being thrown as UpdateException. Installing and tidying are separate steps, and tidying
 * deletes the folder that downloads are written to, so it must not overlap a download or precede
 * the start of a finished installer.
 */
#include "app/services/app_updater.h"

#include <fstream>
#include <system_error>
#include <utility>

#include "app/services/app_info.h"
#include "app/services/installer_launch.h"
#include "base/crypto.h"
#include "base/http_client.h"

namespace sorvane {

namespace {

constexpr const char* kNotInstallable =
    "This update can't be installed from here. Download it from the website instead.";
constexpr const char* kUnavailable = "The update isn't available right now. Please try again later.";
constexpr const char* kCancelled = "Download cancelled.";
constexpr const char* kInterrupted = "The download was interrupted. Check your internet connection and try again.";
constexpr const char* kFailedCheck =
    "The downloaded file didn't pass the safety check, so it wasn't installed. Please try again later.";
constexpr const char* kCouldNotSave = "Couldn't save the update. Check that there is enough free space and try again.";
constexpr const char* kNotStarted = "Windows didn't start the installer. Please try again.";

// A write to the updates folder failed; worded as kCouldNotSave.
class StorageFailure : public std::runtime_error {
 public:
  StorageFailure() : std::runtime_error("writing the update failed") {}
};

std::uint16_t effectivePort(const Uri& uri) {
  if (uri.port()) return *uri.port();
  return uri.scheme() == "https" ? 443 : 80;
}

bool sameOrigin(const Uri& a, const Uri& b) {
  return a.hasAuthority() && b.hasAuthority() && a.scheme() == b.scheme() && a.host() == b.host() &&
         effectivePort(a) == effectivePort(b);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void removeIgnoringFailure(const std::filesystem::path& file) noexcept {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace

UpdateFolders UpdateFolders::under(const std::filesystem::path& localData) {
  return {localData / "Sorvane" / "Updates", localData / "Nerimo" / "Updates", localData / "Programs" / "Nerimo"};
}

std::optional<UpdateFolders> updateFolders() {
  std::optional<std::filesystem::path> localData = platform::localDataFolder();
  if (!localData) return std::nullopt;
  return UpdateFolders::under(*localData);
}

bool isPlainVersion(std::string_view version) {
  int groups = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t start = i;
    while (i < version.size() && isDigit(version[i])) ++i;
    if (i == start) return false;
    ++groups;
    if (i == version.size()) return groups == 3;
    if (version[i] != '.' || groups == 3) return false;
    ++i;
  }
}

std::filesystem::path installerPath(const std::filesystem::path& updatesFolder, std::string_view version) {
  if (!isPlainVersion(version)) throw std::invalid_argument("not a plain version: " + std::string(version));
  return updatesFolder / ("Sorvane-Setup-" + std::string(version) + ".exe");
}

WindowsAppUpdater::WindowsAppUpdater(Uri baseUri, Millis timeout) : baseUri_(std::move(baseUri)), timeout_(timeout) {}

bool WindowsAppUpdater::canInstall(const AppRelease& release) const {
  return release.size && release.sha256 && isPlainVersion(release.version) && isAllowedServer(release.url) &&
         sameOrigin(release.url, baseUri_);
}

Task<std::filesystem::path> WindowsAppUpdater::download(AppRelease release, std::shared_ptr<CancelToken> token,
                                                        DownloadProgress onProgress) {
  std::optional<UpdateFolders> folders = updateFolders();
  if (!folders || !canInstall(release)) throw UpdateException(kNotInstallable);

  // Copied now: nothing of this object is touched after the first wait.
  const Millis timeout = timeout_;
  // canInstall() has already confirmed that the size and digest are present, so both can be read
  // directly.
  const std::uint64_t size = *release.size;
  const std::string expectedDigest = *release.sha256;
  const std::filesystem::path folder = folders->updates;
  const std::filesystem::path installer = installerPath(folder, release.version);
  std::filesystem::path partial = installer;
  partial += ".part";
  auto cancelled = [&token] { return token && token->cancelled(); };

  std::unique_ptr<HttpClient> client;
  std::shared_ptr<HttpTransfer> transfer;
  std::ofstream file;
  // The handlers only record a text here, which lets every failure share the cleanup after the try
  // block.
  std::optional<std::string> failure;
  try {
    client = HttpClient::create(EventLoop::current(), {kConnectTimeout, userAgent()});

    auto createFolder = [&folder] { std::filesystem::create_directories(folder); };
    Task<void> creating = inBackground(createFolder);
    co_await creating;

    HttpRequest request;
    request.url = release.url.toString();
    // The origin check covered release.url alone, and a redirect could lead elsewhere. A redirect
    // response therefore stays a non-200 status and ends as kUnavailable.
    request.followRedirects = false;
    transfer = client->open(std::move(request));
    if (token) {
      // The token holds only a weak reference, so it neither keeps the transfer alive nor touches
      // one that has already gone.
      token->setRequest([weak = std::weak_ptr<HttpTransfer>(transfer)] {
        if (std::shared_ptr<HttpTransfer> open = weak.lock()) open->abort();
      });
    }
    // Catches a cancel made while the folder was being created, before the token had a transfer to
    // abort.
    if (cancelled()) throw UpdateException(kCancelled);

    Task<HttpResponseHead> heading = transfer->head(timeout);
    HttpResponseHead head = co_await heading;
    if (head.status != 200) throw UpdateException(kUnavailable);

    Sha256 hash;
    auto openPartial = [&file, &partial] {
      file.open(partial, std::ios::binary | std::ios::out | std::ios::trunc);
      if (!file) throw StorageFailure();
    };
    Task<void> opening = inBackground(openPartial);
    co_await opening;

    std::uint64_t received = 0;
    for (;;) {
      Task<std::optional<std::string>> next = transfer->nextChunk(timeout);
      std::optional<std::string> chunk = co_await next;
      if (!chunk) break;
      if (cancelled()) throw UpdateException(kCancelled);
      received += chunk->size();
      // Longer than announced: the rest is not wanted, and the length check
      // below refuses the file.
      if (received > size) break;
      // The job owns its piece but borrows the file and the hash from this coroutine. Awaiting
      // each job before reading the next chunk keeps those references valid and the bytes in order
      // for both.
      auto store = [&file, &hash, piece = std::move(*chunk)] {
        hash.update(piece);
        file.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        if (!file) throw StorageFailure();
      };
      Task<void> storing = inBackground(std::move(store));
      co_await storing;
      // Oversized downloads have left the loop by now, so the fraction stays within 1; 512 of 2048
      // bytes reports 0.25.
      if (onProgress) onProgress(static_cast<double>(received) / static_cast<double>(size));
    }
    // After an early exit from the loop the server may still be sending, so the transfer is ended
    // here.
    transfer->abort();

    // Buffered bytes may reach the disk only now, so a full disk can first show up at this point.
    // Closing also has to come before the rename, since Windows may refuse to move an open file.
    auto closePartial = [&file] {
      file.flush();
      file.close();
      if (file.fail()) throw StorageFailure();
    };
    Task<void> closing = inBackground(closePartial);
    co_await closing;
    // All storing jobs have finished, so the hash covers each stored byte.
    const std::string digest = toHex(hash.finish());

    // The order decides the message. With 1000 bytes announced, 900 received counts as
    // interrupted, while 1001 received, or 1000 with another digest, fails the safety check.
    // Digests are compared as text, so the announced one must use the letter case that toHex()
    // produces.
    if (cancelled()) throw UpdateException(kCancelled);
    if (received < size) throw UpdateException(kInterrupted);
    if (received != size || digest != expectedDigest) throw UpdateException(kFailedCheck);

    // Removing an installer that is not there is no error. A failed removal or rename throws
    // filesystem_error, which is reported as kCouldNotSave.
    auto moveIntoPlace = [&installer, &partial] {
      std::filesystem::remove(installer);
      std::filesystem::rename(partial, installer);
    };
    Task<void> moving = inBackground(moveIntoPlace);
    co_await moving;
    if (token) token->clearRequest();
    client.reset();
    removeIgnoringFailure(partial);
    co_return installer;
  } catch (const UpdateException& e) {
    failure = e.message();
  } catch (const StorageFailure&) {
    // Cancelling takes precedence over the storage error, so the user sees the outcome they asked
    // for.
    failure = cancelled() ? kCancelled : kCouldNotSave;
  } catch (const std::filesystem::filesystem_error&) {
    failure = cancelled() ? kCancelled : kCouldNotSave;
  } catch (...) {
    // A transfer aborted through the token is the user's cancel, not a
    // network problem.
    failure = cancelled() ? kCancelled : kInterrupted;
  }

  // Dropping the client closes the connection at once, whatever the server
  // still sends.
  if (token) token->clearRequest();
  if (transfer) transfer->abort();
  client.reset();
  // A failure in mid-stream leaves the file open, and Windows may refuse to delete it in that
  // state, so closing comes before removal.
  file.close();
  removeIgnoringFailure(partial);
  // Each handler above has set a text, so there is always one to read here.
  throw UpdateException(*failure);
}

Task<void> WindowsAppUpdater::install(std::filesystem::path installer) {
  auto start = [installer = std::move(installer)] {
    std::filesystem::path folder;
    try {
      folder = platform::temporaryFolder();
    } catch (const std::filesystem::filesystem_error&) {
      // A missing temporary folder is reported like a refused start, so both reach the user as
      // kNotStarted.
      return false;
    }
    return platform::startDetached(installer, kInstallerArguments, folder);
  };
  Task<bool> starting = inBackground(std::move(start));
  bool started = co_await starting;
  if (!started) throw UpdateException(kNotStarted);
}

Task<void> WindowsAppUpdater::cleanUp() {
  std::optional<UpdateFolders> folders = updateFolders();
  if (!folders) co_return;
  auto tidy = [folders = *std::move(folders)]() noexcept {
    try {
      // The error_code overloads report failure without throwing, so a locked file in one folder
      // does not keep the others from being tidied.
      std::error_code ignored;
      std::filesystem::remove_all(folders.updates, ignored);
      std::filesystem::remove_all(folders.olderUpdates, ignored);
      // Only a folder, and only an empty one: remove() refuses one that
      // still holds files, and would delete a plain file of that name.
      if (std::filesystem::is_directory(std::filesystem::symlink_status(folders.olderInstall, ignored))) {
        // symlink_status() does not follow links, so a symbolic link at this path is not taken for
        // a folder and stays.
        std::filesystem::remove(folders.olderInstall, ignored);
      }
    } catch (...) {
      // Tidying is best effort; the next start tries again.
    }
  };
  try {
    Task<void> tidying = inBackground(std::move(tidy));
    co_await tidying;
  } catch (...) {
    // Never fails, even when no worker could take the job.
  }
}

}  // namespace sorvane
