#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/task.h"

namespace sorvane {

// True when one argument is exactly "--updated": the first start after an
// update, as requested by whatever started the new version.
bool isJustUpdated(std::span<const std::string> arguments);

// What the app module does before its first frame: moves data of the
// product's earlier names, loads the settings (problems end up in their
// storage error, never as a failure) and builds the services. The engine
// then runs the app with the result. Loop thread.
Task<TolvikApp> startApp(std::vector<std::string> arguments);

}  // namespace sorvane
