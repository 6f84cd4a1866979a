#include "app/platform_services.h"

#include "app/services/browser.h"

namespace sorvane {

std::unique_ptr<AppServices> platformServices() {
  auto services = std::make_unique<AppServices>();
  services->openUrl = [](const Uri& uri) { return openInBrowser(uri); };
  return services;
}

}  // namespace sorvane
