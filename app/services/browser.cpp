/*
 * Passes web URIs on to the platform's opener and turns other schemes away.
 */
#include "app/services/browser.h"

namespace sorvane {

Task<bool> openInBrowser(Uri uri) {
  if (uri.scheme() != "https" && uri.scheme() != "http") co_return false;
  co_return co_await platform::runBrowserOpener(std::move(uri));
}

}  // namespace sorvane
