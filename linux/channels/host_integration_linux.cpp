// The program's hooks (linux/main/host_integration.h) filled with the Linux
// host's pieces: the session's single instance and the three channels.

#include <memory>
#include <utility>

#include "linux/channels/credentials_channel.h"
#include "linux/channels/desktop_channel.h"
#include "linux/channels/protect_channel.h"
#include "linux/main/host_integration.h"
#include "linux/session/single_instance.h"
#include "linux/window/main_window.h"

namespace sorvane {

namespace {

class SessionInstanceClaim final : public InstanceClaim {
 public:
  // Null when the session's folder was unusable: the program then runs
  // without single-instance protection, as the Windows host does when its
  // mutex cannot be made.
  explicit SessionInstanceClaim(std::unique_ptr<SingleInstance> instance) : instance_(std::move(instance)) {}

 private:
  std::unique_ptr<SingleInstance> instance_;
};

class LinuxHostIntegration final : public HostIntegration {
 public:
  explicit LinuxHostIntegration(MainWindow& window)
      : credentials_(window.messenger()),
        protect_(window.messenger()),
        desktop_(window.messenger(), [&window](bool runInBackground) { window.setRunInBackground(runInBackground); }) {}

 private:
  CredentialsChannel credentials_;
  ProtectChannel protect_;
  DesktopChannel desktop_;
};

}  // namespace

std::unique_ptr<InstanceClaim> claimMainInstance(bool background, std::function<void()> onWake) {
  SingleInstanceClaim claim =
      claimSingleInstance(instanceFolder(), EventLoop::current(),
                          background ? InstanceWish::none : InstanceWish::showWindow, std::move(onWake));
  switch (claim.role) {
    case InstanceRole::first:
      return std::make_unique<SessionInstanceClaim>(std::move(claim.instance));
    case InstanceRole::unprotected:
      return std::make_unique<SessionInstanceClaim>(nullptr);
    case InstanceRole::handedOver:
    case InstanceRole::unreachable:
      break;
  }
  return nullptr;
}

std::unique_ptr<HostIntegration> installHostIntegration(HostIntegrationContext& context) {
  return std::make_unique<LinuxHostIntegration>(context.window);
}

}  // namespace sorvane
