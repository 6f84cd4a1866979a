/*
 * Keeps the one process-wide handler for unhandled task failures, swapped and read under a mutex,
 * with printing to stderr as the initial choice.
 */
#include "base/task.h"

#include <cstdio>
#include <mutex>

namespace sorvane {

namespace {
std::mutex gHandlerMutex;

void printFailure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "unhandled task failure: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "unhandled task failure of unknown type\n");
  }
}

UnhandledTaskFailure& handler() {
  static UnhandledTaskFailure h = printFailure;
  return h;
}
}  // namespace

UnhandledTaskFailure setUnhandledTaskFailureHandler(UnhandledTaskFailure next) {
  std::lock_guard lock(gHandlerMutex);
  // An empty `next` restores printing, so the stored handler is never empty.
  return std::exchange(handler(), next ? std::move(next) : UnhandledTaskFailure(printFailure));
}

void reportUnhandledTaskFailure(std::exception_ptr error) {
  UnhandledTaskFailure h;
  {
    std::lock_guard lock(gHandlerMutex);
    // Copied so that the call runs unlocked: a handler may install another one without
    // deadlocking.
    h = handler();
  }
  h(std::move(error));
}

}  // namespace sorvane
