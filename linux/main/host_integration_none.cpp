/*
 * Grants every start a claim, since null would end run(), and installs no channel handlers.
 */
#include "linux/main/host_integration.h"

namespace sorvane {

std::unique_ptr<InstanceClaim> claimMainInstance(bool, std::function<void()>) {
  return std::make_unique<InstanceClaim>();
}

std::unique_ptr<HostIntegration> installHostIntegration(HostIntegrationContext&) { return nullptr; }

}  // namespace sorvane
