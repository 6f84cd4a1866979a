#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/services/sorvane_api.h"
#include "app/services/uri.h"
#include "base/cancel_token.h"
#include "base/event_loop.h"
#include "base/task.h"

namespace sorvane {

// The one failure type of the updater; `message` is worded for the user.
class UpdateException : public std::runtime_error {
 public:
  explicit UpdateException(std::string message) : std::runtime_error(message), message_(std::move(message)) {}

  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// Receives the fraction of the installer received so far, 0..1.
using DownloadProgress = std::function<void(double fraction)>;

// What the update controller needs of an updater, so that it can be driven
// against a stand-in. Loop thread only.
class AppUpdater {
 public:
  virtual ~AppUpdater() = default;

  // Whether the app may download and start this release itself.
  virtual bool canInstall(const AppRelease& release) const = 0;
  // Downloads and verifies the installer; gives its path. Cancelling `token`
  // ends the download with "Download cancelled.". Fails with UpdateException.
  virtual Task<std::filesystem::path> download(AppRelease release, std::shared_ptr<CancelToken> token,
                                               DownloadProgress onProgress) = 0;
  // Starts the installer without waiting for it. Fails with UpdateException.
  virtual Task<void> install(std::filesystem::path installer) = 0;
  // Removes old downloads. Never fails.
  virtual Task<void> cleanUp() = 0;
};

// Where downloads go and what earlier versions of the product left behind,
// all derived from the per-user local data folder.
struct UpdateFolders {
  std::filesystem::path updates;       // <local data>/Sorvane/Updates
  std::filesystem::path olderUpdates;  // <local data>/Nerimo/Updates
  std::filesystem::path olderInstall;  // <local data>/Programs/Nerimo

  static UpdateFolders under(const std::filesystem::path& localData);
};

// From the environment at the time of the call; none when no local data
// folder is set.
std::optional<UpdateFolders> updateFolders();

// "^\d+\.\d+\.\d+$" with ASCII digits: the only versions that name an
// installer file.
bool isPlainVersion(std::string_view version);

// <updates>/Sorvane-Setup-<version>.exe. `version` must pass isPlainVersion,
// so that the name can never leave the updates folder.
std::filesystem::path installerPath(const std::filesystem::path& updatesFolder, std::string_view version);

// The arguments the installer is started with, in this order.
inline constexpr std::string_view kInstallerArguments[] = {"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/RELAUNCH=1"};

// Downloads an installer from the service's own origin into the updates
// folder, hashing it while it streams to disk, accepts it only with the
// announced size and SHA-256, and starts it detached. The Linux edition
// downloads, verifies and starts the downloaded program in the same way.
//
// Loop thread only. A download runs on its own HTTP client, never follows a
// redirect, and on any failure leaves neither its ".part" file nor an
// installer behind.
class WindowsAppUpdater final : public AppUpdater {
 public:
  static constexpr Millis kDefaultTimeout{30'000};
  static constexpr Millis kConnectTimeout{15'000};

  // `baseUri` is the service's origin: only installers from exactly that
  // scheme, host and port are accepted. `timeout` bounds the wait for the
  // response head and for each piece of the body.
  explicit WindowsAppUpdater(Uri baseUri, Millis timeout = kDefaultTimeout);

  const Uri& baseUri() const { return baseUri_; }
  Millis timeout() const { return timeout_; }

  // True only with an announced size and SHA-256, a plain three-part
  // version, and a URL that passes isAllowedServer and has the origin of
  // baseUri().
  bool canInstall(const AppRelease& release) const override;
  Task<std::filesystem::path> download(AppRelease release, std::shared_ptr<CancelToken> token,
                                       DownloadProgress onProgress) override;
  // Working folder: the system's temporary folder; arguments:
  // kInstallerArguments.
  Task<void> install(std::filesystem::path installer) override;
  // Deletes the updates folder and the older updates folder with everything
  // in them, and the older install folder only when it is empty.
  Task<void> cleanUp() override;

 private:
  Uri baseUri_;
  Millis timeout_;
};

namespace platform {
// LOCALAPPDATA. The Linux edition falls back to $XDG_CACHE_HOME, then
// $HOME/.cache. None when nothing usable is set.
std::optional<std::filesystem::path> localDataFolder();
}  // namespace platform

}  // namespace sorvane
