#pragma once

#include <functional>

#include "app/services/uri.h"
#include "base/task.h"

namespace sorvane {

// The long-lived services of one process, created once by
// platformServices() and never replaced. Screens and controllers borrow
// them. Members are added here as the services they hold come into being.
struct AppServices {
  // Opens a web page in the user's browser; true when it was handed over.
  std::function<Task<bool>(const Uri&)> openUrl;
};

}  // namespace sorvane
