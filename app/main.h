#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/services/uri.h"
#include "base/binary_messenger.h"
#include "base/event_loop.h"
#include "base/task.h"

namespace sorvane {

// True when one argument is exactly "--updated": the first start after an
// update, as requested by whatever started the new version.
bool isJustUpdated(std::span<const std::string> arguments);

// The part of the start-up that needs no host: moves data of the product's
// earlier names and loads the settings (problems end up in their storage
// error, never as a failure). The app it gives has no services yet. Loop
// thread.
Task<TolvikApp> loadApp(std::vector<std::string> arguments);

// What the app module does before its first frame: loadApp(), then the
// services over the app side of the host's channels. `messenger` and `loop`
// must outlive the start-up and the app; an entry point that may end before
// the start-up has finished uses loadApp() and builds the services itself
// once it knows it still runs. Loop thread.
Task<TolvikApp> startApp(std::vector<std::string> arguments, BinaryMessenger& messenger, EventLoop& loop);
// The same against another service, for tests.
Task<TolvikApp> startApp(std::vector<std::string> arguments, BinaryMessenger& messenger, EventLoop& loop, Uri server);

}  // namespace sorvane
