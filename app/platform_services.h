#pragma once

#include <memory>

#include "app/services/uri.h"
#include "app/state/app_services.h"
#include "base/binary_messenger.h"
#include "base/event_loop.h"

namespace sorvane {

inline constexpr Millis kHttpConnectTimeout{15'000};
inline constexpr Millis kApiTimeout{45'000};
inline constexpr Millis kUpdaterTimeout{30'000};

// The services bundle of this process over the app side of the host's
// channels: the service client and the updater at sorvaneServer(), the
// stored sign-in and the old API key in the credentials channel, the
// desktop bridge (whose creation installs the handler for the host's calls),
// the current user's protected history file (kept in memory only when there
// is no app folder) and the browser opener. `messenger` and `loop` must
// outlive the bundle. Loop thread.
std::unique_ptr<AppServices> platformServices(BinaryMessenger& messenger, EventLoop& loop);
// The same against another service, for tests.
std::unique_ptr<AppServices> platformServices(BinaryMessenger& messenger, EventLoop& loop, const Uri& server);

}  // namespace sorvane
