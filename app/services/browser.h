#pragma once

#include "app/services/uri.h"
#include "base/task.h"

namespace sorvane {

// Opens a web page in the user's browser. Only "https" and "http" pages are
// handed on; anything else gives false without starting a program. The
// system's opener runs without a shell, with the URI as one argument, and
// the result is whether it ended with exit code 0; a failure to start it
// gives false. Never fails. Loop thread; waits for the opener on a worker.
Task<bool> openInBrowser(Uri uri);

namespace platform {
// Starts the system's opener for `uri` and waits for it to end.
Task<bool> runBrowserOpener(Uri uri);
}  // namespace platform

}  // namespace sorvane
