#pragma once

#include <memory>

#include "app/state/app_services.h"

namespace sorvane {

// The services bundle of this process, built from the operating system's
// real services.
std::unique_ptr<AppServices> platformServices();

}  // namespace sorvane
